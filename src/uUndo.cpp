#include "uUndo.h"
#include "uDB.h"
#include "uDir.h"

#include "engine/Session.h"
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <functional>

TUndoList UndoList;

namespace {

// Names longer than this are cut in the menu, so the entry stays readable.
constexpr int kMenuNameLength = 40;

// Two stored values are the same: both null, the same number, or the same text.
bool sameValue(const TCell &a, const TCell &b) {
    const bool aNull = a.kind == TCell::Null, bNull = b.kind == TCell::Null;
    if (aNull || bNull)
        return aNull && bNull;
    if (a.kind == TCell::Number && b.kind == TCell::Number)
        return a.num == b.num;
    if (a.kind == TCell::Utf8 && b.kind == TCell::Utf8) // two texts as read: compared as they are stored
        return a.len == b.len && (a.len == 0 || std::memcmp(a.utf8, b.utf8, static_cast<size_t>(a.len)) == 0);
    return CellText(a) == CellText(b);
}

qint64 idOfCell(const TCell &cell) {
    if (cell.kind == TCell::Number)
        return static_cast<qint64>(cell.num);
    bool ok = false;
    const qint64 id = CellText(cell).toLongLong(&ok);
    return ok ? id : -1;
}

qint64 currentId(TQuery &query) {
    const TField *id = query.FindField(QStringLiteral("ID"));
    return id && query.CurrentIndex() >= 0 ? idOfCell(query.CurrentCell(id->Index())) : -1;
}

QString currentName(TQuery &query) {
    const TField *name = query.FindField(QStringLiteral("item_name"));
    return name && query.CurrentIndex() >= 0 ? name->AsString() : QString();
}

bool isItemTable(const QString &table) {
    return table.compare(QLatin1String("item"), Qt::CaseInsensitive) == 0;
}

// The column names of a query as one list, shared by every row recorded from it: made again only when
// the query's fields are other ones. A pass records rows of a few queries in turn (an item, its
// history row), so a few lists are kept.
const QStringList &fieldNames(TQuery &query) {
    static QStringList lists[4];
    static int next = 0;
    const int n = query.FieldCount();
    for (const QStringList &names : lists) {
        bool same = names.size() == n;
        // A name held here keeps its characters alive: the same characters are the same name.
        for (int i = 0; same && i < n; ++i) {
            const QString &field = query.Fields(i).FieldName();
            same = names[i].constData() == field.constData() && names[i].size() == field.size();
        }
        if (same && n > 0)
            return names;
    }
    QStringList &names = lists[next];
    next = (next + 1) % 4;
    names = QStringList();
    names.reserve(n);
    for (int i = 0; i < n; ++i)
        names << query.Fields(i).FieldName();
    return names;
}

// Makes the values outlive the result they were read from: the texts read from a table (UTF-8 in the
// result's memory) are copied into one buffer the row keeps, and point there; other values are kept
// as they are.
void ownCells(std::initializer_list<std::vector<TCell> *> lists, std::shared_ptr<const QByteArray> &texts) {
    qsizetype bytes = 0;
    for (const std::vector<TCell> *cells : lists)
        for (const TCell &c : *cells)
            if (c.kind == TCell::Utf8)
                bytes += c.len;
    if (bytes == 0) {
        for (std::vector<TCell> *cells : lists)
            for (TCell &c : *cells)
                if (c.kind == TCell::Utf8)
                    c.utf8 = "";
        texts.reset();
        return;
    }
    QByteArray buffer(bytes, Qt::Uninitialized);
    char *at = buffer.data();
    for (std::vector<TCell> *cells : lists)
        for (TCell &c : *cells) {
            if (c.kind != TCell::Utf8)
                continue;
            if (c.len > 0)
                std::memcpy(at, c.utf8, static_cast<size_t>(c.len));
            c.utf8 = at;
            at += c.len;
        }
    texts = std::make_shared<const QByteArray>(std::move(buffer)); // its bytes stay where they are
}

// The whole current row of a query: its column names and values.
void takeRow(TQuery &query, TUndoRow &row, std::vector<TCell> &cells) {
    row.columns = fieldNames(query);
    const int n = query.FieldCount();
    cells.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        cells[static_cast<size_t>(i)] = query.CurrentCell(i);
    ownCells({&cells}, row.texts);
}

// How a row is named in a refusal: the item by its name, a history row by its item's name.
QString rowLabel(const TUndoRow &row) {
    const QString name = row.name.isEmpty() ? QStringLiteral("the item with ID %1").arg(row.id) : row.name;
    return isItemTable(row.table) ? name : QStringLiteral("the history row of ") + name;
}

QString sentence(QString text) {
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// The rows of one table that an undo works on: one live query over the span of their IDs, read once,
// with each row found by its ID. A command may have written thousands of rows (Clear, Auto Generate);
// a statement per row would make its undo slow.
class TableRows {
public:
    TableRows(const QString &folder, const QString &table, qint64 firstId, qint64 lastId) {
        query_.SetDatabaseName(folder);
        query_.SQLAdd(QStringLiteral("select * from ") + table + QStringLiteral(" where ID >= ") +
                      QuotedStr(QString::number(firstId)) + QStringLiteral(" and ID <= ") +
                      QuotedStr(QString::number(lastId)));
        query_.Open();
        const TField *id = query_.FindField(QStringLiteral("ID"));
        if (id == nullptr)
            throw Exception(QStringLiteral("The table %1 has no ID column; nothing can be undone there.").arg(table));
        index_.reserve(query_.RecordCount());
        for (int r = 0; r < query_.RecordCount(); ++r)
            index_.insert(idOfCell(query_.CellAt(r, id->Index())), r);
    }
    TQuery &Query() { return query_; }
    // Makes the row with this ID current; false when the table holds no such row.
    bool Find(qint64 id) {
        const auto found = index_.constFind(id);
        if (found == index_.constEnd())
            return false;
        query_.SetRecNo(*found + 1);
        return true;
    }
    // Deletes the rows found for deletion, last row first, so the positions of the others hold.
    void DeleteMarked() {
        std::sort(marked_.begin(), marked_.end(), std::greater<int>());
        for (const int r : marked_) {
            query_.SetRecNo(r + 1);
            query_.Delete();
        }
        marked_.clear();
    }
    void MarkCurrentForDeletion() { marked_.push_back(query_.CurrentIndex()); }

private:
    TQuery query_;
    QHash<qint64, int> index_;
    std::vector<int> marked_;
};

// The current row of `q` holds the values the command stored in these columns.
bool holdsAfter(TQuery &q, const TUndoRow &row) {
    for (int i = 0; i < row.columns.size(); ++i) {
        const TField *f = q.FindField(row.columns[i]);
        if (!f || !sameValue(q.CurrentCell(f->Index()), row.after[static_cast<size_t>(i)]))
            return false;
    }
    return true;
}

// Takes back one row inside the undo's transaction. Returns why it cannot be taken back, or an empty
// text when it was (a row the command added is only marked here, and deleted at the end): the row must
// still hold what the command stored.
QString undoRow(TableRows &rows, const TUndoRow &row) {
    TQuery &q = rows.Query();
    const QString label = sentence(rowLabel(row));
    switch (row.kind) {
    case TUndoRow::Changed:
        if (!rows.Find(row.id))
            return label + QStringLiteral(" has been deleted by another user since.");
        q.Edit();
        if (!holdsAfter(q, row)) {
            q.Cancel();
            return label + QStringLiteral(" has been changed by another user since.");
        }
        for (int i = 0; i < row.columns.size(); ++i)
            q.SetCurrentCell(q.FieldByName(row.columns[i]).Index(), row.before[static_cast<size_t>(i)]);
        q.Post();
        break;
    case TUndoRow::Added:
        if (!rows.Find(row.id) || !holdsAfter(q, row))
            return label + QStringLiteral(" has been changed or deleted by another user since.");
        rows.MarkCurrentForDeletion();
        break;
    case TUndoRow::Deleted:
        if (rows.Find(row.id))
            return label + QStringLiteral(" has been stored again by another user since.");
        q.Append();
        for (int i = 0; i < row.columns.size(); ++i)
            if (const TField *f = q.FindField(row.columns[i]))
                q.SetCurrentCell(f->Index(), row.before[static_cast<size_t>(i)]);
        q.Post();
        break;
    }
    return QString();
}

// Takes back every row of a command, newest first, inside the caller's transaction. Returns why it
// was refused, or an empty text.
QString undoRows(const TUndoCommand &command) {
    // The span of IDs of each table the command wrote.
    std::map<QString, std::pair<qint64, qint64>> spans;
    for (const TUndoRow &row : command.rows) {
        auto [at, fresh] = spans.try_emplace(row.table.toLower(), row.id, row.id);
        if (!fresh) {
            at->second.first = std::min(at->second.first, row.id);
            at->second.second = std::max(at->second.second, row.id);
        }
    }
    std::map<QString, std::unique_ptr<TableRows>> tables;
    for (const TUndoRow &row : command.rows) {
        auto &rows = tables[row.table.toLower()];
        if (!rows) {
            const auto &span = spans.at(row.table.toLower());
            rows = std::make_unique<TableRows>(command.folder, row.table, span.first, span.second);
        }
    }
    for (auto row = command.rows.rbegin(); row != command.rows.rend(); ++row) {
        const QString refusal = undoRow(*tables.at(row->table.toLower()), *row);
        if (!refusal.isEmpty())
            return refusal;
    }
    for (auto &[name, rows] : tables)
        rows->DeleteMarked();
    return QString();
}

} // namespace

// =============================================================================================
// The list

QString TUndoCommand::Caption() const {
    QSet<qint64> items;
    QString name;
    for (const TUndoRow &row : rows)
        if (isItemTable(row.table)) {
            if (items.isEmpty())
                name = row.name;
            items.insert(row.id);
        }
    const qsizetype count = items.isEmpty() ? static_cast<qsizetype>(rows.size()) : items.size();
    if (count == 1 && !name.isEmpty()) {
        const QString shown = CutToCharacters(name, kMenuNameLength);
        return what + QStringLiteral(" of ") + shown + (shown.size() < name.size() ? QStringLiteral("…") : QString());
    }
    return QStringLiteral("%1 of %2 %3").arg(what).arg(count).arg(count == 1 ? QStringLiteral("item") : QStringLiteral("items"));
}

bool TUndoList::dropOtherFolders() {
    if (AppDirs == nullptr)
        return false;
    const auto from = std::remove_if(commands_.begin(), commands_.end(),
                                     [](const TUndoCommand &c) { return c.folder != AppDirs->DBPath; });
    const bool dropped = from != commands_.end();
    commands_.erase(from, commands_.end());
    return dropped;
}

QString TUndoList::MenuCaption() {
    dropOtherFolders();
    return commands_.empty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + commands_.back().Caption();
}

bool TUndoList::CanUndo() {
    dropOtherFolders();
    return !commands_.empty();
}

QString TUndoList::Undo() {
    if (dropOtherFolders())
        emit Changed();
    if (commands_.empty())
        return QString();
    const TUndoCommand &command = commands_.back();
    QString refusal;
    {
        // Every row in one transaction: a refusal or an error on any row leaves all of them as they were.
        TStep step(command.folder);
        refusal = undoRows(command);
        if (refusal.isEmpty())
            step.Keep();
    }
    const QString caption = command.Caption();
    commands_.pop_back();
    emit Changed();
    if (refusal.isEmpty())
        return QString();
    return QStringLiteral("Cannot undo %1: %2 Nothing was undone; %1 is taken off the undo list.").arg(caption, refusal);
}

void TUndoList::Clear() {
    if (commands_.empty())
        return;
    commands_.clear();
    emit Changed();
}

void TUndoList::Record(const QString &what, const QString &folder, std::vector<TUndoRow> rows) {
    if (rows.empty())
        return;
    if (groupDepth_ > 0) {
        if (group_.folder.isEmpty())
            group_.folder = folder;
        group_.rows.insert(group_.rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        return;
    }
    commands_.push_back(TUndoCommand{what, folder, std::move(rows)});
    size_t kept = 0;
    for (const TUndoCommand &c : commands_)
        kept += c.rows.size();
    while (commands_.size() > 1 &&
           (commands_.size() > static_cast<size_t>(kMaxCommands) || kept > kMaxRows)) {
        kept -= commands_.front().rows.size();
        commands_.erase(commands_.begin());
    }
    emit Changed();
}

void TUndoList::OpenGroup(const QString &what) {
    if (groupDepth_++ == 0)
        group_ = TUndoCommand{what, QString(), {}};
}

void TUndoList::CloseGroup() {
    if (groupDepth_ == 0 || --groupDepth_ > 0)
        return;
    TUndoCommand group = std::move(group_);
    group_ = TUndoCommand();
    Record(group.what, group.folder, std::move(group.rows));
}

// =============================================================================================
// Recording one step

// Rows read at Watch, kept (unread, in the query's own memory) until the step is kept.
struct TUndoStep::Watched {
    QString table;
    QString sql;
    TQuery before;
};

TUndoStep::TUndoStep(const QString &what) : what_(what), folder_(AppDirs ? AppDirs->DBPath : QString()) {
    step_ = std::make_unique<TStep>(folder_);
}

TUndoStep::~TUndoStep() = default;

void TUndoStep::Watch(const QString &table, const QString &where, const QStringList &columns) {
    auto w = std::make_unique<Watched>();
    w->table = table;
    w->sql = QStringLiteral("select ") +
             (columns.isEmpty() ? QStringLiteral("*") : QStringLiteral("ID, item_name, ") + columns.join(QStringLiteral(", "))) +
             QStringLiteral(" from ") + table + QStringLiteral(" where ") + where;
    w->before.SetDatabaseName(folder_);
    w->before.SetSQL(w->sql);
    w->before.Open();
    watched_.push_back(std::move(w));
}

void TUndoStep::WatchRow(TQuery &query) {
    const qint64 id = currentId(query);
    if (id < 0 || query.TableName().isEmpty())
        return;
    Watch(query.TableName(), QStringLiteral("ID=") + QuotedStr(QString::number(id)));
}

void TUndoStep::Before(TQuery &query) {
    TUndoRow row;
    row.table = query.TableName();
    row.id = currentId(query);
    if (row.id < 0)
        return;
    row.name = currentName(query);
    takeRow(query, row, row.before);
    before_[{row.table.toLower(), row.id}] = std::move(row);
}

void TUndoStep::After(TQuery &query) {
    const auto found = before_.find({query.TableName().toLower(), currentId(query)});
    if (found == before_.end())
        return;
    const TUndoRow &was = found->second;
    TUndoRow row;
    row.kind = TUndoRow::Changed;
    row.table = was.table;
    row.id = was.id;
    row.name = was.name;
    // The columns that changed, by their position in `was`. The query's fields are as they were at
    // Before as a rule (the very same names): each column is then the field at its own position.
    static std::vector<int> changed;
    changed.clear();
    const bool samePositions = was.columns.constData() == fieldNames(query).constData() &&
                               was.columns.size() == query.FieldCount();
    for (int i = 0; i < was.columns.size(); ++i) {
        const TField *f = samePositions ? &query.Fields(i) : query.FindField(was.columns[i]);
        if (!f || f->FieldName().compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
            continue;
        const TCell now = query.CurrentCell(f->Index());
        if (sameValue(was.before[static_cast<size_t>(i)], now))
            continue;
        changed.push_back(i);
        row.before.push_back(was.before[static_cast<size_t>(i)]);
        row.after.push_back(now);
    }
    if (!changed.empty()) {
        // Rows changing the same columns share one list of their names.
        static QStringList lastNames, lastChanged;
        static std::vector<int> lastPositions;
        if (changed == lastPositions && was.columns.constData() == lastNames.constData() &&
            was.columns.size() == lastNames.size()) {
            row.columns = lastChanged;
        } else {
            row.columns.reserve(static_cast<qsizetype>(changed.size()));
            for (const int i : changed)
                row.columns << was.columns[i];
            lastNames = was.columns;
            lastPositions = changed;
            lastChanged = row.columns;
        }
        ownCells({&row.before, &row.after}, row.texts); // before `was` (and its texts) goes
    }
    before_.erase(found);
    if (!row.columns.isEmpty())
        rows_.push_back(std::move(row));
}

void TUndoStep::Added(TQuery &query) {
    TUndoRow row;
    row.kind = TUndoRow::Added;
    row.table = query.TableName();
    row.id = currentId(query);
    if (row.id < 0)
        return;
    row.name = currentName(query);
    takeRow(query, row, row.after);
    rows_.push_back(std::move(row));
}

void TUndoStep::Keep() {
    std::vector<TUndoRow> rows = std::move(rows_);
    rows_.clear();
    for (const auto &w : watched_) {
        TQuery after;
        after.SetDatabaseName(folder_);
        after.SetSQL(w->sql);
        after.Open();
        const TQuery &before = w->before;
        const TField *idField = w->before.FindField(QStringLiteral("ID"));
        if (idField == nullptr || after.FieldCount() != before.FieldCount())
            continue;
        const int idColumn = idField->Index();
        const TField *nameField = w->before.FindField(QStringLiteral("item_name"));
        const int columns = before.FieldCount();
        QStringList names;
        for (int c = 0; c < columns; ++c)
            names << w->before.Fields(c).FieldName();
        // The two reads list the rows in the same order as a rule: a row is looked for at its own
        // position first, and by its ID only when it is not there.
        QHash<qint64, int> afterRows;
        const auto afterRowOf = [&](int r, qint64 id) -> int {
            if (r < after.RecordCount() && idOfCell(after.CellAt(r, idColumn)) == id)
                return r;
            if (afterRows.isEmpty()) {
                afterRows.reserve(after.RecordCount());
                for (int a = 0; a < after.RecordCount(); ++a)
                    afterRows.insert(idOfCell(after.CellAt(a, idColumn)), a);
            }
            return afterRows.value(id, -1);
        };
        rows.reserve(rows.size() + static_cast<size_t>(before.RecordCount()));
        QStringList lastChanged; // rows changing the same columns share one list
        for (int r = 0; r < before.RecordCount(); ++r) {
            TUndoRow row;
            row.table = w->table;
            row.id = idOfCell(before.CellAt(r, idColumn));
            const int found = afterRowOf(r, row.id);
            if (found < 0) {
                if (nameField)
                    row.name = CellText(before.CellAt(r, nameField->Index()));
                row.kind = TUndoRow::Deleted;
                row.columns = names;
                for (int c = 0; c < columns; ++c)
                    row.before.push_back(before.CellAt(r, c));
                ownCells({&row.before}, row.texts);
                rows.push_back(std::move(row));
                continue;
            }
            row.kind = TUndoRow::Changed;
            for (int c = 0; c < columns; ++c) {
                if (c == idColumn)
                    continue;
                const TCell was = before.CellAt(r, c);
                const TCell now = after.CellAt(found, c);
                if (sameValue(was, now))
                    continue;
                row.columns << names[c];
                row.before.push_back(was);
                row.after.push_back(now);
            }
            if (row.columns.isEmpty())
                continue;
            // Named only when it is recorded: most watched rows are often left as they were.
            if (nameField)
                row.name = CellText(before.CellAt(r, nameField->Index()));
            if (row.columns == lastChanged)
                row.columns = lastChanged;
            else
                lastChanged = row.columns;
            ownCells({&row.before, &row.after}, row.texts);
            rows.push_back(std::move(row));
        }
    }
    watched_.clear();
    step_->Keep();
    UndoList.Record(what_, folder_, std::move(rows));
}

void DeleteRowUndoable(TQuery &query) {
    TUndoStep step(QStringLiteral("Delete"));
    step.WatchRow(query);
    query.Delete();
    step.Keep();
}
