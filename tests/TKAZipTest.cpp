// The zip component, checked with Info-ZIP (unzip, zipinfo, zip) on the archives it writes and reads.
#include "TestSupport.h"
#include "ZipTestSupport.h"

#include "zip/TKAZip.h"

#include <QBuffer>
#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>

namespace {

// Each test gets its own temporary folder, so archives, sources and extraction targets never meet
// across tests; SetUp stops the test if the folder could not be made.
class TKAZipTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString root; // ends in '/'
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = Slash(dir.path());
    }
    // The files below `folder`, relative name -> bytes.
    static QMap<QString, QByteArray> Tree(const QString &folder) {
        // Keys are paths relative to `folder`, so two trees rooted in different places compare
        // equal when they hold the same files with the same bytes. Only files are listed, so empty
        // folders never show up here and must be checked on their own.
        QMap<QString, QByteArray> out;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            out.insert(QDir(folder).relativeFilePath(it.filePath()), Get(it.filePath()));
        }
        return out;
    }
};

// A new archive with no entries is just the 22-byte end-of-central-directory record: its 4-byte
// signature followed by 18 zero bytes.
TEST_F(TKAZipTest, CreateZipWritesTheEmptyEndRecordThatOpensWithNoEntries) {
    TKAZip zip;
    zip.CreateZip(root + "empty.zip");
    const QByteArray bytes = Get(root + "empty.zip");
    EXPECT_EQ(bytes, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    zip.Open(root + "empty.zip");
    EXPECT_TRUE(zip.IsZipFile());
    EXPECT_TRUE(zip.Entries().empty());
    // Extracting an archive with no entries still creates the target folder.
    zip.ExtractAll(root + "out");
    EXPECT_TRUE(QFileInfo(root + "out").isDir());
    // After Close the component no longer reports an open archive.
    zip.Close();
    EXPECT_FALSE(zip.IsZipFile());
}

TEST_F(TKAZipTest, AddFolderWritesRelativeNamesFolderEntriesTimesAndModesThatInfoZipReads) {
    PutFile(root + "src/db/item.db", QByteArray(200000, 'a') + "end");
    PutFile(root + "src/db/stores.txt", "Main\r\nNorth\r\n");
    QDir().mkpath(root + "src/db/empty sub");
    PutFile(root + "src/config/application.ini", "[Application]\r\n");
    PutFile(root + "src/config/Grüße.txt", "umlaut");
    QFile::setPermissions(root + "src/db/stores.txt", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const QDateTime when(QDate(2021, 3, 4), QTime(5, 6, 7)); // an odd second: kept by the extended time
    {
        QFile f(root + "src/db/item.db");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(when, QFileDevice::FileModificationTime);
    }

    TKAZip zip;
    // The best compression level is what makes zipinfo show "defX" for item.db below.
    zip.CompressionType = TZipCompressionType::ctMaximum;
    zip.CreateZip(root + "b.zip");
    zip.Open(root + "b.zip");
    // Names are taken relative to root + "src", so entries start with "db/" and "config/". The
    // recursive flag also brings in the empty "empty sub" folder as a folder entry.
    zip.AddFolder(root + "src/db", root + "src", "*.*", true);
    zip.AddFolder(root + "src/config", root + "src", "*.*", true);
    zip.Close();

    const ToolRun test = RunTool("unzip", {"-t", root + "b.zip"});
    EXPECT_EQ(test.code, 0) << test.out.toStdString();
    const QStringList names = ZipNames(root + "b.zip");
    // The exact order is checked, including each folder entry coming before the entries inside it.
    EXPECT_EQ(names, QStringList({"db/", "db/item.db", "db/stores.txt", "db/empty sub/", "config/",
                                  QString::fromUtf8("config/Grüße.txt"), "config/application.ini"}));
    const ToolRun info = RunTool("zipinfo", {"-T", root + "b.zip"});
    ASSERT_EQ(info.code, 0);
    for (const QString &line : info.out.split('\n')) {
        if (line.endsWith(" db/item.db")) {
            EXPECT_TRUE(line.contains("defX")) << line.toStdString(); // deflate at the best level
            // zipinfo -T prints the time as yyyymmdd.hhmmss, so 2021-03-04 05:06:07 becomes
            // 20210304.050607. The DOS time field counts in two-second steps and could not hold
            // the 7 seconds.
            EXPECT_TRUE(line.contains("20210304.050607")) << line.toStdString();
            EXPECT_TRUE(line.startsWith("-rw")) << line.toStdString();
            EXPECT_TRUE(line.contains(" unx ")) << line.toStdString();
        }
        if (line.endsWith(" db/stores.txt")) {
            // The mode set on stores.txt is ReadOwner|WriteOwner|ReadGroup, which Unix writes as
            // rw-r-----.
            EXPECT_TRUE(line.startsWith("-rw-r-----")) << line.toStdString();
        }
        if (line.endsWith(" db/")) {
            EXPECT_TRUE(line.startsWith("d")) << line.toStdString();
        }
    }

    // Read back by the component itself, and by unzip.
    zip.Open(root + "b.zip");
    zip.ExtractAll(root + "ours");
    zip.Close();
    const ToolRun unzip = RunTool("unzip", {"-q", root + "b.zip", "-d", root + "theirs"});
    ASSERT_EQ(unzip.code, 0) << unzip.out.toStdString();
    // Our own extraction and Info-ZIP's must both rebuild the source byte for byte.
    EXPECT_EQ(Tree(root + "ours"), Tree(root + "src"));
    EXPECT_EQ(Tree(root + "theirs"), Tree(root + "src"));
    EXPECT_TRUE(QFileInfo(root + "ours/db/empty sub").isDir());
    EXPECT_EQ(QFileInfo(root + "ours/db/item.db").lastModified(), when);
}

TEST_F(TKAZipTest, ReadsAnInfoZipArchiveFromAStreamAndAppliesItsTimesAndModes) {
    PutFile(root + "src/DB/item.db", QByteArray(100000, 'x'));
    PutFile(root + "src/DB/sub/deep.txt", "deep");
    PutFile(root + "src/Config/application.ini", "[Store]\r\nID=0\r\n");
    QFile::setPermissions(root + "src/DB/sub/deep.txt",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther);
    const ToolRun made = RunTool("zip", {"-r", "-9", "-q", root + "theirs.zip", "DB", "Config"}, root + "src");
    ASSERT_EQ(made.code, 0) << made.out.toStdString();

    QFile file(root + "theirs.zip");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TKAZip zip;
    // Overwrite-all is what lets the stale "old content" placed below be replaced. The Tree
    // comparison afterwards proves that it was.
    zip.OverwriteAction = TOverwriteAction::oaOverwriteAll;
    zip.Open(file);
    ASSERT_TRUE(zip.IsZipFile());
    qint64 lastDone = -1, lastTotal = -1;
    // Only the last report is kept; by the end it should show done equal to total.
    zip.OnProgress = [&](qint64 done, qint64 total) {
        lastDone = done;
        lastTotal = total;
    };
    PutFile(root + "out/DB/item.db", "old content");
    zip.ExtractAll(root + "out");
    zip.Close();
    EXPECT_EQ(Tree(root + "out"), Tree(root + "src"));
    EXPECT_EQ(lastDone, lastTotal);
    // The total is the sum of the uncompressed sizes: 100000 for item.db, 4 for "deep" and 15 for
    // "[Store]\r\nID=0\r\n" (7+2+4+2).
    EXPECT_EQ(lastTotal, 100000 + 4 + 15);
    // Only three bits are compared. ExeOwner and ReadOther must be set and ReadGroup clear, as on
    // the source file.
    EXPECT_EQ(QFile::permissions(root + "out/DB/sub/deep.txt") & (QFile::ExeOwner | QFile::ReadOther | QFile::ReadGroup),
              QFile::ExeOwner | QFile::ReadOther);
    // Info-ZIP's extended timestamp gives the time to the second.
    EXPECT_EQ(QFileInfo(root + "out/DB/sub/deep.txt").lastModified().toSecsSinceEpoch(),
              QFileInfo(root + "src/DB/sub/deep.txt").lastModified().toSecsSinceEpoch());
}

TEST_F(TKAZipTest, SkipActionKeepsExistingFiles) {
    PutFile(root + "src/a.txt", "new");
    RunTool("zip", {"-q", root + "a.zip", "a.txt"}, root + "src");
    PutFile(root + "out/a.txt", "old");
    TKAZip zip;
    // With skip, the file already in the target keeps its old bytes even though the archive holds
    // "new".
    zip.OverwriteAction = TOverwriteAction::oaSkip;
    zip.Open(root + "a.zip");
    zip.ExtractAll(root + "out");
    EXPECT_EQ(Get(root + "out/a.txt"), "old");
}

TEST_F(TKAZipTest, EntryNamesAreCheckedBeforeAnythingIsWritten) {
    struct Case {
        const char *name;
        const char *safe; // "" = refused
    } cases[] = {
        {"../x", ""},          {"/abs", ""},           {"a/../../x", ""},     {"a/../b", ""},
        {"C:\\x", ""},         {"c:x", ""},            {"..\\x", ""},         {"a\\..\\..\\x", ""},
        {"\\abs", ""},         {"", ""},               {"db\\item.db", "db/item.db"},
        {"db/sub/", "db/sub"}, {"./db//a.txt", "db/a.txt"}, {"..a/b..", "..a/b.."},
    };
    // An empty result means refused. Backslashes become slashes, "." and doubled slashes drop out,
    // and a trailing slash is removed. Any ".." component is refused, even "a/../b", which stays
    // inside. "..a/b.." passes because only a whole ".." part counts.
    for (const Case &c : cases)
        EXPECT_EQ(TKAZip::SafeEntryPath(QString::fromUtf8(c.name)), QString::fromUtf8(c.safe)) << c.name;

    for (const char *bad : {"../x", "/abs", "a/../../x", "C:\\x"}) {
        const QString archive = root + "bad.zip";
        // A good entry first: it must not be written either.
        MakeZip(archive, {{"good.txt", "fine"}, {bad, "evil"}});
        TKAZip zip;
        zip.Open(archive);
        // The target is two levels down: an escape by one level would land in target, checked by
        // Tree, and by two levels in root, checked by the "x" test below.
        EXPECT_THROW(zip.ExtractAll(root + "target/inner"), EZipError) << bad;
        zip.Close();
        EXPECT_TRUE(Tree(root + "target").isEmpty()) << bad;
        EXPECT_FALSE(QFileInfo::exists(root + "x")) << bad;
        EXPECT_FALSE(QFileInfo::exists("/abs")) << bad;
        // The target is removed so each bad name starts from an empty folder.
        QDir(root + "target").removeRecursively();
    }
}

TEST_F(TKAZipTest, BackslashNamesOfOtherToolsAreFolders) {
    MakeZip(root + "w.zip", {{"db\\item.txt", "rows"}, {"config\\application.ini", "[Store]"}});
    TKAZip zip;
    zip.Open(root + "w.zip");
    // Entry names read from the archive already use '/' in place of the backslash.
    EXPECT_EQ(zip.Entries().at(0).FileName, "db/item.txt");
    zip.ExtractAll(root + "out");
    EXPECT_EQ(Get(root + "out/db/item.txt"), "rows");
    EXPECT_EQ(Get(root + "out/config/application.ini"), "[Store]");
}

TEST_F(TKAZipTest, NotAZipTruncatedAndDamagedArchivesAreErrors) {
    PutFile(root + "src/big.txt", QByteArray(300000, 'q') + QByteArray::number(42));
    PutFile(root + "src/small.txt", "small");
    RunTool("zip", {"-q", "-9", root + "good.zip", "big.txt", "small.txt"}, root + "src");
    const QByteArray good = Get(root + "good.zip");
    ASSERT_GT(good.size(), 200);

    PutFile(root + "text.zip", "this is not an archive at all");
    PutFile(root + "nothing.zip", "");
    PutFile(root + "truncated.zip", good.left(good.size() - 30));
    PutFile(root + "half.zip", good.left(good.size() / 2));
    QByteArray damaged = good;
    for (int i = 120; i < 140; ++i) // inside big.txt's compressed data
        damaged[i] = static_cast<char>(damaged[i] ^ 0x55);
    PutFile(root + "damaged.zip", damaged);

    // The failure may come from Open or from ExtractAll. The block passes if either throws
    // EZipError.
    for (const char *name : {"text.zip", "nothing.zip", "truncated.zip", "half.zip", "damaged.zip"}) {
        TKAZip zip;
        EXPECT_THROW(
            {
                zip.Open(root + name);
                zip.ExtractAll(root + "out");
            },
            EZipError)
            << name;
        // Close is still called after the failed open or extract.
        zip.Close();
    }
    // A stream works the same way.
    QByteArray bytes = Get(root + "truncated.zip");
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    TKAZip zip;
    // With a stream, the truncated archive is already rejected by Open, which leaves nothing open.
    EXPECT_THROW(zip.Open(buffer), EZipError);
    EXPECT_FALSE(zip.IsZipFile());
}

TEST_F(TKAZipTest, SaveToFileCopiesTheOpenArchive) {
    PutFile(root + "src/a.txt", "alpha");
    TKAZip zip;
    zip.CreateZip(root + "a.zip");
    zip.Open(root + "a.zip");
    // With root as the base, the names carry the "src/" prefix. The "*.txt" mask and non-recursive
    // flag add just a.txt beside the folder entry.
    zip.AddFolder(root + "src", root, "*.txt", false);
    zip.SaveToFile(root + "copy.zip");
    zip.Close();
    EXPECT_EQ(ZipNames(root + "copy.zip"), QStringList({"src/", "src/a.txt"}));
    // The copy must match the archive on disk byte for byte.
    EXPECT_EQ(Get(root + "copy.zip"), Get(root + "a.zip"));
}

} // namespace
