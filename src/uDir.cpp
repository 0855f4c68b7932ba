/*
 * Lays out the program's folders under the program folder and creates them, with helpers to open
 * documents, list and copy a folder's files, and quote and split comma-separated file names. The
 * global AppDirs holds the one instance. Every folder path ends in '/', except an empty one or a
 * database server address, which WithSlash leaves as written. ListFiles and SplitCommaText are
 * inverses: CopyFolderFiles sends names through both, so names with commas, blanks or quotes stay
 * whole.
 */
#include "uDir.h"

#include "dialogs/Dialogs.h"
#include "shell/Shell.h"
#include "engine/Connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

TDir *AppDirs = nullptr;

namespace {

// Folder names end in a separator; an empty name has no folder to end.
QString WithSlash(const QString &folder) {
    // A database server's address is no folder: it stays as written.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')) || IsServerDatabase(folder))
        return folder;
    // "/opt/app" becomes "/opt/app/".
    return folder + QLatin1Char('/');
}

// Creates one folder level when it is missing; a failure leaves it missing.
void CreateFolder(const QString &folder) {
    QDir dir;
    // mkdir makes only the last level, so a parent must already exist.
    if (!dir.exists(folder))
        dir.mkdir(folder);
}

} // namespace

TDir::TDir(const QString &programFolder) {
    AppPath = WithSlash(programFolder);
    DBPath = AppPath + QStringLiteral("DB/");
    // NetDir and PrivDir start as the database folder. DBPath is not in the creation list below,
    // but NetDir equals it, so it is made there.
    NetDir = DBPath;
    PrivDir = DBPath;
    ConfigPath = AppPath + QStringLiteral("Config/");
    BuildPath = AppPath + QStringLiteral("Build/");
    HelpPath = AppPath + QStringLiteral("Help/");
    FTPPath = AppPath + QStringLiteral("FTP/");
    LogPath = AppPath + QStringLiteral("Log/");
    ReportPath = AppPath + QStringLiteral("Report/");
    ReportImagesPath = ReportPath + QStringLiteral("Images/");
    NewDBPath.clear();
    RootPath = AppPath;

    // ReportPath comes before ReportImagesPath because each call creates a single level.
    for (const QString *folder : {&LogPath, &AppPath, &NetDir, &ConfigPath, &BuildPath, &HelpPath, &FTPPath,
                                  &ReportPath, &ReportImagesPath})
        CreateFolder(*folder);
}

bool TDir::OpenDocument(const QString &nameOrUrl) const {
    return ShellOpenDocument(nameOrUrl);
}

QString TDir::IncludeSlash(const QString &folder) const {
    return WithSlash(folder);
}

QString TDir::ListFiles(const QString &folder, const QString &mask) const {
    QStringList quoted;
    const QString dir = folder.isEmpty() ? folder : IncludeSlash(folder);
    for (const QString &name : ShellListFiles(dir, mask))
        quoted.append(QuoteFileName(name));
    // Quoted names such as a.txt and my "x".ini give "a.txt","my ""x"".ini".
    return quoted.join(QLatin1Char(','));
}

bool TDir::CopyFolderFiles(const QString &source, const QString &target) const {
    QStringList names;
    // A missing or empty source gives no names, so the result is true with nothing copied.
    if (!source.isEmpty() && QDir(source).exists())
        names = SplitCommaText(ListFiles(source, QStringLiteral("*.*")));
    const QString from = IncludeSlash(source);
    const QString to = IncludeSlash(target);
    bool all = true;
    for (const QString &name : names)
        if (!ShellCopyFile(from + name, to + name)) // a failed copy is skipped; the loop goes on
            all = false;
    return all;
}

QString TDir::BrowseForFolder(QWidget *owner, const QString &title) const {
    return Dialogs().BrowseFolder(owner, title);
}

QString QuoteFileName(const QString &text) {
    QString inner = text;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// a, "b ""c""",,d gives a, b "c", an empty item and d. Text that is empty or only blanks gives an
// empty list.
QStringList SplitCommaText(const QString &commaText) {
    // A quoted item runs to its closing quote ("" stands for one quote inside it); an unquoted item runs
    // to the next comma or blank. Blanks between items are skipped.
    QStringList items;
    const qsizetype n = commaText.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && commaText.at(i).isSpace())
            ++i;
    };
    skipBlanks();
    if (i >= n)
        return items;
    while (true) {
        QString item;
        if (i < n && commaText.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (commaText.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && commaText.at(i + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += commaText.at(i++);
            }
        } else {
            // A blank ends an unquoted item and, when no comma follows, separates items like a
            // comma: x y gives x and y.
            while (i < n && commaText.at(i) != QLatin1Char(',') && !commaText.at(i).isSpace())
                item += commaText.at(i++);
        }
        items.append(item);
        skipBlanks();
        if (i >= n)
            break;
        // Only one comma is consumed per item, so two commas in a row give an empty item.
        if (commaText.at(i) == QLatin1Char(','))
            ++i;
        skipBlanks();
        if (i >= n) {
            items.append(QString()); // a trailing comma ends with an empty item
            break;
        }
    }
    return items;
}

QString InstalledSharedFolder(const QString &programFileFolder) {
    QDir bin(programFileFolder);
    // Only a program folder named exactly "bin" counts: /usr/bin gives /usr/share/larderly/ when
    // that folder exists.
    if (bin.dirName() != QLatin1String("bin"))
        return QString();
    const QString shared = QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../share/larderly")));
    // The trailing '/' matters because UseInstalledFiles appends sub-folder names directly.
    return QFileInfo(shared).isDir() ? shared + QLatin1Char('/') : QString();
}

void TDir::UseInstalledFiles(const QString &sharedFolder) {
    // Help is read straight from the shared folder, while the theme files are copied under
    // ReportPath.
    HelpPath = sharedFolder + QStringLiteral("Help/");
    const QString source = sharedFolder + QStringLiteral("Report/theme/");
    const QString target = ReportPath + QStringLiteral("theme/");
    QDir().mkpath(target);
    for (const QFileInfo &file : QDir(source).entryInfoList(QDir::Files)) {
        const QString copy = target + file.fileName();
        QFile installed(file.absoluteFilePath()), present(copy);
        // A copy whose bytes match the installed file is left alone. A copy that cannot be opened,
        // because it is missing, falls through to being copied.
        if (present.open(QIODevice::ReadOnly) && installed.open(QIODevice::ReadOnly) && present.readAll() == installed.readAll())
            continue;
        present.close();
        // A newer installation brings its own theme: the copy follows it.
        QFile::remove(copy);
        QFile::copy(file.absoluteFilePath(), copy);
        // The owner may write the copy, so a later update can replace it.
        QFile(copy).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                   QFileDevice::ReadOther);
    }
}
