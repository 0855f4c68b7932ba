// The program on a database server instead of a folder, measured in one run against a PostgreSQL server
// on 127.0.0.1 that this benchmark starts and stops itself (the tests' own server: initdb template, a
// free port, a temporary folder). The fixtures are those of the folder benchmarks, each in a database of
// its own, written with COPY:
//  - select + read: "select * from item" opened through TQuery and every field of 100,000 rows read,
//    against the same select through libpq alone reading every value (engine's fixture);
//  - Auto Generate: BitBtn2Click minus the "List" it ends with, on 50,000 items, against one UPDATE
//    through libpq; every run starts from a cleared list (shopping's fixture);
//  - Reconcile All: Item->Reconcile(Add) with "All" ticked, 1,000 new items among 20,000, the window
//    showing (reconcile's fixture);
//  - a search keystroke at 50,000 items, the slowest of a word typed on two pages (shopping's fixture);
//  - start-up to a usable window with 100,000 items, each start a process of its own (startup's fixture).
// The sides of a ratio take turns; the best run of each counts. The last line holds the figures.
// For profiling: "server --only NAME" runs one of select, pass, reconcile, search, startup.
#include "BenchFixtures.h"
#include "../tests/PgTestServer.h"

#include "engine/Connection.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTabWidget>
#include <ctime>
#include <libpq-fe.h>

using namespace bench;

namespace {


// ---- the fixtures' rows, as the folder benchmarks make them

// engine: 100,000 items with notes and reconciled counts.
constexpr int kSelectItems = 100000;
ItemRow selectItem(int i) {
    ItemRow r;
    r.store = "0";
    r.departmentId = QByteArray::number(i % 40);
    r.department = QByteArray("Department ") + QByteArray::number(i % 40);
    r.name = QByteArray("Item ") + QByteArray::number(i).rightJustified(6, '0');
    r.countNew = i % 4 == 0 ? i % 7 : 0;
    r.inStore = i % 10;
    r.keep = (i * 7) % 10;
    r.price = 0.25 * (i % 97);
    return r;
}

// shopping, reconcile and start-up: the folder benchmarks' own fixtures (BenchFixtures.h).

// ---- libpq on a connection of its own

PGconn *connectTo(const QString &uri) {
    PGconn *c = PQconnectdb(uri.toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "cannot connect to %s: %s\n", qPrintable(uri), PQerrorMessage(c));
        std::exit(1);
    }
    return c;
}

void exec(PGconn *c, const char *sql) {
    PGresult *r = PQexec(c, sql);
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, PQerrorMessage(c));
        std::exit(1);
    }
    PQclear(r);
}

int scalar(PGconn *c, const char *sql) {
    PGresult *r = PQexec(c, sql);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, PQerrorMessage(c));
        std::exit(1);
    }
    const int n = std::atoi(PQgetvalue(r, 0, 0));
    PQclear(r);
    return n;
}

// A program folder whose settings point at a new database of the server, with the store and department
// lists on the server and the item table made through the engine (as the program makes it) and filled
// with COPY. `withNotes`: the engine fixture's notes and reconciled counts too.
struct ServerProgram {
    ProgramBench program;
    QString uri;

    ServerProgram(PgTestServer &server, const QStringList &departments, const QStringList &stores)
        : uri(server.NewDatabase()) {
        program.WriteFile(QStringLiteral("Config/application.ini"),
                          QStringLiteral("[Application]\r\nUser_DB=%1\r\nForceLogin=0\r\n[Store]\r\nname=Corner "
                                         "Shop\r\nID=0\r\n")
                              .arg(uri));
        Session.WriteList(uri, QStringLiteral("departments.txt"),
                          (departments.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
        Session.WriteList(uri, QStringLiteral("stores.txt"),
                          (stores.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    }

    void CreateItems(int count, const std::function<ItemRow(int)> &make, bool withNotes = false) {
        CreateTable(uri, "item", kItemColumns);
        PGconn *c = connectTo(uri);
        PGresult *copy = PQexec(c, "COPY item (Store, Department_id, Department, item_name, Count_New, Count_InStore, "
                                   "count_default, Count_Total, Price, Date_Year, Date_Day, Date_Month, Date_DayOfWeek, "
                                   "Date_Julian, Reconciled, Note) FROM STDIN");
        if (PQresultStatus(copy) != PGRES_COPY_IN) {
            std::fprintf(stderr, "COPY: %s\n", PQerrorMessage(c));
            std::exit(1);
        }
        PQclear(copy);
        QByteArray chunk;
        auto number = [](double v) { return QByteArray::number(v, 'g', 17); };
        for (int i = 0; i < count; ++i) {
            const ItemRow r = make(i);
            chunk += r.store + '\t' + r.departmentId + '\t' + r.department + '\t' + r.name + '\t' +
                     number(r.countNew) + '\t' + number(r.inStore) + '\t' + number(r.keep) + '\t' +
                     number(r.inStore) + '\t' + number(r.price) + "\t2024\t15\t3\t6\t45366\t" +
                     (withNotes ? QByteArray::number(i % 3) : QByteArray("\\N")) + '\t' +
                     (withNotes && i % 5 == 0 ? QByteArray("bought at the market") : QByteArray("\\N")) + '\n';
            if (chunk.size() > (1 << 16) || i + 1 == count) {
                if (PQputCopyData(c, chunk.constData(), static_cast<int>(chunk.size())) != 1) {
                    std::fprintf(stderr, "COPY: %s\n", PQerrorMessage(c));
                    std::exit(1);
                }
                chunk.clear();
            }
        }
        if (PQputCopyEnd(c, nullptr) != 1) {
            std::fprintf(stderr, "COPY: %s\n", PQerrorMessage(c));
            std::exit(1);
        }
        PGresult *r = PQgetResult(c);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            std::fprintf(stderr, "COPY: %s\n", PQerrorMessage(c));
            std::exit(1);
        }
        PQclear(r);
        exec(c, "ANALYZE item");
        PQfinish(c);
    }
};

// ---- select + read

double selectRatio(PgTestServer &server, double *engineMs, double *libpqMs) {
    ServerProgram fixture(server, {QStringLiteral("Department 0")}, {QStringLiteral("Main Street")});
    fixture.CreateItems(kSelectItems, selectItem, true);
    const QString uri = fixture.uri;
    volatile double sink = 0;
    const auto engineRun = [&] {
        TQuery q;
        q.SetDatabaseName(uri);
        q.SQLAdd(QStringLiteral("select * from item"));
        sink = sink + ReadEveryField(q, kSelectItems);
    };
    PGconn *raw = connectTo(uri);
    const auto libpqRun = [&] {
        PGresult *r = PQexec(raw, "select * from item");
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            std::fprintf(stderr, "select: %s\n", PQerrorMessage(raw));
            std::exit(1);
        }
        const int rows = PQntuples(r), n = PQnfields(r);
        std::vector<bool> numeric;
        for (int i = 0; i < n; ++i) {
            const Oid t = PQftype(r, i);
            numeric.push_back(t == 20 || t == 21 || t == 23 || t == 700 || t == 701 || t == 1700);
        }
        double sum = 0;
        qsizetype chars = 0;
        for (int row = 0; row < rows; ++row)
            for (int i = 0; i < n; ++i) {
                if (PQgetisnull(r, row, i))
                    continue;
                if (numeric[static_cast<size_t>(i)])
                    sum += std::strtod(PQgetvalue(r, row, i), nullptr);
                else
                    chars += QString::fromUtf8(PQgetvalue(r, row, i), PQgetlength(r, row, i)).size();
            }
        PQclear(r);
        if (rows != kSelectItems)
            std::fprintf(stderr, "libpq select read %d rows\n", rows);
        sink = sink + sum + static_cast<double>(chars);
    };
    std::vector<double> engine, direct;
    for (int r = 0; r < 5; ++r) {
        engine.push_back(Timed(engineRun));
        direct.push_back(Timed(libpqRun));
    }
    PQfinish(raw);
    Session.Close();
    *engineMs = Best(engine);
    *libpqMs = Best(direct);
    return *engineMs / *libpqMs;
}

// ---- Auto Generate and the search keystroke, on the shopping fixture

struct ShoppingFigures {
    double autoMs = 0, listMs = 0, updateMs = 0, searchMs = 0;
    QString slowestSearch;
};

ShoppingFigures shopping(PgTestServer &server, bool pass, bool search) {
    ShoppingFigures f;
    ServerProgram fixture(server, kShopDepartments, {QStringLiteral("Main Street"), QStringLiteral("Harbour")});
    fixture.CreateItems(kShopItems, ShopItem);
    fixture.program.Start();
    PGconn *raw = connectTo(fixture.uri);

    if (search) {
        f.searchMs = SlowestSearchKeystroke(&f.slowestSearch);
        // For reference: the search's statement alone, as the server runs it, read through libpq.
        std::vector<double> statement;
        for (int r = 0; r < 3; ++r)
            statement.push_back(Timed([&] {
                exec(raw, "select * from item where store='0' and LOWER(item_name COLLATE \"und-x-icu\") "
                          "LIKE LOWER('br%' COLLATE \"und-x-icu\") ESCAPE ''");
            }));
        std::printf("  for reference, the search statement alone through libpq: %.1f ms\n", Median(statement));
    }
    if (pass) {
        std::vector<double> engineAuto, trailingList, rawUpdate;
        for (int r = 0; r < 5; ++r) {
            exec(raw, "UPDATE item SET count_new = 0");
            engineAuto.push_back(Timed([] { Form1->BitBtn2Click(); }));
            QCoreApplication::processEvents();
            trailingList.push_back(Timed([] { Form1->StoreListClick(); }));
            QCoreApplication::processEvents();
            const int generated = scalar(raw, "select count(*) from item where count_new <> 0");
            exec(raw, "UPDATE item SET count_new = 0");
            rawUpdate.push_back(Timed([&] {
                exec(raw, "UPDATE item SET count_new = round(count_default) - round(count_instore) "
                          "WHERE store = '0' AND round(count_default) > round(count_instore)");
            }));
            if (generated != scalar(raw, "select count(*) from item where count_new <> 0")) {
                std::fprintf(stderr, "Auto Generate set %d counts, the UPDATE %d\n", generated,
                             scalar(raw, "select count(*) from item where count_new <> 0"));
                std::exit(1);
            }
        }
        f.autoMs = Best(engineAuto);
        f.listMs = Best(trailingList);
        f.updateMs = Best(rawUpdate);
        // Where the time goes: the program's own statement through the engine, and the re-reading of the
        // view that the command ends with.
        std::vector<double> engineUpdate, viewRefresh;
        for (int r = 0; r < 3; ++r) {
            exec(raw, "UPDATE item SET count_new = 0");
            engineUpdate.push_back(Timed([&] {
                TQuery q;
                q.SetDatabaseName(fixture.uri);
                q.SQLAdd(QStringLiteral("update item set count_new = ROUNDEVEN(Count_default) - ROUNDEVEN(count_inStore) "
                                        "where store='0' and ROUNDEVEN(Count_default) > ROUNDEVEN(count_inStore)"));
                q.ExecSQL();
            }));
            viewRefresh.push_back(Timed([] { Form1->ShopView->Refresh(); }));
            QCoreApplication::processEvents();
        }
        std::printf("  of which: the program's UPDATE through the engine %.1f ms, re-reading the view (%d rows) %.1f ms\n",
                    Best(engineUpdate), Form1->ShopView->RecordCount(), Best(viewRefresh));
    }

    PQfinish(raw);
    if (!fixture.program.dialogs.shown.empty()) {
        std::fprintf(stderr, "box shown: %s\n", qPrintable(fixture.program.dialogs.shown.front().text));
        std::exit(1);
    }
    return f;
}

// ---- Reconcile All

double reconcileSeconds(PgTestServer &server) {
    ServerProgram fixture(server, {QStringLiteral("Department 0"), QStringLiteral("Department 1")},
                          {QStringLiteral("Main Street"), QStringLiteral("Harbour")});
    fixture.CreateItems(kReconcileItems, ReconcileItem);
    fixture.program.Start();
    QCheckBox *all = Item->findChild<QCheckBox *>(QStringLiteral("All"));
    if (!all) {
        std::fprintf(stderr, "the reconcile window has no check box named All\n");
        std::exit(1);
    }
    all->setChecked(true);
    Item->show();
    QCoreApplication::processEvents();
    PGconn *raw = connectTo(fixture.uri);
    const QByteArray reset = QByteArray("BEGIN; UPDATE item SET count_new = CASE WHEN (id - 1) % ") +
                             QByteArray::number(kReconcileEvery) +
                             " = 0 THEN 1 + (id - 1) % 5 ELSE 0 END, count_instore = (id - 1) % 10, reconciled = NULL;"
                             "DELETE FROM stock; COMMIT";
    std::vector<double> engine;
    for (int r = 0; r < 3; ++r) {
        exec(raw, reset.constData());
        if (!ReadReconcileListsAgain())
            std::exit(1);
        engine.push_back(Timed([] {
            Item->Reconcile(ReconcileMode::Add);
            QCoreApplication::processEvents();
        }));
        const int history = scalar(raw, "select count(*) from stock");
        const int left = scalar(raw, "select count(*) from item where store = '0' and count_new <> 0");
        if (history != kReconcileItems / kReconcileEvery || left != 0 || Item->ShopList->RecordCount() != 0) {
            std::fprintf(stderr, "the reconcile wrote %d history rows and left %d new items (%d listed)\n", history,
                         left, Item->ShopList->RecordCount());
            std::exit(1);
        }
        if (!fixture.program.dialogs.shown.empty()) {
            std::fprintf(stderr, "box shown: %s\n", qPrintable(fixture.program.dialogs.shown.front().text));
            std::exit(1);
        }
    }
    PQfinish(raw);
    Item->hide();
    return Best(engine) / 1000.0;
}

// ---- start-up, one process per start

int startOnce(const QString &folder) {
    ProgramBench program(folder);
    double ms = 0, cpuMs = 0;
    if (!TimedStart(program, &ms, &cpuMs))
        return 1;
    std::printf("run startup_ms=%.1f cpu_ms=%.1f items=%d memo_lines=%lld\n", ms, cpuMs,
                Form1->ShopView->Active() ? Form1->ShopView->RecordCount() : -1,
                static_cast<long long>(Form1->ShopList->toPlainText().count(QLatin1Char('\n'))));
    std::fflush(stdout);
    std::_Exit(0); // tearing the program down is not part of the measure
}

double startupSeconds(PgTestServer &server) {
    ServerProgram fixture(server, StartupDepartments(), {QStringLiteral("Main Street"), QStringLiteral("Harbour")});
    fixture.CreateItems(kStartupItems, StartupItem);
    Session.Close();
    std::vector<double> times;
    for (int r = 0; r < 3; ++r) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--start"), fixture.program.folder});
        if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::fprintf(stderr, "the start failed\n");
            std::exit(1);
        }
        bool found = false;
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            if (!line.startsWith("run "))
                continue;
            std::printf("start %d: %s\n", r + 1, line.mid(4).constData());
            for (const QByteArray &pair : line.mid(4).split(' '))
                if (pair.startsWith("startup_ms=")) {
                    times.push_back(pair.mid(11).toDouble());
                    found = true;
                }
        }
        if (!found) {
            std::fprintf(stderr, "the start printed nothing\n");
            std::exit(1);
        }
    }
    return Best(times) / 1000.0;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Larderly"));

    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args.at(1) == QStringLiteral("--start"))
        return startOnce(args.at(2));
    const QString only = args.size() == 3 && args.at(1) == QStringLiteral("--only") ? args.at(2) : QString();
    const auto wanted = [&only](const char *name) { return only.isEmpty() || only == QLatin1String(name); };

    QElapsedTimer serverStart;
    serverStart.start();
    PgTestServer &server = PgTestServer::Get();
    if (!server.Running()) {
        std::fprintf(stderr, "no server: %s\n", qPrintable(server.Error()));
        return 1;
    }
    std::printf("server on 127.0.0.1:%d, started in %lld ms\n", server.Port(),
                static_cast<long long>(serverStart.elapsed()));

    double selectRatioValue = 0, engineSelect = 0, libpqSelect = 0;
    if (wanted("select")) {
        selectRatioValue = selectRatio(server, &engineSelect, &libpqSelect);
        std::printf("select+read all fields of %d rows: engine %.1f ms, libpq %.1f ms\n", kSelectItems, engineSelect,
                    libpqSelect);
    }
    ShoppingFigures shop;
    if (wanted("search")) {
        // On a fixture of its own, as it was loaded: the passes leave the old versions of the rows they
        // change behind in the table (until the server's autovacuum has made their room free again), and
        // a search would read through them.
        const ShoppingFigures searched = shopping(server, false, true);
        shop.searchMs = searched.searchMs;
        shop.slowestSearch = searched.slowestSearch;
        FreeProgram();
    }
    if (wanted("pass") || wanted("search")) {
        if (wanted("pass")) {
            const ShoppingFigures passed = shopping(server, true, false);
            shop.autoMs = passed.autoMs;
            shop.listMs = passed.listMs;
            shop.updateMs = passed.updateMs;
        }
        if (wanted("pass"))
            std::printf("Auto Generate on %d items: BitBtn2Click %.1f ms, minus its trailing List %.1f ms = %.1f ms; "
                        "one UPDATE %.1f ms\n",
                        kShopItems, shop.autoMs, shop.listMs, shop.autoMs - shop.listMs, shop.updateMs);
        if (wanted("search"))
            std::printf("slowest search keystroke: %s\n", qPrintable(shop.slowestSearch));
        FreeProgram();
    }
    double reconcile = 0;
    if (wanted("reconcile")) {
        reconcile = reconcileSeconds(server);
        std::printf("reconcile %d of %d items (All ticked, Add): %.1f ms\n", kReconcileItems / kReconcileEvery,
                    kReconcileItems, reconcile * 1000);
        FreeProgram();
    }
    double startup = 0;
    if (wanted("startup")) {
        startup = startupSeconds(server);
        std::printf("start-up with %d items: best %.1f ms\n", kStartupItems, startup * 1000);
    }
    const double passRatio = shop.updateMs > 0 ? (shop.autoMs - shop.listMs) / shop.updateMs : 0;
    std::printf("server_select_ratio=%.2f server_pass_ratio=%.2f server_reconcile_s=%.2f server_search_ms=%.1f "
                "server_startup_s=%.2f\n",
                selectRatioValue, passRatio, reconcile, shop.searchMs, startup);
    return 0;
}
