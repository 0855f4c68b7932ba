#include "engine/TQuery.h"
#include "engine/Connection.h"
#include "engine/Session.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Number text

QString FormatNumberText(double value) {
    if (std::isnan(value) || std::isinf(value))
        return QStringLiteral("0");
    if (value == 0)
        return QStringLiteral("0"); // no "-0"
    // A whole number below 10^15 has at most 15 digits: the general form writes it as it is.
    if (std::fabs(value) < 1e15 && value == std::trunc(value))
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

double ParseNumberText(const QString &text, bool *ok) {
    const QString t = text.trimmed();
    bool good = false;
    double v = t.isEmpty() ? 0 : t.toDouble(&good);
    if (!good || std::isnan(v) || std::isinf(v))
        v = 0, good = false;
    if (ok)
        *ok = good;
    return v;
}

QString CutToCharacters(const QString &text, int count) {
    if (count < 0 || text.size() <= count)
        return text;
    // Walk by characters: a character outside the basic plane is two UTF-16 units and stays whole.
    qsizetype units = 0;
    for (int chars = 0; chars < count && units < text.size(); ++chars)
        units += text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate() ? 2 : 1;
    return text.left(units);
}

QString CellText(const TCell &c) {
    switch (c.kind) {
    case TCell::Null:
        return QString();
    case TCell::Number:
        return FormatNumberText(c.num);
    case TCell::Text:
        return c.str;
    case TCell::Utf8:
        return QString::fromUtf8(c.utf8, c.len);
    }
    return QString();
}

namespace {

// The single table of a plain select: "select ... from <table>" with no join or second table.
QString liveTableOf(const QString &sql) {
    static const QRegularExpression re(
        QString::fromLatin1(R"re(^\s*select\b.*?\bfrom\s+"?([A-Za-z_][A-Za-z0-9_]*)"?\s*(.*)$)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    auto m = re.match(sql);
    if (!m.hasMatch())
        return QString();
    const QString rest = m.captured(2).trimmed();
    static const QRegularExpression more(QString::fromLatin1(R"re(^(,|join\b|inner\b|left\b|cross\b|natural\b))re"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (more.match(rest).hasMatch())
        return QString();
    return m.captured(1);
}

// A select whose rows are only those of its one table that meet a condition on their own values, in
// the order of their IDs: no sorting, grouping or limit, no other select inside it (a condition on
// another table), and no function whose value changes while the rows do not (the clock, chance).
// Words that merely look like these (inside a text) count too: such a select is read as a whole.
bool rereadableByRows(const QString &sql) {
    static const QRegularExpression shaping(
        QStringLiteral("\\b(order|group|limit|offset|distinct|having|union|intersect|except|window|join|"
                       "current_date|current_time|current_timestamp)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression selects(QStringLiteral("\\bselect\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression calls(QStringLiteral("([A-Za-z_][A-Za-z0-9_]*)\\s*\\("));
    if (sql.contains(shaping))
        return false;
    int count = 0;
    for (auto m = selects.globalMatch(sql); m.hasNext(); m.next())
        if (++count > 1)
            return false;
    for (auto m = calls.globalMatch(sql); m.hasNext();) {
        static const QStringList steady = {
            QStringLiteral("lower"),  QStringLiteral("upper"),  QStringLiteral("roundeven"), QStringLiteral("abs"),
            QStringLiteral("round"),  QStringLiteral("length"), QStringLiteral("ifnull"),    QStringLiteral("coalesce"),
            QStringLiteral("trim"),   QStringLiteral("ltrim"),  QStringLiteral("rtrim"),     QStringLiteral("substr"),
            QStringLiteral("instr"),  QStringLiteral("cast"),   QStringLiteral("nullif"),    QStringLiteral("in"),
            QStringLiteral("and"),    QStringLiteral("or"),     QStringLiteral("not"),       QStringLiteral("where"),
            QStringLiteral("like"),   QStringLiteral("is"),     QStringLiteral("between"),   QStringLiteral("replace")};
        if (!steady.contains(m.next().captured(1), Qt::CaseInsensitive))
            return false;
    }
    return true;
}

// Appends a quoted identifier, or a parameter number, straight into a statement being built: posting
// builds its statement text for every row of a bulk pass, so no temporaries are made.
void appendIdent(QString &sql, const QString &name) {
    sql += QLatin1Char('"');
    if (name.contains(QLatin1Char('"')))
        sql += QString(name).replace(QLatin1Char('"'), QLatin1String("\"\""));
    else
        sql += name;
    sql += QLatin1Char('"');
}

void appendParam(QString &sql, size_t number) {
    sql += QLatin1Char('?');
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    while (n > 0)
        sql += QLatin1Char(digits[--n]);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TField

bool TField::IsNull() const {
    const TCell &c = query_->CurrentCell(index_);
    return c.kind == TCell::Null || (c.kind == TCell::Text && c.str.isEmpty()) || (c.kind == TCell::Utf8 && c.len == 0);
}

QString TField::AsString() const {
    return CellText(query_->CurrentCell(index_));
}

double TField::AsFloat() const {
    return CellNumber(query_->CurrentCell(index_));
}

double CellNumber(const TCell &c) {
    switch (c.kind) {
    case TCell::Null:
        return 0;
    case TCell::Number:
        return c.num;
    case TCell::Text:
    case TCell::Utf8:
        return ParseNumberText(CellText(c));
    }
    return 0;
}

qint64 TField::AsInteger() const {
    return static_cast<qint64>(std::llround(AsFloat()));
}

void TField::SetAsString(const QString &value) {
    TCell c;
    if (type_ == TFieldType::ftString) {
        c.kind = TCell::Text;
        // Empty text stays text, so a statement comparing with '' finds it (an empty password).
        c.str = size_ > 0 ? CutToCharacters(value, size_) : value;
    } else if (value.trimmed().isEmpty()) {
        c.kind = TCell::Null;
    } else {
        bool ok = false;
        double v = ParseNumberText(value, &ok);
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid number for field '%2'.").arg(value, name_));
        c.kind = TCell::Number;
        c.num = type_ == TFieldType::ftInteger ? std::round(v) : v;
    }
    query_->SetCurrentCell(index_, std::move(c));
}

void TField::SetAsFloat(double value) {
    if (type_ == TFieldType::ftString) {
        SetAsString(FormatNumberText(value));
        return;
    }
    TCell c;
    c.kind = TCell::Number;
    c.num = type_ == TFieldType::ftInteger ? std::round(value) : value;
    query_->SetCurrentCell(index_, std::move(c));
}

void TField::SetAsInteger(qint64 value) {
    SetAsFloat(static_cast<double>(value));
}

void TField::Clear() {
    query_->SetCurrentCell(index_, TCell{});
}

// ---------------------------------------------------------------------------------------------
// TQuery

TQuery::TQuery(QObject *owner) : QObject(owner) {}

TQuery::~TQuery() = default;

QString TQuery::describe() const {
    if (!table_.isEmpty())
        return QStringLiteral("table %1 in %2").arg(table_, QDir::toNativeSeparators(databaseName_));
    return QStringLiteral("query on %1").arg(QDir::toNativeSeparators(databaseName_));
}

const QString &TQuery::whatSave() {
    if (whatSave_.isEmpty())
        whatSave_ = QStringLiteral("Cannot save the row of %1").arg(describe());
    return whatSave_;
}

const QString &TQuery::whatAdd() {
    if (whatAdd_.isEmpty())
        whatAdd_ = QStringLiteral("Cannot add the row to %1").arg(describe());
    return whatAdd_;
}

void TQuery::requireActive(const char *what) const {
    if (state_ == TDataSetState::dsInactive)
        throw EDatabaseError(QStringLiteral("Cannot %1: the query is closed (%2).")
                                 .arg(QLatin1String(what), describe()));
}

void TQuery::requireRow(const char *what) const {
    requireActive(what);
    if (cur_ < 0)
        throw EDatabaseError(QStringLiteral("Cannot %1 on an empty data set (%2).")
                                 .arg(QLatin1String(what), describe()));
}

void TQuery::requireLive(const char *what) const {
    requireActive(what);
    if (idColumn_ < 0)
        throw EDatabaseError(QStringLiteral("Cannot %1: the result is read-only (%2).")
                                 .arg(QLatin1String(what), describe()));
}

std::shared_ptr<Connection> TQuery::connection() {
    if (!conn_ || connGeneration_ != Session.Generation()) {
        conn_ = Session.ConnectionFor(databaseName_);
        connGeneration_ = Session.Generation();
    }
    return conn_;
}

void TQuery::setState(TDataSetState s) {
    if (state_ == s)
        return;
    state_ = s;
    emit StateChanged();
}

void TQuery::SetDatabaseName(const QString &folder) {
    if (folder == databaseName_)
        return;
    Close();
    databaseName_ = folder;
    conn_.reset();
    whatSave_.clear();
    whatAdd_.clear();
    // The engine's statements of another database may be written differently.
    rereadSql_.clear();
    updateColumns_.clear();
    insertSql_.clear();
}

void TQuery::SQLClear() {
    Close();
    sql_.clear();
}

void TQuery::SQLAdd(const QString &line) {
    Close();
    sql_.append(line);
}

void TQuery::SetSQL(const QString &text) {
    Close();
    sql_ = text.split(QLatin1Char('\n'));
}

void TQuery::readResult() {
    auto conn = connection();
    const QString sql = SQLText();
    const QString previousTable = table_;
    table_ = liveTableOf(sql);
    if (table_ != previousTable) {
        whatSave_.clear();
        whatAdd_.clear();
    }
    readConnId_ = conn->Id();
    readWriteSeq_ = conn->TableWriteSeq(table_);
    refreshSeq_ = readWriteSeq_;
    // One look at the folder serves the few calls that reading a result makes.
    Connection::FolderView view(*conn);
    // Column types and widths come from the table as created.
    const std::vector<ColumnInfo> *tableCols = nullptr;
    if (!table_.isEmpty())
        tableCols = &conn->Columns(table_);
    ResultSet result;
    // The data version belongs to exactly the rows read: a commit by another installation after them
    // makes it differ later, so the rows are then read again rather than trusted.
    conn->SelectVersioned(sql, result, QStringLiteral("Cannot read %1").arg(table_.isEmpty() ? QStringLiteral("the query") : table_),
                          table_, readVersion_);
    const int ncol = static_cast<int>(result.names.size());
    // The table column of each result column: for "select *" the same position, else found by name.
    const auto infoOf = [tableCols](int i, const QString &name) -> const ColumnInfo * {
        if (!tableCols)
            return nullptr;
        if (i < static_cast<int>(tableCols->size()) &&
            (*tableCols)[static_cast<size_t>(i)].name.compare(name, Qt::CaseInsensitive) == 0)
            return &(*tableCols)[static_cast<size_t>(i)];
        for (const ColumnInfo &c : *tableCols)
            if (c.name.compare(name, Qt::CaseInsensitive) == 0)
                return &c;
        return nullptr;
    };
    struct Shape {
        TFieldType type;
        int width;
        bool inTable;
    };
    std::vector<Shape> shapes(static_cast<size_t>(ncol));
    idColumn_ = -1;
    for (int i = 0; i < ncol; ++i) {
        const QString &name = result.names[static_cast<size_t>(i)];
        Shape &shape = shapes[static_cast<size_t>(i)];
        shape = {result.types[static_cast<size_t>(i)], 0, false};
        if (const ColumnInfo *info = infoOf(i, name)) {
            shape.width = info->width;
            shape.type = info->isInteger ? TFieldType::ftInteger : info->isFloat ? TFieldType::ftFloat : TFieldType::ftString;
            shape.inTable = true;
            if (idColumn_ < 0 && name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
                idColumn_ = i;
        }
    }

    // The same fields as before (the same select opened again) are kept as they are, so that anyone
    // who points at them keeps valid fields; otherwise the old ones are kept alive for them.
    bool sameShape = static_cast<size_t>(ncol) == fields_.size();
    for (int i = 0; sameShape && i < ncol; ++i) {
        const TField &f = *fields_[static_cast<size_t>(i)];
        const Shape &shape = shapes[static_cast<size_t>(i)];
        sameShape = f.FieldName() == result.names[static_cast<size_t>(i)] && f.DataType() == shape.type &&
                    f.Size() == shape.width;
    }
    if (!sameShape) {
        forgetLookups();
        for (auto &f : fields_)
            retiredFields_.push_back(std::move(f));
        fields_.clear();
        for (int i = 0; i < ncol; ++i)
            fields_.push_back(std::make_unique<TField>(this, i, result.names[static_cast<size_t>(i)],
                                                       shapes[static_cast<size_t>(i)].type,
                                                       shapes[static_cast<size_t>(i)].width));
    }
    rows_ = std::move(result.rows);
    seen_.clear();
    hasSeen_ = false;

    // The engine's own statements for this result are made again only when the fields or the table differ.
    if (sameShape && table_ == previousTable && !rereadSql_.isEmpty() && idColumn_ >= 0)
        return;
    updateColumns_.clear();
    insertSql_.clear();
    // The statement that reads the current row again from its table, for Edit and Post.
    rereadSql_.clear();
    rereadColumns_.clear();
    if (idColumn_ >= 0) {
        rereadSql_ = QStringLiteral("SELECT ");
        for (int i = 0; i < ncol; ++i) {
            if (!shapes[static_cast<size_t>(i)].inTable)
                continue;
            if (!rereadColumns_.empty())
                rereadSql_ += QLatin1Char(',');
            appendIdent(rereadSql_, fields_[static_cast<size_t>(i)]->FieldName());
            rereadColumns_.push_back(i);
        }
        rereadSql_ += QLatin1String(" FROM ");
        appendIdent(rereadSql_, table_);
        rereadSql_ += QLatin1String(" WHERE ");
        appendIdent(rereadSql_, fields_[static_cast<size_t>(idColumn_)]->FieldName());
        rereadSql_ += QLatin1String("=?1");
    }
}

TQuery::Reread TQuery::rereadCurrent(bool keepSeen) {
    auto conn = connection();
    Row row;
    rows_.ReadRow(cur_, row);
    Row stored;
    if (!conn->ReadRow(rereadSql_, row[static_cast<size_t>(idColumn_)], stored,
                       QStringLiteral("Cannot read the row of %1 (ID %2)").arg(describe()).arg(currentId())))
        return Reread::Gone;
    bool changed = false;
    auto changing = [&] {
        if (changed)
            return;
        changed = true;
        if (keepSeen) {
            seen_ = row; // its texts point into the row's present record, which stays
            hasSeen_ = true;
        }
    };
    for (size_t k = 0; k < rereadColumns_.size() && k < stored.size(); ++k) {
        TCell &cell = row[static_cast<size_t>(rereadColumns_[k])];
        TCell &now = stored[k];
        bool same = false;
        switch (now.kind) {
        case TCell::Number:
            same = cell.kind == TCell::Number && cell.num == now.num;
            break;
        case TCell::Null:
            same = cell.kind == TCell::Null;
            break;
        default: {
            if (cell.kind == TCell::Utf8) {
                const QByteArray bytes = now.str.toUtf8();
                same = cell.len == bytes.size() &&
                       (cell.len == 0 || std::memcmp(cell.utf8, bytes.constData(), static_cast<size_t>(cell.len)) == 0);
            } else if (cell.kind == TCell::Text) {
                same = cell.str == now.str;
            }
            break;
        }
        }
        if (!same) {
            changing();
            cell = std::move(now);
        }
    }
    if (changed)
        rows_.SetRow(cur_, row);
    return changed ? Reread::Changed : Reread::Same;
}

// True when the current result still equals what is stored, known without reading it: only inside a
// transaction (where the table file stays locked against other writers), on the connection the result
// was read with, with no write through it since that may have reached the table but this query's own
// (a history row written by another query between two edits of a bulk pass does not count), and no
// commit by another.
bool TQuery::rowsStillStored() {
    if (readVersion_ < 0)
        return false;
    auto conn = connection();
    if (!conn->InTransaction() || conn->Id() != readConnId_ || conn->TableWriteSeq(table_) != readWriteSeq_)
        return false;
    return conn->DataVersion(table_) == readVersion_;
}

// Called before this query writes to its table through its connection. resultFollows: the result shows
// the write exactly as stored (an update or delete by ID), so it still equals the stored rows afterwards.
void TQuery::noteOwnWrite(bool resultFollows, qint64 id) {
    auto conn = connection();
    const bool current = conn->Id() == readConnId_ && conn->TableWriteSeq(table_) == readWriteSeq_;
    conn->NoteWrite(table_, id);
    if (current && resultFollows)
        readWriteSeq_ = conn->TableWriteSeq(table_);
}

void TQuery::throwRowGone() const {
    throw EDatabaseError(QStringLiteral("The row was deleted by another user (%1, ID %2); refresh to see the current rows.")
                             .arg(describe())
                             .arg(currentId()));
}

void TQuery::Open() {
    if (state_ != TDataSetState::dsInactive)
        return;
    readResult();
    cur_ = rows_.Empty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.Empty();
    modified_ = false;
    setState(TDataSetState::dsBrowse);
    emit DataSetReset();
}

void TQuery::Close() {
    if (state_ == TDataSetState::dsInactive)
        return;
    rows_.Clear();
    editRow_.clear();
    modified_ = false;
    cur_ = -1;
    eof_ = bof_ = true;
    setState(TDataSetState::dsInactive);
    emit DataSetReset();
}

void TQuery::ExecSQL() {
    auto conn = connection();
    conn->Exec(SQLText());
}

qint64 TQuery::currentId() const {
    if (cur_ < 0 || idColumn_ < 0)
        return -1;
    const TCell c = rows_.Cell(cur_, idColumn_);
    return c.kind == TCell::Number ? static_cast<qint64>(c.num) : -1;
}

// Reads again only the rows written through this query's connection since its rows were read, when
// that gives the very rows, values and order a full read would: the table is the query's one table, no
// other installation committed to it since, every write since went to known rows by their ID, and the
// rows come in the order of their IDs (a plain select, no sorting or grouping of its own). A written
// row then either stays where it is with its stored values, or leaves the result when it no longer
// meets the condition. When a written row would join the result, or any of this is not so, false: the
// result must be read as a whole.
bool TQuery::refreshWrittenRows() {
    if (idColumn_ < 0 || readVersion_ < 0 || table_.isEmpty())
        return false;
    auto conn = connection();
    if (conn->Id() != readConnId_)
        return false;
    std::vector<qint64> written;
    if (!conn->RowsWrittenSince(table_, refreshSeq_, written) || written.size() > 10000)
        return false;
    const QString sql = SQLText();
    if (!rereadableByRows(sql))
        return false;
    // The rows as read, and whether they come in the order of their IDs.
    std::vector<qint64> ids(static_cast<size_t>(rows_.Count()));
    for (int r = 0; r < rows_.Count(); ++r) {
        const TCell c = rows_.Cell(r, idColumn_);
        if (c.kind != TCell::Number || (r > 0 && static_cast<qint64>(c.num) <= ids[static_cast<size_t>(r - 1)]))
            return false;
        ids[static_cast<size_t>(r)] = static_cast<qint64>(c.num);
    }
    ResultSet fresh;
    qint64 version = -1;
    const QString what = QStringLiteral("Cannot read %1").arg(table_);
    try {
        // Another installation's commit since is seen here at once (and again below, by the read).
        version = conn->DataVersion(table_);
        if (version != readVersion_)
            return false;
        if (!written.empty()) {
            QString rowsSql;
            rowsSql.reserve(sql.size() + 64 + static_cast<qsizetype>(written.size()) * 8);
            rowsSql += QLatin1String("SELECT * FROM (");
            rowsSql += sql;
            rowsSql += QLatin1String(") WHERE ");
            appendIdent(rowsSql, fields_[static_cast<size_t>(idColumn_)]->FieldName());
            rowsSql += QLatin1String(" IN (");
            for (size_t k = 0; k < written.size(); ++k) {
                if (k > 0)
                    rowsSql += QLatin1Char(',');
                rowsSql += QString::number(written[k]);
            }
            rowsSql += QLatin1Char(')');
            conn->SelectVersioned(rowsSql, fresh, what, table_, version);
        }
    } catch (const EDatabaseError &) {
        return false; // the full read reports what is wrong
    }
    if (version != readVersion_)
        return false;
    if (written.empty())
        return true;
    if (fresh.names.size() != fields_.size())
        return false;
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fresh.names[i] != fields_[i]->FieldName())
            return false;
    // Each written row as stored now, if it still belongs to the result; none may join it.
    QHash<qint64, int> stored;
    stored.reserve(fresh.rows.Count());
    for (int r = 0; r < fresh.rows.Count(); ++r) {
        const TCell c = fresh.rows.Cell(r, idColumn_);
        if (c.kind != TCell::Number)
            return false;
        const qint64 id = static_cast<qint64>(c.num);
        if (!std::binary_search(ids.begin(), ids.end(), id))
            return false;
        stored.insert(id, r);
    }
    RowStore rows;
    rows.Reset(rows_.Columns());
    Row cells;
    for (int r = 0; r < rows_.Count(); ++r) {
        const qint64 id = ids[static_cast<size_t>(r)];
        if (std::binary_search(written.begin(), written.end(), id)) {
            const auto found = stored.constFind(id);
            if (found == stored.constEnd())
                continue; // no longer meets the condition
            fresh.rows.ReadRow(*found, cells);
        } else {
            rows_.ReadRow(r, cells);
        }
        rows.SetRow(rows.Count(), cells);
    }
    rows_ = std::move(rows);
    readWriteSeq_ = refreshSeq_ = conn->TableWriteSeq(table_);
    seen_.clear();
    hasSeen_ = false;
    return true;
}

void TQuery::Refresh() {
    requireActive("refresh");
    CheckBrowseMode();
    const qint64 id = currentId();
    const int oldIndex = cur_;
    if (!refreshWrittenRows())
        readResult();
    cur_ = -1;
    if (id >= 0 && idColumn_ >= 0) {
        for (int i = 0; i < rows_.Count(); ++i) {
            const TCell c = rows_.Cell(i, idColumn_);
            if (c.kind == TCell::Number && static_cast<qint64>(c.num) == id) {
                cur_ = i;
                break;
            }
        }
    }
    if (cur_ < 0 && !rows_.Empty())
        cur_ = std::clamp(oldIndex, 0, rows_.Count() - 1);
    eof_ = rows_.Empty();
    bof_ = rows_.Empty() || cur_ == 0;
    emit DataSetReset();
}

// ----- cursor

void TQuery::moveTo(int index) {
    requireActive("move");
    CheckBrowseMode();
    const int n = rows_.Count();
    if (n == 0) {
        cur_ = -1;
        eof_ = bof_ = true;
        emit Scrolled();
        return;
    }
    index = std::clamp(index, 0, n - 1);
    const bool moved = index != cur_;
    cur_ = index;
    if (moved)
        emit Scrolled();
}

void TQuery::First() {
    moveTo(0);
    bof_ = true;
    eof_ = rows_.Empty();
}

void TQuery::Last() {
    moveTo(rows_.Count() - 1);
    eof_ = true;
    bof_ = rows_.Empty();
}

void TQuery::Next() {
    requireActive("move");
    CheckBrowseMode();
    if (cur_ + 1 < rows_.Count()) {
        ++cur_;
        eof_ = false;
        bof_ = false;
        emit Scrolled();
    } else {
        eof_ = true;
    }
}

void TQuery::Prior() {
    requireActive("move");
    CheckBrowseMode();
    if (cur_ > 0) {
        --cur_;
        bof_ = false;
        eof_ = false;
        emit Scrolled();
    } else {
        bof_ = true;
    }
}

void TQuery::MoveBy(int distance) {
    if (distance == 0)
        return;
    // Moving past either end stops on the last or first row and sets Eof or Bof, as Next and Prior do.
    const int target = cur_ + distance;
    moveTo(target);
    eof_ = rows_.Empty() || target >= rows_.Count();
    bof_ = rows_.Empty() || target < 0;
}

int TQuery::RecNo() const {
    return cur_ + 1;
}

void TQuery::SetRecNo(int recNo) {
    moveTo(recNo - 1);
    eof_ = rows_.Empty();
    bof_ = cur_ <= 0;
}

int TQuery::RecordCount() const {
    return state_ == TDataSetState::dsInactive ? 0 : rows_.Count();
}

bool TQuery::LocateID(qint64 id) {
    requireActive("locate");
    if (idColumn_ < 0)
        return false;
    for (int i = 0; i < rows_.Count(); ++i) {
        const TCell c = rows_.Cell(i, idColumn_);
        if (c.kind == TCell::Number && static_cast<qint64>(c.num) == id) {
            moveTo(i);
            eof_ = false;
            return true;
        }
    }
    return false;
}

// ----- editing

void TQuery::Edit() {
    beginEdit(false);
}

// keepSeen: the edit starts because a field is set; the program computed the value from the row as it
// had read it, so the post checks against that, not against what is read now.
void TQuery::beginEdit(bool keepSeen) {
    requireLive("edit");
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert)
        return;
    requireRow("edit");
    seen_.clear();
    hasSeen_ = false;
    const Reread reread = rowsStillStored() ? Reread::Same : rereadCurrent(keepSeen);
    if (reread == Reread::Gone)
        throwRowGone();
    rows_.ReadRow(cur_, editRow_);
    changed_.assign(fields_.size(), false);
    modified_ = false;
    setState(TDataSetState::dsEdit);
    if (reread == Reread::Changed)
        emit RecordChanged();
}

void TQuery::insertRow(int at) {
    requireLive("insert");
    CheckBrowseMode();
    Row blank(fields_.size());
    at = std::clamp(at, 0, rows_.Count());
    rows_.InsertRow(at, blank);
    cur_ = at;
    eof_ = bof_ = false;
    editRow_ = blank;
    changed_.assign(fields_.size(), false);
    modified_ = false;
    setState(TDataSetState::dsInsert);
    emit DataSetReset();
}

void TQuery::Insert() {
    insertRow(cur_ < 0 ? 0 : cur_);
}

void TQuery::Append() {
    insertRow(rows_.Count());
}

void TQuery::CheckBrowseMode() {
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) {
        emit UpdateRecord();
        if (modified_)
            Post();
        else
            Cancel();
    }
}

void TQuery::Post() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) {
        requireActive("post");
        return; // nothing pending
    }
    emit UpdateRecord();
    auto conn = connection();
    if (state_ == TDataSetState::dsEdit) {
        if (modified_) {
            // The statement text is built by appending (no arg() passes): a bulk pass posts every row,
            // and the text is what finds the prepared statement in the connection's cache.
            std::vector<int> &cols = postColumns_;
            cols.clear();
            for (size_t i = 0; i < changed_.size(); ++i)
                if (changed_[i] && static_cast<int>(i) != idColumn_)
                    cols.push_back(static_cast<int>(i));
            if (!cols.empty() && cols != updateColumns_) {
                // Written only where the row is still as this query read it: each changed column must
                // hold what it held then, so a change made meanwhile by another user is never lost.
                // A bulk pass changes the same columns row after row: the text is kept for the next.
                QString &sql = updateSql_;
                sql.clear();
                sql.reserve(128);
                sql += QLatin1String("UPDATE ");
                appendIdent(sql, table_);
                sql += QLatin1String(" SET ");
                for (size_t k = 0; k < cols.size(); ++k) {
                    if (k > 0)
                        sql += QLatin1Char(',');
                    appendIdent(sql, fields_[static_cast<size_t>(cols[k])]->FieldName());
                    sql += QLatin1Char('=');
                    appendParam(sql, k + 1);
                }
                sql += QLatin1String(" WHERE ");
                appendIdent(sql, fields_[static_cast<size_t>(idColumn_)]->FieldName());
                sql += QLatin1Char('=');
                appendParam(sql, cols.size() + 1);
                for (size_t k = 0; k < cols.size(); ++k) {
                    sql += QLatin1String(" AND ");
                    appendIdent(sql, fields_[static_cast<size_t>(cols[k])]->FieldName());
                    sql += conn->SameValue();
                    appendParam(sql, cols.size() + 2 + k);
                }
                updateColumns_ = cols;
            }
            if (!cols.empty()) {
                const QString &sql = updateSql_;
                noteOwnWrite(true, currentId());
                // The row's ID and each changed column's value as this query read it.
                std::vector<TCell> &read = postRead_;
                read.resize(cols.size() + 1);
                read[0] = rows_.Cell(cur_, idColumn_);
                for (size_t k = 0; k < cols.size(); ++k) {
                    const int c = cols[k];
                    read[k + 1] = hasSeen_ ? seen_[static_cast<size_t>(c)] : rows_.Cell(cur_, c);
                }
                std::vector<const TCell *> &params = postParams_;
                params.clear();
                for (size_t k = 0; k < cols.size(); ++k)
                    params.push_back(&editRow_[static_cast<size_t>(cols[k])]);
                for (const TCell &r : read)
                    params.push_back(&r);
                const int changes = conn->Run(sql, params, whatSave());
                if (changes == 0) {
                    if (rereadCurrent(false) == Reread::Gone)
                        throwRowGone();
                    // Changed by another user: the edit is dropped and the row shows what is stored.
                    const qint64 id = currentId();
                    modified_ = false;
                    seen_.clear();
                    hasSeen_ = false;
                    setState(TDataSetState::dsBrowse);
                    emit RecordChanged();
                    throw EDatabaseError(
                        QStringLiteral("The row was changed by another user since it was read (%1, ID %2); it was not "
                                       "saved. The row has been read again: make the change again.")
                            .arg(describe())
                            .arg(id));
                }
            }
            // The edited row becomes the stored row.
            rows_.WriteCells(cur_, editRow_, changed_);
        }
        seen_.clear();
        hasSeen_ = false;
    } else {
        std::vector<int> &cols = postColumns_;
        cols.clear();
        for (size_t i = 0; i < changed_.size(); ++i)
            if (changed_[i])
                cols.push_back(static_cast<int>(i));
        // Rows added one after another set the same columns: the text is kept for the next, and then
        // finds its prepared statement at once.
        if (insertSql_.isEmpty() || cols != insertColumns_) {
            QString &sql = insertSql_;
            sql.clear();
            sql.reserve(256);
            sql += QLatin1String("INSERT INTO ");
            appendIdent(sql, table_);
            for (size_t k = 0; k < cols.size(); ++k) {
                sql += k == 0 ? QLatin1String(" (") : QLatin1String(",");
                appendIdent(sql, fields_[static_cast<size_t>(cols[k])]->FieldName());
            }
            if (cols.empty()) {
                sql += QLatin1String(" DEFAULT VALUES");
            } else {
                sql += QLatin1String(") VALUES (");
                for (size_t k = 1; k <= cols.size(); ++k) {
                    if (k > 1)
                        sql += QLatin1Char(',');
                    appendParam(sql, k);
                }
                sql += QLatin1Char(')');
            }
            insertColumns_ = cols;
        }
        const QString &sql = insertSql_;
        // The new row's unset columns may take defaults the result does not show.
        noteOwnWrite(false);
        std::vector<const TCell *> &params = postParams_;
        params.clear();
        for (size_t k = 0; k < cols.size(); ++k)
            params.push_back(&editRow_[static_cast<size_t>(cols[k])]);
        const qint64 newId = conn->Insert(sql, params, fields_[static_cast<size_t>(idColumn_)]->FieldName(),
                                          whatAdd());
        TCell id;
        id.kind = TCell::Number;
        id.num = static_cast<double>(newId);
        editRow_[static_cast<size_t>(idColumn_)] = id;
        rows_.SetRow(cur_, editRow_);
    }
    modified_ = false;
    setState(TDataSetState::dsBrowse);
    emit RecordChanged();
}

void TQuery::Cancel() {
    if (state_ == TDataSetState::dsInsert) {
        rows_.EraseRow(cur_);
        if (cur_ >= rows_.Count())
            cur_ = rows_.Count() - 1;
        eof_ = rows_.Empty();
        modified_ = false;
        setState(TDataSetState::dsBrowse);
        emit DataSetReset();
    } else if (state_ == TDataSetState::dsEdit) {
        modified_ = false;
        seen_.clear();
        hasSeen_ = false;
        setState(TDataSetState::dsBrowse);
        emit RecordChanged();
    }
}

void TQuery::Delete() {
    requireLive("delete");
    if (state_ == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (state_ == TDataSetState::dsEdit)
        Cancel();
    requireRow("delete");
    auto conn = connection();
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2=?1")
                            .arg(QuoteIdent(table_), QuoteIdent(fields_[static_cast<size_t>(idColumn_)]->FieldName()));
    noteOwnWrite(true, currentId());
    const TCell id = rows_.Cell(cur_, idColumn_);
    conn->Run(sql, {&id},
              QStringLiteral("Cannot delete the row of %1").arg(describe()));
    rows_.EraseRow(cur_);
    if (cur_ >= rows_.Count())
        cur_ = rows_.Count() - 1;
    eof_ = rows_.Empty();
    emit DataSetReset();
}

// ----- fields

void TQuery::forgetLookups() {
    for (FieldLookup &l : lookups_)
        l = FieldLookup();
    nextLookup_ = 0;
}

TField *TQuery::FindField(const QString &name) {
    // A name asked for lately: the very same characters (held by the lookup, so unchanged) find the
    // same field.
    for (const FieldLookup &l : lookups_)
        if (l.field != nullptr && l.name.constData() == name.constData() && l.name.size() == name.size())
            return l.field;
    const auto remember = [&](TField *field) {
        lookups_[nextLookup_] = FieldLookup{name, field};
        nextLookup_ = (nextLookup_ + 1) % kFieldLookups;
        return field;
    };
    for (auto &f : fields_)
        if (f->FieldName() == name)
            return remember(f.get());
    TField *found = nullptr;
    for (auto &f : fields_)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0) {
            if (found != nullptr)
                return found; // more than one: not remembered, the first counts
            found = f.get();
        }
    return found ? remember(found) : nullptr;
}

TField &TQuery::FieldByName(const QString &name) {
    if (TField *f = FindField(name))
        return *f;
    throw EDatabaseError(QStringLiteral("Field '%1' not found (%2).").arg(name, describe()));
}

TCell TQuery::CellAt(int row, int column) const {
    if (row < 0 || row >= rows_.Count() || column < 0 || column >= static_cast<int>(fields_.size()))
        return TCell{};
    if (row == cur_ && (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert))
        return editRow_[static_cast<size_t>(column)];
    return rows_.Cell(row, column);
}

QString TQuery::TextAt(int row, int column) const {
    return CellText(CellAt(row, column));
}

TCell TQuery::CurrentCell(int column) const {
    return CellAt(cur_, column);
}

void TQuery::SetCurrentCell(int column, TCell value) {
    requireLive("change a field");
    if (state_ == TDataSetState::dsBrowse)
        beginEdit(true);
    editRow_[static_cast<size_t>(column)] = std::move(value);
    changed_[static_cast<size_t>(column)] = true;
    modified_ = true;
    emit RecordChanged();
}
