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

// The schema objects of an attached file (type, name, table, SQL), internal ones left out.
std::vector<QStringList> objectsOf(Work &w, const QString &schema) {
    return w.rows(QStringLiteral("SELECT type, name, tbl_name, sql FROM %1.sqlite_master "
                                 "WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid")
                      .arg(ident(schema)));
}

bool hasSequence(Work &w, const QString &schema) {
    return !w.rows(QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE name='sqlite_sequence'").arg(ident(schema))).empty();
}

// A CREATE statement as stored in a file, made to create its object in the attached `schema`.
QString inSchema(const QString &sql, const QString &schema) {
    static const QRegularExpression head(
        QString::fromLatin1(R"re(^\s*CREATE\s+(?:UNIQUE\s+)?(?:TABLE|INDEX|VIEW|TRIGGER)\s+(?:IF\s+NOT\s+EXISTS\s+)?)re"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = head.match(sql);
    if (!m.hasMatch())
        throw EDatabaseError(QStringLiteral("Unexpected statement in a table file: %1").arg(sql.left(80)));
    return sql.left(m.capturedEnd()) + ident(schema) + QLatin1Char('.') + sql.mid(m.capturedEnd());
}

// Inside the open transaction: the file attached as `live` takes the tables, rows, counters and version
// of the file attached as `source`. Where both hold the same schema only the rows change, so other
// installations' prepared statements stay valid.
void replaceContent(Work &w, const QString &live, const QString &source) {
    const std::vector<QStringList> now = objectsOf(w, live), next = objectsOf(w, source);
    auto tablesIn = [](const std::vector<QStringList> &objects) {
        QStringList names;
        for (const QStringList &o : objects)
            if (o.at(0) == QLatin1String("table"))
                names << o.at(1);
        return names;
    };
    if (now == next) {
        for (const QString &t : tablesIn(now))
            w.exec(QStringLiteral("DELETE FROM %1.%2").arg(ident(live), ident(t)));
    } else {
        for (const QStringList &o : now)
            if (o.at(0) == QLatin1String("view") || o.at(0) == QLatin1String("trigger"))
                w.exec(QStringLiteral("DROP %1 IF EXISTS %2.%3").arg(o.at(0).toUpper(), ident(live), ident(o.at(1))));
        for (const QString &t : tablesIn(now))
            w.exec(QStringLiteral("DROP TABLE IF EXISTS %1.%2").arg(ident(live), ident(t)));
        for (const char *type : {"table", "index", "view", "trigger"})
            for (const QStringList &o : next)
                if (o.at(0) == QLatin1String(type) && !o.at(3).isEmpty())
                    w.exec(inSchema(o.at(3), live));
    }
    // The same columns in the same order: SQLite moves the records as they are.
    for (const QString &t : tablesIn(next))
        w.exec(QStringLiteral("INSERT INTO %1.%3 SELECT * FROM %2.%3").arg(ident(live), ident(source), ident(t)));
    // The counters of autoinc columns, so new rows go on numbering as they would have in the source.
    if (hasSequence(w, live)) {
        w.exec(QStringLiteral("DELETE FROM %1.sqlite_sequence").arg(ident(live)));
        if (hasSequence(w, source))
            w.exec(QStringLiteral("INSERT INTO %1.sqlite_sequence(name, seq) SELECT name, seq FROM %2.sqlite_sequence")
                       .arg(ident(live), ident(source)));
    }
    const auto version = w.rows(QStringLiteral("PRAGMA %1.user_version").arg(ident(source)));
    if (!version.empty())
        w.exec(QStringLiteral("PRAGMA %1.user_version=%2").arg(ident(live)).arg(version.front().at(0).toLongLong()));
}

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

void ReplaceTableFiles(const QString &folder, const std::map<QString, QString> &files, const QString &record,
                       const std::function<void(qint64, qint64)> &progress) {
    struct Job {
        QString table, source, live, staged;
        qint64 bytes = 0;
    };
    std::vector<Job> jobs;
    qint64 total = 0;
    for (const auto &[table, source] : files) {
        Job j{table, source, tableFileIn(folder, table), QString()};
        j.bytes = QFileInfo(source).size();
        total += j.bytes;
        if (j.live.isEmpty() || !IsDatabaseFile(j.live)) {
            // No table file yet (or a file that is none): the new file is made under a hidden name and
            // takes the table's name once the transaction below has committed.
            if (j.live.isEmpty())
                j.live = slashed(folder) + table + QStringLiteral(".db");
            j.staged = slashed(folder) + QStringLiteral(".%1.db-new-%2-%3")
                                             .arg(table)
                                             .arg(::getpid())
                                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        }
        jobs.push_back(j);
    }

    // The record first, listing the files to be linked, so that a crash from here on can be ended.
    QFile::remove(record);
    QFile::remove(record + QStringLiteral("-journal"));
    {
        Work r{QString()};
        r.folder = native(record);
        r.attach(record, QStringLiteral("rec"), "rwc");
        r.exec(QStringLiteral("BEGIN; CREATE TABLE rec.pending(staged TEXT, target TEXT); "
                              "CREATE TABLE rec.committed(at TEXT);"));
        for (const Job &j : jobs)
            if (!j.staged.isEmpty())
                r.exec(QStringLiteral("INSERT INTO rec.pending VALUES(%1, %2)")
                           .arg(QuotedSqlText(j.staged), QuotedSqlText(j.live)));
        r.exec(QStringLiteral("COMMIT"));
    }
    auto clearAway = [&] {
        for (const Job &j : jobs)
            if (!j.staged.isEmpty()) {
                QFile::remove(j.staged);
                QFile::remove(j.staged + QStringLiteral("-journal"));
            }
        QFile::remove(record);
    };
    try {
        qint64 done = 0;
        for (const Job &j : jobs)
            if (!j.staged.isEmpty()) {
                CopyTableFile(j.source, j.staged);
                done += j.bytes;
                if (progress)
                    progress(done, total);
            }
        const QString mainFile = NewPrivateMainFile();
        if (mainFile.isEmpty())
            throw EDatabaseError(QStringLiteral("Cannot replace the tables of %1: the engine has no private folder "
                                                "to commit them together.")
                                     .arg(native(folder)));
        Work w(mainFile);
        w.folder = native(folder);
        w.attach(record, QStringLiteral("rec"), "rw");
        int n = 0;
        std::vector<std::pair<QString, QString>> pairs; // live, source schemas
        for (const Job &j : jobs) {
            if (!j.staged.isEmpty())
                continue;
            const QString live = QStringLiteral("d%1").arg(n), source = QStringLiteral("s%1").arg(n);
            ++n;
            w.attach(j.live, live, "rw");
            w.attach(j.source, source, "ro");
            w.exec(QStringLiteral("PRAGMA %1.journal_mode=DELETE").arg(ident(live)));
            w.exec(QStringLiteral("PRAGMA %1.synchronous=FULL").arg(ident(live)));
            pairs.emplace_back(live, source);
        }
        w.exec(QStringLiteral("PRAGMA rec.synchronous=FULL"));
        // Every table file and the record in one transaction: SQLite's super-journal beside the main file
        // makes its commit one moment for all of them, also across a crash.
        w.exec(QStringLiteral("BEGIN IMMEDIATE"));
        size_t k = 0;
        for (const Job &j : jobs) {
            if (!j.staged.isEmpty())
                continue;
            replaceContent(w, pairs[k].first, pairs[k].second);
            ++k;
            done += j.bytes;
            if (progress)
                progress(done, total);
        }
        w.exec(QStringLiteral("INSERT INTO rec.committed VALUES(datetime('now'))"));
        w.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        clearAway();
        throw;
    }
    FinishTableReplace(record);
}

bool FinishTableReplace(const QString &record) {
    if (!QFileInfo::exists(record))
        return false;
    bool committed = false;
    std::vector<QStringList> pending;
    try {
        Work r{QString()};
        r.folder = native(record);
        // Opening it rolls back a transaction that did not commit (SQLite sees its journal is hot).
        r.attach(record, QStringLiteral("rec"), "rw");
        committed = !r.rows(QStringLiteral("SELECT 1 FROM rec.committed")).empty();
        pending = r.rows(QStringLiteral("SELECT staged, target FROM rec.pending"));
    } catch (const EDatabaseError &) {
        committed = false; // made only in part: the transaction never began
    }
    for (const QStringList &p : pending) {
        const QByteArray staged = QFile::encodeName(p.at(0)), target = QFile::encodeName(p.at(1));
        if (committed && QFileInfo::exists(p.at(0))) {
            if (::rename(staged.constData(), target.constData()) != 0)
                throw EDatabaseError(QStringLiteral("Cannot create the table file %1: %2")
                                         .arg(native(p.at(1)), QString::fromLocal8Bit(strerror(errno))));
        } else if (!committed) {
            ::unlink(staged.constData());
        }
        ::unlink((staged + "-journal").constData());
    }
    return committed;
}
