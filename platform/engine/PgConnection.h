#pragma once
// The server back end: one libpq connection to a PostgreSQL database named by a connection URI
// (postgresql://user@host:port/dbname?sslmode=...). Tables are server tables of the same names and
// columns, in lower case as the server folds unquoted names; the program's SQL text is translated where
// the server's dialect differs (see PgTranslate). The password is never part of the name the engine
// shows: libpq's password file, service file or environment serve, or one given for this run only
// (SetDatabasePassword).
#include "engine/Connection.h"
#include <QHash>
#include <QSet>
#include <QString>
#include <vector>

struct pg_conn;
struct pg_result;

class PgConnection final : public Connection {
public:
    explicit PgConnection(const QString &uri);
    ~PgConnection() override;

    void Exec(const QString &sql) override;
    void Select(const QString &sql, ResultSet &out, const QString &what) override;
    int Run(const QString &sql, const std::vector<const TCell *> &params, const QString &what) override;
    bool ReadRow(const QString &sql, const TCell &param, std::vector<TCell> &out, const QString &what) override;
    qint64 Insert(const QString &sql, const std::vector<const TCell *> &params, const QString &idColumn,
                  const QString &what) override;
    QLatin1String SameValue() const override { return QLatin1String(" IS NOT DISTINCT FROM "); }

    const std::vector<ColumnInfo> &Columns(const QString &table) override;
    bool HasTable(const QString &table) override;

    QByteArray ReadList(const QString &name, bool *found) override;
    void WriteList(const QString &name, const QByteArray &bytes) override;

    void Begin() override;
    void Commit() override;
    void Rollback() override;
    bool InTransaction() const override { return txDepth_ > 0; }
    void BeginStep() override;
    void EndStep(bool keep) override;

    void Close() override;
    bool IsOpen() const override { return conn_ != nullptr; }
    qint64 DataVersion(const QString &) override { return -1; }

    // The program's SQL as the server takes it (also used for the engine's own statements).
    QString Translate(const QString &sql) const;

private:
    void connect();
    // Runs one statement; inside a transaction a failing statement is undone alone (a savepoint around
    // it), as on a folder, so the transaction's earlier work stays. Throws EDatabaseError on failure.
    // `binary`: the rows come in the server's binary form (see Select).
    pg_result *run(const QString &what, const QString &shownSql, const QByteArray &text,
                   const std::vector<QByteArray> *params, bool prepared, bool binary = false);
    [[noreturn]] void failWith(pg_result *res, const QString &what, const QString &shownSql);
    void createTable(const QString &name, const QString &columns);
    std::vector<const char *> guardCommands() const;
    pg_result *pipelined(const std::vector<const char *> &guard, const QByteArray &name, bool prepare,
                         const QByteArray &text, int count, const char *const *values, const int *lengths,
                         bool binary, bool *guardFailed, bool *prepareFailed);
    void ensureFunctions();
    void ensureCaseIndex(const QString &sql);

    QString uri_; // as given, password included when the URI carries one
    pg_conn *conn_ = nullptr;
    bool icu_ = false;
    bool functionsMade_ = false;
    int txDepth_ = 0;
    std::vector<bool> steps_; // per open step: true when it is a savepoint inside a transaction
    // Inside a transaction every statement runs under a savepoint of its own; `guardOpen_` while one is
    // set, `guardUsed_` once a statement succeeded under it (it must then be renewed before the next).
    bool guardOpen_ = false;
    bool guardUsed_ = false;
    // Transaction and savepoint commands not sent yet: they go to the server with the next statement
    // (in the same round trip), or with the commit. While the first is BEGIN nothing of the transaction
    // has reached the server.
    std::vector<const char *> pending_;
    QHash<QString, QByteArray> prepared_; // engine statement text -> prepared statement name
    int preparedSeq_ = 0;
    QHash<QString, std::vector<ColumnInfo>> columns_;
    mutable QHash<QString, QString> translated_;
    // Selects whose rows hold a type that is read as text only (see Select).
    QSet<QByteArray> textOnly_;
    // Columns (table.column) whose lower-case index was looked after on this connection.
    QSet<QString> caseIndexed_;
};

// The start of the comment a table made by the engine carries: the program's own column list follows.
inline constexpr const char *kProgramColumnsTag = "Larderly columns: ";
// A table of the program as the server names it (lower case, without ".db").
QString PgTableName(const QString &table);
// The program's CREATE TABLE column list in the server's words (autoinc an identity key, char(n) cut
// to its width, Float a double).
QString PgColumns(const QString &columns);
// A libpq connection of its own to the server, for the engine's whole-table work (backup, restore);
// its password found as for every connection. Throws EDatabaseError naming the server.
pg_conn *ConnectToServer(const QString &uri);

// A password for a server, kept in this process's memory only (never written anywhere); used when the
// URI, libpq's password file, service file and environment give none.
void SetDatabasePassword(const QString &uri, const QString &password);
// The server's URI with any password taken out: the only form messages show.
QString ShownDatabaseName(const QString &uri);
// The password written in the URI itself, if any.
QString PasswordOfUri(const QString &uri);
// Tries to reach the server named by `uri`: empty when a connection could be made, else what failed, in
// words for the user (host not found, refused, authentication, no such database), never the password.
// `needsPassword` tells that the server asked for a password that was not given.
QString TryServer(const QString &uri, bool *needsPassword = nullptr);
