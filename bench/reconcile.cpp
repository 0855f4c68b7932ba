// Reconciling every new item at once in the real reconcile window: 20,000 items in store 0, 1,000 of
// them new (Count_New not 0). Item->Reconcile(Add) with "All" ticked, the window showing, against the
// same 1,000 history rows and item updates written through the SQLite C API in one transaction.
// Between runs the items and the history are put back as they were. The best run of each counts; the
// last line holds the reconcile time in seconds and the ratio.
#include "BenchFixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QStandardPaths>

using namespace bench;

namespace {

// Puts the items and the history back as the fixture made them (IDs count from 1).
void reset(sqlite3 *db) {
    // Rebuilds the fixture's state in one transaction: an item whose ID minus 1 divides by
    // kReconcileEvery gets a Count_New of 1 to 5, and every other item gets 0. For example, ID 1
    // gets Count_New 1 and Count_InStore 0. Reconciled is cleared and the attached history table
    // is emptied. The h schema must already be attached, as main does before its first call.
    const QByteArray sql =
        QByteArray("BEGIN IMMEDIATE;"
                   "UPDATE item SET Count_New = CASE WHEN (ID - 1) % ") +
        QByteArray::number(kReconcileEvery) +
        " = 0 THEN 1 + (ID - 1) % 5 ELSE 0 END, Count_InStore = (ID - 1) % 10, Reconciled = NULL;"
        "DELETE FROM h.stock; COMMIT;";
    Check(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), db, "reset");
}

// Returns the first column of the first row, so it suits count(*), which always yields one row.
// The statement is prepared and finalized on each call.
int scalar(sqlite3 *db, const char *sql) {
    sqlite3_stmt *st = nullptr;
    Check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db, "prepare count");
    Check(sqlite3_step(st), db, "count");
    const int n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return n;
}

// Copies the bytes with their length, so the value outlives the next step of the statement. A NULL
// column gives an empty array.
QByteArray text(sqlite3_stmt *st, int col) {
    const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
    return t ? QByteArray(t, sqlite3_column_bytes(st, col)) : QByteArray();
}

// The same work through the C API: read the new items, write a history row and update each item.
void rawReconcile(sqlite3 *db) {
    // One stamp serves every row, so all history rows and items get the same date. These arrays
    // live until the function returns, which is why they are bound SQLITE_STATIC. The per-row
    // values die with each iteration and are bound SQLITE_TRANSIENT.
    const TDateStamp stamp = TDateStamp::From(Now());
    const QByteArray year = stamp.Year.toUtf8(), day = stamp.Day.toUtf8(), month = stamp.Month.toUtf8(),
                     dow = stamp.DayOfWeek.toUtf8(), julian = stamp.Julian.toUtf8();
    // The write lock is taken up front, and every insert and update stays in this one transaction
    // until the COMMIT below.
    Check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt *sel = nullptr, *ins = nullptr, *upd = nullptr;
    // The column order fixes the indices read in the loop: 0 ID, 1 Store, 2 Department, 3
    // item_name, 4 Count_New, 5 Price, 6 Count_InStore.
    Check(sqlite3_prepare_v2(
              db,
              "select ID, Store, Department, item_name, Count_New, Price, Count_InStore from item "
              "where store='0' and Count_New <> '0'",
              -1, &sel, nullptr),
          db, "prepare select");
    Check(
        sqlite3_prepare_v2(
            db,
            "INSERT INTO h.stock (Item_id, Store, Department, item_name, Count_New, price, Date_Year, "
            "Date_Day, Date_Month, Date_DayOfWeek, Date_Julian) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)",
            -1, &ins, nullptr),
        db, "prepare insert");
    Check(sqlite3_prepare_v2(
              db,
              "UPDATE item SET Count_InStore=?1, Reconciled=?2, Count_New=0, Date_Year=?3, Date_Day=?4, "
              "Date_Month=?5, Date_DayOfWeek=?6, Date_Julian=?7 WHERE ID=?8",
              -1, &upd, nullptr),
          db, "prepare update");
    while (sqlite3_step(sel) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(sel, 0);
        const double n = sqlite3_column_double(sel, 4);
        const double c = sqlite3_column_double(sel, 6);
        // Count and price are stored as text in the history, formatted as the program formats
        // them.
        const QByteArray idText = QByteArray::number(id), store = text(sel, 1), dept = text(sel, 2),
                         name = text(sel, 3), count = FormatNumberText(n).toUtf8(),
                         price = FormatNumberText(sqlite3_column_double(sel, 5)).toUtf8();
        sqlite3_bind_text(ins, 1, idText.constData(), idText.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, store.constData(), store.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, dept.constData(), dept.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 4, name.constData(), name.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 5, count.constData(), count.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 6, price.constData(), price.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 7, year.constData(), year.size(), SQLITE_STATIC);
        sqlite3_bind_text(ins, 8, day.constData(), day.size(), SQLITE_STATIC);
        sqlite3_bind_text(ins, 9, month.constData(), month.size(), SQLITE_STATIC);
        sqlite3_bind_text(ins, 10, dow.constData(), dow.size(), SQLITE_STATIC);
        sqlite3_bind_text(ins, 11, julian.constData(), julian.size(), SQLITE_STATIC);
        Check(sqlite3_step(ins), db, "insert history row");
        // Resetting lets the statement be stepped again for the next row. The old bindings remain
        // until they are overwritten.
        sqlite3_reset(ins);
        // The new stock is the old stock plus the new count, and Reconciled records the added
        // amount. For example, 3 in store plus 2 new gives Count_InStore 5 and Reconciled 2.
        sqlite3_bind_double(upd, 1, c + n);
        sqlite3_bind_double(upd, 2, n);
        sqlite3_bind_text(upd, 3, year.constData(), year.size(), SQLITE_STATIC);
        sqlite3_bind_text(upd, 4, day.constData(), day.size(), SQLITE_STATIC);
        sqlite3_bind_text(upd, 5, month.constData(), month.size(), SQLITE_STATIC);
        sqlite3_bind_text(upd, 6, dow.constData(), dow.size(), SQLITE_STATIC);
        sqlite3_bind_text(upd, 7, julian.constData(), julian.size(), SQLITE_STATIC);
        sqlite3_bind_int64(upd, 8, id);
        Check(sqlite3_step(upd), db, "update item");
        sqlite3_reset(upd);
    }
    // All three statements are finalized before the COMMIT.
    sqlite3_finalize(sel);
    sqlite3_finalize(ins);
    sqlite3_finalize(upd);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
}

} // namespace

int main(int argc, char **argv) {
    // The offscreen platform lets the windows be created and shown without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Larderly"));

    ProgramBench program;
    program.LayDown({QStringLiteral("Department 0"), QStringLiteral("Department 1")},
                    {QStringLiteral("Main Street"), QStringLiteral("Harbour")}, QStringLiteral("0"));
    program.CreateItems(kReconcileItems, ReconcileItem);
    program.Start();

    // Fails at once if the window lacks the check box, since the measure depends on every new item
    // being reconciled.
    QCheckBox *all = Item->findChild<QCheckBox *>(QStringLiteral("All"));
    if (!all) {
        std::fprintf(stderr, "the reconcile window has no check box named All\n");
        return 1;
    }
    all->setChecked(true);
    // The window as the user has it: shown, its lists on the configured store's new items.
    Item->show();
    // Lets the show and the check box change take effect before anything is timed.
    QCoreApplication::processEvents();

    // A connection of the benchmark's own, with stock.db attached as h, the schema name that reset
    // and rawReconcile use.
    sqlite3 *raw = OpenFile(program.DBPath() + QStringLiteral("item.db"));
    const QByteArray stockFile = (program.DBPath() + QStringLiteral("stock.db")).toUtf8();
    {
        sqlite3_stmt *st = nullptr;
        Check(sqlite3_prepare_v2(raw, "ATTACH DATABASE ?1 AS h", -1, &st, nullptr), raw, "prepare attach");
        sqlite3_bind_text(st, 1, stockFile.constData(), stockFile.size(), SQLITE_TRANSIENT);
        Check(sqlite3_step(st), raw, "attach");
        sqlite3_finalize(st);
    }

    std::vector<double> engine, direct;
    // Each of three runs times the C API first and then the program, with a reset before each side
    // so both start from the same rows.
    for (int r = 0; r < 3; ++r) {
        reset(raw);
        direct.push_back(Timed([&] { rawReconcile(raw); }));
        // Each new item must leave exactly one history row, so the count must equal
        // kReconcileItems / kReconcileEvery.
        if (scalar(raw, "select count(*) from h.stock") != kReconcileItems / kReconcileEvery) {
            std::fprintf(stderr, "the C API pass wrote %d history rows\n",
                         scalar(raw, "select count(*) from h.stock"));
            return 1;
        }

        reset(raw);
        // The reset changed the tables from outside the window, so the window's lists are read
        // again before the timed call.
        if (!ReadReconcileListsAgain())
            return 1;
        // The timed span includes the event processing that follows the call.
        engine.push_back(Timed([] {
            Item->Reconcile(ReconcileMode::Add);
            QCoreApplication::processEvents(); // the grids repaint
        }));
        // Three checks follow the timed call: a history row for each new item, no new items left
        // in store 0, and an empty list in the window.
        const int history = scalar(raw, "select count(*) from h.stock");
        const int left = scalar(raw, "select count(*) from item where store='0' and Count_New <> 0");
        if (history != kReconcileItems / kReconcileEvery || left != 0 || Item->ShopList->RecordCount() != 0) {
            std::fprintf(stderr, "the reconcile wrote %d history rows and left %d new items (%d listed)\n",
                         history, left, Item->ShopList->RecordCount());
            return 1;
        }
        // Any message box raised during the reconcile counts as a failure.
        if (!program.dialogs.shown.empty()) {
            std::fprintf(stderr, "box shown: %s\n", qPrintable(program.dialogs.shown.front().text));
            return 1;
        }
    }
    sqlite3_close(raw);
    Item->hide();

    // The fastest run of each side is used. The ratio is program time over C API time, so 300 ms
    // against 100 ms prints reconcile_s=0.30 and reconcile_ratio=3.00.
    const double e = Best(engine), d = Best(direct);
    std::printf("reconcile %d of %d items (All ticked, Add): Item->Reconcile %.1f ms, C API in one "
                "transaction %.1f ms\n",
                kReconcileItems / kReconcileEvery, kReconcileItems, e, d);
    std::printf("reconcile_s=%.2f reconcile_ratio=%.2f\n", e / 1000.0, e / d);
    return 0;
}
