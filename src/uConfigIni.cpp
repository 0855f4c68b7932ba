#include "uConfigIni.h"

#include "core/Exception.h"
#include "shell/Shell.h"
#include "uDB.h"
#include "uDir.h"
#include "engine/Connection.h"
#include "engine/Session.h"
#include "uWinVersion.h"

#include "dialogs/Dialogs.h"
#include "dialogs/PasswordQuery.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

int WindowLeft = 2;
int WindowTop = 2;
int WindowWidth = 800;
int WindowHeight = 600;
QString ProductWebSite;

QString ProductWebSiteAddress() {
    return QStringLiteral("https://larderly.example.org");
}

TConfig *AppConfig = nullptr;

namespace {

const QString kApplication = QStringLiteral("Application");
const QString kStore = QStringLiteral("Store");
const QString kEmail = QStringLiteral("Email");

} // namespace

TConfig::TConfig() {
    LoadSettings();
    ProductWebSite = ProductWebSiteAddress();
    SaveSettings();
}

TConfig::TConfig(QString *saveError) {
    LoadSettings();
    ProductWebSite = ProductWebSiteAddress();
    try {
        SaveSettings();
    } catch (const Exception &e) {
        if (saveError)
            *saveError = e.Message();
    }
}

// A database server that wants a password no password file, service or environment gives: asked for
// once per run and kept in memory only.
void TConfig::askServerPassword() {
    if (!IsServerDatabase(AppDirs->DBPath))
        return;
    bool needsPassword = false;
    if (!Session.UnreachableReason(AppDirs->DBPath, &needsPassword).isEmpty() && needsPassword) {
        QString password;
        if (PasswordQuery(QStringLiteral("Database Server"),
                                    QStringLiteral("Password for ") + Session.ShownName(AppDirs->DBPath), password))
            Session.SetPassword(AppDirs->DBPath, password);
    }
}

QStringList TConfig::readList(const QString &name, QString *warning) {
    if (IsServerDatabase(AppDirs->DBPath) && !Session.DatabaseReachable(AppDirs->DBPath)) {
        ListsRead = false;
        return {};
    }
    try {
        return ReadDatabaseList(name, warning);
    } catch (const Exception &) {
        // A database server out of reach: the start-up names it once; the lists stay unread.
        ListsRead = false;
        return {};
    }
}

void TConfig::LoadSettings() {
    ListsRead = true;
    IniFileName = AppDirs->ConfigPath + QStringLiteral("application.ini");
    IniFile.reset(); // the old object writes what it still holds before the file is read again
    IniFile = std::make_unique<TIniFile>(IniFileName);
    TIniFile &ini = *IniFile;

    SmtpHost = ini.ReadString(kEmail, QStringLiteral("smtp_host"), QString());
    SmtpPort = ini.ReadString(kEmail, QStringLiteral("smtp_port"), QStringLiteral("25"));
    SmtpUserId = ini.ReadString(kEmail, QStringLiteral("smtp_userid"), QString());
    SmtpYourName = ini.ReadString(kEmail, QStringLiteral("smtp_YourName"), QString());
    SmtpEmailAddress = ini.ReadString(kEmail, QStringLiteral("smtp_EmailAddress"), QString());
    SmtpPassword = ini.ReadString(kEmail, QStringLiteral("smtp_password"), QString());
    ShopListEmail = ini.ReadString(kEmail, QStringLiteral("shoplist"), QString());

    Country = ini.ReadString(kApplication, QStringLiteral("Country"), QStringLiteral("US"));
    AutoStart = ini.ReadBool(kApplication, QStringLiteral("AutoStart"), true);
    AutoSizeGrid = ini.ReadBool(kApplication, QStringLiteral("AutoSizeGrid"), true);
    WindowLeft = ini.ReadInteger(kApplication, QStringLiteral("Left"), 2);
    WindowTop = ini.ReadInteger(kApplication, QStringLiteral("Top"), 2);
    WindowHeight = ini.ReadInteger(kApplication, QStringLiteral("Heigth"), 600);
    WindowWidth = ini.ReadInteger(kApplication, QStringLiteral("Width"), 800);
    ForceLogin = ini.ReadBool(kApplication, QStringLiteral("ForceLogin"), false);
    ResetPhrase = ini.ReadString(kApplication, QStringLiteral("ResetPhrase"), QStringLiteral("MopDog"));

    StoreName = ini.ReadString(kStore, QStringLiteral("name"), QStringLiteral("Store #1"));
    StoreID = ini.ReadString(kStore, QStringLiteral("ID"), QStringLiteral("1"));

    // The database folder; an empty setting means the default DB folder under the program folder. A
    // folder named here is used as it is and not created.
    AppDirs->DBPath =
        AppDirs->IncludeSlash(ini.ReadString(kApplication, QStringLiteral("User_DB"), AppDirs->DBPath));
    if (AppDirs->DBPath.isEmpty())
        AppDirs->DBPath = AppDirs->NetDir;
    // A password written into a server's address is kept for this run and taken out of the setting, so
    // that application.ini never holds it once the settings are saved.
    if (const QString password = Session.PasswordIn(AppDirs->DBPath); !password.isEmpty()) {
        Session.SetPassword(AppDirs->DBPath, password);
        AppDirs->DBPath = Session.ShownName(AppDirs->DBPath);
    }
    askServerPassword();

    QString warning;
    Departments = readList(QStringLiteral("departments.txt"), &warning);
    if (!warning.isEmpty())
        ShowMessage(warning);
    warning.clear();
    Stores = readList(QStringLiteral("stores.txt"), &warning);
    if (!warning.isEmpty())
        ShowMessage(warning);
    RefindStore();
}

void TConfig::RefindStore() {
    // Only a store this installation was given (both keys in the settings file) is looked for: the
    // defaults of a first start name no store of the list.
    if (Stores.isEmpty() || StoreName.isEmpty() || !IniFile ||
        !IniFile->ValueExists(kStore, QStringLiteral("name")) || !IniFile->ValueExists(kStore, QStringLiteral("ID")))
        return;
    const int id = ReadWholeNumber(StoreID, -1);
    const bool inList = id >= 0 && id < Stores.size();
    if (inList && Stores.at(id) == StoreName)
        return;
    // A name no longer listed (renamed, or deleted) leaves the number as the only thing to go by.
    const int found = static_cast<int>(Stores.indexOf(StoreName));
    if (found < 0)
        return;
    const QString was = id >= 0 ? QString::number(id + 1) : StoreID;
    StoreID = QString::number(found);
    StoreMovedMessage =
        QStringLiteral("The store list has changed: this installation's store \"%1\" is now entry %2 of the list "
                       "(it was entry %3). The program goes on with \"%1\".")
            .arg(StoreName, QString::number(found + 1), was);
    IniFile->WriteString(kStore, QStringLiteral("ID"), StoreID);
    try {
        IniFile->UpdateFile();
    } catch (const Exception &) {
        // The next save writes it; the run goes on with the store found.
    }
}

void TConfig::SaveSettings() {
    TIniFile &ini = *IniFile;
    ini.WriteString(kApplication, QStringLiteral("Country"), Country);
    ini.WriteBool(kApplication, QStringLiteral("AutoStart"), AutoStart);
    ini.WriteBool(kApplication, QStringLiteral("AutoSizeGrid"), AutoSizeGrid);
    ini.WriteInteger(kApplication, QStringLiteral("Left"), WindowLeft);
    ini.WriteInteger(kApplication, QStringLiteral("Top"), WindowTop);
    ini.WriteInteger(kApplication, QStringLiteral("Heigth"), WindowHeight);
    ini.WriteInteger(kApplication, QStringLiteral("Width"), WindowWidth);

    // A database folder chosen in the settings dialog counts only when it exists (a server only when
    // the dialog could reach it).
    if (AppDirs->NewDBPath.isEmpty() || (!IsServerDatabase(AppDirs->NewDBPath) && !QFileInfo(AppDirs->NewDBPath).isDir()))
        AppDirs->NewDBPath = AppDirs->DBPath;
    AppDirs->NewDBPath = AppDirs->IncludeSlash(AppDirs->NewDBPath);
    ini.WriteString(kApplication, QStringLiteral("User_DB"), AppDirs->NewDBPath);

    ini.WriteString(kApplication, QStringLiteral("ResetPhrase"), ResetPhrase);
    ini.WriteString(kStore, QStringLiteral("name"), StoreName);
    ini.WriteString(kStore, QStringLiteral("ID"), StoreID);
    ini.WriteString(kEmail, QStringLiteral("smtp_host"), SmtpHost);
    ini.WriteString(kEmail, QStringLiteral("smtp_port"), SmtpPort);
    ini.WriteString(kEmail, QStringLiteral("smtp_password"), SmtpPassword);
    ini.WriteString(kEmail, QStringLiteral("smtp_userid"), SmtpUserId);
    ini.WriteString(kEmail, QStringLiteral("smtp_YourName"), SmtpYourName);
    ini.WriteString(kEmail, QStringLiteral("smtp_EmailAddress"), SmtpEmailAddress);
    ini.WriteString(kEmail, QStringLiteral("shoplist"), ShopListEmail);

    try {
        // Lists that could not be read (a server out of reach) are not written over.
        if (ListsRead) {
            WriteDatabaseList(QStringLiteral("stores.txt"), Stores);
            WriteDatabaseList(QStringLiteral("departments.txt"), Departments);
        }
    } catch (...) {
        // What was written so far still reaches application.ini before the error is shown.
        try {
            ini.UpdateFile();
        } catch (...) {
        }
        throw;
    }

    // The login requirement is saved as it stands, so that switching it on outlasts a restart.
    ini.WriteBool(kApplication, QStringLiteral("ForceLogin"), ForceLogin);
    ini.UpdateFile();
}

void TConfig::RegisterAutoStart() {
    // Both registry roots lead to the one per-user autostart entry here; the root is asked for all the
    // same so that the choice stays where the program makes it.
    (void)RunKeyRoot();
    AutostartRemove();
    AutostartWrite(QCoreApplication::applicationFilePath());
}

void TConfig::RemoveAutoStart() {
    (void)RunKeyRoot();
    AutostartRemove();
}

QString GetVersion() {
    return CompiledVersionText();
}

unsigned RunKeyRoot() {
    return GetWinVersion() == 8 ? HKEY_CURRENT_USER_ROOT : HKEY_LOCAL_MACHINE_ROOT;
}

namespace {

// One line of a list file: UTF-8 when it is valid UTF-8, otherwise the Windows code page an older
// installation wrote it in (read as Latin-1, so no byte is lost).
QString DecodeListLine(const QByteArray &line) {
    // Stateless: a sequence cut off at the end of the line is an error, not something to wait for.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(line);
    if (utf8.hasError())
        return QString::fromLatin1(line);
    return text;
}

// Splits decoded text at CR, LF or CR LF; a final line end adds no name.
QStringList SplitNames(const QString &text) {
    QStringList names;
    QString current;
    bool open = false; // a line has started and is not ended yet
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            names.append(current);
            current.clear();
            open = false;
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            current.append(c);
            open = true;
        }
    }
    if (open)
        names.append(current);
    return names;
}

} // namespace

QStringList ReadNameList(const QString &fileName, QString *warning) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return DecodeNameList(file.readAll(), QDir::toNativeSeparators(fileName), warning);
}

QStringList ReadDatabaseList(const QString &name, QString *warning) {
    const QByteArray bytes = Session.ReadList(AppDirs->DBPath, name);
    const QString shown = IsServerDatabase(AppDirs->DBPath)
                              ? QStringLiteral("%1 on %2").arg(name, Session.ShownName(AppDirs->DBPath))
                              : QDir::toNativeSeparators(AppDirs->DBPath + name);
    return DecodeNameList(bytes, shown, warning);
}

QStringList DecodeNameList(const QByteArray &bytes, const QString &shownName, QString *warning) {
    QStringList names;
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    if (utf16) {
        names = SplitNames(DecodeProfileText(bytes));
    } else {
        // Line by line, at the bytes CR and LF (which no UTF-8 sequence contains).
        QByteArray body = bytes;
        if (body.startsWith("\xEF\xBB\xBF"))
            body.remove(0, 3);
        QByteArray line;
        bool open = false;
        for (qsizetype i = 0; i < body.size(); ++i) {
            const char c = body.at(i);
            if (c == '\r' || c == '\n') {
                names.append(DecodeListLine(line));
                line.clear();
                open = false;
                if (c == '\r' && i + 1 < body.size() && body.at(i + 1) == '\n')
                    ++i;
            } else {
                line.append(c);
                open = true;
            }
        }
        if (open)
            names.append(DecodeListLine(line));
    }
    QList<int> withNul;
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].contains(QChar(0))) {
            names[i].remove(QChar(0));
            withNul.append(i + 1);
        }
    }
    if (!withNul.isEmpty() && warning) {
        QStringList lines;
        for (int n : withNul)
            lines << QString::number(n);
        *warning = QStringLiteral("The file \"%1\" holds a NUL character in line %2. A name cannot contain it: it "
                                  "was left out of the name.")
                       .arg(shownName, lines.join(QStringLiteral(", ")));
    }
    return names;
}

namespace {
QByteArray EncodeNameList(const QStringList &names) {
    QString text;
    for (const QString &name : names)
        text += name + QStringLiteral("\r\n");
    return text.toUtf8();
}
} // namespace

void WriteDatabaseList(const QString &name, const QStringList &names) {
    Session.WriteList(AppDirs->DBPath, name, EncodeNameList(names));
}

void WriteNameList(const QString &fileName, const QStringList &names) {
    const QByteArray bytes = EncodeNameList(names);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
}
