// The settings dialog: loading and saving the settings, stores, departments, users, the login
// requirement, moving the database folder, the start-at-logon entry, and the main window afterwards.
#include "ProgramHarness.h"
#include "uConfig.h"
#include "uUserAdd.h"

#include "data/TDBGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTabWidget>
#include <QToolButton>
#include <memory>

namespace {

const QString kWarning = "By checking this option, you will need to Login to access parts of this program, including "
                         "the configuration screen. Make sure that you create user with Manager level access, and "
                         "store the login information somewhere safe.";

class ConfigTest : public ProgramTest {
  protected:
    void StartWith(const QStringList &departments, const QStringList &stores, const QString &storeId,
                   bool forceLogin = false) {
        WriteLists(departments, stores);
        WriteSettings(storeId, forceLogin);
        Start();
        dialogs->ClearShown();
    }
    std::unique_ptr<TfrmConfigure> Open() { return std::make_unique<TfrmConfigure>(Form1); }
    static QStringList Entries(const QComboBox *box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    static QStringList Entries(const QListWidget *list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    QStringList FileLines(const QString &path) { return ReadNameList(path); }
    QString Ini(const QString &section, const QString &key) {
        TIniFile ini(folder + "Config/application.ini");
        return ini.ReadString(section, key, "<none>");
    }
    // Settings > Preferences with `work` run on the open dialog (which then closes as `work` leaves it).
    void Preferences(std::function<void(TfrmConfigure *)> work) {
        WhenModal([work](QWidget *w) {
            auto *dialog = qobject_cast<TfrmConfigure *>(w);
            ASSERT_NE(dialog, nullptr) << "the settings dialog did not open";
            work(dialog);
            if (dialog->isVisible())
                dialog->close();
        });
        Form1->Prefferences1->trigger();
    }
    // Item rows as store|name, by name.
    QStringList Items() { return Rows("select Store, item_name from item order by item_name"); }
    // The rows of a select on a table file as the sqlite3 program reads them, cells joined with '|'.
    static QStringList Sqlite(const QString &file, const QString &sql) {
        QProcess sqlite;
        sqlite.start("sqlite3", {file, sql});
        EXPECT_TRUE(sqlite.waitForFinished(10000));
        EXPECT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
        return QString::fromUtf8(sqlite.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
    // Another installation's database folder: an item table with one item, and the given list files.
    static void MakeDatabase(const QString &other, const QByteArray &stores, const QByteArray &departments) {
        QDir().mkpath(other);
        TQuery q;
        q.SetDatabaseName(other);
        q.SetSQL(QString("CREATE TABLE item (%1)").arg(Item->GetSchema()));
        q.ExecSQL();
        q.SetSQL("insert into item (Store, Department, Department_id, item_name, Count_New) values ('0', 'Veg', '0', 'theirs', 3)");
        q.ExecSQL();
        Put(other + "stores.txt", stores);
        Put(other + "departments.txt", departments);
    }
    // Reconciles every new item of the shown store through the reconcile window ("All", "Add >").
    void ReconcileAll(int storePosition = -1) {
        WhenModal([storePosition](QWidget *) {
            if (storePosition >= 0)
                Item->Store->setCurrentIndex(storePosition);
            Item->All->setChecked(true);
            QTest::mouseClick(Item->SpeedButton2, Qt::LeftButton);
            QTest::mouseClick(Item->Button2, Qt::LeftButton);
        });
        Form1->btnItemClick();
    }
};

TEST_F(ConfigTest, TheDialogHasItsSixPagesAndTheirControls) {
    StartWith({"Dairy"}, {"North"}, "0");
    auto d = Open();
    EXPECT_EQ(d->windowTitle(), "Configure");
    EXPECT_EQ(d->font().family(), "Arial");
    EXPECT_EQ(d->font().pixelSize(), 12);
    QStringList tabs;
    for (int i = 0; i < d->PageControl1->count(); ++i)
        tabs << d->PageControl1->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Stores", "Departments", "Email", "Users", "Database", "Startup"}));
    EXPECT_EQ(d->PageControl1->currentIndex(), 0);
    const std::pair<const char *, const char *> buttons[] = {
        {"BitBtn1", "Close"},  {"StoreAdd", "Add"},    {"StoreRename", "Rename"},
        {"StoreDelete", "Delete"}, {"BitBtn2", "Add"}, {"BitBtn3", "Delete"},
        {"Button1", "Add"},    {"Button2", "Delete"},  {"BitBtn4", "Browse ..."},
        {"BitBtn6", "Register AutoStart"}, {"BitBtn7", "Remove AutoStart"}};
    for (const auto &[name, caption] : buttons)
        if (auto *b = Child<QPushButton>(d.get(), name)) {
            EXPECT_EQ(b->text(), caption) << name;
        }
    for (const char *name : {"email_shoplist", "smtp_host", "SMTP_PORT", "smtp_emailaddress", "smtp_yourname",
                             "SMTP_UserID", "SMTP_Password", "ResetPhrase", "edDir"})
        Child<QLineEdit>(d.get(), name);
    EXPECT_FALSE(Child<QComboBox>(d.get(), "Stores")->isEditable());
    EXPECT_EQ(d->SMTP_Password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Child<QCheckBox>(d.get(), "ForceLogin")->text(), "Force Users to Login");
    // The port takes up to three digits.
    d->SMTP_PORT->clear();
    QTest::keyClicks(d->SMTP_PORT, "58a7x9");
    EXPECT_EQ(d->SMTP_PORT->text(), "587");
    // The user grid: two read-only columns over the user table.
    auto *grid = Child<TDBGrid>(d.get(), "DBGrid1");
    ASSERT_EQ(grid->ColumnCount(), 2);
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), "User");
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "Type");
    EXPECT_EQ(grid->ColumnWidth(0), 128);
    EXPECT_EQ(grid->ColumnWidth(1), 128);
    EXPECT_EQ(d->users->RecordCount(), 1); // admin
    d->show();
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(d->users->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Value("select count(*) from appuser"), "1");
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(ConfigTest, LoadFillsTheControlsAndCloseSavesThemInTheSettings) {
    WriteFile("Config/application.ini",
              "[Application]\r\nResetPhrase=MopDog\r\n[Store]\r\nname=Bakery\r\nID=1\r\n[Email]\r\nsmtp_host=mail.x\r\n"
              "smtp_port=25\r\nsmtp_userid=u\r\nsmtp_YourName=Ann\r\nsmtp_EmailAddress=a@x\r\nsmtp_password=pw\r\n"
              "shoplist=list@x\r\n");
    WriteLists({"Dairy", "Bakery goods"}, {"Dairy", "Bakery"});
    Start();
    auto d = Open();
    EXPECT_EQ(Entries(d->Stores), (QStringList{"Dairy", "Bakery"}));
    EXPECT_EQ(d->Stores->currentIndex(), 1);
    EXPECT_EQ(Entries(d->Departments), (QStringList{"Dairy", "Bakery goods"}));
    EXPECT_EQ(d->smtp_host->text(), "mail.x");
    EXPECT_EQ(d->SMTP_PORT->text(), "25");
    EXPECT_EQ(d->SMTP_UserID->text(), "u");
    EXPECT_EQ(d->smtp_yourname->text(), "Ann");
    EXPECT_EQ(d->smtp_emailaddress->text(), "a@x");
    EXPECT_EQ(d->SMTP_Password->text(), "pw");
    EXPECT_EQ(d->email_shoplist->text(), "list@x");
    EXPECT_EQ(d->ResetPhrase->text(), "MopDog");
    EXPECT_FALSE(d->ForceLogin->isChecked());
    EXPECT_EQ(d->edDir->text(), DBPath());

    d->smtp_host->setText("smtp.example.org");
    d->SMTP_PORT->setText("587");
    d->SMTP_UserID->setText("shop");
    d->smtp_yourname->setText("Shop Owner");
    d->smtp_emailaddress->setText("owner@example.org");
    d->SMTP_Password->setText("s3cret");
    d->email_shoplist->setText("buyer@example.org");
    d->Stores->setCurrentIndex(0);
    d->ResetPhrase->setText("  Open Sesame \t");
    d->BitBtn1->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(AppConfig->ResetPhrase, "Open Sesame"); // trimmed
    EXPECT_EQ(AppConfig->StoreID, "0");
    EXPECT_EQ(AppConfig->StoreName, "Dairy");
    const std::pair<const char *, const char *> saved[] = {
        {"smtp_host", "smtp.example.org"}, {"smtp_port", "587"},          {"smtp_userid", "shop"},
        {"smtp_YourName", "Shop Owner"},   {"smtp_EmailAddress", "owner@example.org"},
        {"smtp_password", "s3cret"},       {"shoplist", "buyer@example.org"}};
    for (const auto &[key, value] : saved)
        EXPECT_EQ(Ini("Email", key), value) << key;
    EXPECT_EQ(Ini("Application", "ResetPhrase"), "Open Sesame");
    EXPECT_EQ(Ini("Store", "ID"), "0");
    EXPECT_EQ(Ini("Store", "name"), "Dairy");
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(ConfigTest, AddingAndRenamingStoresFollowsTheirNames) {
    StartWith({"Milk"}, {"Dairy", "Bakery"}, "1");
    auto d = Open();
    // A name already there in any case adds nothing; a new one goes last.
    dialogs->inputAnswers = {QString("dairy"), QString("Deli"), std::nullopt, std::nullopt};
    d->StoreAdd->click();
    EXPECT_EQ(Entries(d->Stores), (QStringList{"Dairy", "Bakery"}));
    d->StoreAdd->click();
    EXPECT_EQ(Entries(d->Stores), (QStringList{"Dairy", "Bakery", "Deli"}));
    // Cancel answers the preset "New Store", which is added once.
    d->StoreAdd->click();
    d->StoreAdd->click();
    EXPECT_EQ(Entries(d->Stores), (QStringList{"Dairy", "Bakery", "Deli", "New Store"}));
    EXPECT_EQ(dialogs->Texts("input"), QStringList(4, "Store Name | Enter Store Name"));
    // Cancelling the rename prompt renames the selected store to "New Store"; equal names are allowed.
    d->Stores->setCurrentIndex(0);
    dialogs->inputAnswers = {std::nullopt};
    d->StoreRename->click();
    EXPECT_EQ(Entries(d->Stores), (QStringList{"New Store", "Bakery", "Deli", "New Store"}));
    EXPECT_EQ(dialogs->Texts("input").last(), "Store Name | Enter New Store Name");
    d->Stores->setCurrentIndex(2);
    d->BitBtn1->click();
    EXPECT_EQ(FileLines(DBPath() + "stores.txt"), (QStringList{"New Store", "Bakery", "Deli", "New Store"}));
    EXPECT_EQ(AppConfig->StoreID, "2");
    EXPECT_EQ(AppConfig->StoreName, "Deli");
}

// The lists keep one name to a line and a store's number is its line: a name that would not come back as
// one line is refused, and the lists, and with them every store's number, stay as they were.
TEST_F(ConfigTest, ANameWithALineBreakOrANulIsRefused) {
    StartWith({"Milk"}, {"Dairy", "Bakery"}, "1");
    auto d = Open();
    const QString bad[] = {"Deli\nMarket", "Deli\r\nMarket", "Deli\rMarket", QString("De") + QChar(0) + "li"};
    QStringList expected;
    for (const QString &name : bad) {
        dialogs->inputAnswers = {name, name, name};
        d->StoreAdd->click();
        d->StoreRename->click();
        d->BitBtn2->click();
        expected << "A store name cannot contain a line break or a NUL character."
                 << "A store name cannot contain a line break or a NUL character."
                 << "A department name cannot contain a line break or a NUL character.";
    }
    EXPECT_EQ(dialogs->Messages(), expected);
    EXPECT_EQ(Entries(d->Stores), (QStringList{"Dairy", "Bakery"}));
    EXPECT_EQ(Entries(d->Departments), QStringList{"Milk"});
    d->BitBtn1->click();
    EXPECT_EQ(FileLines(DBPath() + "stores.txt"), (QStringList{"Dairy", "Bakery"}));
    EXPECT_EQ(FileLines(DBPath() + "departments.txt"), QStringList{"Milk"});
    EXPECT_EQ(Ini("Store", "name"), "Bakery");
}

// The database folder out of reach while the dialog is open (a network share gone down): the deletes
// say so, and no row, list or folder changes.
TEST_F(ConfigTest, DeletingWhileTheDatabaseFolderIsGoneChangesNothing) {
    StartWith({"Milk", "Bread"}, {"North", "South"}, "1");
    AddItemRow("0", "Milk", "a", "1");
    AddItemRow("1", "Milk", "b", "1");
    const QString gone = folder + "share-that-is-down/DB/";
    const QString real = AppDirs->DBPath;
    auto d = Open();
    AppDirs->DBPath = gone;
    d->Stores->setCurrentIndex(0);
    d->StoreDelete->click();
    d->BitBtn3->click();
    ASSERT_EQ(dialogs->Errors().size(), 2) << dialogs->Errors().join(" // ").toStdString();
    for (const QString &e : dialogs->Errors())
        EXPECT_TRUE(e.contains("cannot be reached")) << e.toStdString();
    EXPECT_EQ(Entries(d->Stores), (QStringList{"North", "South"}));
    EXPECT_EQ(Entries(d->Departments), (QStringList{"Milk", "Bread"}));
    EXPECT_EQ(AppConfig->Stores, (QStringList{"North", "South"}));
    EXPECT_EQ(AppConfig->StoreID, "1");
    EXPECT_FALSE(QFileInfo::exists(gone));
    AppDirs->DBPath = real;
    EXPECT_EQ(Items(), (QStringList{"0|a", "1|b"}));
    EXPECT_EQ(FileLines(DBPath() + "stores.txt"), (QStringList{"North", "South"}));
}

// Deleting a store: its items go, and every later store's items move down one number with their store.
struct StoreDeleteCase {
    int position;             // the store deleted
    const char *storeId;      // this installation's store before
    const char *movedStoreId; // and after
    const char *storeName;    // the name that goes with it
};
void PrintTo(const StoreDeleteCase &c, std::ostream *os) {
    *os << "delete " << c.position << " while at " << c.storeId;
}
class StoreDeleteTest : public ConfigTest, public ::testing::WithParamInterface<StoreDeleteCase> {};

TEST_P(StoreDeleteTest, TheItemsOfLaterStoresAndThisStoreMoveWithTheirStores) {
    const StoreDeleteCase c = GetParam();
    StartWith({"Milk"}, {"North", "Middle", "South"}, c.storeId);
    AddItemRow("0", "Milk", "n-cheese", "1");
    AddItemRow("1", "Milk", "m-butter", "1");
    AddItemRow("1", "Milk", "m-cream", "1");
    AddItemRow("2", "Milk", "s-yoghurt", "1");
    Stock->AddStockRow("1", "Milk", "m-butter", "2", "3", "1.5");
    Stock->AddStockRow("2", "Milk", "s-yoghurt", "4", "1", "2");
    const QStringList history = Rows("select Store, item_name from stock order by ID");
    auto d = Open();
    d->Stores->setCurrentIndex(c.position);
    d->StoreDelete->click();
    EXPECT_EQ(dialogs->Texts("confirm"),
              QStringList{"Are you sure you want to delete this store? All store information will be lost. "});
    const QStringList all = {"0|n-cheese", "1|m-butter", "1|m-cream", "2|s-yoghurt"};
    QStringList expected;
    for (const QString &row : all) {
        const int store = row.section('|', 0, 0).toInt();
        if (store < c.position)
            expected << row;
        else if (store > c.position)
            expected << QString::number(store - 1) + row.mid(1);
    }
    EXPECT_EQ(Rows("select Store, item_name from item order by ID"), expected);
    // The history rows move with their stores in the same transaction; the deleted store's own history
    // is kept under a number no store has. Read back with sqlite3.
    QStringList movedHistory;
    for (const QString &row : history) {
        const int store = row.section('|', 0, 0).toInt();
        movedHistory << (store < c.position ? row
                         : store == c.position ? "-1" + row.mid(1)
                                               : QString::number(store - 1) + row.mid(1));
    }
    EXPECT_EQ(Sqlite(DBPath() + "stock.db", "select Store, item_name from stock order by ID"), movedHistory);
    QStringList stores = {"North", "Middle", "South"};
    stores.removeAt(c.position);
    EXPECT_EQ(Entries(d->Stores), stores);
    EXPECT_EQ(d->Stores->currentIndex(), QString(c.movedStoreId).toInt());
    // The stored list and this installation's store follow at once, so that even the close box leaves
    // every item under its own store's name.
    EXPECT_EQ(FileLines(DBPath() + "stores.txt"), stores);
    EXPECT_EQ(AppConfig->StoreID, c.movedStoreId);
    EXPECT_EQ(Ini("Store", "ID"), c.movedStoreId);
    EXPECT_EQ(Ini("Store", "name"), c.storeName);
}

INSTANTIATE_TEST_SUITE_P(Positions, StoreDeleteTest,
                         ::testing::Values(StoreDeleteCase{1, "2", "1", "South"}, StoreDeleteCase{1, "0", "0", "North"},
                                           StoreDeleteCase{1, "1", "1", "South"}, StoreDeleteCase{0, "2", "1", "South"},
                                           StoreDeleteCase{2, "2", "1", "Middle"}));

// The settings file cannot be written as a store is deleted: the rows and the stored list have changed,
// so the entry leaves the box all the same and "Close" does not bring the deleted store back.
TEST_F(ConfigTest, ASettingsFileThatCannotBeWrittenStillTakesTheDeletedStoreOutOfTheBox) {
    StartWith({"Milk"}, {"North", "Middle", "South"}, "2");
    AddItemRow("2", "Milk", "s", "1");
    auto d = Open();
    // Something in the way of the settings file: not even a super-user can write it.
    ASSERT_TRUE(QDir(folder + "Config").removeRecursively());
    Put(folder + "Config", "not a folder");
    d->Stores->setCurrentIndex(1);
    d->StoreDelete->click();
    EXPECT_EQ(dialogs->Errors().size(), 1);
    EXPECT_EQ(Items(), QStringList{"1|s"});
    EXPECT_EQ(Entries(d->Stores), (QStringList{"North", "South"}));
    EXPECT_EQ(d->Stores->currentIndex(), 1);
    QFile::remove(folder + "Config");
    QDir().mkpath(folder + "Config");
    d->BitBtn1->click();
    EXPECT_EQ(FileLines(DBPath() + "stores.txt"), (QStringList{"North", "South"}));
    EXPECT_EQ(Ini("Store", "ID"), "1");
    EXPECT_EQ(Ini("Store", "name"), "South");
}

TEST_F(ConfigTest, CancelOrNoSelectionDeletesNoStore) {
    StartWith({"Milk"}, {"North", "South"}, "0");
    AddItemRow("0", "Milk", "a", "1");
    AddItemRow("1", "Milk", "b", "1");
    auto d = Open();
    dialogs->confirmAnswers = {TModalResult::mrCancel};
    d->StoreDelete->click();
    d->Stores->setCurrentIndex(-1);
    d->StoreDelete->click(); // asked first, then told
    EXPECT_EQ(dialogs->Messages(), QStringList{"Select an item first "});
    EXPECT_EQ(dialogs->Texts("confirm").size(), 2);
    EXPECT_EQ(Items(), (QStringList{"0|a", "1|b"}));
    EXPECT_EQ(Entries(d->Stores), (QStringList{"North", "South"}));
}

TEST_F(ConfigTest, AFailingRenumberLeavesEveryRowAndTheStoreListAsTheyWere) {
    StartWith({"Milk"}, {"North", "Middle", "South"}, "2");
    AddItemRow("1", "Milk", "m", "1");
    AddItemRow("2", "Milk", "s", "1");
    FreeProgram(); // no connection holds the file while a second program changes it
    // Another program put a rule into the item table that refuses moving an item to store '1'.
    QProcess sqlite;
    sqlite.start("sqlite3", {DBPath() + "item.db"});
    ASSERT_TRUE(sqlite.waitForStarted());
    sqlite.write("select name from sqlite_master where type='table';\n");
    sqlite.closeWriteChannel();
    ASSERT_TRUE(sqlite.waitForFinished());
    const QString table = QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed().split('\n').first();
    ASSERT_FALSE(table.isEmpty());
    sqlite.start("sqlite3", {DBPath() + "item.db",
                             QString("create trigger refuse before update on \"%1\" when new.Store='1' "
                                     "begin select raise(abort, 'store 1 refused'); end;")
                                 .arg(table)});
    ASSERT_TRUE(sqlite.waitForFinished());
    ASSERT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
    Start();
    dialogs->ClearShown();
    auto d = Open();
    d->Stores->setCurrentIndex(1);
    d->StoreDelete->click();
    ASSERT_EQ(dialogs->Errors().size(), 1);
    EXPECT_TRUE(dialogs->Errors().first().contains("store 1 refused")) << dialogs->Errors().first().toStdString();
    EXPECT_EQ(Items(), (QStringList{"1|m", "2|s"}));
    EXPECT_EQ(Entries(d->Stores), (QStringList{"North", "Middle", "South"}));
    EXPECT_EQ(FileLines(DBPath() + "stores.txt"), (QStringList{"North", "Middle", "South"}));
    EXPECT_EQ(AppConfig->StoreID, "2");
}

TEST_F(ConfigTest, OnlyTheLastDepartmentIsDeletedWithItsItems) {
    StartWith({"Dairy", "Bakery", "Fruit", "Drinks", "Frozen"}, {"North"}, "0");
    for (int i = 0; i < 5; ++i)
        Exec(QString("insert into item (Store, Department_id, item_name) values ('0', '%1', 'item%1')").arg(i));
    auto d = Open();
    dialogs->confirmAnswers = {TModalResult::mrCancel, TModalResult::mrOK};
    d->BitBtn3->click();
    EXPECT_EQ(Entries(d->Departments).size(), 5);
    EXPECT_EQ(Value("select count(*) from item"), "5");
    d->BitBtn3->click();
    EXPECT_EQ(dialogs->Texts("confirm"),
              QStringList(2, "Are you sure you want to delete this store?Frozen All department items  will be lost. "));
    EXPECT_EQ(Rows("select Department_id from item order by ID"), (QStringList{"0", "1", "2", "3"}));
    EXPECT_EQ(Entries(d->Departments), (QStringList{"Dairy", "Bakery", "Fruit", "Drinks"}));
    // Adding: a name there in any case adds nothing, Cancel adds the preset once.
    dialogs->inputAnswers = {QString("FRUIT"), std::nullopt, std::nullopt};
    for (int i = 0; i < 3; ++i)
        d->BitBtn2->click();
    EXPECT_EQ(Entries(d->Departments), (QStringList{"Dairy", "Bakery", "Fruit", "Drinks", "New Department"}));
    EXPECT_EQ(dialogs->Texts("input").first(), "Department Name | Enter Department Name");
}

TEST_F(ConfigTest, DeletingFromAnEmptyDepartmentListAsksNothing) {
    StartWith({}, {"North"}, "0");
    auto d = Open();
    d->BitBtn3->click();
    EXPECT_EQ(dialogs->Messages(), QStringList{"Select a department first "});
    EXPECT_TRUE(dialogs->Texts("confirm").isEmpty());
}

TEST_F(ConfigTest, TheLoginWarningShowsOnOpeningAndOnEachTick) {
    StartWith({"Milk"}, {"North"}, "0", true);
    User->AddUser("boss", "b", 2);
    ASSERT_TRUE(User->CheckLogin("boss", "b"));
    auto d = Open();
    EXPECT_EQ(dialogs->Messages(), QStringList{kWarning});
    d->show();
    EXPECT_TRUE(d->ForceLogin->isChecked());
    QTest::mouseClick(d->ForceLogin, Qt::LeftButton); // unticked: nothing
    EXPECT_EQ(dialogs->Messages().size(), 1);
    QTest::mouseClick(d->ForceLogin, Qt::LeftButton);
    EXPECT_EQ(dialogs->Messages(), QStringList(2, kWarning));
    d.reset();
    // Without the requirement, opening shows nothing.
    AppConfig->ForceLogin = false;
    dialogs->ClearShown();
    auto quiet = Open();
    EXPECT_TRUE(dialogs->Messages().isEmpty());
}

TEST_F(ConfigTest, UsersAreAddedWithTheAddUserWindowAndDeletedAtOnce) {
    StartWith({"Milk"}, {"North"}, "0");
    auto d = Open();
    WhenModal([](QWidget *w) {
        auto *add = qobject_cast<TUserAdd *>(w);
        ASSERT_NE(add, nullptr);
        add->UserName->setText("ann");
        add->Password->setText("pw");
        add->Password2->setText("pw");
        add->Level->setCurrentIndex(2);
        add->OKBtn->click();
    });
    d->Button1->click();
    ASSERT_EQ(d->users->RecordCount(), 2);
    EXPECT_EQ(d->DBGrid1->model()->rowCount(), 2);
    EXPECT_EQ(Rows("select User_Name, User_caption from appuser order by ID"), (QStringList{"admin|", "ann|Manager"}));
    d->users->First(); // admin: no check keeps any user
    d->Button2->click();
    EXPECT_EQ(Rows("select User_Name from appuser"), QStringList{"ann"});
    d->Button2->click();
    d->Button2->click(); // nothing left: nothing happens
    EXPECT_EQ(Value("select count(*) from appuser"), "0");
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(ConfigTest, BrowseToAnEmptyFolderCopiesTheDatabaseAndCloseSavesTheFolder) {
    StartWith({"Milk", "Bread"}, {"North"}, "0");
    AddItemRow("0", "Milk", "cheese", "2");
    QTemporaryDir other;
    const QString target = Slash(other.path());
    auto d = Open();
    dialogs->fileAnswers = {other.path()};
    d->BitBtn4->click();
    EXPECT_EQ(dialogs->Texts("folder"), QStringList{"Select a folder"});
    EXPECT_TRUE(dialogs->Messages().isEmpty());
    EXPECT_EQ(AppDirs->DBPath, target);
    EXPECT_EQ(AppDirs->NewDBPath, target);
    EXPECT_EQ(AppDirs->NetDir, DBPath());
    EXPECT_EQ(d->edDir->text(), target);
    // The tables hold what they held (copied through the engine, as one committed state each), the
    // list files are copied byte for byte.
    for (const char *table : {"item", "appuser", "stock"})
        EXPECT_EQ(Sqlite(target + table + ".db", QString("select * from %1").arg(table)),
                  Sqlite(DBPath() + table + ".db", QString("select * from %1").arg(table)))
            << table;
    for (const char *file : {"stores.txt", "departments.txt"})
        EXPECT_EQ(Get(target + file), Get(DBPath() + file)) << file;
    d->smtp_host->setText("changed");
    d->BitBtn1->click();
    EXPECT_EQ(Ini("Application", "User_DB"), target);
    EXPECT_EQ(FileLines(target + "stores.txt"), QStringList{"North"});
    // The main window now reads the new folder.
    Exec("update item set item_name='cheddar'");
    EXPECT_EQ(Rows("select item_name from item"), QStringList{"cheddar"});
    Form1->StoreListClick();
    EXPECT_TRUE(Form1->ShopList->toPlainText().contains("cheddar")) << Form1->ShopList->toPlainText().toStdString();
}

TEST_F(ConfigTest, BrowseToAFolderWithADatabaseTakesItAsItIs) {
    StartWith({"Milk"}, {"North"}, "0");
    AddItemRow("0", "Milk", "ours", "1");
    // Another installation's database folder.
    QTemporaryDir otherProgram;
    const QString other = Slash(otherProgram.path()) + "DB/";
    {
        QDir().mkpath(other);
        TQuery q;
        q.SetDatabaseName(other);
        q.SetSQL(QString("CREATE TABLE item (%1)").arg(Item->GetSchema()));
        q.ExecSQL();
        q.SetSQL("insert into item (Store, Department, Department_id, item_name, Count_New) values ('0', 'Milk', '0', 'theirs', 3)");
        q.ExecSQL();
        Put(other + "stores.txt", "Their Shop\r\n");
        Put(other + "departments.txt", "Milk\r\n");
    }
    const QStringList before = QDir(other).entryList(QDir::Files);
    const QByteArray stores = Get(other + "stores.txt");
    Preferences([&](TfrmConfigure *d) {
        dialogs->fileAnswers = {other};
        d->BitBtn4->click();
        EXPECT_EQ(AppDirs->DBPath, other);
        d->close(); // the close box: the folder stays moved for the run
    });
    EXPECT_EQ(QDir(other).entryList(QDir::Files), before); // nothing copied
    EXPECT_EQ(Get(other + "stores.txt"), stores);
    EXPECT_EQ(Ini("Application", "User_DB"), DBPath()); // not saved without Close
    EXPECT_TRUE(Form1->ShopList->toPlainText().contains("theirs")) << Form1->ShopList->toPlainText().toStdString();
    EXPECT_FALSE(Form1->ShopList->toPlainText().contains("ours"));
    EXPECT_EQ(Form1->ShopView->DatabaseName(), other);
}

TEST_F(ConfigTest, APickerCancelledOrAFolderThatIsGoneLeavesTheFolder) {
    StartWith({"Milk"}, {"North"}, "0");
    auto d = Open();
    dialogs->fileAnswers = {"", folder + "nowhere"};
    d->BitBtn4->click();
    d->BitBtn4->click();
    EXPECT_EQ(dialogs->Messages(), (QStringList{"Directory does not exit '' reset to default",
                                                "Directory does not exit '" + folder + "nowhere' reset to default"}));
    EXPECT_EQ(AppDirs->DBPath, DBPath());
    EXPECT_EQ(AppDirs->NewDBPath, DBPath()); // as the start-up save left it
    EXPECT_EQ(d->edDir->text(), DBPath());
}

TEST_F(ConfigTest, AFileThatCannotBeCopiedKeepsTheOldFolder) {
    StartWith({"Milk"}, {"North"}, "0");
    QTemporaryDir other;
    QDir(other.path()).mkdir("stores.txt"); // a folder in the way of one of the files
    auto d = Open();
    dialogs->fileAnswers = {other.path()};
    d->BitBtn4->click();
    EXPECT_EQ(dialogs->Messages(),
              QStringList{"Not all database copied to new directory. You may need to copy files by hand from " +
                          DBPath() + " to the new directory"});
    EXPECT_EQ(AppDirs->DBPath, DBPath());
    EXPECT_EQ(d->edDir->text(), DBPath());
}

TEST_F(ConfigTest, TheCloseBoxKeepsDeletedRowsAndSavesNoField) {
    StartWith({"Milk", "Bread"}, {"North", "Middle", "South"}, "0");
    AddItemRow("1", "Milk", "middle-milk", "1");
    AddItemRow("2", "Milk", "south-milk", "1");
    Exec("insert into item (Store, Department_id, Department, item_name) values ('0', '1', 'Bread', 'loaf')");
    const QByteArray departments = Get(DBPath() + "departments.txt");
    Preferences([this](TfrmConfigure *d) {
        d->Stores->setCurrentIndex(1);
        d->StoreDelete->click();
        d->BitBtn3->click();
        d->smtp_host->setText("not saved");
        d->ForceLogin->setChecked(true);
        dialogs->inputAnswers = {QString("Added")};
        d->StoreAdd->click();
        d->close();
    });
    EXPECT_EQ(Items(), QStringList{"1|south-milk"});
    EXPECT_EQ(Get(DBPath() + "departments.txt"), departments); // the department stays in the saved list
    EXPECT_EQ(AppConfig->Departments, (QStringList{"Milk", "Bread"}));
    EXPECT_EQ(AppConfig->SmtpHost, "");
    EXPECT_FALSE(AppConfig->ForceLogin);
    EXPECT_EQ(AppConfig->Stores, (QStringList{"North", "South"}));
    EXPECT_EQ(Ini("Email", "smtp_host"), "");
    // The main window shows the lists as they are now, and its view no longer the deleted rows.
    EXPECT_EQ(Entries(Form1->Store), (QStringList{"North", "South"}));
    EXPECT_EQ(Form1->ShopView->RecordCount(), 1);
}

TEST_F(ConfigTest, ARegularUserIsRefusedAndTheListsAreReloadedAllTheSame) {
    StartWith({"Milk"}, {"North"}, "0", true);
    User->AddUser("reg", "r", 0);
    ASSERT_TRUE(User->CheckLogin("reg", "r"));
    bool opened = false;
    // Closes the dialog should it open, so that the test cannot hang.
    QTimer::singleShot(0, [&opened] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            opened = true;
            w->close();
        }
    });
    AppConfig->Departments << "Bread"; // changed elsewhere (a restore, say): shown all the same
    Form1->Prefferences1->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened);
    EXPECT_EQ(Form1->findChild<TfrmConfigure *>(), nullptr);
    EXPECT_EQ(dialogs->Messages(), QStringList{"You need manager lever Access. Login First"});
    EXPECT_EQ(Entries(Form1->Department3), (QStringList{"Milk", "Bread"}));
}

TEST_F(ConfigTest, TheMainWindowReloadsItsListsAfterClose) {
    StartWith({"Milk", "Bread"}, {"North"}, "0");
    Preferences([this](TfrmConfigure *d) {
        dialogs->inputAnswers = {QString("South"), QString("Fruit")};
        d->StoreAdd->click();
        d->BitBtn2->click();
        d->Stores->setCurrentIndex(1);
        d->BitBtn1->click();
    });
    for (QListWidget *list : {Form1->Department, Form1->Department2, Form1->Department3})
        EXPECT_EQ(Entries(list), (QStringList{"Milk", "Bread", "Fruit"}));
    EXPECT_EQ(Form1->Department->currentRow(), 0);
    EXPECT_EQ(Entries(Form1->Store), (QStringList{"North", "South"}));
    EXPECT_EQ(Form1->Store->currentIndex(), 1);
    EXPECT_TRUE(Form1->ShopList->toPlainText().contains("South")) << Form1->ShopList->toPlainText().toStdString();
}

TEST_F(ConfigTest, RegisterAndRemoveTheStartAtLogon) {
    StartWith({"Milk"}, {"North"}, "0");
    auto d = Open();
    ASSERT_FALSE(QFile::exists(AutostartEntryPath()));
    d->BitBtn6->click();
    EXPECT_TRUE(QFile::exists(AutostartEntryPath()));
    d->BitBtn7->click();
    EXPECT_FALSE(QFile::exists(AutostartEntryPath()));
    EXPECT_TRUE(dialogs->shown.empty());
}

// A new user's first steps in an empty program folder: stores and departments in the dialog, then items.
TEST_F(ConfigTest, ANewUserSetsUpStoresAndDepartmentsAndAddsItems) {
    Start();
    EXPECT_EQ(Form1->Store->count(), 0);
    Preferences([this](TfrmConfigure *d) {
        dialogs->inputAnswers = {QString("Corner Shop"), QString("Market Stall")};
        d->StoreAdd->click();
        d->StoreAdd->click();
        d->PageControl1->setCurrentIndex(1);
        dialogs->inputAnswers = {QString("Dairy"), QString("Bakery"), QString("Fruit"), QString("Drinks"),
                                 QString("Frozen")};
        for (int i = 0; i < 5; ++i)
            d->BitBtn2->click();
        d->BitBtn1->click();
    });
    EXPECT_EQ(Entries(Form1->Store), (QStringList{"Corner Shop", "Market Stall"}));
    EXPECT_EQ(Form1->Store->currentIndex(), 0);
    EXPECT_EQ(Entries(Form1->Department), (QStringList{"Dairy", "Bakery", "Fruit", "Drinks", "Frozen"}));
    EXPECT_EQ(FileLines(DBPath() + "departments.txt").size(), 5);
    EXPECT_EQ(AppConfig->StoreID, "0");
    // Items through the Add Item dialog, into the third department.
    Form1->Department->setCurrentRow(2);
    for (const char *name : {"Apples", "Pears"}) {
        WhenModal([name](QWidget *w) {
            Child<QLineEdit>(w, "ItemName")->setText(name);
            QTest::mouseClick(Child<QPushButton>(w, "Button2"), Qt::LeftButton);
        });
        QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    }
    EXPECT_EQ(Rows("select Store, Department_id, Department, item_name from item order by ID"),
              (QStringList{"0|2|Fruit|Apples", "0|2|Fruit|Pears"}));
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

// After the database folder moved, every table owner works in the new folder: a reconcile writes its
// history row there (and none into the folder that was left), and the owners' queries point there.
TEST_F(ConfigTest, AfterAMoveEveryTableOwnerWorksInTheNewFolder) {
    StartWith({"Milk"}, {"North"}, "0");
    AddItemRow("0", "Milk", "cheese", "2");
    QTemporaryDir other;
    const QString target = Slash(other.path());
    Preferences([&](TfrmConfigure *d) {
        dialogs->fileAnswers = {other.path()};
        d->BitBtn4->click();
        d->BitBtn1->click();
    });
    EXPECT_TRUE(dialogs->Errors().isEmpty());
    for (TQuery *q : {Item->Table, Stock->Table, User->Table, Item->ShopList, Item->Manager})
        EXPECT_EQ(q->DatabaseName(), target) << q->objectName().toStdString();
    ReconcileAll();
    EXPECT_TRUE(dialogs->Errors().isEmpty());
    EXPECT_EQ(Sqlite(target + "stock.db", "select Store, item_name, Count_New from stock"), QStringList{"0|cheese|2"});
    EXPECT_EQ(Sqlite(target + "item.db", "select Count_New, Count_InStore from item"), QStringList{"0.0|2.0"});
    EXPECT_TRUE(Sqlite(DBPath() + "stock.db", "select count(*) from stock") == QStringList{"0"});
    EXPECT_EQ(Sqlite(DBPath() + "item.db", "select Count_New from item"), QStringList{"2.0"});
}

// The copy of a move takes the tables through the engine's consistent copy and every other plain file
// as it is; journals and half-built tables stay behind.
TEST_F(ConfigTest, AMoveCopiesTablesAndPlainFilesButNoWorkFiles) {
    StartWith({"Milk"}, {"North"}, "0");
    AddItemRow("0", "Milk", "cheese", "2");
    Put(DBPath() + "item.db-journal", "stale journal");
    Put(DBPath() + ".item.db-new-1234", "half a table");
    Put(DBPath() + "Thumbs.db", "not a table");
    QTemporaryDir other;
    const QString target = Slash(other.path());
    auto d = Open();
    dialogs->fileAnswers = {other.path()};
    d->BitBtn4->click();
    EXPECT_TRUE(dialogs->Messages().isEmpty()) << dialogs->Messages().join("\n").toStdString();
    EXPECT_EQ(AppDirs->DBPath, target);
    EXPECT_EQ(Get(target + "item.db-journal"), "<missing>");
    EXPECT_EQ(Get(target + ".item.db-new-1234"), "<missing>");
    EXPECT_EQ(Get(target + "Thumbs.db"), "not a table");
    EXPECT_EQ(Sqlite(target + "item.db", "pragma integrity_check"), QStringList{"ok"});
    EXPECT_EQ(Sqlite(target + "item.db", "select item_name from item"), QStringList{"cheese"});
    EXPECT_EQ(FileLines(target + "stores.txt"), QStringList{"North"});
}

// A folder that already holds a database brings its own lists: the dialog and the main window show
// them, this installation's store is found there by its name (said once), and "Close" writes nothing
// of this installation's lists over them.
TEST_F(ConfigTest, AFolderWithADatabaseBringsItsOwnListsAndKeepsThem) {
    WriteLists({"Milk", "Bread"}, {"North", "South"});
    WriteFile("Config/application.ini", "[Store]\r\nname=North\r\nID=0\r\n");
    Start();
    dialogs->ClearShown();
    QTemporaryDir otherProgram;
    const QString other = Slash(otherProgram.path()) + "DB/";
    MakeDatabase(other, "Their Shop\r\nNorth\r\nDepot\r\n", "Veg\r\nFish\r\n");
    const QByteArray stores = Get(other + "stores.txt"), departments = Get(other + "departments.txt");
    Preferences([&](TfrmConfigure *d) {
        dialogs->fileAnswers = {other};
        d->BitBtn4->click();
        EXPECT_EQ(Entries(d->Stores), (QStringList{"Their Shop", "North", "Depot"}));
        EXPECT_EQ(d->Stores->currentText(), "North");
        EXPECT_EQ(Entries(d->Departments), (QStringList{"Veg", "Fish"}));
        d->BitBtn1->click();
    });
    EXPECT_EQ(dialogs->Messages(),
              QStringList{"The store list has changed: this installation's store \"North\" is now entry 2 of the list "
                          "(it was entry 1). The program goes on with \"North\"."});
    EXPECT_EQ(Get(other + "stores.txt"), stores);
    EXPECT_EQ(Get(other + "departments.txt"), departments);
    EXPECT_EQ(FileLines(DBPath() + "stores.txt"), (QStringList{"North", "South"})); // the old folder's stay too
    EXPECT_EQ(Entries(Form1->Store), (QStringList{"Their Shop", "North", "Depot"}));
    EXPECT_EQ(Form1->Store->currentText(), "North");
    EXPECT_EQ(Entries(Form1->Department), (QStringList{"Veg", "Fish"}));
    EXPECT_EQ(Ini("Store", "ID"), "1");
    EXPECT_EQ(Ini("Store", "name"), "North");
    EXPECT_EQ(Ini("Application", "User_DB"), other);
}

// This installation's store is found by its name at start-up when another installation deleted a store
// before it; a name no longer listed keeps the number. The move is said once.
struct RefindCase {
    const char *name, *id;           // application.ini before the start
    const char *foundId, *foundName; // and after it
    bool said;
};
void PrintTo(const RefindCase &c, std::ostream *os) {
    *os << c.name << " at " << c.id;
}
class RefindStoreTest : public ConfigTest, public ::testing::WithParamInterface<RefindCase> {};

TEST_P(RefindStoreTest, TheStoreIsFoundByItsNameAtStartUp) {
    const RefindCase c = GetParam();
    WriteLists({"Milk"}, {"North", "South", "Depot"});
    WriteFile("Config/application.ini", QString("[Store]\r\nname=%1\r\nID=%2\r\n").arg(c.name, c.id));
    Start();
    EXPECT_EQ(AppConfig->StoreID, c.foundId);
    EXPECT_EQ(AppConfig->StoreName, c.foundName);
    EXPECT_EQ(Form1->Store->currentIndex(), QString(c.foundId).toInt());
    EXPECT_EQ(Ini("Store", "ID"), c.foundId);
    EXPECT_EQ(dialogs->Messages().size(), c.said ? 1 : 0) << dialogs->Messages().join("\n").toStdString();
    // Said once: the next start finds the store where it was left.
    FreeProgram();
    dialogs->ClearShown();
    Start();
    EXPECT_EQ(AppConfig->StoreID, c.foundId);
    EXPECT_TRUE(dialogs->Messages().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefindStoreTest,
                         ::testing::Values(RefindCase{"South", "1", "1", "South", false},  // where it was
                                           RefindCase{"Depot", "3", "2", "Depot", true},   // beyond the end
                                           RefindCase{"South", "2", "1", "South", true},   // a store before it went
                                           RefindCase{"Renamed", "1", "1", "Renamed", false} // no longer listed: the number holds
                                           ));

// Another installation deletes a store: the later stores' items and history move, and this
// installation, started afterwards, finds its store by name.
TEST_F(ConfigTest, AStoreDeletedElsewhereIsFollowedByName) {
    StartWith({"Milk"}, {"North", "Middle", "South"}, "0");
    AddItemRow("2", "Milk", "s-milk", "1");
    Stock->AddStockRow("2", "Milk", "s-milk", "1", "2", "1.5");
    // This installation's settings say South (2), as another installation's would.
    Preferences([&](TfrmConfigure *d) {
        d->Stores->setCurrentIndex(2);
        d->BitBtn1->click();
    });
    EXPECT_EQ(Ini("Store", "name"), "South");
    // "The other installation" deletes Middle.
    auto d = Open();
    d->Stores->setCurrentIndex(1);
    d->StoreDelete->click();
    d.reset();
    EXPECT_EQ(Sqlite(DBPath() + "stock.db", "select Store from stock"), QStringList{"1"});
    EXPECT_EQ(Sqlite(DBPath() + "item.db", "select Store from item"), QStringList{"1"});
    // Back to the number the other installation still has, and a new start.
    TIniFile ini(folder + "Config/application.ini");
    ini.WriteString("Store", "ID", "2");
    ini.UpdateFile();
    FreeProgram();
    dialogs->ClearShown();
    Start();
    EXPECT_EQ(AppConfig->StoreID, "1");
    EXPECT_EQ(Form1->Store->currentText(), "South");
    EXPECT_EQ(dialogs->Messages().size(), 1);
}

// The reconcile window offers the stores as Preferences left them: a store added there is reconciled at
// once, its history row under its number.
TEST_F(ConfigTest, AStoreAddedInPreferencesCanBeReconciledAtOnce) {
    StartWith({"Milk"}, {"North"}, "0");
    Preferences([&](TfrmConfigure *d) {
        dialogs->inputAnswers = {QString("South")};
        d->StoreAdd->click();
        d->BitBtn1->click();
    });
    AddItemRow("1", "Milk", "south-milk", "3");
    QStringList offered;
    WhenModal([&offered](QWidget *) {
        for (int i = 0; i < Item->Store->count(); ++i)
            offered << Item->Store->itemText(i);
        Item->Store->setCurrentIndex(2);
        QTest::mouseClick(Item->SpeedButton2, Qt::LeftButton);
        QTest::mouseClick(Item->Button2, Qt::LeftButton);
    });
    Form1->btnItemClick();
    EXPECT_EQ(offered, (QStringList{"All Stores", "North", "South"}));
    EXPECT_TRUE(dialogs->Errors().isEmpty());
    EXPECT_EQ(Sqlite(DBPath() + "stock.db", "select Store, item_name, Count_New from stock"), QStringList{"1|south-milk|3"});
    // A store deleted in Preferences leaves the box, and the window keeps the store chosen in it.
    Preferences([&](TfrmConfigure *d) {
        d->Stores->setCurrentIndex(0);
        d->StoreDelete->click();
        d->BitBtn1->click();
    });
    offered.clear();
    WhenModal([&offered](QWidget *) {
        for (int i = 0; i < Item->Store->count(); ++i)
            offered << Item->Store->itemText(i);
        Item->Button1->click();
    });
    Form1->btnItemClick();
    EXPECT_EQ(offered, (QStringList{"All Stores", "South"}));
    EXPECT_EQ(Item->Store->currentText(), "South");
}

// A fresh installation says in its main window what to do first, until there is a store.
TEST_F(ConfigTest, AFreshInstallationSaysWhatToDoFirst) {
    Start();
    Form1->showNormal();
    ASSERT_NE(Form1->FirstSteps, nullptr);
    EXPECT_TRUE(Form1->FirstSteps->isVisible());
    EXPECT_TRUE(Form1->FirstSteps->text().contains("Settings &gt; Preferences"));
    EXPECT_TRUE(Form1->FirstSteps->text().contains("Departments"));
    Preferences([&](TfrmConfigure *d) {
        dialogs->inputAnswers = {QString("Corner Shop")};
        d->StoreAdd->click();
        d->BitBtn1->click();
    });
    EXPECT_FALSE(Form1->FirstSteps->isVisible());
    FreeProgram();
    Start();
    Form1->showNormal();
    EXPECT_FALSE(Form1->FirstSteps->isVisible());
}

// Department names go into a column of 64 characters and are found by it: a longer one is refused.
TEST_F(ConfigTest, ADepartmentNameLongerThanItsColumnIsRefused) {
    StartWith({"Milk"}, {"North"}, "0");
    auto d = Open();
    dialogs->inputAnswers = {QString(65, 'x'), QString(64, 'y')};
    d->BitBtn2->click();
    d->BitBtn2->click();
    EXPECT_EQ(dialogs->Messages(), QStringList{"A department name can be at most 64 characters long."});
    EXPECT_EQ(Entries(d->Departments), (QStringList{"Milk", QString(64, 'y')}));
}

// Renders the six pages to PNG for a person to look at (not part of the normal run: start with
// --gtest_also_run_disabled_tests --gtest_filter='*RenderSettings*'; files go to $LARDERLY_SHOTS or /tmp).
TEST_F(ConfigTest, DISABLED_RenderSettingsPages) {
    const QString out = qEnvironmentVariable("LARDERLY_SHOTS", "/tmp") + "/";
    WriteFile("Config/application.ini", "[Email]\r\nsmtp_host=smtp.example.org\r\nsmtp_port=587\r\nshoplist=buyer@example.org\r\n"
                                        "smtp_YourName=Shop Owner\r\nsmtp_userid=shop\r\nsmtp_password=secret\r\n[Store]\r\nID=0\r\n");
    WriteLists({"Dairy", "Fresh fruit", "Bakery", "Dry goods", "Frozen"}, {"Corner Shop", "Market Stall"});
    Start();
    User->AddUser("ann", "a", 2);
    User->AddUser("bob", "b", 0);
    auto d = Open();
    d->show();
    for (int i = 0; i < d->PageControl1->count(); ++i) {
        d->PageControl1->setCurrentIndex(i);
        QCoreApplication::processEvents();
        d->grab().save(out + QString("larderly_settings_%1.png").arg(i + 1));
    }
}

} // namespace
