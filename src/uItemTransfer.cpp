/*
 * Moves item rows between the item table and CSV records. Export reads the table, orders the rows
 * by store number and then ID, and writes them through a save file. Import first compares parsed
 * CSV content with the table to make a plan, keyed by store number, department and name. Applying
 * the plan appends the new stores and departments to their list files, then edits and appends rows
 * in one transaction. The lists in AppConfig are shared state: a store's index in them is its
 * store number, and a department's index is its Department_id, so apply depends on the order that
 * planning gave them.
 */
#include "uItemTransfer.h"
#include "uConfigIni.h"
#include "uDB.h"
#include "uDir.h"

#include "core/Exception.h"
#include "engine/Session.h"
#include "engine/TQuery.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <algorithm>

namespace {

// File names under AppDirs->DBPath for the two lists; restoreLists rewrites both from the
// snapshots.
const QString kStores = QStringLiteral("stores.txt");
const QString kDepartments = QStringLiteral("departments.txt");

// What identifies an item: its store number, department and name.
QString itemKey(const QString &storeNumber, const QString &department, const QString &name) {
    // The 0x1f separator keeps the parts apart, so store "1" with department "2Dairy" cannot
    // collide with store "12" and department "Dairy"; store "1", "Dairy", "Milk" gives
    // "1␟Dairy␟Milk".
    return storeNumber + QChar(0x1f) + department + QChar(0x1f) + name;
}

// The store name of a store number; the number itself for a store the list does not have.
QString storeName(const QString &number) {
    // With three stores, "2" gives Stores[2], while "7", "-1" or "x" come back unchanged.
    bool ok = false;
    const int n = number.toInt(&ok);
    return ok && n >= 0 && n < AppConfig->Stores.size() ? AppConfig->Stores[n] : number;
}

// The columns of the item rows a CSV record is made from, looked up once for a whole pass.
struct ItemFields {
    // References into q's fields, so an ItemFields must not be used after q is closed or
    // destroyed.
    TField &store, &department, &name, &inStore, &toBuy, &keep, &price, &note;
    explicit ItemFields(TQuery &q)
        : store(q.FieldByName(QStringLiteral("Store"))), department(q.FieldByName(QStringLiteral("Department"))),
          name(q.FieldByName(QStringLiteral("item_name"))), inStore(q.FieldByName(QStringLiteral("Count_InStore"))),
          toBuy(q.FieldByName(QStringLiteral("Count_New"))), keep(q.FieldByName(QStringLiteral("count_default"))),
          price(q.FieldByName(QStringLiteral("Price"))), note(q.FieldByName(QStringLiteral("Note"))) {}
    // The CSV record of the current row.
    TItemCsvRecord record() const {
        TItemCsvRecord r;
        // The store is written as its name, so a file read back matches stores by name, not
        // number.
        r.Store = storeName(store.AsString());
        r.Department = department.AsString();
        r.Name = name.AsString();
        r.InStore = inStore.AsString();
        r.ToBuy = toBuy.AsString();
        r.AlwaysStock = keep.AsString();
        r.Price = price.AsString();
        r.Note = note.AsString();
        return r;
    }
};

// The columns an import may change, with the captions the file uses.
struct Compared {
    // The caption starts the change text; the member pointer reads the same column from the file's
    // record and from the stored one.
    const char *caption;
    QString TItemCsvRecord::*member;
};
// Store, department and name are left out because they form the item key: changing one of them
// makes a different item, which is planned as an add.
const Compared kCompared[] = {{"Units in Store", &TItemCsvRecord::InStore},
                              {"Units to Buy", &TItemCsvRecord::ToBuy},
                              {"Always Stock", &TItemCsvRecord::AlwaysStock},
                              {"Price", &TItemCsvRecord::Price},
                              {"Note", &TItemCsvRecord::Note}};

// An empty value is shown as "(empty)", so a cleared note reads "Note x → (empty)".
QString shown(const QString &value) {
    return value.isEmpty() ? QStringLiteral("(empty)") : value;
}

// An empty cell clears the column instead of storing 0.
void setNumber(TField &field, const QString &text) {
    if (text.isEmpty())
        field.Clear();
    else
        field.SetAsFloat(ParseNumberText(text));
}

void setValues(TQuery &q, const TItemCsvRecord &r) {
    setNumber(q.FieldByName(QStringLiteral("Count_InStore")), r.InStore);
    setNumber(q.FieldByName(QStringLiteral("Count_New")), r.ToBuy);
    setNumber(q.FieldByName(QStringLiteral("count_default")), r.AlwaysStock);
    setNumber(q.FieldByName(QStringLiteral("Price")), r.Price);
    if (r.Note.isEmpty())
        q.FieldByName(QStringLiteral("Note")).Clear();
    else
        q.FieldByName(QStringLiteral("Note")).SetAsString(r.Note);
}

} // namespace

QVector<TItemCsvRecord> ExportItemRecords(int storeNumber) {
    RequireDatabase();
    TQuery q;
    // The store column is compared with the number as a quoted string.
    q.SQLAdd(storeNumber >= 0 ? QStringLiteral("select * from item where store=") + QuotedStr(QString::number(storeNumber))
                              : QStringLiteral("select * from item"));
    DB1->OpenQuery(q);
    struct Row {
        int store;
        qint64 id;
        TItemCsvRecord record;
    };
    std::vector<Row> rows;
    if (!q.IsEmpty()) {
        rows.reserve(static_cast<size_t>(q.RecordCount()));
        const ItemFields fields(q);
        TField &id = q.FieldByName(QStringLiteral("ID"));
        for (q.First(); !q.Eof(); q.Next())
            rows.push_back({ReadWholeNumber(fields.store.AsString(), -1), id.AsInteger(), fields.record()});
    }
    // A numeric sort puts store 10 after store 2, which text order would not. Within a store, rows
    // follow their IDs.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row &a, const Row &b) { return a.store != b.store ? a.store < b.store : a.id < b.id; });
    QVector<TItemCsvRecord> records;
    records.reserve(static_cast<qsizetype>(rows.size()));
    for (Row &r : rows)
        records.append(std::move(r.record));
    return records;
}

int ExportItems(const QString &fileName, int storeNumber) {
    const QVector<TItemCsvRecord> records = ExportItemRecords(storeNumber);
    const QByteArray bytes = WriteItemCsv(records);
    // Written aside and then put in place: a failed export never leaves half a file.
    QSaveFile file(fileName);
    // Any failed step throws. QSaveFile replaces the target only on commit, and an uncommitted
    // file is dropped.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("Cannot write file \"%1\". %2")
                            .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    // Returns the number of items, not bytes.
    return static_cast<int>(records.size());
}

TItemImportPlan PlanItemImport(const TItemCsvContent &content) {
    RequireDatabase();
    TItemImportPlan plan;
    // Problems from reading the CSV are carried over; duplicate lines are added below.
    plan.Problems = content.Problems;

    // The items as they are now, by store number, department and name.
    struct Known {
        qint64 id;
        TItemCsvRecord record;
    };
    QHash<QString, Known> known;
    {
        TQuery q;
        q.SQLAdd(QStringLiteral("select * from item"));
        DB1->OpenQuery(q);
        if (!q.IsEmpty()) {
            known.reserve(q.RecordCount());
            const ItemFields fields(q);
            TField &id = q.FieldByName(QStringLiteral("ID"));
            for (q.First(); !q.Eof(); q.Next()) {
                TItemCsvRecord r = fields.record();
                const QString key = itemKey(fields.store.AsString(), r.Department, r.Name);
                // When the table holds the same key twice, only the first row in table order is
                // matched.
                if (!known.contains(key))
                    known.insert(key, {id.AsInteger(), std::move(r)});
            }
        }
    }

    // These are working copies that grow as the file names unknown stores. A new store gets the
    // next index: with stores A and B, a new C becomes store 2, the same index it gets when
    // ApplyItemImport appends NewStores in this order.
    QStringList stores = AppConfig->Stores, departments = AppConfig->Departments;
    QHash<QString, int> firstLine; // item key -> the line that named it first
    for (const TItemCsvRecord &r : content.Records) {
        int store = static_cast<int>(stores.indexOf(r.Store));
        if (store < 0) {
            stores << r.Store;
            plan.NewStores << r.Store;
            store = static_cast<int>(stores.size()) - 1;
        }
        // Departments enter the key by name, so a new department needs no index here.
        if (!departments.contains(r.Department)) {
            departments << r.Department;
            plan.NewDepartments << r.Department;
        }
        const QString key = itemKey(QString::number(store), r.Department, r.Name);
        if (firstLine.contains(key)) {
            plan.Problems.append({r.Line, QStringLiteral("the same item as line %1").arg(firstLine.value(key))});
            continue;
        }
        firstLine.insert(key, r.Line);
        const auto it = known.constFind(key);
        if (it == known.cend()) {
            // An add has ID 0 and no Before snapshot or change texts.
            plan.Adds.append({r, 0, {}, {}});
            continue;
        }
        QStringList changes;
        // The comparison is on text, so "3" against "3.0" counts as a change.
        for (const Compared &c : kCompared)
            if (r.*c.member != it->record.*c.member)
                changes << QLatin1String(c.caption) + QLatin1Char(' ') + shown(it->record.*c.member) +
                               QStringLiteral(" \u2192 ") + shown(r.*c.member);
        if (changes.isEmpty())
            ++plan.Unchanged;
        else
            plan.Changes.append({r, it->id, it->record, changes});
    }
    std::sort(plan.Problems.begin(), plan.Problems.end(),
              [](const TItemCsvProblem &a, const TItemCsvProblem &b) { return a.Line < b.Line; });
    return plan;
}

TItemImportPlan PlanItemImportFile(const QString &fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        TItemImportPlan plan;
        plan.Problems.append({0, QStringLiteral("Cannot read file \"%1\". %2")
                                     .arg(QDir::toNativeSeparators(fileName), file.errorString())});
        return plan;
    }
    return PlanItemImport(ReadItemCsv(file.readAll()));
}

void ApplyItemImport(const TItemImportPlan &plan) {
    RequireDatabase();
    // A plan with any problem is refused before anything is written.
    if (!plan.Problems.isEmpty())
        throw Exception(QStringLiteral("The file has lines that cannot be read. Nothing was imported."));
    // These snapshots feed restoreLists. Write errors inside it are swallowed, so the rethrown
    // error is the import's own.
    const QStringList oldStores = AppConfig->Stores, oldDepartments = AppConfig->Departments;
    const auto restoreLists = [&] {
        AppConfig->Stores = oldStores;
        AppConfig->Departments = oldDepartments;
        try {
            WriteNameList(AppDirs->DBPath + kStores, oldStores);
            WriteNameList(AppDirs->DBPath + kDepartments, oldDepartments);
        } catch (...) {
            // The import's own error is the one to report.
        }
    };
    try {
        // The lists are written before the rows because the added rows take their store and
        // department numbers from these lists via indexOf.
        if (!plan.NewStores.isEmpty()) {
            AppConfig->Stores << plan.NewStores;
            WriteNameList(AppDirs->DBPath + kStores, AppConfig->Stores);
        }
        if (!plan.NewDepartments.isEmpty()) {
            AppConfig->Departments << plan.NewDepartments;
            WriteNameList(AppDirs->DBPath + kDepartments, AppConfig->Departments);
        }

        // Every row in one transaction: an error anywhere undoes all of them.
        TStep step(AppDirs->DBPath);
        TQuery q;
        q.SQLAdd(QStringLiteral("select * from item"));
        DB1->OpenQuery(q);
        if (!plan.Changes.isEmpty()) {
            // take removes each ID as its row is found, so the loop can stop early, and the IDs
            // left over belong to rows deleted since planning.
            QHash<qint64, const TItemImportRow *> byId;
            for (const TItemImportRow &row : plan.Changes)
                byId.insert(row.ID, &row);
            TField &id = q.FieldByName(QStringLiteral("ID"));
            for (q.First(); !q.Eof() && !byId.isEmpty(); q.Next()) {
                const TItemImportRow *row = byId.take(id.AsInteger());
                if (row == nullptr)
                    continue;
                // The row must still be as the plan read it; otherwise another installation changed it.
                TItemCsvRecord now = ItemFields(q).record();
                // Department and name are checked as well, since the plan matched the row on them.
                bool same = now.Department == row->Before.Department && now.Name == row->Before.Name;
                for (const Compared &c : kCompared)
                    same = same && now.*c.member == row->Before.*c.member;
                if (!same)
                    throw Exception(QStringLiteral("The item \"%1\" was changed by another user after the file was "
                                                   "read. Nothing was imported; import the file again.")
                                        .arg(row->Record.Name));
                q.Edit();
                setValues(q, row->Record);
                q.Post();
            }
            // Only the name of one remaining row is reported, whichever the hash yields first.
            if (!byId.isEmpty())
                throw Exception(QStringLiteral("The item \"%1\" was deleted by another user after the file was read. "
                                               "Nothing was imported; import the file again.")
                                    .arg(byId.begin().value()->Record.Name));
        }
        if (!plan.Adds.isEmpty()) {
            // All added rows get the same timestamp.
            const QDateTime now = Now();
            TField &store = q.FieldByName(QStringLiteral("Store"));
            TField &departmentId = q.FieldByName(QStringLiteral("Department_id"));
            TField &department = q.FieldByName(QStringLiteral("Department"));
            TField &name = q.FieldByName(QStringLiteral("item_name"));
            TField &total = q.FieldByName(QStringLiteral("Count_Total"));
            for (const TItemImportRow &row : plan.Adds) {
                const TItemCsvRecord &r = row.Record;
                q.Append();
                store.SetAsString(QString::number(AppConfig->Stores.indexOf(r.Store)));
                departmentId.SetAsString(QString::number(AppConfig->Departments.indexOf(r.Department)));
                department.SetAsString(r.Department);
                name.SetAsString(r.Name);
                setValues(q, r);
                // As Add Item does: the units in store when the item came in.
                setNumber(total, r.InStore);
                StampDateColumns(q, now);
                q.Post();
            }
        }
        // Reached only after every change and add has posted.
        step.Keep();
    } catch (...) {
        // On any failure, including a list file that cannot be written, the lists are put back and
        // the error goes on to the caller.
        restoreLists();
        throw;
    }
}
