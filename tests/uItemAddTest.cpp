// The "Add Item" dialog as a user meets it: the preset name selected so typing replaces it, the tab
// order of its layout, and a name that cannot grow past the column that keeps it.
#include "ProgramHarness.h"
#include "uItemAdd.h"

#include "controls/TPBNumEdit.h"
#include "controls/TSpinEdit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>

namespace {

class ItemAddTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        WriteLists({"Dairy", "Bakery"}, {"Corner Shop"});
        WriteSettings("0");
        Start();
        Form1->showNormal();
        Form1->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
        dialogs->ClearShown();
    }
    // The Add command with `work` run on the open dialog; the dialog is cancelled if `work` leaves it
    // open.
    void AddCommand(std::function<void(TItemAdd *)> work) {
        WhenModal([work](QWidget *w) {
            auto *dialog = qobject_cast<TItemAdd *>(w);
            ASSERT_NE(dialog, nullptr) << "the Add Item dialog did not open";
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
            work(dialog);
            if (dialog->isVisible())
                dialog->reject();
        });
        QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    }
};

TEST_F(ItemAddTest, TypingAtOnceReplacesTheSelectedPresetName) {
    AddCommand([](TItemAdd *d) {
        // The dialog's activation reaches the application's focus a moment after the window shows.
        EXPECT_TRUE(QTest::qWaitFor([d] { return QApplication::focusWidget() == d->ItemName; }, 2000))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
        EXPECT_EQ(d->ItemName->selectedText(), "New Item");
        QTest::keyClicks(QApplication::focusWidget(), "Milk");
        EXPECT_EQ(d->ItemName->text(), "Milk");
        QTest::mouseClick(d->Button2, Qt::LeftButton);
    });
    EXPECT_EQ(Rows("select item_name from item"), QStringList{"Milk"});
}

TEST_F(ItemAddTest, TabFollowsTheLayoutFromTopToBottom) {
    QStringList order;
    AddCommand([&order](TItemAdd *d) {
        EXPECT_TRUE(QTest::qWaitFor([d] { return QApplication::focusWidget() == d->ItemName; }, 2000));
        for (int i = 0; i < 7; ++i) {
            QWidget *w = QApplication::focusWidget();
            // A spin edit's or number edit's inner line edit stands for the control itself.
            while (w && w != d && w->objectName().isEmpty())
                w = w->parentWidget();
            order << (w ? w->objectName() : QString("<none>"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
    });
    EXPECT_EQ(order, (QStringList{"ItemName", "Department", "Count_inStore", "Count_default", "Price", "Button2",
                                  "Button1"}));
}

TEST_F(ItemAddTest, ANameTakesNoMoreCharactersThanItsColumnKeeps) {
    const QString typed = QString(120, 'a') + "bcdefghijk"; // 130 characters
    AddCommand([&typed](TItemAdd *d) {
        EXPECT_EQ(d->ItemName->maxLength(), 128);
        QTest::keyClicks(d->ItemName, typed);
        EXPECT_EQ(d->ItemName->text(), typed.left(128));
        QTest::mouseClick(d->Button2, Qt::LeftButton);
    });
    // What the dialog showed is what was stored, to the last character (read with sqlite3).
    QProcess sqlite;
    sqlite.start("sqlite3", {DBPath() + "item.db", "select item_name from item"});
    ASSERT_TRUE(sqlite.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed(), typed.left(128));
}

} // namespace
