// The database engine: tables as files in a folder, live results, width cuts, errors that name the
// file, shared folders written by two connections.
#include "engine/Connection.h"
#include "engine/PgConnection.h"
#include "engine/SqliteConnection.h"
#include "engine/Session.h"
#include "engine/TQuery.h"
#include "PgTestServer.h"
#include "TestSupport.h"

#include <QFile>
#include <QDir>
#include <sqlite3.h>
#include <future>
#include <thread>

namespace {

const char *kItemColumns =
    "ID autoinc, Store char(2), Department_id char(2), Department char(64), item_name char(128), row char(3), "
    "col char(2),Count_Shop Float, Count_New Float, Count_InStore Float,count_default Float, Count_Total Float, "
    "Price Float,Date_Year char(4), Date_Day char(2),Date_Month char(2), Date_DayOfWeek char(1), Date_Julian "
    "char(12),Reconciled Float, Note char(255)";

class EngineTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString db;
    ScopedDialogs dialogs;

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
    void createItem(const QString &name = "item") {
        TQuery q;
        q.SetDatabaseName(db);
        q.SQLAdd("CREATE TABLE " + name);
        q.SQLAdd(QString("( ") + kItemColumns + ")");
        q.ExecSQL();
    }
    std::unique_ptr<TQuery> open(const QString &sql) {
        auto q = std::make_unique<TQuery>();
        q->SetDatabaseName(db);
        q->SetSQL(sql);
        q->Open();
        return q;
    }
    // Reads a value straight from the table's file with the SQLite library, or from the server with
    // libpq, bypassing the engine.
    QString raw(const QString &file, const QString &sql) {
        if (IsServerDatabase(db))
            return PgTestServer::Query(db, QString(sql).replace("ifnull(", "coalesce("));
        sqlite3 *h = nullptr;
        sqlite3_open_v2((db + file).toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *st = nullptr;
        QString out;
        if (sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK) {
            QStringList rows;
            while (sqlite3_step(st) == SQLITE_ROW) {
                QStringList cells;
                for (int i = 0; i < sqlite3_column_count(st); ++i)
                    cells << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)));
                rows << cells.join('|');
            }
            out = rows.join('\n');
        } else {
            out = "ERROR: " + QString::fromUtf8(sqlite3_errmsg(h));
        }
        sqlite3_finalize(st);
        sqlite3_close(h);
        return out;
    }
};

// The tests that hold for every back end run on a folder and on a server.
enum class Backend { Folder, Server };

class EngineBothTest : public EngineTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (GetParam() == Backend::Server) {
            PgTestServer &server = PgTestServer::Get();
            if (!server.Running())
                GTEST_FAIL() << "no test server: " << server.Error().toStdString();
            db = server.NewDatabase();
        }
    }
    bool onServer() const { return GetParam() == Backend::Server; }
};

std::string backendName(const ::testing::TestParamInfo<Backend> &info) {
    return info.param == Backend::Folder ? "Folder" : "Server";
}

INSTANTIATE_TEST_SUITE_P(Backends, EngineBothTest, ::testing::Values(Backend::Folder, Backend::Server), backendName);

TEST_F(EngineTest, CreateTableMakesItsOwnFileWithTheColumnsAsWritten) {
    createItem();
    EXPECT_TRUE(QFile::exists(db + "item.db"));
    const QString cols = raw("item.db", "select name, type from pragma_table_info('item')");
    EXPECT_TRUE(cols.startsWith("ID|INTEGER\nStore|char(2)\nDepartment_id|char(2)")) << cols.toStdString();
    EXPECT_TRUE(cols.contains("Price|Float")) << cols.toStdString();
    EXPECT_EQ(cols.split('\n').size(), 20);
    // Journal mode DELETE on the file (no -wal file ever).
    exec("insert into item (item_name) values ('Milk')");
    EXPECT_FALSE(QFile::exists(db + "item.db-wal"));
    // Creating it again fails with a message naming the table.
    try {
        createItem();
        FAIL() << "second CREATE TABLE succeeded";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.Message().contains("item")) << e.Message().toStdString();
    }
}

TEST_P(EngineBothTest, LiveResultEditInsertDeleteAndCursor) {
    createItem();
    exec("insert into item (Store, Department, item_name, Count_New) values ('0','Dairy','Milk', 2)");
    exec("insert into item (Store, Department, item_name, Count_New) values ('0','Dairy','Butter', 0)");
    exec("insert into item (Store, Department, item_name, Count_New) values ('1','Bakery','Bread', 5)");

    auto q = open("select * from item where store='0' Order By item_name asc");
    ASSERT_EQ(q->RecordCount(), 2);
    EXPECT_EQ(q->FieldByName("ITEM_NAME").AsString(), "Butter"); // names without regard to case
    EXPECT_EQ(q->RecNo(), 1);
    q->Next();
    EXPECT_EQ(q->FieldByName("item_name").AsString(), "Milk");
    EXPECT_FALSE(q->Eof());
    q->Next();
    EXPECT_TRUE(q->Eof());

    // MoveBy stops at the ends and says so.
    q->First();
    q->MoveBy(5);
    EXPECT_EQ(q->RecNo(), 2);
    EXPECT_TRUE(q->Eof());
    q->MoveBy(-1);
    EXPECT_EQ(q->RecNo(), 1);
    EXPECT_FALSE(q->Eof());
    q->MoveBy(-3);
    EXPECT_TRUE(q->Bof());
    q->Last();

    // Edit and post: reaches the file; only when posted.
    q->Edit();
    q->FieldByName("count_new").SetAsFloat(7);
    EXPECT_EQ(q->State(), TDataSetState::dsEdit);
    EXPECT_EQ(raw("item.db", "select Count_New from item where item_name='Milk'"), "2.0");
    q->Post();
    EXPECT_EQ(raw("item.db", "select Count_New from item where item_name='Milk'"), "7.0");

    // Insert: ID filled by the table, row stays in the result.
    q->Append();
    q->FieldByName("item_name").SetAsString("Cheese");
    q->FieldByName("Store").SetAsString("0");
    q->Post();
    EXPECT_EQ(q->RecordCount(), 3);
    EXPECT_EQ(q->FieldByName("ID").AsInteger(), 4);
    EXPECT_EQ(raw("item.db", "select item_name from item where ID=4"), "Cheese");

    // Delete the current row.
    q->First();
    q->Delete();
    EXPECT_EQ(raw("item.db", "select count(*) from item"), "3");
    EXPECT_EQ(raw("item.db", "select count(*) from item where item_name='Butter'"), "0");

    // Refresh re-reads and keeps the row by ID.
    exec("update item set Note='fresh' where item_name='Cheese'");
    q->Last();
    q->Refresh();
    EXPECT_EQ(q->FieldByName("item_name").AsString(), "Cheese");
    EXPECT_EQ(q->FieldByName("Note").AsString(), "fresh");
}

TEST_P(EngineBothTest, TextIsCutToItsColumnWidthAndNumbersReadAsText) {
    createItem();
    auto q = open("select * from item");
    q->Append();
    q->FieldByName("Store").SetAsString("12345");
    q->FieldByName("item_name").SetAsString(QString(200, 'x'));
    q->FieldByName("Date_DayOfWeek").SetAsString("Monday");
    q->FieldByName("Price").SetAsString("2.50");
    q->FieldByName("Count_New").SetAsFloat(3);
    q->Post();
    EXPECT_EQ(raw("item.db", "select Store, length(item_name), Date_DayOfWeek, Price from item"), "12|128|M|2.5");
    EXPECT_EQ(q->FieldByName("Count_New").AsString(), "3");
    EXPECT_EQ(q->FieldByName("Price").AsString(), "2.5");
    EXPECT_EQ(q->FieldByName("Note").AsString(), "");
    EXPECT_EQ(q->FieldByName("Note").AsFloat(), 0);

    // A non-numeric value for a Float field is refused and nothing is stored.
    q->Edit();
    EXPECT_THROW(q->FieldByName("Price").SetAsString("abc"), Exception);
    q->Cancel();
    EXPECT_EQ(raw("item.db", "select Price from item"), "2.5");
}

TEST_P(EngineBothTest, LeavingAnUntouchedNewRowCancelsItAndATouchedOnePostsIt) {
    createItem();
    exec("insert into item (item_name) values ('Milk')");
    auto q = open("select * from item");
    q->Append();
    q->First(); // untouched: cancelled
    EXPECT_EQ(q->RecordCount(), 1);
    EXPECT_EQ(raw("item.db", "select count(*) from item"), "1");
    q->Append();
    q->FieldByName("item_name").SetAsString("Tea");
    q->First(); // touched: posted
    EXPECT_EQ(raw("item.db", "select count(*) from item"), "2");
    // Editing and moving posts too.
    q->Edit();
    q->FieldByName("Note").SetAsString("n");
    q->Next();
    EXPECT_EQ(raw("item.db", "select Note from item where item_name='Milk'"), "n");
}

TEST_P(EngineBothTest, ChangingTheSqlClosesAndOpeningTwiceDoesNothing) {
    createItem();
    exec("insert into item (item_name) values ('Milk')");
    auto q = open("select * from item");
    q->Edit();
    q->FieldByName("Note").SetAsString("pending");
    q->Open(); // already open: nothing happens, the edit stays pending
    EXPECT_EQ(q->State(), TDataSetState::dsEdit);
    q->SQLClear(); // closes; the pending edit is dropped
    EXPECT_FALSE(q->Active());
    EXPECT_EQ(raw("item.db", "select ifnull(Note,'') from item"), "");
    q->SQLAdd("select * from item where item_name='none'");
    q->Open();
    EXPECT_TRUE(q->IsEmpty());
    EXPECT_TRUE(q->Eof());
    EXPECT_THROW(q->Delete(), EDatabaseError);
    EXPECT_THROW(q->Edit(), EDatabaseError);
}

TEST_P(EngineBothTest, StatementsAsTheProgramWritesThem) {
    createItem();
    exec("insert into item (Store, Department, item_name, Count_New) values ('0','Dairy','Milk', 2)");
    exec("insert into item (Store, Department, item_name, Count_New) values ('0','Dairy','mints', 0)");
    exec("insert into item (Store, Department, item_name, Count_New) values ('0','Dairy','Semi-skimmed', 1)");
    exec("insert into item (Store, Department, item_name) values ('0','Dairy','O''Brien')");
    struct Case {
        const char *sql;
        int rows;
    } cases[] = {
        {"select * from item where store='0' and Department = 'Dairy'", 4},
        {"select * from item where store='0' and LOWER(Item_Name) Like 'mi%'", 2},
        {"select * from item where store='0' and LOWER(Item_Name) Like 'o''b%'", 1},
        {"select * from item where department='Dairy' and count_new <>'0' and store ='0'\nOrder By item_name asc", 2},
        {"select * from item where store='-1' and LOWER(Item_Name) Like '%'", 0},
        {"Select * from ITEM where Count_New <> '0' or Reconciled <> '0'", 2},
    };
    for (const Case &c : cases) {
        auto q = open(c.sql);
        EXPECT_EQ(q->RecordCount(), c.rows) << c.sql;
    }
    exec("delete from item where item_name='Milk'");
    EXPECT_EQ(raw("item.db", "select count(*) from item"), "3");
}

TEST_P(EngineBothTest, RoundEvenReadsACountAsTheProgramDoes) {
    exec("CREATE TABLE t (ID autoinc, v Float, s char(8))");
    struct Case {
        const char *value;
        const char *rounded;
    } cases[] = {{"NULL", "0"}, {"2.5", "2"}, {"3.5", "4"}, {"-2.5", "-2"}, {"2.6", "3"},
                 {"7", "7"},    {"'abc'", "0"}, {"'12abc'", "0"}, {"''", "0"}};
    for (const Case &c : cases) {
        exec("delete from t");
        // A server keeps no text in a Float column: there a text goes into the text column only.
        const bool text = c.value[0] == '\'';
        if (onServer() && text)
            exec(QString("insert into t (s) values (%1)").arg(c.value));
        else
            exec(QString("insert into t (v, s) values (%1, %1)").arg(c.value));
        auto q = open("select ROUNDEVEN(v) as a, ROUNDEVEN(s) as b from t");
        EXPECT_EQ(q->FieldByName("a").AsString(), onServer() && text ? "0" : c.rounded) << c.value;
        EXPECT_EQ(q->FieldByName("b").AsString(), c.rounded) << c.value;
    }
}

TEST_F(EngineTest, TableFilesAreFoundWithoutRegardToCase) {
    exec("CREATE TABLE stock (ID autoinc, Item_id char(24))");
    Session.Close();
    ASSERT_TRUE(QFile::rename(db + "stock.db", db + "STOCK.DB"));
    auto q = open("select * from Stock");
    EXPECT_TRUE(q->Active());
    q->Append();
    q->FieldByName("Item_id").SetAsString("157");
    q->Post();
    EXPECT_EQ(raw("STOCK.DB", "select Item_id from stock"), "157");
}

TEST_F(EngineTest, ATableFileThatAppearsOrDisappearsIsNoticed) {
    auto q = open("select 1");
    EXPECT_THROW(open("select * from item"), EDatabaseError);
    // Another installation creates the table through its own connection.
    {
        auto otherOwned = OpenDatabase(db);
    Connection &other = *otherOwned;
        other.Exec(QString("CREATE TABLE item (") + kItemColumns + ")");
        other.Exec("insert into item (item_name) values ('Milk')");
    }
    EXPECT_EQ(open("select * from item")->RecordCount(), 1);
    ASSERT_TRUE(QFile::remove(db + "item.db"));
    try {
        open("select * from item");
        FAIL() << "a deleted table still opened";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.Message().contains("item")) << e.Message().toStdString();
    }
}

TEST_F(EngineTest, ADamagedTableFileGivesAnErrorNamingItAndIsLeftUntouched) {
    createItem();
    exec("CREATE TABLE appuser (ID autoinc, User_Name char(24))");
    exec("insert into appuser (User_Name) values ('admin')");
    Session.Close();

    // One file that is no database at all, and one valid file cut short.
    QFile junk(db + "item.db");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write(QByteArray(3000, 'z'));
    junk.close();
    QFile good(db + "appuser.db");
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    QByteArray whole = good.readAll();
    good.close();
    QFile cut(db + "stock.db");
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(whole.left(100));
    cut.close();

    for (const char *table : {"item", "stock"}) {
        const QString file = db + table + ".db";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        try {
            open(QString("select * from ") + table);
            FAIL() << "damaged " << table << " opened";
        } catch (const EDatabaseError &e) {
            EXPECT_TRUE(e.Message().contains(QString(table) + ".db")) << e.Message().toStdString();
        }
        EXPECT_THROW(exec(QString("insert into ") + table + " (ID) values (1)"), EDatabaseError);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before) << table;
    }
    // The sound table of the same folder still works.
    EXPECT_EQ(open("select * from appuser")->RecordCount(), 1);
}

TEST_P(EngineBothTest, TwoConnectionsWriteTheSameTable) {
    createItem();
    auto q = open("select * from item");
    auto otherOwned = OpenDatabase(db);
    Connection &other = *otherOwned; // as a second installation on the same folder

    // Interleaved single posts from both.
    for (int i = 0; i < 5; ++i) {
        q->Append();
        q->FieldByName("item_name").SetAsString(QString("a%1").arg(i));
        q->Post();
        other.Exec(QString("insert into item (item_name) values ('b%1')").arg(i));
    }
    EXPECT_EQ(raw("item.db", "select count(*) from item"), "10");

    // One holds a write transaction while the other writes from another thread: the second waits for
    // the first to commit instead of failing.
    Session.ConnectionFor(db)->Begin();
    q->Append();
    q->FieldByName("item_name").SetAsString("held");
    q->Post();
    std::promise<void> starting;
    auto started = starting.get_future();
    auto writer = std::async(std::launch::async, [&]() -> QString {
        starting.set_value();
        try {
            other.Exec("insert into item (item_name) values ('waited')");
            return QString();
        } catch (const EDatabaseError &e) {
            return e.Message();
        }
    });
    started.wait();
    Session.ConnectionFor(db)->Commit();
    EXPECT_EQ(writer.get(), QString());
    EXPECT_EQ(raw("item.db", "select count(*) from item where item_name in ('held','waited')"), "2");
}

TEST_P(EngineBothTest, ABulkPassKeepsWhatWasPostedBeforeAFailure) {
    createItem();
    for (int i = 0; i < 4; ++i)
        exec(QString("insert into item (item_name, Count_New) values ('i%1', 0)").arg(i));
    auto q = open("select * from item");
    int posted = 0;
    EXPECT_THROW(Session.RunBulk(db,
                                 [&] {
                                     for (q->First(); !q->Eof(); q->Next()) {
                                         if (posted == 2)
                                             throw EDatabaseError("row failed");
                                         q->Edit();
                                         q->FieldByName("Count_New").SetAsFloat(9);
                                         q->Post();
                                         ++posted;
                                     }
                                 }),
                 EDatabaseError);
    EXPECT_EQ(raw("item.db", "select count(*) from item where Count_New=9"), "2");
    // And a pass that succeeds writes everything.
    Session.RunBulk(db, [&] {
        for (q->First(); !q->Eof(); q->Next()) {
            q->Edit();
            q->FieldByName("Count_New").SetAsFloat(1);
            q->Post();
        }
    });
    EXPECT_EQ(raw("item.db", "select count(*) from item where Count_New=1"), "4");
}

TEST_F(EngineTest, NumberTextHelpers) {
    struct Case {
        double v;
        const char *text;
    } cases[] = {{3, "3"}, {2.5, "2.5"}, {0.25, "0.25"}, {-4, "-4"}, {0.1 + 0.2, "0.3"}, {12.75, "12.75"}, {-0.0, "0"}};
    for (const Case &c : cases)
        EXPECT_EQ(FormatNumberText(c.v), c.text);
    struct Parse {
        const char *text;
        double v;
    } parses[] = {{"", 0}, {"abc", 0}, {" 2.5 ", 2.5}, {"12", 12}, {"-3", -3}, {"1e2", 100}};
    for (const Parse &p : parses)
        EXPECT_EQ(ParseNumberText(p.text), p.v) << p.text;
}

TEST_F(EngineTest, AMissingFolderIsAClearError) {
    TQuery q;
    q.SetDatabaseName(db + "nowhere/");
    q.SetSQL("select * from item");
    try {
        q.Open();
        FAIL();
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.Message().contains("nowhere")) << e.Message().toStdString();
    }
}

} // namespace

// ---- a row edited while another installation writes it

TEST_P(EngineBothTest, EditStartsFromTheRowAsItIsStoredNow) {
    createItem();
    exec("insert into item (item_name, Count_New, Count_InStore) values ('Milk', 2, 5)");
    exec("insert into item (item_name, Count_New, Count_InStore) values ('Tea', 0, 1)");
    auto q = open("select * from item order by ID");
    auto otherOwned = OpenDatabase(db);
    Connection &other = *otherOwned; // a second installation on the folder
    other.Exec("update item set Count_InStore = 1, Count_New = 4 where item_name = 'Milk'");

    int changes = 0;
    QObject::connect(q.get(), &TQuery::RecordChanged, [&] { ++changes; });
    q->Edit();
    EXPECT_GE(changes, 1); // bound controls hear of the stored values
    EXPECT_EQ(q->FieldByName("Count_InStore").AsString(), "1");
    EXPECT_EQ(q->FieldByName("Count_New").AsString(), "4");
    q->FieldByName("Count_InStore").SetAsFloat(q->FieldByName("Count_InStore").AsFloat() + q->FieldByName("Count_New").AsFloat());
    q->FieldByName("Count_New").SetAsFloat(0);
    q->Post();
    EXPECT_EQ(raw("item.db", "select Count_InStore, Count_New from item where item_name='Milk'"), "5.0|0.0");

    // A row another installation deleted cannot be edited; the message says which row.
    other.Exec("delete from item where item_name = 'Tea'");
    q->Next();
    try {
        q->Edit();
        FAIL() << "a deleted row went into edit state";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.Message().contains("deleted by another user")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("table item") && e.Message().contains("ID 2")) << e.Message().toStdString();
    }
    EXPECT_EQ(q->State(), TDataSetState::dsBrowse);
}

TEST_P(EngineBothTest, APostNeverOverwritesAChangeItDidNotSee) {
    createItem();
    auto otherOwned = OpenDatabase(db);
    Connection &other = *otherOwned;
    struct Case {
        const char *name;
        // what this query does before the other installation's change; `between` runs in between
        bool explicitEdit;
        const char *otherChange;
        bool refused;
    } cases[] = {
        {"edit, other changes the column, post", true, "update item set Count_InStore = 7", true},
        {"read, other changes the column, set and post", false, "update item set Count_InStore = 7", true},
        {"edit, other changes another column, post", true, "update item set Note = 'theirs'", false},
        {"read, other writes the same value, set and post", false, "update item set Count_InStore = 5", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec("delete from item");
        exec("insert into item (item_name, Count_InStore, Note) values ('Milk', 5, 'n')");
        auto q = open("select * from item");
        const QString id = q->FieldByName("ID").AsString();
        double seen = 0;
        if (c.explicitEdit) {
            q->Edit();
            seen = q->FieldByName("Count_InStore").AsFloat();
            other.Exec(c.otherChange);
        } else {
            seen = q->FieldByName("Count_InStore").AsFloat();
            other.Exec(c.otherChange);
        }
        q->FieldByName("Count_InStore").SetAsFloat(seen + 1);
        if (c.refused) {
            try {
                q->Post();
                FAIL() << "a post wrote over a change it never saw";
            } catch (const EDatabaseError &e) {
                EXPECT_TRUE(e.Message().contains("changed by another user")) << e.Message().toStdString();
                EXPECT_TRUE(e.Message().contains("table item") && e.Message().contains("ID " + id))
                    << e.Message().toStdString();
            }
            // Nothing written; the row was read again and the edit dropped.
            EXPECT_EQ(raw("item.db", "select Count_InStore from item"), "7.0");
            EXPECT_EQ(q->State(), TDataSetState::dsBrowse);
            EXPECT_EQ(q->FieldByName("Count_InStore").AsString(), "7");
            // Made again on what is stored, the change goes through.
            q->Edit();
            q->FieldByName("Count_InStore").SetAsFloat(q->FieldByName("Count_InStore").AsFloat() + 1);
            q->Post();
            EXPECT_EQ(raw("item.db", "select Count_InStore from item"), "8.0");
        } else {
            q->Post();
            EXPECT_EQ(raw("item.db", "select Count_InStore from item"), "6.0");
        }
    }
    // The other installation's change to another column is kept.
    EXPECT_EQ(raw("item.db", "select Note from item"), "n");
}

TEST_P(EngineBothTest, TwoLiveQueriesIncrementingOneCountLoseNothing) {
    createItem();
    exec("insert into item (item_name, Count_InStore) values ('Milk', 0)");
    // (Two installations, each with its own connection, are run in EngineProcessTest.)
    auto a = open("select * from item");
    TQuery b;
    b.SetDatabaseName(db);
    b.SetSQL("select * from item");
    b.Open();
    // Turns taken so that each reads before the other posts: every other increment is stale.
    int posted = 0, refused = 0;
    for (int i = 0; i < 50; ++i) {
        TQuery &first = i % 2 ? *a : b, &second = i % 2 ? b : *a;
        const qint64 v1 = first.FieldByName("Count_InStore").AsInteger();
        const qint64 v2 = second.FieldByName("Count_InStore").AsInteger();
        for (auto [q, v] : {std::pair<TQuery *, qint64>{&first, v1}, {&second, v2}}) {
            try {
                q->FieldByName("Count_InStore").SetAsInteger(v + 1);
                q->Post();
                ++posted;
            } catch (const EDatabaseError &) {
                ++refused;
            }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(raw("item.db", "select cast(Count_InStore as integer) from item"), QString::number(posted));
}

// ---- statements and values

TEST_F(EngineTest, AutoincIsTranslatedOnlyAsAColumnType) {
    exec("CREATE TABLE appuser (ID autoinc, User_Name char(24) DEFAULT 'autoinc', \"AutoInc\" char(12), "
         "User_Password char(24))");
    EXPECT_EQ(raw("appuser.db", "select name, type, ifnull(dflt_value,'') from pragma_table_info('appuser')"),
              "ID|INTEGER|\nUser_Name|char(24)|'autoinc'\nAutoInc|char(12)|\nUser_Password|char(24)|");
    EXPECT_TRUE(raw("appuser.db", "select sql from sqlite_master").contains("AUTOINCREMENT"));
    const char *values[] = {"autoinc", "my AutoInc pass", "AUTOINC autoinc"};
    for (const char *v : values) {
        exec(QString("insert into appuser (User_Name, User_Password) values ('%1', '%1')").arg(v));
        auto q = open(QString("select * from appuser where User_Name = '%1' and User_Password = '%1'").arg(v));
        EXPECT_EQ(q->RecordCount(), 1) << v;
        EXPECT_EQ(q->FieldByName("User_Password").AsString(), v);
    }
    EXPECT_EQ(raw("appuser.db", "select User_Name from appuser order by ID"),
              "autoinc\nmy AutoInc pass\nAUTOINC autoinc");
}

TEST_P(EngineBothTest, LowerFoldsEveryAlphabet) {
    createItem();
    for (const char *name : {"Äpfel", "Éclair", "Bread", "ÖL", "Straße"})
        exec(QString("insert into item (Store, item_name) values ('0', '%1')").arg(QString::fromUtf8(name)));
    struct Case {
        const char *typed;
        const char *found;
    } cases[] = {{"äp", "Äpfel"}, {"éc", "Éclair"}, {"br", "Bread"}, {"öl", "ÖL"}, {"stra", "Straße"}, {"x", ""},
                 // The pattern's case does not matter either.
                 {"BR", "Bread"}, {"StRa", "Straße"}};
    for (const Case &c : cases) {
        auto q = open(QString("select * from item where store='0' and LOWER(Item_Name) Like '%1%'")
                          .arg(QString::fromUtf8(c.typed)));
        QStringList found;
        for (q->First(); !q->Eof(); q->Next())
            found << q->FieldByName("item_name").AsString();
        EXPECT_EQ(found.join(','), QString::fromUtf8(c.found)) << c.typed;
    }
    // (A server has no LOWER of a number.)
    auto q = open(onServer() ? "select LOWER('ÀÉÎÕÜ ÆØÅ ΑΒΓ ABC 12') as l, LOWER(NULL) as n"
                             : "select LOWER('ÀÉÎÕÜ ÆØÅ ΑΒΓ ABC 12') as l, LOWER(NULL) as n, LOWER(2.5) as x");
    EXPECT_EQ(q->FieldByName("l").AsString(), QString::fromUtf8("àéîõü æøå αβγ abc 12"));
    EXPECT_TRUE(q->FieldByName("n").IsNull());
    if (!onServer()) {
        EXPECT_EQ(q->FieldByName("x").AsString(), "2.5");
    }
}

// LOWER on a folder takes a short way for plain ASCII text and the full Unicode way for any other; both
// give exactly Qt's lower case of the text, whatever bytes it holds (a zero byte, bytes that are not
// UTF-8), and the text's length around the size where a longer one no longer fits the short buffer.
TEST_F(EngineTest, LowerOfAnyTextIsItsFullUnicodeLowerCase) {
    const QByteArray ascii = "Ab 09 @[`{ Zz";
    const QByteArray cases[] = {
        "",
        ascii,
        "BREAD 00001",
        QByteArray("AB\0CD", 5),                     // a zero byte inside
        QByteArray("\x01\x1f\x7f", 3),               // control characters
        "@AZ[`az{",                                  // the neighbours of A-Z and a-z, eight at once
        "A\x7f" "A\x7f" "A\x7f" "A\x7f" "Z",           // DEL among capitals
        QByteArray("ABCDEF\0GHIJKLMNOP", 17),        // a zero byte among eight at once
        "ABCDEFG\xc3\x84HIJKLMNOP",                   // a character of two bytes across eight at once
        "ABCDEFGHIJKLMNO\xc3\x84",                    // ... at the end
        "\xc3\x84pfel \xc3\x89" "CLAIR",                // Äpfel ÉCLAIR
        "STRA\xc3\x9f" "E",                          // STRAßE: ß stays ß
        "\xc4\xb0stanbul ISTANBUL",                  // Turkish İ: i and a combining dot
        "\xce\x91\xce\x92\xce\x93",                  // ΑΒΓ
        "\xf0\x9f\x98\x80 Bread",                    // an emoji, then ASCII
        "Bread \xf0\x9f\x98\x80",                    // ASCII, then an emoji
        QByteArray("\xc3\x84\0B", 4),                // Ä, a zero byte, B
        "A\xff" "B",                                 // not UTF-8
        "AB\xc3",                                    // a character cut short at the end
        QByteArray(255, 'Q'),
        QByteArray(256, 'Q'),
        ascii.repeated(40),
        QByteArray("\xc3\x84" "b").repeated(200),
    };
    for (const QByteArray &text : cases) {
        const QString value = QStringLiteral("CAST(x'%1' AS TEXT)").arg(QString::fromLatin1(text.toHex()));
        auto q = open(QStringLiteral("select hex(LOWER(%1)) as h, typeof(LOWER(%1)) as t").arg(value));
        const QByteArray expected = QString::fromUtf8(text).toLower().toUtf8();
        EXPECT_EQ(q->FieldByName("h").AsString().toStdString(), expected.toHex().toUpper().toStdString())
            << text.toHex().toStdString();
        EXPECT_EQ(q->FieldByName("t").AsString(), "text") << text.toHex().toStdString();
    }
    auto q = open("select LOWER(NULL) as n, LOWER(12) as i, LOWER(2.5) as x, "
                  "LOWER('BREAD') Like 'br%' ESCAPE '\\' as a, LOWER('\xc3\x84PFEL') Like '\xc3\xa4p%' as b");
    EXPECT_TRUE(q->FieldByName("n").IsNull());
    EXPECT_EQ(q->FieldByName("i").AsString(), "12");
    EXPECT_EQ(q->FieldByName("x").AsString(), "2.5");
    EXPECT_EQ(q->FieldByName("a").AsString(), "1");
    EXPECT_EQ(q->FieldByName("b").AsString(), "1");
}

// A search by the start of a name must not lower every row's name on a server for each keystroke: the
// first search makes an index of the lowered names that serves the prefix, and it finds the same rows.
TEST_P(EngineBothTest, ASearchByLowerCasePrefixIsServedByAnIndexOnAServer) {
    if (!onServer())
        GTEST_SKIP() << "a folder has no such index";
    createItem();
    for (const char *name : {"Äpfel", "äpfel grün", "Apfel", "50% Milk", "500 Milk", "Bread"})
        exec(QString("insert into item (Store, item_name) values ('0', '%1')").arg(QString::fromUtf8(name)));
    const QString search = QString::fromUtf8("select * from item where store='0' and LOWER(Item_Name) Like '%1'");
    struct Case {
        const char *pattern, *found;
    } cases[] = {{"äp%", "Äpfel,äpfel grün"}, {"50\\%%' ESCAPE '\\", "50% Milk"}, {"50%", "50% Milk,500 Milk"},
                 {"x%", ""}};
    for (const Case &c : cases) {
        auto q = open(search.arg(QString::fromUtf8(c.pattern)));
        QStringList found;
        for (q->First(); !q->Eof(); q->Next())
            found << q->FieldByName("item_name").AsString();
        found.sort();
        EXPECT_EQ(found.join(','), QString::fromUtf8(c.found)) << c.pattern;
    }
    EXPECT_TRUE(raw("", "select indexdef from pg_indexes where tablename = 'item'").contains("lower"));
    // The server plans the program's search (as the engine sends it) with that index.
    PgConnection conn(db);
    const QString plan = raw("", "set enable_seqscan = off; explain " +
                                     conn.Translate(search.arg(QString::fromUtf8("äp%"))));
    EXPECT_TRUE(plan.contains("item_item_name_lower")) << plan.toStdString();
}

TEST_P(EngineBothTest, TextIsCutByCharactersNeverInsideOne) {
    exec("CREATE TABLE t (ID autoinc, s char(4))");
    const QString smile = QString::fromUtf8("😀");
    struct Case {
        QString value, stored;
    } cases[] = {
        {"abc" + smile, "abc" + smile},   // the emoji is the fourth character: kept whole
        {"abcd" + smile, "abcd"},         // the fifth: cut before it, not inside it
        {"ab" + smile + smile + "x", "ab" + smile + smile},
        {smile + smile + smile + smile + smile, smile + smile + smile + smile},
        {QString::fromUtf8("Crème"), QString::fromUtf8("Crèm")},
    };
    auto q = open("select * from t");
    for (const Case &c : cases) {
        q->Append();
        q->FieldByName("s").SetAsString(c.value);
        q->Post();
        EXPECT_EQ(q->FieldByName("s").AsString(), c.stored);
        EXPECT_EQ(raw("t.db", "select s from t order by ID desc limit 1"), c.stored);
    }
    EXPECT_EQ(raw("t.db", "select count(*) from t where s like '%?%'"), "0");
}

TEST_F(EngineTest, OnlyTheTablesStatementsUseAreAttached) {
    createItem();
    exec("insert into item (item_name) values ('Milk')");
    // Fifteen more .db files: tables of other programs, and files that are no database at all.
    for (int i = 0; i < 15; ++i) {
        if (i % 5 == 0) {
            Put(db + QString("aaa_junk%1.db").arg(i), QByteArray(2048, char('a' + i)));
        } else {
            exec(QString("CREATE TABLE archive%1 (ID autoinc, v char(8))").arg(i));
            exec(QString("insert into archive%1 (v) values ('v%1')").arg(i));
        }
    }
    Session.Close();
    QHash<QString, QByteArray> before;
    for (const QString &f : QDir(db).entryList({"*.db"}, QDir::Files))
        if (f != "item.db")
            before.insert(f, Get(db + f));
    ASSERT_EQ(before.size(), 15);

    // Starts as the program does: every run of the statements works.
    for (int run = 0; run < 3; ++run) {
        auto q = open("select * from item");
        EXPECT_EQ(q->RecordCount(), 1);
        q->Edit();
        q->FieldByName("Note").SetAsString(QString("run %1").arg(run));
        q->Post();
        Session.Close();
    }
    EXPECT_EQ(raw("item.db", "select Note from item"), "run 2");
    // The unrelated files were left as they were, and no journal was made beside them.
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(Get(db + it.key()), it.value()) << it.key().toStdString();
    EXPECT_TRUE(QDir(db).entryList({"*-journal"}, QDir::Files).isEmpty());

    // More tables in use than SQLite attaches at once still work, one statement after another.
    auto q = open("select * from item");
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 15; ++i) {
            if (i % 5 == 0)
                continue;
            auto o = open(QString("select v from archive%1").arg(i));
            EXPECT_EQ(o->FieldByName("v").AsString(), QString("v%1").arg(i));
        }
    q->Edit();
    q->FieldByName("Note").SetAsString("after");
    q->Post();
    EXPECT_EQ(raw("item.db", "select Note from item"), "after");
    // A damaged file still gives its error when a statement uses it.
    try {
        open("select * from aaa_junk0");
        FAIL() << "a file that is no database opened";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.Message().contains("aaa_junk0.db")) << e.Message().toStdString();
    }
}

TEST_F(EngineTest, TheMainDatabaseIsAPrivateFileOutsideTheFolder) {
    createItem();
    auto conn = Session.ConnectionFor(db);
    const QString main = static_cast<SqliteConnection &>(*conn).MainFile();
    ASSERT_FALSE(main.isEmpty());
    EXPECT_TRUE(QFile::exists(main));
    EXPECT_FALSE(QFileInfo(main).absolutePath().startsWith(QFileInfo(db).absoluteFilePath()));
    // The table files stay ordinary one-table SQLite files.
    EXPECT_EQ(raw("item.db", "select group_concat(name) from sqlite_master where type='table' and name not like 'sqlite_%'"),
              "item");
    // Every file handle of the folder and the main file is released when the session closes (backup
    // and restore replace the table files then).
    const auto openFiles = [&] {
        QStringList files;
        for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System)) {
            const QString target = fd.symLinkTarget();
            if (target.startsWith(QFileInfo(db).canonicalFilePath()) || target.startsWith(QFileInfo(main).absolutePath()))
                files << target;
        }
        return files;
    };
    auto q = open("select * from item");
    q->Append();
    q->FieldByName("item_name").SetAsString("Milk");
    q->Post();
    EXPECT_FALSE(openFiles().isEmpty());
    conn.reset();
    Session.Close();
    EXPECT_EQ(openFiles(), QStringList());
    EXPECT_FALSE(QFile::exists(main));
    // The session opens the folder again on the next statement.
    EXPECT_EQ(open("select * from item")->RecordCount(), 1);
}

// ---- steps and bulk passes

TEST_P(EngineBothTest, AStepIsStoredWholeOrNotAtAllAndAFailedOneLeavesTheRestOfAPass) {
    createItem();
    exec("CREATE TABLE stock (ID autoinc, Item_id char(24), Count_New char(4))");
    exec("insert into item (item_name, Count_InStore) values ('Milk', 1)");
    exec("insert into item (item_name, Count_InStore) values ('Tea', 1)");
    auto items = open("select * from item order by ID");
    auto stock = open("select * from stock");
    // One step: a history row and the item row, or neither.
    auto step = [&](bool fail) {
        TStep s(db);
        stock->Append();
        stock->FieldByName("Item_id").SetAsString(items->FieldByName("ID").AsString());
        stock->Post();
        items->Edit();
        items->FieldByName("Count_InStore").SetAsFloat(items->FieldByName("Count_InStore").AsFloat() + 1);
        items->Post();
        if (fail)
            exec("insert into nowhere (x) values (1)"); // a statement that fails
        s.Keep();
    };
    // Alone: a failed step leaves nothing.
    EXPECT_THROW(step(true), EDatabaseError);
    EXPECT_EQ(raw("stock.db", "select count(*) from stock"), "0");
    EXPECT_EQ(raw("item.db", "select Count_InStore from item where item_name='Milk'"), "1.0");
    items->Refresh();
    step(false);
    EXPECT_EQ(raw("stock.db", "select count(*) from stock"), "1");
    // Within a pass: the failed step is undone, the steps before and after it stay.
    items->Refresh();
    stock->Refresh();
    Session.RunBulk(db, [&] {
        items->First();
        step(false);
        items->Next();
        EXPECT_THROW(step(true), EDatabaseError);
        items->Refresh();
        items->Last();
        step(false);
    });
    EXPECT_EQ(raw("stock.db", "select count(*) from stock"), "3");
    EXPECT_EQ(raw("item.db", "select Count_InStore from item order by ID"), "3.0\n2.0");
}

// ---- the server's tables as its own users see them

class EngineServerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        PgTestServer &server = PgTestServer::Get();
        if (!server.Running())
            GTEST_FAIL() << "no test server: " << server.Error().toStdString();
        db = server.NewDatabase();
    }
};

TEST_F(EngineServerTest, TablesHaveTheProgramsNamesInLowerCaseWithTheirWidths) {
    exec("CREATE TABLE Stock (ID autoinc, Item_id char(24), Store char(2), price char(16), Count_New Float)");
    EXPECT_EQ(PgTestServer::Psql(db, "select column_name, data_type, coalesce(character_maximum_length, 0), "
                                     "is_identity from information_schema.columns where table_name = 'stock' "
                                     "order by ordinal_position"),
              "id|integer|0|YES\nitem_id|character varying|24|NO\nstore|character varying|2|NO\n"
              "price|character varying|16|NO\ncount_new|double precision|0|NO");
    // Found as the program names it: any case, or by its file name on a folder.
    for (const char *sql : {"select * from stock", "select * from STOCK", "select * from \"Stock.db\""})
        EXPECT_TRUE(open(sql)->Active()) << sql;
    EXPECT_TRUE(Session.ConnectionFor(db)->HasTable("STOCK"));
    EXPECT_FALSE(Session.ConnectionFor(db)->HasTable("item"));
    // Made again: the engine says it is there.
    EXPECT_THROW(exec("CREATE TABLE stock (ID autoinc)"), ETableExists);
    // Rows posted through the engine read back in psql without quotes.
    auto q = open("select * from Stock");
    q->Append();
    q->FieldByName("Item_id").SetAsString("12");
    q->FieldByName("Count_New").SetAsFloat(2.5);
    q->Post();
    EXPECT_EQ(PgTestServer::Psql(db, "select id, item_id, count_new from stock"), "1|12|2.5");
    // LIKE matches as on a folder: without regard to case, and a backslash is an ordinary character.
    exec("insert into stock (Item_id) values ('A\\b')");
    EXPECT_EQ(open("select * from stock where item_id like 'a\\%'")->RecordCount(), 1);
    EXPECT_EQ(open("select * from stock where item_id LIKE '1%'")->RecordCount(), 1);
    // Numbers of every kind the server has read as numbers, truth values as 1 and 0, texts as texts.
    for (const char *sql : {"select sum(ID) as s, 2.5::numeric as n, true as b, 'x'::text as t, null as z from stock",
                            "select count(*) + 1 as s, 2.5::float4 as n, 1 = 1 as b, 'x'::char(1) as t, null::int2 as z "
                            "from stock"}) {
        auto q = open(sql);
        EXPECT_EQ(q->FieldByName("s").AsString(), "3") << sql;
        EXPECT_EQ(q->FieldByName("n").AsFloat(), 2.5) << sql;
        EXPECT_EQ(q->FieldByName("b").AsString(), "1") << sql;
        EXPECT_EQ(q->FieldByName("t").AsString(), "x") << sql;
        EXPECT_TRUE(q->FieldByName("z").IsNull()) << sql;
    }
}

TEST_F(EngineServerTest, AnUnreachableServerIsNamedWithoutItsPassword) {
    PgTestServer &server = PgTestServer::Get();
    const QString uri = QString("postgresql://larder:secret@127.0.0.1:%1/nosuchdb").arg(server.Port());
    struct Case {
        QString uri, says;
    } cases[] = {
        {uri, "no such database"},
        {QString("postgresql://larder:secret@127.0.0.1:%1/postgres").arg(PgTestServerFreePort()), "refused"},
        {"postgresql://larder:secret@no-such-host.invalid/postgres", "host name was not found"},
    };
    for (const Case &c : cases) {
        TQuery q;
        q.SetDatabaseName(c.uri);
        q.SetSQL("select 1");
        try {
            q.Open();
            FAIL() << "opened " << c.uri.toStdString();
        } catch (const EDatabaseError &e) {
            EXPECT_TRUE(e.Message().contains(c.says)) << e.Message().toStdString();
            EXPECT_FALSE(e.Message().contains("secret")) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains("larder@")) << e.Message().toStdString();
        }
        EXPECT_TRUE(TryServer(c.uri).contains(c.says)) << TryServer(c.uri).toStdString();
    }
    EXPECT_EQ(TryServer(db), QString());
}

TEST_F(EngineServerTest, AServerRestartedUnderTheProgramIsReachedAgainOrNamed) {
    createItem();
    exec("insert into item (item_name, Count_InStore) values ('Milk', 1)");
    auto q = open("select * from item");
    PgTestServer &server = PgTestServer::Get();
    ASSERT_TRUE(server.Stop());
    // Stopped: a clear error, no crash.
    try {
        q->Refresh();
        FAIL() << "read from a stopped server";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.Message().contains("127.0.0.1")) << e.Message().toStdString();
    }
    ASSERT_TRUE(server.Start());
    // Started again: the next command connects again and works.
    q->Close();
    q->Open();
    q->Edit();
    q->FieldByName("Count_InStore").SetAsFloat(2);
    q->Post();
    EXPECT_EQ(raw("item.db", "select Count_InStore from item"), "2.0");
    // Restarted between an edit's start and its post: the post goes through on a new connection.
    q->Edit();
    q->FieldByName("Count_InStore").SetAsFloat(3);
    ASSERT_TRUE(server.Stop());
    ASSERT_TRUE(server.Start());
    q->Post();
    EXPECT_EQ(raw("item.db", "select Count_InStore from item"), "3.0");
}
