// Renders the main window's pages and the About box to PNG files for a person to look at. Not part of
// the normal run: start it with --gtest_also_run_disabled_tests --gtest_filter='*Render*'; the files go to
// $LARDERLY_SHOTS (default /tmp).
#include "ProgramHarness.h"

#include "controls/TPBNumEdit.h"
#include "controls/TSpinEdit.h"
#include "data/TDBCtrlGrid.h"
#include "data/TDBText.h"

#include "uBackup.h"
#include "zip/TKAZip.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QListWidget>
#include <QTabWidget>

namespace {

class ScreenshotTest : public ProgramTest {};

TEST_F(ScreenshotTest, DISABLED_RenderWindows) {
    const QString out = qEnvironmentVariable("LARDERLY_SHOTS", "/tmp") + "/";
    WriteLists({"Dairy", "Fresh fruit", "Bakery", "Dry goods", "Frozen", "Cleaning"}, {"Corner Shop", "Market Stall"});
    WriteSettings("0");
    Start();
    const char *names[] = {"Milk", "Butter", "Cheddar", "Yoghurt", "Eggs", "Cream", "Feta", "Kefir", "Ricotta",
                           "Mozzarella", "Skyr", "Quark", "Goat cheese", "Sour cream"};
    int n = 0;
    for (const char *name : names) {
        AddItemRow("0", "Dairy", name, QString::number(n % 4), QString::number(n % 7), "4", QString::number(1.2 + n));
        ++n;
    }
    AddItemRow("0", "Fresh fruit", "Apples", "6", "2", "8", "0.45");
    AddItemRow("0", "Fresh fruit", "Pears", "3", "1", "4", "0.6");
    AddItemRow("0", "Bakery", "Sourdough", "2", "0", "2", "3.2");
    Form1->resize(1180, 720);
    Form1->showNormal();
    Form1->Department->setCurrentRow(0);
    Form1->DepartmentClick();
    Form1->StoreListClick();
    QCoreApplication::processEvents();
    Form1->grab().save(out + "larderly_shopping.png");
    Form1->Image4Click();
    Form1->Department2->setCurrentRow(0);
    Form1->Department2Click();
    Form1->ShopView->SetRecNo(2);
    Form1->LoadItemPanel();
    QCoreApplication::processEvents();
    Form1->grab().save(out + "larderly_manager.png");
    Form1->Image3Click();
    QCoreApplication::processEvents();
    Form1->grab().save(out + "larderly_inventory.png");
    frmAbout->grab().save(out + "larderly_about.png");
    Item->StoreChange();
    Item->show();
    QCoreApplication::processEvents();
    Item->grab().save(out + "larderly_reconcile.png");
    // Reconcile everything bought and leave the folder behind, so the history can be read with sqlite3.
    Item->All->setChecked(true);
    Item->Reconcile(ReconcileMode::Add);
    Item->grab().save(out + "larderly_reconciled.png");
    Item->hide();
    dir.setAutoRemove(false);
    std::printf("program folder kept: %s\n", qPrintable(folder));
    User->grab().save(out + "larderly_login.png");
    // A start on the stored rows: the window as it first shows, the list built at start-up.
    FreeProgram();
    Exec("update item set Count_New = 2 where item_name in ('Milk', 'Pears', 'Sourdough')");
    Start();
    Form1->grab().save(out + "larderly_started.png");
    Item->show();
    QCoreApplication::processEvents();
    Item->grab().save(out + "larderly_reconcile_first.png");
    Item->hide();
}

// A new user's first cycle, through the windows: add an item, Auto Generate, correct the counts in the
// Manager View panel, reconcile with "Add >". The program folder is kept for a look with sqlite3, and
// the main window and the reconcile window are rendered on the way.
TEST_F(ScreenshotTest, DISABLED_NewUserCycle) {
    const QString out = qEnvironmentVariable("LARDERLY_SHOTS", "/tmp") + "/";
    WriteLists({"Dairy", "Fruit"}, {"Corner Shop"});
    WriteSettings("0");
    Start();
    Form1->resize(1180, 720);
    Form1->showNormal();
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    // Add Milk: 1 in store, keep 3.
    WhenModal([](QWidget *w) {
        Child<QLineEdit>(w, "ItemName")->setText("Milk");
        Child<TSpinEdit>(w, "Count_inStore")->setValue(1);
        Child<TSpinEdit>(w, "Count_default")->setValue(3);
        Child<TPBNumEdit>(w, "Price")->SetValue(0.99);
        Child<QPushButton>(w, "Button2")->click();
    });
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton); // Auto Generate: buy 2
    QTest::mouseClick(Form1->Department->viewport(), Qt::LeftButton, {},
                      Form1->Department->visualItemRect(Form1->Department->item(0)).center());
    QCoreApplication::processEvents();
    Form1->grab().save(out + "larderly_cycle_shopping.png");
    // Manager View: Milk now has 0 in store (one was used), buy 4; Save.
    QTest::mouseClick(Form1->Image4, Qt::LeftButton);
    QTest::mouseClick(Form1->Department2->viewport(), Qt::LeftButton, {},
                      Form1->Department2->visualItemRect(Form1->Department2->item(0)).center());
    const QRect name = Form1->DBCtrlGrid2->PanelLabelRect(0);
    QTest::mouseClick(Form1->DBText2, Qt::LeftButton, {}, Form1->DBText2->mapFrom(Form1->DBCtrlGrid2->viewport(), name.center()));
    for (auto [edit, typed] : {std::pair{Form1->Count_inStore, "0"}, std::pair{Form1->Count_New, "4"}}) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, typed);
    }
    QTest::mouseClick(Form1->SpeedButton4, Qt::LeftButton);
    QCoreApplication::processEvents();
    Form1->grab().save(out + "larderly_cycle_manager.png");
    // Reconcile: "Add >", then Save.
    WhenModal([out](QWidget *) {
        Item->grab().save(out + "larderly_cycle_reconcile.png");
        QTest::mouseClick(Item->SpeedButton2, Qt::LeftButton);
        Item->grab().save(out + "larderly_cycle_reconciled.png");
        QTest::mouseClick(Item->Button2, Qt::LeftButton);
    });
    QTest::mouseClick(Form1->Button3, Qt::LeftButton);
    EXPECT_TRUE(dialogs->shown.empty());
    dir.setAutoRemove(false);
    std::printf("program folder kept: %s\n", qPrintable(folder));
}

// The boxes of Restore Backup and Clear Database as Qt shows them.
TEST_F(ScreenshotTest, DISABLED_RenderMaintenanceBoxes) {
    const QString out = qEnvironmentVariable("LARDERLY_SHOTS", "/tmp") + "/";
    WriteLists({"Dairy"}, {"Corner Shop"});
    WriteSettings("0");
    Start();
    AddItemRow("0", "Dairy", "Milk", "2");
    Form1->resize(1024, 600);
    Form1->showNormal();
    WriteBackup(*Form1->KAZip1, folder + "Monday backup.zip", Form1);
    SetDialogAnswerer(nullptr); // the real boxes
    // Each box is saved as a picture and answered; then the next one.
    std::vector<std::pair<QString, QMessageBox::StandardButton>> boxes = {
        {"larderly_restore_ask.png", QMessageBox::Yes}, {"larderly_restore_done.png", QMessageBox::Ok}};
    std::function<void(size_t)> answer = [&](size_t i) {
        if (i >= boxes.size())
            return;
        WhenModal([&, i](QWidget *w) {
            w->grab().save(out + boxes[i].first);
            if (auto *box = qobject_cast<QMessageBox *>(w))
                box->button(boxes[i].second)->click();
            answer(i + 1);
        });
    };
    answer(0);
    RestoreBackup(*Form1->KAZip2, folder + "Monday backup.zip", Form1);
    boxes = {{"larderly_clear_ask.png", QMessageBox::No}};
    answer(0);
    Form1->ClearDatabase1->trigger();
    SetDialogAnswerer(dialogs.operator->());
}

} // namespace
