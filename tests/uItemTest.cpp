// The reconcile window "Reconcile New Items": its look, the two lists and their statements for each
// store box position, the search, the three reconcile commands with and without "All", Ctrl+Delete in
// the grids, and AddItem.
#include "ProgramHarness.h"

#include "engine/Connection.h"

#include "controls/TSpinEdit.h"
#include "data/TDBCtrlGrid.h"
#include "data/TDBGrid.h"
#include "data/TDBText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

namespace {

// 1 January 2007, a Monday: the date columns read 2007, 1, 1, 2 and 39083.
const QDateTime kMonday(QDate(2007, 1, 1), QTime(10, 30));
// The five date columns of a row stamped at kMonday, in the order ItemCounts and kStockColumns
// select them and joined by '|' as Value and Rows join columns, so an expected row is its counts
// followed by this text.
const QString kMondayStamp = "2007|1|1|2|39083";

// History rows in the order they were written (by ID); the first six columns are Item_id, Store,
// Department, item_name, Count_New and price, so row.section('|', 3, 4) gives "Milk|3" for a Milk
// step with 3 bought.
const char *kStockColumns =
    "select Item_id, Store, Department, item_name, Count_New, price, Date_Year, Date_Day, Date_Month, "
    "Date_DayOfWeek, Date_Julian from stock order by ID";

// Fixture for the tests below: it builds a shop with fixed lists and a fixed clock, opens the
// reconcile window as a user does, and reads back the grids and the item and stock tables as
// '|'-joined strings.
class ReconcileTest : public ProgramTest {
protected:
    // Two stores and three departments; the configured store is North (0), so the window starts on
    // its position 1.
    void StartShop(const QString &storeId = "0") {
        // The clock is fixed before Start, so every stamp written by a reconcile or by AddItem is
        // kMondayStamp.
        SetClockForTests([] { return kMonday; });
        // Store box position n (from 1) stands for store id n-1: North is "0" and South "1", and
        // position 0 is "All Stores".
        WriteLists({"Dairy", "Bakery", "Fruit"}, {"North", "South"});
        // The store id is written as given; ReconcileStartTest passes ids that are no number,
        // negative or beyond the two stores.
        WriteSettings(storeId);
        // Settings and lists must be on disk before Start, which creates the window and picks its
        // store box position from them.
        Start();
    }
    // Rows added behind the window's back show once the lists are run again, as a change of store does.
    void Relist() {
        // Both lists are run again from the database, so rows inserted with AddItemRow or Exec
        // after Start appear in GridNew and StockGrid.
        Item->OpenNewItems();
        Item->OpenInventory();
    }
    // Opens the window with the Manager View page's "Reconcile" button, runs `body` while it is shown,
    // and closes it with "Save".
    void InWindow(const std::function<void()> &body) {
        // Image4Click goes to the Manager View page, so that Button3 is that page's "Reconcile"
        // button.
        Form1->Image4Click();
        bool ran = false;
        // Registered before the click because the window runs modally and the click does not
        // return until the window is closed.
        WhenModal([&](QWidget *w) {
            EXPECT_EQ(w, Item);
            body();
            ran = true;
            // Without Save the modal loop would not end and the click on Button3 below would never
            // return.
            QTest::mouseClick(Item->Button2, Qt::LeftButton);
        });
        QTest::mouseClick(Form1->Button3, Qt::LeftButton);
        // Fails if the window never opened modally, in which case body did not run either.
        EXPECT_TRUE(ran);
        EXPECT_FALSE(Item->isVisible());
    }
    // What a grid shows in one column, row by row.
    static QStringList Column(TDBGrid *grid, int column) {
        // Cells are read as display strings through the grid's model, so counts compare as text
        // such as "4", and an empty count as "".
        QStringList out;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            out << grid->model()->index(r, column).data().toString();
        return out;
    }
    // Column 1 holds the item name in both grids; column 0 holds the count ("New" in GridNew,
    // "Total" in StockGrid).
    static QStringList NewNames() { return Column(Item->GridNew, 1); }
    static QStringList InventoryNames() { return Column(Item->StockGrid, 1); }
    static void ClickNewRow(int row) {
        // Clicks the centre of the name cell, so the grid gets both press and release; row is
        // 0-based while RecNo is 1-based, so ClickNewRow(1) leaves RecNo at 2.
        const QPoint at = Item->GridNew->visualRect(Item->GridNew->model()->index(row, 1)).center();
        QTest::mouseClick(Item->GridNew->viewport(), Qt::LeftButton, {}, at);
    }
    QStringList StockRows() { return Rows(kStockColumns); }
    // Count_InStore, Count_New, Reconciled and the five date columns of an item.
    QString ItemCounts(int id) {
        // A NULL column reads as an empty field, so an item never reconciled reads like
        // "1|1||||||": in store 1, to buy 1, then six empty columns.
        return Value(QString("select Count_InStore, Count_New, Reconciled, Date_Year, Date_Day, Date_Month, "
                             "Date_DayOfWeek, Date_Julian from item where ID=%1")
                         .arg(id));
    }
    void ExpectNoErrors() {
        // The collected error texts go into the failure message, so an unexpected error shows what
        // it said.
        EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join(" // ").toStdString();
    }
};

// ---------------------------------------------------------------------------------------------
// The window

TEST_F(ReconcileTest, TheWindowHasItsCaptionSizeAndControls) {
    StartShop();
    EXPECT_EQ(Item->windowTitle(), "Reconcile New Items");
    EXPECT_EQ(Item->size(), QSize(767, 556));
    EXPECT_EQ(Item->minimumSize(), Item->maximumSize()); // cannot be resized
    EXPECT_FALSE(Item->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(Item->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(Item->font().family(), "Arial");
    EXPECT_EQ(Item->font().pixelSize(), 13);
    EXPECT_FALSE(Item->isVisible()); // created hidden

    // Controls are found by object name, so renaming a control in the form breaks these lookups.
    auto *store = Child<QComboBox>(Item, "Store");
    ASSERT_NE(store, nullptr);
    EXPECT_FALSE(store->isEditable());
    QStringList stores;
    for (int i = 0; i < store->count(); ++i)
        stores << store->itemText(i);
    EXPECT_EQ(stores, (QStringList{"All Stores", "North", "South"}));
    // Configured store "0" is North, which sits at position 1, behind "All Stores".
    EXPECT_EQ(store->currentIndex(), 1);
    EXPECT_EQ(store->palette().color(QPalette::Button), QColor(244, 249, 253));
    EXPECT_EQ(Child<QLineEdit>(Item, "Search")->text(), "Search");
    EXPECT_FALSE(Child<QLineEdit>(Item, "Search")->hasFrame());
    EXPECT_EQ(Child<TImage>(Item, "btnSearch")->cursor().shape(), Qt::PointingHandCursor);
    auto *showAll = Child<QCheckBox>(Item, "ShowAll");
    EXPECT_EQ(showAll->text(), "All Items");
    EXPECT_FALSE(showAll->isChecked());
    EXPECT_EQ(Item->Panel1->height(), 33);
    EXPECT_EQ(Item->Panel2->height(), 25);
    EXPECT_EQ(Item->Label1->text(), "New Items");
    EXPECT_EQ(Item->Label2->text(), "Inventory");
    EXPECT_TRUE(Item->Label1->font().bold());
    EXPECT_EQ(Item->Label2->font().pixelSize(), 19);

    struct Col {
        TDBGrid *grid;
        int column;
        const char *title;
        int width;
        bool readOnly;
        bool centred;
    };
    // One row per grid column: grid, column index, title, width, whether its cells are read-only
    // and whether its title is centred; only column 0 of each grid, the counts, is editable.
    for (const Col &c : {Col{Item->GridNew, 0, "New", 36, false, false}, Col{Item->GridNew, 1, "Item", 146, true, true},
                         Col{Item->StockGrid, 0, "Total", 50, false, false},
                         Col{Item->StockGrid, 1, "Item", 240, true, true},
                         Col{Item->StockGrid, 2, "Department", 90, true, false}}) {
        // Column settings come from the grid's query model, indexed from 0.
        const TDBColumn &col = c.grid->QueryModel()->Columns()[static_cast<size_t>(c.column)];
        EXPECT_EQ(col.title, c.title);
        EXPECT_EQ(c.grid->ColumnWidth(c.column), c.width) << c.title;
        EXPECT_EQ(col.readOnly, c.readOnly) << c.title;
        EXPECT_EQ(col.titleCentered, c.centred) << c.title;
    }
    EXPECT_EQ(Item->GridNew->width(), 249);
    // GridNew shows ShopList (new items) and StockGrid shows Manager (inventory); the tests below
    // read each list through these datasets.
    EXPECT_EQ(Item->GridNew->DataSet(), Item->ShopList);
    EXPECT_EQ(Item->StockGrid->DataSet(), Item->Manager);

    struct Btn {
        const char *name;
        const char *caption;
        const char *hint;
    };
    // Maps each object name to its command: SpeedButton2 is "Add >", SpeedButton1 "Set >" and
    // SpeedButton3 "Reset >". The parameterised tests below refer to them by these names.
    for (const Btn &b : {Btn{"SpeedButton2", "Add >", "Add to Total"}, Btn{"SpeedButton1", "Set >", "Set as Total"},
                         Btn{"SpeedButton3", "Reset >", "Default Total"}}) {
        auto *button = Child<QToolButton>(Item, b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), b.caption);
        EXPECT_EQ(button->toolTip(), b.hint);
        EXPECT_TRUE(button->autoRaise()); // flat
    }
    EXPECT_EQ(Child<QCheckBox>(Item, "All")->text(), "All");
    EXPECT_FALSE(Item->All->isChecked());
    EXPECT_EQ(Child<QPushButton>(Item, "Button2")->text(), "Save");
    EXPECT_EQ(Child<QPushButton>(Item, "Button1")->text(), "Cancel");
}

TEST_F(ReconcileTest, OpensCentredOnTheMainWindowAndSaveAndCancelOnlyCloseIt) {
    StartShop();
    // AddItemRow takes store id, department and name, then Count_New and the optional in-store
    // count, default count and price as text; it returns the new row's ID.
    AddItemRow("0", "Dairy", "Milk", "2");
    Relist();
    // Save first, then Cancel, each in its own modal run of the window.
    for (QPushButton *button : {Item->Button2, Item->Button1}) {
        int result = -1;
        WhenModal([&](QWidget *) {
            const QPoint centre = Item->geometry().center();
            const QPoint mainCentre = Form1->geometry().center();
            // A difference of one pixel is allowed when the centres are compared.
            EXPECT_LE(std::abs(centre.x() - mainCentre.x()), 1);
            EXPECT_LE(std::abs(centre.y() - mainCentre.y()), 1);
            QTest::mouseClick(button, Qt::LeftButton);
        });
        // exec is called directly, without the Manager View button.
        result = Item->exec();
        EXPECT_EQ(result, button == Item->Button2 ? QDialog::Accepted : QDialog::Rejected);
    }
    // Milk still has 2 to buy and no history row exists: neither closing button reconciles
    // anything.
    EXPECT_EQ(Value("select Count_New from item"), "2");
    EXPECT_TRUE(StockRows().isEmpty());
}

struct StartCase {
    const char *storeId;
    int position;
};
class ReconcileStartTest : public ReconcileTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ReconcileStartTest, TheStoreBoxStartsOnTheConfiguredStore) {
    StartShop(GetParam().storeId);
    EXPECT_EQ(Item->Store->currentIndex(), GetParam().position);
    // The two lists are read when the window is first shown or a command needs them: a start-up holds
    // no copy of the store's items for a window that is not open.
    EXPECT_FALSE(Item->ShopList->Active());
    EXPECT_FALSE(Item->Manager->Active());
    // Table is already open after start-up, unlike the two list datasets.
    EXPECT_TRUE(Item->Table->Active());
    ExpectNoErrors();
}
// "0" and "1" give positions 1 and 2; "abc" and "" give 1, like "0"; "-1" gives 0 ("All Stores");
// "5", beyond the two stores, leaves no position (-1).
INSTANTIATE_TEST_SUITE_P(Ids, ReconcileStartTest,
                         ::testing::Values(StartCase{"0", 1}, StartCase{"1", 2}, StartCase{"abc", 1}, StartCase{"", 1},
                                           StartCase{"-1", 0}, StartCase{"5", -1}));

TEST_F(ReconcileTest, CommandsRightAfterStartUpWorkOnTheStoredRows) {
    // Rows stored before the start; the window has never been shown.
    StartShop();
    // Milk has 3 to buy and 5 in store, Bread 2 and 1; Cream belongs to South, so commands on
    // North leave it alone.
    const int milk = AddItemRow("0", "Dairy", "Milk", "3", "5");
    const int bread = AddItemRow("0", "Bakery", "Bread", "2", "1");
    AddItemRow("1", "Dairy", "Cream", "4", "0");
    // The program is restarted, so the new instance reads these rows at start-up and has never
    // shown the window.
    FreeProgram();
    Start();
    Item->All->setChecked(true);
    // Add with All on North: Milk 5 + 3 = 8 and Bread 1 + 2 = 3, each with Reconciled set to the
    // count bought, and the stamp.
    Item->Reconcile(ReconcileMode::Add);
    EXPECT_EQ(ItemCounts(milk), "8|0|3|" + kMondayStamp);
    EXPECT_EQ(ItemCounts(bread), "3|0|2|" + kMondayStamp);
    // One history row for each of the two North items; none for Cream.
    EXPECT_EQ(StockRows().size(), 2);
    EXPECT_TRUE(Item->ShopList->Active());
    EXPECT_TRUE(Item->Manager->Active());
    EXPECT_EQ(InventoryNames(), (QStringList{"Milk", "Bread"}));
    // A search before the window was shown lists the store's matching items.
    FreeProgram();
    Start();
    // Bread now has nothing to buy (Count_New 0) yet is found by name: a search lists the store's
    // matching items whatever their count.
    Item->Search->setText("br");
    Item->btnSearchClick();
    EXPECT_EQ(NewNames(), QStringList{"Bread"});
    EXPECT_TRUE(Item->Manager->Active());
    // And the first showing lists the new items of the configured store.
    FreeProgram();
    // Milk is made new again while the program is down, so the first showing after Start must read
    // it from the database.
    Exec(QString("update item set Count_New = 1 where ID=%1").arg(milk));
    Start();
    InWindow([] { EXPECT_EQ(NewNames(), QStringList{"Milk"}); });
    ExpectNoErrors();
}
TEST_F(ReconcileTest, ShowingTheWindowRunsTheListsAgain) {
    StartShop();
    // A row added since the start-up (as Auto Generate or the item panel change rows) shows at once.
    const int milk = AddItemRow("0", "Dairy", "Milk", "2", "5");
    InWindow([] {
        EXPECT_EQ(NewNames(), QStringList{"Milk"});
        EXPECT_EQ(InventoryNames(), QStringList{"Milk"});
    });
    // Changed between two showings of the window; the second showing must show 4 to buy and 1 in
    // store without a Relist.
    Exec(QString("update item set Count_New = 4, Count_InStore = 1 where ID=%1").arg(milk));
    InWindow([] {
        EXPECT_EQ(Column(Item->GridNew, 0), QStringList{"4"});
        EXPECT_EQ(Column(Item->StockGrid, 0), QStringList{"1"});
    });
    ExpectNoErrors();
}

// ---------------------------------------------------------------------------------------------
// The lists

struct SqlCase {
    // Store box position to choose, and whether "All Items" is ticked.
    int position;
    bool showAll;
    // Expected StoreFilterValue: "*" for All Stores, otherwise the store id.
    const char *storeValue;
    const char *newItems;
    const char *inventory;
};
class ReconcileSqlTest : public ReconcileTest, public ::testing::WithParamInterface<SqlCase> {};

TEST_P(ReconcileSqlTest, TheListStatementsFollowTheStoreBoxAndAllItems) {
    const SqlCase &c = GetParam();
    StartShop();
    // ShowAll is set before the store change, so the statements that the change builds already see
    // it.
    Item->ShowAll->setChecked(c.showAll);
    Item->Store->setCurrentIndex(c.position);
    EXPECT_EQ(Item->StoreFilterValue(), c.storeValue);
    EXPECT_EQ(Item->NewItemsSql(), c.newItems);
    EXPECT_EQ(Item->InventorySql(), c.inventory);
    // The datasets hold the same texts that the builders above return.
    EXPECT_EQ(Item->ShopList->SQLText(), c.newItems);
    EXPECT_EQ(Item->Manager->SQLText(), c.inventory);
    ExpectNoErrors();
}
// Without "All Items", New Items keeps rows with something to buy and Inventory adds rows
// reconciled before; a chosen store adds its condition, and the "or" is bracketed so it stays
// inside the store, as in store='1' and (Count_New <> '0' or Reconciled <> '0').
INSTANTIATE_TEST_SUITE_P(
    Texts, ReconcileSqlTest,
    ::testing::Values(
        SqlCase{0, true, "*", "select * from item", "select * from item"},
        SqlCase{0, false, "*", "select * from item where Count_New <> '0'",
                "select * from item where Count_New <> '0' or Reconciled <> '0'"},
        SqlCase{2, true, "1", "select * from item where store='1'", "select * from item where store='1'"},
        SqlCase{2, false, "1", "select * from item where store='1' and Count_New <> '0'",
                "select * from item where store='1' and (Count_New <> '0' or Reconciled <> '0')"}));

struct ListCase {
    const char *name;
    int position;
    bool showAll;
    QStringList newItems;
    QStringList inventory;
};
// Prints only the case name, so test output names each case instead of dumping its lists.
void PrintTo(const ListCase &c, std::ostream *os) {
    *os << c.name;
}
class ReconcileListTest : public ReconcileTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ReconcileListTest, AChosenStoreListsOnlyItsRowsAndAllStoresListsEveryStore) {
    const ListCase &c = GetParam();
    StartShop();
    // Milk (North) and Eggs (South) have something to buy; Bread and Cake have nothing but a past
    // reconcile, so only Inventory lists them; Jam has neither and shows only with "All Items".
    AddItemRow("0", "Dairy", "Milk", "2");
    AddItemRow("0", "Bakery", "Bread", "0");
    Exec("update item set Reconciled = 3 where item_name = 'Bread'");
    AddItemRow("0", "Fruit", "Jam", "0");
    AddItemRow("1", "Dairy", "Eggs", "1");
    AddItemRow("1", "Bakery", "Cake", "0");
    Exec("update item set Reconciled = 1 where item_name = 'Cake'");
    InWindow([&] {
        if (c.showAll)
            QTest::mouseClick(Item->ShowAll, Qt::LeftButton);
        Item->Store->setCurrentIndex(c.position); // a change of store runs both lists
        if (c.position == 1 && !c.showAll) {      // no change: run them as the window would
            Item->StoreChange();
        }
        EXPECT_EQ(NewNames(), c.newItems);
        EXPECT_EQ(InventoryNames(), c.inventory);
    });
    ExpectNoErrors();
}
// For "North": New Items holds Milk only and Inventory holds Milk and Bread; Jam appears in both
// lists once "All Items" is ticked.
INSTANTIATE_TEST_SUITE_P(
    Stores, ReconcileListTest,
    ::testing::Values(ListCase{"North", 1, false, {"Milk"}, {"Milk", "Bread"}},
                      ListCase{"South", 2, false, {"Eggs"}, {"Eggs", "Cake"}},
                      ListCase{"AllStores", 0, false, {"Milk", "Eggs"}, {"Milk", "Bread", "Eggs", "Cake"}},
                      ListCase{"AllStoresAllItems", 0, true, {"Milk", "Bread", "Jam", "Eggs", "Cake"},
                               {"Milk", "Bread", "Jam", "Eggs", "Cake"}},
                      ListCase{"NorthAllItems", 1, true, {"Milk", "Bread", "Jam"}, {"Milk", "Bread", "Jam"}}));

TEST_F(ReconcileTest, WithNoStoreValueBothListsAreEmptyWithoutAnError) {
    SetClockForTests([] { return kMonday; });
    QStringList stores;
    // 301 stores, named "Store 0" to "Store 300".
    for (int i = 0; i < 301; ++i)
        stores << QString("Store %1").arg(i);
    WriteLists({"Dairy"}, stores);
    WriteSettings("0");
    Start();
    AddItemRow("0", "Dairy", "Milk", "2");
    // Tea is in store "299", the store at box position 300; Coffee's store "300" is never the
    // filter value in this test.
    AddItemRow("299", "Dairy", "Tea", "1");
    AddItemRow("300", "Dairy", "Coffee", "1");
    Item->Store->setCurrentIndex(300);
    // Position 300 gives store id "299", following the position-minus-one rule.
    EXPECT_EQ(Item->StoreFilterValue(), "299");
    EXPECT_EQ(NewNames(), QStringList{"Tea"});
    // Positions 301 and -1 both leave the box without a store value; each list, All Items, the
    // search and all three commands must then run with empty results and no error.
    for (int position : {301, -1}) {
        Item->Store->setCurrentIndex(position);
        EXPECT_EQ(Item->StoreFilterValue(), "") << position;
        EXPECT_TRUE(NewNames().isEmpty()) << position;
        EXPECT_TRUE(InventoryNames().isEmpty()) << position;
        Item->ShowAll->click();
        EXPECT_TRUE(NewNames().isEmpty()) << position;
        Item->btnSearchClick();
        EXPECT_TRUE(NewNames().isEmpty()) << position;
        for (ReconcileMode mode : {ReconcileMode::Add, ReconcileMode::Set, ReconcileMode::Reset})
            Item->Reconcile(mode);
    }
    // Nothing was reconciled, since no list held a row.
    EXPECT_TRUE(StockRows().isEmpty());
    ExpectNoErrors();
}

// ---------------------------------------------------------------------------------------------
// The search

TEST_F(ReconcileTest, TheSearchUsesTheTextBeforeTheKeyAndListsTheStoresItemsWhateverTheirCount) {
    StartShop();
    // North holds Milk, mild cheese (nothing to buy), Mints and Semi-skimmed; the Milk in South
    // must not be listed by a North search.
    AddItemRow("0", "Dairy", "Milk", "2");
    AddItemRow("0", "Dairy", "mild cheese", "0");
    AddItemRow("0", "Fruit", "Mints", "1");
    AddItemRow("0", "Dairy", "Semi-skimmed", "4");
    AddItemRow("1", "Dairy", "Milk", "3");
    Relist();
    InWindow([] {
        const QStringList inventory = InventoryNames();
        // Clicking clears the "Search" placeholder.
        QTest::mouseClick(Item->Search, Qt::LeftButton);
        EXPECT_EQ(Item->Search->text(), "");
        QTest::keyClicks(Item->Search, "Mil");
        EXPECT_EQ(Item->Search->text(), "Mil");
        // The last key went down while the box still held "Mi".
        EXPECT_EQ(Item->ShopList->SQLText(), "select * from item where store='0' and LOWER(Item_Name) Like 'mi%' ESCAPE '\\'");
        // 'mi%' still matches Mints; the pattern is matched against the lowercased name, so "Milk"
        // is found, and mild cheese is listed though it has nothing to buy.
        EXPECT_EQ(NewNames(), (QStringList{"Milk", "mild cheese", "Mints"}));
        // The button searches with the whole text, 'mil%', which drops Mints.
        QTest::mouseClick(Item->btnSearch, Qt::LeftButton);
        EXPECT_EQ(Item->ShopList->SQLText(), "select * from item where store='0' and LOWER(Item_Name) Like 'mil%' ESCAPE '\\'");
        EXPECT_EQ(NewNames(), (QStringList{"Milk", "mild cheese"}));
        EXPECT_EQ(InventoryNames(), inventory); // the Inventory list is not changed
    });
    ExpectNoErrors();
}

TEST_F(ReconcileTest, ASearchWithAllStoresSpansEveryStore) {
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2");
    // milk powder is in South; with "All Stores" the search must still find it.
    AddItemRow("1", "Dairy", "milk powder", "0");
    AddItemRow("1", "Dairy", "Eggs", "1");
    AddItemRow("0", "Dairy", "O'Brien's butter", "1");
    AddItemRow("1", "Dairy", "500 g flour", "1");
    AddItemRow("1", "Dairy", "_promo_ tin", "1");
    InWindow([] {
        Item->Store->setCurrentIndex(0);
        // Upper-case text is lowered before use: "MIL" becomes 'mil%'.
        Item->Search->setText("MIL");
        QTest::mouseClick(Item->btnSearch, Qt::LeftButton);
        // With "All Stores" the statement has no store condition.
        EXPECT_EQ(Item->ShopList->SQLText(), "select * from item where LOWER(Item_Name) Like 'mil%' ESCAPE '\\'");
        EXPECT_EQ(NewNames(), (QStringList{"Milk", "milk powder"}));
        // An apostrophe in the text finds "O'Brien's butter" and leaves the statement intact.
        Item->Search->setText("o'b");
        QTest::mouseClick(Item->btnSearch, Qt::LeftButton);
        EXPECT_EQ(NewNames(), QStringList{"O'Brien's butter"});
        // % and _ are the characters typed, not wildcards.
        Item->Search->setText("_");
        QTest::mouseClick(Item->btnSearch, Qt::LeftButton);
        // "_" finds only the name that starts with an underscore, where as a wildcard it would
        // match every name.
        EXPECT_EQ(NewNames(), QStringList{"_promo_ tin"});
        Item->Search->setText("50%");
        QTest::mouseClick(Item->btnSearch, Qt::LeftButton);
        // "50%" finds nothing, although "500 g flour" starts with "50": the % is matched as a
        // percent sign.
        EXPECT_EQ(NewNames(), QStringList{});
    });
    ExpectNoErrors();
}

struct ClickCase {
    const char *text;
    const char *after;
};
class ReconcileSearchClickTest : public ReconcileTest, public ::testing::WithParamInterface<ClickCase> {};

// Only the exact texts "Search" and "Shopping List" count as placeholders; lower-case "search",
// "Search Inventory" and a real query are kept.
TEST_P(ReconcileSearchClickTest, ClickingTheSearchBoxClearsOnlyItsPlaceholders) {
    StartShop();
    const int id = AddItemRow("0", "Dairy", "Milk", "2");
    Relist();
    InWindow([&] {
        Item->Search->setText(GetParam().text);
        // A count being edited in the list is written first.
        Item->ShopList->FieldByName("Count_New").SetAsFloat(6);
        QTest::mouseClick(Item->Search, Qt::LeftButton);
        EXPECT_EQ(Item->Search->text(), GetParam().after);
        // Posted, not cancelled: the list is back in browse state.
        EXPECT_EQ(Item->ShopList->State(), TDataSetState::dsBrowse);
    });
    // The posted count reached the database.
    EXPECT_EQ(Value(QString("select Count_New from item where ID=%1").arg(id)), "6");
}
INSTANTIATE_TEST_SUITE_P(Texts, ReconcileSearchClickTest,
                         ::testing::Values(ClickCase{"Search", ""}, ClickCase{"Shopping List", ""},
                                           ClickCase{"Search Inventory", "Search Inventory"},
                                           ClickCase{"search", "search"}, ClickCase{"Mil", "Mil"}));

// ---------------------------------------------------------------------------------------------
// Reconciling

struct StepCase {
    // Object name of the command button, and Milk's in-store count expected after it.
    const char *button;
    const char *inStore;
};
class ReconcileStepTest : public ReconcileTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ReconcileStepTest, OneStepMovesTheBoughtCountAndWritesOneHistoryRow) {
    const StepCase &c = GetParam();
    StartShop();
    // Tea has 1 to buy, 1 in store, default 1 and price 1; Milk has 3 to buy, 5 in store, default
    // 10 and price 2.49.
    const int tea = AddItemRow("0", "Bakery", "Tea", "1", "1", "1", "1");
    const int milk = AddItemRow("0", "Dairy", "Milk", "3", "5", "10", "2.49");
    Relist();
    InWindow([&] {
        ClickNewRow(1);
        EXPECT_EQ(Item->Manager->RecNo(), 2); // the Inventory list follows the row number
        // The chosen command works on Milk only, since All is not ticked.
        QTest::mouseClick(Child<QToolButton>(Item, c.button), Qt::LeftButton);
        // The reconciled row leaves the New Items list, which stands on its first row again.
        EXPECT_EQ(NewNames(), QStringList{"Tea"});
        EXPECT_EQ(Item->ShopList->RecNo(), 1);
        EXPECT_EQ(InventoryNames(), (QStringList{"Tea", "Milk"}));
        EXPECT_EQ(Item->Manager->RecNo(), 1);
        EXPECT_EQ(Column(Item->StockGrid, 0).at(1), c.inStore);
    });
    // Milk's in-store count depends on the command, its Count_New becomes 0 and Reconciled 3, the
    // count bought.
    EXPECT_EQ(ItemCounts(milk), QString("%1|0|3|").arg(c.inStore) + kMondayStamp);
    // Tea, not the current row, keeps its counts and gets no stamp.
    EXPECT_EQ(ItemCounts(tea), "1|1||||||");
    // One history row, copying Milk's store, department, name, count bought and price.
    EXPECT_EQ(StockRows(), QStringList{QString("%1|0|Dairy|Milk|3|2.49|").arg(milk) + kMondayStamp});
    ExpectNoErrors();
}
// Milk with 3 bought and 5 in store: Add gives 5 + 3 = 8, Set gives 3, Reset gives the default 10.
INSTANTIATE_TEST_SUITE_P(Modes, ReconcileStepTest,
                         ::testing::Values(StepCase{"SpeedButton2", "8"}, StepCase{"SpeedButton1", "3"},
                                           StepCase{"SpeedButton3", "10"}));

TEST_F(ReconcileTest, AnEmptyCountToBuyReadsAsZero) {
    StartShop();
    // Count_New is empty, not "0".
    const int id = AddItemRow("0", "Dairy", "Milk", "", "5", "10", "2");
    Relist();
    InWindow([] {
        QTest::mouseClick(Item->ShowAll, Qt::LeftButton); // an empty count is not a new item otherwise
        EXPECT_EQ(NewNames(), QStringList{"Milk"});
        // Set with an empty count makes the in-store count 0.
        QTest::mouseClick(Item->SpeedButton1, Qt::LeftButton);
    });
    // Count_New becomes 0 and Reconciled 0, the empty count read as zero.
    EXPECT_EQ(ItemCounts(id), "0|0|0|" + kMondayStamp);
    // The history row keeps Count_New empty as it was stored, with price 2.
    EXPECT_EQ(StockRows(), QStringList{QString("%1|0|Dairy|Milk||2|").arg(id) + kMondayStamp});
}

TEST_F(ReconcileTest, ACountTypedIntoTheGridIsTheOneReconciled) {
    StartShop();
    const int id = AddItemRow("0", "Dairy", "Milk", "3", "5", "10", "2");
    Relist();
    InWindow([&] {
        // Open the cell editor as a double click would (a synthetic double click is timing-dependent).
        const QModelIndex cell = Item->GridNew->model()->index(0, 0);
        const QPoint at = Item->GridNew->visualRect(cell).center();
        QTest::mouseClick(Item->GridNew->viewport(), Qt::LeftButton, {}, at);
        Item->GridNew->edit(cell);
        // Waits up to three seconds for the cell editor to take focus; otherwise the typed keys
        // would go to the grid.
        ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()) != nullptr; }, 3000));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, "7"); // the editor is still open when the button is pressed
        // Add must take the editor's 7, not the stored 3.
        QTest::mouseClick(Item->SpeedButton2, Qt::LeftButton);
        EXPECT_TRUE(NewNames().isEmpty());
    });
    // 5 + 7 = 12 in store and Reconciled 7; the history row also records 7.
    EXPECT_EQ(ItemCounts(id), "12|0|7|" + kMondayStamp);
    EXPECT_EQ(StockRows(), QStringList{QString("%1|0|Dairy|Milk|7|2|").arg(id) + kMondayStamp});
}

TEST_F(ReconcileTest, AllReconcilesEveryNewItemFromTheCurrentOneAndThenFromTheTop) {
    StartShop();
    QList<int> ids;
    for (const char *name : {"Apples", "Bread", "Cheese", "Dates"})
        ids << AddItemRow("0", "Fruit", name, QString::number(ids.size() + 1), "10");
    AddItemRow("0", "Fruit", "Figs", "0", "4"); // not a new item
    Relist();
    InWindow([] {
        // Cheese (row 2) is current when Add with All is pressed.
        ClickNewRow(2);
        QTest::mouseClick(Item->All, Qt::LeftButton);
        QTest::mouseClick(Item->SpeedButton2, Qt::LeftButton);
        EXPECT_TRUE(NewNames().isEmpty());
        EXPECT_EQ(InventoryNames(), (QStringList{"Apples", "Bread", "Cheese", "Dates"}));
        // The Inventory list is back on its first row after the pass.
        EXPECT_EQ(Item->Manager->RecNo(), 1);
    });
    QStringList names;
    for (const QString &row : StockRows())
        names << row.section('|', 3, 4);
    // Cheese comes first as the current row, then Apples, Bread and Dates from the top of the
    // list, each with its own count bought.
    EXPECT_EQ(names, (QStringList{"Cheese|3", "Apples|1", "Bread|2", "Dates|4"}));
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ItemCounts(ids[i]), QString("%1|0|%2|").arg(11 + i).arg(i + 1) + kMondayStamp);
    // Figs was never listed, so it keeps 4 in store and no Reconciled.
    EXPECT_EQ(Value("select Count_InStore, Reconciled from item where item_name='Figs'"), "4|");
    ExpectNoErrors();
}

TEST_F(ReconcileTest, AllWithAllItemsTickedTakesEachListedRowOnceAndStops) {
    StartShop();
    // North has Apples 2, Bread 0 and Cheese 5 to buy, each with 1 in store; Dates in South is
    // outside the list.
    AddItemRow("0", "Fruit", "Apples", "2", "1");
    AddItemRow("0", "Fruit", "Bread", "0", "1");
    AddItemRow("0", "Fruit", "Cheese", "5", "1");
    AddItemRow("1", "Fruit", "Dates", "6", "1"); // another store
    Relist();
    InWindow([] {
        QTest::mouseClick(Item->ShowAll, Qt::LeftButton);
        // Bread (row 1) is current.
        ClickNewRow(1);
        QTest::mouseClick(Item->All, Qt::LeftButton);
        QTest::mouseClick(Item->SpeedButton2, Qt::LeftButton);
        // Every row stays listed ("All Items"), and the list stands on its first row.
        EXPECT_EQ(NewNames(), (QStringList{"Apples", "Bread", "Cheese"}));
        // Every count to buy is 0 after the pass, Bread's included, which was 0 before.
        EXPECT_EQ(Column(Item->GridNew, 0), (QStringList{"0", "0", "0"}));
        EXPECT_EQ(Item->ShopList->RecNo(), 1);
    });
    // Bread, the current row, has nothing bought: it is left alone, and no history row of 0 is written.
    QStringList names;
    for (const QString &row : StockRows())
        names << row.section('|', 3, 4);
    // History holds Apples with 2 and Cheese with 5 only.
    EXPECT_EQ(names, (QStringList{"Apples|2", "Cheese|5"}));
    // Apples 1 + 2 = 3 and Cheese 1 + 5 = 6; Bread keeps 1 in store and no Reconciled; Dates keeps
    // 6 to buy.
    EXPECT_EQ(Rows("select item_name, Count_InStore, Count_New, Reconciled from item order by ID"),
              (QStringList{"Apples|3|0|2", "Bread|1|0|", "Cheese|6|0|5", "Dates|1|6|"}));
}

TEST_F(ReconcileTest, AllAfterASearchTakesEachFoundRowOnce) {
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2", "1");
    AddItemRow("0", "Dairy", "mild cheese", "0", "1");
    AddItemRow("0", "Dairy", "Tea", "3", "1");
    Relist();
    InWindow([] {
        // Finds Milk and mild cheese; Tea, outside the search, takes no part in the pass.
        Item->Search->setText("mil");
        QTest::mouseClick(Item->btnSearch, Qt::LeftButton);
        Item->All->setChecked(true);
        QTest::mouseClick(Item->SpeedButton1, Qt::LeftButton);
        EXPECT_EQ(NewNames(), (QStringList{"Milk", "mild cheese"})); // the search stays
    });
    // "Set >" on mild cheese (nothing bought) would have set its in-store count to 0: it is left alone.
    EXPECT_EQ(StockRows().size(), 1);
    // Milk's in-store count is set to 2; mild cheese keeps 1; Tea keeps 3 to buy.
    EXPECT_EQ(Rows("select item_name, Count_InStore, Count_New from item order by ID"),
              (QStringList{"Milk|2|0", "mild cheese|1|0", "Tea|1|3"}));
}

TEST_F(ReconcileTest, WithoutAllOnlyTheCurrentRowIsReconciled) {
    StartShop();
    for (const char *name : {"Apples", "Bread", "Cheese", "Dates"})
        AddItemRow("0", "Fruit", name, "2", "1");
    Relist();
    InWindow([] {
        // Bread is current.
        ClickNewRow(1);
        QTest::mouseClick(Item->SpeedButton3, Qt::LeftButton);
        // Only Bread leaves the list; the others keep their counts to buy.
        EXPECT_EQ(NewNames(), (QStringList{"Apples", "Cheese", "Dates"}));
        EXPECT_EQ(Item->ShopList->RecNo(), 1);
    });
    EXPECT_EQ(StockRows().size(), 1);
    // Field 3 of the history row is the item name.
    EXPECT_EQ(StockRows().first().section('|', 3, 3), "Bread");
}

TEST_F(ReconcileTest, AnEmptyNewItemsListChangesNothing) {
    StartShop();
    // Milk has nothing to buy, so North's New Items list is empty; Eggs in South is outside it.
    AddItemRow("0", "Dairy", "Milk", "0", "4", "6", "1");
    AddItemRow("1", "Dairy", "Eggs", "3", "4", "6", "1"); // another store
    Relist();
    const QStringList before = Rows("select * from item");
    InWindow([] {
        EXPECT_TRUE(NewNames().isEmpty());
        // Each command with All off and then on, six runs in all.
        for (bool all : {false, true}) {
            Item->All->setChecked(all);
            for (QToolButton *b : {Item->SpeedButton2, Item->SpeedButton1, Item->SpeedButton3})
                QTest::mouseClick(b, Qt::LeftButton);
        }
    });
    // Every column of every item row is compared, stamps included.
    EXPECT_EQ(Rows("select * from item"), before);
    EXPECT_TRUE(StockRows().isEmpty());
    ExpectNoErrors();
}

TEST_F(ReconcileTest, AReconciledItemStaysInTheInventoryList) {
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2", "1");
    Relist();
    // Add moves Milk out of New Items and sets Reconciled to 2.
    InWindow([] { QTest::mouseClick(Item->SpeedButton2, Qt::LeftButton); });
    // Run again, the Inventory still lists Milk through its Reconciled count though Count_New is
    // 0.
    Relist();
    EXPECT_TRUE(NewNames().isEmpty());
    EXPECT_EQ(InventoryNames(), QStringList{"Milk"});
}

TEST_F(ReconcileTest, AHistoryRowThatCannotBeWrittenEndsTheStepBeforeTheItemRowIsPosted) {
    StartShop();
    const int id = AddItemRow("0", "Dairy", "Milk", "3", "5", "10", "2");
    Relist();
    // With the stock table closed, writing the history row fails.
    Stock->Table->Close(); // the history cannot take rows
    InWindow([] { QTest::mouseClick(Item->SpeedButton2, Qt::LeftButton); });
    // One error dialog for the failed step.
    ASSERT_EQ(dialogs->Errors().size(), 1);
    // Milk keeps 5 in store and 3 to buy, with no Reconciled and no stamp: the item row was not
    // posted.
    EXPECT_EQ(ItemCounts(id), "5|3||||||");
    // The list's edit was cancelled, and the grid still shows 3.
    EXPECT_EQ(Item->ShopList->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Column(Item->GridNew, 0), QStringList{"3"});
    EXPECT_TRUE(StockRows().isEmpty());
}

TEST_F(ReconcileTest, AFailureDuringAllKeepsTheStepsDoneBeforeIt) {
    StartShop();
    QList<int> ids;
    for (const char *name : {"Apples", "Bread", "Cheese", "Dates"})
        ids << AddItemRow("0", "Fruit", name, "2", "1");
    InWindow([&] {
        Exec(QString("delete from item where ID=%1").arg(ids[2])); // gone behind the list's back
        Item->All->setChecked(true);
        // Add with All from the first row: Apples and Bread are done, Cheese fails, and Dates is
        // not reached.
        QTest::mouseClick(Item->SpeedButton2, Qt::LeftButton);
        // What was done shows: only Dates is still new.
        EXPECT_EQ(NewNames(), QStringList{"Dates"});
    });
    ASSERT_EQ(dialogs->Errors().size(), 1);
    // Apples and Bread have 1 + 2 = 3; Cheese is gone; Dates keeps 1 in store and 2 to buy.
    EXPECT_EQ(Rows("select item_name, Count_InStore, Count_New from item order by ID"),
              (QStringList{"Apples|3|0", "Bread|3|0", "Dates|1|2"}));
    // The failing step ended when its item row could not be edited, before its history row.
    QStringList names;
    for (const QString &row : StockRows())
        names << row.section('|', 3, 3);
    EXPECT_EQ(names, (QStringList{"Apples", "Bread"}));
}

// A step whose item row cannot be stored (here a trigger refuses Cheese's update, as a post refused
// over another installation's change would) keeps no history row of its own, alone or within All; the
// steps of All before it stay.
TEST_F(ReconcileTest, AStepWhoseItemRowCannotBeStoredLeavesNoHistoryRow) {
    StartShop();
    for (const char *name : {"Apples", "Cheese", "Dates"})
        AddItemRow("0", "Fruit", name, "2", "1");
    // A temporary trigger that aborts every update of Cheese's row.
    Exec("create temp trigger refuse_cheese before update on item when old.item_name = 'Cheese' "
         "begin select raise(abort, 'refused'); end");
    // Item names of the history rows, in the order written.
    auto historyNames = [this] {
        QStringList names;
        for (const QString &row : StockRows())
            names << row.section('|', 3, 3);
        return names;
    };
    InWindow([&] {
        ClickNewRow(1); // Cheese alone
        QTest::mouseClick(Item->SpeedButton2, Qt::LeftButton);
    });
    ASSERT_EQ(dialogs->Errors().size(), 1);
    // The refused step left no history row.
    EXPECT_TRUE(historyNames().isEmpty());
    InWindow([&] {
        ClickNewRow(0); // All from Apples: Apples is stored, Cheese fails and ends the pass
        Item->All->setChecked(true);
        QTest::mouseClick(Item->SpeedButton2, Qt::LeftButton);
    });
    // Errors add up over the test: one from the first run and one from the second.
    ASSERT_EQ(dialogs->Errors().size(), 2) << dialogs->Errors().join("\n").toStdString();
    // Apples is stored with 1 + 2 = 3; Cheese and Dates keep 1 in store and 2 to buy.
    EXPECT_EQ(Rows("select item_name, Count_InStore, Count_New from item order by ID"),
              (QStringList{"Apples|3|0", "Cheese|1|2", "Dates|1|2"}));
    EXPECT_EQ(historyNames(), QStringList{"Apples"});
}

TEST_F(ReconcileTest, AThousandNewItemsAmongTwentyThousandAreReconciledInOnePass) {
    StartShop();
    // Inserts 20000 North items; every 20th (i % 20 = 0) has 2 to buy, giving 1000 new items, all
    // with 5 in store.
    Exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000) "
         "insert into item (Store, Department, item_name, Count_New, Count_InStore, count_default, Price) "
         "select '0', 'Dairy', 'Item ' || i, case when i % 20 = 0 then 2 else 0 end, 5, 10, 1.5 from n");
    Relist();
    ASSERT_EQ(Item->ShopList->RecordCount(), 1000);
    QElapsedTimer clock;
    clock.start();
    Item->All->setChecked(true);
    // Called directly, without showing the window.
    Item->Reconcile(ReconcileMode::Add);
    // The elapsed time is only recorded as a test property; no limit is asserted.
    RecordProperty("milliseconds", static_cast<int>(clock.elapsed()));
    EXPECT_EQ(Item->ShopList->RecordCount(), 0);
    EXPECT_EQ(Item->Manager->RecordCount(), 1000);
    EXPECT_EQ(Value("select count(*) from stock"), "1000");
    // Each of them has 5 + 2 = 7 in store, 0 to buy and Reconciled 2.
    EXPECT_EQ(Value("select count(*) from item where Count_InStore = 7 and Count_New = 0 and Reconciled = 2"), "1000");
    EXPECT_EQ(Value("select count(*) from item where Count_New <> 0"), "0");
    ExpectNoErrors();
}

// ---------------------------------------------------------------------------------------------
// The grids

TEST_F(ReconcileTest, ReleasingTheMouseOverTheNewItemsMovesTheInventoryToTheSameRowNumber) {
    StartShop();
    for (const char *name : {"Apples", "Bread", "Cheese"})
        AddItemRow("0", "Fruit", name, "2");
    // Dates has nothing to buy but a past reconcile, so only the Inventory lists it, as a fourth
    // row.
    AddItemRow("0", "Fruit", "Dates", "0");
    Exec("update item set Reconciled = 1 where item_name = 'Dates'");
    Relist();
    InWindow([] {
        ASSERT_EQ(InventoryNames(), (QStringList{"Apples", "Bread", "Cheese", "Dates"}));
        // Cheese is row 2 (0-based); both lists then stand on RecNo 3, since the Inventory is
        // moved by row number.
        ClickNewRow(2);
        EXPECT_EQ(Item->ShopList->RecNo(), 3);
        EXPECT_EQ(Item->Manager->RecNo(), 3);
        ClickNewRow(0);
        EXPECT_EQ(Item->Manager->RecNo(), 1);
    });
}

struct DeleteCase {
    const char *grid;
    // The answer the confirmation dialog returns, and whether Eggs is then deleted.
    TModalResult answer;
    bool deleted;
};
class ReconcileDeleteTest : public ReconcileTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(ReconcileDeleteTest, CtrlDeleteInEitherGridDeletesTheItemAfterOK) {
    const DeleteCase &c = GetParam();
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2");
    AddItemRow("0", "Dairy", "Eggs", "6");
    Relist();
    // Queued before the window opens, as the confirmation is asked during Ctrl+Delete.
    dialogs->confirmAnswers.push_back(c.answer);
    InWindow([&] {
        auto *grid = Child<TDBGrid>(Item, c.grid);
        // Row 1 is Eggs in either grid.
        const QPoint at = grid->visualRect(grid->model()->index(1, 1)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        const QStringList expected = c.deleted ? QStringList{"Milk"} : QStringList{"Milk", "Eggs"};
        EXPECT_EQ(NewNames(), expected);
        EXPECT_EQ(InventoryNames(), expected); // the other list does not keep a row that is gone
    });
    // The confirmation was asked once, with "Delete record?".
    EXPECT_EQ(dialogs->Texts("confirm"), QStringList{"Delete record?"});
    EXPECT_EQ(Rows("select item_name from item order by ID"),
              c.deleted ? QStringList{"Milk"} : (QStringList{"Milk", "Eggs"}));
    ExpectNoErrors();
}
INSTANTIATE_TEST_SUITE_P(Answers, ReconcileDeleteTest,
                         ::testing::Values(DeleteCase{"GridNew", TModalResult::mrCancel, false},
                                           DeleteCase{"GridNew", TModalResult::mrOK, true},
                                           DeleteCase{"StockGrid", TModalResult::mrCancel, false},
                                           DeleteCase{"StockGrid", TModalResult::mrOK, true}));

// ---------------------------------------------------------------------------------------------
// Counts changed in the main window, and counts typed into the grid that are no numbers

TEST_F(ReconcileTest, ACountCorrectedInTheItemPanelIsTheOneReconciled) {
    StartShop();
    // Milk is listed with 2 to buy and 5 in store; the window's lists were read then.
    const int milk = AddItemRow("0", "Dairy", "Milk", "2", "5", "6", "2");
    Relist();
    // In the Manager View panel: in store 1, buy 4, Save.
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    QTest::mouseClick(Form1->Image4, Qt::LeftButton);
    QListWidget *departments = Form1->Department2;
    // Picks the first department, Dairy, which lists only Milk in ShopView.
    QTest::mouseClick(departments->viewport(), Qt::LeftButton, {},
                      departments->visualItemRect(departments->item(0)).center());
    ASSERT_EQ(Form1->ShopView->RecordCount(), 1);
    const QRect name = Form1->DBCtrlGrid2->PanelLabelRect(0);
    // Clicks the item's name label in panel 0, converting the centre of the label rect from
    // DBCtrlGrid2's viewport to DBText2's coordinates.
    QTest::mouseClick(Form1->DBText2, Qt::LeftButton, {}, Form1->DBText2->mapFrom(Form1->DBCtrlGrid2->viewport(), name.center()));
    // 1 in store and 4 to buy, each typed over the selected old value.
    for (auto [edit, typed] : {std::pair{Form1->Count_inStore, "1"}, std::pair{Form1->Count_New, "4"}}) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, typed);
    }
    // SpeedButton4 saves the panel.
    QTest::mouseClick(Form1->SpeedButton4, Qt::LeftButton);
    ASSERT_EQ(Value(QString("select Count_InStore, Count_New from item where ID=%1").arg(milk)), "1|4");
    // Reconcile, "Add >": the step works from the corrected counts.
    InWindow([] {
        EXPECT_EQ(Column(Item->GridNew, 0), QStringList{"4"});
        // Add gives 1 + 4 = 5 in store and Reconciled 4.
        QTest::mouseClick(Item->SpeedButton2, Qt::LeftButton);
    });
    EXPECT_EQ(ItemCounts(milk), "5|0|4|" + kMondayStamp);
    EXPECT_EQ(StockRows(), QStringList{QString("%1|0|Dairy|Milk|4|2|").arg(milk) + kMondayStamp});
    ExpectNoErrors();
}

// Another installation on the folder corrects the counts while this window shows the old ones: the
// step works from the row as stored, and nothing of the other installation's change is lost.
TEST_F(ReconcileTest, ACountChangedByAnotherInstallationWhileTheWindowIsOpenIsTheOneReconciled) {
    StartShop();
    const int milk = AddItemRow("0", "Dairy", "Milk", "2", "5", "6", "2");
    Relist();
    InWindow([&] {
        EXPECT_EQ(Column(Item->GridNew, 0), QStringList{"2"});
        // A second connection to the same database file.
        auto otherOwned = OpenDatabase(AppDirs->DBPath);
    Connection &other = *otherOwned;
        // The stored row now holds 1 in store and 4 to buy, while the grid still shows 2.
        other.Exec(QString("update item set Count_InStore = 1, Count_New = 4 where ID = %1").arg(milk));
        QTest::mouseClick(Item->SpeedButton2, Qt::LeftButton);
        EXPECT_TRUE(NewNames().isEmpty());
    });
    // 1 + 4 = 5 and Reconciled 4: the step read the stored row, not the grid's 2 or the old 5.
    EXPECT_EQ(ItemCounts(milk), "5|0|4|" + kMondayStamp);
    EXPECT_EQ(StockRows(), QStringList{QString("%1|0|Dairy|Milk|4|2|").arg(milk) + kMondayStamp});
    ExpectNoErrors();
}

TEST_F(ReconcileTest, AListJustGeneratedShowsInNewItems) {
    StartShop();
    // Milk has 0 to buy, 1 in store, default 3 and price 2, so it is not a new item yet.
    const int milk = AddItemRow("0", "Dairy", "Milk", "0", "1", "3", "2");
    Relist();
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton); // Auto Generate: buy 2
    InWindow([] {
        EXPECT_EQ(NewNames(), QStringList{"Milk"});
        QTest::mouseClick(Item->SpeedButton2, Qt::LeftButton);
    });
    // 1 + 2 = 3 in store, and Reconciled 2.
    EXPECT_EQ(ItemCounts(milk), "3|0|2|" + kMondayStamp);
    ExpectNoErrors();
}

struct BadCountCase {
    const char *button;
    bool all;
};
// Names the case in output, such as "SpeedButton3 with All".
void PrintTo(const BadCountCase &c, std::ostream *os) { *os << c.button << (c.all ? " with All" : ""); }
class ReconcileBadCountTest : public ReconcileTest, public ::testing::WithParamInterface<BadCountCase> {};

TEST_P(ReconcileBadCountTest, ACountThatIsNoNumberEndsTheCommandWithNothingWritten) {
    StartShop();
    const int milk = AddItemRow("0", "Dairy", "Milk", "3", "5", "10", "2");
    const int tea = AddItemRow("0", "Dairy", "Tea", "1", "1", "1", "1");
    InWindow([&] {
        Item->All->setChecked(GetParam().all);
        const QModelIndex cell = Item->GridNew->model()->index(0, 0);
        QTest::mouseClick(Item->GridNew->viewport(), Qt::LeftButton, {}, Item->GridNew->visualRect(cell).center());
        Item->GridNew->edit(cell);
        ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()) != nullptr; }, 3000));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        editor->selectAll();
        // "3x" cannot be read as a count.
        QTest::keyClicks(editor, "3x");
        QTest::mouseClick(Child<QToolButton>(Item, GetParam().button), Qt::LeftButton);
        // The error is shown once; the typed text stays for the user to correct.
        ASSERT_EQ(dialogs->Errors().size(), 1);
        EXPECT_TRUE(dialogs->Errors().first().contains("3x")) << dialogs->Errors().first().toStdString();
        EXPECT_EQ(editor->text(), "3x");
        EXPECT_EQ(NewNames(), (QStringList{"Milk", "Tea"}));
        // Escape closes the editor, then Escape in the grid drops the row's edit, so nothing is
        // posted when Save closes the window.
        QTest::keyClick(editor, Qt::Key_Escape);
        QTest::keyClick(Item->GridNew, Qt::Key_Escape);
    });
    // Both rows keep their counts and have no stamp: neither the single step nor All wrote a row.
    EXPECT_EQ(ItemCounts(milk), "5|3||||||");
    EXPECT_EQ(ItemCounts(tea), "1|1||||||");
    EXPECT_TRUE(StockRows().isEmpty());
}
// Set and Add alone, and Reset with All.
INSTANTIATE_TEST_SUITE_P(Buttons, ReconcileBadCountTest,
                         ::testing::Values(BadCountCase{"SpeedButton1", false}, BadCountCase{"SpeedButton2", false},
                                           BadCountCase{"SpeedButton3", true}),
                         [](const ::testing::TestParamInfo<BadCountCase> &info) {
                             // Test names such as "SpeedButton1" and "SpeedButton3All".
                             return std::string(info.param.button) + (info.param.all ? "All" : "");
                         });

// ---------------------------------------------------------------------------------------------
// Adding an item

TEST_F(ReconcileTest, AddItemWritesTheCountInStoreTwiceAndStampsTheDate) {
    StartShop();
    // Store "1", department id "2", department Fruit, name Pears, 4 in store, default 6, price
    // 1.25.
    Item->AddItem("1", "2", "Fruit", "Pears", 4, 6, 1.25);
    // Count_New 0, Count_InStore and Count_Total both 4, count_default 6, Reconciled and Note
    // empty, then the stamp.
    EXPECT_EQ(Rows("select Store, Department_id, Department, item_name, Count_New, Count_InStore, Count_Total, "
                   "count_default, Price, Reconciled, Note, Date_Year, Date_Day, Date_Month, Date_DayOfWeek, "
                   "Date_Julian from item"),
              QStringList{"1|2|Fruit|Pears|0|4|4|6|1.25|||" + kMondayStamp});
}

} // namespace
