#include "engine/Session.h"
#include "engine/Connection.h"
#include "engine/PgConnection.h"
#include "engine/PgTables.h"
#include "engine/SqliteConnection.h"
#include "engine/TableFile.h"
#include "core/SavedFile.h"

#include <QDir>
#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>

#ifdef __GLIBC__
#include <malloc.h>
#endif

TSession Session;

namespace {
// Results are read into memory and dropped again with every filter, search and refresh. By default the C
// library hands freed memory back to the system at once, so the next result of the same size faults every
// page in afresh. A little freed memory is kept for the next result; the large blocks of a big result's
// rows (see RowStore) are mapped on their own and go back to the system as soon as the result is closed,
// so an open program holds only the results it shows.
[[maybe_unused]] const bool keepFreedMemory = [] {
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
    return true;
}();
} // namespace

namespace {
// One key per folder, however it is written (trailing separator, "..", symbolic links); a server's
// URI is its own key.
QString folderKey(const QString &folder) {
    if (IsServerDatabase(folder))
    {
        QString uri = folder.trimmed();
        while (uri.endsWith(QLatin1Char('/')))
            uri.chop(1);
        return uri;
    }
    QFileInfo fi(folder);
    QString canon = fi.canonicalFilePath();
    if (canon.isEmpty())
        canon = QDir::cleanPath(fi.absoluteFilePath());
    return canon;
}
} // namespace

void TSession::SetNetFileDir(const QString &folder) {
    if (!QFileInfo(folder).isDir())
        throw EDatabaseError(QStringLiteral("The network control folder %1 does not exist.")
                                 .arg(QDir::toNativeSeparators(folder)));
    netFileDir_ = folder;
}

void TSession::SetPrivateDir(const QString &folder) {
    if (!QFileInfo(folder).isDir())
        throw EDatabaseError(QStringLiteral("The private folder %1 does not exist.")
                                 .arg(QDir::toNativeSeparators(folder)));
    privateDir_ = folder;
}

std::shared_ptr<Connection> TSession::ConnectionFor(const QString &folder) {
    if (folder.isEmpty())
        throw EDatabaseError(QStringLiteral("The query has no database folder."));
    const QString key = folderKey(folder);
    auto it = connections_.find(key);
    if (it != connections_.end())
        return it->second;
    std::shared_ptr<Connection> conn;
    if (IsServerDatabase(key))
        conn = std::make_shared<PgConnection>(key);
    else
        conn = std::make_shared<SqliteConnection>(key);
    connections_.emplace(key, conn);
    return conn;
}

void TSession::Close() {
    // Closed outright, not only let go: a query still holding a connection must not keep its files
    // open while they are backed up or replaced.
    for (auto &[folder, conn] : connections_)
        conn->Close();
    connections_.clear();
    ++generation_;
}

void TSession::CloseDatabase(const QString &folder) {
    auto it = connections_.find(folderKey(folder));
    if (it != connections_.end()) {
        it->second->Close();
        connections_.erase(it);
    }
    ++generation_;
}

void TSession::RunBulk(const QString &folder, const std::function<void()> &pass) {
    auto conn = ConnectionFor(folder);
    conn->Begin();
    try {
        pass();
    } catch (...) {
        // Keep what was posted before the failure, as posting row by row would have.
        try {
            conn->Commit();
        } catch (...) {
        }
        throw;
    }
    conn->Commit();
}

TStep::TStep(const QString &folder) : conn_(Session.ConnectionFor(folder)) {
    conn_->BeginStep();
}

TStep::~TStep() {
    if (done_)
        return;
    try {
        conn_->EndStep(false);
    } catch (...) {
        // Undoing a failed step never adds an error of its own to the one being reported.
    }
}

void TStep::Keep() {
    done_ = true;
    conn_->EndStep(true);
}

namespace {
// The file of a folder named `fileName`, matched without regard to case; empty when none.
QString findFile(const QString &folder, const QString &fileName) {
    const QString dir = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (QFile::exists(dir + fileName))
        return dir + fileName;
    const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &e : entries)
        if (e.compare(fileName, Qt::CaseInsensitive) == 0)
            return dir + e;
    return QString();
}
} // namespace

bool TSession::DatabaseReachable(const QString &database) {
    return UnreachableReason(database).isEmpty();
}

void TSession::SetPassword(const QString &database, const QString &password) {
    SetDatabasePassword(database, password);
    lastFailure_.erase(folderKey(database));
}

QString TSession::PasswordIn(const QString &database) const {
    return IsServerDatabase(database) ? PasswordOfUri(database) : QString();
}

QString TSession::UnreachableReason(const QString &database, bool *needsPassword) {
    if (needsPassword)
        *needsPassword = false;
    if (database.isEmpty())
        return QStringLiteral("no database is set");
    if (!IsServerDatabase(database))
        return QFileInfo(database).isDir() ? QString() : QStringLiteral("the folder does not exist");
    const QString key = folderKey(database);
    auto it = connections_.find(key);
    if (it != connections_.end() && it->second->IsOpen())
        return QString();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto failed = lastFailure_.find(key);
    if (failed != lastFailure_.end() && now - failed->second.first < 3000 && !needsPassword)
        return failed->second.second;
    const QString reason = TryServer(database, needsPassword);
    // Only an attempt that had to wait (a server that does not answer) is remembered: a refusal comes at
    // once, and remembering it would call a server that was just started again unreachable.
    if (reason.isEmpty() || QDateTime::currentMSecsSinceEpoch() - now < 1000)
        lastFailure_.erase(key);
    else
        lastFailure_[key] = {QDateTime::currentMSecsSinceEpoch(), reason};
    return reason;
}

QString TSession::ShownName(const QString &database) const {
    return IsServerDatabase(database) ? ShownDatabaseName(database) : QDir::toNativeSeparators(database);
}

bool TSession::TableExists(const QString &database, const QString &table) {
    if (!IsServerDatabase(database))
        return !findFile(database, table + QStringLiteral(".db")).isEmpty();
    return ConnectionFor(database)->HasTable(table);
}

void TSession::DropTable(const QString &database, const QString &table) {
    if (IsServerDatabase(database)) {
        ConnectionFor(database)->Exec(QStringLiteral("DROP TABLE IF EXISTS ") + QuoteIdent(table.toLower()));
        return;
    }
    // Release the engine's hold on the files first, so nothing keeps using a deleted file.
    CloseDatabase(database);
    for (const char *ext : {".px", ".db"}) {
        const QString f = findFile(database, table + QLatin1String(ext));
        if (!f.isEmpty())
            QFile::remove(f);
    }
}

QByteArray TSession::ReadList(const QString &database, const QString &name, bool *found) {
    if (found)
        *found = false;
    if (IsServerDatabase(database))
        return ConnectionFor(database)->ReadList(name, found);
    const QString dir = database.endsWith(QLatin1Char('/')) ? database : database + QLatin1Char('/');
    QFile file(dir + name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    if (found)
        *found = true;
    return file.readAll();
}

void TSession::WriteList(const QString &database, const QString &name, const QByteArray &bytes) {
    if (IsServerDatabase(database)) {
        ConnectionFor(database)->WriteList(name, bytes);
        return;
    }
    const QString dir = database.endsWith(QLatin1Char('/')) ? database : database + QLatin1Char('/');
    if (FileAlreadyHolds(dir + name, bytes))
        return;
    QSaveFile file(dir + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EDatabaseError(QStringLiteral("Cannot create file \"%1\". %2").arg(dir + name, file.errorString()));
}

bool TSession::HoldsFiles(const QString &database) const {
    return !IsServerDatabase(database);
}

QStringList TSession::CopyTables(const QString &database, const QStringList &tables, const QString &folder,
                                 const QStringList &lists) {
    if (IsServerDatabase(database))
        return SnapshotServerTables(folderKey(database), tables, lists, folder);
    return SnapshotTableFiles(folderKey(database), tables, folder);
}

void TSession::ReplaceTables(const QString &database, const std::map<QString, QString> &files, const QString &record,
                             const std::function<void(qint64, qint64)> &progress,
                             const std::map<QString, QString> &lists) {
    // Our own connection must hold no lock or transaction on the tables while they are replaced; it is
    // opened again by the next statement and sees the new content.
    CloseDatabase(database);
    if (IsServerDatabase(database)) {
        ReplaceServerTables(folderKey(database), files, lists, record, progress);
        return;
    }
    ReplaceTableFiles(folderKey(database), files, record, progress);
}

bool TSession::FinishReplace(const QString &record) {
    if (IsServerReplaceRecord(record))
        return FinishServerReplace(record);
    return FinishTableReplace(record);
}
