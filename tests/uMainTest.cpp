// The main window shell: start-up in a fresh folder, the frame, the menu, Documentation, Website, About.
#include "ProgramHarness.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>

namespace {

// MainShellTest adds nothing to ProgramTest; it only gives the shell's tests their own suite name.
class MainShellTest : public ProgramTest {};

TEST_F(MainShellTest, AFirstStartInAnEmptyFolderComesUpMaximisedOnTheShoppingListPage) {
    // The form and the About box are built directly here, so the state before start-up (hidden
    // window, no AppDirs) can be checked before anything runs.
    Form1 = new TForm1();
    frmAbout = new TfrmAbout(Form1);
    EXPECT_FALSE(Form1->isVisible()); // hidden until the start-up has run
    EXPECT_EQ(AppDirs, nullptr);
    // Start-up happens after construction returns, so each wait polls for up to 5 seconds: first
    // for StartedUp, then for the window to show.
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->StartedUp(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->isVisible(); }, 5000));
    EXPECT_TRUE(Form1->isMaximized());
    EXPECT_EQ(Form1->windowTitle(), "Larderly");
    EXPECT_EQ(Form1->minimumSize(), QSize(775, 530));
    EXPECT_EQ(Form1->pgMain->currentIndex(), 0);
    EXPECT_TRUE(Form1->ShopView->Active());
    // The second line is the store line; compared with the "South" case below, it holds only its
    // six-blank indent because a fresh folder has no store list.
    EXPECT_EQ(Form1->ShopList->toPlainText(), "      Shopping List \n      \n");
    // Any dialog shown during a first start is reported with its kind and text, so a clean first
    // start must show none.
    for (auto &s : dialogs->shown) ADD_FAILURE() << s.kind.toStdString() << ": " << s.text.toStdString();
    for (const char *sub : {"DB", "Config", "Build", "Help", "FTP", "Log", "Report", "Report/Images"})
        EXPECT_TRUE(QDir(folder + sub).exists()) << sub;
    // The table owners' timers create the other tables, and appuser gets exactly one user.
    ASSERT_TRUE(QTest::qWaitFor([this] { return QFile::exists(DBPath() + "stock.db") && QFile::exists(DBPath() + "appuser.db"); }, 5000));
    // The appuser table is read only after User's Timer1 has stopped, so the single admin row is
    // complete when it is queried.
    ASSERT_TRUE(QTest::qWaitFor([] { return !User->Timer1->isActive(); }, 5000));
    EXPECT_EQ(Rows("select User_Name, User_Password, User_Level, User_caption from appuser"),
              QStringList{"admin|tulip|3|"});
}

TEST_F(MainShellTest, TheStartUpRunsOnceAndFillsTheListsAndTheStoreBox) {
    WriteLists({"Dairy", "Fresh fruit", "Bakery"}, {"North", "South"});
    WriteSettings("1");
    Start();
    // The wait outlasts the start timer, so a second start, if it happened, would show up in the
    // list checks below.
    QTest::qWait(400); // longer than the start timer: it must not fire again
    // All three department lists get the same entries, in the order of the file.
    for (QListWidget *list : {Form1->Department, Form1->Department2, Form1->Department3}) {
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->item(1)->text(), "Fresh fruit");
    }
    EXPECT_EQ(Form1->SelectedDepartment(), "Dairy");
    EXPECT_EQ(Form1->Store->count(), 2);
    // WriteSettings("1") selects index 1 of North, South; SelectedStoreID then gives back the same
    // ID as text.
    EXPECT_EQ(Form1->Store->currentText(), "South");
    EXPECT_EQ(Form1->SelectedStoreID(), "1");
    EXPECT_EQ(Form1->ShopList->toPlainText(), "      Shopping List \n      South\n");
}

// One case: the store ID written to the settings, and the Store box index expected after start-up.
struct StoreIdCase {
    const char *id;
    int selected;
};
// Without PrintTo, gtest would name each case by its raw bytes instead of its ID.
void PrintTo(const StoreIdCase &c, std::ostream *os) { *os << "ID '" << c.id << "'"; }
class StoreIdTest : public ProgramTest, public ::testing::WithParamInterface<StoreIdCase> {};

TEST_P(StoreIdTest, TheConfiguredStoreSelectsItsEntry) {
    WriteLists({"Dairy"}, {"North", "South"});
    WriteSettings(GetParam().id);
    Start();
    EXPECT_EQ(Form1->Store->currentIndex(), GetParam().selected);
}
// Traced with two stores: "0" and "1" pick their own index; "abc" and "" fall back to 0; "7" is
// past the end and leaves no selection, so the index is -1.
INSTANTIATE_TEST_SUITE_P(Ids, StoreIdTest,
                         ::testing::Values(StoreIdCase{"0", 0}, StoreIdCase{"1", 1}, StoreIdCase{"abc", 0},
                                           StoreIdCase{"7", -1}, StoreIdCase{"", 0}));

TEST_F(MainShellTest, TheMenuHasEveryItemInOrder) {
    Start();
    QStringList seen;
    for (QAction *menu : Form1->MainMenu1->actions()) {
        QStringList items;
        // Each submenu is flattened to objectName=text entries, with "-" for separators, so one
        // comparison checks names, captions and order together.
        for (QAction *a : menu->menu()->actions())
            items << (a->isSeparator() ? QString("-") : a->objectName() + "=" + a->text());
        seen << menu->menu()->objectName() + "=" + menu->text() + ": " + items.join(", ");
    }
    EXPECT_EQ(seen, (QStringList{
                        "File1=&File: LoginIn1=Login, -, Backup1=Backup, RestoreBackup1=Restore Backup, -, "
                        "ClearDatabase1=Clear Database, -, ExportItems1=Export Items\u2026, ImportItems1=Import Items\u2026, -, "
                        "E1=Exit",
                        "Edit2=&Edit: Undo1=Undo",
                        "Edit1=&Settings: Prefferences1=&Preferences, -, Reset1=&Remove Logins",
                        "Reports1=&Reports: ShoppingList1=Shopping History, Inventory1=Inventory",
                        "Help1=&Help: Documentation1=Documentation, -, Website1=Website, -, About1=About",
                    }));
}

TEST_F(MainShellTest, DocumentationAndWebsiteGoToTheShell) {
    Start();
    Form1->Documentation1->trigger();
    Form1->Website1->trigger();
    // opened collects what the shell was asked to open, in order: the local Help index under the
    // folder, then the website address.
    EXPECT_EQ(opened, (QStringList{folder + "Help/index.html", "https://larderly.example.org"}));
}

TEST_F(MainShellTest, TheAboutBoxShowsTheSameVersionEachTime) {
    Start();
    for (int i = 0; i < 2; ++i) {
        // The modal handler is set before each trigger so that it clicks OK and trigger returns;
        // showing the box twice checks that the label reads the same the second time.
        WhenModal([](QWidget *w) {
            EXPECT_EQ(w->objectName(), "frmAbout");
            Child<QPushButton>(w, "OKButton")->click();
        });
        Form1->About1->trigger();
        EXPECT_EQ(Child<QLabel>(frmAbout, "lblVersion")->text(), "Version 1.0.0 Build 1");
    }
    EXPECT_EQ(frmAbout->windowTitle(), "About");
}

TEST_F(MainShellTest, AnErrorInAHandlerIsShownWithItsOwnTextAndTheProgramGoesOn) {
    Start();
    // Take the item table away under the running program: the next filter fails with the engine's text.
    Session.Close();
    QFile::remove(DBPath() + "item.db");
    Form1->Department->addItem("Dairy");
    Form1->Department->setCurrentRow(0);
    // The handler runs through Guarded; exactly one error dialog must follow, and its text must
    // name the missing table.
    Guarded([] { Form1->DepartmentClick(); });
    ASSERT_EQ(dialogs->Errors().size(), 1) << dialogs->Errors().join(" // ").toStdString();
    EXPECT_TRUE(dialogs->Errors().first().contains("item")) << dialogs->Errors().first().toStdString();
}

TEST_F(MainShellTest, ANulInADepartmentNameIsDroppedBeforeAnyStatementUsesIt) {
    WriteFile("DB/departments.txt", QString("Dairy\r\nFr") + QChar(0) + "uit\r\n");
    WriteLists({}, {"North"});
    // The file is written again after WriteLists, so the NUL-bearing list is the one start-up
    // reads, whatever WriteLists left there.
    WriteFile("DB/departments.txt", QString("Dairy\r\nFr") + QChar(0) + "uit\r\n");
    WriteSettings("0");
    Start();
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join(" // ").toStdString();
    // The bad file is reported once as a message, not as an error, and the NUL is dropped so that
    // "Fr\0uit" is listed as "Fruit".
    ASSERT_EQ(dialogs->Messages().size(), 1);
    EXPECT_TRUE(dialogs->Messages().first().contains("departments.txt"));
    ASSERT_EQ(Form1->Department->count(), 2);
    EXPECT_EQ(Form1->Department->item(1)->text(), "Fruit");
    // The item row uses the cleaned name, so the shop list can only show the Kiwi line if both
    // names match.
    AddItemRow("0", "Fruit", "Kiwi", "2");
    Form1->StoreListClick();
    EXPECT_EQ(MemoLines().last(), "2x Kiwi");
}

} // namespace
