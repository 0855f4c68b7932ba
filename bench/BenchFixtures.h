#pragma once
// The fixtures the benchmarks share, so that a measure on a folder and the same measure on a server run
// over the very same rows, and the search keystroke is timed the same way on both.
#include "ProgramBench.h"

#include <QLineEdit>
#include <QTabWidget>
#include <ctime>

namespace bench {

// Shopping: 50,000 items in 40 named departments, a quarter on the list (some 0 and some -1 among them).
inline constexpr int kShopItems = 50000;
inline const QStringList kShopDepartments = {
    QStringLiteral("Bakery"),      QStringLiteral("Dairy"),        QStringLiteral("Produce"),
    QStringLiteral("Fresh fruit"), QStringLiteral("Frozen"),       QStringLiteral("Meat"),
    QStringLiteral("Seafood"),     QStringLiteral("Deli"),         QStringLiteral("Beverages"),
    QStringLiteral("Snacks"),      QStringLiteral("Canned goods"), QStringLiteral("Dry goods"),
    QStringLiteral("Spices"),      QStringLiteral("Baking"),       QStringLiteral("Breakfast"),
    QStringLiteral("Pasta"),       QStringLiteral("Rice"),         QStringLiteral("Sauces"),
    QStringLiteral("Condiments"),  QStringLiteral("Oils"),         QStringLiteral("Cleaning"),
    QStringLiteral("Paper"),       QStringLiteral("Household"),    QStringLiteral("Personal care"),
    QStringLiteral("Baby"),        QStringLiteral("Pet"),          QStringLiteral("Wine"),
    QStringLiteral("Beer"),        QStringLiteral("Coffee"),       QStringLiteral("Tea"),
    QStringLiteral("Cheese"),      QStringLiteral("Eggs"),         QStringLiteral("Herbs"),
    QStringLiteral("Nuts"),        QStringLiteral("Sweets"),       QStringLiteral("Health"),
    QStringLiteral("Pharmacy"),    QStringLiteral("Flowers"),      QStringLiteral("Garden"),
    QStringLiteral("Kitchen")};

inline ItemRow ShopItem(int i) {
    ItemRow r;
    r.store = "0";
    r.departmentId = QByteArray::number(i % 40);
    r.department = kShopDepartments.at(i % 40).toUtf8();
    r.name = QByteArray(kWords[i % 26]) + ' ' + QByteArray::number(i).rightJustified(5, '0');
    r.countNew = i % 4 == 0 ? (i % 7) - 1 : 0;
    r.inStore = i % 10;
    r.keep = (i * 7) % 10;
    r.price = 0.25 * (i % 97);
    return r;
}

// Reconcile: 20,000 items, one in 20 new (1,000 to reconcile).
inline constexpr int kReconcileItems = 20000;
inline constexpr int kReconcileEvery = 20;

inline ItemRow ReconcileItem(int i) {
    ItemRow r;
    r.store = "0";
    r.departmentId = QByteArray::number(i % 12);
    r.department = QByteArray("Department ") + QByteArray::number(i % 12);
    r.name = QByteArray("Item ") + QByteArray::number(i).rightJustified(5, '0');
    r.countNew = i % kReconcileEvery == 0 ? 1 + i % 5 : 0;
    r.inStore = i % 10;
    r.keep = (i * 7) % 10;
    r.price = 0.25 * (i % 97);
    return r;
}

// Shows the reconcile window's lists and the history as stored again, after the fixture's rows were reset
// behind the program's back; false (and said) when the New Items list does not hold the items to
// reconcile.
inline bool ReadReconcileListsAgain() {
    Item->OpenNewItems();
    Item->OpenInventory();
    if (Stock->Table->Active())
        Stock->Table->Refresh();
    QCoreApplication::processEvents();
    if (Item->ShopList->RecordCount() != kReconcileItems / kReconcileEvery) {
        std::fprintf(stderr, "the New Items list holds %d rows\n", Item->ShopList->RecordCount());
        return false;
    }
    return true;
}

// Start-up: 100,000 items in 40 departments, four in five to buy (80,000).
inline constexpr int kStartupItems = 100000;
inline constexpr int kStartupDepartments = 40;

inline QStringList StartupDepartments() {
    QStringList list;
    for (int i = 0; i < kStartupDepartments; ++i)
        list << QStringLiteral("Department %1").arg(i, 2, 10, QLatin1Char('0'));
    return list;
}

inline ItemRow StartupItem(int i) {
    ItemRow r;
    r.store = "0";
    r.departmentId = QByteArray::number(i % kStartupDepartments);
    r.department = QByteArray("Department ") + QByteArray::number(i % kStartupDepartments).rightJustified(2, '0');
    r.name = QByteArray(kWords[i % 26]) + ' ' + QByteArray::number(i).rightJustified(6, '0');
    r.countNew = i % 5 != 0 ? 1 + i % 4 : 0;
    r.inStore = i % 10;
    r.keep = (i * 7) % 10;
    r.price = 0.25 * (i % 97);
    return r;
}

// Types a word into the running program's search box, a letter at a time, on the Shopping List page and
// on the Inventory List page; each keystroke is the median of three. Prints every keystroke and returns
// the slowest, naming it in `what`.
inline double SlowestSearchKeystroke(QString *what) {
    const QStringList typed = {QStringLiteral("b"), QStringLiteral("br"), QStringLiteral("bre"),
                               QStringLiteral("brea"), QStringLiteral("bread")};
    double worst = 0;
    for (int page : {0, 2}) {
        Form1->pgMain->setCurrentIndex(page);
        QCoreApplication::processEvents();
        for (const QString &prefix : typed) {
            std::vector<double> keys;
            for (int r = 0; r < 3; ++r) {
                Form1->Search->setText(prefix);
                keys.push_back(Timed([] {
                    Form1->SearchKeyUp();
                    // The bound grids repaint from the events the new result posted.
                    QCoreApplication::processEvents();
                    QCoreApplication::processEvents();
                }));
            }
            const double key = Median(keys);
            std::printf("search keystroke, page %d, \"%s\" (%d rows): %.1f ms\n", page, qPrintable(prefix),
                        Form1->ShopView->RecordCount(), key);
            if (key > worst) {
                worst = key;
                *what = QStringLiteral("page %1, \"%2\"").arg(page).arg(prefix);
            }
        }
    }
    return worst;
}

// Starts the program until its main window is usable: the wall time and this process's processor time,
// in ms. False (and said) when the main window is not shown.
inline bool TimedStart(ProgramBench &program, double *ms, double *cpuMs) {
    timespec cpu0{}, cpu1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    *ms = Timed([&] {
        program.Start();
        QCoreApplication::processEvents();
    });
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    *cpuMs = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
    if (!Form1->isVisible()) {
        std::fprintf(stderr, "the main window is not shown\n");
        return false;
    }
    return true;
}

} // namespace bench
