// The database server stopped and started again under the running program: each command in between
// says in a message box what failed and nothing crashes; an edit open in the view is stored once the
// server is back, or refused with a message when another installation changed the row meanwhile; the
// program goes on without being started again. The rows are read with psql.
#include "ProgramHarness.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

namespace {

class ServerRestartTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        PgTestServer &server = PgTestServer::Get();
        if (!server.Running())
            GTEST_FAIL() << "no test server: " << server.Error().toStdString();
        serverDb = server.NewDatabase();
    }
    void TearDown() override {
        // The server serves the other tests of this process.
        if (!PgTestServer::Get().Running())
            PgTestServer::Get().Start();
        ProgramTest::TearDown();
    }
    QString Psql(const QString &sql) { return PgTestServer::Psql(serverDb, sql); }
    // Puts the view on the row named `name` and changes its count to buy, as typing into the grid does;
    // the edit stays open until a command posts it.
    void OpenEdit(const QString &name, double countNew) {
        Form1->ShopView->Refresh();
        for (Form1->ShopView->First(); !Form1->ShopView->Eof(); Form1->ShopView->Next())
            if (Form1->ShopView->FieldByName("item_name").AsString() == name)
                break;
        ASSERT_EQ(Form1->ShopView->FieldByName("item_name").AsString(), name);
        Form1->ShopView->FieldByName("Count_New").SetAsFloat(countNew);
        ASSERT_EQ(Form1->ShopView->State(), TDataSetState::dsEdit);
    }
    // Runs a command as the user does; returns the error messages it showed.
    QStringList Command(const std::function<void()> &command) {
        dialogs->ClearShown();
        command();
        QCoreApplication::processEvents();
        return dialogs->Errors();
    }
};

TEST_F(ServerRestartTest, CommandsSayWhatFailedAndAnOpenEditIsStoredOrRefusedWithAMessage) {
    WriteLists({"Dairy"}, {"North"});
    WriteSettings("0");
    Start();
    AddItemRow("0", "Dairy", "Milk", "0", "1", "5");
    AddItemRow("0", "Dairy", "Bread", "0", "2", "2");
    AddItemRow("0", "Dairy", "Butter", "0", "1", "1");
    PgTestServer &server = PgTestServer::Get();
    const QString where = QString("127.0.0.1:%1").arg(server.Port());
    const auto list = [] { QTest::mouseClick(Form1->StoreList, Qt::LeftButton); };

    // Stopped with an edit open: every command that needs the server says so and ends; the edit stays.
    OpenEdit("Milk", 3);
    ASSERT_TRUE(server.Stop());
    struct Down {
        const char *name;
        std::function<void()> command;
    } whileDown[] = {
        {"List", list},
        {"Auto Generate", [] { QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton); }},
        {"search", [] {
             Form1->Search->setText("Mi");
             QTest::mouseClick(Form1->btnSearch, Qt::LeftButton);
         }},
    };
    for (const Down &d : whileDown) {
        SCOPED_TRACE(d.name);
        const QStringList errors = Command(d.command);
        ASSERT_EQ(errors.size(), 1) << errors.join(" / ").toStdString();
        EXPECT_TRUE(errors.first().contains(where)) << errors.first().toStdString();
        EXPECT_TRUE(errors.first().contains("connect", Qt::CaseInsensitive)) << errors.first().toStdString();
        EXPECT_TRUE(Form1->isVisible());
        EXPECT_EQ(Form1->ShopView->State(), TDataSetState::dsEdit);
    }
    EXPECT_EQ(Form1->ShopView->FieldByName("Count_New").AsFloat(), 3);

    // Started again: the next command stores the open edit on a new connection, without a message.
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(Command(list), QStringList());
    EXPECT_EQ(Psql("select item_name, count_new from item where count_new <> 0"), "Milk|3");
    EXPECT_TRUE(Form1->ShopList->toPlainText().contains("3x Milk")) << Form1->ShopList->toPlainText().toStdString();
    // And the commands work again.
    EXPECT_EQ(Command([] { QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton); }), QStringList());
    EXPECT_EQ(Psql("select item_name, count_new from item where count_new <> 0 order by id"), "Milk|4");

    // Restarted while an edit is open, no command in between: the next command stores it.
    OpenEdit("Bread", 2);
    ASSERT_TRUE(server.Stop());
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(Command(list), QStringList());
    EXPECT_EQ(Psql("select item_name, count_new from item where count_new <> 0 order by id"), "Milk|4\nBread|2");

    // Restarted while an edit is open, and another installation changed the row meanwhile: the edit is
    // refused with a message and the row shows what is stored; nothing is written over.
    OpenEdit("Butter", 5);
    ASSERT_TRUE(server.Stop());
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(PgTestServer::Exec(serverDb, "update item set count_new = 7 where item_name = 'Butter'"), QString());
    const QStringList refused = Command(list);
    ASSERT_EQ(refused.size(), 1) << refused.join(" / ").toStdString();
    EXPECT_TRUE(refused.first().contains("changed by another user")) << refused.first().toStdString();
    EXPECT_EQ(Psql("select count_new from item where item_name = 'Butter'"), "7");
    EXPECT_EQ(Form1->ShopView->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Form1->ShopView->FieldByName("Count_New").AsFloat(), 7);
    EXPECT_EQ(Command(list), QStringList());
    EXPECT_TRUE(Form1->ShopList->toPlainText().contains("7x Butter")) << Form1->ShopList->toPlainText().toStdString();
}

} // namespace
