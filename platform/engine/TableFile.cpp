#include "engine/TableFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <sqlite3.h>

namespace {

// As long as a statement waits for another installation's lock.
constexpr int kBusyTimeoutMs = 10000;

// An open database file, closed when it goes.
struct Db {
    sqlite3 *handle = nullptr;
    Db(const QString &file, int flags) {
        sqlite3_open_v2(QFile::encodeName(file).constData(), &handle, flags, nullptr);
        if (handle)
            sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    }
    ~Db() {
        if (handle)
            sqlite3_close_v2(handle);
    }
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;
    QString error() const { return handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("out of memory"); }
};

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

void CopyTableFile(const QString &source, const QString &target) {
    auto fail = [&](const QString &why) {
        throw EDatabaseError(QStringLiteral("Cannot copy the table file %1 to %2: %3").arg(native(source), native(target), why));
    };
    Db src(source, SQLITE_OPEN_READWRITE);
    if (sqlite3_errcode(src.handle) != SQLITE_OK)
        fail(src.error());
    Db dst(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (sqlite3_errcode(dst.handle) != SQLITE_OK)
        fail(dst.error());
    sqlite3_backup *backup = sqlite3_backup_init(dst.handle, "main", src.handle, "main");
    if (!backup)
        fail(dst.error());
    // All pages in one step: the source stays locked for the whole copy, so the copy is one snapshot.
    // A lock of another installation on either file is waited for, as a statement would.
    QDeadlineTimer deadline(kBusyTimeoutMs);
    int rc = sqlite3_backup_step(backup, -1);
    while ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && !deadline.hasExpired()) {
        QThread::msleep(10);
        rc = sqlite3_backup_step(backup, -1);
    }
    sqlite3_backup_finish(backup);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        fail(QStringLiteral("the table is locked by another user"));
    if (rc != SQLITE_DONE) {
        const QString why = QString::fromUtf8(sqlite3_errstr(rc));
        const QString detail = dst.error();
        fail(detail.isEmpty() || detail == QLatin1String("not an error") ? why : detail);
    }
}

bool IsEngineWorkFile(const QString &fileName) {
    // A table being created is built under a hidden name (".item.db-new-...") and linked into place
    // when whole; until then it is half made, and the creator removes it afterwards.
    if (fileName.startsWith(QLatin1Char('.')) && fileName.contains(QLatin1String(".db-new-"), Qt::CaseInsensitive))
        return true;
    return fileName.endsWith(QLatin1String("-journal"), Qt::CaseInsensitive) ||
           fileName.endsWith(QLatin1String("-wal"), Qt::CaseInsensitive) ||
           fileName.endsWith(QLatin1String("-shm"), Qt::CaseInsensitive);
}

bool IsDatabaseFile(const QString &file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3", 16);
}

QString CheckTableFile(const QString &file, const QString &tableName) {
    if (!QFileInfo::exists(file))
        return QStringLiteral("missing");
    if (!IsDatabaseFile(file))
        return QStringLiteral("not a database file");
    Db db(file, SQLITE_OPEN_READONLY);
    if (sqlite3_errcode(db.handle) != SQLITE_OK)
        return db.error();
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db.handle, "PRAGMA quick_check(1)", -1, &st, nullptr) != SQLITE_OK)
        return db.error();
    QString verdict;
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        verdict = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    else
        verdict = db.error();
    sqlite3_finalize(st);
    if (verdict != QLatin1String("ok"))
        return verdict.isEmpty() ? QStringLiteral("damaged") : verdict;
    if (sqlite3_prepare_v2(db.handle, "SELECT 1 FROM sqlite_master WHERE type='table' AND lower(name)=lower(?1)", -1,
                           &st, nullptr) != SQLITE_OK)
        return db.error();
    const QByteArray name = tableName.toUtf8();
    sqlite3_bind_text(st, 1, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? QStringLiteral("it holds no table %1").arg(tableName) : db.error();
    return QString();
}
