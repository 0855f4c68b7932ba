#include "uBackup.h"

#include "uConfigIni.h"
#include "uDB.h"
#include "uDir.h"
#include "uItem.h"
#include "uItemReport.h"
#include "uStock.h"
#include "uUser.h"

#include "core/Exception.h"
#include "dialogs/Dialogs.h"
#include "engine/Session.h"
#include "engine/TQuery.h"
#include "engine/TableFile.h"
#include "profile/TIniFile.h"
#include "zip/TKAZip.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QProgressDialog>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#endif

namespace {

const QString kCanNotOpen = QStringLiteral("Can not open backup");

// While one of the commands runs, the message loop keeps turning for the progress box; a second start
// of either command is refused meanwhile.
bool busy = false;
struct BusyFlag {
    BusyFlag() { busy = true; }
    ~BusyFlag() { busy = false; }
    BusyFlag(const BusyFlag &) = delete;
    BusyFlag &operator=(const BusyFlag &) = delete;
};

// The progress box of a long backup or restore. It appears only when the work takes a while, blocks
// input to the window meanwhile, and keeps the window painting.
class Progress {
public:
    Progress(QWidget *owner, const QString &label) {
        dialog_ = new QProgressDialog(label, QString(), 0, kSteps, owner);
        dialog_->setObjectName(QStringLiteral("BackupProgress"));
        dialog_->setWindowTitle(QCoreApplication::applicationName());
        dialog_->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
        dialog_->setCancelButton(nullptr);
        dialog_->setMinimumDuration(400);
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
        dialog_->setValue(0);
        tick_.start();
    }
    ~Progress() { Done(); }
    // The work is over (or a message about it follows): the box goes.
    void Done() {
        delete dialog_;
        dialog_ = nullptr;
    }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void Report(qint64 done, qint64 total) {
        if (!dialog_ || tick_.elapsed() < 25)
            return;
        tick_.restart();
        const int step = total > 0 ? static_cast<int>(qMin<qint64>(kSteps, done * kSteps / total)) : 0;
        if (step != dialog_->value())
            dialog_->setValue(step);
        // Paint and run timers, but take no clicks or keys: the work is half done.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

private:
    static constexpr int kSteps = 1000;
    QPointer<QProgressDialog> dialog_;
    QElapsedTimer tick_;
};

QString slash(const QString &folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool sameFolder(const QString &a, const QString &b) {
    return QDir::cleanPath(QDir(a).absolutePath()) == QDir::cleanPath(QDir(b).absolutePath());
}

bool isTableFileName(const QString &name) {
    return name.size() > 3 && name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive);
}

// The program's own tables. Other *.db files in the database folder (a Thumbs.db, an old copy) are
// plain files to backup and restore.
const QStringList &programTables() {
    static const QStringList tables{QStringLiteral("item"), QStringLiteral("stock"), QStringLiteral("appuser"),
                                    QStringLiteral("ItemReport")};
    return tables;
}

// The store and department lists kept with the data.
const QStringList &databaseLists() {
    static const QStringList lists{QStringLiteral("stores.txt"), QStringLiteral("departments.txt")};
    return lists;
}

// The list a file of the database folder holds (its name as the program writes it); empty for any other.
QString listOf(const QString &fileName) {
    for (const QString &l : databaseLists())
        if (l.compare(fileName, Qt::CaseInsensitive) == 0)
            return l;
    return QString();
}

// The program table a file of the database folder holds; empty for any other file.
QString programTableOf(const QString &fileName) {
    if (!isTableFileName(fileName))
        return QString();
    const QString base = fileName.left(fileName.size() - 3);
    for (const QString &t : programTables())
        if (t.compare(base, Qt::CaseInsensitive) == 0)
            return t;
    return QString();
}

// A restore in progress keeps its work in a folder of the configuration folder, named after the
// process, until it is finished (see FinishUnfinishedRestore). Never archived, never put back.
const QString kJournalPrefix = QStringLiteral(".restore-");

bool IsProcessRunning(qint64 pid) {
#ifdef Q_OS_WIN
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h)
        return false;
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
#else
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
#endif
}

bool isRestoreJournal(const QString &name) {
    return name.startsWith(kJournalPrefix, Qt::CaseInsensitive);
}

void keepTimes(const QString &from, const QString &to) {
    const QDateTime when = QFileInfo(from).lastModified();
    QFile f(to);
    if (when.isValid() && f.open(QIODevice::ReadWrite))
        f.setFileTime(when, QFileDevice::FileModificationTime);
}

// Replaces `to` with `from` in one step (a rename within one folder).
void renameOver(const QString &from, const QString &to) {
#ifdef Q_OS_WIN
    const bool ok = MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                                reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
#else
    const bool ok = std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
    if (!ok)
        throw Exception(QStringLiteral("Cannot create file \"%1\".").arg(QDir::toNativeSeparators(to)));
}

// Writes a copy of `from` as `to`: the new content appears at once and whole (a temporary file in the
// same folder, renamed over the old one), with the source's time and permissions.
void placeFile(const QString &from, const QString &to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(from), in.errorString()));
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(to), out.errorString()));
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0 || (n > 0 && out.write(buffer.constData(), n) != n)) {
            out.cancelWriting();
            throw Exception(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(to), out.errorString()));
        }
        if (n == 0)
            break;
    }
    if (!out.commit())
        throw Exception(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(to), out.errorString()));
    QFile::setPermissions(to, QFile::permissions(from));
    keepTimes(from, to);
}

// The name of `relative` below `folder` as it stands on disk: each part matched without regard to case
// to an existing file or folder, so "DB/Item.DB" restores over "db/item.db" rather than beside it.
QString onDiskName(const QString &folder, const QString &relative) {
    QString path = slash(folder);
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        QString part = parts.at(i);
        const QDir dir(path);
        if (!QFileInfo::exists(path + part) && dir.exists()) {
            const QStringList names =
                dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString &name : names)
                if (name.compare(part, Qt::CaseInsensitive) == 0) {
                    part = name;
                    break;
                }
        }
        path += part;
        if (i + 1 < parts.size())
            path += QLatin1Char('/');
    }
    return path;
}

// ---- backup

// Copies the folder `from` into `to` for the archive: the program's tables at its top through the
// engine, all of them in one snapshot (a command of another installation that changed several tables
// is in all of their copies or in none), other files as they are, subfolders likewise.
void stageFolder(const QString &from, const QString &to, bool tablesHere, bool configHere = false) {
    if (!QDir().mkpath(to))
        throw Exception(QStringLiteral("Cannot create folder \"%1\".").arg(QDir::toNativeSeparators(to)));
    const QDir dir(from);
    QStringList tableFiles;
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QString name = fi.fileName();
        if (IsEngineWorkFile(name))
            continue;
        if (tablesHere && !programTableOf(name).isEmpty()) {
            tableFiles << fi.filePath();
            continue;
        }
        const QString target = slash(to) + name;
        if (!QFile::copy(fi.filePath(), target) && QFileInfo::exists(fi.filePath())) // gone meanwhile: not backed up
            throw Exception(QStringLiteral("Cannot read file \"%1\".").arg(QDir::toNativeSeparators(fi.filePath())));
        if (QFileInfo::exists(target)) {
            QFile::setPermissions(target, fi.permissions() | QFile::WriteOwner | QFile::ReadOwner);
            keepTimes(fi.filePath(), target);
        }
    }
    if (!tableFiles.isEmpty()) {
        const QStringList copied = Session.CopyTables(from, programTables(), to);
        for (const QString &file : tableFiles) {
            const QString name = QFileInfo(file).fileName();
            if (!copied.contains(name))
                continue;
            QFile::setPermissions(slash(to) + name, QFile::permissions(file) | QFile::WriteOwner | QFile::ReadOwner);
            keepTimes(file, slash(to) + name);
        }
    }
    for (const QFileInfo &fi :
         dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name))
        if (!(configHere && isRestoreJournal(fi.fileName())))
            stageFolder(fi.filePath(), slash(to) + fi.fileName(), false);
    keepTimes(from, to);
}

// The database in use as the archive's "db" folder: a folder is copied as a whole (its tables through the
// engine); a server gives its tables and lists as the same files, all read in one snapshot.
void stageDatabase(const QString &database, const QString &to) {
    if (Session.HoldsFiles(database)) {
        stageFolder(database, to, true);
        return;
    }
    if (!QDir().mkpath(to))
        throw Exception(QStringLiteral("Cannot create folder \"%1\".").arg(QDir::toNativeSeparators(to)));
    Session.CopyTables(database, programTables(), to, databaseLists());
}

qint64 folderSize(const QString &folder) {
    qint64 size = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        size += it.fileInfo().size();
    }
    return size;
}

// Closes the archive whatever happens, so a failed command never leaves one open for the next.
struct ClosedAtEnd {
    TKAZip &zip;
    ~ClosedAtEnd() {
        zip.OnProgress = nullptr;
        try {
            zip.Close();
        } catch (...) {
        }
    }
};

// ---- restore

// One file to put in place.
struct Placement {
    QString source; // in the unpacked folder
    QString target; // in the program's folders
    QString table;  // the table name when this is a table file of the database folder
    QString list;   // the list name when the list goes to a database that keeps its lists itself
};

// What the archive brings, mapped onto the program's folders.
struct Plan {
    std::vector<QString> folders;
    std::vector<Placement> files;
};

void planFolder(const QString &from, const QString &to, bool databaseFolder, bool top, Plan &plan) {
    plan.folders.push_back(to);
    const QDir dir(from);
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QString name = fi.fileName();
        if (databaseFolder && IsEngineWorkFile(name)) {
            // Gone before the table files are checked, so that the check does not roll it back into them.
            QFile::remove(fi.filePath());
            continue;
        }
        Placement p;
        p.source = fi.filePath();
        p.target = onDiskName(to, name);
        if (databaseFolder && top)
            p.table = programTableOf(name);
        plan.files.push_back(p);
    }
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
        if (!isRestoreJournal(fi.fileName())) // never over a restore in progress
            planFolder(fi.filePath(), onDiskName(to, fi.fileName()), databaseFolder, false, plan);
}

// The archive's "db" folder for a database that is no folder (a server): its tables and lists go into
// the database, in the one commit of the tables; other files have no place there and are left out.
void planDatabase(const QString &from, Plan &plan) {
    for (const QFileInfo &fi : QDir(from).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QString name = fi.fileName();
        if (IsEngineWorkFile(name)) {
            QFile::remove(fi.filePath());
            continue;
        }
        Placement p;
        p.source = fi.filePath();
        p.table = programTableOf(name);
        if (p.table.isEmpty())
            p.list = listOf(name);
        if (!p.table.isEmpty() || !p.list.isEmpty())
            plan.files.push_back(p);
    }
}

// The unpacked archive mapped onto the program's folders: "db" onto the database folder in use,
// "config" onto the configuration folder, anything else onto the program folder.
Plan makePlan(const QString &unpacked) {
    Plan plan;
    const QDir dir(unpacked);
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        plan.files.push_back({fi.filePath(), onDiskName(AppDirs->AppPath, fi.fileName()), QString(), QString()});
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        const QString name = fi.fileName();
        if (name.compare(QLatin1String("db"), Qt::CaseInsensitive) == 0 && !Session.HoldsFiles(AppDirs->DBPath))
            planDatabase(fi.filePath(), plan);
        else if (name.compare(QLatin1String("db"), Qt::CaseInsensitive) == 0)
            planFolder(fi.filePath(), slash(AppDirs->DBPath), true, true, plan);
        else if (name.compare(QLatin1String("config"), Qt::CaseInsensitive) == 0)
            planFolder(fi.filePath(), slash(AppDirs->ConfigPath), false, true, plan);
        else
            planFolder(fi.filePath(), onDiskName(AppDirs->AppPath, name), false, true, plan);
    }
    return plan;
}

// The settings file of the archive names the database folder of the installation it came from; the
// restored data is in the folder in use, so the settings must name that one.
void pointSettingsAtDatabaseFolder(const Plan &plan) {
    const QString settings = slash(AppDirs->ConfigPath) + QStringLiteral("application.ini");
    for (const Placement &p : plan.files) {
        if (p.target.compare(settings, Qt::CaseInsensitive) != 0)
            continue;
        TIniFile ini(p.source);
        const QString section = QStringLiteral("Application"), key = QStringLiteral("User_DB");
        // Without the setting the next start would take the default folder.
        const QString value = ini.ReadString(section, key, QString());
        const QString named = value.isEmpty() ? AppDirs->NetDir : value;
        const bool same = Session.HoldsFiles(named) && Session.HoldsFiles(AppDirs->DBPath)
                              ? sameFolder(named, AppDirs->DBPath)
                              : Session.ShownName(named) == Session.ShownName(AppDirs->DBPath);
        if (!same) {
            ini.WriteString(section, key, AppDirs->DBPath);
            ini.UpdateFile();
        }
    }
}

// ---- the restore journal
//
// A restore changes the tables and plain files (settings, lists) together. The tables change in one
// commit of the engine; the plain files are put in place after it. Everything needed to do so is first
// written into the journal folder: the unpacked archive and a manifest naming the engine's record of the
// commit and where each file goes. Killed before the commit, the next start finds the commit did not
// happen and removes the journal: every file is as it was. Killed after it, the next start puts the
// files in place (each in one step) and then removes the journal: every file is as the archive holds it.

QString journalFolderFor(qint64 pid) {
    return slash(AppDirs->ConfigPath) + kJournalPrefix + QString::number(pid) + QLatin1Char('/');
}

QString manifestOf(const QString &journal) {
    return journal + QStringLiteral("manifest.json");
}

void writeManifest(const QString &journal, const QString &record, const Plan &plan) {
    QJsonArray folders, files;
    for (const QString &f : plan.folders)
        folders.append(f);
    for (const Placement &p : plan.files)
        if (p.table.isEmpty() && p.list.isEmpty())
            files.append(QJsonArray{p.source, p.target});
    QJsonObject root;
    root.insert(QStringLiteral("record"), record);
    root.insert(QStringLiteral("folders"), folders);
    root.insert(QStringLiteral("files"), files);
    QSaveFile out(manifestOf(journal));
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(root).toJson()) < 0 || !out.commit())
        throw Exception(QStringLiteral("Cannot write file \"%1\". %2")
                            .arg(QDir::toNativeSeparators(manifestOf(journal)), out.errorString()));
}

// Puts the plain files of a committed restore in place; may run again after a crash part-way.
void placePlainFiles(const QJsonObject &manifest, Progress *progress, qint64 done, qint64 total) {
    for (const QJsonValue &f : manifest.value(QStringLiteral("folders")).toArray())
        if (!QDir().mkpath(f.toString()))
            throw Exception(QStringLiteral("Cannot create folder \"%1\".").arg(QDir::toNativeSeparators(f.toString())));
    for (const QJsonValue &v : manifest.value(QStringLiteral("files")).toArray()) {
        const QJsonArray pair = v.toArray();
        const QString source = pair.at(0).toString(), target = pair.at(1).toString();
        if (!QFileInfo::exists(source)) // put in place by an earlier try
            continue;
        placeFile(source, target);
        done += QFileInfo(source).size();
        QFile::remove(source);
        if (progress)
            progress->Report(total + done, 2 * total);
    }
}

// Ends the restore whose journal is `journal`: true when its tables and files are the archive's.
bool finishJournal(const QString &journal) {
    QFile file(manifestOf(journal));
    if (!file.open(QIODevice::ReadOnly)) {
        // Killed before the manifest was written: nothing had been changed yet.
        QDir(journal).removeRecursively();
        return false;
    }
    const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    const bool committed = Session.FinishReplace(manifest.value(QStringLiteral("record")).toString());
    if (committed)
        placePlainFiles(manifest, nullptr, 0, 0);
    QDir(journal).removeRecursively();
    return committed;
}

void refreshTable(TTableOwner *owner) {
    if (owner && owner->Table && owner->Table->Active()) {
        try {
            owner->Table->Refresh();
        } catch (const Exception &) {
            owner->Table->Close(); // no rows from before the restore stay in memory
        }
    }
}

} // namespace

void SetUpBackupZip(TKAZip &zip) {
    zip.CompressionType = TZipCompressionType::ctMaximum;
    zip.StoreRelativePath = true;
    zip.StoreFolders = true;
    zip.SaveMethod = TZipSaveMethod::FastSave;
    zip.UseTempFiles = false;
    zip.OverwriteAction = TOverwriteAction::oaSkip;
    zip.ApplyAtributes = true;
    zip.ReadOnly = false;
}

void SetUpRestoreZip(TKAZip &zip) {
    SetUpBackupZip(zip);
    zip.OverwriteAction = TOverwriteAction::oaOverwriteAll;
}

void BackupCommand(TKAZip &zip, QWidget *owner) {
    QString file = Dialogs().SaveFileName(QString(), QString(),
                                          QStringLiteral("Zip Files (*.zip);;All Files (*.*)"));
    if (file.isEmpty())
        return;
    // The default extension; the picker asked about the name typed, so ask again for the full name.
    if (QFileInfo(file).suffix().isEmpty()) {
        file += QStringLiteral(".zip");
        if (QFileInfo::exists(file) &&
            MessageDlg(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(file)),
                       TMsgDlgType::mtWarning, TMsgDlgButtons::YesNo) != TModalResult::mrYes)
            return;
    }
    WriteBackup(zip, file, owner);
    ShowMessage(QStringLiteral("The backup has been written to \"%1\".").arg(QDir::toNativeSeparators(file)));
}

void WriteBackup(TKAZip &zip, const QString &archiveFile, QWidget *owner) {
    if (busy)
        return;
    BusyFlag flag;
    ClosedAtEnd closed{zip};
    Progress progress(owner, QStringLiteral("Backing up the database..."));

    // The folders as they will stand in the archive: db (the database folder in use, wherever it is)
    // and config, each table file a consistent snapshot.
    QTemporaryDir staging(QDir::tempPath() + QStringLiteral("/larderly-backup-XXXXXX"));
    if (!staging.isValid())
        throw Exception(QStringLiteral("Cannot create a temporary folder: %1").arg(staging.errorString()));
    const QString root = slash(staging.path());
    stageDatabase(AppDirs->DBPath, root + QStringLiteral("db"));
    if (QFileInfo(AppDirs->ConfigPath).isDir())
        stageFolder(AppDirs->ConfigPath, root + QStringLiteral("config"), false, true);
    else
        QDir().mkpath(root + QStringLiteral("config"));
    const qint64 total = folderSize(root);

    // The archive is written beside the chosen file and takes its place only when complete.
    const QFileInfo target(archiveFile);
    QTemporaryFile partial(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!partial.open())
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2")
                            .arg(QDir::toNativeSeparators(archiveFile), partial.errorString()));
    const QString partialName = partial.fileName();
    partial.close();

    if (zip.IsZipFile())
        zip.SaveToFile(partialName);
    else
        zip.CreateZip(partialName);
    zip.Open(partialName);
    qint64 base = 0, last = 0;
    zip.OnProgress = [&](qint64 done, qint64 folderTotal) {
        last = folderTotal;
        progress.Report(base + done, total);
    };
    zip.AddFolder(root + QStringLiteral("db"), root, QStringLiteral("*.*"), true);
    base += last;
    zip.AddFolder(root + QStringLiteral("config"), root, QStringLiteral("*.*"), true);
    zip.OnProgress = nullptr;
    zip.Close();

    QFile::setPermissions(partialName, target.exists() ? QFile::permissions(archiveFile)
                                                       : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                                             QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
    renameOver(partialName, archiveFile);
    partial.setAutoRemove(false);
}

bool RestoreBackupCommand(TKAZip &zip, QWidget *owner) {
    const QString file = Dialogs().OpenFileName(QStringLiteral("Select a ziped backup file to open"), AppDirs->AppPath,
                                                QStringLiteral("zip backup Files (*.zip)"));
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return false;
    return RestoreBackup(zip, file, owner);
}

bool RestoreBackup(TKAZip &zip, const QString &archiveFile, QWidget *owner) {
    if (busy)
        return false;
    BusyFlag flag;
    Progress progress(owner, QStringLiteral("Restoring the backup..."));
    // The journal folder (see above) holds the unpacked archive from the start: it must outlive a crash.
    const QString journal = journalFolderFor(QCoreApplication::applicationPid());
    QDir(journal).removeRecursively();
    if (!QDir().mkpath(journal))
        throw Exception(QStringLiteral("Cannot create folder \"%1\".").arg(QDir::toNativeSeparators(journal)));
    struct Removed {
        QString folder;
        bool keep = false;
        ~Removed() {
            if (!keep)
                QDir(folder).removeRecursively();
        }
    } removed{journal};
    const QString unpacked = journal + QStringLiteral("archive");

    // 1. Unpack everything into the journal folder; the names are checked before anything is written.
    try {
        QFile file(archiveFile);
        if (!file.open(QIODevice::ReadOnly))
            throw EZipError(file.errorString());
        ClosedAtEnd closed{zip};
        zip.Open(file);
        // Unpacking is the first half of the work shown, putting the files back the second.
        zip.OnProgress = [&progress](qint64 done, qint64 total) { progress.Report(done, 2 * total); };
        zip.ExtractAll(unpacked);
    } catch (const EZipError &) {
        progress.Done();
        ShowMessage(kCanNotOpen);
        return false;
    }

    // 2. Check what came out: a backup holds db or config entries; every table file of the program must
    // be a sound table file; no file may land where the program has a folder, nor a folder where it has
    // a file.
    bool usable = false;
    for (const QString &name : QDir(unpacked).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        usable = usable || name.compare(QLatin1String("db"), Qt::CaseInsensitive) == 0 ||
                 name.compare(QLatin1String("config"), Qt::CaseInsensitive) == 0;
    Plan plan = makePlan(unpacked);
    for (const Placement &p : plan.files)
        usable = usable && !QFileInfo(p.target).isDir() &&
                 (p.table.isEmpty() || CheckTableFile(p.source, p.table).isEmpty());
    for (const QString &folder : plan.folders)
        usable = usable && (!QFileInfo::exists(folder) || QFileInfo(folder).isDir());
    progress.Done();
    if (!usable) {
        ShowMessage(kCanNotOpen);
        return false;
    }

    // 3. The user says whether this archive is to replace the data.
    const QFileInfo archive(archiveFile);
    if (MessageDlg(QStringLiteral("Restore the backup \"%1\" written on %2?\n\nThe items, the stock history, the "
                                  "users and the settings stored now will be replaced by those of the backup.")
                       .arg(archive.fileName(), QLocale().toString(archive.lastModified(), QLocale::ShortFormat)),
                   TMsgDlgType::mtConfirmation, TMsgDlgButtons::YesNo, TModalResult::mrNo) != TModalResult::mrYes)
        return false;
    pointSettingsAtDatabaseFolder(plan);

    // 4. The tables in one commit, then the other files; a crash in between is finished at the next start.
    Progress placing(owner, QStringLiteral("Restoring the backup..."));
    qint64 total = 0;
    std::map<QString, QString> tables, lists;
    for (const Placement &p : plan.files) {
        total += QFileInfo(p.source).size();
        if (!p.table.isEmpty())
            tables[p.table] = p.source;
        if (!p.list.isEmpty())
            lists[p.list] = p.source;
    }
    qint64 tableBytes = 0;
    for (const auto &[table, source] : tables)
        tableBytes += QFileInfo(source).size();
    const QString record = journal + QStringLiteral("tables.record");
    writeManifest(journal, record, plan);
    // The program's own connections are released first, so none of them holds a table file meanwhile.
    Session.Close();
    try {
        Session.ReplaceTables(AppDirs->DBPath, tables, record,
                              [&](qint64 done, qint64 all) {
                                  placing.Report(total + done * tableBytes / qMax<qint64>(all, 1), 2 * total);
                              },
                              lists);
    } catch (const EDatabaseError &e) {
        // Stopped after the tables' commit, the restore must still be completed, now or at the next start.
        bool committed = false;
        try {
            committed = Session.FinishReplace(record);
        } catch (const EDatabaseError &) {
            removed.keep = true;
            throw Exception(e.Message() + QStringLiteral("\nThe backup will be restored completely when the program "
                                                         "next starts."));
        }
        if (!committed)
            throw;
    }
    try {
        QFile manifest(manifestOf(journal));
        manifest.open(QIODevice::ReadOnly);
        placePlainFiles(QJsonDocument::fromJson(manifest.readAll()).object(), &placing, tableBytes, total);
    } catch (const Exception &e) {
        removed.keep = true; // finished at the next start
        throw Exception(e.Message() + QStringLiteral("\nThe tables have been restored; the other files of the backup "
                                                     "will be put back when the program next starts."));
    }
    placing.Done();
    ShowMessage(QStringLiteral("The backup \"%1\" has been restored.").arg(archive.fileName()));
    return true;
}

QString FinishUnfinishedRestore() {
    if (!AppDirs)
        return QString();
    QString said;
    const QDir config(AppDirs->ConfigPath);
    for (const QString &name : config.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!isRestoreJournal(name))
            continue;
        // A restore another copy of the program runs right now is its own business.
        bool number = false;
        const qint64 pid = name.mid(kJournalPrefix.size()).toLongLong(&number);
        if (number && pid != QCoreApplication::applicationPid() && IsProcessRunning(pid))
            continue;
        try {
            if (finishJournal(slash(config.filePath(name))))
                said = QStringLiteral("A restore of a backup that was cut short has been completed.");
        } catch (const Exception &e) {
            said = QStringLiteral("A restore of a backup that was cut short could not be completed: ") + e.Message();
        }
    }
    return said;
}

void ReloadAfterRestore() {
    AppConfig->LoadSettings();
    // The restored settings may name another database folder: every table owner moves there.
    FollowDatabaseFolder();
    for (TTableOwner *owner : std::initializer_list<TTableOwner *>{User, Item, Stock, ItemReport})
        refreshTable(owner);
}

bool ClearDatabaseCommand() {
    if (MessageDlg(QStringLiteral("Clear the database of all items"), TMsgDlgType::mtWarning, TMsgDlgButtons::YesNo,
                   TModalResult::mrNo) != TModalResult::mrYes)
        return false;
    // The three tables are cleared together or not at all. The report table is made on the report's
    // first use; a table that does not exist has no rows.
    {
        TStep step(AppDirs->DBPath);
        for (const QString &table : {QStringLiteral("item"), QStringLiteral("stock"), QStringLiteral("ItemReport")}) {
            if (!DB1->TableExists(table + QStringLiteral(".db")))
                continue;
            TQuery query;
            query.SetDatabaseName(AppDirs->DBPath);
            query.SQLAdd(QStringLiteral("Delete from ") + table + QStringLiteral(" where store <>") +
                         QuotedStr(QStringLiteral("x")));
            query.ExecSQL();
        }
        step.Keep();
    }
    for (TTableOwner *owner : std::initializer_list<TTableOwner *>{Item, Stock, ItemReport})
        refreshTable(owner);
    return true;
}
