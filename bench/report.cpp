// The two reports on a large history and a large inventory.
//
// Shopping history: 1,000,000 stock history rows, 10,000 of them in the report's period (the last 30
// days). ItemReport->BuildShoppingHistory (the report table refilled, the main page and 10,000 item
// pages written) against the same work through the SQLite C API: the period select, the 10,000 report
// rows inserted in one transaction and read back, the price histories of the items bought (the rows the
// item pages' charts are drawn from, with the program's own statement), and the same page bytes
// written with plain file writes. The item pages show what the period select has read, so neither side
// reads a purchase again for its page. Inventory: the inventory report's page for a store of 100,000
// items. The best of three runs counts. A period of about 100,000 purchases is then built once: the
// time until its main page is shown (the item pages are written after it), and the time until every
// item page is written. The last line holds the figures.
#include "ProgramBench.h"

#include "uInentoryReport.h"
#include "uItemReport.h"
#include "web/TWebBrowser.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QSet>
#include <QStandardPaths>
#include <cstdio>

using namespace bench;

namespace {

constexpr int kHistory = 1000000;
constexpr int kEvery = 100; // one history row in 100 lies in the period: 10,000
constexpr int kItems = 100000;


// The history: rows in the period spread over its 30 days, the others in the years before it.
void createHistory(ProgramBench &program, qint64 today) {
    sqlite3 *db = CreateStockFile(program.DBPath());
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt *st = nullptr;
    Check(sqlite3_prepare_v2(db,
                             "INSERT INTO stock (Item_id, Store, Department, item_name, Count_New, price, Date_Year, "
                             "Date_Day, Date_Month, Date_DayOfWeek, Date_Julian) VALUES (?1,'0',?2,?3,?4,?5,?6,?7,?8,?9,?10)",
                             -1, &st, nullptr),
          db, "prepare insert");
    for (int i = 0; i < kHistory; ++i) {
        const bool inPeriod = i % kEvery == 0;
        const qint64 day = inPeriod ? today - (i / kEvery) % 30 : today - 40 - i % 3000;
        const QDate d = QDate(1899, 12, 30).addDays(day);
        const QByteArray itemId = QByteArray::number(i % 5000), dept = "Department " + QByteArray::number(i % 12),
                         name = "Item " + QByteArray::number(i % 5000).rightJustified(4, '0'),
                         count = QByteArray::number(1 + i % 6), price = QByteArray::number(0.25 * (1 + i % 40)),
                         year = QByteArray::number(d.year()), dom = QByteArray::number(d.day()),
                         month = QByteArray::number(d.month()), dow = QByteArray::number(d.dayOfWeek() % 7 + 1),
                         julian = QByteArray::number(day);
        const QByteArray *values[] = {&itemId, &dept, &name, &count, &price, &year, &dom, &month, &dow, &julian};
        for (int k = 0; k < 10; ++k)
            sqlite3_bind_text(st, k + 1, values[k]->constData(), int(values[k]->size()), SQLITE_TRANSIENT);
        Check(sqlite3_step(st), db, "insert history row");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

QByteArray column(sqlite3_stmt *st, int col) {
    const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
    return t ? QByteArray(t, sqlite3_column_bytes(st, col)) : QByteArray();
}

// A page as the program wrote it, to be written again with plain file writes.
struct PageFile {
    QByteArray name, bytes;
};

// The same work through the C API; returns the number of report rows.
int rawReport(sqlite3 *db, const QByteArray &after, const QByteArray &before, const std::vector<PageFile> &pages,
              const QString &folder) {
    const QByteArray period = " date_julian >'" + after + "' and date_julian < '" + before + "'";
    Check(sqlite3_exec(db, "BEGIN IMMEDIATE; DELETE FROM r.ItemReport WHERE item_id <> '';", nullptr, nullptr, nullptr),
          db, "clear");
    sqlite3_stmt *sel = nullptr, *ins = nullptr, *back = nullptr, *one = nullptr;
    Check(sqlite3_prepare_v2(db, ("select * from s.stock where" + period).constData(), -1, &sel, nullptr), db,
          "prepare period");
    Check(sqlite3_prepare_v2(db,
                             "INSERT INTO r.ItemReport (item_id, Store, Department, item_name, Count_Total, "
                             "Price_Total, Price_Average, Price_High, Price_Low, Replace_Rate) "
                             "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)",
                             -1, &ins, nullptr),
          db, "prepare insert");
    QSet<QString> items;
    while (sqlite3_step(sel) == SQLITE_ROW) {
        const QByteArray id = column(sel, 0), store = column(sel, 2), dept = column(sel, 3), name = column(sel, 4);
        items.insert(QString::fromUtf8(column(sel, 1)));
        const double count = column(sel, 5).toDouble(), price = column(sel, 6).toDouble();
        const QByteArray rate = QByteArray::number(count / 30, 'f', 1) + " per day";
        sqlite3_bind_text(ins, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, store.constData(), int(store.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, dept.constData(), int(dept.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 4, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(ins, 5, count);
        sqlite3_bind_double(ins, 6, count * price);
        sqlite3_bind_double(ins, 7, price);
        sqlite3_bind_double(ins, 8, price);
        sqlite3_bind_double(ins, 9, price);
        sqlite3_bind_text(ins, 10, rate.constData(), int(rate.size()), SQLITE_TRANSIENT);
        Check(sqlite3_step(ins), db, "insert report row");
        sqlite3_reset(ins);
    }
    sqlite3_finalize(sel);
    sqlite3_finalize(ins);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");

    // The report rows read back.
    Check(sqlite3_prepare_v2(db, "select * from r.ItemReport", -1, &back, nullptr), db, "prepare read back");
    int rows = 0;
    while (sqlite3_step(back) == SQLITE_ROW) {
        ++rows;
        (void)column(back, 1);
        (void)column(back, 4);
    }
    sqlite3_finalize(back);

    // The price histories of the items bought in the period, as the item pages' charts read them.
    QStringList itemList(items.begin(), items.end());
    itemList.sort();
    const QByteArray histories =
        TItemReport::PriceHistoryCondition(itemList, QString::fromUtf8(period))
            .replace(QStringLiteral("from stock"), QStringLiteral("from s.stock"))
            .toUtf8();
    Check(sqlite3_prepare_v2(db,
                             ("select ID, Item_id, Store, item_name, Date_Julian, Count_New, price from s.stock where " +
                              histories).constData(),
                             -1, &one, nullptr),
          db, "prepare price histories");
    while (sqlite3_step(one) == SQLITE_ROW)
        for (int c = 0; c < 7; ++c)
            (void)column(one, c);
    sqlite3_finalize(one);

    // The pages' bytes, written with plain file writes over the files of the previous run, the way the
    // page writer replaces a page.
    for (const PageFile &page : pages) {
        QFile f(folder + QString::fromUtf8(page.name));
        if (!f.open(QIODevice::ReadWrite) || f.write(page.bytes) != page.bytes.size() ||
            (f.size() > page.bytes.size() && !f.resize(page.bytes.size()))) {
            std::fprintf(stderr, "cannot write %s\n", page.name.constData());
            std::exit(1);
        }
    }
    return rows;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TWebBrowser::PrepareEngine(); // the report windows show their pages in the browser
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Larderly"));

    const QDateTime now(QDate(2024, 3, 15), QTime(10, 30));
    SetClockForTests([now] { return now; });
    const qint64 today = DayNumber(now.date());

    ProgramBench program;
    program.LayDown({QStringLiteral("Department 0"), QStringLiteral("Department 1")},
                    {QStringLiteral("Main Street"), QStringLiteral("Harbour")}, QStringLiteral("0"));
    std::printf("laying down %d history rows and %d items...\n", kHistory, kItems);
    std::fflush(stdout);
    createHistory(program, today);
    program.CreateItems(kItems, [](int i) {
        ItemRow r;
        r.store = "0";
        r.departmentId = QByteArray::number(i % 12);
        r.department = QByteArray("Department ") + QByteArray::number(i % 12);
        r.name = QByteArray("Item ") + QByteArray::number(i).rightJustified(6, '0');
        r.inStore = i % 10;
        r.keep = 5;
        r.price = 0.25 * (i % 97);
        return r;
    });
    program.Start();
    // The copy of the theme the pages refer to is not needed: the browser is not waited for.
    ItemReport->PrepareReport(); // ensures the report table, first build
    if (!program.dialogs.shown.empty()) {
        std::fprintf(stderr, "box shown: %s\n", qPrintable(program.dialogs.shown.front().text));
        return 1;
    }
    const QString reportPath = AppDirs->ReportPath;

    // ---- shopping history
    std::vector<double> engine, direct;
    for (int r = 0; r < 3; ++r) {
        engine.push_back(Timed([] { ItemReport->BuildShoppingHistory(); }));
        if (!program.dialogs.shown.empty()) {
            std::fprintf(stderr, "box shown: %s\n", qPrintable(program.dialogs.shown.front().text));
            return 1;
        }
    }
    const int reportRows = ItemReport->Table->RecordCount();
    std::vector<PageFile> pages;
    for (const QString &name : QDir(reportPath).entryList({QStringLiteral("*.html")}, QDir::Files)) {
        QFile f(reportPath + name);
        if (f.open(QIODevice::ReadOnly))
            pages.push_back({name.toUtf8(), f.readAll()});
    }
    if (reportRows != kHistory / kEvery || int(pages.size()) != reportRows + 1) {
        std::fprintf(stderr, "the report holds %d rows and %d pages\n", reportRows, int(pages.size()));
        return 1;
    }
    // ---- a period of about 100,000 purchases: a page per purchase
    const QDateTime longFrom = now.addDays(-312);
    {
        QSignalBlocker a(ItemReport->Date_From), b(ItemReport->Date_To);
        ItemReport->Date_From->setDateTime(longFrom);
        ItemReport->Date_To->setDateTime(now);
    }
    const double longShown = Timed([] { ItemReport->Date_FromChange(); });
    const int longRows = ItemReport->Table->RecordCount();
    const int longPending = ItemReport->PendingPages();
    const double longAll = longShown + Timed([] { ItemReport->WriteAllPendingPages(); });
    const int longPages = int(QDir(reportPath).entryList({QStringLiteral("item_*.html")}, QDir::Files).size());
    if (!program.dialogs.shown.empty() || longRows < 100000 || longPages < longRows) {
        std::fprintf(stderr, "the long period: %d rows, %d pages, %s\n", longRows, longPages,
                     program.dialogs.shown.empty() ? "" : qPrintable(program.dialogs.shown.front().text));
        return 1;
    }

    Session.Close();
    sqlite3 *raw = nullptr;
    Check(sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr), raw, "open");
    for (const auto &[file, schema] : {std::pair{QStringLiteral("stock.db"), "s"}, {QStringLiteral("ItemReport.db"), "r"}}) {
        const QByteArray sql = "ATTACH DATABASE '" + (program.DBPath() + file).toUtf8() + "' AS " + schema;
        Check(sqlite3_exec(raw, sql.constData(), nullptr, nullptr, nullptr), raw, "attach");
    }
    const QString copies = program.folder + QStringLiteral("RawPages/");
    QDir().mkpath(copies);
    const QByteArray after = QByteArray::number(today - 31), before = QByteArray::number(today + 1);
    for (const PageFile &page : pages) { // the pages exist, as the program's pages did when it ran
        QFile f(copies + QString::fromUtf8(page.name));
        if (f.open(QIODevice::WriteOnly))
            f.write(page.bytes);
    }
    for (int r = 0; r < 3; ++r) {
        int rows = 0;
        direct.push_back(Timed([&] { rows = rawReport(raw, after, before, pages, copies); }));
        if (rows != reportRows) {
            std::fprintf(stderr, "the C API pass found %d rows\n", rows);
            return 1;
        }
    }
    sqlite3_close(raw);

    // ---- inventory
    std::vector<double> inventory;
    {
        TInventoryReport report(Form1);
        report.PrepareReport();
        for (int r = 0; r < 3; ++r)
            inventory.push_back(Timed([&report] { report.BuildInventoryPage(); }));
        if (!program.dialogs.shown.empty()) {
            std::fprintf(stderr, "box shown: %s\n", qPrintable(program.dialogs.shown.front().text));
            return 1;
        }
    }

    const double e = Best(engine), d = Best(direct), inv = Best(inventory);
    std::printf("shopping history, %d purchases among %d history rows: BuildShoppingHistory %.1f ms, "
                "C API and plain file writes %.1f ms\n",
                reportRows, kHistory, e, d);
    std::printf("shopping history, %d purchases (%d item pages left to write after the main page): main page "
                "shown after %.1f ms, every item page written after %.1f ms\n",
                longRows, longPending, longShown, longAll);
    std::printf("inventory report, %d items of one store: BuildInventoryPage %.1f ms\n", kItems, inv);
    std::printf("report_s=%.2f report_ratio=%.2f inventory_s=%.2f history100k_s=%.2f\n", e / 1000.0, e / d,
                inv / 1000.0, longShown / 1000.0);
    return 0;
}
