#pragma once
// A PostgreSQL server of the tests' own, on 127.0.0.1 and a free port, in a temporary folder. One per
// test process, started on first use and stopped when the process ends; each test takes a fresh
// database of it. The cluster is made once (initdb is slow) as a template beside the temporary folders
// and copied for each server. As root the server runs as the `postgres` user, since it refuses root.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUuid>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

// A port of 127.0.0.1 where nothing listens (free a moment ago).
inline int PgTestServerFreePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

class PgTestServer {
public:
    // The process's server, started on first call. Error() tells why there is none.
    static PgTestServer &Get() {
        static PgTestServer server;
        return server;
    }
    const QString &Error() const { return error_; }
    bool Running() const { return running_; }
    int Port() const { return port_; }

    // The URI of a database on the server, as a user gives it to the program.
    QString Uri(const QString &database) const {
        return QStringLiteral("postgresql://larder@127.0.0.1:%1/%2").arg(port_).arg(database);
    }
    // Makes a new empty database and returns its URI.
    QString NewDatabase() {
        const QString name = QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
        const QString err = Exec(Uri(QStringLiteral("postgres")), QStringLiteral("CREATE DATABASE ") + name);
        if (!err.isEmpty())
            std::fprintf(stderr, "cannot create a test database: %s\n", qPrintable(err));
        return Uri(name);
    }
    // Rows of a statement (cells joined with |, rows with newlines), read with libpq apart from the
    // engine. Floating-point numbers are written as SQLite writes them (2.0, 2.5), so expectations
    // serve both back ends. "ERROR: ..." when the statement fails.
    static QString Query(const QString &uri, const QString &sql) {
        PGconn *c = PQconnectdb(uri.toUtf8().constData());
        if (PQstatus(c) != CONNECTION_OK) {
            const QString e = QStringLiteral("ERROR: ") + QString::fromUtf8(PQerrorMessage(c));
            PQfinish(c);
            return e;
        }
        PGresult *r = PQexec(c, sql.toUtf8().constData());
        QString out;
        if (PQresultStatus(r) == PGRES_TUPLES_OK) {
            QStringList rows;
            for (int i = 0; i < PQntuples(r); ++i) {
                QStringList cells;
                for (int j = 0; j < PQnfields(r); ++j) {
                    QString v = QString::fromUtf8(PQgetvalue(r, i, j));
                    if (PQftype(r, j) == 701 && !PQgetisnull(r, i, j) &&
                        QRegularExpression(QStringLiteral("^-?\\d+$")).match(v).hasMatch())
                        v += QStringLiteral(".0");
                    cells << v;
                }
                rows << cells.join('|');
            }
            out = rows.join('\n');
        } else if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            out = QStringLiteral("ERROR: ") + QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        }
        PQclear(r);
        PQfinish(c);
        return out;
    }
    // Runs a statement; empty on success, else the error.
    static QString Exec(const QString &uri, const QString &sql) {
        const QString r = Query(uri, sql);
        return r.startsWith(QLatin1String("ERROR: ")) ? r : QString();
    }
    // Runs psql as a user of the server would (for what the program's users will see).
    static QString Psql(const QString &uri, const QString &sql) {
        QProcess p;
        p.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-At"), QStringLiteral("-c"), sql, uri});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // Stops and starts the server (a restart under a running program).
    bool Stop() {
        running_ = !ctl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("stop")});
        return !running_;
    }
    bool Start() {
        running_ = ctl({QStringLiteral("-l"), dir_ + QStringLiteral("/log"), QStringLiteral("-w"), QStringLiteral("-o"),
                        QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off "
                                       "-c full_page_writes=off -c max_connections=40 -c shared_buffers=16MB")
                            .arg(port_)
                            .arg(dir_),
                        QStringLiteral("start")});
        return running_;
    }

    ~PgTestServer() {
        if (running_)
            Stop();
        if (!dir_.isEmpty())
            QDir(dir_).removeRecursively();
    }

private:
    static constexpr const char *kBin = "/usr/lib/postgresql/15/bin/";

    PgTestServer() {
        if (!QFileInfo::exists(QString::fromLatin1(kBin) + QStringLiteral("initdb"))) {
            error_ = QStringLiteral("PostgreSQL 15 is not installed (scripts/setup installs it)");
            return;
        }
        sweepLeftovers();
        const QString templ = ensureTemplate();
        if (templ.isEmpty())
            return;
        dir_ = QDir::tempPath() + QStringLiteral("/larderly-pg-%1").arg(::getpid());
        QDir(dir_).removeRecursively();
        QDir().mkpath(dir_);
        if (root())
            run(QStringLiteral("chown"), {QStringLiteral("postgres"), dir_});
        if (!asServerUser(QStringLiteral("cp"), {QStringLiteral("-a"), templ, dir_ + QStringLiteral("/data")})) {
            error_ = QStringLiteral("cannot copy the template cluster");
            return;
        }
        for (int attempt = 0; attempt < 5 && !running_; ++attempt) {
            port_ = freePort();
            Start();
        }
        if (!running_)
            error_ = QStringLiteral("the test server did not start: ") + QString::fromUtf8(readFile(dir_ + "/log").right(2000));
        // Stopped by the destructor when the process ends; a test process that dies leaves its server to
        // the next one, which stops it (sweepLeftovers).
    }

    static QByteArray readFile(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool root() { return ::geteuid() == 0; }
    static bool run(const QString &program, const QStringList &args, QString *output = nullptr) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForFinished(120000))
            return false;
        if (output)
            *output = QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    static bool asServerUser(const QString &program, const QStringList &args, QString *output = nullptr) {
        if (root())
            return run(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + args, output);
        return run(program, args, output);
    }
    bool ctl(const QStringList &args) {
        return asServerUser(QString::fromLatin1(kBin) + QStringLiteral("pg_ctl"),
                            QStringList{QStringLiteral("-D"), dir_ + QStringLiteral("/data")} + args);
    }
    static int freePort() {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();
    }

    // The template cluster, made once for all test processes of this user (under a lock).
    QString ensureTemplate() {
        const QString base = QDir::tempPath() + QStringLiteral("/larderly-pg-template-%1").arg(::getuid());
        const QString ready = base + QStringLiteral("/data");
        if (QFileInfo::exists(ready + QStringLiteral("/PG_VERSION")))
            return ready;
        QDir().mkpath(base);
        if (root())
            run(QStringLiteral("chown"), {QStringLiteral("postgres"), base});
        const int lock = ::open((base + QStringLiteral(".lock")).toUtf8().constData(), O_CREAT | O_RDWR, 0600);
        ::flock(lock, LOCK_EX);
        if (!QFileInfo::exists(ready + QStringLiteral("/PG_VERSION"))) {
            const QString making = base + QStringLiteral("/making");
            asServerUser(QStringLiteral("rm"), {QStringLiteral("-rf"), making});
            QString out;
            if (!asServerUser(QString::fromLatin1(kBin) + QStringLiteral("initdb"),
                              {QStringLiteral("-D"), making, QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"),
                               QStringLiteral("larder"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                               QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync")},
                              &out)) {
                error_ = QStringLiteral("initdb failed: ") + out;
            } else {
                asServerUser(QStringLiteral("mv"), {making, ready});
            }
        }
        ::flock(lock, LOCK_UN);
        ::close(lock);
        return error_.isEmpty() ? ready : QString();
    }

    // Servers of test processes that ended without stopping theirs (a crash, a time-out).
    static void sweepLeftovers() {
        const QDir tmp(QDir::tempPath());
        static const QRegularExpression name(QStringLiteral("^larderly-pg-(\\d+)$"));
        for (const QString &entry : tmp.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            auto m = name.match(entry);
            if (!m.hasMatch())
                continue;
            const pid_t pid = static_cast<pid_t>(m.captured(1).toLong());
            if (pid == ::getpid() || ::kill(pid, 0) == 0)
                continue;
            const QString dir = tmp.filePath(entry);
            if (QFileInfo::exists(dir + QStringLiteral("/data/postmaster.pid")))
                asServerUser(QString::fromLatin1(kBin) + QStringLiteral("pg_ctl"),
                             {QStringLiteral("-D"), dir + QStringLiteral("/data"), QStringLiteral("-m"),
                              QStringLiteral("immediate"), QStringLiteral("stop")});
            QDir(dir).removeRecursively();
        }
    }

    QString error_;
    QString dir_;
    int port_ = 0;
    bool running_ = false;
};
