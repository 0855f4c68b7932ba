// The engine with several installations on one database, each a process of its own: rows posted and
// counts written by both at once, a pass ended by kill -9 in the middle of its commit, tables created by
// both at once. What holds for every installation runs on a folder and on a server.
#include "engine/Connection.h"
#include "engine/Session.h"
#include "engine/TQuery.h"
#include "PgTestServer.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char *kItemColumns =
    "ID autoinc, Store char(2), Department_id char(2), Department char(64), item_name char(128), row char(3), "
    "col char(2),Count_Shop Float, Count_New Float, Count_InStore Float,count_default Float, Count_Total Float, "
    "Price Float,Date_Year char(4), Date_Day char(2),Date_Month char(2), Date_DayOfWeek char(1), Date_Julian "
    "char(12),Reconciled Float, Note char(255)";
const char *kStockColumns =
    "ID autoinc, Item_id char(24), Store char(2), Department char(64), item_name char(128),Count_New char(4), "
    "price char(16),Date_Year char(4), Date_Day char(2),Date_Month char(2), Date_DayOfWeek char(1), Date_Julian "
    "char(12)";

// A child process running `body`; its result is the exit code. The child never returns into the test.
pid_t child(const std::function<int()> &body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 0;
        try {
            code = body();
        } catch (...) {
            code = 70;
        }
        ::_exit(code);
    }
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A pipe whose closing lets every child waiting on it start at the same moment.
struct StartGate {
    int fds[2] = {-1, -1};
    StartGate() { EXPECT_EQ(::pipe(fds), 0); }
    ~StartGate() {
        open();
        if (fds[0] >= 0)
            ::close(fds[0]);
    }
    void wait() const {
        ::close(fds[1]);
        char c;
        while (::read(fds[0], &c, 1) < 0 && errno == EINTR) {
        }
    }
    void open() {
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }
};

// Reads values with the SQLite library (read-write, so a journal left by a killed process is rolled
// back or finished as SQLite decides), bypassing the engine.
QString sqlite(const QString &file, const QString &sql) {
    sqlite3 *h = nullptr;
    QString out;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        out = "ERROR: " + QString::fromUtf8(sqlite3_errmsg(h));
        sqlite3_close(h);
        return out;
    }
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK) {
        QStringList rows;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            QStringList cells;
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                cells << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)));
            rows << cells.join('|');
        }
        out = rc == SQLITE_DONE ? rows.join('\n') : "ERROR: " + QString::fromUtf8(sqlite3_errmsg(h));
    } else {
        out = "ERROR: " + QString::fromUtf8(sqlite3_errmsg(h));
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return out;
}

class EngineProcessTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString db;

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        db = Slash(tmp.path());
    }
    void TearDown() override { Session.Close(); }

    void exec(const QString &sql) {
        TQuery q;
        q.SetDatabaseName(db);
        q.SetSQL(sql);
        q.ExecSQL();
    }
};

// ---- a process killed in the middle of a commit
//
// The file system layer of SQLite, wrapped so that the process kills itself (SIGKILL, as kill -9)
// just before a chosen file is deleted: deleting journals and the super-journal is how SQLite commits.
namespace killer {
sqlite3_vfs *base = nullptr;
sqlite3_vfs wrapped;
std::atomic<bool> armed{false};
enum class Point { SecondJournal, SuperJournal } point = Point::SecondJournal;
int journals = 0;

int deleteFile(sqlite3_vfs *, const char *path, int syncDir) {
    if (armed) {
        const std::string p(path);
        const bool super = p.find("-mj") != std::string::npos;
        const bool journal = !super && p.size() > 8 && p.compare(p.size() - 8, 8, "-journal") == 0;
        if ((point == Point::SuperJournal && super) || (point == Point::SecondJournal && journal && ++journals == 2))
            ::kill(::getpid(), SIGKILL);
    }
    return base->xDelete(base, path, syncDir);
}

void install(Point at) {
    base = sqlite3_vfs_find(nullptr);
    wrapped = *base;
    wrapped.zName = "killer";
    wrapped.xDelete = &deleteFile;
    point = at;
    sqlite3_vfs_register(&wrapped, 1);
}
} // namespace killer

TEST_F(EngineProcessTest, APassKilledDuringItsCommitWritesAllOrNothing) {
    constexpr int kItems = 20;
    struct Case {
        const char *name;
        killer::Point at;
        bool committed; // the whole pass is stored; otherwise none of it
    } cases[] = {
        // Between the two table files' own commits: past the point where the pass commits.
        {"killed between the table files' commits", killer::Point::SecondJournal, true},
        // Just before the commit point: nothing of the pass may be stored.
        {"killed before the commit point", killer::Point::SuperJournal, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString dir = Slash(folder.path());
        db = dir;
        exec(QString("CREATE TABLE item (") + kItemColumns + ")");
        exec(QString("CREATE TABLE stock (") + kStockColumns + ")");
        for (int i = 0; i < kItems; ++i)
            exec(QString("insert into item (Store, item_name, Count_New, Count_InStore) values ('0', 'i%1', 2, 1)").arg(i));
        Session.Close();

        // A reconcile of every item as one pass: a history row in stock and the item's counts.
        const pid_t pid = child([&] {
            killer::install(c.at);
            TQuery items, history;
            items.SetDatabaseName(dir);
            items.SetSQL("select * from item where count_new <>'0'");
            items.Open();
            history.SetDatabaseName(dir);
            history.SetSQL("select * from stock");
            history.Open();
            killer::armed = true;
            Session.RunBulk(dir, [&] {
                for (items.First(); !items.Eof(); items.Next()) {
                    items.Edit();
                    history.Append();
                    history.FieldByName("Item_id").SetAsString(items.FieldByName("ID").AsString());
                    history.FieldByName("Count_New").SetAsString(items.FieldByName("Count_New").AsString());
                    history.Post();
                    items.FieldByName("Count_InStore")
                        .SetAsFloat(items.FieldByName("Count_InStore").AsFloat() + items.FieldByName("Count_New").AsFloat());
                    items.FieldByName("Count_New").SetAsFloat(0);
                    items.Post();
                }
            });
            return 0; // the commit ended without reaching the point: the test fails on the exit code
        });
        const int status = waitFor(pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

        const QString updated = sqlite(dir + "item.db", "select count(*) from item where Count_InStore = 3 and Count_New = 0");
        const QString rows = sqlite(dir + "stock.db", "select count(*) from stock");
        const QString all = QString::number(kItems);
        if (c.committed) {
            EXPECT_EQ(updated, all);
            EXPECT_EQ(rows, all);
        } else {
            EXPECT_EQ(updated, "0");
            EXPECT_EQ(rows, "0");
        }
        EXPECT_EQ(sqlite(dir + "item.db", "pragma integrity_check"), "ok");
        EXPECT_EQ(sqlite(dir + "stock.db", "pragma integrity_check"), "ok");
        // The folder holds the table files only: no journal is left, no file of the engine's own.
        QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        files.sort();
        EXPECT_EQ(files.join(','), "item.db,stock.db");
        // And the engine reads the same.
        db = dir;
        TQuery q;
        q.SetDatabaseName(dir);
        q.SetSQL("select * from stock");
        q.Open();
        EXPECT_EQ(q.RecordCount(), c.committed ? kItems : 0);
        Session.Close();
    }
}

// ---- on a folder and on a server

enum class Backend { Folder, Server };

class EngineProcessBothTest : public EngineProcessTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override {
        EngineProcessTest::SetUp();
        if (onServer()) {
            PgTestServer &server = PgTestServer::Get();
            if (!server.Running())
                GTEST_FAIL() << "no test server: " << server.Error().toStdString();
            db = server.NewDatabase();
        }
    }
    bool onServer() const { return GetParam() == Backend::Server; }
    // A value read apart from the engine: with the SQLite library from the table's file, or with libpq.
    QString stored(const QString &table, const QString &sql) const {
        return onServer() ? PgTestServer::Query(db, sql) : sqlite(db + table + ".db", sql);
    }
    // A fresh database for one trial: a new folder, or the server's database emptied.
    void emptyDatabase(const QString &folder) {
        if (onServer()) {
            EXPECT_EQ(PgTestServer::Exec(db, "SET client_min_messages = warning; DROP TABLE IF EXISTS item, stock"),
                      QString());
        } else {
            db = folder;
        }
    }
    // The tables of the database, sorted and joined with commas; on a folder every file in it, so that
    // a leftover of the engine's own shows too.
    QString tablesLeft() const {
        if (onServer())
            return PgTestServer::Query(db, "select string_agg(tablename, ',' order by tablename) from pg_tables "
                                           "where schemaname = 'public' and tablename <> 'larderly_lists'");
        QStringList files = QDir(db).entryList(QDir::Files | QDir::Hidden);
        files.sort();
        for (QString &f : files)
            if (f.endsWith(".db"))
                f.chop(3);
        return files.join(',');
    }
};

std::string backendName(const ::testing::TestParamInfo<Backend> &info) {
    return info.param == Backend::Folder ? "Folder" : "Server";
}

INSTANTIATE_TEST_SUITE_P(Backends, EngineProcessBothTest, ::testing::Values(Backend::Folder, Backend::Server),
                         backendName);

// ---- two installations posting rows and counting on the same rows

TEST_P(EngineProcessBothTest, TwoProcessesPostingAndIncrementingTheSameRowsLoseNothing) {
    // Posts of new rows, and increments, per process. A folder commits each post to disk under a file
    // lock that the other process waits for: fewer there, to keep the test quick.
    const int kTimes = onServer() ? 1000 : 200;
    constexpr int kRows = 2;     // the rows both count on
    exec(QString("CREATE TABLE item (") + kItemColumns + ")");
    exec(QString("CREATE TABLE stock (") + kStockColumns + ")");
    for (int r = 0; r < kRows; ++r)
        exec(QString("insert into item (Store, item_name, Count_InStore) values ('0', 'Item %1', 0)").arg(r));
    // Nothing of this process's connection goes into the children.
    Session.Close();

    // What each process counts: new rows stored, increments stored, posts refused as changed by the
    // other, and any other failure (there must be none).
    struct Tally {
        int appended, incremented, refused, failed;
        char firstFailure[200];
    };
    StartGate gate;
    int results[2][2];
    pid_t pids[2];
    for (int p = 0; p < 2; ++p) {
        ASSERT_EQ(::pipe(results[p]), 0);
        pids[p] = child([&, p] {
            gate.wait();
            TQuery items, history;
            items.SetDatabaseName(db);
            items.SetSQL("select * from item order by ID");
            items.Open();
            history.SetDatabaseName(db);
            history.SetSQL("select * from stock where ID = 0");
            history.Open();
            TField &count = items.FieldByName("Count_InStore");
            Tally t{};
            auto failure = [&t](const EDatabaseError &e) {
                if (e.Message().contains("changed by another user")) {
                    ++t.refused;
                } else {
                    if (t.failed++ == 0)
                        std::snprintf(t.firstFailure, sizeof t.firstFailure, "%s", qPrintable(e.Message()));
                }
            };
            for (int i = 0; i < kTimes; ++i) {
                // A new row of this process: always stored.
                try {
                    history.Append();
                    history.FieldByName("Item_id").SetAsString(QString("p%1 %2").arg(p).arg(i));
                    history.FieldByName("Count_New").SetAsString("1");
                    history.Post();
                    ++t.appended;
                } catch (const EDatabaseError &e) {
                    failure(e);
                    if (history.State() != TDataSetState::dsBrowse)
                        history.Cancel();
                }
                // One more on one of the shared rows, both ways a program adds one: read after Edit, or
                // read and set (the edit starts with the setter). Every other time a little work between
                // reading and posting gives the other process its turn.
                try {
                    items.SetRecNo(1 + i % kRows);
                    if (i % 2)
                        items.Edit();
                    const qint64 seen = count.AsInteger();
                    if (i % 4 < 2)
                        ::usleep(200);
                    count.SetAsInteger(seen + 1);
                    items.Post();
                    ++t.incremented;
                } catch (const EDatabaseError &e) {
                    failure(e);
                    if (items.State() != TDataSetState::dsBrowse)
                        items.Cancel();
                }
            }
            if (::write(results[p][1], &t, sizeof t) != static_cast<ssize_t>(sizeof t))
                return 2;
            return 0;
        });
        ::close(results[p][1]);
    }
    gate.open();
    Tally sum{};
    for (int p = 0; p < 2; ++p) {
        Tally t{};
        EXPECT_EQ(::read(results[p][0], &t, sizeof t), static_cast<ssize_t>(sizeof t));
        ::close(results[p][0]);
        EXPECT_EQ(waitFor(pids[p]), 0);
        EXPECT_EQ(t.failed, 0) << "process " << p << ": " << t.firstFailure;
        EXPECT_EQ(t.appended + t.incremented + t.refused + t.failed, 2 * kTimes) << "process " << p;
        sum.appended += t.appended;
        sum.incremented += t.incremented;
        sum.refused += t.refused;
    }
    std::printf("%d rows posted; %d increments posted, %d refused\n", sum.appended, sum.incremented, sum.refused);
    // Every new row is stored, once, under an ID of its own.
    EXPECT_EQ(sum.appended, 2 * kTimes);
    EXPECT_EQ(stored("stock", "select count(*), count(distinct ID), count(distinct Item_id) from stock"),
              QString("%1|%1|%1").arg(sum.appended));
    // Every increment that went through is in the counts: none was written over.
    EXPECT_EQ(stored("item", "select cast(sum(Count_InStore) as integer) from item"), QString::number(sum.incremented))
        << sum.incremented << " posted, " << sum.refused << " refused";
}

// ---- two installations starting on an empty database at once

TEST_P(EngineProcessBothTest, TablesCreatedByTwoProcessesAtOnceAreNeverRemoved) {
    // Each trial on a server makes several connections of its own: fewer trials there.
    const int kTrials = onServer() ? 20 : 40;
    int failures = 0, bothCreated = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        QTemporaryDir folder;
        emptyDatabase(Slash(folder.path()));
        const QString target = db;
        StartGate gate;
        pid_t pids[2];
        for (pid_t &pid : pids)
            pid = child([&] {
                gate.wait();
                auto connOwned = OpenDatabase(target);
                Connection &conn = *connOwned;
                try {
                    conn.Exec(QString("CREATE TABLE item (") + kItemColumns + ")");
                    return 0;
                } catch (const EDatabaseError &e) {
                    return e.Message().contains("already exists") ? 1 : 2;
                }
            });
        gate.open();
        int created = 0;
        for (pid_t pid : pids) {
            const int status = waitFor(pid);
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_NE(WEXITSTATUS(status), 2) << "an error other than \"already exists\"";
            created += WEXITSTATUS(status) == 0;
        }
        bothCreated += created == 2;
        const QString columns = onServer()
                                    ? PgTestServer::Query(db, "select count(*) from information_schema.columns "
                                                              "where table_schema = 'public' and table_name = 'item'")
                                    : sqlite(db + "item.db", "select count(*) from pragma_table_info('item')");
        if (columns != "20")
            ++failures;
        EXPECT_EQ(created, 1) << "trial " << trial;
        // Nothing but the table is left.
        EXPECT_EQ(tablesLeft(), "item") << "trial " << trial;
    }
    EXPECT_EQ(failures, 0) << "of " << kTrials << " trials";
    EXPECT_EQ(bothCreated, 0);
}

} // namespace
