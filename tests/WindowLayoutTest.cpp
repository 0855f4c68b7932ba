// Every window at its default size (and the main window also at 1024 x 600): no control covers
// another. The controls that show something (those without visible child widgets) are compared, each
// with the part of it its parents let show.
#include "ProgramHarness.h"
#include "uConfig.h"
#include "uInentoryReport.h"
#include "uItemAdd.h"
#include "uUserAdd.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

namespace {

// The parts of `window` where two controls cover each other, as "a / b" names.
QStringList Overlaps(QWidget *window) {
    // One leaf control with its visible area in the window's coordinates, after clipping by each
    // of its parents and by the window.
    struct Shown {
        QWidget *widget;
        QRect area;
    };
    std::vector<Shown> shown;
    // findChildren searches recursively, so controls nested at any depth are collected. Hidden
    // controls, zero-sized ones and separate top-level windows are skipped.
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->isWindow() || w->width() <= 0 || w->height() <= 0)
            continue;
        // A control with any visible child widget is treated as a container and skipped. A child
        // lies inside its parent, so comparing containers would report every parent and child as
        // an overlap.
        bool leaf = true;
        for (QObject *c : w->children())
            if (auto *cw = qobject_cast<QWidget *>(c); cw && cw->isVisible() && !cw->isWindow())
                leaf = false;
        if (!leaf)
            continue;
        // The control's rectangle is mapped into window coordinates and cut down by each
        // ancestor's rectangle. For example, a 200-wide field at x 250 inside a 300-wide panel at
        // x 0 keeps only x 250..299.
        QRect area(w->mapTo(window, QPoint(0, 0)), w->size());
        for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
            area &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
        // The ancestor loop stops before the window itself, so the window's own rectangle is
        // applied here.
        area &= window->rect();
        // Controls clipped away entirely are dropped and never reported.
        if (!area.isEmpty())
            shown.push_back({w, area});
    }
    // The label comes from the nearest self-or-ancestor with an object name not starting with
    // "qt_", followed by the control's own class in brackets. With no such name, the brackets
    // stand alone.
    auto name = [](QWidget *w) {
        QString n;
        for (QWidget *p = w; p; p = p->parentWidget())
            if (!p->objectName().isEmpty() && !p->objectName().startsWith("qt_")) {
                n = p->objectName();
                break;
            }
        return QString("%1(%2)").arg(n, QString::fromLatin1(w->metaObject()->className()));
    };
    QStringList found;
    // Each unordered pair is compared once (i < j), so the names in a pair follow findChildren
    // order.
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i].area.intersects(shown[j].area))
                found << name(shown[i].widget) + " / " + name(shown[j].widget);
    return found;
}

// The check itself finds a control pushed over another, and passes controls side by side.
TEST(OverlapCheck, FindsOneControlOverAnother) {
    // Search covers x 10..159 and Store covers x 170..269, a 10-pixel gap. After the move, Store
    // covers x 120..219 and y 20..43, which crosses Search's x 10..159 and y 10..33, giving
    // exactly one pair.
    QWidget window;
    window.resize(300, 100);
    auto *search = new QLineEdit(&window);
    search->setObjectName("Search");
    search->setGeometry(10, 10, 150, 24);
    auto *store = new QLineEdit(&window);
    store->setObjectName("Store");
    store->setGeometry(170, 10, 100, 24);
    // The window must be shown because Overlaps skips every control that is not visible.
    window.show();
    EXPECT_EQ(Overlaps(&window), QStringList());
    store->move(120, 20);
    EXPECT_EQ(Overlaps(&window), QStringList{"Search(QLineEdit) / Store(QLineEdit)"});
}

class WindowLayoutTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // Two departments, two stores and two item rows give the pages real content to lay out.
        WriteLists({"Dairy", "Fresh fruit and vegetables", "Bakery"}, {"The Corner Shop on Long Street", "Market Stall"});
        WriteSettings("0");
        Start();
        AddItemRow("0", "Dairy", "Semi-skimmed milk", "2", "1", "3", "1.2");
        AddItemRow("0", "Dairy", "Cheddar", "1", "0", "1", "3.5");
        dialogs->ClearShown();
    }
    // Processing events lets pending layout work run before any geometry is read.
    static void Show(QWidget *w) {
        w->show();
        QCoreApplication::processEvents();
    }
};

TEST_F(WindowLayoutTest, TheMainWindowsPagesAtTheDefaultSizeAnd1024x600) {
    // Each of three window sizes is combined with each of the three main pages.
    for (QSize size : {QSize(779, 574), QSize(1024, 600), QSize(775, 530)}) {
        // showNormal comes before resize so that a maximised window still takes the requested
        // size.
        Form1->showNormal();
        Form1->resize(size);
        QCoreApplication::processEvents();
        for (int page = 0; page < 3; ++page) {
            // Switching pages changes which controls are visible, so each page is checked
            // separately. The streamed text names the size and page that failed.
            Form1->pgMain->setCurrentIndex(page);
            QCoreApplication::processEvents();
            EXPECT_EQ(Overlaps(Form1), QStringList()) << size.width() << "x" << size.height() << " page " << page;
        }
    }
}

TEST_F(WindowLayoutTest, AFreshInstallationsMainWindowWithItsFirstSteps) {
    // Deleting the DB and Config folders and starting again gives a fresh installation, where the
    // FirstSteps panel appears.
    FreeProgram();
    QDir(folder + "DB").removeRecursively();
    QDir(folder + "Config").removeRecursively();
    Start();
    for (QSize size : {QSize(779, 574), QSize(1024, 600)}) {
        Form1->showNormal();
        Form1->resize(size);
        QCoreApplication::processEvents();
        // Stops the test here rather than passing without the panel ever being checked.
        ASSERT_TRUE(Form1->FirstSteps->isVisible());
        EXPECT_EQ(Overlaps(Form1), QStringList()) << size.width() << "x" << size.height();
        // The whole text shows.
        EXPECT_GE(Form1->FirstSteps->height(), Form1->FirstSteps->heightForWidth(Form1->FirstSteps->width()));
    }
}

TEST_F(WindowLayoutTest, TheOtherWindowsAtTheirDefaultSize) {
    Show(Item);
    EXPECT_EQ(Overlaps(Item), QStringList()) << "reconcile";
    Item->hide();
    // These dialogs are built on the stack with Form1 as parent and are destroyed when the test
    // ends.
    TfrmConfigure settings(Form1);
    Show(&settings);
    // Every settings page is checked, however many the page control holds.
    for (int i = 0; i < settings.PageControl1->count(); ++i) {
        settings.PageControl1->setCurrentIndex(i);
        QCoreApplication::processEvents();
        EXPECT_EQ(Overlaps(&settings), QStringList()) << "settings page " << i;
    }
    settings.hide();
    TItemAdd add(Form1);
    // Prepared with the department written in SetUp before it is shown.
    add.Prepare("Dairy");
    Show(&add);
    EXPECT_EQ(Overlaps(&add), QStringList()) << "add item";
    add.hide();
    TUserAdd userAdd(Form1);
    Show(&userAdd);
    EXPECT_EQ(Overlaps(&userAdd), QStringList()) << "add user";
    userAdd.hide();
    // The shared windows are hidden after each check, leaving only one shown at a time.
    Show(User);
    EXPECT_EQ(Overlaps(User), QStringList()) << "login";
    User->hide();
    Show(frmAbout);
    EXPECT_EQ(Overlaps(frmAbout), QStringList()) << "about";
    frmAbout->hide();
}

// Every window at its default size as PNG files for a person to look at (not part of the normal run:
// --gtest_also_run_disabled_tests --gtest_filter='*RenderEveryWindow*'; files go to $LARDERLY_SHOTS or
// /tmp).
TEST_F(WindowLayoutTest, DISABLED_RenderEveryWindow) {
    // Files go to the folder named in LARDERLY_SHOTS, or to /tmp when it is unset.
    const QString out = qEnvironmentVariable("LARDERLY_SHOTS", "/tmp") + "/";
    // Events are processed first so that layout and paint are up to date when grab renders the
    // widget.
    auto save = [&out](QWidget *w, const QString &name) {
        QCoreApplication::processEvents();
        w->grab().save(out + "larderly_" + name + ".png");
    };
    for (QSize size : {QSize(779, 574), QSize(1024, 600)}) {
        Form1->showNormal();
        Form1->resize(size);
        const QString tag = QString("%1x%2").arg(size.width()).arg(size.height());
        // The first department is selected and its click handler run so the shopping page has rows
        // to show.
        Form1->Department->setCurrentRow(0);
        Form1->DepartmentClick();
        Form1->pgMain->setCurrentIndex(0);
        save(Form1, "main_shopping_" + tag);
        Form1->pgMain->setCurrentIndex(1);
        Form1->LoadItemPanel();
        save(Form1, "main_manager_" + tag);
        Form1->pgMain->setCurrentIndex(2);
        save(Form1, "main_inventory_" + tag);
        // Returns to the first page so the next size starts from the same state.
        Form1->pgMain->setCurrentIndex(0);
    }
    Item->show();
    save(Item, "reconcile");
    Item->hide();
    {
        TfrmConfigure settings(Form1);
        settings.show();
        for (int i = 0; i < settings.PageControl1->count(); ++i) {
            settings.PageControl1->setCurrentIndex(i);
            save(&settings, QString("settings_%1").arg(i + 1));
        }
    }
    {
        TItemAdd add(Form1);
        add.Prepare("Dairy");
        add.show();
        save(&add, "additem");
    }
    {
        TUserAdd userAdd(Form1);
        userAdd.show();
        save(&userAdd, "adduser");
    }
    User->show();
    save(User, "login");
    User->hide();
    frmAbout->show();
    save(frmAbout, "about");
    frmAbout->hide();
    ItemReport->PrepareReport();
    ItemReport->show();
    // Waits 1.5 s with events running before the report is grabbed.
    QTest::qWait(1500);
    save(ItemReport, "history_report");
    ItemReport->hide();
    {
        TInventoryReport report(Form1);
        report.PrepareReport();
        report.show();
        QTest::qWait(1500);
        save(&report, "inventory_report");
    }
    // Same fresh-installation reset as the first-steps test, for the "fresh_" images.
    FreeProgram();
    QDir(folder + "DB").removeRecursively();
    QDir(folder + "Config").removeRecursively();
    Start();
    for (QSize size : {QSize(779, 574), QSize(1024, 600)}) {
        Form1->showNormal();
        Form1->resize(size);
        save(Form1, QString("fresh_%1x%2").arg(size.width()).arg(size.height()));
    }
}

} // namespace
