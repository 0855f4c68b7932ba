// The profile file: look-up without regard to case, order kept, atomic replacement, number parsing.
#include "profile/TIniFile.h"
#include "core/Exception.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class TIniFileTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString Path(const QString &name = QStringLiteral("test.ini")) const { return dir.filePath(name); }

    void Put(const QByteArray &bytes, const QString &name = QStringLiteral("test.ini")) const {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray Get(const QString &name = QStringLiteral("test.ini")) const {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QStringList Entries() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(TIniFileTest, FindsSectionsAndKeysWithoutRegardToCase) {
    Put("[Application]\r\nCountry=NL\r\n[Email]\r\nsmtp_host=mail.example\r\n");
    TIniFile ini(Path());
    struct Case {
        const char *section, *key, *expected;
    } cases[] = {
        {"Application", "Country", "NL"},     {"application", "country", "NL"},
        {"APPLICATION", "COUNTRY", "NL"},     {"email", "SMTP_HOST", "mail.example"},
        {"Email", "Country", "default"},      {"Store", "Country", "default"},
        {"Application", "Countr", "default"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.expected) << c.section << "/" << c.key;
    EXPECT_TRUE(ini.ValueExists("APPLICATION", "country"));
    EXPECT_FALSE(ini.ValueExists("Application", "smtp_host"));
    EXPECT_TRUE(ini.SectionExists("eMaiL"));
    EXPECT_FALSE(ini.SectionExists("Store"));
}

TEST_F(TIniFileTest, WriteReplacesValueInPlaceWhateverTheCaseOfTheKey) {
    Put("[App]\r\nKey=old\r\nOther=2\r\n");
    {
        TIniFile ini(Path());
        ini.WriteString("app", "KEY", "new");
        EXPECT_EQ(ini.ReadString("App", "Key", ""), "new"); // seen before the file is written
        ini.UpdateFile();
    }
    EXPECT_EQ(Get(), "[App]\r\nKey=new\r\nOther=2\r\n");
}

TEST_F(TIniFileTest, ExistingFileKeepsOrderAndCommentsAndNewKeysAreAppended) {
    Put("; kept comment\r\n"
        "[Zeta]\r\n"
        "b=1\r\n"
        "junk line without equals\r\n"
        "a = spaced \r\n"
        "\r\n"
        "[Alpha]\r\n"
        "x=9\r\n");
    {
        TIniFile ini(Path());
        EXPECT_EQ(ini.ReadString("Zeta", "a", ""), "spaced");
        ini.WriteString("Zeta", "c", "3");   // new key: after the last line of its section
        ini.WriteString("Alpha", "y", "8");  // new key in the last section
        ini.WriteString("New", "k", "v");    // new section at the end
        ini.WriteString("Zeta", "d", "4");   // later new key in an old section
        ini.WriteString("Second", "k", "w"); // second new section after the first
        ini.UpdateFile();
    }
    EXPECT_EQ(Get(), "; kept comment\r\n"
                     "[Zeta]\r\n"
                     "b=1\r\n"
                     "junk line without equals\r\n"
                     "a = spaced \r\n"
                     "c=3\r\n"
                     "d=4\r\n"
                     "\r\n"
                     "[Alpha]\r\n"
                     "x=9\r\n"
                     "y=8\r\n"
                     "\r\n"
                     "[New]\r\n"
                     "k=v\r\n"
                     "\r\n"
                     "[Second]\r\n"
                     "k=w\r\n");
}

TEST_F(TIniFileTest, NewFileHasSectionsInOrderOfFirstWriteWithCrLf) {
    {
        TIniFile ini(Path());
        ini.WriteString("B", "one", "1");
        ini.WriteString("A", "two", "2");
        ini.WriteString("B", "three", "3");
    } // the destructor writes the pending changes
    EXPECT_EQ(Get(), "[B]\r\none=1\r\nthree=3\r\n\r\n[A]\r\ntwo=2\r\n");
}

TEST_F(TIniFileTest, FileWithLfLineEndsKeepsThem) {
    Put("[S]\nk=1\n");
    {
        TIniFile ini(Path());
        ini.WriteString("S", "n", "2");
    }
    EXPECT_EQ(Get(), "[S]\nk=1\nn=2\n");
}

// A value typed or pasted with line breaks stays on its key's line and cannot add keys or sections.
TEST_F(TIniFileTest, AValueWithLineBreaksOrANulStaysOnItsLine) {
    {
        TIniFile ini(Path());
        ini.WriteString("Email", "smtp_host", "mail.x\r\n[Store]\r\nID=5");
        ini.WriteString("Email", "shoplist", QString("a\nb") + QChar(0) + "c\rd");
        EXPECT_EQ(ini.ReadString("Email", "smtp_host", "<none>"), "mail.x  [Store]  ID=5");
        ini.UpdateFile();
    }
    EXPECT_EQ(Get(), QByteArray("[Email]\r\nsmtp_host=mail.x  [Store]  ID=5\r\nshoplist=a b c d\r\n"));
    TIniFile again(Path());
    EXPECT_FALSE(again.SectionExists("Store"));
    EXPECT_EQ(again.ReadString("Email", "shoplist", "<none>"), "a b c d");
}

TEST_F(TIniFileTest, WholeNumbersAndBooleans) {
    struct Case {
        const char *value;
        int asInt;      // ReadInteger with default 7
        bool asBoolDef; // ReadBool with default true
    } cases[] = {
        {"0", 0, false},    {"1", 1, true},           {"-5", -5, true},   {"+12", 12, true},
        {" 42 ", 42, true}, {"abc", 7, true},         {"12x", 7, true},   {"", 7, true},
        {"1.5", 7, true},   {"99999999999", 7, true}, {"\"3\"", 3, true},
    };
    for (const Case &c : cases) {
        Put(QByteArray("[S]\r\nk=") + c.value + "\r\n");
        TIniFile ini(Path());
        EXPECT_EQ(ini.ReadInteger("S", "k", 7), c.asInt) << c.value;
        EXPECT_EQ(ini.ReadBool("S", "k", true), c.asBoolDef) << c.value;
        if (c.asInt == 7) { // not a whole number: the other default comes back too
            EXPECT_FALSE(ini.ReadBool("S", "k", false)) << c.value;
        }
    }
    TIniFile ini(Path("missing.ini"));
    EXPECT_EQ(ini.ReadInteger("S", "k", -3), -3);
    EXPECT_TRUE(ini.ReadBool("S", "k", true));
}

TEST_F(TIniFileTest, WritesBooleansAsOneOrZeroAndIntegersInDecimal) {
    {
        TIniFile ini(Path());
        ini.WriteBool("S", "yes", true);
        ini.WriteBool("S", "no", false);
        ini.WriteInteger("S", "neg", -17);
        ini.UpdateFile();
    }
    EXPECT_EQ(Get(), "[S]\r\nyes=1\r\nno=0\r\nneg=-17\r\n");
}

TEST_F(TIniFileTest, ValuesInMatchingQuotesAreReadWithoutThemAndTextIsUtf8) {
    Put("\xEF\xBB\xBF[S]\r\nq=\"a b\"\r\ns='c'\r\nhalf=\"d\r\nname=Caf\xC3\xA9\r\n");
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("S", "q", ""), "a b");
    EXPECT_EQ(ini.ReadString("S", "s", ""), "c");
    EXPECT_EQ(ini.ReadString("S", "half", ""), "\"d");
    EXPECT_EQ(ini.ReadString("S", "name", ""), QString::fromUtf8("Caf\xC3\xA9"));
}

TEST_F(TIniFileTest, UpdateReplacesTheFileAndLeavesNoTemporaryFile) {
    Put("[S]\r\nk=1\r\n");
    TIniFile ini(Path());
    ini.WriteString("S", "k", QString::fromUtf8("\xC3\xBC"));
    EXPECT_EQ(Get(), "[S]\r\nk=1\r\n"); // nothing on disk before the flush
    ini.UpdateFile();
    EXPECT_EQ(Get(), "[S]\r\nk=\xC3\xBC\r\n");
    EXPECT_EQ(Entries(), QStringList{"test.ini"});
}

// Saving settings that are already on disk as they are leaves the file alone (no new file, no flush to
// the disk): the settings are saved at every start-up. A changed value, a file of other bytes and a
// file that cannot be written are saved as ever, the last with its error.
TEST_F(TIniFileTest, SavingWhatTheFileAlreadyHoldsLeavesItAlone) {
    struct Case {
        const char *name;
        QByteArray before;
        QString value;
        bool replaced;
    };
    const QDateTime old(QDate(2001, 2, 3), QTime(4, 5, 6));
    for (const Case &c : std::vector<Case>{{"the same bytes", "[S]\r\nk=1\r\n", "1", false},
                                           {"a changed value", "[S]\r\nk=1\r\n", "2", true},
                                           {"a value the same but spelled in other bytes", "[S]\r\nk= 1\r\n", "1", true}}) {
        SCOPED_TRACE(c.name);
        Put(c.before);
        {
            QFile f(Path());
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        TIniFile ini(Path());
        ini.WriteString("S", "k", c.value);
        ini.UpdateFile();
        EXPECT_EQ(QFileInfo(Path()).lastModified() != old, c.replaced);
        TIniFile again(Path());
        EXPECT_EQ(again.ReadString("S", "k", "?"), c.value);
        EXPECT_EQ(Entries(), QStringList{"test.ini"});
    }
    // A file the user may not write is not skipped: its save fails and says so (the superuser may write
    // anything, and then it is simply saved).
    Put("[S]\r\nk=1\r\n");
    ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::ReadOwner));
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    TIniFile ini(Path());
    ini.WriteString("S", "k", "1");
    if (QFileInfo(dir.path()).isWritable()) {
        EXPECT_NO_THROW(ini.UpdateFile());
    } else {
        EXPECT_THROW(ini.UpdateFile(), Exception);
    }
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(TIniFileTest, NothingWrittenMeansNoFile) {
    {
        TIniFile ini(Path());
        ini.UpdateFile();
    }
    EXPECT_TRUE(Entries().isEmpty());
}

TEST_F(TIniFileTest, FailedUpdateThrowsAndLeavesTheOldEntryAndNoTemporaryFile) {
    // The name is taken by a folder: the new file cannot be put in its place.
    ASSERT_TRUE(QDir(dir.path()).mkdir("test.ini"));
    Put("keep", "test.ini/inside.txt");
    TIniFile ini(Path());
    ini.WriteString("S", "k", "v");
    EXPECT_THROW(ini.UpdateFile(), Exception);
    EXPECT_EQ(Entries(), QStringList{"test.ini"});
    EXPECT_EQ(Get("test.ini/inside.txt"), "keep");
}

TEST_F(TIniFileTest, FailedUpdateNamesTheFileAndTheDestructorDoesNotThrow) {
    const QString path = Path("no-such-folder/app.ini");
    auto ini = std::make_unique<TIniFile>(path);
    ini->WriteString("S", "k", "v");
    try {
        ini->UpdateFile();
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
    }
    EXPECT_NO_THROW(ini.reset());
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Windows writes profile files as UTF-16 with a byte-order mark: read them, and write them back in the
// same form, every untouched line as it was.
TEST_F(TIniFileTest, Utf16FilesWithAByteOrderMarkAreReadAndWrittenBackInTheirForm) {
    const QString text = QString::fromUtf8("[Application]\r\nUser_DB=\\\\server\\D\xC3\xA9p\xC3\xB4t\\DB\\\r\n"
                                           "; kept\r\nCountry=US\r\n");
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "UTF-16LE" : "UTF-16BE");
        QStringEncoder encoder(little ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
        const QByteArray bom = little ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
        Put(bom + QByteArray(encoder.encode(text)));
        {
            TIniFile ini(Path());
            EXPECT_EQ(ini.ReadString("Application", "User_DB", "none"), QString::fromUtf8("\\\\server\\D\xC3\xA9p\xC3\xB4t\\DB\\"));
            EXPECT_EQ(ini.ReadString("Application", "Country", "none"), "US");
            ini.WriteString("Application", "Country", "DE");
            ini.UpdateFile();
        }
        QString expected = text;
        expected.replace("Country=US", "Country=DE");
        QStringEncoder again(little ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
        EXPECT_EQ(Get(), bom + QByteArray(again.encode(expected)));
    }
}

TEST_F(TIniFileTest, AUtf8ByteOrderMarkIsKept) {
    Put("\xEF\xBB\xBF[S]\r\nname=Caf\xC3\xA9\r\n");
    {
        TIniFile ini(Path());
        ini.WriteString("S", "more", "x");
    }
    EXPECT_EQ(Get(), "\xEF\xBB\xBF[S]\r\nname=Caf\xC3\xA9\r\nmore=x\r\n");
}

} // namespace
