// Users, login and the access levels that guard the staff screens.
#include "ProgramHarness.h"
#include "uUserAdd.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QStyle>
#include <QLineEdit>
#include <QTabWidget>

namespace {

class UserTest : public ProgramTest {
protected:
    // Each test starts with three users, one per level the guarded screens check: reg at 0, sup at
    // 1 and mgr at 2; the access table and the login tests rely on these names and passwords.
    void SetUp() override {
        ProgramTest::SetUp();
        WriteLists({"Dairy"}, {"North"});
        WriteSettings("0");
        Start();
        User->AddUser("reg", "r", 0);
        User->AddUser("sup", "s", 1);
        User->AddUser("mgr", "m", 2);
    }
    // File > Login answered with a name and password (or Cancel when `name` is null).
    void Login(const char *name, const char *password = "") {
        // The handler is registered before the menu action is triggered because the login window
        // opens modally; the handler then fills or cancels it while the trigger call is still
        // waiting.
        WhenModal([name, password](QWidget *w) {
            ASSERT_EQ(w->windowTitle(), "Password Dialog");
            if (!name) {
                Child<QPushButton>(w, "CancelBtn")->click();
                return;
            }
            Child<QLineEdit>(w, "UserName")->setText(name);
            Child<QLineEdit>(w, "Password")->setText(password);
            Child<QPushButton>(w, "OKBtn")->click();
        });
        Form1->LoginIn1->trigger();
    }
    // Settings > Preferences; true when the settings dialog opened (it is closed again at once).
    bool Preferences() {
        bool opened = false;
        // A zero-delay timer fires inside the settings dialog's own event loop, so it can read the
        // title of the open dialog and close it; if no dialog opens, `opened` stays false.
        QTimer::singleShot(0, [&opened] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                opened = w->windowTitle() == "Configure";
                w->close();
            }
        });
        Form1->Prefferences1->trigger();
        // When the command is refused and no dialog opens, this runs the pending timer so that it
        // cannot fire later, after `opened` has gone out of scope.
        QCoreApplication::processEvents();
        return opened;
    }
};

TEST_F(UserTest, LoginSetsTheLevelOfTheMatchingUser) {
    AppConfig->ForceLogin = true;
    Login("mgr", "m");
    EXPECT_EQ(User->UserLevel, 2);
    EXPECT_TRUE(dialogs->Messages().isEmpty());
    // The edits are emptied when the window closes.
    EXPECT_EQ(User->UserName->text(), "");
    EXPECT_EQ(User->Password->text(), "");
}

// The first login succeeds and shows nothing, so the single expected message comes from the second
// attempt, and that failure brings the level from 2 back to 0.
TEST_F(UserTest, AFailedLoginShowsItsMessageOnceAndLeavesLevelZero) {
    Login("mgr", "m");
    Login("mgr", "M"); // passwords tell upper from lower case
    EXPECT_EQ(User->UserLevel, 0);
    EXPECT_EQ(dialogs->Messages(), QStringList{"Invalid user name or password. Try Again."});
    EXPECT_FALSE(User->isVisible());
}

TEST_F(UserTest, CancelLeavesLevelZeroEvenAfterAManagerLoggedIn) {
    Login("mgr", "m");
    ASSERT_EQ(User->UserLevel, 2);
    Login(nullptr);
    EXPECT_EQ(User->UserLevel, 0);
    EXPECT_TRUE(dialogs->Messages().isEmpty());
}

// Both rows match the name and password; the level of the first one added is what CheckLogin
// keeps. A failed check called directly leaves the level alone, unlike a failed login through the
// window.
TEST_F(UserTest, TheFirstOfTwoMatchingUsersDecides) {
    User->AddUser("twin", "x", 1);
    User->AddUser("twin", "x", 2);
    EXPECT_TRUE(User->CheckLogin("twin", "x"));
    EXPECT_EQ(User->UserLevel, 1);
    EXPECT_FALSE(User->CheckLogin("twin", "y"));
    EXPECT_EQ(User->UserLevel, 1); // a failed check keeps the level
}

// Which guarded commands open, by login requirement and level.
struct AccessCase {
    bool force;
    const char *user; // null: nobody logged in
    const char *password;
    bool preferences, inventory, pages;
};
// Gives each parameter case a readable name in the test output, such as "forced sup".
void PrintTo(const AccessCase &c, std::ostream *os) {
    *os << (c.force ? "forced " : "free ") << (c.user ? c.user : "nobody");
}

class AccessTest : public UserTest, public ::testing::WithParamInterface<AccessCase> {};

// Each case logs in first, then sets the login requirement, and checks the preferences, the
// inventory report and the two guarded pages.
TEST_P(AccessTest, GuardedCommandsOpenOnlyForTheirLevels) {
    const AccessCase c = GetParam();
    if (c.user)
        Login(c.user, c.password);
    AppConfig->ForceLogin = c.force;
    // This discards anything the login showed, so that only the refusals from the guarded commands
    // are compared.
    dialogs->ClearShown();

    EXPECT_EQ(Preferences(), c.preferences);
    // The refusal message must appear exactly when the dialog stays closed.
    EXPECT_EQ(dialogs->Messages().contains("You need manager lever Access. Login First"), !c.preferences);
    dialogs->ClearShown();
    bool reportShown = false;
    // The report handler is registered only when the window is expected, so no handler is left
    // waiting for a window that never opens.
    if (c.inventory) // the report window opens modally: close it
        WhenModal([&reportShown](QWidget *w) {
            reportShown = w->objectName() == "InventoryReport";
            w->close();
        });
    Form1->Inventory1->trigger();
    EXPECT_EQ(dialogs->Messages().contains("Only a manager can see this report. Login  First"), !c.inventory);
    EXPECT_EQ(reportShown, c.inventory);

    const QString refused = "This Screen can only be accessed by Supervisor, or Manager. Login First.";
    for (int page : {1, 2}) {
        dialogs->ClearShown();
        // Going back to page 0 before each button makes a refused click visible, because the index
        // then stays at 0 instead of keeping the last page.
        Form1->Image2Click();
        if (page == 1)
            Form1->Image4Click();
        else
            Form1->Image3Click();
        // For example, sup with login forced has pages true, so the index becomes 1 and then 2
        // with no message; reg gets index 0 and the refusal each time.
        EXPECT_EQ(Form1->pgMain->currentIndex(), c.pages ? page : 0) << "page " << page;
        EXPECT_EQ(dialogs->Messages(), c.pages ? QStringList() : QStringList{refused}) << "page " << page;
    }
}

// Without forced login every screen opens for everyone. With it, sup reaches only the pages, mgr
// reaches everything, and nobody, reg and admin reach nothing.
INSTANTIATE_TEST_SUITE_P(
    Levels, AccessTest,
    ::testing::Values(AccessCase{false, nullptr, "", true, true, true}, AccessCase{false, "reg", "r", true, true, true},
                      AccessCase{false, "admin", "tulip", true, true, true},
                      AccessCase{true, nullptr, "", false, false, false}, AccessCase{true, "reg", "r", false, false, false},
                      AccessCase{true, "sup", "s", false, false, true}, AccessCase{true, "mgr", "m", true, true, true},
                      AccessCase{true, "admin", "tulip", false, false, false}));

TEST_F(UserTest, PageButtonsSetTheSearchTextAndTheLabel) {
    Form1->Image4Click();
    EXPECT_EQ(Form1->Search->text(), "Search Inventory");
    EXPECT_TRUE(Form1->Manager_Label->isVisibleTo(Form1));
    EXPECT_FALSE(Form1->SHoppingList_Label->isVisibleTo(Form1));
    Form1->Image3Click();
    EXPECT_EQ(Form1->pgMain->currentIndex(), 2);
    EXPECT_TRUE(Form1->InventoryList_Label->isVisibleTo(Form1));
    EXPECT_FALSE(Form1->Manager_Label->isVisibleTo(Form1));
    Form1->Image2Click();
    EXPECT_EQ(Form1->pgMain->currentIndex(), 0);
    EXPECT_EQ(Form1->Search->text(), "Shopping List");
    EXPECT_TRUE(Form1->SHoppingList_Label->isVisibleTo(Form1));
}

struct ResetCase {
    const char *phrase;                // the configured reset phrase
    std::optional<QString> answer;     // nullopt: Cancel
    bool cleared;
};
void PrintTo(const ResetCase &c, std::ostream *os) {
    *os << c.phrase << " / " << (c.answer ? c.answer->toStdString() : std::string("Cancel"));
}
class RemoveLoginsTest : public UserTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(RemoveLoginsTest, TheResetPhraseClearsTheLoginRequirement) {
    AppConfig->ForceLogin = true;
    AppConfig->ResetPhrase = GetParam().phrase;
    // The answer is queued before the trigger, so the input prompt receives it; a nullopt answer
    // stands for pressing Cancel.
    dialogs->inputAnswers.push_back(GetParam().answer);
    Form1->Reset1->trigger();
    EXPECT_EQ(dialogs->Texts("input"), QStringList{"Please Enter reset Phrase | Reset Phrase"});
    EXPECT_EQ(AppConfig->ForceLogin, !GetParam().cleared);
    EXPECT_EQ(dialogs->Messages(), GetParam().cleared
                                       ? QStringList{"Succes!! Users will no longer be required to login"}
                                       : QStringList());
    if (GetParam().cleared) {
        dialogs->ClearShown();
        EXPECT_TRUE(Preferences()); // every guarded screen opens again
        EXPECT_TRUE(dialogs->Messages().isEmpty());
    }
}

// The phrase check ignores letter case and leading or trailing spaces, but not a space inside the
// phrase, so "Mop Dog" fails. A Cancel leaves the login requirement in place.
INSTANTIATE_TEST_SUITE_P(Phrases, RemoveLoginsTest,
                         ::testing::Values(ResetCase{"MopDog", QString("MopDog"), true},
                                           ResetCase{"MopDog", QString("  mOPdog  "), true},
                                           ResetCase{"MopDog", QString("Mop Dog"), false},
                                           ResetCase{"MopDog", std::nullopt, false},
                                           ResetCase{" Secret", std::nullopt, true}));

TEST_F(UserTest, TheAddUserWindowChecksTheConfirmationAndStoresTheLevel) {
    // The window is built directly and never run modally; a click on OK sets its result.
    TUserAdd add(Form1);
    EXPECT_EQ(add.windowTitle(), "Password Dialog");
    EXPECT_EQ(add.UserName->text(), "New User");
    // Clicking the name box clears the preset "New User" text.
    QTest::mouseClick(add.UserName, Qt::LeftButton);
    EXPECT_EQ(add.UserName->text(), "");
    add.UserName->setText("ann");
    add.Password->setText("pw");
    // The passwords differ only in case, so they count as unequal, and the row count checked below
    // shows that nothing was stored.
    add.Password2->setText("pW");
    add.Level->setCurrentIndex(1);
    add.OKBtn->click();
    EXPECT_EQ(dialogs->Messages(), QStringList{"confirm password does not match"});
    EXPECT_EQ(Value("select count(*) from appuser where User_Name='ann'"), "0");
    add.Password2->setText("pw");
    add.OKBtn->click();
    EXPECT_EQ(add.result(), QDialog::Accepted);
    // Row fields are joined with "|". Level index 1 is stored as level 1 with the caption
    // Supervisor, and Store as 0.
    EXPECT_EQ(Rows("select User_Name, User_Password, Store, User_Level, User_caption from appuser where User_Name='ann'"),
              QStringList{"ann|pw|0|1|Supervisor"});
}

TEST_F(UserTest, AUserWithNoTypeIsStoredWithADashAndLogsInAtLevelZero) {
    TUserAdd add(Form1);
    add.UserName->setText("nobody");
    add.OKBtn->click(); // empty passwords match; no type selected
    // With no type chosen, the level column holds "-" and the caption is empty.
    EXPECT_EQ(Rows("select User_Level, User_caption from appuser where User_Name='nobody'"), QStringList{"-|"});
    // The level is set to 2 first so the check below shows that the login really sets it to 0.
    User->UserLevel = 2;
    EXPECT_TRUE(User->CheckLogin("nobody", ""));
    EXPECT_EQ(User->UserLevel, 0);
}

TEST_F(UserTest, LongNamesAndPasswordsAreCutTo24Characters) {
    const QString longName = QString(30, 'n');
    const QString longPassword = QString("p").repeated(30);
    // The 30-character name and password are stored with only their first 24 characters.
    User->AddUser(longName, longPassword, 2);
    EXPECT_EQ(Value("select User_Name from appuser where ID=(select max(ID) from appuser)"), longName.left(24));
    // The check compares the given password as it is, so the full 30 characters fail against the
    // 24 stored.
    EXPECT_FALSE(User->CheckLogin(longName.left(24), longPassword));
    EXPECT_TRUE(User->CheckLogin(longName.left(24), longPassword.left(24)));
}

TEST_F(UserTest, LaterLoginWindowsFindTheTableAndAddNoDefaultUser) {
    // Two cancelled windows: the second finds the table already there, so the default user stays a
    // single row.
    Login(nullptr);
    Login(nullptr);
    EXPECT_EQ(Value("select count(*) from appuser where User_Name='admin'"), "1");
}

TEST_F(UserTest, TheLoginWindowClosesAfterAnEngineErrorInTheCheck) {
    bool closed = false;
    WhenModal([&closed](QWidget *w) {
        // The user table turns unreadable while the window is open.
        Session.Close();
        Put(AppDirs->DBPath + "appuser.db", QByteArray("this is no database file, just text; ").repeated(40));
        Child<QLineEdit>(w, "UserName")->setText("mgr");
        Child<QLineEdit>(w, "Password")->setText("m");
        Child<QPushButton>(w, "OKBtn")->click();
        closed = !w->isVisible();
        // If the window stayed open, rejecting it ends the modal loop; otherwise the trigger below
        // would never return.
        if (!closed)
            static_cast<QDialog *>(w)->reject(); // so that the test goes on
    });
    Form1->LoginIn1->trigger();
    EXPECT_TRUE(closed);
    // The engine failure is reported as exactly one error naming the table, and not as the
    // wrong-password message.
    ASSERT_EQ(dialogs->Errors().size(), 1);
    EXPECT_TRUE(dialogs->Errors().first().contains("appuser")) << dialogs->Errors().first().toStdString();
    EXPECT_TRUE(dialogs->Messages().isEmpty());
    EXPECT_EQ(User->UserLevel, 0);
    EXPECT_EQ(User->UserName->text(), ""); // emptied on the way out, as after every close
}

TEST_F(UserTest, PasswordBoxesShowStarsAndEveryWindowHasTheProgramsIcon) {
    TUserAdd add(Form1);
    for (QLineEdit *box : {User->Password, Child<QLineEdit>(&add, "Password"), Child<QLineEdit>(&add, "Password2")}) {
        EXPECT_EQ(box->echoMode(), QLineEdit::Password);
        // The style hint gives the character a password box shows in place of each letter; it must
        // be '*'.
        EXPECT_EQ(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box), int('*'))
            << box->objectName().toStdString();
    }
    EXPECT_FALSE(Form1->windowIcon().isNull());
    // A non-null icon could still have nothing to draw, so the test also asks for a 32 by 32
    // pixmap.
    EXPECT_FALSE(Form1->windowIcon().pixmap(32, 32).isNull());
    for (QWidget *w : {static_cast<QWidget *>(User), static_cast<QWidget *>(Item), static_cast<QWidget *>(&add)})
        EXPECT_FALSE(w->windowIcon().isNull()) << w->objectName().toStdString();
}

} // namespace
