// Edit > Undo: every kind of stock change taken back through the windows (the rows as stored, read with
// the sqlite3 program, and what the windows show), the menu entry that names it, the refusal when
// another installation changed a row since, and the one transaction an undo is.
#include "engine/SqliteConnection.h"
#include "ProgramHarness.h"

#include "uUndo.h"

#include "controls/TPBNumEdit.h"
#include "controls/TSpinEdit.h"
#include "data/TDBCtrlGrid.h"
#include "data/TDBGrid.h"
#include "data/TDBText.h"
#include "engine/Connection.h"
#include "uItemAdd.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QToolButton>

namespace {

const QDateTime kMonday(QDate(2007, 1, 1), QTime(10, 30));

// ---- what the windows show
std::string ViewRows() {
    TQuery *v = Form1->ShopView;
    QStringList rows;
    for (int r = 0; r < v->RecordCount(); ++r) {
        QStringList cells;
        for (const char *field : {"ID", "item_name", "Count_InStore", "Count_New", "count_default", "Note"})
            cells << v->TextAt(r, v->FieldByName(field).Index());
        rows << cells.join('|');
    }
    return rows.join('\n').toStdString();
}
std::string Panel() {
    return QString("%1|%2|%3|%4")
        .arg(Form1->Count_inStore->Value())
        .arg(Form1->Count_New->Value())
        .arg(Form1->Count_Default->Value())
        .arg(Form1->Price->Value())
        .toStdString();
}
std::string Caption() {
    return Form1->Undo1->text().toStdString();
}

// ---- driving the windows
void Undo() { Form1->Undo1->trigger(); }
// The Manager View page with one department's rows, and a click on one row's item name.
void ShowDepartment(int row) {
    QTest::mouseClick(Form1->Image4, Qt::LeftButton);
    QListWidget *list = Form1->Department2;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}
void ClickName(int row) {
    TDBCtrlGrid *grid = Form1->DBCtrlGrid2;
    const QRect rect = grid->PanelLabelRect(row);
    if (row == Form1->ShopView->CurrentIndex())
        QTest::mouseClick(Form1->DBText2, Qt::LeftButton, {}, Form1->DBText2->mapFrom(grid->viewport(), rect.center()));
    else
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
}
void Type(TSpinEdit *edit, const char *text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}
// The reconcile window, opened with "Reconcile", `body` run while it is shown, closed with "Save".
void InReconcileWindow(const std::function<void()> &body) {
    QTest::mouseClick(Form1->Image4, Qt::LeftButton);
    WhenModal([&](QWidget *) {
        body();
        QTest::mouseClick(Item->Button2, Qt::LeftButton);
    });
    QTest::mouseClick(Form1->Button3, Qt::LeftButton);
}
void ReconcileAll(QToolButton *button) {
    InReconcileWindow([button] {
        Item->All->setChecked(true);
        QTest::mouseClick(button, Qt::LeftButton);
        Item->All->setChecked(false);
    });
}
void AddItemNamed(const QString &name) {
    WhenModal([name](QWidget *w) {
        auto *dialog = qobject_cast<TItemAdd *>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->ItemName->setText(name);
        QTest::mouseClick(dialog->Button2, Qt::LeftButton);
    });
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
}

class UndoTest : public ProgramTest {
public:
    int milk = 0, eggs = 0, bread = 0, kiwi = 0;

    // Two stores, three departments; this installation's store is North (0), shown in the store box.
    // North has Milk and Eggs to buy and Bread with no count to buy at all (null); South has Kiwi.
    void StartShop() {
        SetClockForTests([] { return kMonday; });
        WriteLists({"Dairy", "Bakery", "Fruit"}, {"North", "South"});
        WriteSettings("0");
        Start();
        Form1->activateWindow();
        QApplication::setActiveWindow(Form1);
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
        milk = AddItemRow("0", "Dairy", "Milk", "3", "5", "10", "2");
        eggs = AddItemRow("0", "Dairy", "Eggs", "2", "1", "12", "3.25");
        bread = AddItemRow("0", "Bakery", "Bread", "", "0", "2", "1.5");
        kiwi = AddItemRow("1", "Fruit", "Kiwi", "4", "0", "0", "0.5");
        Exec(QString("update item set Note = 'semi-skimmed' where ID=%1").arg(milk));
        Form1->ShopView->Refresh();
        Form1->StoreListClick();
    }

protected:

    // ---- what is stored, read by the sqlite3 program (nulls shown as NULL)
    QString TableFileOf(const QString &table) const {
        for (const QString &name : QDir(DBPath()).entryList({"*.db"}, QDir::Files))
            if (name.compare(table + ".db", Qt::CaseInsensitive) == 0)
                return DBPath() + name;
        return DBPath() + table + ".db";
    }
    std::string Sqlite3(const QString &table, const QString &sql) {
        QProcess p;
        p.start("sqlite3", {"-cmd", ".nullvalue NULL", TableFileOf(table), sql});
        EXPECT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput().toStdString();
    }
    // Every row of both stock tables, every column.
    std::string Stored() {
        return Sqlite3("item", "select * from item order by ID") + "--\n" +
               Sqlite3("stock", "select * from stock order by ID");
    }

    void ExpectNoBoxes() {
        EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join(" // ").toStdString();
        EXPECT_TRUE(dialogs->Messages().isEmpty()) << dialogs->Messages().join(" // ").toStdString();
    }
};

// ---------------------------------------------------------------------------------------------
// Each kind of change, taken back

struct CommandCase {
    const char *name;
    std::function<void()> prepare; // brings the windows where the command is given
    std::function<void()> command;
    const char *caption;           // the menu entry once it is done
    bool panelShown;               // the item panel shows the row the command changed
};
void PrintTo(const CommandCase &c, std::ostream *os) {
    *os << c.name;
}
class UndoCommandTest : public UndoTest, public ::testing::WithParamInterface<CommandCase> {};

// The command changes the stored rows; Undo puts every row and column back exactly as it was (nulls
// stay null, deleted rows come back with their ID, history rows go), and the views, the list text and
// the item panel show it at once.
TEST_P(UndoCommandTest, UndoPutsBackEveryRowAndTheWindowsShowIt) {
    const CommandCase &c = GetParam();
    StartShop();
    if (c.prepare)
        c.prepare();
    const std::string stored = Stored();
    const std::string view = ViewRows();
    const QStringList memo = MemoLines();
    const std::string panel = Panel();
    EXPECT_EQ(Caption(), "Undo");
    EXPECT_FALSE(Form1->Undo1->isEnabled());

    c.command();
    ASSERT_NE(Stored(), stored) << "the command changed nothing";
    EXPECT_EQ(Caption(), c.caption);
    EXPECT_TRUE(Form1->Undo1->isEnabled());

    Undo();
    EXPECT_EQ(Stored(), stored);
    EXPECT_EQ(ViewRows(), view);
    EXPECT_EQ(MemoLines(), memo);
    if (c.panelShown) {
        EXPECT_EQ(Panel(), panel);
    }
    EXPECT_EQ(Caption(), "Undo");
    EXPECT_FALSE(Form1->Undo1->isEnabled());
    ExpectNoBoxes();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UndoCommandTest,
    ::testing::Values(
        CommandCase{"ReconcileStep", nullptr,
                    [] { InReconcileWindow([] { QTest::mouseClick(Item->SpeedButton2, Qt::LeftButton); }); },
                    "Undo Reconcile of Milk", false},
        CommandCase{"ReconcileAll", nullptr, [] { ReconcileAll(Item->SpeedButton1); }, "Undo Reconcile of 2 items",
                    false},
        // Texts beyond ASCII (names, notes) are recorded and put back byte for byte.
        CommandCase{"ReconcileAllOfItemsNamedInOtherAlphabets",
                    [] {
                        TQuery q;
                        q.SetDatabaseName(AppDirs->DBPath);
                        q.SetSQL(QString::fromUtf8("update item set item_name = 'Crème brûlée ☕', Note = 'Ελληνικά' "
                                                   "where item_name = 'Milk'"));
                        q.ExecSQL();
                        Form1->ShopView->Refresh();
                        Form1->StoreListClick();
                    },
                    [] { ReconcileAll(Item->SpeedButton2); }, "Undo Reconcile of 2 items", false},
        CommandCase{"AutoGenerate", nullptr, [] { QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton); },
                    "Undo Auto Generate of 3 items", false},
        CommandCase{"ClearShoppingList", nullptr, [] { QTest::mouseClick(Form1->BitBtn3, Qt::LeftButton); },
                    "Undo Clear of 3 items", false},
        CommandCase{"ItemPanel",
                    [] {
                        ShowDepartment(0);
                        ClickName(0);
                    },
                    [] {
                        Type(Form1->Count_inStore, "9");
                        Form1->Price->SetValue(1.75);
                        QTest::mouseClick(Form1->SpeedButton4, Qt::LeftButton);
                    },
                    "Undo Change of Milk", true},
        CommandCase{"AddItem", nullptr, [] { AddItemNamed("Tea"); }, "Undo Add of Tea", false},
        CommandCase{"DeleteButton",
                    [] {
                        ShowDepartment(0);
                        ClickName(1);
                    },
                    [] { QTest::mouseClick(Form1->Button4, Qt::LeftButton); }, "Undo Delete of Eggs", false},
        CommandCase{"InventoryGridCtrlDelete",
                    [] {
                        QTest::mouseClick(Form1->Image3, Qt::LeftButton);
                        QListWidget *list = Form1->Department3;
                        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                          list->visualItemRect(list->item(0)).center());
                    },
                    [] { QTest::keyClick(Form1->ShopGrid, Qt::Key_Delete, Qt::ControlModifier); },
                    "Undo Delete of Milk", false},
        CommandCase{"ReconcileWindowCtrlDelete", nullptr,
                    [] {
                        InReconcileWindow(
                            [] { QTest::keyClick(Item->GridNew, Qt::Key_Delete, Qt::ControlModifier); });
                    },
                    "Undo Delete of Milk", false}));

// Commands are taken back newest first, one at a time, each entry naming the next; Ctrl+Z does what
// the menu does. The Edit menu stands between File and Settings.
TEST_F(UndoTest, CommandsAreTakenBackNewestFirstAndTheMenuNamesEach) {
    StartShop();
    QStringList menus;
    for (QAction *a : Form1->MainMenu1->actions())
        menus << a->text();
    EXPECT_EQ(menus.mid(0, 3), (QStringList{"&File", "&Edit", "&Settings"}));
    EXPECT_EQ(Form1->Undo1->shortcut(), QKeySequence(QKeySequence::Undo));

    const std::string start = Stored();
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton); // Auto Generate: Milk 5, Eggs 11, Bread 2
    const std::string generated = Stored();
    ReconcileAll(Item->SpeedButton2); // Add >: every listed item of North
    Exec(QString("update item set item_name = 'Fish & Chips' where ID=%1").arg(bread));
    const std::string renamed = Stored();
    auto unrenamed = [this] { return QString::fromStdString(Stored()).replace("Fish & Chips", "Bread").toStdString(); };
    AddItemNamed(QString(50, QChar('x')));
    EXPECT_EQ(Caption(), "Undo Add of " + std::string(40, 'x') + "…");
    Undo();
    EXPECT_EQ(Stored(), renamed);
    EXPECT_EQ(Caption(), "Undo Reconcile of 3 items");

    Form1->ShopView->Refresh();
    ShowDepartment(1); // Bakery: the renamed Bread
    ClickName(0);
    Type(Form1->Count_Default, "7");
    QTest::mouseClick(Form1->SpeedButton4, Qt::LeftButton);
    EXPECT_EQ(Caption(), "Undo Change of Fish && Chips"); // shown as one ampersand

    QApplication::setActiveWindow(Form1); // again, after the dialogs
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    Form1->ShopGrid->setFocus(); // not a text box, whose own Ctrl+Z takes back typing
    QTest::keyClick(Form1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Stored(), renamed);
    EXPECT_EQ(Caption(), "Undo Reconcile of 3 items");
    QTest::keyClick(Form1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(unrenamed(), generated);
    EXPECT_EQ(Caption(), "Undo Auto Generate of 3 items");
    QTest::keyClick(Form1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(unrenamed(), start);
    EXPECT_EQ(Caption(), "Undo");
    QTest::keyClick(Form1, Qt::Key_Z, Qt::ControlModifier); // nothing left: nothing happens
    EXPECT_EQ(unrenamed(), start);
    ExpectNoBoxes();
}

// A command that changed nothing (Auto Generate twice) is no entry of its own: Undo takes back the
// one that did.
TEST_F(UndoTest, ACommandThatChangedNothingIsNoEntry) {
    StartShop();
    const std::string start = Stored();
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    EXPECT_EQ(UndoList.Count(), 1);
    Undo();
    EXPECT_EQ(Stored(), start);
    EXPECT_EQ(UndoList.Count(), 0);
}

// ---------------------------------------------------------------------------------------------
// Another installation's changes

struct RefusalCase {
    const char *name;
    std::function<void(UndoTest &)> command;
    std::function<void(UndoTest &, Connection &)> otherChange;
    const char *caption;
    const char *why;
};
void PrintTo(const RefusalCase &c, std::ostream *os) {
    *os << c.name;
}
class UndoRefusalTest : public UndoTest, public ::testing::WithParamInterface<RefusalCase> {};

// Another installation changed one of the command's rows since: Undo says so, naming the item, writes
// nothing at all (the rows it could have put back stay as they are), and the command leaves the list.
TEST_P(UndoRefusalTest, UndoIsRefusedNamingTheItemAndNothingIsUndone) {
    const RefusalCase &c = GetParam();
    StartShop();
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton); // an earlier entry, next once the refused one is gone
    c.command(*this);
    ASSERT_EQ(Caption(), c.caption);
    SqliteConnection other(AppDirs->DBPath);
    c.otherChange(*this, other);
    const std::string stored = Stored();

    Undo();
    const QString what = QString(c.caption).mid(5);
    EXPECT_EQ(dialogs->Messages(), QStringList{QString("Cannot undo %1: %2 Nothing was undone; %1 is taken off the "
                                                       "undo list.")
                                                   .arg(what, c.why)});
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join(" // ").toStdString();
    EXPECT_EQ(Stored(), stored);
    EXPECT_EQ(Caption(), "Undo Auto Generate of 3 items");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, UndoRefusalTest,
    ::testing::Values(
        RefusalCase{"ACountOfAReconciledItem",
                    [](UndoTest &) { ReconcileAll(Item->SpeedButton2); },
                    [](UndoTest &t, Connection &other) {
                        other.Exec(QString("update item set Count_InStore = 99 where ID=%1").arg(t.eggs));
                    },
                    "Undo Reconcile of 3 items", "Eggs has been changed by another user since."},
        RefusalCase{"AHistoryRowDeleted",
                    [](UndoTest &) { ReconcileAll(Item->SpeedButton1); },
                    [](UndoTest &t, Connection &other) {
                        other.Exec(QString("delete from stock where Item_id = '%1'").arg(t.milk));
                    },
                    "Undo Reconcile of 3 items",
                    "The history row of Milk has been changed or deleted by another user since."},
        RefusalCase{"AnAddedItemChanged", [](UndoTest &) { AddItemNamed("Tea"); },
                    [](UndoTest &, Connection &other) {
                        other.Exec("update item set Note = 'green' where item_name = 'Tea'");
                    },
                    "Undo Add of Tea", "Tea has been changed or deleted by another user since."},
        RefusalCase{"AChangedItemDeleted",
                    [](UndoTest &) {
                        ShowDepartment(0);
                        ClickName(0);
                        Type(Form1->Count_Default, "4");
                        QTest::mouseClick(Form1->SpeedButton4, Qt::LeftButton);
                    },
                    [](UndoTest &t, Connection &other) {
                        other.Exec(QString("delete from item where ID=%1").arg(t.milk));
                    },
                    "Undo Change of Milk", "Milk has been deleted by another user since."},
        RefusalCase{"ADeletedItemStoredAgain",
                    [](UndoTest &) {
                        ShowDepartment(0);
                        ClickName(1);
                        QTest::mouseClick(Form1->Button4, Qt::LeftButton);
                    },
                    [](UndoTest &t, Connection &other) {
                        other.Exec(QString("insert into item (ID, Store, item_name) values (%1, '0', 'Duck eggs')")
                                       .arg(t.eggs));
                    },
                    "Undo Delete of Eggs", "Eggs has been stored again by another user since."}));

// A change of another column of the same row is no reason to refuse: the command's columns are put
// back and the other installation's change stays.
TEST_F(UndoTest, AnotherInstallationsChangeToOtherColumnsIsKept) {
    StartShop();
    const std::string counts = Sqlite3("item", "select ID, Count_New from item order by ID");
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    SqliteConnection other(AppDirs->DBPath);
    other.Exec(QString("update item set Note = 'organic', Price = 2.2 where ID=%1").arg(milk));
    Undo();
    ExpectNoBoxes();
    EXPECT_EQ(Sqlite3("item", "select ID, Count_New from item order by ID"), counts);
    EXPECT_EQ(Sqlite3("item", QString("select Note, Price from item where ID=%1").arg(milk)), "organic|2.2\n");
}

// ---------------------------------------------------------------------------------------------
// One transaction

// The history table refuses to let go of Milk's row, the last row the undo of an "All" pass takes
// back: the items and the history rows it had already put back are rolled back with it, the error is
// shown, and the command stays on the list, to be undone once the table lets it.
TEST_F(UndoTest, AnUndoThatFailsPartWayLeavesEveryRowAsItWas) {
    StartShop();
    const std::string start = Stored();
    ReconcileAll(Item->SpeedButton2);
    const std::string reconciled = Stored();
    ASSERT_EQ(Caption(), "Undo Reconcile of 2 items");
    Session.Close();
    Sqlite3("stock", "create trigger keep_milk before delete on stock when old.item_name = 'Milk' "
                     "begin select raise(abort, 'history kept'); end;");

    Undo();
    ASSERT_EQ(dialogs->Errors().size(), 1);
    EXPECT_TRUE(dialogs->Errors().first().contains("history kept")) << dialogs->Errors().first().toStdString();
    EXPECT_EQ(Stored(), reconciled);
    EXPECT_EQ(Caption(), "Undo Reconcile of 2 items");

    Session.Close();
    Sqlite3("stock", "drop trigger keep_milk;");
    Undo();
    EXPECT_EQ(Stored(), start);
    EXPECT_EQ(Caption(), "Undo");
    EXPECT_EQ(dialogs->Errors().size(), 1);
}

// Auto Generate that stops at a row the table refuses keeps the rows written before it; Undo takes
// back exactly those.
TEST_F(UndoTest, APassThatStoppedPartWayIsTakenBackAsFarAsItWent) {
    StartShop();
    const std::string start = Stored();
    Session.Close();
    Sqlite3("item", "create trigger refuse_eggs before update on item when new.item_name = 'Eggs' and "
                    "new.Count_New = 11 begin select raise(abort, 'row refused'); end;");
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    ASSERT_EQ(dialogs->Errors().size(), 1);
    EXPECT_EQ(Sqlite3("item", "select item_name, Count_New from item order by ID"),
              "Milk|5.0\nEggs|2.0\nBread|NULL\nKiwi|4.0\n");
    EXPECT_EQ(Caption(), "Undo Auto Generate of Milk");
    Undo();
    EXPECT_EQ(Stored(), start);
    EXPECT_EQ(dialogs->Errors().size(), 1);
}

// Restoring a backup or clearing the database replaces the data as a whole: nothing of before can be
// taken back afterwards.
TEST_F(UndoTest, ClearingTheDatabaseEmptiesTheList) {
    StartShop();
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    ASSERT_TRUE(Form1->Undo1->isEnabled());
    Form1->ClearDatabase1->trigger();
    ASSERT_EQ(Sqlite3("item", "select count(*) from item"), "0\n");
    EXPECT_EQ(Caption(), "Undo");
    EXPECT_FALSE(Form1->Undo1->isEnabled());
}

// Changes recorded in one database folder are not taken back in another (the settings moved the
// database): the list forgets them.
TEST_F(UndoTest, ChangesOfAnotherDatabaseFolderAreForgotten) {
    StartShop();
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    ASSERT_TRUE(UndoList.CanUndo());
    const QString own = AppDirs->DBPath;
    AppDirs->DBPath = folder + "Elsewhere/";
    EXPECT_EQ(UndoList.MenuCaption(), "Undo");
    EXPECT_FALSE(UndoList.CanUndo());
    AppDirs->DBPath = own;
    EXPECT_FALSE(UndoList.CanUndo());
}

// The list keeps the newest commands: at most a hundred, and not more rows together than it may hold
// (a command of more rows than that alone still stays, being the newest).
TEST(UndoListTest, TheOldestCommandsGoFirst) {
    auto rows = [](size_t n) {
        std::vector<TUndoRow> r(n);
        for (size_t i = 0; i < n; ++i)
            r[i].table = "item", r[i].id = static_cast<qint64>(i);
        return r;
    };
    for (int i = 0; i < TUndoList::kMaxCommands + 5; ++i)
        UndoList.Record(QString("Change %1").arg(i), "DB/", rows(1));
    EXPECT_EQ(UndoList.Count(), TUndoList::kMaxCommands);
    UndoList.Record("Clear", "DB/", rows(TUndoList::kMaxRows - 10));
    EXPECT_EQ(UndoList.Count(), 11); // ten of the single rows fit beside it
    UndoList.Record("Auto Generate", "DB/", rows(TUndoList::kMaxRows + 1));
    EXPECT_EQ(UndoList.Count(), 1);
    EXPECT_EQ(UndoList.MenuCaption().toStdString(), "Undo Auto Generate of 500001 items");
    UndoList.Clear();
}

// Auto Generate and Clear, each one statement, on a folder and on a server alike: the counts they wrote
// are taken back newest first (a count that was null is null again), and an undo is refused when
// another installation changed one of the command's rows since.
class UndoBothTest : public ProgramBothTest {};
INSTANTIATE_ON_BOTH_BACKENDS(UndoBothTest);

TEST_P(UndoBothTest, AutoGenerateAndClearAreTakenBackOnEitherBackEnd) {
    SetClockForTests([] { return kMonday; });
    WriteLists({"Dairy", "Bakery", "Fruit"}, {"North", "South"});
    WriteSettings("0");
    Start();
    AddItemRow("0", "Dairy", "Milk", "3", "5", "10", "2");
    AddItemRow("0", "Dairy", "Eggs", "2", "1", "12", "3.25");
    AddItemRow("0", "Bakery", "Bread", "", "0", "2", "1.5");
    AddItemRow("1", "Fruit", "Kiwi", "4", "0", "0", "0.5");
    AddItemRow("0", "Fruit", "Plums", "1", "3", "3", "1");
    Form1->ShopView->Refresh();
    const auto counts = [this] {
        return Rows("select item_name, Count_New, Count_InStore, count_default from item order by ID").join(" ");
    };
    const QString start = counts();
    ASSERT_EQ(start, "Milk|3|5|10 Eggs|2|1|12 Bread||0|2 Kiwi|4|0|0 Plums|1|3|3");

    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    const QString generated = counts();
    EXPECT_EQ(generated, "Milk|5|5|10 Eggs|11|1|12 Bread|2|0|2 Kiwi|4|0|0 Plums|1|3|3");
    EXPECT_EQ(Caption(), "Undo Auto Generate of 3 items");
    QTest::mouseClick(Form1->BitBtn3, Qt::LeftButton);
    EXPECT_EQ(counts(), "Milk|0|5|10 Eggs|0|1|12 Bread|0|0|2 Kiwi|4|0|0 Plums|0|3|3");
    EXPECT_EQ(Caption(), "Undo Clear of 4 items");
    Undo();
    EXPECT_EQ(counts(), generated);
    Undo();
    EXPECT_EQ(counts(), start);
    EXPECT_EQ(Caption(), "Undo");

    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    OpenDatabase(AppDirs->DBPath)->Exec("update item set Count_New = 7 where item_name = 'Eggs'");
    Undo();
    EXPECT_EQ(dialogs->Messages(),
              QStringList{"Cannot undo Auto Generate of 3 items: Eggs has been changed by another user since. "
                          "Nothing was undone; Auto Generate of 3 items is taken off the undo list."});
    EXPECT_EQ(counts(), "Milk|5|5|10 Eggs|7|1|12 Bread|2|0|2 Kiwi|4|0|0 Plums|1|3|3");
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join(" // ").toStdString();
}

// Renders the main window with its Edit menu open, as a user sees the entry after a reconcile, for a
// look (run by hand: --gtest_also_run_disabled_tests, pictures in $LARDERLY_SHOTS or /tmp).
TEST_F(UndoTest, DISABLED_RenderTheEditMenu) {
    const QString out = qEnvironmentVariable("LARDERLY_SHOTS", "/tmp") + "/";
    StartShop();
    Form1->resize(1024, 600);
    Form1->showNormal();
    ReconcileAll(Item->SpeedButton2);
    QApplication::setActiveWindow(Form1);
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    Form1->Edit2->popup(Form1->mapToGlobal(Form1->MainMenu1->actionGeometry(Form1->Edit2->menuAction()).bottomLeft()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1->Edit2));
    QCoreApplication::processEvents();
    QPixmap shot = Form1->grab();
    {
        QPainter p(&shot);
        p.drawPixmap(Form1->mapFromGlobal(Form1->Edit2->pos()), Form1->Edit2->grab());
    }
    shot.save(out + "larderly_undo_menu.png");
    Form1->Edit2->hide();
    Undo();
    Form1->ShopView->Refresh();
    QCoreApplication::processEvents();
    Form1->grab().save(out + "larderly_after_undo.png");
}

} // namespace
