// Backup and restore against other processes: a restore killed (SIGKILL) at several moments and the
// program started again, and backups taken while another process reconciles. Table files are read with
// the sqlite3 program, archives unpacked with Info-ZIP.
#include "ProgramHarness.h"
#include "ZipTestSupport.h"

#include "uBackup.h"
#include "zip/TKAZip.h"
#include "profile/TIniFile.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <csignal>
#include <cstdio>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const char *kItemColumns =
    "ID INTEGER PRIMARY KEY AUTOINCREMENT, Store char(2), Department_id char(2), Department char(64), item_name "
    "char(128), row char(3), col char(2),Count_Shop Float, Count_New Float, Count_InStore Float,count_default Float, "
    "Count_Total Float, Price Float,Date_Year char(4), Date_Day char(2),Date_Month char(2), Date_DayOfWeek char(1), "
    "Date_Julian char(12),Reconciled Float, Note char(255)";
const char *kStockColumns =
    "ID INTEGER PRIMARY KEY AUTOINCREMENT, Item_id char(24), Store char(2), Department char(64), item_name "
    "char(128),Count_New char(4), price char(16),Date_Year char(4), Date_Day char(2),Date_Month char(2), "
    "Date_DayOfWeek char(1), Date_Julian char(12)";
const char *kUserColumns = "ID INTEGER PRIMARY KEY AUTOINCREMENT, User_Name char(24), User_Password char(24), "
                           "Store char(2), User_Level char(1), User_caption char(64)";
const char *kReportColumns =
    "ID INTEGER PRIMARY KEY AUTOINCREMENT, item_id char(9), Store char(2), Department_id char(2), Department "
    "char(64), item_name char(128), Count_Total Float, Price_Total Float, Price_Average Float, Price_High Float, "
    "Price_Low Float, Price_Percent Float, Price_LowDate Float, Price_HighDate char(128), Replace_Rate char(128)";

void run(sqlite3 *db, const QString &sql) {
    char *err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
}

// A table file holding one table and `rows` rows made by `insert` (a statement over a counter 1..rows).
void makeTable(const QString &file, const char *table, const char *columns, int rows, const QString &insert) {
    QFile::remove(file);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    run(db, QString("CREATE TABLE %1 (%2)").arg(table, columns));
    if (rows > 0)
        run(db, QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) %2").arg(rows).arg(insert));
    sqlite3_close(db);
}

// One side of a restore: the tables, lists and settings all marked with `tag` ("Old" or "New").
void layDown(const QString &db, const QString &config, const QString &tag, int items, bool report) {
    QDir().mkpath(db);
    QDir().mkpath(config);
    makeTable(db + "item.db", "item", kItemColumns, items,
              QString("INSERT INTO item (Store, Department, item_name, Count_InStore, Note) "
                      "SELECT '0', 'Dairy', '%1 ' || i, i % 7, hex(randomblob(40)) FROM n")
                  .arg(tag));
    makeTable(db + "stock.db", "stock", kStockColumns, items * 3,
              QString("INSERT INTO stock (Item_id, Store, item_name, Count_New, price) "
                      "SELECT i % 1000, '0', '%1 ' || i, '1', '2.5' FROM n")
                  .arg(tag));
    makeTable(db + "appuser.db", "appuser", kUserColumns, 1,
              QString("INSERT INTO appuser (User_Name, User_Password, User_Level) SELECT '%1boss', 'pw', '2' FROM n").arg(tag));
    if (report)
        makeTable(db + "ItemReport.db", "ItemReport", kReportColumns, 50,
                  QString("INSERT INTO ItemReport (item_id, Store, item_name) SELECT i, '0', '%1 ' || i FROM n").arg(tag));
    Put(db + "stores.txt", (tag + " Street\r\n").toUtf8());
    Put(db + "departments.txt", "Dairy\r\n");
    Put(config + "application.ini",
        QString("[Application]\r\nForceLogin=0\r\n[Store]\r\nname=%1 Shop\r\nID=0\r\n").arg(tag).toUtf8());
}

class BackupCrashTest : public ProgramTest {
protected:
    static QStringList Sqlite(const QString &file, const QString &sql) {
        const ToolRun r = RunTool("sqlite3", {file, sql});
        EXPECT_EQ(r.code, 0) << file.toStdString() << ": " << r.out.toStdString();
        return r.out.split('\n', Qt::SkipEmptyParts);
    }
    // Starts this test program as a helper (see RestoreHelper below) on `programFolder`.
    static void StartHelper(QProcess &p, const QString &programFolder, const QString &mode) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LARDERLY_HELPER_FOLDER", programFolder);
        env.insert("LARDERLY_HELPER_MODE", mode);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=RestoreHelper.DISABLED_Run"});
        ASSERT_TRUE(p.waitForStarted());
    }
};

// Not a test of its own (so never run but by name): the process the tests above start, kill and start again.
TEST(RestoreHelper, DISABLED_Run) {
    const QString folder = qEnvironmentVariable("LARDERLY_HELPER_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "started by BackupCrashTest only";
    ScopedDialogs dialogs; // answers Yes
    SetProgramFolderForTests(folder);
    qputenv("XDG_CONFIG_HOME", (folder + "xdg").toUtf8());
    Form1 = new TForm1();
    frmAbout = new TfrmAbout(Form1);
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->StartedUp(); }, 10000));
    if (qEnvironmentVariable("LARDERLY_HELPER_MODE") == "restore") {
        std::printf("restoring\n");
        std::fflush(stdout);
        ASSERT_TRUE(RestoreBackup(*Form1->KAZip2, folder + "backup.zip", Form1));
    }
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join(" / ").toStdString();
    FreeProgram();
    SetProgramFolderForTests(QString());
}

// What the tables, lists and settings of a program folder hold: "Old", "New", or what is wrong.
QString StateOf(const QString &folder, const std::function<QStringList(const QString &, const QString &)> &sqlite) {
    QStringList tags;
    for (const QString &table : {QString("item"), QString("stock"), QString("appuser")}) {
        const QString file = folder + "DB/" + table + ".db";
        if (sqlite(file, "pragma integrity_check") != QStringList{"ok"})
            return table + " damaged";
        const QStringList names = sqlite(file, QString("select distinct substr(%1, 1, 3) from %2")
                                                   .arg(table == "appuser" ? "User_Name" : "item_name", table));
        if (names.size() != 1)
            return table + " holds " + names.join(",");
        tags << names.first();
    }
    const bool report = QFileInfo::exists(folder + "DB/ItemReport.db");
    if (report) {
        if (sqlite(folder + "DB/ItemReport.db", "pragma integrity_check") != QStringList{"ok"})
            return "ItemReport damaged";
        tags << sqlite(folder + "DB/ItemReport.db", "select distinct substr(item_name, 1, 3) from ItemReport");
    } else {
        tags << "Old"; // the folder had no report table before the restore
    }
    // The count of rows as well as their names: a table is wholly one side.
    const int items = sqlite(folder + "DB/item.db", "select count(*) from item").value(0).toInt();
    tags << (items == 2000 ? "Old" : items == 3000 ? "New" : "count " + QString::number(items));
    tags << QString::fromUtf8(Get(folder + "DB/stores.txt")).left(3);
    TIniFile ini(folder + "Config/application.ini");
    tags << ini.ReadString("Store", "name", "?").left(3);
    tags.removeDuplicates();
    return tags.join(",");
}

TEST_F(BackupCrashTest, ARestoreKilledAtAnyMomentLeavesAllTheOldDataOrAllTheArchivesAfterTheNextStart) {
    // The archive: a backup of a folder with 3000 items, 9000 history rows and a report table.
    const QString source = folder + "source/";
    layDown(source + "db/", source + "config/", "New", 3000, true);
    ASSERT_EQ(RunTool("zip", {"-q", "-r", "-1", folder + "backup.zip", "db", "config"}, source).code, 0);
    // The installation it is restored into: 2000 items, no report table yet.
    const QString pristine = folder + "pristine/";
    layDown(pristine + "DB/", pristine + "Config/", "Old", 2000, false);
    QFile::copy(folder + "backup.zip", pristine + "backup.zip");

    // Moments to kill at, each seen in the files the restore leaves on its way: its journal's manifest
    // (before the tables change), a table's journal (while one is being copied back; at once and a little
    // later), that journal gone again (between two tables, or after the last), the lists back from the
    // archive (every table put back, the other files going back), and plain times.
    struct Moment {
        QString name;
        std::function<bool(const QString &program, int ms)> now;
    };
    auto journal = [](const QString &program) {
        const QStringList j = QDir(program + "Config").entryList({".restore-*"}, QDir::Dirs | QDir::Hidden);
        return j.isEmpty() ? QString() : program + "Config/" + j.first() + "/";
    };
    auto tableJournal = [](const QString &program) {
        return QFileInfo::exists(program + "DB/stock.db-journal") || QFileInfo::exists(program + "DB/item.db-journal");
    };
    bool sawTableJournal = false;
    int sawAt = 0;
    const std::vector<Moment> moments = {
        {"unpacking", [&](const QString &p, int) { return !journal(p).isEmpty(); }},
        {"before the tables", [&](const QString &p, int) {
             const QString j = journal(p);
             return !j.isEmpty() && QFileInfo::exists(j + "manifest.json");
         }},
        {"tables being written", [&](const QString &p, int) { return tableJournal(p); }},
        {"tables being written, later", [&](const QString &p, int ms) {
             if (!sawTableJournal && tableJournal(p)) {
                 sawTableJournal = true;
                 sawAt = ms;
             }
             return sawTableJournal && ms >= sawAt + 15;
         }},
        {"tables committed", [&](const QString &p, int) {
             if (tableJournal(p))
                 sawTableJournal = true;
             return sawTableJournal && !tableJournal(p);
         }},
        {"tables put back", [](const QString &p, int) { return Get(p + "DB/stores.txt").startsWith("New"); }},
        {"at 100 ms", [](const QString &, int ms) { return ms >= 100; }},
        {"at 250 ms", [](const QString &, int ms) { return ms >= 250; }},
    };

    QSet<QString> outcomes;
    int killed = 0;
    for (const Moment &m : moments) {
        SCOPED_TRACE(m.name.toStdString());
        sawTableJournal = false;
        const QString program = folder + "run/";
        QDir(program).removeRecursively();
        ASSERT_EQ(RunTool("cp", {"-a", pristine, program}).code, 0);

        QProcess restorer;
        StartHelper(restorer, program, "restore");
        // The clock starts when the restore does (the program's start-up before it does not count).
        ASSERT_TRUE(QTest::qWaitFor([&] { return restorer.readAll().contains("restoring") ||
                                                 restorer.state() == QProcess::NotRunning; }, 20000));
        QElapsedTimer clock;
        clock.start();
        bool hit = false;
        while (restorer.state() == QProcess::Running && clock.elapsed() < 20000) {
            if (m.now(program, static_cast<int>(clock.elapsed()))) {
                ::kill(static_cast<pid_t>(restorer.processId()), SIGKILL);
                hit = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            restorer.waitForFinished(0);
        }
        restorer.waitForFinished(20000);
        killed += hit && restorer.exitStatus() == QProcess::CrashExit;

        // The program started again finishes or clears away the restore.
        QProcess again;
        StartHelper(again, program, "start");
        ASSERT_TRUE(again.waitForFinished(30000));
        EXPECT_EQ(again.exitCode(), 0) << again.readAll().toStdString();
        const QString state = StateOf(program, Sqlite);
        EXPECT_TRUE(state == "Old" || state == "New") << state.toStdString();
        outcomes << state;
        EXPECT_TRUE(QDir(program + "Config").entryList({".restore-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
        EXPECT_TRUE(QDir(program + "DB").entryList({".*db-new*"}, QDir::Files | QDir::Hidden).isEmpty());
        // A journal may stay behind only as SQLite leaves one it ignores: written while its transaction
        // had not yet touched the table file, its header still blank.
        for (const QString &j : QDir(program + "DB").entryList({"*-journal"}, QDir::Files | QDir::Hidden))
            EXPECT_EQ(Get(program + "DB/" + j).left(8), QByteArray(8, '\0')) << j.toStdString();
    }
    // The kills fell both before and after the commit.
    EXPECT_GE(killed, 5);
    EXPECT_TRUE(outcomes.contains("Old"));
    EXPECT_TRUE(outcomes.contains("New"));
}

// What the tables and lists of a server database and the settings of a program folder hold: "Old",
// "New", or what is wrong.
QString ServerStateOf(const QString &program, const QString &uri) {
    auto psql = [&uri](const QString &sql) { return PgTestServer::Psql(uri, sql).split('\n', Qt::SkipEmptyParts); };
    QStringList tags;
    for (const QString &table : {QString("item"), QString("stock"), QString("appuser")}) {
        const QStringList names = psql(QString("select distinct substr(%1, 1, 3) from %2")
                                           .arg(table == "appuser" ? "user_name" : "item_name", table));
        if (names.size() != 1)
            return table + " holds " + names.join(",");
        tags << names.first();
    }
    const int items = psql("select count(*) from item").value(0).toInt();
    tags << (items == 2000 ? "Old" : items == 3000 ? "New" : "count " + QString::number(items));
    tags << psql("select substr(convert_from(content, 'UTF8'), 1, 3) from larderly_lists where name = 'stores.txt'");
    TIniFile ini(program + "Config/application.ini");
    tags << ini.ReadString("Store", "name", "?").left(3);
    if (ini.ReadString("Application", "User_DB", "") != uri)
        tags << "settings name " + ini.ReadString("Application", "User_DB", "");
    tags.removeDuplicates();
    return tags.join(",");
}

TEST_F(BackupCrashTest, ARestoreIntoAServerKilledAtAnyMomentLeavesAllTheOldDataOrAllTheArchivesAfterTheNextStart) {
    PgTestServer &pg = PgTestServer::Get();
    if (!pg.Running())
        GTEST_FAIL() << "no test server: " << pg.Error().toStdString();
    // The archive: a folder's backup with 3000 items and 9000 history rows.
    const QString source = folder + "source/";
    layDown(source + "db/", source + "config/", "New", 3000, false);
    ASSERT_EQ(RunTool("zip", {"-q", "-r", "-1", folder + "backup.zip", "db", "config"}, source).code, 0);
    // The server database it is restored into, with 2000 items: made once, copied for each kill.
    const QString old = folder + "old/";
    layDown(old + "db/", old + "config/", "Old", 2000, false);
    ASSERT_EQ(RunTool("zip", {"-q", "-r", "-1", folder + "old.zip", "db", "config"}, old).code, 0);
    const QString oldDb = pg.NewDatabase();
    serverDb = oldDb;
    WriteSettings("0");
    Start();
    ASSERT_TRUE(RestoreBackup(*Form1->KAZip2, folder + "old.zip", Form1));
    FreeProgram();
    const QString oldName = oldDb.mid(oldDb.lastIndexOf('/') + 1);

    auto journal = [](const QString &program) {
        const QStringList j = QDir(program + "Config").entryList({".restore-*"}, QDir::Dirs | QDir::Hidden);
        return j.isEmpty() ? QString() : program + "Config/" + j.first() + "/";
    };
    auto record = [&](const QString &program) {
        const QString j = journal(program);
        return j.isEmpty() ? QByteArray() : Get(j + "tables.record");
    };
    int seenAt = -1;
    struct Moment {
        QString name;
        std::function<bool(const QString &program, int ms)> now;
    };
    // The server transaction runs while the record says "pending"; it has committed once it says so.
    const std::vector<Moment> moments = {
        {"unpacking", [&](const QString &p, int) { return !journal(p).isEmpty(); }},
        {"transaction begun", [&](const QString &p, int) { return record(p).contains("pending"); }},
        {"transaction under way", [&](const QString &p, int ms) {
             if (seenAt < 0 && record(p).contains("pending"))
                 seenAt = ms;
             return seenAt >= 0 && ms >= seenAt + 40;
         }},
        {"transaction committed", [&](const QString &p, int) { return record(p).contains("committed"); }},
        {"at 150 ms", [](const QString &, int ms) { return ms >= 150; }},
        {"at 400 ms", [](const QString &, int ms) { return ms >= 400; }},
    };
    QSet<QString> outcomes;
    int killed = 0, round = 0;
    for (const Moment &m : moments) {
        SCOPED_TRACE(m.name.toStdString());
        seenAt = -1;
        const QString name = oldName + QString("_%1").arg(round++);
        ASSERT_EQ(PgTestServer::Exec(pg.Uri("postgres"), QString("CREATE DATABASE %1 TEMPLATE %2").arg(name, oldName)), QString());
        const QString uri = pg.Uri(name);
        const QString program = folder + "run/";
        QDir(program).removeRecursively();
        QDir().mkpath(program + "Config");
        Put(program + "Config/application.ini",
            QString("[Application]\r\nUser_DB=%1\r\nForceLogin=0\r\n[Store]\r\nname=Old Shop\r\nID=0\r\n").arg(uri).toUtf8());
        QFile::copy(folder + "backup.zip", program + "backup.zip");

        QProcess restorer;
        StartHelper(restorer, program, "restore");
        ASSERT_TRUE(QTest::qWaitFor([&] { return restorer.readAll().contains("restoring") ||
                                                 restorer.state() == QProcess::NotRunning; }, 20000));
        QElapsedTimer clock;
        clock.start();
        bool hit = false;
        while (restorer.state() == QProcess::Running && clock.elapsed() < 20000) {
            if (m.now(program, static_cast<int>(clock.elapsed()))) {
                ::kill(static_cast<pid_t>(restorer.processId()), SIGKILL);
                hit = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            restorer.waitForFinished(0);
        }
        restorer.waitForFinished(20000);
        killed += hit && restorer.exitStatus() == QProcess::CrashExit;

        QProcess again;
        StartHelper(again, program, "start");
        ASSERT_TRUE(again.waitForFinished(30000));
        EXPECT_EQ(again.exitCode(), 0) << again.readAll().toStdString();
        const QString state = ServerStateOf(program, uri);
        EXPECT_TRUE(state == "Old" || state == "New") << state.toStdString();
        outcomes << state;
        EXPECT_TRUE(QDir(program + "Config").entryList({".restore-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
    }
    EXPECT_GE(killed, 4);
    EXPECT_TRUE(outcomes.contains("Old"));
    EXPECT_TRUE(outcomes.contains("New"));
}

TEST_F(BackupCrashTest, BackupsTakenWhileAnotherProcessReconcilesAreConsistent) {
    WriteLists({"Dairy"}, {"Main"});
    WriteSettings("0");
    Start();
    // 200 items with nothing in store and no history; the other process then reconciles: in one
    // transaction over both files, one more unit in store and one history row of that item.
    Exec("delete from item");
    for (int i = 0; i < 200; ++i)
        AddItemRow("0", "Dairy", QString("Item %1").arg(i), "0");
    Session.Close();
    // The other process: one SQLite connection on the item file with the history file attached, as
    // another installation's engine has them; it retries a lock at once rather than sleeping, so it
    // commits the moment a backup lets go of a file.
    const QByteArray itemFile = QFile::encodeName(folder + "DB/item.db");
    const QByteArray stockFile = QFile::encodeName(folder + "DB/stock.db");
    const pid_t writer = ::fork();
    if (writer == 0) {
        sqlite3 *db = nullptr;
        int code = sqlite3_open(itemFile.constData(), &db) == SQLITE_OK ? 0 : 2;
        sqlite3_busy_handler(db, [](void *, int) { ::usleep(20); return 1; }, nullptr);
        // Not waiting for the disk keeps the test quick; the locking is the same.
        const QByteArray attach = "ATTACH '" + stockFile + "' AS s; PRAGMA main.synchronous=OFF; PRAGMA s.synchronous=OFF";
        code = code ? code : (sqlite3_exec(db, attach.constData(), nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 3);
        QRandomGenerator rng(3);
        for (int i = 0; i < 800 && code == 0; ++i) {
            const QByteArray id = QByteArray::number(1 + rng.bounded(200));
            const QByteArray step = "BEGIN IMMEDIATE; UPDATE item SET Count_InStore = Count_InStore + 1 WHERE ID = " + id +
                                    "; INSERT INTO s.stock (Item_id, Store, item_name, Count_New) VALUES ('" + id +
                                    "', '0', 'x', '1'); COMMIT;";
            if (sqlite3_exec(db, step.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
                code = 4;
        }
        sqlite3_close(db);
        ::_exit(code);
    }
    ASSERT_GT(writer, 0);
    int writerStatus = -1;
    auto running = [&] {
        int st = 0;
        if (writerStatus < 0 && ::waitpid(writer, &st, WNOHANG) == writer)
            writerStatus = WIFEXITED(st) ? WEXITSTATUS(st) : 99;
        return writerStatus < 0;
    };
    int taken = 0;
    while (running() && taken < 12) {
        const QString archive = folder + QString("b%1.zip").arg(taken);
        WriteBackup(*Form1->KAZip1, archive, Form1);
        ++taken;
    }
    while (running())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(writerStatus, 0);
    ASSERT_GE(taken, 3);
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join(" / ").toStdString();

    int withHistory = 0;
    for (int i = 0; i < taken; ++i) {
        SCOPED_TRACE(i);
        const QString out = folder + QString("out%1/").arg(i);
        ASSERT_EQ(RunTool("unzip", {"-q", folder + QString("b%1.zip").arg(i), "-d", out}).code, 0);
        // Every item's count in store equals its history rows, in every archive.
        EXPECT_EQ(Sqlite(out + "db/item.db",
                         QString("ATTACH '%1' AS s; SELECT count(*) FROM item WHERE Count_InStore <> "
                                 "(SELECT count(*) FROM s.stock WHERE Item_id = CAST(item.ID AS TEXT))")
                             .arg(out + "db/stock.db")),
                  QStringList{"0"});
        withHistory += Sqlite(out + "db/stock.db", "select count(*) > 0 from stock") == QStringList{"1"};
    }
    EXPECT_GE(withHistory, 1); // the backups did fall among the reconciles
}

} // namespace
