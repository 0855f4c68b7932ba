// Main window commands as a new user meets them on the first day: Add before any store or department
// exists, the window after reconciling, a PDF printout over an existing file, and the user's guide on a
// system without a browser.
#include "PdfReader.h"
#include "ReportFixture.h"

#include "controls/TSpinEdit.h"
#include "data/TDBCtrlGrid.h"
#include "data/TDBGrid.h"
#include "print/TPrinter.h"
#include "uHelp.h"
#include "uItemAdd.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

namespace {

// ---------------------------------------------------------------------------------------------
// Add before a store or department exists

struct EmptyListsCase {
    QStringList departments, stores;
    QString storeId;
    QString message;
};

class AddWithoutListsTest : public ProgramTest, public ::testing::WithParamInterface<EmptyListsCase> {};

// Nothing is added, from either Add button or through AddItem itself (the depth every way of adding
// goes through): the user is told what to do first, and no dialog opens for an item that would
// belong nowhere.
TEST_P(AddWithoutListsTest, IsRefusedSayingWhatToDoFirst) {
    const EmptyListsCase &c = GetParam();
    WriteLists(c.departments, c.stores);
    WriteSettings(c.storeId);
    Start();
    for (QPushButton *add : {Form1->Button2, Form1->Button1}) {
        dialogs->ClearShown();
        bool dialogShown = false;
        WhenModal(
            [&](QWidget *w) {
                dialogShown = true;
                w->close();
            },
            300);
        QTest::mouseClick(add, Qt::LeftButton);
        QTest::qWait(350);
        EXPECT_FALSE(dialogShown) << add->objectName().toStdString();
        EXPECT_EQ(dialogs->Messages(), QStringList{c.message}) << add->objectName().toStdString();
    }
    try {
        Item->AddItem(Form1->SelectedStoreID(), "0", c.departments.value(0), "Milk", 1, 2, 0.5);
        ADD_FAILURE() << "AddItem wrote an item that belongs nowhere";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_TRUE(Rows("select * from item").isEmpty());
}

const QString kNoStoreNoDepartment =
    "There is no store and no department to add the item to yet. First add a store and a department in "
    "Settings > Preferences (pages Stores and Departments).";
const QString kNoStore = "There is no store to add the item to yet. First add a store in Settings > Preferences (page "
                         "Stores).";
const QString kNoDepartment = "There is no department to add the item to yet. First add a department in Settings > "
                              "Preferences (page Departments).";

INSTANTIATE_TEST_SUITE_P(
    FreshLists, AddWithoutListsTest,
    ::testing::Values(EmptyListsCase{{}, {}, "0", kNoStoreNoDepartment}, EmptyListsCase{{"Dairy"}, {}, "0", kNoStore},
                      EmptyListsCase{{}, {"North"}, "0", kNoDepartment},
                      // Stores exist, but the configured one is beyond the list: the store box is empty.
                      EmptyListsCase{{"Dairy"}, {"North"}, "4",
                                     "No store is chosen. First choose the item's store in the Store box."}));

// The way the message points: a store and a department added in Preferences, and Add then works.
TEST_F(ProgramTest, AddWorksOnceAStoreAndADepartmentAreAddedInPreferences) {
    WriteLists({}, {});
    WriteSettings("0");
    Start();
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    ASSERT_EQ(dialogs->Messages(), QStringList{kNoStoreNoDepartment});

    dialogs->inputAnswers = {QString("North"), QString("Dairy")};
    WhenModal([](QWidget *w) {
        QTest::mouseClick(Child<QPushButton>(w, "StoreAdd"), Qt::LeftButton);
        QTest::mouseClick(Child<QPushButton>(w, "BitBtn2"), Qt::LeftButton);
        QTest::mouseClick(Child<QPushButton>(w, "BitBtn1"), Qt::LeftButton); // "Close"
    });
    Form1->Prefferences1->trigger();
    ASSERT_EQ(AppConfig->Stores, QStringList{"North"});
    ASSERT_EQ(AppConfig->Departments, QStringList{"Dairy"});

    dialogs->ClearShown();
    bool added = false;
    WhenModal([&](QWidget *w) {
        auto *dialog = qobject_cast<TItemAdd *>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->ItemName->setText("Milk");
        QTest::mouseClick(dialog->Button2, Qt::LeftButton);
        added = true;
    });
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    EXPECT_TRUE(added);
    EXPECT_TRUE(dialogs->shown.empty()) << dialogs->shown.front().text.toStdString();
    EXPECT_EQ(Rows("select Store, Department_id, Department, item_name from item"), QStringList{"0|0|Dairy|Milk"});
}

// ---------------------------------------------------------------------------------------------
// The main window after the reconcile window closes

class AfterReconcileTest : public ProgramTest {
protected:
    int milk = 0, bread = 0;
    void SetUp() override {
        ProgramTest::SetUp();
        WriteLists({"Dairy", "Bakery"}, {"North"});
        WriteSettings("0");
        Start();
        milk = AddItemRow("0", "Dairy", "Milk", "3", "5", "10", "1.2");
        bread = AddItemRow("0", "Dairy", "Bread", "2", "1", "4", "2.5");
        // The Manager View page on Dairy, the item panel loaded with Milk.
        Form1->Image4Click();
        QListWidget *list = Form1->Department2;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        ASSERT_TRUE(Form1->ShopView->LocateID(milk));
        Form1->LoadItemPanel();
        Form1->StoreListClick();
    }
    // The counts of a row as the view holds them: in store and to buy.
    QString Shown(int id) {
        TQuery *v = Form1->ShopView;
        const int here = v->CurrentIndex();
        const int idColumn = v->FieldByName("ID").Index();
        for (int r = 0; r < v->RecordCount(); ++r)
            if (v->TextAt(r, idColumn) == QString::number(id))
                return v->TextAt(r, v->FieldByName("Count_InStore").Index()) + "|" +
                       v->TextAt(r, v->FieldByName("Count_New").Index());
        (void)here;
        return "<not shown>";
    }
    // What the Inventory List page's grid shows for a row: Total and Buy.
    QString InGrid(int row) {
        QAbstractItemModel *m = Form1->ShopGrid->model();
        return m->index(row, 1).data().toString() + "|" + m->index(row, 2).data().toString();
    }
};

TEST_F(AfterReconcileTest, ViewsPanelAndListShowTheStoredCounts) {
    ASSERT_EQ(Shown(milk), "5|3");
    ASSERT_EQ(Form1->Count_inStore->Value(), 5);
    ASSERT_TRUE(MemoLines().contains("3x Milk"));

    // "Add >" with "All": both bought items go into stock.
    WhenModal([](QWidget *w) {
        ASSERT_EQ(w, Item);
        Item->All->setChecked(true);
        QTest::mouseClick(Item->SpeedButton2, Qt::LeftButton);
        QTest::mouseClick(Item->Button2, Qt::LeftButton);
    });
    QTest::mouseClick(Form1->Button3, Qt::LeftButton);
    EXPECT_TRUE(dialogs->shown.empty()) << dialogs->shown.front().text.toStdString();
    ASSERT_EQ(Value(QString("select Count_InStore, Count_New from item where ID=%1").arg(milk)), "8|0");
    ASSERT_EQ(Value(QString("select Count_InStore, Count_New from item where ID=%1").arg(bread)), "3|0");

    // Every page's view, the item panel (still on Milk) and the list text follow at once.
    EXPECT_EQ(Shown(milk), "8|0");
    EXPECT_EQ(Shown(bread), "3|0");
    EXPECT_EQ(Form1->ShopView->FieldByName("ID").AsInteger(), milk);
    EXPECT_EQ(Form1->Count_inStore->Value(), 8);
    EXPECT_EQ(Form1->Count_New->Value(), 0);
    EXPECT_EQ(Form1->Count_Default->Value(), 10);
    EXPECT_EQ(MemoLines(), (QStringList{"      Shopping List ", "      North"}));
    QStringList grid;
    for (int r = 0; r < Form1->ShopView->RecordCount(); ++r)
        grid << InGrid(r);
    EXPECT_TRUE(grid.contains("8|0") && grid.contains("3|0")) << grid.join(", ").toStdString();

    // Leaving the panel now writes nothing old over the reconciled counts.
    Form1->SaveItemPanel();
    EXPECT_EQ(Value(QString("select Count_InStore, Count_New from item where ID=%1").arg(milk)), "8|0");
}

// Closing with "Cancel" after a row was deleted there (Ctrl+Delete) shows the row gone too.
TEST_F(AfterReconcileTest, ARowDeletedInTheWindowLeavesTheViews) {
    WhenModal([this](QWidget *) {
        ASSERT_TRUE(Item->ShopList->LocateID(bread));
        dialogs->confirmAnswers.push_back(TModalResult::mrOK);
        QTest::keyClick(Item->GridNew, Qt::Key_Delete, Qt::ControlModifier);
        QTest::mouseClick(Item->Button1, Qt::LeftButton);
    });
    QTest::mouseClick(Form1->Button3, Qt::LeftButton);
    ASSERT_EQ(Rows("select item_name from item"), QStringList{"Milk"});
    EXPECT_EQ(Shown(bread), "<not shown>");
    EXPECT_EQ(Form1->ShopView->RecordCount(), 1);
    EXPECT_FALSE(MemoLines().contains("2x Bread"));
    EXPECT_TRUE(MemoLines().contains("3x Milk"));
}

// ---------------------------------------------------------------------------------------------
// Printing into a PDF file that exists

struct ReplaceCase {
    QString typed;            // the name given in the file dialog, in the program folder
    bool exists;              // the .pdf file is there before
    QList<TModalResult> said; // answers to "replace?"
    bool written;             // the file holds the new printout afterwards
    int questions;            // how often the program asked
};

class PdfReplaceTest : public ProgramTest, public ::testing::WithParamInterface<ReplaceCase> {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (Printer()->HasPrinter())
            GTEST_SKIP() << "a printer is installed here; the printout goes to it, not into a file";
    }
};

TEST_P(PdfReplaceTest, ShoppingListPrintAsksBeforeReplacingAFile) {
    const ReplaceCase &c = GetParam();
    WriteLists({"Dairy"}, {"North"});
    WriteSettings("0");
    Start();
    AddItemRow("0", "Dairy", "Milk", "2");
    Form1->StoreList->click();
    const QString pdf = folder + "list.pdf";
    if (c.exists)
        Put(pdf, "an earlier file");
    dialogs->fileAnswers.push_back(folder + c.typed);
    for (TModalResult a : c.said) {
        dialogs->confirmAnswers.push_back(a);
        if (a == TModalResult::mrNo)
            dialogs->fileAnswers.push_back(QString()); // asked for a name again: Cancel
    }
    Form1->SpeedButton3->click();
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join("|").toStdString();
    const QStringList asked = dialogs->Texts("confirm");
    ASSERT_EQ(asked.size(), c.questions) << asked.join("|").toStdString();
    if (c.questions > 0) {
        EXPECT_EQ(asked[0], QDir::toNativeSeparators(pdf) + " already exists.\nDo you want to replace it?");
    }
    if (c.written) {
        EXPECT_EQ(dialogs->Messages(), QStringList{"1 pages printed"});
        EXPECT_TRUE(PdfPages(pdf).value(0).contains("2x Milk")) << PdfPages(pdf).join("\f").toStdString();
    } else {
        EXPECT_TRUE(dialogs->Messages().isEmpty()) << dialogs->Messages().join("|").toStdString();
        EXPECT_EQ(dialogs->Texts("save").size(), 2); // No leads back to the file dialog
        EXPECT_EQ(Get(pdf), "an earlier file");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, PdfReplaceTest,
    ::testing::Values(ReplaceCase{"list", true, {TModalResult::mrNo}, false, 1},   // ".pdf" added: asked, kept
                      ReplaceCase{"list", true, {TModalResult::mrYes}, true, 1},   // asked, replaced
                      ReplaceCase{"list", false, {}, true, 0},                     // a new file: nothing to ask
                      ReplaceCase{"list.pdf", true, {}, true, 0}));                // the file dialog asked itself

// A long list goes into the memo in slices while the window is already usable (at start-up and at
// every build); printed at once, it is printed whole.
TEST_F(ProgramTest, ALongListPrintedRightAfterItIsBuiltIsPrintedWhole) {
    if (Printer()->HasPrinter())
        GTEST_SKIP() << "a printer is installed here; the printout goes to it, not into a file";
    WriteLists({"Dairy", "Bakery"}, {"North"});
    WriteSettings("0");
    Start();
    QStringList rows;
    for (int i = 0; i < 400; ++i)
        rows << QString("('0', '%1', 'Loaf %2', %3)").arg(i % 2 ? "Bakery" : "Dairy").arg(i, 3, 10, QChar('0')).arg(1 + i % 3);
    Exec("insert into item (Store, Department, item_name, Count_New) values " + rows.join(','));
    Form1->StoreList->click();
    ASSERT_TRUE(Form1->ShopList->Filling());
    dialogs->fileAnswers.push_back(folder + "list");
    Form1->SpeedButton3->click();
    EXPECT_FALSE(Form1->ShopList->Filling());
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join("|").toStdString();
    const QStringList pages = PdfPages(folder + "list.pdf");
    ASSERT_EQ(dialogs->Messages(), QStringList{QString("%1 pages printed").arg(pages.size())});
    const QString printed = pages.join("\n");
    for (const char *line : {"------DAIRY-----", "1x Loaf 000", "------BAKERY-----", "2x Loaf 397", "3x Loaf 398",
                             "1x Loaf 399"})
        EXPECT_TRUE(printed.contains(line)) << line;
    EXPECT_EQ(MemoLines().size(), 2 + 2 + 200 + 2 + 200);
    EXPECT_EQ(MemoLines().last(), "1x Loaf 399");
}

class ReportPdfTest : public ReportTest {};

// "Save as PDF…" of a report window goes the same way.
TEST_F(ReportPdfTest, SaveAsPdfAsksBeforeReplacingAFile) {
    WriteLists({"Dairy"}, {"North"});
    WriteSettings("0");
    Start();
    AddItemRow("0", "Dairy", "Milk", "0", "4", "4", "1.5");
    const QString pdf = folder + "inventory.pdf";
    Put(pdf, "an earlier file");
    for (TModalResult answer : {TModalResult::mrNo, TModalResult::mrYes}) {
        dialogs->ClearShown();
        dialogs->fileAnswers.push_back(folder + "inventory");
        dialogs->confirmAnswers.push_back(answer);
        if (answer == TModalResult::mrNo)
            dialogs->fileAnswers.push_back(QString());
        WhenModal([](QWidget *w) {
            auto *report = qobject_cast<TInventoryReport *>(w);
            ASSERT_NE(report, nullptr);
            ASSERT_TRUE(WaitLoaded(report->wb));
            report->btnSavePdf->click();
            report->Button1->click();
        });
        Form1->Inventory1->trigger();
        EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join("|").toStdString();
        EXPECT_EQ(dialogs->Texts("confirm"),
                  QStringList{QDir::toNativeSeparators(pdf) + " already exists.\nDo you want to replace it?"});
        if (answer == TModalResult::mrNo) {
            EXPECT_EQ(Get(pdf), "an earlier file");
        } else {
            EXPECT_TRUE(PdfPages(pdf).join("\f").contains("Milk")) << PdfPages(pdf).join("\f").toStdString();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The user's guide

class HelpTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        QDir().mkpath(folder + "Help");
        ASSERT_TRUE(QFile::copy(QStringLiteral(LARDERLY_TEST_DATA "/../../help/index.html"), folder + "Help/index.html"));
        WriteLists({"Dairy"}, {"North"});
        WriteSettings("0");
    }
    THelpViewer *viewer() { return Form1->findChild<THelpViewer *>("HelpViewer"); }
};

TEST_F(HelpTest, GuideOpensWithTheSystemsBrowserWhenThereIsOne) {
    Start();
    Form1->Documentation1->trigger();
    EXPECT_EQ(opened, QStringList{folder + "Help/index.html"});
    EXPECT_EQ(viewer(), nullptr);
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(HelpTest, WithoutABrowserTheGuideOpensInTheProgramsOwnViewer) {
    SetOpenDocumentHook([this](const QString &name) {
        opened << name;
        return false; // no program on this system to open it with
    });
    Start();
    Form1->Documentation1->trigger();
    EXPECT_EQ(opened, QStringList{folder + "Help/index.html"});
    EXPECT_TRUE(dialogs->shown.empty()) << dialogs->shown.front().text.toStdString();
    THelpViewer *v = viewer();
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->isVisible());
    EXPECT_FALSE(v->isModal()); // read beside the program
    EXPECT_EQ(v->windowTitle(), "Larderly Help");
    ASSERT_TRUE(WaitLoaded(v->wb));
    EXPECT_EQ(QFileInfo(v->wb->LocationFile()).canonicalFilePath(), QFileInfo(folder + "Help/index.html").canonicalFilePath());
    EXPECT_TRUE(RunScript(v->wb, "document.body.innerText").toString().contains("Getting started"));
    if (qEnvironmentVariableIsSet("LARDERLY_SHOTS")) {
        QTest::qWait(300);
        v->grab().save(qEnvironmentVariable("LARDERLY_SHOTS") + "/help-viewer.png");
    }

    // Closed and asked for again: the same window comes back, showing the guide.
    v->Button1->click();
    EXPECT_FALSE(v->isVisible());
    Form1->Documentation1->trigger();
    EXPECT_EQ(viewer(), v);
    EXPECT_TRUE(v->isVisible());
    EXPECT_EQ(Form1->findChildren<THelpViewer *>().size(), 1);
}

TEST_F(HelpTest, AMissingGuideIsNamed) {
    SetOpenDocumentHook([](const QString &) { return false; });
    QFile::remove(folder + "Help/index.html");
    Start();
    Form1->Documentation1->trigger();
    EXPECT_EQ(viewer(), nullptr);
    EXPECT_EQ(dialogs->Messages(), QStringList{"The user's guide cannot be found: " +
                                               QDir::toNativeSeparators(folder + "Help/index.html") + " is missing."});
}

} // namespace
