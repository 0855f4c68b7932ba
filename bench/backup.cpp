// File > Backup and Restore Backup of the real main window on a database folder of about 50 MB (50,000
// items and a stock history of some 700,000 purchases), against Info-ZIP's `zip -r -9` of the same
// folders, measured in one run:
//  - backup: Backup1Click (snapshots of the table files, deflate at the best level, the archive put in
//    place) against `zip -r -9` of DB and Config, started as a program; the sides take turns and the
//    best run of each counts; the archive sizes are compared;
//  - restore: RestoreBackup1Click of the program's own archive (unpack, check every table file, put the
//    files back, read settings, lists and views again); the best of three runs.
// The last line holds the figures.
#include "ProgramBench.h"

#include "uBackup.h"
#include "zip/TKAZip.h"

#include <QApplication>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

using namespace bench;

namespace {

constexpr int kItems = 50000;
constexpr int kPurchases = 700000;


const char *const kDepartments[] = {"Bakery", "Dairy",  "Produce", "Frozen",   "Meat",   "Seafood", "Deli",
                                    "Drinks", "Snacks", "Canned",  "Dry goods", "Spices", "Pasta",   "Cleaning"};

QString itemName(QRandomGenerator &rng, int i) {
    return QStringLiteral("%1 %2 %3g").arg(QLatin1String(kWords[rng.bounded(16)]), QLatin1String(kWords[rng.bounded(16)])).arg(50 + i % 950);
}

// The stock history: one row per purchase over some years, straight through SQLite.
void createStock(ProgramBench &program) {
    sqlite3 *db = CreateStockFile(program.DBPath());
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt *st = nullptr;
    Check(sqlite3_prepare_v2(db,
                             "INSERT INTO stock (Item_id, Store, Department, item_name, Count_New, price, Date_Year, "
                             "Date_Day, Date_Month, Date_DayOfWeek, Date_Julian) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)",
                             -1, &st, nullptr),
          db, "prepare stock");
    QRandomGenerator rng(11);
    for (int i = 0; i < kPurchases; ++i) {
        const int item = static_cast<int>(rng.bounded(kItems)) + 1;
        const QDate day = QDate(2019, 1, 1).addDays(i / 250);
        const QByteArray values[] = {
            QByteArray::number(item),
            QByteArray::number(item % 2),
            kDepartments[item % 14],
            itemName(rng, item).toUtf8(),
            QByteArray::number(1 + rng.bounded(12)),
            QByteArray::number(0.05 * (1 + rng.bounded(400)), 'g', 15),
            QByteArray::number(day.year()),
            QByteArray::number(day.day()),
            QByteArray::number(day.month()),
            QByteArray::number(day.dayOfWeek() % 7 + 1),
            QByteArray::number(DayNumber(day))};
        for (int c = 0; c < 11; ++c)
            sqlite3_bind_text(st, c + 1, values[c].constData(), static_cast<int>(values[c].size()), SQLITE_TRANSIENT);
        Check(sqlite3_step(st), db, "insert stock");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

qint64 folderBytes(const QString &folder) {
    qint64 n = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        n += it.fileInfo().size();
    }
    return n;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Larderly"));

    ProgramBench program;
    QStringList departments;
    for (const char *d : kDepartments)
        departments << QLatin1String(d);
    program.LayDown(departments, {QStringLiteral("Main Street"), QStringLiteral("Harbour")}, QStringLiteral("0"));
    QElapsedTimer fill;
    fill.start();
    QRandomGenerator names(5);
    program.CreateItems(kItems, [&](int i) {
        ItemRow r;
        r.store = QByteArray::number(i % 2);
        r.departmentId = QByteArray::number(i % 14);
        r.department = kDepartments[i % 14];
        r.name = itemName(names, i).toUtf8();
        r.countNew = i % 5 == 0 ? 2 : 0;
        r.inStore = i % 9;
        r.keep = (i * 7) % 10;
        r.price = 0.25 * (i % 97);
        return r;
    });
    createStock(program);
    const qint64 dbBytes = folderBytes(program.DBPath());
    std::printf("fixture: %d items, %d purchases, database folder %.1f MB, written in %lld ms\n", kItems, kPurchases,
                static_cast<double>(dbBytes) / 1e6, static_cast<long long>(fill.elapsed()));
    program.Start();

    const QString ours = program.folder + QStringLiteral("ours.zip");
    const QString theirs = program.folder + QStringLiteral("theirs.zip");
    std::vector<double> ourTimes, zipTimes;
    for (int r = 0; r < 3; ++r) {
        program.dialogs.fileAnswers.push_back(ours);
        ourTimes.push_back(Timed([] { Form1->Backup1Click(); }));
        QFile::remove(theirs);
        zipTimes.push_back(Timed([&] {
            QProcess zip;
            zip.setWorkingDirectory(program.folder);
            zip.start(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-q"), QStringLiteral("-9"), theirs,
                                              QStringLiteral("DB"), QStringLiteral("Config")});
            if (!zip.waitForFinished(600000) || zip.exitCode() != 0) {
                std::fprintf(stderr, "zip failed\n");
                std::exit(1);
            }
        }));
        std::printf("run %d: backup %.0f ms, zip -r -9 %.0f ms\n", r + 1, ourTimes.back(), zipTimes.back());
    }
    if (!program.dialogs.Errors().isEmpty() || !QFileInfo(ours).isFile()) {
        std::fprintf(stderr, "the backup failed: %s\n", qPrintable(program.dialogs.Errors().join(QLatin1Char('\n'))));
        return 1;
    }
    const double ourSize = static_cast<double>(QFileInfo(ours).size());
    const double zipSize = static_cast<double>(QFileInfo(theirs).size());
    std::printf("archive: ours %.2f MB, zip -r -9 %.2f MB\n", ourSize / 1e6, zipSize / 1e6);

    // Restore the archive over a cleared database, three times.
    std::vector<double> restoreTimes;
    for (int r = 0; r < 3; ++r) {
        sqlite3 *db = OpenFile(program.DBPath() + QStringLiteral("item.db"));
        Check(sqlite3_exec(db, "DELETE FROM item", nullptr, nullptr, nullptr), db, "clear");
        sqlite3_close(db);
        program.dialogs.fileAnswers.push_back(ours);
        restoreTimes.push_back(Timed([] { Form1->RestoreBackup1Click(); }));
        std::printf("run %d: restore %.0f ms, %d items in the view\n", r + 1, restoreTimes.back(),
                    Form1->ShopView->RecordCount());
    }
    // Where the time of a restore goes.
    {
        const double files = Timed([&] { RestoreBackup(*Form1->KAZip2, ours, Form1); });
        const double settings = Timed([] { ReloadAfterRestore(); });
        const double lists = Timed([] { Form1->FillLists(); });
        const double view = Timed([] { Form1->ShopView->Refresh(); });
        const double text = Timed([] { Form1->StoreListClick(); });
        std::printf("restore parts: files %.0f ms, settings %.0f ms, lists %.0f ms, item view %.0f ms, list text %.0f ms\n",
                    files, settings, lists, view, text);
    }
    // The commands say when they are done; any other message means something went wrong.
    QStringList messages = program.dialogs.Messages();
    messages.removeIf([](const QString &m) { return m.startsWith(QLatin1String("The backup ")); });
    if (!messages.isEmpty() || !program.dialogs.Errors().isEmpty() ||
        Form1->ShopView->RecordCount() != kItems) {
        std::fprintf(stderr, "the restore failed\n");
        return 1;
    }

    const double backupRatio = Best(ourTimes) / Best(zipTimes);
    const double sizeRatio = ourSize / zipSize;
    const double restoreS = Best(restoreTimes) / 1000.0;
    std::printf("backup_ratio=%.3f size_ratio=%.4f restore_s=%.3f\n", backupRatio, sizeRatio, restoreS);
    return 0;
}
