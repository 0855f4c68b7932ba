#include "engine/Session.h"
#include "engine/Connection.h"
#include "engine/PgConnection.h"
#include "engine/SqliteConnection.h"

#include <QDir>
#include <QFileInfo>

#ifdef __GLIBC__
#include <malloc.h>
#endif

TSession Session;

namespace {
// Results are read into memory and dropped again with every filter, search and refresh. By default the C
// library hands freed memory back to the system at once, so the next result of the same size faults every
// page in afresh, which costs more than reading the rows. Keep freed memory for the next result instead.
[[maybe_unused]] const bool keepFreedMemory = [] {
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
#endif
    return true;
}();
} // namespace

namespace {
// One key per folder, however it is written (trailing separator, "..", symbolic links); a server's
// URI is its own key.
QString folderKey(const QString &folder) {
    if (IsServerDatabase(folder))
        return folder.trimmed();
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
