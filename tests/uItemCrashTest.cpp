// Reconciling in a process that is killed (SIGKILL, as kill -9) in the middle: the real reconcile window
// of another process, on a folder and on a server. The item counts and the stock history must agree
// afterwards, read with the sqlite3 program and with psql: no step is stored half (a history row without
// its item's new counts, or the other way round), and a pass of "All" is stored whole or not at all.
// The program then reconciles the same items as if nothing had happened.
#include "ProgramHarness.h"

#include <QCheckBox>
#include <QProcess>
#include <csignal>
#include <cstdio>

namespace {

constexpr int kNew = 6;         // items with something bought
constexpr double kInStore = 10; // what each has in store before

// Where the helper kills itself, counted from the start of the reconcile: at the n-th history row
// posted, the n-th item row posted, or the n-th time the New Items list is read again (the pass is then
// committed).
struct KillCase {
    const char *name;
    bool all;
    const char *at; // "history", "item" or "relist"
    int n;
    bool stored; // the reconcile is stored (whole); otherwise nothing of it
};

const KillCase kCases[] = {
    {"one step, between its history row and its item row", false, "history", 1, false},
    {"All, in its third step between the history row and the item row", true, "history", 3, false},
    {"All, after its last item row, before the pass commits", true, "item", kNew, false},
    {"All, after the pass committed, while the lists are read again", true, "relist", 1, true},
};

// Not a test of its own (so never run but by name): the process the test below starts; it reconciles
// the configured store's new items and kills itself at the point it is told.
TEST(ReconcileKillHelper, DISABLED_Run) {
    const QString folder = qEnvironmentVariable("LARDERLY_HELPER_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "started by ReconcileKillTest only";
    const QString at = qEnvironmentVariable("LARDERLY_HELPER_KILL_AT");
    const int n = qEnvironmentVariableIntValue("LARDERLY_HELPER_KILL_N");
    ScopedDialogs dialogs;
    SetProgramFolderForTests(folder);
    qputenv("XDG_CONFIG_HOME", (folder + "xdg").toUtf8());
    Form1 = new TForm1();
    frmAbout = new TfrmAbout(Form1);
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->StartedUp(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return Item && Stock && !Item->Timer1->isActive() && !Stock->Timer1->isActive(); }, 10000));
    // The reconcile window reads its lists when it is shown, as a user opens it before reconciling.
    Item->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(Item->ShopList->RecordCount(), kNew);
    ASSERT_TRUE(Stock->Table->Active());
    Item->All->setChecked(qEnvironmentVariable("LARDERLY_HELPER_ALL") == "1");

    int seen = 0;
    auto count = [&seen, n] {
        if (++seen == n)
            ::kill(::getpid(), SIGKILL);
    };
    if (at == "history" || at == "item") {
        TQuery *watched = at == "history" ? Stock->Table : Item->ShopList;
        // A row was posted when its query is back in browse state with the new values.
        QObject::connect(watched, &TQuery::RecordChanged, [watched, count] {
            if (watched->State() == TDataSetState::dsBrowse)
                count();
        });
    } else {
        QObject::connect(Item->ShopList, &TQuery::DataSetReset, count);
    }
    std::printf("reconciling\n");
    std::fflush(stdout);
    Item->Reconcile(ReconcileMode::Add);
    std::printf("the reconcile ended without reaching the point; errors: %s\n",
                qPrintable(dialogs->Errors().join(" / ")));
    std::fflush(stdout);
    FreeProgram();
    SetProgramFolderForTests(QString());
}

class ReconcileKillTest : public ProgramBothTest {
protected:
    // Reads the tables apart from the program: the sqlite3 program on the folder's table files (the
    // history file attached as h), psql on the server.
    QString Read(const QString &sql) {
        if (onServer())
            return PgTestServer::Psql(serverDb, sql);
        QProcess p;
        p.start("sqlite3", {DBPath() + "item.db", QString("attach '%1' as h; %2").arg(DBPath() + "stock.db", sql)});
        p.waitForFinished(30000);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // The history rows, and the items whose counts do not agree with them: every item has its first
    // in-store count plus what its history rows record, and nothing left to buy once it has a row; one
    // without a row still has its count to buy. Each line: what was found.
    QString Agreement() {
        const QString history = onServer() ? "stock" : "h.stock";
        const QString id = onServer() ? "i.id::text" : "cast(i.ID as text)";
        const QString number = onServer() ? "s.count_new::float" : "cast(s.Count_New as real)";
        const QString rows = QString("(select count(*) from %1 s where s.Item_id = %2)").arg(history, id);
        const QString bought = QString("(select coalesce(sum(%1), 0) from %2 s where s.Item_id = %3)").arg(number, history, id);
        return Read(QString("select (select count(*) from %1) || ' history rows, ' || "
                            "(select count(*) from item i where i.Count_InStore <> %2 + %3 "
                            "or (%4 > 0 and (i.Count_New <> 0 or i.Reconciled <> %3)) "
                            "or (%4 = 0 and (i.Count_New = 0 or i.Reconciled is not null))) || ' items disagree, ' || "
                            "(select count(*) from item i where %4 > 1) || ' items with two rows'")
                        .arg(history)
                        .arg(kInStore)
                        .arg(bought, rows));
    }
};

TEST_P(ReconcileKillTest, AProcessKilledInTheMiddleLeavesNeitherHalfAStepNorHalfAPass) {
    WriteLists({"Dairy"}, {"North", "South"});
    WriteSettings("0");
    Start();
    for (int i = 0; i < kNew; ++i)
        AddItemRow("0", "Dairy", QString("Item %1").arg(i), QString::number(i + 1), QString::number(kInStore));
    AddItemRow("1", "Dairy", "Elsewhere", "4", QString::number(kInStore)); // another store's: not listed
    FreeProgram(); // the other process is the one that reconciles
    const QString before = "0 history rows, 0 items disagree, 0 items with two rows";
    ASSERT_EQ(Agreement(), before);

    for (const KillCase &c : kCases) {
        SCOPED_TRACE(c.name);
        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LARDERLY_HELPER_FOLDER", folder);
        env.insert("LARDERLY_HELPER_ALL", c.all ? "1" : "0");
        env.insert("LARDERLY_HELPER_KILL_AT", c.at);
        env.insert("LARDERLY_HELPER_KILL_N", QString::number(c.n));
        helper.setProcessEnvironment(env);
        helper.setProcessChannelMode(QProcess::MergedChannels);
        helper.start(QCoreApplication::applicationFilePath(),
                     {"--gtest_also_run_disabled_tests", "--gtest_filter=ReconcileKillHelper.DISABLED_Run"});
        ASSERT_TRUE(helper.waitForFinished(60000));
        const QString out = QString::fromUtf8(helper.readAll());
        ASSERT_TRUE(out.contains("reconciling")) << out.toStdString();
        EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit) << out.toStdString();
        EXPECT_FALSE(out.contains("without reaching the point")) << out.toStdString();

        if (c.stored) {
            EXPECT_EQ(Agreement(), QString("%1 history rows, 0 items disagree, 0 items with two rows").arg(kNew));
            break; // the items are reconciled now: nothing is left for the cases after this one
        }
        EXPECT_EQ(Agreement(), before);
        EXPECT_EQ(Read("select count(*) from item where Count_New <> 0 and Reconciled is null"), QString::number(kNew + 1));
    }

    // The program starts on the data the killed process left and reconciles the same items.
    Start();
    if (Item->ShopList->RecordCount() > 0) {
        Item->All->setChecked(true);
        Item->Reconcile(ReconcileMode::Add);
    }
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join(" / ").toStdString();
    EXPECT_EQ(Item->ShopList->RecordCount(), 0);
    FreeProgram();
    EXPECT_EQ(Agreement(), QString("%1 history rows, 0 items disagree, 0 items with two rows").arg(kNew));
    EXPECT_EQ(Read("select item_name, cast(Count_New as integer) from item where Store = '1'"), "Elsewhere|4");
}

INSTANTIATE_ON_BOTH_BACKENDS(ReconcileKillTest);

} // namespace
