// A start-up that cannot reach the database folder: User_DB names a folder that is gone (a network
// share that is down), or the program folder cannot be written so its DB folder was never made. The
// window still comes up with every shared object, says once which folder it cannot reach, and no menu
// command, button, picture or list can crash it; the commands that need the data say so clearly.
#include "ProgramHarness.h"
#include "uConfig.h"

#include "print/TPrinter.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolButton>

namespace {

enum class Failure { MissingShare, UnwritableProgramFolder };

struct FailureCase {
    Failure failure;
    const char *name;
};
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class FailedStartTest : public ProgramTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    QString unreachable; // the database folder the start-up cannot reach, as the program names it

    void SetUp() override {
        ProgramTest::SetUp();
        if (GetParam().failure == Failure::MissingShare) {
            unreachable = folder + "share-that-is-down/DB/";
            WriteFile("Config/application.ini", "[Application]\r\nUser_DB=" + unreachable + "\r\n");
        } else {
            // A file where the program folder's parent should be: nothing can be made below it, not even
            // by the super-user these tests may run as.
            Put(folder + "blocked", "not a folder");
            SetProgramFolderForTests(folder + "blocked/program/");
            unreachable = folder + "blocked/program/DB/";
        }
    }

    // Closes any window a command opens, so that every command returns.
    void CloseModalWindows() {
        auto *closer = new QTimer(Form1);
        closer->setInterval(20);
        QObject::connect(closer, &QTimer::timeout, [] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                dialog->reject();
            else if (QWidget *w = QApplication::activeModalWidget())
                w->close();
        });
        closer->start();
    }

    // The commands that need the data end with the clear message naming the folder.
    void ExpectRefusal(const std::function<void()> &command, const char *what) {
        dialogs->ClearShown();
        command();
        QCoreApplication::processEvents();
        ASSERT_FALSE(dialogs->Errors().isEmpty()) << what;
        for (const QString &e : dialogs->Errors()) {
            EXPECT_TRUE(e.contains("cannot be reached")) << what << ": " << e.toStdString();
            EXPECT_TRUE(e.contains(QDir::toNativeSeparators(unreachable))) << what << ": " << e.toStdString();
        }
    }
};

TEST_P(FailedStartTest, TheWindowComesUpWithEveryObjectAndSaysOnceWhichFolderItCannotReach) {
    Start();
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->isVisible(); }, 5000));
    EXPECT_NE(AppDirs, nullptr);
    EXPECT_NE(AppConfig, nullptr);
    EXPECT_NE(DB1, nullptr);
    EXPECT_NE(User, nullptr);
    EXPECT_NE(Item, nullptr);
    EXPECT_NE(Stock, nullptr);
    EXPECT_NE(ItemReport, nullptr);
    QTest::qWait(100); // the table owners' timers have run: they must not add messages of their own
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join(" // ").toStdString();
    ASSERT_EQ(dialogs->Messages().size(), 1) << dialogs->Messages().join(" // ").toStdString();
    EXPECT_TRUE(dialogs->Messages().first().contains(QDir::toNativeSeparators(unreachable)))
        << dialogs->Messages().first().toStdString();
    EXPECT_FALSE(Form1->ShopView->Active());
    EXPECT_FALSE(QFileInfo::exists(unreachable)); // the folder is not made behind the user's back
}

TEST_P(FailedStartTest, TheGuardedPagesOpenWithLoginsOff) {
    Start();
    dialogs->ClearShown();
    Form1->Image4Click();
    EXPECT_EQ(Form1->pgMain->currentIndex(), 1);
    Form1->Image3Click();
    EXPECT_EQ(Form1->pgMain->currentIndex(), 2);
    EXPECT_TRUE(dialogs->Messages().isEmpty()) << dialogs->Messages().join(" // ").toStdString();
}

TEST_P(FailedStartTest, TheCommandsThatNeedTheDataSayTheFolderCannotBeReached) {
    Start();
    CloseModalWindows();
    ExpectRefusal([] { Form1->LoginIn1->trigger(); }, "Login");
    ExpectRefusal([] { Form1->BitBtn2->click(); }, "Auto Generate");
    ExpectRefusal([] { Form1->BitBtn3->click(); }, "Clear");
    ExpectRefusal([] { Form1->Button2->click(); }, "Add");
    ExpectRefusal([] { Form1->Button1->click(); }, "Add on the Manager View page");
    ExpectRefusal([] { Form1->Button4->click(); }, "Delete");
    ExpectRefusal([] { Form1->Button3->click(); }, "Reconcile");
    ExpectRefusal([] { Form1->StoreList->click(); }, "List");
    ExpectRefusal([] { Form1->AllList->click(); }, "All");
    ExpectRefusal([] { Form1->SpeedButton4->click(); }, "Save");
    ExpectRefusal([] { QTest::mouseClick(Form1->btnSearch, Qt::LeftButton); }, "search");
    ExpectRefusal([] { QTest::mouseClick(Form1->ShopList->viewport(), Qt::LeftButton); }, "memo click");
    ExpectRefusal([] { Form1->Backup1->trigger(); }, "Backup");
    ExpectRefusal([] { Form1->RestoreBackup1->trigger(); }, "Restore Backup");
    ExpectRefusal([] { Form1->ClearDatabase1->trigger(); }, "Clear Database");
    ExpectRefusal([] { Form1->ShoppingList1->trigger(); }, "Shopping History");
    ExpectRefusal([] { Form1->Inventory1->trigger(); }, "Inventory");
    ExpectRefusal([] { Form1->btnShopREport->click(); }, "Shopping History button");
    ExpectRefusal([] { Form1->btnInventoryReport->click(); }, "Inventory button");
    // Remove Logins needs no data: it works.
    dialogs->ClearShown();
    dialogs->inputAnswers.push_back(QString("MopDog"));
    Form1->Reset1->trigger();
    EXPECT_EQ(dialogs->Messages(), QStringList{"Succes!! Users will no longer be required to login"});
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

TEST_P(FailedStartTest, NoMenuCommandButtonPictureOrListCrashes) {
    Start();
    CloseModalWindows();
    for (QAction *menu : Form1->MainMenu1->actions())
        for (QAction *a : menu->menu()->actions()) {
            // Exit ends the program; it needs nothing that could be missing.
            if (a->isSeparator() || a == Form1->E1)
                continue;
            SCOPED_TRACE(a->objectName().toStdString());
            a->trigger();
            QCoreApplication::processEvents();
        }
    for (QAbstractButton *b : Form1->findChildren<QAbstractButton *>()) {
        // Qt's own parts (the menu bar's overflow button) are not the program's buttons.
        if (b->objectName().isEmpty() || b->objectName().startsWith("qt_"))
            continue;
        SCOPED_TRACE(b->objectName().toStdString());
        b->click();
        QCoreApplication::processEvents();
    }
    for (TImage *picture : {Form1->Image2, Form1->Image4, Form1->Image3, Form1->btnSearch}) {
        QTest::mouseClick(picture, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    // The lists and boxes are empty (the list files could not be read), and typing or clicking in them
    // does nothing worse than the message.
    for (QListWidget *list : {Form1->Department, Form1->Department2, Form1->Department3}) {
        EXPECT_EQ(list->count(), 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton);
        QTest::keyClick(list, Qt::Key_Down);
    }
    QTest::mouseClick(Form1->Search, Qt::LeftButton);
    QTest::keyClicks(Form1->Search, "mi");
    QTest::mouseClick(Form1->ShopList->viewport(), Qt::LeftButton);
    Form1->Store->setCurrentIndex(-1);
    for (const char *name : {"Count_inStore", "Count_New", "Count_Default", "Price"}) {
        auto *edit = Form1->findChild<QWidget *>(name);
        ASSERT_NE(edit, nullptr) << name;
        edit->setFocus();
        Form1->Search->setFocus(); // leaving a panel control saves the panel: nothing to save into
    }
    QCoreApplication::processEvents();
    // Still running.
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_NE(User, nullptr);
}

// Print and Mail need no data: they work on the (empty) list text.
TEST_P(FailedStartTest, PrintAndMailWorkOnTheEmptyList) {
    Start();
    dialogs->ClearShown();
    const QString pdf = folder + "list.pdf";
    if (Printer()->HasPrinter())
        Printer()->SetOutputFileName(pdf);
    else
        dialogs->fileAnswers.push_back(pdf);
    Form1->SpeedButton3->click();
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join(" // ").toStdString();
    EXPECT_EQ(dialogs->Messages(), QStringList{"1 pages printed"}) << dialogs->Messages().join(" // ").toStdString();
    EXPECT_TRUE(QFileInfo(pdf).size() > 0);
    // No mail server is set: the mail says it was not sent, and the button is usable again.
    dialogs->ClearShown();
    Form1->btnEmail->click();
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->btnEmail->isEnabled(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !dialogs->shown.empty(); }, 10000));
    EXPECT_TRUE(Form1->isVisible());
}

// Settings > Preferences opens without a word about the user table it cannot read (the start-up said
// why), and lets the user choose another database folder; the window then works on that folder.
TEST_P(FailedStartTest, PreferencesLetsTheUserChooseAnotherDatabaseFolder) {
    Start();
    dialogs->ClearShown();
    const QString other = folder + "reachable/";
    ASSERT_TRUE(QDir().mkpath(other));
    bool opened = false;
    QStringList shownOnOpen;
    WhenModal([&](QWidget *w) {
        auto *dialog = qobject_cast<TfrmConfigure *>(w);
        ASSERT_NE(dialog, nullptr) << "the settings dialog did not open";
        opened = true;
        for (const auto &box : dialogs->shown)
            shownOnOpen << box.kind + ": " + box.text;
        EXPECT_EQ(dialog->edDir->text(), unreachable);
        // Every page's buttons that need the data refuse clearly; none crashes.
        for (QPushButton *b : {dialog->StoreDelete, dialog->BitBtn3, dialog->Button1, dialog->Button2}) {
            dialogs->ClearShown();
            QTimer::singleShot(0, [] {
                if (QWidget *add = QApplication::activeModalWidget(); add && add->objectName() != "frmConfigure")
                    add->close();
            });
            b->click();
            QCoreApplication::processEvents();
            for (const QString &e : dialogs->Errors())
                EXPECT_TRUE(e.contains("cannot be reached")) << b->objectName().toStdString() << ": " << e.toStdString();
        }
        dialogs->ClearShown();
        dialogs->fileAnswers.push_back(other);
        dialog->BitBtn4->click();
        EXPECT_EQ(dialog->edDir->text(), other);
        dialog->BitBtn1->click();
        // Without a program folder to save the settings in, the dialog says so and stays open.
        if (dialog->isVisible())
            dialog->reject();
    });
    Form1->Prefferences1->trigger();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(shownOnOpen.isEmpty()) << shownOnOpen.join(" // ").toStdString();
    EXPECT_EQ(AppDirs->DBPath, other);
    // The start-up is completed on the chosen folder: its tables are made and the view is open.
    EXPECT_TRUE(Form1->ShopView->Active());
    for (const char *table : {"item.db", "appuser.db", "Stock.db"})
        EXPECT_TRUE(DB1->TableExists(table)) << table;
    EXPECT_EQ(Value("select count(*) from appuser where User_Name='admin'"), "1");
    if (GetParam().failure == Failure::MissingShare) {
        // The chosen folder is kept for the next start.
        EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join(" // ").toStdString();
        TIniFile ini(folder + "Config/application.ini");
        EXPECT_EQ(ini.ReadString("Application", "User_DB", ""), other);
    }
    // The data commands work now.
    dialogs->ClearShown();
    Exec("insert into item (Store, Department, item_name, Count_New) values ('0', '', 'Milk', 2)");
    Form1->AllList->click();
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join(" // ").toStdString();
    Form1->ShopView->Refresh();
    EXPECT_EQ(Form1->ShopView->FieldByName("item_name").AsString(), "Milk");
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedStartTest,
                         ::testing::Values(FailureCase{Failure::MissingShare, "MissingShare"},
                                           FailureCase{Failure::UnwritableProgramFolder, "UnwritableProgramFolder"}),
                         [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

} // namespace
