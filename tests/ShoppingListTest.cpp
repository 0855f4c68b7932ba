// The shopping list: the memo text of "List" and "All", Auto Generate, Clear and the memo click, and the
// main window's views (department lists, store box, search) that feed it.
#include "ProgramHarness.h"
#include "uShoppingList.h"

#include "data/TDBCtrlGrid.h"
#include "data/TDBEdit.h"
#include "data/TDBText.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QToolButton>
#include <sqlite3.h>

namespace {

QString golden(const QString &name) {
    QFile f(QString(LARDERLY_TEST_DATA) + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    // Every line of the list text ends with a line end, the last one included.
    return QString::fromUtf8(f.readAll());
}

// Two stores, three departments; store 0 ("North") is the configured one.
template <typename Base> class ShopFixture : public Base {
protected:
    int milk = 0, pears = 0;
    void SetUp() override {
        Base::SetUp();
        this->WriteLists({"Dairy", "Fresh fruit", "Bakery"}, {"North", "South"});
        this->WriteSettings("0");
        this->Start();
        pears = this->AddItemRow("0", "Fresh fruit", "Pears", "3");
        this->AddItemRow("0", "Fresh fruit", "Apples", "1.5"); // listed before Pears
        this->AddItemRow("0", "Dairy", "Yoghurt", "-2");       // heading but no line
        milk = this->AddItemRow("0", "Dairy", "Milk", "0");
        this->AddItemRow("0", "Bakery", "Bread", "0");          // no block at all
        this->AddItemRow("0", "Frozen", "Peas", "4");           // department not in the list
        this->AddItemRow("1", "Fresh fruit", "Kiwi", "5");      // the other store
    }
    QStringList viewNames() {
        QStringList names;
        TQuery *v = Form1->ShopView;
        for (int i = 0; i < v->RecordCount(); ++i)
            names << v->TextAt(i, v->FieldByName("item_name").Index());
        return names;
    }
};
using ShopTest = ShopFixture<ProgramTest>;
// The same shop on a folder and on a server.
class ShopBothTest : public ShopFixture<ProgramBothTest> {};
INSTANTIATE_ON_BOTH_BACKENDS(ShopBothTest);

TEST_F(ShopTest, ListAndAllBuildTheTextLineByLine) {
    Form1->StoreList->click();
    EXPECT_EQ(Form1->ShopList->toPlainText(), golden("shopping_list_north.txt"));
    Form1->AllList->click();
    EXPECT_EQ(Form1->ShopList->toPlainText(), golden("shopping_list_all.txt"));
    // The store box names the store in the heading and selects its rows.
    Form1->Store->setCurrentIndex(1);
    EXPECT_EQ(MemoLines(), (QStringList{"      Shopping List ", "      South", "", "------FRESH FRUIT-----", "5x Kiwi"}));
}

TEST_F(ShopTest, CountsUseTheLocalesDecimalSeparator) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Form1->StoreListClick();
    QLocale::setDefault(QLocale::c());
    EXPECT_TRUE(MemoLines().contains("1,5x Apples")) << MemoLines().join("|").toStdString();
    EXPECT_TRUE(MemoLines().contains("3x Pears"));
}

TEST_F(ShopTest, HeadingsAndCountText) {
    EXPECT_EQ(DepartmentHeading("Fresh fruit"), "------FRESH FRUIT-----");
    EXPECT_EQ(DepartmentHeading("Café & co"), "------CAFé & CO-----");
    EXPECT_EQ(CountText(12), "12");
    // Whole counts, large ones, fractions and zero: the same text as the general number form gives.
    for (double n : {1.0, 3.0, -2.0, 1e14, 123456789012345.0, 1e15, 2.5, 0.25, 0.0, 1e16})
        EXPECT_EQ(CountText(n), QLocale().decimalPoint() == QLatin1String(".")
                                    ? FormatNumberText(n)
                                    : FormatNumberText(n).replace('.', QLocale().decimalPoint()))
            << n;
    const QString dept = "O'Brien's";
    const QString store = "0";
    EXPECT_EQ(ShoppingListSql(dept, &store),
              "select * from item where department='O''Brien''s' and count_new <>'0' and store ='0'");
}

TEST_F(ShopTest, ACountTypedIntoTheGridReachesTheTableAndTheMemo) {
    Form1->Department->setCurrentRow(0);
    Form1->DepartmentClick(); // Dairy of North: Yoghurt, Milk
    ASSERT_TRUE(Form1->ShopView->LocateID(milk));
    Form1->activateWindow();
    Form1->DBEdit1->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->DBEdit1->hasFocus(); }, 2000));
    Form1->DBEdit1->selectAll();
    QTest::keyClicks(Form1->DBEdit1, "4");
    EXPECT_EQ(Value(QString("select Count_New from item where ID=%1").arg(milk)), "0"); // not yet posted
    Form1->Search->setFocus(); // leaving the count edit rebuilds the list, posting the count first
    ASSERT_TRUE(QTest::qWaitFor([] { return !Form1->DBEdit1->hasFocus(); }, 2000));
    EXPECT_EQ(Value(QString("select Count_New from item where ID=%1").arg(milk)), "4");
    EXPECT_TRUE(MemoLines().contains("4x Milk")) << MemoLines().join("|").toStdString();
}

TEST_F(ShopTest, DepartmentFiltersAndTheStoreBoxSetTheView) {
    Form1->Department2->setCurrentRow(1);
    Form1->Department2Click();
    EXPECT_EQ(viewNames(), (QStringList{"Pears", "Apples"}));
    Form1->Department3->setCurrentRow(0);
    Form1->Department3Click();
    EXPECT_EQ(viewNames(), (QStringList{"Yoghurt", "Milk"}));
    // A store change filters on the Shopping List page's department, whatever page is shown.
    Form1->Department->setCurrentRow(1);
    Form1->Store->setCurrentIndex(1);
    EXPECT_EQ(viewNames(), QStringList{"Kiwi"});
    // No store selected: store -1 matches nothing.
    Form1->Store->setCurrentIndex(-1);
    EXPECT_EQ(Form1->SelectedStoreID(), "-1");
    EXPECT_TRUE(viewNames().isEmpty());
    Form1->Search->setText("");
    Form1->SearchKeyUp();
    EXPECT_TRUE(viewNames().isEmpty());
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(ShopTest, ADepartmentChosenWithTheKeyboardOrTheMouseFilters) {
    Form1->activateWindow();
    Form1->Department->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->Department->hasFocus(); }, 2000));
    QTest::keyClick(Form1->Department, Qt::Key_Down); // from Dairy to Fresh fruit
    EXPECT_EQ(viewNames(), (QStringList{"Pears", "Apples"}));
    QListWidget *list = Form1->Department;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(Form1->SelectedDepartment(), "Dairy");
    EXPECT_EQ(viewNames(), (QStringList{"Yoghurt", "Milk"}));
}

TEST_F(ShopTest, SearchIsACaseInsensitivePrefixMatchWithinTheStore) {
    AddItemRow("0", "Dairy", "mints", "0");
    AddItemRow("0", "Dairy", "Semi-skimmed", "0");
    AddItemRow("0", "Dairy", "O'Brien's Tea", "0");
    AddItemRow("1", "Dairy", "Mild cheese", "0");
    // A click clears the placeholder; every key released searches.
    QTest::mouseClick(Form1->Search, Qt::LeftButton);
    EXPECT_EQ(Form1->Search->text(), "");
    QTest::keyClicks(Form1->Search, "MI");
    EXPECT_EQ(viewNames(), (QStringList{"Milk", "mints"}));
    Form1->Search->clear();
    QTest::keyClicks(Form1->Search, "o'b");
    EXPECT_EQ(viewNames(), QStringList{"O'Brien's Tea"});
    EXPECT_TRUE(dialogs->shown.empty());
    QTest::keyClick(Form1->Search, Qt::Key_Backspace);
    QTest::keyClick(Form1->Search, Qt::Key_Backspace);
    QTest::keyClick(Form1->Search, Qt::Key_Backspace);
    EXPECT_EQ(viewNames().size(), 9); // every item of North
    // Any other text survives a click.
    Form1->Search->setText("pe");
    QTest::mouseClick(Form1->Search, Qt::LeftButton);
    EXPECT_EQ(Form1->Search->text(), "pe");
    for (const char *placeholder : {"Search", "Shopping List", "Search Inventory", "Search Shopping List"}) {
        Form1->Search->setText(placeholder);
        QTest::mouseClick(Form1->Search, Qt::LeftButton);
        EXPECT_EQ(Form1->Search->text(), "") << placeholder;
    }
}

TEST_F(ShopTest, SearchTakesWildcardCharactersAsTyped) {
    for (const char *name : {"50% rye", "500 g flour", "a_b", "axb", "C:\\Bread\\box", "C:Bread", "Ünal's 100%"})
        AddItemRow("0", "Bakery", QString::fromUtf8(name), "0");
    const struct {
        const char *typed;
        QStringList found;
    } cases[] = {
        {"50%", {"50% rye"}},
        {"_", {}},
        {"a_", {"a_b"}},
        {"%", {}},
        {"c:\\b", {"C:\\Bread\\box"}},
        {"ünal's 100%", {"Ünal's 100%"}},
        {"50", {"50% rye", "500 g flour"}},
    };
    QTest::mouseClick(Form1->Search, Qt::LeftButton);
    for (const auto &c : cases) {
        // Typed (a key released runs the search; the test's keyboard has no accented keys).
        Form1->Search->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(Form1->Search, Qt::Key_End);
        EXPECT_EQ(viewNames(), c.found) << c.typed;
    }
    EXPECT_EQ(Form1->ShopView->SQLText(), "select * from item where store='0' and LOWER(Item_Name) Like '50%' ESCAPE '\\'");
    EXPECT_TRUE(dialogs->shown.empty()) << dialogs->shown.front().text.toStdString();
}

struct GenerateCase {
    const char *inStore, *keep, *before, *after;
};
void PrintTo(const GenerateCase &c, std::ostream *os) {
    *os << "in store " << c.inStore << ", keep " << c.keep << ", before " << c.before;
}
class AutoGenerateTest : public ShopTest, public ::testing::WithParamInterface<GenerateCase> {};

TEST_P(AutoGenerateTest, SetsTheShortfallOfTheConfiguredStore) {
    const GenerateCase c = GetParam();
    Exec("delete from item");
    const int id = AddItemRow("0", "Dairy", "Milk", c.before, c.inStore, c.keep);
    const int other = AddItemRow("1", "Dairy", "Milk", "0", "0", "9");
    Form1->Store->setCurrentIndex(1); // the box shows the other store: Auto Generate still works on store 0
    Form1->BitBtn2->click();
    EXPECT_EQ(Value(QString("select Count_New from item where ID=%1").arg(id)), c.after);
    EXPECT_EQ(Value(QString("select Count_New from item where ID=%1").arg(other)), "0");
    EXPECT_EQ(MemoLines().at(1), "      South"); // the List text right after is the box's store
}

INSTANTIATE_TEST_SUITE_P(Counts, AutoGenerateTest,
                         ::testing::Values(GenerateCase{"3", "5", "0", "2"}, GenerateCase{"5", "5", "7", "7"},
                                           GenerateCase{"7", "5", "1", "1"}, GenerateCase{"2.5", "5", "0", "3"},
                                           GenerateCase{"3.5", "5", "0", "1"}, GenerateCase{"", "2", "", "2"},
                                           GenerateCase{"0", "4.5", "0", "4"}));

// A row the table refuses (a trigger stands in for a disk error on one row): the rows before it keep
// their new counts, the rest stay as they were, and the error is shown.
TEST_F(ShopTest, AutoGenerateKeepsWhatWasWrittenBeforeARowThatFails) {
    Exec("delete from item");
    const int first = AddItemRow("0", "Dairy", "Milk", "0", "1", "5");
    const int bad = AddItemRow("0", "Dairy", "Bad", "0", "1", "5");
    const int last = AddItemRow("0", "Dairy", "Tea", "0", "1", "5");
    Session.Close();
    sqlite3 *h = nullptr;
    ASSERT_EQ(sqlite3_open((DBPath() + "item.db").toUtf8().constData(), &h), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h, "CREATE TRIGGER refuse BEFORE UPDATE ON item WHEN new.item_name='Bad' "
                              "BEGIN SELECT RAISE(ABORT, 'row refused'); END;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(h);
    Guarded([] { Form1->BitBtn2Click(); });
    ASSERT_EQ(dialogs->Errors().size(), 1);
    EXPECT_TRUE(dialogs->Errors().first().contains("row refused")) << dialogs->Errors().first().toStdString();
    EXPECT_EQ(Value(QString("select Count_New from item where ID=%1").arg(first)), "4");
    EXPECT_EQ(Value(QString("select Count_New from item where ID=%1").arg(bad)), "0");
    EXPECT_EQ(Value(QString("select Count_New from item where ID=%1").arg(last)), "0");
}

TEST_F(ShopTest, ClearAsksFirstAndZeroesOnlyTheConfiguredStore) {
    dialogs->confirmAnswers.push_back(TModalResult::mrNo);
    Form1->BitBtn3->click();
    EXPECT_EQ(dialogs->Texts("confirm"), QStringList{"Clear the Shopping List"});
    EXPECT_EQ(Value("select count(*) from item where Count_New <> 0"), "5");
    dialogs->confirmAnswers.push_back(TModalResult::mrYes);
    Form1->BitBtn3->click();
    EXPECT_EQ(Rows("select Store, item_name from item where Count_New <> 0"), QStringList{"1|Kiwi"});
    EXPECT_EQ(Form1->ShopList->toPlainText(), "      Shopping List \n      North\n");
}

TEST_F(ShopTest, ClickingTheMemoShowsTheConfiguredStoresItemsToBuy) {
    Form1->Store->setCurrentIndex(1);
    QTest::mouseClick(Form1->ShopList->viewport(), Qt::LeftButton);
    EXPECT_EQ(viewNames(), (QStringList{"Pears", "Apples", "Yoghurt", "Peas"}));
    EXPECT_EQ(Form1->Search->text(), "Shopping List");
}

TEST_F(ShopTest, ShowingTheShoppingPageRebuildsTheListButKeepsTheView) {
    Form1->Department->setCurrentRow(1);
    Form1->DepartmentClick();
    Exec(QString("update item set Count_New=6 where ID=%1").arg(milk));
    Form1->Image2Click();
    EXPECT_TRUE(MemoLines().contains("6x Milk"));
    EXPECT_EQ(viewNames(), (QStringList{"Pears", "Apples"}));
}

// ---------------------------------------------------------------------------------------------
// The department lists filter only when the user chooses a department; only the primary button clicks

class DepartmentChoiceTest : public ShopTest {
protected:
    void SetUp() override {
        ShopTest::SetUp();
        Form1->activateWindow();
        QApplication::setActiveWindow(Form1);
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    }
    static QPoint At(QListWidget *list, int row) { return list->visualItemRect(list->item(row)).center(); }
};

TEST_F(DepartmentChoiceTest, ChangingThePageKeepsTheViewWhenTheFocusMovesToTheNewPagesList) {
    QTest::mouseClick(Form1->Department->viewport(), Qt::LeftButton, {}, At(Form1->Department, 2)); // Bakery
    ASSERT_EQ(viewNames(), QStringList{"Bread"});
    for (TImage *picture : {Form1->Image4, Form1->Image3, Form1->Image2}) {
        QTest::mouseClick(picture, Qt::LeftButton);
        // The focus arrives in the shown page's department list, as when Qt moves it off a hidden page:
        // the list marks a row without selecting it, and nothing is chosen.
        QListWidget *lists[] = {Form1->Department, Form1->Department2, Form1->Department3};
        lists[Form1->pgMain->currentIndex()]->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        EXPECT_EQ(viewNames(), QStringList{"Bread"}) << Form1->pgMain->currentIndex();
        EXPECT_EQ(Form1->DBText3->text(), "Bread");
    }
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(DepartmentChoiceTest, PressingOnOneDepartmentAndReleasingOnAnotherFiltersOnTheOneSelected) {
    for (QListWidget *list : {Form1->Department, Form1->Department2, Form1->Department3}) {
        SCOPED_TRACE(list->objectName().toStdString());
        Form1->Image2Click();
        if (list != Form1->Department)
            (list == Form1->Department2 ? Form1->Image4Click() : Form1->Image3Click());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, At(list, 0)); // Dairy
        ASSERT_EQ(viewNames(), (QStringList{"Yoghurt", "Milk"}));
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, At(list, 0));
        QMouseEvent drag(QEvent::MouseMove, At(list, 1), list->viewport()->mapToGlobal(At(list, 1)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &drag);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, At(list, 1));
        ASSERT_EQ(list->currentRow(), 1);
        EXPECT_TRUE(QTest::qWaitFor([this] { return viewNames() == QStringList{"Pears", "Apples"}; }, 2000))
            << viewNames().join(",").toStdString();
        // Dragging back and releasing off the list keeps what is selected, and so the view.
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, At(list, 1));
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, QPoint(list->viewport()->width() / 2, list->viewport()->height() - 2));
        QCoreApplication::processEvents();
        EXPECT_EQ(viewNames(), (QStringList{"Pears", "Apples"}));
    }
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(DepartmentChoiceTest, RightClicksOnTheMemoAndTheSearchBoxAreNoClicks) {
    QTest::mouseClick(Form1->Department->viewport(), Qt::LeftButton, {}, At(Form1->Department, 2)); // Bakery
    Form1->Search->setText("Search");
    QTest::mouseClick(Form1->ShopList->viewport(), Qt::RightButton);
    QTest::mouseClick(Form1->Search, Qt::RightButton);
    // A context menu may have opened: close it without choosing anything.
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    EXPECT_EQ(viewNames(), QStringList{"Bread"});
    EXPECT_EQ(Form1->Search->text(), "Search");
    // The primary button still clicks.
    QTest::mouseClick(Form1->Search, Qt::LeftButton);
    EXPECT_EQ(Form1->Search->text(), "");
    QTest::mouseClick(Form1->ShopList->viewport(), Qt::LeftButton);
    EXPECT_EQ(viewNames(), (QStringList{"Pears", "Apples", "Yoghurt", "Peas"}));
    EXPECT_EQ(Form1->Search->text(), "Shopping List");
}

TEST_F(ShopTest, EveryLineOfTheListTextEndsWithALineEnd) {
    Form1->StoreListClick();
    const QString text = Form1->ShopList->toPlainText();
    EXPECT_TRUE(text.endsWith("3x Pears\n")) << text.toStdString();
    EXPECT_EQ(ShoppingListText({"a", "b"}), "a\r\nb\r\n");
}

// The list is read in one statement and sorted into the departments and into name order; it must say what
// one statement per department ordered by name says on a folder: the same blocks in the list's order, names
// in the folder's order (no name first, then byte by byte: digits, capitals, small letters, other alphabets;
// a name before the longer names it begins) with equal names in the table's order, a department listed twice
// shown twice, rows without a department or of an unlisted one left out. On a server the same.
TEST_P(ShopBothTest, TheListSaysWhatOneStatementPerDepartmentSays) {
    AddItemRow("0", "Fresh fruit", "Pears", "7");
    AddItemRow("0", "Fresh fruit", "Apples", "2");
    AddItemRow("0", "Dairy", "Butter", "1");
    Exec("insert into item (Store, Department, item_name, Count_New) values ('0', NULL, 'Nothing', 3)");
    AddItemRow("0", "", "Unnamed", "2");
    AddItemRow("0", "dairy", "Cream", "2"); // another department: names are matched exactly
    AddItemRow("1", "Dairy", "Kefir", "2");
    AddItemRow("0", "Fresh fruit", "apples", "3");
    AddItemRow("0", "Fresh fruit", "\u00c4pfel", "1");
    AddItemRow("0", "Fresh fruit", "Pear", "6");
    AddItemRow("0", "Fresh fruit", "", "8");
    AddItemRow("0", "Fresh fruit", "42 limes", "9");
    AddItemRow("0", "Fresh fruit", "Pears", "11");
    Exec("insert into item (Store, Department, item_name, Count_New) values ('0', 'Fresh fruit', NULL, 4)");
    Form1->Department->addItem("Dairy"); // listed twice

    for (bool allStores : {false, true}) {
        const QString store = "0";
        QStringList expected = ShoppingListHeading(allStores ? "All Stores" : "North");
        for (int i = 0; i < Form1->Department->count(); ++i) {
            const QString dept = Form1->Department->item(i)->text();
            TQuery q;
            q.SetDatabaseName(AppDirs->DBPath);
            q.SQLAdd(ShoppingListSql(dept, allStores ? nullptr : &store));
            // A server's own order puts no name last and equal names in any order; the list orders them
            // on a server as on a folder: no name first, equal names in the order they were stored.
            q.SQLAdd(onServer() ? "Order By item_name asc NULLS FIRST, ID asc" : "Order By item_name asc");
            q.Open();
            if (q.IsEmpty())
                continue;
            expected << "" << DepartmentHeading(dept);
            for (q.First(); !q.Eof(); q.Next())
                if (q.FieldByName("Count_New").AsFloat() > 0)
                    expected << CountText(q.FieldByName("Count_New").AsFloat()) + "x " +
                                    q.FieldByName("item_name").AsString();
        }
        if (allStores)
            Form1->AllListClick();
        else
            Form1->StoreListClick();
        EXPECT_EQ(MemoLines(), expected) << (allStores ? "All" : "List");
    }
    // The fixture's own case, spelled out: equal names keep the table's order.
    EXPECT_TRUE(MemoLines().join("|").contains("4x |8x |9x 42 limes|1.5x Apples|2x Apples|5x Kiwi|6x Pear|3x Pears|7x "
                                               "Pears|11x Pears|3x apples|1x \u00c4pfel"))
        << MemoLines().join("|").toStdString();
    EXPECT_EQ(MemoLines().count("------DAIRY-----"), 2);
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

} // namespace
