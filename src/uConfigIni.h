#pragma once
// The program's settings: application.ini in the Config folder, and the store and department names in
// stores.txt and departments.txt in the database folder. One instance, AppConfig, made at start-up
// right after AppDirs; it reads the settings and writes them straight back, so that missing keys get
// their defaults on disk.
#include "profile/TIniFile.h"

#include <QString>
#include <QStringList>
#include <memory>

class TConfig {
  public:
    // Loads the settings, sets ProductWebSite and saves the settings.
    TConfig();
    // The same, except that a save that fails (a settings file or list file that cannot be written) does
    // not end the construction: its message goes into `saveError` (left empty when the save worked), and
    // the settings read stay in effect. The start-up uses it so that AppConfig always exists.
    explicit TConfig(QString *saveError);

    // Reads application.ini and both list files. The database folder AppDirs->DBPath becomes the
    // User_DB setting (an empty one means the default DB folder under the program folder).
    void LoadSettings();
    // Writes every setting and both list files (into AppDirs->DBPath) and flushes application.ini.
    // Throws Exception when a list file cannot be written.
    void SaveSettings();
    // Store numbers are positions in the store list, so deleting a store moves every later store down
    // one place (another installation on the same folder may have done so). When StoreID no longer
    // names the store StoreName names and that name is found at another place in Stores, StoreID
    // becomes that place, application.ini is told at once, and StoreMovedMessage says so (for the
    // caller to show once). A name no longer listed (renamed, or deleted) leaves StoreID as it is.
    // Run at every load of the lists.
    void RefindStore();
    // Makes the desktop start this program at logon (replacing an older entry); shows nothing.
    void RegisterAutoStart();
    // Removes the start-at-logon entry if there is one; shows nothing.
    void RemoveAutoStart();

    std::unique_ptr<TIniFile> IniFile; // open for the whole run
    QString IniFileName;
    QString Country;
    bool AutoStart = true;
    bool AutoSizeGrid = true;
    QString SmtpHost;
    QString SmtpPort; // as text, exactly as found in the file
    QString SmtpPassword;
    QString SmtpUserId;
    QString SmtpYourName;
    QString SmtpEmailAddress;
    QString ResetPhrase;
    QString ShopListEmail;
    QString StoreName;
    QString StoreID; // zero-based position in Stores, as decimal text
    QStringList Departments;
    QStringList Stores;
    bool ForceLogin = false;
    // Set by RefindStore when this installation's store was found at another place; the caller shows
    // it and clears it.
    QString StoreMovedMessage;
    // False when the lists could not be read (a database server out of reach): they are then not
    // written back, so an empty list never replaces the stored one.
    bool ListsRead = true;

  private:
    QStringList readList(const QString &name, QString *warning);
    void askServerPassword();
};

// The version the program was built as, e.g. "1.0.0 Build 1"; empty when unknown. Needs no AppConfig.
QString GetVersion();

// The registry root the start-at-logon entry lives under: HKEY_CURRENT_USER on Windows 6.x, else
// HKEY_LOCAL_MACHINE. On this system both roots lead to the same per-user autostart entry.
constexpr unsigned HKEY_CURRENT_USER_ROOT = 0x80000001u;
constexpr unsigned HKEY_LOCAL_MACHINE_ROOT = 0x80000002u;
unsigned RunKeyRoot();

// Reads a name list: one name per line, CR, LF or CR LF ending a line, an empty line an empty name; a
// final line end adds no name. A missing or unreadable file gives an empty list. Each line is decoded on
// its own: UTF-8 when it is valid UTF-8, otherwise as the Windows code page of older installations, so
// one bad line does not change how the other names are read. A file with a UTF-16 byte-order mark is read
// as UTF-16. A NUL character cannot be part of a name (it would cut the SQL text the name goes into): it
// is dropped, and `warning` (when given) receives a message naming the file.
QStringList ReadNameList(const QString &fileName, QString *warning = nullptr);
// A name list's bytes, read as ReadNameList reads a file; `shownName` names it in the warning.
QStringList DecodeNameList(const QByteArray &bytes, const QString &shownName, QString *warning = nullptr);
// The list of that name kept with the database (AppDirs->DBPath): the file of a folder, or the list a
// server keeps. Read as ReadNameList reads; a server that cannot be reached throws.
QStringList ReadDatabaseList(const QString &name, QString *warning = nullptr);
// Writes a list of the database as WriteNameList writes a file; throws when it cannot.
void WriteDatabaseList(const QString &name, const QStringList &names);
// Writes a name list, each line ended by CR LF, UTF-8, replacing the file. Throws Exception naming the
// file when it cannot be written.
void WriteNameList(const QString &fileName, const QStringList &names);

// Kept in application.ini; no window uses them.
extern int WindowLeft, WindowTop, WindowWidth, WindowHeight;
extern QString ProductWebSite;
// The address of the product's web site (the value ProductWebSite takes).
QString ProductWebSiteAddress();
extern TConfig *AppConfig;
