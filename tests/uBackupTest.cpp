// File > Backup, Restore Backup and Clear Database on the real main window, archives checked with
// Info-ZIP and table files with sqlite3.
#include "ProgramHarness.h"
#include "ZipTestSupport.h"

#include "uBackup.h"
#include "uItemAdd.h"
#include "engine/SqliteConnection.h"
#include "zip/TKAZip.h"
#include "profile/TIniFile.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QDirIterator>
#include <QProgressDialog>
#include <QRandomGenerator>
#include <atomic>
#include <libpq-fe.h>
#include <chrono>
#include <sqlite3.h>
#include <thread>

namespace {

// Fixture for the Backup, Restore Backup and Clear Database tests: each test starts the real
// program on a fresh folder, queues answers for the fake dialogs before triggering a menu action,
// and checks the files on disk with the same external tools a user would have.
class BackupTest : public ProgramTest {
protected:
    // Lists and settings are written before Start so the program finds them when it comes up; the
    // restore tests later expect exactly these three departments and two stores back, e.g. a Store
    // combo of 2 entries with "Main" current.
    void StartShop() {
        WriteLists({"Dairy", "Bakery", "Fruit"}, {"Main", "North"});
        WriteSettings("0");
        Start();
    }

    // Every file below the program folder (the temporary backups folder aside): relative name -> bytes.
    QMap<QString, QByteArray> Snapshot() const {
        // Keyed by path relative to the program folder, so two snapshots compare with plain map
        // equality; a file added, removed or changed in any byte makes them differ.
        QMap<QString, QByteArray> out;
        // Hidden and system files are included so journals and dot-named temporary files left by
        // the engine would show up in a comparison.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QString rel = QDir(folder).relativeFilePath(it.filePath());
            // The test's own archives and unpacked copies live under archives/, so they are left
            // out; otherwise building a bad archive between two snapshots would make them differ.
            // E.g. "archives/bad.zip" is skipped, "DB/item.db" is kept.
            if (!rel.startsWith("archives/"))
                out.insert(rel, Get(it.filePath()));
        }
        return out;
    }

    // Creates the archives folder on every call, so the path handed to the save dialog always lies
    // in an existing folder; the cancel test checks that folder's absence before its first call
    // here.
    QString Archive(const QString &name) {
        QDir().mkpath(folder + "archives");
        return folder + "archives/" + name;
    }

    // The answer is queued before the trigger because the action asks for a file while trigger
    // runs; an empty string stands for Cancel, as the cancel test uses it.
    void Backup(const QString &file) {
        dialogs->fileAnswers.push_back(file);
        Form1->Backup1->trigger();
    }
    // When Restore is refused before it asks for a file, the queued answer stays unused, which is
    // why the access test clears fileAnswers afterwards.
    void Restore(const QString &file) {
        dialogs->fileAnswers.push_back(file);
        Form1->RestoreBackup1->trigger();
    }
    // No error and no message but the ones saying a backup or restore is done.
    void ExpectNoBoxes() {
        EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join(" / ").toStdString();
        QStringList others;
        for (const QString &m : dialogs->Messages())
            if (!m.startsWith("The backup has been written to ") && !(m.startsWith("The backup \"") && m.endsWith("\" has been restored.")))
                others << m;
        EXPECT_TRUE(others.isEmpty()) << others.join(" / ").toStdString();
    }
    // The window as a picture, for a person to look at, when $LARDERLY_SHOTS names a folder.
    static void Shot(const QString &name) {
        // Nothing is saved unless the environment variable names a folder, and the result of save
        // is not checked, so screenshots never decide a test.
        const QString out = qEnvironmentVariable("LARDERLY_SHOTS");
        if (!out.isEmpty())
            Form1->grab().save(Slash(out) + name);
    }
    // Ordered by ID so the list shows rows in the order they were added, which is the order every
    // expectation uses.
    QStringList Names() { return Rows("select item_name from item order by ID"); }
    // A column of a table file as the sqlite3 program reads it.
    static QStringList Sqlite(const QString &file, const QString &sql) {
        // A separate sqlite3 process reads the file itself, so it sees what is on disk rather than
        // what a connection holds. Empty lines are dropped, so an empty result is an empty list;
        // several columns come back on one line joined by sqlite3's default '|' separator.
        const ToolRun r = RunTool("sqlite3", {file, sql});
        EXPECT_EQ(r.code, 0) << r.out.toStdString();
        return r.out.split('\n', Qt::SkipEmptyParts);
    }
};

TEST_F(BackupTest, BackupIsAZipOfTheDbAndConfigFoldersThatInfoZipReads) {
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2");
    AddItemRow("1", "Bakery", "Rye bread", "0");
    Backup(Archive("shop")); // the default extension is added
    ExpectNoBoxes();
    EXPECT_EQ(dialogs->Texts("save").size(), 1);
    const QString zip = Archive("shop.zip");
    ASSERT_TRUE(QFileInfo(zip).isFile());
    // Exactly one file in the folder: the default extension turned "shop" into shop.zip and no
    // temporary file is left beside it.
    EXPECT_EQ(QDir(folder + "archives").entryList(QDir::Files | QDir::Hidden), QStringList{"shop.zip"});

    // unzip -t reads every entry and checks its CRC, so it fails on any badly written entry, not
    // just on a bad directory.
    const ToolRun test = RunTool("unzip", {"-t", zip});
    EXPECT_EQ(test.code, 0) << test.out.toStdString();
    const QStringList names = ZipNames(zip);
    for (const char *n : {"db/", "db/item.db", "db/stock.db", "db/appuser.db", "db/stores.txt", "db/departments.txt",
                             "config/", "config/application.ini"})
        EXPECT_TRUE(names.contains(n)) << n << " in " << names.join(' ').toStdString();
    // The lowercase prefixes hold for every entry even though the folders on disk are named DB and
    // Config.
    for (const QString &n : names)
        EXPECT_TRUE(n.startsWith("db/") || n.startsWith("config/")) << n.toStdString();

    const ToolRun unzip = RunTool("unzip", {"-q", zip, "-d", folder + "archives/out"});
    ASSERT_EQ(unzip.code, 0) << unzip.out.toStdString();
    EXPECT_EQ(Sqlite(folder + "archives/out/db/item.db", "select item_name from item order by ID"),
              QStringList({"Milk", "Rye bread"}));
    // Lists keep CRLF line ends inside the archive: two stores give "Main\r\nNorth\r\n".
    EXPECT_EQ(Get(folder + "archives/out/db/stores.txt"), "Main\r\nNorth\r\n");
    EXPECT_EQ(Get(folder + "archives/out/config/application.ini"), Get(folder + "Config/application.ini"));
}

TEST_F(BackupTest, CancelWritesNothingAndAnExistingArchiveIsReplacedWhole) {
    StartShop();
    Backup(QString()); // cancelled
    // Checked before the first Archive call, which would create the folder itself; a cancelled
    // backup creates neither archive nor folder.
    EXPECT_FALSE(QFileInfo::exists(folder + "archives"));

    const QString zip = Archive("old.zip");
    // The old archive's only entry lies outside db/ and config/, so the loop below would catch it
    // if anything of the old archive survived.
    MakeZip(zip, {{"stale/other.txt", "old"}});
    Backup(zip);
    ExpectNoBoxes();
    for (const QString &n : ZipNames(zip))
        EXPECT_TRUE(n.startsWith("db/") || n.startsWith("config/")) << n.toStdString();

    // Typed without its extension over an existing archive: asked again; No keeps the file.
    const QByteArray before = Get(zip);
    // Archive("old") names no extension; the program adds ".zip", lands on old.zip and asks, and
    // the single queued No must keep the file byte for byte.
    dialogs->confirmAnswers.push_back(TModalResult::mrNo);
    Backup(Archive("old"));
    ASSERT_EQ(dialogs->Texts("confirm").size(), 1);
    EXPECT_TRUE(dialogs->Texts("confirm").first().contains("already exists"));
    EXPECT_EQ(Get(zip), before);
}

TEST_F(BackupTest, AFailedBackupKeepsTheExistingArchiveAndLeavesNoPartialFile) {
    StartShop();
    const QString zip = Archive("keep.zip");
    Put(zip, "previous backup");
    // A table of the program whose file is damaged (other *.db files are archived as they are).
    Put(folder + "DB/ItemReport.db", "this is not a table file at all");
    Backup(zip);
    // One error for the damaged table, while the old archive's bytes and the folder listing stay
    // as they were: nothing was written over it or left half-written beside it.
    EXPECT_EQ(dialogs->Errors().size(), 1);
    EXPECT_EQ(Get(zip), "previous backup");
    EXPECT_EQ(QDir(folder + "archives").entryList(QDir::Files | QDir::Hidden), QStringList{"keep.zip"});
    EXPECT_FALSE(Form1->KAZip1->IsZipFile());
}

TEST_F(BackupTest, AsANewUserAddsItemsBacksUpClearsAndRestoresThem) {
    StartShop();
    Form1->resize(1100, 700);
    Form1->showNormal();
    for (const char *name : {"Goat milk", "Butter"}) {
        // Registered before the click because the click opens the add dialog modally and does not
        // return until it closes; the handler fills the name and presses the dialog's Button2 from
        // inside that modal loop.
        WhenModal([name](QWidget *w) {
            auto *dialog = qobject_cast<TItemAdd *>(w);
            ASSERT_NE(dialog, nullptr);
            dialog->ItemName->setText(name);
            QTest::mouseClick(dialog->Button2, Qt::LeftButton);
        });
        QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    }
    // The shown rows are counted next to a direct read of the table, so both the view and the file
    // are checked.
    Form1->DepartmentClick();
    ASSERT_EQ(Names(), QStringList({"Goat milk", "Butter"}));
    ASSERT_EQ(Form1->ShopView->RecordCount(), 2);
    // Lets the window repaint before each screenshot.
    QCoreApplication::processEvents();
    Shot("larderly_backup_1_items.png");

    Backup(Archive("mine.zip"));
    // Yes is queued just before Clear; the only confirm text must be the clear warning, so the
    // backup before it asked nothing.
    dialogs->confirmAnswers.push_back(TModalResult::mrYes);
    Form1->ClearDatabase1->trigger();
    EXPECT_EQ(dialogs->Texts("confirm"), QStringList{"Clear the database of all items"});
    EXPECT_TRUE(Names().isEmpty());
    EXPECT_EQ(Form1->ShopView->RecordCount(), 0);
    QCoreApplication::processEvents();
    Shot("larderly_backup_2_cleared.png");

    Restore(Archive("mine.zip"));
    ExpectNoBoxes();
    EXPECT_EQ(dialogs->Texts("open"), QStringList{"Select a ziped backup file to open"});
    EXPECT_EQ(Names(), QStringList({"Goat milk", "Butter"}));
    EXPECT_EQ(Form1->ShopView->RecordCount(), 2);
    QCoreApplication::processEvents();
    Shot("larderly_backup_3_restored.png");
}

TEST_F(BackupTest, AMovedDatabaseFolderIsBackedUpAsDbAndRestoredIntoTheFolderInUse) {
    const QString shared = folder + "shared/";
    QDir().mkpath(shared);
    Put(shared + "departments.txt", "Dairy\r\n");
    Put(shared + "stores.txt", "Main\r\n");
    // User_DB moves the tables to shared/; the two lists are put there first so that folder
    // already holds them when the program starts.
    WriteFile("Config/application.ini", QString("[Application]\r\nUser_DB=%1\r\n[Store]\r\nID=0\r\n").arg(shared));
    Start();
    ASSERT_EQ(AppDirs->DBPath, shared);
    AddItemRow("0", "Dairy", "Cream", "1");
    Backup(Archive("moved.zip"));
    ExpectNoBoxes();
    const QStringList names = ZipNames(Archive("moved.zip"));
    // The archive still calls the folder db/ whatever its name on disk, the same as a backup of
    // the default folder.
    EXPECT_TRUE(names.contains("db/item.db"));
    EXPECT_TRUE(names.contains("db/stores.txt"));

    Exec("delete from item");
    Restore(Archive("moved.zip"));
    ExpectNoBoxes();
    EXPECT_EQ(Names(), QStringList{"Cream"});
    // Restore writes into shared/, the folder in use, and must not recreate the default DB folder.
    EXPECT_EQ(Sqlite(shared + "item.db", "select item_name from item"), QStringList{"Cream"});
    EXPECT_FALSE(QFileInfo::exists(folder + "DB/item.db"));
}

TEST_F(BackupTest, TheRestoredSettingsNameTheDatabaseFolderInUse) {
    StartShop();
    AddItemRow("0", "Dairy", "Kefir", "1");
    Backup(Archive("b.zip"));
    // The archive as another installation would have made it, its database folder elsewhere.
    const QString out = folder + "archives/x/";
    ASSERT_EQ(RunTool("unzip", {"-q", Archive("b.zip"), "-d", out}).code, 0);
    {
        TIniFile ini(out + "config/application.ini");
        ini.WriteString("Application", "User_DB", "C:\\Program Files\\Larderly\\DB\\");
        ini.UpdateFile();
    }
    // zip runs inside the unpacked folder so the entries are named db/... and config/..., as the
    // program writes them.
    ASSERT_EQ(RunTool("zip", {"-r", "-q", "-9", Archive("other.zip"), "db", "config"}, out).code, 0);
    Exec("delete from item");
    Restore(Archive("other.zip"));
    ExpectNoBoxes();
    // The installation stays on its own folder: DBPath and the saved setting both name
    // folder+"DB/", not the path the archive carried.
    EXPECT_EQ(AppDirs->DBPath, folder + "DB/");
    EXPECT_EQ(TIniFile(folder + "Config/application.ini").ReadString("Application", "User_DB", ""), folder + "DB/");
    EXPECT_EQ(Names(), QStringList{"Kefir"});
}

TEST_F(BackupTest, AnInfoZipArchiveAndOneWithBackslashNamesRestore) {
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2");
    AddItemRow("0", "Fruit", "Pears", "3");
    // zip -r -9 of the program's own folders, named as they are on disk (DB, Config).
    const ToolRun made = RunTool("zip", {"-r", "-q", "-9", Archive("info.zip"), "DB", "Config"}, folder);
    ASSERT_EQ(made.code, 0) << made.out.toStdString();
    // Taken before the rows are deleted, so the hand-made archive below also restores Milk and
    // Pears.
    const QByteArray itemFile = Get(folder + "DB/item.db");
    const QByteArray settings = Get(folder + "Config/application.ini");

    Exec("delete from item");
    Restore(Archive("info.zip"));
    ExpectNoBoxes();
    EXPECT_EQ(Names(), QStringList({"Milk", "Pears"}));

    // Names with backslashes and another case, as some Windows tools write them: they land on the
    // program's own files, not beside them.
    MakeZip(Archive("win.zip"), {{"Db\\", ""},
                                 {"Db\\Item.DB", itemFile},
                                 {"Db\\Item.DB-journal", "a journal of the moment the archive was made"},
                                 {"CONFIG\\application.ini", settings},
                                 {"help\\notes\\extra.txt", "other entries land in the program folder"}});
    Exec("delete from item");
    Restore(Archive("win.zip"));
    ExpectNoBoxes();
    EXPECT_EQ(Names(), QStringList({"Milk", "Pears"}));
    // The mixed-case, backslash names land on the program's own files: nothing is created as
    // Item.DB, Db or CONFIG beside them, and the journal entry is not written at all.
    EXPECT_FALSE(QFileInfo::exists(folder + "DB/Item.DB"));
    EXPECT_FALSE(QFileInfo::exists(folder + "DB/Item.DB-journal"));
    EXPECT_FALSE(QFileInfo::exists(folder + "Db"));
    EXPECT_FALSE(QFileInfo::exists(folder + "CONFIG"));
    // An entry for another folder goes below the program folder, here into the existing Help/
    // though the entry said help.
    EXPECT_EQ(Get(folder + "Help/notes/extra.txt"), "other entries land in the program folder");
}

// One way to spoil an archive: make writes the bad archive at its first path, using the good
// backup at the second; name labels the case.
struct RefusedCase {
    const char *name;
    std::function<void(const QString &archive, const QString &goodBackup)> make;
};
// Lets gtest print the case by its name instead of as raw bytes.
void PrintTo(const RefusedCase &c, std::ostream *os) {
    *os << c.name;
}
class RefusedArchiveTest : public BackupTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedArchiveTest, ShowsCanNotOpenBackupAndLeavesEveryFileAsItWas) {
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2");
    Backup(Archive("good.zip"));
    // Cheese is only in the tables, not in good.zip, so the final Names check would expose any
    // restore that went through.
    AddItemRow("0", "Dairy", "Cheese", "1"); // not in the backup
    Form1->StoreListClick();
    const QString bad = Archive("bad.zip");
    GetParam().make(bad, Archive("good.zip"));
    const auto before = Snapshot();
    const QString memo = Form1->ShopList->toPlainText();
    // Forgets the boxes shown so far so only the restore's are counted.
    dialogs->ClearShown();

    Restore(bad);
    // One message and no error box: each spoiled archive is refused as a whole before any file is
    // touched.
    EXPECT_EQ(dialogs->Messages(), QStringList{"Can not open backup"});
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join(" / ").toStdString();
    const auto after = Snapshot();
    EXPECT_EQ(after.keys(), before.keys());
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
    // /abs is where the Absolute case's entry points.
    EXPECT_FALSE(QFileInfo::exists("/abs"));
    EXPECT_FALSE(QFileInfo::exists(folder + "archives/x"));
    // The tables are still in use.
    EXPECT_EQ(Names(), QStringList({"Milk", "Cheese"}));
    EXPECT_EQ(Form1->ShopList->toPlainText(), memo);
    // The program still writes to its tables after the refusal.
    AddItemRow("0", "Dairy", "Butter", "1");
}

// Unpacks the good backup beside it under archives/, which Snapshot ignores, with -o so no
// question stops unzip. The stores list and settings returned differ from the folder's, so if any
// entry were written the snapshot comparison would catch it; index 1 is item.db, which the
// damaged-table case edits.
std::vector<std::pair<QString, QByteArray>> goodEntries(const QString &goodBackup) {
    // The entries of the good backup, to put beside a bad one.
    const QString out = goodBackup + ".d/";
    RunTool("unzip", {"-q", "-o", goodBackup, "-d", out});
    return {{"db/stores.txt", "Hijacked\r\n"},
            {"db/item.db", Get(out + "db/item.db")},
            {"config/application.ini", "[Store]\r\nID=1\r\n"}};
}

INSTANTIATE_TEST_SUITE_P(
    Archives, RefusedArchiveTest,
    ::testing::Values(
        RefusedCase{"NotAZip", [](const QString &a, const QString &) { Put(a, "PK but not really an archive"); }},
        RefusedCase{"Truncated",
                    [](const QString &a, const QString &good) {
                        // Drops the last 40 bytes, where a zip keeps the record a reader starts
                        // from.
                        const QByteArray b = Get(good);
                        Put(a, b.left(b.size() - 40));
                    }},
        RefusedCase{"CutInHalf",
                    [](const QString &a, const QString &good) {
                        // A 10000-byte archive keeps its first 5000 bytes: entries cut mid-data
                        // and no directory at the end.
                        const QByteArray b = Get(good);
                        Put(a, b.left(b.size() / 2));
                    }},
        RefusedCase{"ClimbsOut",
                    [](const QString &a, const QString &good) {
                        auto e = goodEntries(good);
                        // The entry that climbs above the folder sits beside sound entries, so the
                        // whole archive must be refused, not just that entry skipped.
                        e.push_back({"../x", "evil"});
                        MakeZip(a, e);
                    }},
        RefusedCase{"Absolute",
                    [](const QString &a, const QString &good) {
                        auto e = goodEntries(good);
                        e.push_back({"/abs", "evil"});
                        MakeZip(a, e);
                    }},
        RefusedCase{"ClimbsOutOfASubfolder",
                    [](const QString &a, const QString &good) {
                        auto e = goodEntries(good);
                        // Starts in a subfolder but ends above the program folder after the two
                        // "..".
                        e.push_back({"a/../../x", "evil"});
                        MakeZip(a, e);
                    }},
        RefusedCase{"DriveLetter",
                    [](const QString &a, const QString &good) {
                        auto e = goodEntries(good);
                        // Backslash-separated with a drive prefix, so a check for "/" alone would
                        // not see it.
                        e.push_back({"C:\\x", "evil"});
                        MakeZip(a, e);
                    }},
        RefusedCase{"AFileWhereTheProgramHasAFolder",
                    [](const QString &a, const QString &good) {
                        auto e = goodEntries(good);
                        // The program has a Help folder, so a file of that name cannot take its
                        // place.
                        e.push_back({"Help", "evil"});
                        MakeZip(a, e);
                    }},
        RefusedCase{"AFolderWhereTheProgramHasAFile",
                    [](const QString &a, const QString &good) {
                        auto e = goodEntries(good);
                        // departments.txt is a file, so an entry below it would need a folder of
                        // that name.
                        e.push_back({"db/departments.txt/x", "evil"});
                        MakeZip(a, e);
                    }},
        RefusedCase{"TableFileIsNotADatabase",
                    [](const QString &a, const QString &good) {
                        auto e = goodEntries(good);
                        e.push_back({"db/stock.db", "not a database"});
                        MakeZip(a, e);
                    }},
        RefusedCase{"TableFileIsDamaged",
                    [](const QString &a, const QString &good) {
                        auto e = goodEntries(good);
                        // The first 4096 bytes stay as they were, so the file still begins as a
                        // database; from there every seventh byte is overwritten, e.g. offsets
                        // 4096, 4103, 4110 and on.
                        QByteArray item = e[1].second;
                        for (qsizetype i = 4096; i < item.size(); i += 7)
                            item[i] = static_cast<char>(0xA5);
                        e[1].second = item;
                        MakeZip(a, e);
                    }},
        RefusedCase{"DamagedEntry", [](const QString &a, const QString &good) {
                        QByteArray b = Get(good);
                        // Flip bytes in the middle of the compressed data of the first large entry.
                        const qsizetype at = b.indexOf("db/item.db") + 200;
                        for (qsizetype i = at; i < at + 16; ++i)
                            b[i] = static_cast<char>(b[i] ^ 0x5A);
                        Put(a, b);
                    }}));

TEST_F(BackupTest, RestoreWhileAnotherInstallationHoldsTheFolderOpenLosesNoneOfItsLaterPosts) {
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2");
    // Another installation with the item table open.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(folder + "DB/item.db").constData(), &other, SQLITE_OPEN_READWRITE,
                              nullptr),
              SQLITE_OK);
    // Its statements wait up to 5 seconds for a lock the restore holds instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(other, 5000);
    auto otherExec = [other](const char *sql) {
        char *err = nullptr;
        const int rc = sqlite3_exec(other, sql, nullptr, nullptr, &err);
        EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
    };
    auto otherCount = [other](const char *name) {
        sqlite3_stmt *st = nullptr;
        // Return codes are not checked; the name is bound as a parameter and copied by
        // SQLITE_TRANSIENT.
        sqlite3_prepare_v2(other, "select count(*) from item where item_name = ?1", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, name, -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        const int n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return n;
    };
    // Before is committed ahead of the backup and Between after it, so the archive holds Before
    // but not Between.
    otherExec("insert into item (Store, item_name) values ('0', 'Before')");
    Backup(Archive("b.zip"));
    otherExec("insert into item (Store, item_name) values ('0', 'Between')");

    Restore(Archive("b.zip"));
    ExpectNoBoxes();
    // The other installation sees the restored rows at its next statement ...
    EXPECT_EQ(otherCount("Between"), 0);
    EXPECT_EQ(otherCount("Before"), 1);
    // ... and what it posts afterwards lands in the table everybody reads.
    otherExec("insert into item (Store, item_name) values ('0', 'After')");
    sqlite3_close(other);
    // A fresh sqlite3 process and the program both see After, so the other connection's writes
    // after the restore reach the file everyone reads.
    EXPECT_EQ(Sqlite(folder + "DB/item.db", "select item_name from item order by ID"),
              QStringList({"Milk", "Before", "After"}));
    EXPECT_EQ(Names(), QStringList({"Milk", "Before", "After"}));
}

TEST_F(BackupTest, ABackupWhileAnotherInstallationWritesHoldsOnlyWholeTransactions) {
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2");
    // Another installation in the middle of a large transaction: with a tiny page cache its pages are
    // already in the table file (the old ones in its journal) when the backup starts.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(folder + "DB/item.db").constData(), &other, SQLITE_OPEN_READWRITE,
                              nullptr),
              SQLITE_OK);
    // A two-page cache forces the inserts to spill into the table file before commit, with the old
    // pages in the rollback journal; BEGIN IMMEDIATE takes the write lock at once.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA cache_size=2; BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Each row carries a 250-character note, so 3000 rows make some 750000 bytes, far beyond two
    // pages.
    const QByteArray insert = "insert into item (Store, item_name, Note) values ('0', 'Spilled', '" +
                              QByteArray(250, 'n') + "')";
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(sqlite3_exec(other, insert.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    // The journal shows the transaction is open and spilled when the backup starts.
    ASSERT_TRUE(QFileInfo::exists(folder + "DB/item.db-journal"));
    // It commits a moment later, while the backup waits for it.
    std::thread committer([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    });
    Backup(Archive("busy.zip"));
    committer.join();
    ExpectNoBoxes();
    EXPECT_FALSE(ZipNames(Archive("busy.zip")).contains("db/item.db-journal"));
    ASSERT_EQ(RunTool("unzip", {"-q", Archive("busy.zip"), "-d", folder + "archives/out"}).code, 0);
    const QString copy = folder + "archives/out/db/item.db";
    // A copy taken mid-spill would fail the integrity check or miss rows; 3001 is Milk plus all
    // 3000 committed inserts.
    EXPECT_EQ(Sqlite(copy, "pragma integrity_check"), QStringList{"ok"});
    EXPECT_EQ(Sqlite(copy, "select count(*) from item"), QStringList{"3001"});
}

TEST_F(BackupTest, RestoreReachesAnotherConnectionsTablesWhetherItHasThemAttachedOrNot) {
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2");
    Exec("insert into stock (Store, item_name) values ('0', 'Milk')");
    Backup(Archive("b.zip"));
    // Another installation's connection on the folder: it has written to item (attached) and has not
    // used stock yet.
    SqliteConnection other(AppDirs->DBPath);
    auto column = [&other](const QString &sql) {
        QStringList out;
        sqlite3_stmt *st = other.Prepare(sql);
        while (sqlite3_step(st) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        other.Release(st);
        return out;
    };
    other.Exec("insert into item (Store, item_name) values ('0', 'Between')");
    // Between goes into item through the other connection and into stock through the program, both
    // after the backup, so the restore must remove both.
    Exec("insert into stock (Store, item_name) values ('0', 'Between')");

    Restore(Archive("b.zip"));
    ExpectNoBoxes();
    EXPECT_EQ(column("select item_name from item order by ID"), QStringList{"Milk"});
    EXPECT_EQ(column("select item_name from stock order by item_name"), QStringList{"Milk"});
    // What it posts afterwards lands in the files everybody reads.
    other.Exec("insert into item (Store, item_name) values ('0', 'After')");
    other.Exec("insert into stock (Store, item_name) values ('0', 'After')");
    EXPECT_EQ(Names(), QStringList({"Milk", "After"}));
    EXPECT_EQ(Rows("select item_name from stock order by item_name"), QStringList({"After", "Milk"}));
    EXPECT_EQ(Sqlite(folder + "DB/stock.db", "select item_name from stock order by item_name"),
              QStringList({"After", "Milk"}));
}

TEST_F(BackupTest, TheEnginesHiddenFilesAreNeitherArchivedNorPutBack) {
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2");
    // A table another installation is creating right now: built under a hidden name, not yet linked
    // into place.
    const QString making = folder + "DB/.ItemReport.db-new-4242-0badf00d";
    // A copy of item.db under the hidden name plus a journal for it, both in DB/ while the backup
    // runs.
    Put(making, Get(folder + "DB/item.db"));
    Put(making + "-journal", "half written");
    Backup(Archive("b.zip"));
    ExpectNoBoxes();
    const QStringList names = ZipNames(Archive("b.zip"));
    EXPECT_TRUE(names.contains("db/item.db"));
    for (const QString &n : names)
        EXPECT_FALSE(n.contains("db-new")) << n.toStdString();

    // An archive that holds such files all the same restores without them.
    QFile::remove(making);
    QFile::remove(making + "-journal");
    const QString out = folder + "archives/b.d/";
    ASSERT_EQ(RunTool("unzip", {"-q", Archive("b.zip"), "-d", out}).code, 0);
    MakeZip(Archive("odd.zip"), {{"db/item.db", Get(out + "db/item.db")},
                                 {"db/.stock.db-new-1-00000001", Get(out + "db/item.db")},
                                 {"db/.stock.db-new-1-00000001-journal", "half written"}});
    Exec("delete from item");
    Restore(Archive("odd.zip"));
    ExpectNoBoxes();
    EXPECT_EQ(Names(), QStringList{"Milk"});
    EXPECT_EQ(QDir(folder + "DB").entryList({"*db-new*"}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(BackupTest, AFailureWhilePuttingFilesBackUndoesWhatWasPutBack) {
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2");
    Backup(Archive("b.zip"));
    AddItemRow("0", "Dairy", "Cheese", "1");
    WriteLists({"Dairy", "Bakery", "Fruit", "Frozen"}, {"Main", "North"});
    // The stock table file is damaged past its first bytes: it cannot take the restored rows.
    Session.Close();
    QByteArray stock = Get(folder + "DB/stock.db");
    // Keeps the first 16 bytes and overwrites every later one, so the file starts as before but
    // cannot take the restored rows.
    for (qsizetype i = 16; i < stock.size(); ++i)
        stock[i] = static_cast<char>(0xEE);
    Put(folder + "DB/stock.db", stock);
    const QByteArray lists = Get(folder + "DB/departments.txt");

    Restore(Archive("b.zip"));
    // One error; item still holds Cheese, the lists their fourth department and stock its damaged
    // bytes, so what the restore had already put back was undone.
    EXPECT_EQ(dialogs->Errors().size(), 1);
    EXPECT_EQ(Names(), QStringList({"Milk", "Cheese"}));
    EXPECT_EQ(Get(folder + "DB/departments.txt"), lists);
    EXPECT_EQ(Get(folder + "DB/stock.db"), stock);
}

TEST_F(BackupTest, RestoreReadsTheSettingsAndListsAgainAndRefreshesTheViews) {
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2");
    Form1->StoreListClick();
    Backup(Archive("b.zip"));
    const QString memo = Form1->ShopList->toPlainText();
    ASSERT_TRUE(memo.contains("Milk"));

    // Changed since: other lists and another store name, saved as the settings dialog would.
    AppConfig->Stores = QStringList{"Elsewhere"};
    AppConfig->Departments = QStringList{"Tools"};
    AppConfig->StoreName = "Renamed";
    AppConfig->SaveSettings();
    // Refills the combos from the changed lists, so the counts after the restore show it refilled
    // them.
    Form1->FillLists();
    Exec("delete from item");
    Form1->StoreListClick();
    ASSERT_FALSE(Form1->ShopList->toPlainText().contains("Milk"));

    Restore(Archive("b.zip"));
    ExpectNoBoxes();
    EXPECT_EQ(AppConfig->Stores, QStringList({"Main", "North"}));
    EXPECT_EQ(AppConfig->Departments, QStringList({"Dairy", "Bakery", "Fruit"}));
    // "Corner Shop" appears in none of the changes above, so it comes from the archived settings.
    EXPECT_EQ(AppConfig->StoreName, "Corner Shop");
    EXPECT_EQ(Form1->Store->count(), 2);
    EXPECT_EQ(Form1->Store->currentText(), "Main");
    EXPECT_EQ(Form1->Department->count(), 3);
    EXPECT_EQ(Form1->ShopList->toPlainText(), memo);
    EXPECT_EQ(Form1->ShopView->RecordCount(), 1);
}

TEST_F(BackupTest, ClearDatabaseAsksThenEmptiesItemAndStockEvenWithoutAReportTable) {
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2");
    AddItemRow("1", "Bakery", "Bread", "1");
    // A row without a store, to see how Clear treats a null store.
    Exec("insert into item (item_name) values ('No store')");
    Exec("insert into stock (Store, item_name) values ('0', 'Milk')");
    Form1->StoreListClick();
    ASSERT_FALSE(DB1->TableExists("ItemReport.db"));

    // No keeps all three item rows.
    dialogs->confirmAnswers.push_back(TModalResult::mrNo);
    Form1->ClearDatabase1->trigger();
    EXPECT_EQ(Rows("select count(*) from item"), QStringList{"3"});

    dialogs->ClearShown();
    dialogs->confirmAnswers.push_back(TModalResult::mrYes);
    Form1->ClearDatabase1->trigger();
    EXPECT_EQ(dialogs->Texts("confirm"), QStringList{"Clear the database of all items"});
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join(" / ").toStdString();
    EXPECT_EQ(Names(), QStringList{"No store"}); // a row without a store is not "<> 'x'"
    EXPECT_EQ(Rows("select count(*) from stock"), QStringList{"0"});
    EXPECT_EQ(Form1->ShopView->RecordCount(), 1);
    EXPECT_FALSE(Form1->ShopList->toPlainText().contains("Milk"));
    // Clear must not create the report table it would empty.
    EXPECT_FALSE(DB1->TableExists("ItemReport.db"));
    // The user table is not among those Clear empties.
    EXPECT_EQ(Rows("select count(*) from appuser"), QStringList{"1"});
}

TEST_F(BackupTest, ClearDatabaseEmptiesTheReportTableWhenItExists) {
    StartShop();
    ItemReport->EnsureTable();
    Exec("insert into ItemReport (Store, item_name) values ('0', 'Milk')");
    Form1->ClearDatabase1->trigger(); // an empty answer queue answers Yes
    EXPECT_EQ(Rows("select count(*) from ItemReport"), QStringList{"0"});
}

TEST_F(BackupTest, ALargeFolderShowsProgressAndTheWindowKeepsRunning) {
    StartShop();
    Form1->showNormal();
    // Some 3 MB of text that compresses slowly at the best level.
    QByteArray blob;
    // 3 << 20 is 3145728 bytes.
    blob.reserve(3 << 20);
    // The fixed seed makes the blob the same on every run; about one word in sixteen is followed
    // by a random number, so it compresses worse than repeated words.
    QRandomGenerator rng(7);
    const char *words[] = {"milk ", "bread ", "apple ", "cheese ", "butter ", "rice ", "tea ", "salt "};
    while (blob.size() < (3 << 20)) {
        blob += words[rng.bounded(8)];
        if (rng.bounded(16) == 0)
            blob += QByteArray::number(rng.generate());
    }
    PutFile(folder + "DB/attachments/blob.txt", blob);

    int ticks = 0;
    bool progressShown = false;
    QTimer timer;
    timer.setInterval(10);
    // The timer fires only while the event loop runs, so ticks counts how often the window was
    // served during Backup; more than 10 ticks of at least 10 ms each means the loop ran for over
    // 100 ms.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        // Found by object name, the progress dialog must be visible at some tick; the first
        // sighting is saved as a screenshot when the variable is set.
        if (auto *p = Form1->findChild<QProgressDialog *>("BackupProgress"); p && p->isVisible()) {
            if (!progressShown && !qEnvironmentVariable("LARDERLY_SHOTS").isEmpty())
                p->grab().save(Slash(qEnvironmentVariable("LARDERLY_SHOTS")) + "larderly_backup_progress.png");
            progressShown = true;
        }
    });
    timer.start();
    Backup(Archive("large.zip"));
    timer.stop();
    ExpectNoBoxes();
    EXPECT_GT(ticks, 10);
    EXPECT_TRUE(progressShown);
    EXPECT_EQ(RunTool("unzip", {"-t", Archive("large.zip")}).code, 0);

    QFile::remove(folder + "DB/attachments/blob.txt");
    Restore(Archive("large.zip"));
    ExpectNoBoxes();
    // Byte for byte equal, so subfolders of DB travel through the archive too.
    EXPECT_EQ(Get(folder + "DB/attachments/blob.txt"), blob);
}

TEST_F(BackupTest, BackupAndRestoreSayWhenDoneAndRestoreAsksNamingTheArchiveAndItsDate) {
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2");
    Backup(Archive("monday.zip"));
    EXPECT_EQ(dialogs->Messages(),
              QStringList{"The backup has been written to \"" + QDir::toNativeSeparators(Archive("monday.zip")) + "\"."});
    const QDateTime written(QDate(2026, 3, 2), QTime(17, 45));
    {
        QFile f(Archive("monday.zip"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(written, QFileDevice::FileModificationTime);
    }
    AddItemRow("0", "Dairy", "Cheese", "1");
    const auto before = Snapshot();

    // No: nothing changes.
    dialogs->ClearShown();
    dialogs->confirmAnswers.push_back(TModalResult::mrNo);
    Restore(Archive("monday.zip"));
    ASSERT_EQ(dialogs->Texts("confirm").size(), 1);
    const QString question = dialogs->Texts("confirm").first();
    EXPECT_TRUE(question.contains("\"monday.zip\"")) << question.toStdString();
    EXPECT_TRUE(question.contains(QLocale().toString(written, QLocale::ShortFormat))) << question.toStdString();
    EXPECT_TRUE(dialogs->Messages().isEmpty());
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Names(), QStringList({"Milk", "Cheese"}));

    // Yes: restored, and said so.
    dialogs->ClearShown();
    // Nothing is queued, and an empty queue answers Yes.
    Restore(Archive("monday.zip"));
    EXPECT_EQ(dialogs->Messages(), QStringList{"The backup \"monday.zip\" has been restored."});
    EXPECT_EQ(Names(), QStringList{"Milk"});
}

TEST_F(BackupTest, AnArchiveWithNeitherDbNorConfigEntriesIsNotABackup) {
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2");
    MakeZip(Archive("photos.zip"), {{"holiday/", ""}, {"holiday/beach.txt", "sand"}, {"readme.txt", "hello"}});
    const auto before = Snapshot();
    Restore(Archive("photos.zip"));
    EXPECT_EQ(dialogs->Messages(), QStringList{"Can not open backup"});
    // No question was asked: the archive is refused before confirming.
    EXPECT_TRUE(dialogs->Texts("confirm").isEmpty());
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(QFileInfo::exists(folder + "holiday"));
}

TEST_F(BackupTest, OtherDbFilesOfTheFolderAreArchivedAndRestoredAsPlainFiles) {
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2");
    // The picture cache of a file manager and an old copy of a table.
    static const char thumbsHead[] = "\xd0\xcf\x11\xe0 not a database";
    // Forty copies of the head, without its terminating null; the bytes only need to be no table
    // file.
    const QByteArray thumbs = QByteArray(thumbsHead, sizeof thumbsHead - 1).repeated(40);
    Put(folder + "DB/Thumbs.db", thumbs);
    // Closed so no connection of the program holds item.db while it is copied.
    Session.Close();
    ASSERT_TRUE(QFile::copy(folder + "DB/item.db", folder + "DB/item-2019.db"));
    const QByteArray oldCopy = Get(folder + "DB/item-2019.db");
    Backup(Archive("b.zip"));
    ExpectNoBoxes();
    const QString out = folder + "archives/out/";
    ASSERT_EQ(RunTool("unzip", {"-q", Archive("b.zip"), "-d", out}).code, 0);
    // Both plain files travel unchanged, though their names end in .db.
    EXPECT_EQ(Get(out + "db/Thumbs.db"), thumbs);
    EXPECT_EQ(Get(out + "db/item-2019.db"), oldCopy);

    QFile::remove(folder + "DB/Thumbs.db");
    Put(folder + "DB/item-2019.db", "scribbled over");
    Exec("delete from item");
    dialogs->ClearShown();
    Restore(Archive("b.zip"));
    ExpectNoBoxes();
    EXPECT_EQ(Get(folder + "DB/Thumbs.db"), thumbs);
    EXPECT_EQ(Get(folder + "DB/item-2019.db"), oldCopy);
    EXPECT_EQ(Names(), QStringList{"Milk"});
}

TEST_F(BackupTest, ClearWithTheHistoryTableLockedByAnotherConnectionChangesNothing) {
    StartShop();
    ItemReport->EnsureTable();
    AddItemRow("0", "Dairy", "Milk", "2");
    AddItemRow("0", "Dairy", "Bread", "1");
    Exec("insert into stock (Store, item_name) values ('0', 'Milk')");
    Exec("insert into ItemReport (Store, item_name) values ('0', 'Milk')");
    Form1->StoreListClick();
    const QString memo = Form1->ShopList->toPlainText();
    // Another installation in the middle of writing the history.
    sqlite3 *other = nullptr;
    // The exclusive lock keeps every other connection from reading or writing stock.db until the
    // rollback below.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(folder + "DB/stock.db").constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    dialogs->ClearShown();
    // Nothing is queued, so the question is answered Yes and Clear runs while the lock is held.
    Form1->ClearDatabase1->trigger();
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // One error, and item, stock and ItemReport all keep their rows: the clear is all or nothing
    // across the three files.
    EXPECT_EQ(dialogs->Errors().size(), 1);
    EXPECT_EQ(Sqlite(folder + "DB/item.db", "select count(*) from item"), QStringList{"2"});
    EXPECT_EQ(Sqlite(folder + "DB/stock.db", "select count(*) from stock"), QStringList{"1"});
    EXPECT_EQ(Sqlite(folder + "DB/ItemReport.db", "select count(*) from ItemReport"), QStringList{"1"});
    // The window shows what is stored.
    EXPECT_EQ(Form1->ShopView->RecordCount(), 2);
    EXPECT_EQ(Form1->ShopList->toPlainText(), memo);
}

TEST_F(BackupTest, ClearDatabaseWarnsWithNoAsTheDefaultButton) {
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2");
    dialogs->confirmAnswers.push_back(TModalResult::mrNo);
    Form1->ClearDatabase1->trigger();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown.front().text, "Clear the database of all items");
    // No is the default button, so pressing Enter keeps the data.
    EXPECT_EQ(dialogs->shown.front().defaultButton, TModalResult::mrNo);
    EXPECT_EQ(Names(), QStringList{"Milk"});
}

// Restore and Clear with logins required: a manager only; with logins off, anybody.
struct AccessCase {
    const char *name;
    bool forceLogin;
    int level;
    // Whether Restore and Clear must go through for this case.
    bool allowed;
};
class MaintenanceAccessTest : public BackupTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(MaintenanceAccessTest, RestoreAndClearNeedAManagerWhenLoginsAreRequired) {
    const AccessCase c = GetParam();
    WriteLists({"Dairy"}, {"Main"});
    WriteSettings("0", c.forceLogin);
    Start();
    User->UserLevel = c.level;
    AddItemRow("0", "Dairy", "Milk", "2");
    // Logins are off just for the backup so every case has b.zip, then the case's setting returns.
    AppConfig->ForceLogin = false;
    Backup(Archive("b.zip"));
    AppConfig->ForceLogin = c.forceLogin;
    AddItemRow("0", "Dairy", "Cheese", "1");
    const QString refused = "You need manager lever Access. Login First";

    dialogs->ClearShown();
    Restore(Archive("b.zip"));
    if (c.allowed) {
        EXPECT_EQ(Names(), QStringList{"Milk"});
        EXPECT_FALSE(dialogs->Messages().contains(refused));
    } else {
        EXPECT_EQ(dialogs->Messages(), QStringList{refused});
        EXPECT_TRUE(dialogs->Texts("open").isEmpty()); // refused before the file is asked for
        // The unused file answer is dropped so it cannot answer a later dialog.
        dialogs->fileAnswers.clear();
        EXPECT_EQ(Names(), QStringList({"Milk", "Cheese"}));
    }

    dialogs->ClearShown();
    Form1->ClearDatabase1->trigger();
    if (c.allowed) {
        EXPECT_EQ(Names(), QStringList());
    } else {
        EXPECT_EQ(dialogs->Messages(), QStringList{refused});
        EXPECT_TRUE(dialogs->Texts("confirm").isEmpty());
        EXPECT_EQ(Names(), QStringList({"Milk", "Cheese"}));
    }
}

// With logins forced only level 2 passes and levels 0, 1 and 3 are refused; with logins off level
// 0 passes. Each case is named by its name field.
INSTANTIATE_TEST_SUITE_P(Levels, MaintenanceAccessTest,
                         ::testing::Values(AccessCase{"LoginsOffNobody", false, 0, true},
                                           AccessCase{"Regular", true, 0, false},
                                           AccessCase{"Supervisor", true, 1, false},
                                           AccessCase{"DefaultAdmin", true, 3, false},
                                           AccessCase{"Manager", true, 2, true}),
                         [](const ::testing::TestParamInfo<AccessCase> &i) { return std::string(i.param.name); });


// ---- moving the data between a folder and a database server through Backup and Restore Backup

class ServerBackupTest : public BackupTest {
protected:
    QString server; // a fresh database of the tests' server

    // Fails rather than skips without a server; each test gets its own new database, so no rows
    // pass between tests.
    void SetUp() override {
        BackupTest::SetUp();
        PgTestServer &s = PgTestServer::Get();
        if (!s.Running())
            GTEST_FAIL() << "no test server: " << s.Error().toStdString();
        server = s.NewDatabase();
    }
    // Starts the program again, on the folder DB or on the server, with the usual settings.
    void Restart(bool onTheServer) {
        // serverDb empty means the folder; the running program is freed before the switch.
        FreeProgram();
        dialogs->ClearShown();
        serverDb = onTheServer ? server : QString();
        WriteLists({"Old"}, {"Old"}); // on a server, handed to it
        WriteSettings("0");
        Start();
    }
    // Rows of the server as psql prints them.
    QStringList Psql(const QString &sql) const {
        return PgTestServer::Psql(server, sql).split('\n', Qt::SkipEmptyParts);
    }
    QString Unpacked(const QString &archive) {
        // Unpacks under archives/, beside the archive; -o lets the same archive be unpacked twice.
        const QString out = archive + ".d/";
        const ToolRun r = RunTool("unzip", {"-q", "-o", archive, "-d", out});
        EXPECT_EQ(r.code, 0) << r.out.toStdString();
        return out;
    }
    // The same rows read by either program: each row's cells joined with '|', a null as nothing.
    static QString ItemRows() {
        // Concatenation gives one text per row that psql and sqlite3 print alike; null Count_New
        // or Note become empty, e.g. the row with no count gives "3|0|...||".
        return "select ID || '|' || Store || '|' || item_name || '|' || coalesce(cast(Count_New as text), '') || '|' || "
               "coalesce(Note, '') from item order by ID";
    }
    static QString StockRows() {
        // No coalesce: a null cell makes the whole row null, printed as an empty line that the
        // split drops.
        return "select ID || '|' || Item_id || '|' || item_name || '|' || Count_New || '|' || price from stock order by ID";
    }
    QString ServerList(const QString &name) const {
        // The name is pasted into the SQL; callers pass only fixed list names.
        return PgTestServer::Psql(server, "select convert_from(content, 'UTF8') from larderly_lists where name = '" + name + "'");
    }
};

TEST_F(ServerBackupTest, AFolderBackupRestoresIntoAServerAndTheServersBackupIntoAFolder) {
    // A shop on a folder, with texts that need care on the way (quotes, a tab, a backslash, accents).
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2.5");
    AddItemRow("1", "Bakery", "Rye 'bread'", "1.25");
    AddItemRow("0", "Fruit", "Crème brûlée\tà la\\maison", "");
    AddItemRow("0", "Fruit", "Gone", "1");
    Exec("update item set Note = 'ask for the \"good\" one' where item_name = 'Milk'");
    Exec("delete from item where item_name = 'Gone'"); // its ID is never handed out again
    Exec("insert into stock (Item_id, Store, item_name, Count_New, price) values ('1', '0', 'Milk', '2', '3.5')");
    ItemReport->EnsureTable(); // a table the server does not have yet
    Exec("insert into ItemReport (Store, item_name, Price_Total) values ('0', 'Milk', 7.5)");
    Backup(Archive("folder.zip"));
    ExpectNoBoxes();
    const QString fromFolder = Unpacked(Archive("folder.zip"));
    const QStringList items = Sqlite(fromFolder + "db/item.db", ItemRows());
    ASSERT_EQ(items.size(), 3);
    // ID 3 (Gone had 4), store 0, tab and backslash intact, empty count and note.
    EXPECT_EQ(items.at(2), "3|0|Crème brûlée\tà la\\maison||");

    // The shop moves to a server that already holds other rows and lists: the restore replaces them.
    Restart(true);
    // Hammer and the Elsewhere list belong to the server alone; the restore must replace both.
    AddItemRow("0", "Tools", "Hammer", "1");
    Session.WriteList(server, "stores.txt", "Elsewhere\r\n");
    Restore(Archive("folder.zip"));
    ExpectNoBoxes();
    EXPECT_EQ(Psql(ItemRows()), items);
    EXPECT_EQ(Psql(StockRows()), Sqlite(fromFolder + "db/stock.db", StockRows()));
    EXPECT_EQ(Psql("select user_name from appuser"), Sqlite(fromFolder + "db/appuser.db", "select User_Name from appuser"));
    EXPECT_EQ(Psql("select item_name || '|' || price_total from itemreport"), QStringList{"Milk|7.5"});
    // The file ends with CRLF, so it is trimmed before comparing.
    EXPECT_EQ(ServerList("stores.txt"), QString::fromUtf8(Get(fromFolder + "db/stores.txt")).trimmed());
    EXPECT_EQ(ServerList("departments.txt"), QString::fromUtf8(Get(fromFolder + "db/departments.txt")).trimmed());
    EXPECT_EQ(AppConfig->Stores, QStringList({"Main", "North"}));
    EXPECT_EQ(Names(), QStringList({"Milk", "Rye 'bread'", "Crème brûlée\tà la\\maison"}));
    // The installation stays on the server, and new rows take IDs after every ID the folder handed out.
    EXPECT_EQ(TIniFile(folder + "Config/application.ini").ReadString("Application", "User_DB", ""), server);
    // IDs 1 to 4 were handed out on the folder, Gone's 4 included, so the next item is 5.
    EXPECT_EQ(AddItemRow("0", "Dairy", "Butter", "3.5"), 5);
    Exec("insert into stock (Item_id, Store, item_name, Count_New, price) values ('5', '0', 'Butter', '3.5', '1.75')");
    // Stock now holds the restored row 1 and the new one, so the highest ID is 2.
    EXPECT_EQ(Psql("select max(id) from stock"), QStringList{"2"});

    // Backup on the server: the same archive as a folder's, table files and all.
    Backup(Archive("server.zip"));
    ExpectNoBoxes();
    EXPECT_EQ(RunTool("unzip", {"-t", Archive("server.zip")}).code, 0);
    const QStringList names = ZipNames(Archive("server.zip"));
    for (const char *n : {"db/", "db/item.db", "db/stock.db", "db/appuser.db", "db/stores.txt", "db/departments.txt",
                             "config/", "config/application.ini"})
        EXPECT_TRUE(names.contains(n)) << n << " in " << names.join(' ').toStdString();
    const QString fromServer = Unpacked(Archive("server.zip"));
    for (const char *table : {"item", "stock", "appuser", "ItemReport"}) {
        const QString file = QString("db/%1.db").arg(table);
        EXPECT_EQ(Sqlite(fromServer + file, QString(".schema %1").arg(table)),
                  Sqlite(fromFolder + file, QString(".schema %1").arg(table)))
            << table;
        EXPECT_EQ(Sqlite(fromServer + file, "pragma integrity_check"), QStringList{"ok"});
    }
    const QStringList serverItems = Psql(ItemRows());
    ASSERT_EQ(serverItems.size(), 4);
    EXPECT_EQ(Sqlite(fromServer + "db/item.db", ItemRows()), serverItems);
    EXPECT_EQ(Sqlite(fromServer + "db/stock.db", StockRows()), Psql(StockRows()));
    // The two columns come joined by sqlite3's default '|'.
    EXPECT_EQ(Sqlite(fromServer + "db/item.db", "select typeof(Count_New), typeof(ID) from item where ID = 1"),
              QStringList{"real|integer"});
    EXPECT_EQ(Get(fromServer + "db/stores.txt"), "Main\r\nNorth\r\n");
    EXPECT_EQ(Get(fromServer + "db/departments.txt"), "Dairy\r\nBakery\r\nFruit\r\n");

    // And back to a folder (still holding the rows of the first backup).
    Restart(false);
    ASSERT_EQ(AppDirs->DBPath, folder + "DB/");
    Restore(Archive("server.zip"));
    ExpectNoBoxes();
    EXPECT_EQ(Sqlite(folder + "DB/item.db", ItemRows()), serverItems);
    EXPECT_EQ(Sqlite(folder + "DB/stock.db", StockRows()), Psql(StockRows()));
    EXPECT_EQ(Get(folder + "DB/stores.txt"), "Main\r\nNorth\r\n");
    EXPECT_EQ(TIniFile(folder + "Config/application.ini").ReadString("Application", "User_DB", ""), folder + "DB/");
    EXPECT_EQ(Names(), QStringList({"Milk", "Rye 'bread'", "Crème brûlée\tà la\\maison", "Butter"}));
    // Butter took 5 on the server, so the next item here is 6.
    EXPECT_EQ(AddItemRow("0", "Dairy", "Cream", "1"), 6);
}

TEST_F(ServerBackupTest, AServerTableWithoutTheProgramsColumnListIsBackedUpWithTheFolderTypesAllTheSame) {
    serverDb = server;
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2.5");
    Backup(Archive("kept.zip"));
    // A table made before the engine kept the program's column list with it (or the note dropped by
    // somebody on the server): the copy is written from the server's own column types.
    ASSERT_EQ(PgTestServer::Exec(server, "comment on table item is null"), QString());
    Backup(Archive("plain.zip"));
    ExpectNoBoxes();
    // One line per column: lowercase name, declared type and primary-key flag.
    const QString columns = "select lower(name) || ' ' || type || ' ' || pk from pragma_table_info('item')";
    const QStringList kept = Sqlite(Unpacked(Archive("kept.zip")) + "db/item.db", columns);
    ASSERT_EQ(kept.size(), 20);
    EXPECT_EQ(kept.first(), "id INTEGER 1");
    EXPECT_TRUE(kept.contains("item_name char(128) 0"));
    EXPECT_TRUE(kept.contains("count_new Float 0"));
    const QString plain = Unpacked(Archive("plain.zip")) + "db/item.db";
    // Written from the server's own types, the copy has the same 20 columns as the one written
    // with the note.
    EXPECT_EQ(Sqlite(plain, columns), kept);
    EXPECT_EQ(Sqlite(plain, ItemRows()), QStringList{"1|0|Milk|2.5|"});
    // It restores into a folder as any backup does.
    Restart(false);
    Restore(Archive("plain.zip"));
    ExpectNoBoxes();
    EXPECT_EQ(Names(), QStringList{"Milk"});
}

// Ways a restore into a server can fail after some of its tables were already replaced.
struct ServerFailureCase {
    const char *name;
    // Spoils the unpacked good backup (`unpacked` holds db/ and config/) or the server (`server`).
    std::function<void(const QString &unpacked, const QString &server)> spoil;
    const char *said; // part of the error shown
};
void PrintTo(const ServerFailureCase &c, std::ostream *os) {
    *os << c.name;
}
class ServerRestoreFailureTest : public ServerBackupTest, public ::testing::WithParamInterface<ServerFailureCase> {};

TEST_P(ServerRestoreFailureTest, LeavesEveryServerTableListAndSettingAsItWas) {
    serverDb = server;
    StartShop();
    AddItemRow("0", "Dairy", "Milk", "2");
    AddItemRow("0", "Dairy", "Cheese", "1");
    Exec("insert into stock (Item_id, Store, item_name, Count_New, price) values ('1', '0', 'Milk', '2', '3.5')");
    Backup(Archive("good.zip"));
    // Changed since, in every table the restore replaces before the one that fails, and in the lists.
    Exec("insert into appuser (User_Name, User_Level) values ('Later', '0')");
    AddItemRow("0", "Dairy", "Later", "1");
    Exec("insert into stock (Item_id, Store, item_name, Count_New, price) values ('3', '0', 'Later', '1', '1')");
    AppConfig->Stores = QStringList{"Main", "North", "Later"};
    AppConfig->SaveSettings();

    const QString unpacked = Unpacked(Archive("good.zip"));
    GetParam().spoil(unpacked, server);
    ASSERT_EQ(RunTool("zip", {"-r", "-q", "-9", Archive("bad.zip"), "db", "config"}, unpacked).code, 0);
    // One text for the server's whole state: every row of item, stock and appuser, the lists, and
    // the item sequence's last value, so even an ID number used up by a failed restore would
    // change it.
    const QString state = "select (select string_agg(t::text, ';' order by id) from item t) || '#' || "
                          "(select string_agg(t::text, ';' order by id) from stock t) || '#' || "
                          "(select string_agg(t::text, ';' order by id) from appuser t) || '#' || "
                          "(select string_agg(name || '=' || encode(content, 'escape'), ';' order by name) from larderly_lists) || '#' || "
                          "(select last_value from item_id_seq)";
    const QString before = PgTestServer::Psql(server, state);
    // Must already hold the later changes, or an unchanged state would prove nothing.
    ASSERT_TRUE(before.contains("Later")) << before.toStdString();
    const QByteArray settings = Get(folder + "Config/application.ini");
    dialogs->ClearShown();

    Restore(Archive("bad.zip"));
    ASSERT_EQ(dialogs->Errors().size(), 1) << dialogs->Messages().join(" / ").toStdString();
    EXPECT_TRUE(dialogs->Errors().first().contains(GetParam().said)) << dialogs->Errors().first().toStdString();
    EXPECT_EQ(PgTestServer::Psql(server, state), before);
    EXPECT_EQ(Get(folder + "Config/application.ini"), settings);
    // No hidden ".restore-*" folder may be left in Config.
    EXPECT_TRUE(QDir(folder + "Config").entryList({".restore-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
    // The program goes on with the data as it was, and a sound backup still restores.
    EXPECT_EQ(Names(), QStringList({"Milk", "Cheese", "Later"}));
    // Only the trigger case created it; "if exists" makes this do nothing in the other case.
    PgTestServer::Exec(server, "drop trigger if exists refuse on stock");
    dialogs->ClearShown();
    Restore(Archive("good.zip"));
    ExpectNoBoxes();
    EXPECT_EQ(Names(), QStringList({"Milk", "Cheese"}));
    EXPECT_EQ(AppConfig->Stores, QStringList({"Main", "North"}));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ServerRestoreFailureTest,
    ::testing::Values(
        ServerFailureCase{"ACountThatIsNoNumber",
                          [](const QString &unpacked, const QString &) {
                              // sqlite3 keeps text in a numeric column, so the copy holds "lots"
                              // where the server needs a number; the error must quote it.
                              ASSERT_EQ(RunTool("sqlite3", {unpacked + "db/item.db",
                                                            "update item set Count_New = 'lots' where item_name = 'Cheese'"})
                                            .code,
                                        0);
                          },
                          "\"lots\""},
        ServerFailureCase{"TheServerRefusesTheLastTablesRows",
                          [](const QString &, const QString &server) {
                              // The trigger raises on every insert into stock; its message must
                              // reach the error box.
                              ASSERT_EQ(PgTestServer::Exec(
                                            server,
                                            "create function refuse() returns trigger language plpgsql as "
                                            "$$ begin raise exception 'no history today'; end $$; "
                                            "create trigger refuse before insert on stock for each row execute function refuse()"),
                                        QString());
                          },
                          "no history today"}),
    [](const ::testing::TestParamInfo<ServerFailureCase> &i) { return std::string(i.param.name); });

TEST_F(ServerBackupTest, ABackupFromTheServerWhileAnotherInstallationWritesHoldsWholeCommitsOnly) {
    serverDb = server;
    StartShop();
    // Another installation adds an item and its history row in one transaction, again and again.
    std::atomic<int> commits{0};
    std::atomic<bool> stop{false};
    // Uses its own connection; each loop commits one item and one stock row together, until stop
    // is set or the connection fails.
    std::thread writer([&] {
        PGconn *c = PQconnectdb(server.toUtf8().constData());
        while (!stop && PQstatus(c) == CONNECTION_OK) {
            PQclear(PQexec(c, "begin; insert into item (store, item_name) values ('0', 'Tea'); "
                              "insert into stock (store, item_name, count_new) values ('0', 'Tea', '1'); commit"));
            ++commits;
        }
        PQfinish(c);
    });
    // Waits up to 10 seconds for more than 20 commits, so the tables are non-empty and changing
    // when the backup starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return commits > 20; }, 10000));
    Backup(Archive("busy.zip"));
    // Read after Backup returns, so it bounds from above how many commits the backup could have
    // seen.
    const int whileBackingUp = commits;
    stop = true;
    writer.join();
    ExpectNoBoxes();
    const QString out = Unpacked(Archive("busy.zip"));
    const QStringList items = Sqlite(out + "db/item.db", "select count(*) from item");
    // Each commit adds one row to both tables, so equal counts mean item and stock were read at
    // the same moment.
    EXPECT_EQ(items, Sqlite(out + "db/stock.db", "select count(*) from stock"));
    EXPECT_GT(items.value(0).toInt(), 20);
    EXPECT_LE(items.value(0).toInt(), whileBackingUp);
}

} // namespace
