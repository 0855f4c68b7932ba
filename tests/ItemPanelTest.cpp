// The item detail panel of the Manager View page (loaded from the clicked row, written back when a
// control is left or "Save" is pressed), the Add command with its "Add Item" dialog, and Delete.
#include "ProgramHarness.h"

#include "controls/TPBNumEdit.h"
#include "controls/TSpinEdit.h"
#include "data/TDBCtrlGrid.h"
#include "data/TDBEdit.h"
#include "data/TDBText.h"
#include "uItemAdd.h"

#include "engine/Connection.h"

#include <QComboBox>
#include <QMap>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

namespace {

const QDateTime kMonday(QDate(2007, 1, 1), QTime(9, 0));

class ItemPanelTest : public ProgramTest {
protected:
    // Three departments, two stores; the store box shows South (1).
    void StartShop() {
        // The clock is replaced before Start so that every date the program stamps on a new item
        // comes from kMonday; the Add test expects Date_Year 2007, Date_Day 1, Date_Month 1,
        // Date_DayOfWeek 2 and Date_Julian 39083 from it.
        SetClockForTests([] { return kMonday; });
        WriteLists({"Dairy", "Bakery", "Fruit"}, {"North", "South"});
        WriteSettings("1");
        Start();
        // The main window must be the active window before any test types into a control, because
        // QTest key clicks and the Tab that leaves a control only reach a focused widget.
        Form1->activateWindow();
        QApplication::setActiveWindow(Form1);
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    }
    // Shows the Manager View page with one department's rows, as a click on its name does.
    void ShowDepartment(int row) {
        // Image4Click switches to page index 1, the Manager View page. The department list clicked
        // next is that page's own list, not the one on the Shopping List page.
        Form1->Image4Click();
        ASSERT_EQ(Form1->pgMain->currentIndex(), 1);
        QListWidget *list = Form1->Department2;
        // The click lands at the centre of the item's visual rectangle, so the chosen row has to
        // be visible in the list.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }
    // Clicks the item name of a row's panel in the Manager View grid.
    void ClickName(int row) {
        TDBCtrlGrid *grid = Form1->DBCtrlGrid2;
        const QRect rect = grid->PanelLabelRect(row);
        // A row scrolled out of the grid's viewport would take the click at a point outside it, so
        // the test stops here instead of clicking nothing.
        ASSERT_TRUE(grid->viewport()->rect().contains(rect.center()));
        // The current row's panel holds the live DBText2 control over the label, so the same point
        // is mapped into DBText2's coordinates and clicked there. Any other row takes the click on
        // the grid viewport.
        if (row == Form1->ShopView->CurrentIndex())
            QTest::mouseClick(Form1->DBText2, Qt::LeftButton, {},
                              Form1->DBText2->mapFrom(grid->viewport(), rect.center()));
        else
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // The values are joined in the same order as Stored, in store|to buy|default|price, so a panel
    // and a row compare as plain strings.
    QString Panel() {
        return QString("%1|%2|%3|%4")
            .arg(Form1->Count_inStore->Value())
            .arg(Form1->Count_New->Value())
            .arg(Form1->Count_Default->Value())
            .arg(Form1->Price->Value());
    }
    // Value joins the selected columns with '|', for example "3|1|12|3" for Eggs before any
    // change.
    QString Stored(int id) {
        return Value(QString("select Count_InStore, Count_New, count_default, Price from item where ID=%1").arg(id));
    }
    void ExpectNoErrors() {
        // On failure every collected error is printed, joined with " // ".
        EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join(" // ").toStdString();
    }
};

// ---------------------------------------------------------------------------------------------
// The panel

TEST_F(ItemPanelTest, ClickingAnItemNameFillsThePanelWithItsCountsAndPrice) {
    StartShop();
    AddItemRow("1", "Dairy", "Milk", "2", "4", "6", "2.49");
    AddItemRow("1", "Dairy", "Eggs", "1", "2.5", "12", "3");
    AddItemRow("1", "Dairy", "Butter", "", "", "", "0");
    ShowDepartment(0);
    struct Case {
        int row;
        const char *name;
        const char *panel;
    };
    // Butter is clicked twice. The second click finds Butter already current, so it goes through
    // the DBText2 branch of ClickName. Empty stored counts show as 0 in the panel.
    for (const Case &c : {Case{1, "Eggs", "0|1|12|3"}, Case{0, "Milk", "4|2|6|2.49"}, Case{2, "Butter", "0|0|0|0"},
                          Case{2, "Butter", "0|0|0|0"}}) {
        ClickName(c.row);
        EXPECT_EQ(Form1->ShopView->FieldByName("item_name").AsString(), c.name);
        EXPECT_EQ(Panel(), c.panel) << c.name; // 2.5 in store is not a whole number: the panel shows 0
        // DBText3 and DBText4 follow the current row as well, showing its name and its department.
        EXPECT_EQ(Form1->DBText3->text(), c.name);
        EXPECT_EQ(Form1->DBText4->text(), "Dairy");
    }
    ExpectNoErrors();
}

TEST_F(ItemPanelTest, LeavingUnitsToBuyWritesAllFourValuesIntoTheRow) {
    StartShop();
    AddItemRow("1", "Dairy", "Milk", "2", "4", "6", "2.49");
    const int eggs = AddItemRow("1", "Dairy", "Eggs", "1", "3", "12", "3");
    ShowDepartment(0);
    ClickName(1);
    // Values changed without leaving their controls wait in the panel ...
    Form1->Count_inStore->SetValue(9);
    Form1->Price->SetValue(1.5);
    EXPECT_EQ(Stored(eggs), "3|1|12|3");
    // ... until "Units to Buy" is changed and left.
    Form1->Count_New->setFocus();
    Form1->Count_New->selectAll();
    QTest::keyClicks(Form1->Count_New, "5");
    QTest::keyClick(Form1->Count_New, Qt::Key_Tab);
    // The write carries the values set earlier without leaving their controls along with the new
    // Units to Buy.
    EXPECT_EQ(Stored(eggs), "9|5|12|1.5");
    // After the write the dataset is back in browse state, so no edit is left open.
    EXPECT_EQ(Form1->ShopView->State(), TDataSetState::dsBrowse);
    ExpectNoErrors();
}

TEST_F(ItemPanelTest, SaveWritesThePanelAndReadsTheViewAgain) {
    StartShop();
    const int milk = AddItemRow("1", "Dairy", "Milk", "2", "4", "6", "2.49");
    const int eggs = AddItemRow("1", "Dairy", "Eggs", "1", "3", "12", "3");
    ShowDepartment(0);
    ClickName(0);
    Form1->Count_Default->SetValue(8);
    Form1->Price->SetValue(2.75);
    // The Note is changed straight in the database, which the view cannot see until it reads the
    // rows again.
    Exec(QString("update item set Note = 'free range' where ID=%1").arg(eggs)); // changed behind the view
    // Child finds the tool button by its object name SpeedButton4.
    QTest::mouseClick(Child<QToolButton>(Form1, "SpeedButton4"), Qt::LeftButton);
    EXPECT_EQ(Form1->SpeedButton4->text(), "Save");
    EXPECT_EQ(Stored(milk), "4|2|8|2.75");
    // After the view is read again, the saved row is still the current one.
    EXPECT_EQ(Form1->ShopView->FieldByName("item_name").AsString(), "Milk");
    Form1->ShopView->Next();
    // The second row shows the Note written behind the view, which proves the view was read again
    // after the save.
    EXPECT_EQ(Form1->ShopView->FieldByName("Note").AsString(), "free range");
    ExpectNoErrors();
}

TEST_F(ItemPanelTest, SavingWithNoCurrentRowChangesNothing) {
    StartShop();
    AddItemRow("1", "Dairy", "Milk", "2", "4", "6", "2.49");
    ShowDepartment(0);
    ClickName(0);
    // The Fruit department has no items, so the panel is left with no current row to write into.
    ShowDepartment(2); // no Fruit items: an empty view
    ASSERT_TRUE(Form1->ShopView->IsEmpty());
    const QStringList before = Rows("select * from item");
    Form1->Count_New->SetValue(7);
    // Save is tried both through the button and through a direct call of SaveItemPanel. The whole
    // item table must come out unchanged from both.
    QTest::mouseClick(Form1->SpeedButton4, Qt::LeftButton);
    Form1->SaveItemPanel();
    EXPECT_EQ(Rows("select * from item"), before);
    ExpectNoErrors();
}

// ---------------------------------------------------------------------------------------------
// Add

struct AddCase {
    const char *name;
    // The Add dialog's preselection comes from this row of the list. Setting it to -1 clears the
    // selection.
    int selectedDepartment; // row of the Shopping List page's department list; -1 none
    bool fromManagerPage;
    const char *departmentId;
    const char *department;
};
// gtest prints each parameter by its name, so the instantiated tests read as
// Departments/ThirdDepartment and so on.
void PrintTo(const AddCase &c, std::ostream *os) {
    *os << c.name;
}
class ItemAddTest : public ItemPanelTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(ItemAddTest, AddWithTheUntouchedDialogAddsANewItemOfThePreselectedDepartment) {
    const AddCase &c = GetParam();
    StartShop();
    // Setting the row on the Shopping List page's list decides which department the dialog starts
    // with, even when Add is pressed on the Manager page.
    Form1->Department->setCurrentRow(c.selectedDepartment);
    if (c.fromManagerPage)
        ShowDepartment(0); // the Manager View page's own list does not count
    bool shown = false;
    // WhenModal has to be set up before the click, because the dialog runs modally and blocks
    // until the handler closes it.
    WhenModal([&](QWidget *w) {
        shown = true;
        EXPECT_EQ(w->windowTitle(), "Add Item");
        auto *dialog = qobject_cast<TItemAdd *>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->ItemName->text(), "New Item");
        EXPECT_EQ(dialog->Department->currentText(), c.department);
        // Button2 accepts the dialog. The cancel test shows that Button1 closes it without adding
        // anything.
        QTest::mouseClick(Child<QPushButton>(w, "Button2"), Qt::LeftButton);
    });
    // The Manager page's Add button is Button1 and the Shopping List page's is Button2, and both
    // open the same dialog.
    QTest::mouseClick(c.fromManagerPage ? Form1->Button1 : Form1->Button2, Qt::LeftButton);
    EXPECT_TRUE(shown);
    // The single new row has store 1 from the settings, the preselected department's index and
    // name, and the name "New Item". Its counts are 0, its Always Stock is 1 and its price is 0.
    // The date fields come from kMonday.
    EXPECT_EQ(Rows("select Store, Department_id, Department, item_name, Count_InStore, Count_Total, count_default, "
                   "Price, Count_New, Date_Year, Date_Day, Date_Month, Date_DayOfWeek, Date_Julian from item"),
              QStringList{QString("1|%1|%2|New Item|0|0|1|0|0|2007|1|1|2|39083").arg(c.departmentId, c.department)});
    ExpectNoErrors();
}
// With no row selected (-1), the dialog falls back to the first department, so the row gets id 0
// and the name Dairy.
INSTANTIATE_TEST_SUITE_P(Departments, ItemAddTest,
                         ::testing::Values(AddCase{"ThirdDepartment", 2, false, "2", "Fruit"},
                                           AddCase{"FromTheManagerPage", 1, true, "1", "Bakery"},
                                           AddCase{"NoneSelected", -1, false, "0", "Dairy"}));

TEST_F(ItemPanelTest, APreselectedDepartmentThatIsNotInTheListLeavesTheFirstSelected) {
    StartShop();
    // "Frozen" is added only to the page's list widget. The configured departments do not include
    // it, so the dialog's box has no entry to match.
    Form1->Department->addItem("Frozen"); // shown in the page's list, not in the department list
    Form1->Department->setCurrentRow(3);
    WhenModal([](QWidget *w) {
        auto *dialog = qobject_cast<TItemAdd *>(w);
        ASSERT_NE(dialog, nullptr);
        // An unmatched preselection leaves index 0, Dairy, selected in the dialog.
        EXPECT_EQ(dialog->Department->currentIndex(), 0);
        QTest::mouseClick(dialog->Button2, Qt::LeftButton);
    });
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    EXPECT_EQ(Value("select Department_id, Department from item"), "0|Dairy");
}

TEST_F(ItemPanelTest, CancelAppendsNothingAndTheViewIsReadAgain) {
    StartShop();
    ShowDepartment(0);
    ASSERT_TRUE(Form1->ShopView->IsEmpty());
    // This row is added after the view was shown, so the view only counts it once it has been read
    // again.
    AddItemRow("1", "Dairy", "Milk", "2"); // behind the view
    // Button1 in the dialog cancels.
    WhenModal([](QWidget *w) { QTest::mouseClick(Child<QPushButton>(w, "Button1"), Qt::LeftButton); });
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    EXPECT_EQ(Rows("select item_name from item"), QStringList{"Milk"});
    // After the cancel the view holds one record, so it was read again even though nothing was
    // appended.
    EXPECT_EQ(Form1->ShopView->RecordCount(), 1);
}

// ---------------------------------------------------------------------------------------------
// Numbers typed with a decimal comma or point

struct TypedCase {
    const char *field; // objectName in the panel
    const char *typed;
    const char *stored; // Count_InStore|Count_New|count_default|Price afterwards; null: refused
};

TEST_F(ItemPanelTest, TypedNumbersAreReadInEitherFormOrRefusedNamingTheFieldAndNothingIsWritten) {
    StartShop();
    const int milk = AddItemRow("1", "Dairy", "Milk", "2", "4", "6", "2.49");
    ShowDepartment(0);
    // Expected outcomes per locale: in en_US, "1,30" in Price reads as 1.3, yet "1,000" in a count
    // field reads as 1000 and "0,5" in a count field is refused. In de_DE, both "1,30" and "1.30"
    // read as 1.3, and "1.000" in a count field reads as 1000. Fractions in count fields are
    // refused in both locales.
    const struct {
        QLocale locale;
        std::vector<TypedCase> cases;
    } locales[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates),
         {{"Price", "1,30", "4|2|6|1.3"},
          {"Price", "0,5", "4|2|6|0.5"},
          {"Price", "1,234.50", "4|2|6|1234.5"},
          {"Price", "1.2.3", nullptr},
          {"Price", "1.234,5", nullptr},
          {"Count_New", "2,0", "4|2|6|2.49"},
          {"Count_New", "1,000", "4|1000|6|2.49"},
          {"Count_New", "0,5", nullptr},
          {"Count_inStore", "1.5", nullptr}}},
        {QLocale(QLocale::German, QLocale::Germany),
         {{"Price", "1,30", "4|2|6|1.3"},
          {"Price", "1.30", "4|2|6|1.3"},
          {"Price", "1.234,5", "4|2|6|1234.5"},
          {"Price", "1,2,3", nullptr},
          {"Count_Default", "1.000", "4|2|1000|2.49"},
          {"Count_Default", "0,5", nullptr}}},
    };
    // These captions are how the panel labels each control. A refusal message must quote the
    // caption, not the object name.
    const QMap<QString, QString> captions = {{"Price", "Price $"},
                                              {"Count_New", "Units to Buy"},
                                              {"Count_inStore", "Units in Store"},
                                              {"Count_Default", "Always Stock"}};
    for (const auto &l : locales) {
        // The default locale set here is what the panel's number parsing sees. It is set back to C
        // after the loop so the other tests are not affected.
        QLocale::setDefault(l.locale);
        for (const TypedCase &c : l.cases) {
            SCOPED_TRACE(l.locale.name().toStdString() + " " + c.field + " '" + c.typed + "'");
            // The row is reset and the view refreshed before each case, so every case starts from
            // 4|2|6|2.49 whatever the case before it stored.
            Exec(QString("update item set Count_InStore=4, Count_New=2, count_default=6, Price=2.49 where ID=%1").arg(milk));
            Form1->ShopView->Refresh();
            ClickName(0); // the panel shows the row as stored
            // Shown dialogs are cleared so that the error counts below count only this case.
            dialogs->ClearShown();
            auto *edit = Form1->Panel3->findChild<QWidget *>(c.field);
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            // A count field is a TSpinEdit and Price is a QLineEdit. Both have their text selected
            // so the typed text replaces it.
            if (auto *spin = qobject_cast<TSpinEdit *>(edit))
                spin->selectAll();
            else
                qobject_cast<QLineEdit *>(edit)->selectAll();
            QTest::keyClicks(edit, c.typed);
            // The Tab leaves the control, and that is when the typed text is read and written.
            QTest::keyClick(edit, Qt::Key_Tab);
            if (c.stored) {
                EXPECT_EQ(Stored(milk), c.stored);
                ExpectNoErrors();
                continue;
            }
            // Refused: one message naming the field as the panel shows it, the row as it was, the text
            // still there to be corrected.
            EXPECT_EQ(Stored(milk), "4|2|6|2.49");
            ASSERT_EQ(dialogs->Errors().size(), 1) << dialogs->Errors().join(" // ").toStdString();
            const QString message = dialogs->Errors().front();
            EXPECT_TRUE(message.contains("\"" + captions[c.field] + "\"")) << message.toStdString();
            EXPECT_TRUE(message.contains(QString("'") + c.typed + "'")) << message.toStdString();
            // The message must not use the "field '…'" form. It has to name the caption in double
            // quotes and the typed text in single quotes.
            EXPECT_FALSE(message.contains("field '")) << message.toStdString();
            EXPECT_EQ(Form1->ShopView->State(), TDataSetState::dsBrowse);
            const QString shown = qobject_cast<TSpinEdit *>(edit) ? qobject_cast<TSpinEdit *>(edit)->text()
                                                                   : qobject_cast<QLineEdit *>(edit)->text();
            // The refused text stays in the control so the user can correct it.
            EXPECT_EQ(shown, c.typed);
            // Save refuses the same way.
            QTest::mouseClick(Form1->SpeedButton4, Qt::LeftButton);
            EXPECT_EQ(dialogs->Errors().size(), 2);
            EXPECT_EQ(Stored(milk), "4|2|6|2.49");
        }
    }    QLocale::setDefault(QLocale::c());
}

TEST_F(ItemPanelTest, AddItemReadsADecimalCommaAndRefusesAPriceItCannotRead) {
    StartShop();
    // In en_US, "4,75" is still read with its comma as the decimal sign, as "1,30" is in the
    // panel.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    bool refused = false;
    WhenModal([&](QWidget *w) {
        auto *dialog = qobject_cast<TItemAdd *>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->ItemName->setText("Brie");
        dialog->Price->setFocus();
        dialog->Price->selectAll();
        // "1.2.3" cannot be read as a price, so OK has to keep the dialog open.
        QTest::keyClicks(dialog->Price, "1.2.3");
        QTest::mouseClick(dialog->Button2, Qt::LeftButton);
        // The refusal counts only if the dialog is still visible after OK and exactly one error
        // was shown.
        refused = dialog->isVisible() && dialogs->Errors().size() == 1;
        // The error names the dialog's caption "Package Price $", not the panel's "Price $".
        EXPECT_TRUE(dialogs->Errors().value(0).contains("\"Package Price $\"")) << dialogs->Errors().value(0).toStdString();
        EXPECT_EQ(Rows("select item_name from item"), QStringList());
        dialog->Price->selectAll();
        QTest::keyClicks(dialog->Price, "4,75");
        dialog->Count_inStore->setFocus();
        dialog->Count_inStore->selectAll();
        QTest::keyClicks(dialog->Count_inStore, "3");
        // The second OK, with a readable price and a count, closes the dialog and adds the item.
        QTest::mouseClick(dialog->Button2, Qt::LeftButton);
    });
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    EXPECT_TRUE(refused);
    EXPECT_EQ(Rows("select item_name, Count_InStore, Price from item"), QStringList{"Brie|3|4.75"});
    // The error count stays at 1, so the corrected entry adds no further error.
    EXPECT_EQ(dialogs->Errors().size(), 1);
    QLocale::setDefault(QLocale::c());
}

// ---------------------------------------------------------------------------------------------
// Delete

struct DeleteCase {
    // This answer is queued for the confirmation dialog. The left field holds the item names
    // expected to remain, in ID order.
    TModalResult answer;
    QStringList left;
};
class ItemDeleteTest : public ItemPanelTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(ItemDeleteTest, DeleteAsksAndDeletesTheCurrentRowUnlessTheAnswerIsNo) {
    StartShop();
    AddItemRow("1", "Dairy", "Milk", "2");
    AddItemRow("1", "Dairy", "Eggs", "1");
    ShowDepartment(0);
    ClickName(1);
    // The answer is queued before the click, because the confirmation is answered from this queue
    // when it appears.
    dialogs->confirmAnswers.push_back(GetParam().answer);
    QTest::mouseClick(Form1->Button4, Qt::LeftButton);
    // Exactly one confirmation is asked, with this text, whichever answer is given.
    EXPECT_EQ(dialogs->Texts("confirm"), QStringList{"Are you sure you want to delete this item"});
    EXPECT_EQ(Rows("select item_name from item order by ID"), GetParam().left);
    // The view is read again after the delete, so its record count matches the remaining rows.
    EXPECT_EQ(Form1->ShopView->RecordCount(), GetParam().left.size());
    ExpectNoErrors();
}
INSTANTIATE_TEST_SUITE_P(Answers, ItemDeleteTest,
                         ::testing::Values(DeleteCase{TModalResult::mrNo, {"Milk", "Eggs"}},
                                           DeleteCase{TModalResult::mrYes, {"Milk"}}));

TEST_F(ItemPanelTest, DeleteOnAnEmptyViewShowsAMessageAndChangesNothing) {
    StartShop();
    AddItemRow("1", "Dairy", "Milk", "2");
    // Bakery has no items, so Delete finds no current row.
    ShowDepartment(1);
    ASSERT_TRUE(Form1->ShopView->IsEmpty());
    QTest::mouseClick(Form1->Button4, Qt::LeftButton);
    // An empty view gets a single plain message, and no confirmation is asked.
    EXPECT_EQ(dialogs->Messages().size(), 1);
    EXPECT_EQ(Rows("select item_name from item"), QStringList{"Milk"});
    ExpectNoErrors();
}

TEST_F(ItemPanelTest, SavingKeepsTheStoredPriceUnlessTheUserChangesIt) {
    StartShop();
    // A price of 3.999 is stored, which the panel shows rounded to two decimals.
    const int milk = AddItemRow("1", "Dairy", "Milk", "2", "4", "6", "3.999");
    ShowDepartment(0);
    ClickName(0);
    EXPECT_EQ(Form1->Price->text(), "4.00"); // shown with two decimals
    // Units to Buy changed and left, then Save: the price stays as stored.
    Form1->Count_New->setFocus();
    Form1->Count_New->selectAll();
    QTest::keyClicks(Form1->Count_New, "5");
    QTest::keyClick(Form1->Count_New, Qt::Key_Tab);
    // Leaving Units to Buy writes the row without putting the displayed "4.00" in place of the
    // stored price.
    EXPECT_EQ(Stored(milk), "4|5|6|3.999");
    QTest::mouseClick(Form1->SpeedButton4, Qt::LeftButton);
    EXPECT_EQ(Stored(milk), "4|5|6|3.999");
    // A price the user types is the one stored, even one that looks like the rounded one.
    Form1->Price->setFocus();
    Form1->Price->selectAll();
    QTest::keyClicks(Form1->Price, "4");
    QTest::keyClick(Form1->Price, Qt::Key_Tab);
    // A price the user types is stored as typed, here 4, even though it equals the displayed
    // rounding.
    EXPECT_EQ(Stored(milk), "4|5|6|4");
    QTest::mouseClick(Form1->SpeedButton4, Qt::LeftButton);
    EXPECT_EQ(Stored(milk), "4|5|6|4");
    ExpectNoErrors();
}

// Another installation changes the row while the panel shows it. A change to another value is kept;
// a change to the value the user also changed is not overwritten: the save says so, and the panel
// shows the row as stored, ready for the change to be made again.
TEST_F(ItemPanelTest, SavingNeverOverwritesAChangeAnotherInstallationMadeMeanwhile) {
    StartShop();
    const int milk = AddItemRow("1", "Dairy", "Milk", "2", "4", "6", "2.49");
    ShowDepartment(0);
    ClickName(0);
    // A second connection to the same database file acts as the other installation.
    Connection other(AppDirs->DBPath);
    // The helper types without pressing Tab, so the change stays in the panel until Save writes
    // it.
    auto type = [](TSpinEdit *edit, const char *text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    };
    // The other installation changes only Units to Buy while the user changes Units in Store. Save
    // keeps both changes: 1|7.
    other.Exec(QString("update item set Count_New = 7 where ID=%1").arg(milk));
    type(Form1->Count_inStore, "1");
    QTest::mouseClick(Form1->SpeedButton4, Qt::LeftButton);
    ExpectNoErrors();
    EXPECT_EQ(Stored(milk), "1|7|6|2.49");
    // Clicking the row again reloads the panel, which now shows both changes.
    ClickName(0);
    EXPECT_EQ(Panel(), "1|7|6|2.49");

    // Now both sides change Units in Store. The save must refuse, keep the other installation's 3
    // and reload the panel with it.
    other.Exec(QString("update item set Count_InStore = 3 where ID=%1").arg(milk));
    type(Form1->Count_inStore, "9");
    QTest::mouseClick(Form1->SpeedButton4, Qt::LeftButton);
    ASSERT_EQ(dialogs->Errors().size(), 1);
    EXPECT_TRUE(dialogs->Errors().first().contains("changed by another user")) << dialogs->Errors().first().toStdString();
    EXPECT_EQ(Stored(milk), "3|7|6|2.49");
    EXPECT_EQ(Form1->ShopView->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Panel(), "3|7|6|2.49");
    // Made again, the change is saved.
    dialogs->ClearShown();
    type(Form1->Count_inStore, "9");
    QTest::mouseClick(Form1->SpeedButton4, Qt::LeftButton);
    ExpectNoErrors();
    EXPECT_EQ(Stored(milk), "9|7|6|2.49");
}

} // namespace
