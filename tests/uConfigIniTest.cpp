// The settings: application.ini and the two name lists, read at start-up and written straight back.
#include "uConfigIni.h"
#include "AutostartSandbox.h"
#include "TestSupport.h"
#include "core/Exception.h"
#include "shell/Shell.h"
#include "uDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A fresh program folder with its folders laid out, as the start-up sequence leaves it before the
// settings are read.
class uConfigIniTest : public ::testing::Test {
  protected:
    QTemporaryDir program;
    // Owned by the fixture; the global AppDirs points into it, so TearDown clears that pointer
    // before this object is destroyed.
    std::unique_ptr<TDir> dirs;

    void SetUp() override {
        dirs = std::make_unique<TDir>(Slash(program.path()));
        // The code under test finds its folders through this global, not through a parameter.
        AppDirs = dirs.get();
    }
    void TearDown() override { AppDirs = nullptr; }

    QString App() const { return Slash(program.path()); }
    QString Ini() const { return dirs->ConfigPath + "application.ini"; }
    void PutIni(const QByteArray &text) const { Put(Ini(), text); }
    // By default each list holds one name ending in CRLF.
    void PutLists(const QByteArray &stores = "Store #1\r\n",
                  const QByteArray &departments = "Dairy\r\n") const {
        Put(dirs->DBPath + "stores.txt", stores);
        Put(dirs->DBPath + "departments.txt", departments);
    }
    // A later start of the program over the same folder.
    std::unique_ptr<TConfig> Restart() {
        // Assigning destroys the old folder object, so AppDirs is repointed on the next line
        // before the new TConfig reads it; the fresh object also drops any DBPath or NewDBPath a
        // test changed.
        dirs = std::make_unique<TDir>(App());
        AppDirs = dirs.get();
        return std::make_unique<TConfig>();
    }
};

// With no settings file, building TConfig writes one with every key in the order below: CRLF line
// ends and a blank line between sections.
TEST_F(uConfigIniTest, FirstStartWritesEveryKeyWithItsDefault) {
    PutLists();
    TConfig config;
    const char *expected = "[Application]\r\n"
                           "Country=US\r\n"
                           "AutoStart=1\r\n"
                           "AutoSizeGrid=1\r\n"
                           "Left=2\r\n"
                           "Top=2\r\n"
                           "Heigth=600\r\n"
                           "Width=800\r\n"
                           "User_DB=@DB@\r\n"
                           "ResetPhrase=MopDog\r\n"
                           "ForceLogin=0\r\n"
                           "\r\n"
                           "[Store]\r\n"
                           "name=Store #1\r\n"
                           "ID=1\r\n"
                           "\r\n"
                           "[Email]\r\n"
                           "smtp_host=\r\n"
                           "smtp_port=25\r\n"
                           "smtp_password=\r\n"
                           "smtp_userid=\r\n"
                           "smtp_YourName=\r\n"
                           "smtp_EmailAddress=\r\n"
                           "shoplist=\r\n";
    // The default database folder depends on the temporary program folder, so it is filled in for
    // the placeholder.
    EXPECT_EQ(Get(Ini()), QByteArray(expected).replace("@DB@", (App() + "DB/").toUtf8()));
    // Only the settings file is left in the folder, with no backup or temporary file beside it.
    EXPECT_EQ(QDir(dirs->ConfigPath).entryList(QDir::Files | QDir::Hidden), QStringList{"application.ini"});
    // The lists are written back at start-up, unchanged when already in CRLF form.
    EXPECT_EQ(Get(dirs->DBPath + "stores.txt"), "Store #1\r\n");
    EXPECT_EQ(Get(dirs->DBPath + "departments.txt"), "Dairy\r\n");
}

TEST_F(uConfigIniTest, FirstStartFieldsHoldTheDefaults) {
    PutLists();
    // The window globals are spoiled first so the check below proves the constructor sets each
    // one.
    WindowLeft = WindowTop = WindowWidth = WindowHeight = -1;
    TConfig config;
    // Each row carries the field's name, so a failure says which field differed.
    struct Case {
        const char *field;
        QString actual, expected;
    } cases[] = {
        {"IniFileName", config.IniFileName, App() + "Config/application.ini"},
        {"Country", config.Country, "US"},
        {"SmtpHost", config.SmtpHost, ""},
        {"SmtpPort", config.SmtpPort, "25"},
        {"SmtpPassword", config.SmtpPassword, ""},
        {"SmtpUserId", config.SmtpUserId, ""},
        {"SmtpYourName", config.SmtpYourName, ""},
        {"SmtpEmailAddress", config.SmtpEmailAddress, ""},
        {"ResetPhrase", config.ResetPhrase, "MopDog"},
        {"ShopListEmail", config.ShopListEmail, ""},
        {"StoreName", config.StoreName, "Store #1"},
        {"StoreID", config.StoreID, "1"},
        {"DBPath", dirs->DBPath, App() + "DB/"},
        {"NewDBPath", dirs->NewDBPath, App() + "DB/"},
        {"ProductWebSite", ProductWebSite, "https://larderly.example.org"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.field;
    EXPECT_TRUE(config.AutoStart);
    EXPECT_TRUE(config.AutoSizeGrid);
    EXPECT_FALSE(config.ForceLogin);
    // The order is Left, Top, Height, Width, as the keys stand in the file.
    EXPECT_EQ((std::vector<int>{WindowLeft, WindowTop, WindowHeight, WindowWidth}),
              (std::vector<int>{2, 2, 600, 800}));
    ASSERT_NE(config.IniFile, nullptr);
    EXPECT_EQ(config.IniFile->FileName(), config.IniFileName);
}

// The sections and keys are out of the default order and several keys are missing.
TEST_F(uConfigIniTest, ValuesOfAnExistingFileAreReadAndTheFileKeepsItsOrder) {
    PutLists();
    PutIni("[Email]\r\n"
           "smtp_host=mail.shop.example\r\n"
           "smtp_EmailAddress=larder@shop.example\r\n"
           "[Application]\r\n"
           "Country=NL\r\n"
           "Left=10\r\n"
           "Top=20\r\n"
           "Heigth=300\r\n"
           "Width=400\r\n"
           "AutoStart=0\r\n"
           "[Store]\r\n"
           "name=Corner Shop\r\n"
           "ID=0\r\n");
    TConfig config;
    EXPECT_EQ(config.SmtpHost, "mail.shop.example");
    EXPECT_EQ(config.SmtpEmailAddress, "larder@shop.example"); // the sender typed by the user is kept
    EXPECT_EQ(config.Country, "NL");
    EXPECT_FALSE(config.AutoStart);
    EXPECT_EQ(config.StoreName, "Corner Shop");
    // The store ID is kept as text, so a zero is not replaced by a default.
    EXPECT_EQ(config.StoreID, "0");
    EXPECT_EQ((std::vector<int>{WindowLeft, WindowTop, WindowHeight, WindowWidth}),
              (std::vector<int>{10, 20, 300, 400}));
    const QByteArray text = Get(Ini());
    // Missing keys are added at the end of their own section, so smtp_port follows the two Email
    // keys already there and precedes the Application section.
    EXPECT_TRUE(
        text.startsWith("[Email]\r\nsmtp_host=mail.shop.example\r\nsmtp_EmailAddress=larder@shop.example\r\n"
                        "smtp_port=25\r\n"))
        << text.toStdString();
    EXPECT_LT(text.indexOf("[Application]"), text.indexOf("[Store]"));
    // AutoSizeGrid was missing and is appended after the Application keys that were present.
    EXPECT_TRUE(text.contains("Heigth=300\r\nWidth=400\r\nAutoStart=0\r\nAutoSizeGrid=1\r\n"))
        << text.toStdString();
}

// Each value is neither an integer nor empty-safe, 1.5 included: the window numbers fall back to
// 2, 2, 600, 800, AutoSizeGrid to true and ForceLogin to false.
TEST_F(uConfigIniTest, NonNumericWindowValuesGiveTheirDefaults) {
    PutLists();
    struct Case {
        const char *value;
    } cases[] = {{"abc"}, {"12px"}, {""}, {"1.5"}};
    for (const Case &c : cases) {
        PutIni(QByteArray("[Application]\r\nLeft=") + c.value + "\r\nTop=" + c.value +
               "\r\nHeigth=" + c.value + "\r\nWidth=" + c.value + "\r\nAutoSizeGrid=" + c.value +
               "\r\nForceLogin=" + c.value + "\r\n");
        // A restart per case makes each value a fresh read with fresh folders.
        auto config = Restart();
        EXPECT_EQ((std::vector<int>{WindowLeft, WindowTop, WindowHeight, WindowWidth}),
                  (std::vector<int>{2, 2, 600, 800}))
            << c.value;
        EXPECT_TRUE(config->AutoSizeGrid) << c.value;
        EXPECT_FALSE(config->ForceLogin) << c.value;
        // The bad values are replaced in the file by the defaults, not kept.
        EXPECT_TRUE(Get(Ini()).contains("Left=2\r\nTop=2\r\nHeigth=600\r\nWidth=800\r\n")) << c.value;
    }
}

// Only the key Heigth is read, so a Height key leaves the window height at its default of 600.
TEST_F(uConfigIniTest, HeightIsSpelledHeigth) {
    PutLists();
    PutIni("[Application]\r\nHeight=123\r\n");
    TConfig config;
    EXPECT_EQ(WindowHeight, 600);
    const QByteArray text = Get(Ini());
    EXPECT_TRUE(text.contains("Height=123\r\n")); // an unknown key is kept as it was
    EXPECT_TRUE(text.contains("Heigth=600\r\n"));
}

TEST_F(uConfigIniTest, SmtpPortIsKeptAsTextExactlyAsFound) {
    PutLists();
    // Leading zeros, a word and an empty value all come back unchanged, since the port is never
    // turned into a number.
    for (const char *port : {"587", "0025", "smtp", ""}) {
        PutIni(QByteArray("[Email]\r\nsmtp_port=") + port + "\r\n");
        auto config = Restart();
        EXPECT_EQ(config->SmtpPort, port);
        EXPECT_TRUE(Get(Ini()).contains(QByteArray("\r\nsmtp_port=") + port + "\r\n")) << port;
    }
}

// User_DB names a folder outside the program folder, given without a final slash; the lists are
// then read from there.
TEST_F(uConfigIniTest, DatabaseFolderWithoutFinalSlashGetsOneAndIsWrittenBackWithIt) {
    QTemporaryDir shared;
    Put(shared.filePath("stores.txt"), "Far Store\r\n");
    Put(shared.filePath("departments.txt"), "Bakery\r\n");
    PutIni("[Application]\r\nUser_DB=" + shared.path().toUtf8() + "\r\n");
    TConfig config;
    // The folder gains a final slash when it is read.
    EXPECT_EQ(dirs->DBPath, Slash(shared.path()));
    EXPECT_EQ(dirs->NetDir, App() + "DB/"); // the default folder stays where it was
    EXPECT_EQ(dirs->PrivDir, App() + "DB/");
    EXPECT_EQ(config.Stores, QStringList{"Far Store"});
    EXPECT_EQ(config.Departments, QStringList{"Bakery"});
    EXPECT_TRUE(Get(Ini()).contains("User_DB=" + Slash(shared.path()).toUtf8() + "\r\n"));
}

// An empty User_DB is taken as the default folder, whose lists are then read, and that folder is
// written back in full.
TEST_F(uConfigIniTest, EmptyDatabaseFolderMeansTheDefault) {
    PutLists("Home\r\n");
    PutIni("[Application]\r\nUser_DB=\r\n");
    TConfig config;
    EXPECT_EQ(dirs->DBPath, App() + "DB/");
    EXPECT_EQ(config.Stores, QStringList{"Home"});
    EXPECT_TRUE(Get(Ini()).contains("User_DB=" + (App() + "DB/").toUtf8() + "\r\n"));
}

// SaveSettings checks the chosen folder: one that exists is saved with a final slash, and a
// missing one resets NewDBPath to the default folder, which is then saved.
TEST_F(uConfigIniTest, ChosenDatabaseFolderIsSavedOnlyWhenItExists) {
    PutLists();
    TConfig config;
    QTemporaryDir chosen;
    // Given without a final slash, to show the slash being added on save.
    dirs->NewDBPath = chosen.path();
    config.SaveSettings();
    EXPECT_EQ(dirs->NewDBPath, Slash(chosen.path()));
    EXPECT_TRUE(Get(Ini()).contains("User_DB=" + Slash(chosen.path()).toUtf8() + "\r\n"));

    dirs->NewDBPath = chosen.filePath("missing");
    config.SaveSettings();
    EXPECT_EQ(dirs->NewDBPath, App() + "DB/");
    EXPECT_TRUE(Get(Ini()).contains("User_DB=" + (App() + "DB/").toUtf8() + "\r\n"));
}

// Names are neither trimmed nor dropped: leading and trailing blanks, an empty name and non-ASCII
// text all come back as they were.
TEST_F(uConfigIniTest, NamesWithBlanksSurviveASaveAndALoad) {
    PutLists();
    const QStringList stores{"Corner Shop", " leading blank", "trailing blank ", "",
                             QString::fromUtf8("Caf\xC3\xA9 Z\xC3\xBCrich")};
    const QStringList departments{"Fresh Fruit & Veg", "Dairy", ""};
    {
        // The inner scope destroys this TConfig before the restart reads the files.
        TConfig config;
        config.Stores = stores;
        config.Departments = departments;
        config.SaveSettings();
    }
    // Every name, the empty last one included, ends in CRLF, so the empty name is a bare CRLF at
    // the end.
    EXPECT_EQ(Get(dirs->DBPath + "departments.txt"), "Fresh Fruit & Veg\r\nDairy\r\n\r\n");
    auto config = Restart();
    EXPECT_EQ(config->Stores, stores);
    EXPECT_EQ(config->Departments, departments);
}

// Lines split on CRLF, LF or CR; a final line end adds no name, but an empty line before it does,
// so One then two LFs gives One and one empty name.
TEST_F(uConfigIniTest, ListFilesAcceptEveryKindOfLineEnd) {
    struct Case {
        QByteArray bytes;
        QStringList names;
    } cases[] = {
        {"", {}},
        {"One", {"One"}},
        {"One\r\nTwo\r\n", {"One", "Two"}},
        {"One\nTwo\n", {"One", "Two"}},
        {"One\rTwo\r", {"One", "Two"}},
        {"One\r\nTwo\nThree\rFour", {"One", "Two", "Three", "Four"}},
        {"One\r\n\r\nThree\r\n", {"One", "", "Three"}},
        {"\r\n", {""}},
        {"One\n\n", {"One", ""}},
        {"\xEF\xBB\xBF"
         "Caf\xC3\xA9\r\n",
         {QString::fromUtf8("Caf\xC3\xA9")}},
    };
    for (const Case &c : cases) {
        // The same bytes go into both lists, so each is checked with the same reader.
        PutLists(c.bytes, c.bytes);
        auto config = Restart();
        EXPECT_EQ(config->Stores, c.names) << c.bytes.toStdString();
        EXPECT_EQ(config->Departments, c.names) << c.bytes.toStdString();
    }
}

// Lone LF or CR ends are rewritten as CRLF, and a last line without an end gets one, so A LF B
// becomes A, B, each followed by CRLF.
TEST_F(uConfigIniTest, WrittenListsEndEveryLineWithCrLf) {
    PutLists("A\nB", "C\rD\r");
    TConfig config;
    EXPECT_EQ(Get(dirs->DBPath + "stores.txt"), "A\r\nB\r\n");
    EXPECT_EQ(Get(dirs->DBPath + "departments.txt"), "C\r\nD\r\n");
}

// No lists are put here: both start empty and are created as empty files.
TEST_F(uConfigIniTest, MissingListFilesStartEmptyAndAreCreated) {
    TConfig config;
    EXPECT_TRUE(config.Stores.isEmpty());
    EXPECT_TRUE(config.Departments.isEmpty());
    EXPECT_EQ(Get(dirs->DBPath + "stores.txt"), "");
    EXPECT_EQ(Get(dirs->DBPath + "departments.txt"), "");
}

TEST_F(uConfigIniTest, UnwritableListFileIsReported) {
    PutLists();
    TConfig config;
    // A folder that does not exist, so writing the list files must fail.
    dirs->DBPath = App() + "missing/";
    try {
        config.SaveSettings();
        FAIL() << "no error";
    } catch (const Exception &e) {
        // The error names the full path of the stores file.
        EXPECT_TRUE(e.Message().contains(App() + "missing/stores.txt")) << e.Message().toStdString();
    }
}

// ForceLogin is saved as 1, survives a restart, and clearing it and saving again survives too.
TEST_F(uConfigIniTest, LoginRequirementOutlastsARestart) {
    PutLists();
    {
        TConfig config;
        config.ForceLogin = true;
        config.SaveSettings();
        EXPECT_TRUE(Get(Ini()).contains("ForceLogin=1\r\n"));
    }
    auto config = Restart();
    EXPECT_TRUE(config->ForceLogin);
    config->ForceLogin = false; // Remove Logins, then the settings dialog's Close
    config->SaveSettings();
    EXPECT_FALSE(Restart()->ForceLogin);
}

// Each text setting is changed, the password with an equals sign and a semicolon that must survive
// the file format; the window width is a global saved with the rest.
TEST_F(uConfigIniTest, EditedSettingsSurviveARestart) {
    PutLists();
    {
        TConfig config;
        config.SmtpHost = "smtp.example.net";
        config.SmtpPort = "2525";
        config.SmtpPassword = "p=w;d";
        config.SmtpUserId = "larder";
        config.SmtpYourName = "The Larder";
        config.SmtpEmailAddress = "larder@example.net";
        config.ShopListEmail = "buyer@example.net";
        config.StoreName = "Second Store";
        config.StoreID = "1";
        config.ResetPhrase = "Open Sesame";
        WindowWidth = 1024;
        config.SaveSettings();
    }
    auto config = Restart();
    EXPECT_EQ(config->SmtpHost, "smtp.example.net");
    EXPECT_EQ(config->SmtpPort, "2525");
    EXPECT_EQ(config->SmtpPassword, "p=w;d");
    EXPECT_EQ(config->SmtpUserId, "larder");
    EXPECT_EQ(config->SmtpYourName, "The Larder");
    EXPECT_EQ(config->SmtpEmailAddress, "larder@example.net");
    EXPECT_EQ(config->ShopListEmail, "buyer@example.net");
    EXPECT_EQ(config->StoreName, "Second Store");
    EXPECT_EQ(config->ResetPhrase, "Open Sesame");
    EXPECT_EQ(WindowWidth, 1024);
}

TEST_F(uConfigIniTest, AutoStartRegisteredTwiceLeavesOneEntryAndRemovalIsQuiet) {
    // The sandbox keeps the autostart folder inside a temporary home, and the scoped dialogs
    // record any message instead of showing it.
    AutostartSandbox sandbox;
    ScopedDialogs dialogs;
    PutLists();
    TConfig config;
    const QString entry = AutostartEntryPath();
    // Guards that every write below lands inside the sandbox's home folder.
    ASSERT_TRUE(entry.startsWith(sandbox.home.path()));

    config.RemoveAutoStart(); // nothing registered yet: nothing happens
    EXPECT_FALSE(QFileInfo::exists(entry));

    // Registering twice must overwrite the one entry rather than add a second file.
    config.RegisterAutoStart();
    config.RegisterAutoStart();
    EXPECT_EQ(QDir(QFileInfo(entry).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"Larderly.desktop"});
    // The Exec line holds the program's own path in the form the desktop entry needs.
    EXPECT_TRUE(Get(entry).contains(
        "\nExec=" + DesktopExecValue(QCoreApplication::applicationFilePath()).toUtf8() + "\n"));

    config.RemoveAutoStart();
    EXPECT_FALSE(QFileInfo::exists(entry));
    // A second removal, with nothing left to remove, is as quiet as the first: no dialog is shown
    // at any step.
    config.RemoveAutoStart();
    EXPECT_TRUE(dialogs->shown.empty());
}

// A plain test with no fixture, so AppDirs is never set here.
TEST(uConfigIniVersion, VersionAndRunKeyRoot) {
    // Neither needs the settings object: the About box asks for the version before it exists.
    EXPECT_EQ(GetVersion(), "1.0.0 Build 1");
    EXPECT_EQ(RunKeyRoot(), 0x80000002u); // not Windows 6.x
}

// A UTF-16 settings file naming a non-ASCII shared folder is read, its lists come from that
// folder, and it is written back in UTF-16.
TEST_F(uConfigIniTest, AUtf16SettingsFileKeepsItsSharedDatabaseFolder) {
    PutLists();
    const QString shared = App() + QString::fromUtf8("Gemeinsam D\xC3\xA9p\xC3\xB4t/");
    QDir().mkpath(shared);
    PutLists(); // the lists of the default folder are not used: the settings name another one
    Put(shared + "stores.txt", "North\r\n");
    Put(shared + "departments.txt", "Dairy\r\n");
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    // The two marker bytes come first, then the UTF-16LE text.
    PutIni(QByteArray("\xFF\xFE", 2) + QByteArray(utf16.encode("[Application]\r\nUser_DB=" + shared + "\r\n")));
    {
        TConfig config;
        EXPECT_EQ(dirs->DBPath, shared);
        EXPECT_EQ(config.Stores, QStringList{"North"});
    }
    // Written back as UTF-16, still naming the shared folder; the next start reads it again.
    const QByteArray bytes = Get(Ini());
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    QStringDecoder decode(QStringDecoder::Utf16LE);
    // Decodes the text after the two marker bytes; any invalid sequence would set the decoder's
    // error flag.
    const QString text = decode(bytes.mid(2));
    EXPECT_FALSE(decode.hasError());
    EXPECT_TRUE(text.contains("User_DB=" + shared)) << text.toStdString();
    // The Email section, missing from the file, was added on the way back.
    EXPECT_TRUE(text.contains("[Email]"));
    // The returned TConfig is dropped at once; its constructor has already set the new folder
    // object's DBPath.
    Restart();
    EXPECT_EQ(dirs->DBPath, shared);
}

TEST_F(uConfigIniTest, EachLineOfAListFileIsDecodedOnItsOwn) {
    // One name in the Windows code page among UTF-8 names.
    PutLists("North\r\n", "Cr\xC3\xA8me\r\nBad\xE9\r\nFish \xF0\x9F\x90\x9F\r\n");
    {
        // Each line comes back by its own decoding: the UTF-8 lines as they are, and the other
        // line read in the Windows code page.
        TConfig config;
        EXPECT_EQ(config.Departments, (QStringList{QString::fromUtf8("Cr\xC3\xA8me"), QString::fromUtf8("Bad\xC3\xA9"),
                                                   QString::fromUtf8("Fish \xF0\x9F\x90\x9F")}));
    }
    // The valid names are written back byte for byte; the other one is now UTF-8 too.
    EXPECT_EQ(Get(dirs->DBPath + "departments.txt"), "Cr\xC3\xA8me\r\nBad\xC3\xA9\r\nFish \xF0\x9F\x90\x9F\r\n");
    // The rewritten file, now UTF-8 throughout, reads back the same.
    auto config = Restart();
    EXPECT_EQ(config->Departments.first(), QString::fromUtf8("Cr\xC3\xA8me"));
}

TEST_F(uConfigIniTest, ANulInAListNameIsDroppedAndTheFileIsNamed) {
    ScopedDialogs dialogs;
    // The arrays hold NUL bytes inside names; sizeof minus one keeps them while dropping the
    // array's ending NUL, which a plain char pointer would cut short at the first one.
    static const char stores[] = "North\r\nSo\0uth\r\n";
    static const char departments[] = "Dairy\r\nFr\0uit\0\r\n";
    PutLists(QByteArray(stores, sizeof stores - 1), QByteArray(departments, sizeof departments - 1));
    TConfig config;
    // The NUL is removed from the name and the rest of the name kept, even where one line holds
    // two.
    EXPECT_EQ(config.Stores, (QStringList{"North", "South"}));
    EXPECT_EQ(config.Departments, (QStringList{"Dairy", "Fruit"}));
    // One message per file, not per NUL, with the departments file reported first.
    ASSERT_EQ(dialogs->Messages().size(), 2);
    // The message names the file by its full path and the line where the NUL was.
    EXPECT_TRUE(dialogs->Messages().at(0).contains(dirs->DBPath + "departments.txt")) << dialogs->Messages().at(0).toStdString();
    EXPECT_TRUE(dialogs->Messages().at(0).contains("line 2"));
    EXPECT_TRUE(dialogs->Messages().at(1).contains(dirs->DBPath + "stores.txt")) << dialogs->Messages().at(1).toStdString();
    // The file is written back without the NULs.
    EXPECT_EQ(Get(dirs->DBPath + "departments.txt"), "Dairy\r\nFruit\r\n");
}

} // namespace
