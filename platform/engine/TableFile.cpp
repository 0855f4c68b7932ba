#include "engine/TableFile.h"
#include "engine/Connection.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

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
    // The super-journal of a transaction over several files that SQLite writes beside a program's main
    // database when that is a table file (the sqlite3 shell opened on item.db, for instance).
    static const QRegularExpression superJournal(QStringLiteral("-mj[0-9A-F]{8}$"), QRegularExpression::CaseInsensitiveOption);
    if (superJournal.match(fileName).hasMatch())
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

// ---- several table files of one folder at once

namespace {

QString slashed(const QString &folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The file of `table` in `folder`, matched without regard to case; empty when there is none.
QString tableFileIn(const QString &folder, const QString &table) {
    const QString wanted = table.toLower() + QStringLiteral(".db");
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &f : files)
        if (f.toLower() == wanted)
            return slashed(folder) + f;
    return QString();
}

QString uriOf(const QString &path, const char *mode) {
    return QStringLiteral("file:%1?mode=%2")
        .arg(QString::fromUtf8(QUrl::toPercentEncoding(path, "/")), QLatin1String(mode));
}

QString QuotedSqlText(const QString &text) {
    QString s = text;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

QString ident(const QString &name) {
    QString s = name;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// A connection of its own for one whole-table operation, closed when it goes (a transaction still open
// is rolled back). With a main file, SQLite commits a transaction over several attached files all or
// nothing (see Connection); the file goes with the connection.
class Work {
public:
    explicit Work(const QString &mainFile) : mainFile_(mainFile) {
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
        const QByteArray name = mainFile.isEmpty() ? QByteArray(":memory:") : QFile::encodeName(mainFile);
        if (sqlite3_open_v2(name.constData(), &db_, flags, nullptr) != SQLITE_OK) {
            const QString why = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
            close();
            throw EDatabaseError(QStringLiteral("Cannot open the database engine: %1").arg(why));
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 125);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        if (!mainFile.isEmpty())
            exec(QStringLiteral("PRAGMA main.journal_mode=MEMORY"));
    }
    ~Work() { close(); }
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;

    sqlite3 *db() const { return db_; }
    // Runs statements that return no rows; the result code (errors are thrown unless `tolerate`d).
    int exec(const QString &sql, bool tolerate = false) {
        char *err = nullptr;
        const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &err);
        const QString why = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(err);
        if (rc != SQLITE_OK && !tolerate)
            fail(rc, why);
        return rc;
    }
    // The rows of a query, each as a list of texts.
    std::vector<QStringList> rows(const QString &sql) {
        sqlite3_stmt *st = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &st, nullptr);
        if (rc != SQLITE_OK)
            fail(rc, QString::fromUtf8(sqlite3_errmsg(db_)));
        std::vector<QStringList> out;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, c)));
            out.push_back(row);
        }
        const QString why = QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            fail(rc, why);
        return out;
    }
    void attach(const QString &file, const QString &schema, const char *mode) {
        sqlite3_stmt *st = nullptr;
        int rc = sqlite3_prepare_v2(db_, "ATTACH DATABASE ?1 AS ?2", -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            const QByteArray u = uriOf(file, mode).toUtf8(), s = schema.toUtf8();
            sqlite3_bind_text(st, 1, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, s.constData(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            rc = sqlite3_step(st);
            sqlite3_finalize(st);
        }
        if (rc != SQLITE_DONE)
            throw EDatabaseError(QStringLiteral("Cannot open the table file %1: %2")
                                     .arg(native(file), QString::fromUtf8(sqlite3_errmsg(db_))));
    }
    [[noreturn]] void fail(int rc, const QString &why) {
        const int primary = rc & 0xff;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
            throw EDatabaseError(QStringLiteral("The tables of %1 are locked by another user (%2).").arg(folder, why));
        throw EDatabaseError(folder.isEmpty() ? why : QStringLiteral("%1: %2").arg(folder, why));
    }
    QString folder; // named in errors

private:
    void close() {
        if (db_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
        if (!mainFile_.isEmpty())
            QFile::remove(mainFile_);
    }
    QString mainFile_;
    sqlite3 *db_ = nullptr;
};

} // namespace

QStringList SnapshotTableFiles(const QString &folder, const QStringList &tables, const QString &target) {
    struct Source {
        QString file, schema;
    };
    std::vector<Source> sources;
    Work w{QString()};
    w.folder = native(folder);
    for (const QString &table : tables) {
        const QString file = tableFileIn(folder, table);
        if (!file.isEmpty()) // a damaged file is not skipped: reading it below fails, and says why
            sources.push_back({file, QStringLiteral("s%1").arg(sources.size())});
    }
    // One read transaction over every file: each is locked for reading before any is copied. A writer
    // of another installation that holds one of them while it commits to several is let through whole:
    // on a lock the files are let go and all are taken again a moment later (never waiting for one
    // while holding another, which could leave both sides waiting for each other).
    sqlite3_busy_timeout(w.db(), 0);
    QDeadlineTimer deadline(kBusyTimeoutMs);
    for (;;) {
        int rc = SQLITE_OK;
        int attached = 0;
        for (const Source &s : sources) {
            // Read-write, so a journal left by a crashed writer is rolled back.
            rc = w.exec(QStringLiteral("ATTACH DATABASE %1 AS %2")
                            .arg(QuotedSqlText(uriOf(s.file, "rw")), ident(s.schema)),
                        true);
            if (rc != SQLITE_OK)
                break;
            ++attached;
        }
        if (rc == SQLITE_OK) {
            w.exec(QStringLiteral("BEGIN"));
            for (const Source &s : sources) {
                rc = w.exec(QStringLiteral("SELECT count(*) FROM %1.sqlite_master").arg(ident(s.schema)), true);
                if (rc != SQLITE_OK)
                    break;
            }
            if (rc == SQLITE_OK)
                break;
            w.exec(QStringLiteral("ROLLBACK"), true);
        }
        for (int i = 0; i < attached; ++i)
            w.exec(QStringLiteral("DETACH DATABASE %1").arg(ident(sources[static_cast<size_t>(i)].schema)), true);
        const int primary = rc & 0xff;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || deadline.hasExpired()) {
            const QString why = QString::fromUtf8(sqlite3_errmsg(w.db()));
            w.fail(rc, why.isEmpty() ? QString::fromUtf8(sqlite3_errstr(rc)) : why);
        }
        QThread::msleep(2 + QRandomGenerator::global()->bounded(8));
    }
    QStringList copied;
    for (const Source &s : sources) {
        const QString name = QFileInfo(s.file).fileName();
        const QString out = slashed(target) + name;
        QFile::remove(out);
        Db dst(out, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (sqlite3_errcode(dst.handle) != SQLITE_OK)
            throw EDatabaseError(QStringLiteral("Cannot create %1: %2").arg(native(out), dst.error()));
        // The source's read transaction is open, so the copy reads the snapshot taken above.
        sqlite3_backup *backup = sqlite3_backup_init(dst.handle, "main", w.db(), s.schema.toUtf8().constData());
        if (!backup)
            throw EDatabaseError(QStringLiteral("Cannot copy the table file %1: %2").arg(native(s.file), dst.error()));
        const int rc = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE)
            throw EDatabaseError(QStringLiteral("Cannot copy the table file %1 to %2: %3")
                                     .arg(native(s.file), native(out), QString::fromUtf8(sqlite3_errstr(rc))));
        copied << name;
    }
    w.exec(QStringLiteral("ROLLBACK"), true);
    return copied;
}

// ---- replacing table files: a roll-forward journal
//
// A restore puts back several table files, and a process killed part-way must leave all of them as they
// were or all as the archive holds them. Rewriting every row in one transaction over all the files would
// do that, but rebuilds every b-tree; copying the pages with SQLite's online backup API is about twice as
// fast. So the staged files (the caller's checked files) are first flushed to disk, then ONE durable
// write of the record marks the replace committed; only then is each staged file copied page by page into
// its live table file, each copy one SQLite transaction on that file (a kill part-way through a copy is
// rolled back by SQLite's own journal). The record is then marked finished. A replace killed after its
// commit is rolled forward at the next start: every copy is made again from the staged files (making a
// copy twice gives the same file); one killed before it changed no table file.
//
// The live files are changed in place, so other installations holding them open go on working and read
// the new rows at their next statement. While the copies run they may briefly see some tables restored
// and others not yet: what this guarantees is that a crash never leaves such a mix behind.

namespace {

// Flushes a file, or a folder's entries, to the disk.
void syncToDisk(const QString &path, bool folder) {
    const int fd = ::open(QFile::encodeName(path).constData(), folder ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        if (fd >= 0)
            ::close(fd);
        throw EDatabaseError(QStringLiteral("Cannot write %1 to the disk: %2").arg(native(path), why));
    }
    ::close(fd);
}

// The content of the table file `source` put into `target` as one transaction of SQLite's backup API,
// durable when this returns. A target that is no database file yet (missing, empty, or something else)
// is made whole under the hidden name `staged` and then takes the target's name in one step, so no half
// made table file is ever seen under it. Doing it again gives the same result.
void putTableFile(const QString &source, const QString &target, const QString &staged) {
    if (!QFileInfo::exists(source))
        throw EDatabaseError(QStringLiteral("Cannot restore the table file %1: its staged copy %2 is missing")
                                 .arg(native(target), native(source)));
    if (IsDatabaseFile(target)) {
        CopyTableFile(source, target);
    } else {
        QFile::remove(staged);
        QFile::remove(staged + QStringLiteral("-journal"));
        CopyTableFile(source, staged);
        syncToDisk(staged, false);
        const QByteArray from = QFile::encodeName(staged), to = QFile::encodeName(target);
        if (::rename(from.constData(), to.constData()) != 0)
            throw EDatabaseError(QStringLiteral("Cannot create the table file %1: %2")
                                     .arg(native(target), QString::fromLocal8Bit(strerror(errno))));
    }
    syncToDisk(QFileInfo(target).absolutePath(), true);
}

// The record of one replace: the copies to make, and whether it has committed and finished.
struct Record {
    struct Copy {
        QString source, target, staged;
    };
    std::vector<Copy> copies;
    bool committed = false, finished = false;
};

// Reads a record; a missing, half made or unreadable one holds nothing and counts as not committed.
Record readRecord(const QString &file) {
    Record r;
    if (!QFileInfo::exists(file))
        return r;
    try {
        Work w{QString()};
        w.folder = native(file);
        // Opening it rolls back a write that did not commit (SQLite sees its journal is hot).
        w.attach(file, QStringLiteral("rec"), "rw");
        for (const QStringList &row : w.rows(QStringLiteral("SELECT source, target, staged FROM rec.copies ORDER BY rowid")))
            r.copies.push_back({row.at(0), row.at(1), row.at(2)});
        for (const QStringList &row : w.rows(QStringLiteral("SELECT committed, finished FROM rec.state"))) {
            r.committed = row.at(0) == QLatin1String("1");
            r.finished = row.at(1) == QLatin1String("1");
        }
    } catch (const EDatabaseError &) {
        return Record(); // never written whole: the replace had not committed
    }
    return r;
}

// Writes statements to the record as one durable transaction.
void writeRecord(const QString &file, const QString &sql, const char *mode) {
    Work w{QString()};
    w.folder = native(file);
    w.attach(file, QStringLiteral("rec"), mode);
    w.exec(QStringLiteral("PRAGMA rec.journal_mode=DELETE; PRAGMA rec.synchronous=FULL"));
    w.exec(QStringLiteral("BEGIN IMMEDIATE; %1; COMMIT").arg(sql));
}

// Makes every copy of a committed record (again), then marks it finished.
void rollForward(const QString &file, const Record &r, const std::function<void(qint64, qint64)> &progress) {
    qint64 total = 0, done = 0;
    for (const Record::Copy &c : r.copies)
        total += QFileInfo(c.source).size();
    for (const Record::Copy &c : r.copies) {
        putTableFile(c.source, c.target, c.staged);
        done += QFileInfo(c.source).size();
        if (progress)
            progress(done, total);
    }
    writeRecord(file, QStringLiteral("UPDATE rec.state SET finished = 1"), "rw");
}

} // namespace

void ReplaceTableFiles(const QString &folder, const std::map<QString, QString> &files, const QString &record,
                       const std::function<void(qint64, qint64)> &progress) {
    Record r;
    for (const auto &[table, source] : files) {
        if (!IsDatabaseFile(source))
            throw EDatabaseError(
                QStringLiteral("Cannot restore the table %1: %2 is not a table file").arg(table, native(source)));
        QString live = tableFileIn(folder, table);
        if (live.isEmpty())
            live = slashed(folder) + table + QStringLiteral(".db");
        const QString staged = slashed(folder) + QStringLiteral(".%1.db-new-%2-%3")
                                                     .arg(table)
                                                     .arg(::getpid())
                                                     .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        r.copies.push_back({source, live, staged});
    }
    // A live table file that cannot be read could not take its copy after the commit: found now, it
    // stops the restore with nothing changed.
    for (const Record::Copy &c : r.copies) {
        if (!IsDatabaseFile(c.target))
            continue; // made anew under a hidden name and put in its place
        Db live(c.target, SQLITE_OPEN_READWRITE);
        sqlite3_stmt *st = nullptr;
        int rc = sqlite3_errcode(live.handle);
        if (rc == SQLITE_OK)
            rc = sqlite3_prepare_v2(live.handle, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(st) == SQLITE_ROW ? SQLITE_OK : SQLITE_ERROR;
        const QString why = live.error();
        sqlite3_finalize(st);
        if (rc != SQLITE_OK)
            throw EDatabaseError(QStringLiteral("Cannot restore the table file %1: %2").arg(native(c.target), why));
    }
    // The staged files must be on the disk before the commit says they are to be used.
    QStringList folders;
    for (const Record::Copy &c : r.copies) {
        syncToDisk(c.source, false);
        const QString dir = QFileInfo(c.source).absolutePath();
        if (!folders.contains(dir))
            folders << dir;
    }
    for (const QString &dir : folders)
        syncToDisk(dir, true);

    // The commit point: one durable write of the whole record, the copies to make and the mark together.
    // Killed before it is on the disk, the record reads as not committed (or is not there at all).
    QFile::remove(record);
    QFile::remove(record + QStringLiteral("-journal"));
    QString sql = QStringLiteral("CREATE TABLE rec.copies(source TEXT, target TEXT, staged TEXT); "
                                 "CREATE TABLE rec.state(committed INTEGER, finished INTEGER); "
                                 "INSERT INTO rec.state VALUES(1, 0)");
    for (const Record::Copy &c : r.copies)
        sql += QStringLiteral("; INSERT INTO rec.copies VALUES(%1, %2, %3)")
                   .arg(QuotedSqlText(c.source), QuotedSqlText(c.target), QuotedSqlText(c.staged));
    try {
        writeRecord(record, sql, "rwc");
        syncToDisk(QFileInfo(record).absolutePath(), true);
    } catch (...) {
        QFile::remove(record);
        QFile::remove(record + QStringLiteral("-journal"));
        throw;
    }

    // From here on the replace has happened: an error leaves it to FinishTableReplace to complete.
    rollForward(record, r, progress);
}

bool FinishTableReplace(const QString &record) {
    const Record r = readRecord(record);
    if (!r.committed) {
        // No table file is touched before the commit: only a record made in part may be left.
        QFile::remove(record);
        QFile::remove(record + QStringLiteral("-journal"));
        return false;
    }
    if (!r.finished)
        rollForward(record, r, {});
    return true;
}
