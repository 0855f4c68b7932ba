/*
 * Copies the program's tables between a PostgreSQL server and SQLite files. A backup reads every
 * table and list inside one read-only snapshot and writes each table to its own SQLite file and
 * each list to a plain file. A restore loads such files back in one server transaction, streaming
 * rows with COPY and then moving each ID counter forward. Before that transaction begins, a record
 * file is written that names the server and a token, and the transaction stores that token; after
 * a crash, FinishServerReplace uses the token to tell whether the commit happened. Server, Rows,
 * File and Stmt each own a handle and release it when they go out of scope, so a thrown
 * EDatabaseError leaves nothing open.
 */
#include "engine/PgTables.h"
#include "engine/Connection.h"
#include "engine/PgConnection.h"
#include "engine/SqliteConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

namespace {

// Type numbers of the server's built-in types the program's tables use.
constexpr unsigned kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700,
                   kChar = 1042, kVarchar = 1043;

bool isIntegerType(unsigned oid) {
    return oid == kInt8 || oid == kInt2 || oid == kInt4;
}
// Integer types count as numbers too, so a branch that tests this after isIntegerType is left with
// the float types and numeric.
bool isNumberType(unsigned oid) {
    return isIntegerType(oid) || oid == kFloat4 || oid == kFloat8 || oid == kNumeric;
}

// How long a restore waits for another installation's lock on a table, as a folder waits for a file.
constexpr const char *kLockTimeout = "10s";

QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

// A server connection of its own, closed when it goes (an open transaction is then rolled back).
class Server {
public:
    // shown_ is declared before conn_, so it is set first. Every message that fail builds names
    // the server by this shown name, never by the URI itself.
    explicit Server(const QString &uri) : shown_(ShownDatabaseName(uri)), conn_(ConnectToServer(uri)) {}
    ~Server() {
        if (conn_)
            PQfinish(conn_);
    }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    PGconn *get() const { return conn_; }
    const QString &shown() const { return shown_; }
    // ReplaceServerTables uses this to tell a commit the server refused from one whose reply was
    // lost with the connection.
    bool lost() const { return PQstatus(conn_) == CONNECTION_BAD; }

    // A statement's result, cleared when it goes.
    struct Rows {
        // Owned by this object; copying is deleted so that a result is cleared only once.
        PGresult *res = nullptr;
        explicit Rows(PGresult *r) : res(r) {}
        ~Rows() {
            if (res)
                PQclear(res);
        }
        Rows(const Rows &) = delete;
        Rows &operator=(const Rows &) = delete;
        int count() const { return PQntuples(res); }
        bool null(int row, int col) const { return PQgetisnull(res, row, col); }
        QString text(int row, int col) const { return QString::fromUtf8(PQgetvalue(res, row, col), PQgetlength(res, row, col)); }
        QByteArray bytes(int row, int col) const { return QByteArray(PQgetvalue(res, row, col), PQgetlength(res, row, col)); }
    };

    // Runs one statement with text parameters; `binary` asks for the results as raw bytes. Throws
    // EDatabaseError beginning with `what`.
    std::unique_ptr<Rows> run(const QString &what, const QString &sql, const std::vector<QByteArray> &params = {},
                              bool binary = false) {
        // A null QByteArray is sent as SQL NULL; an empty but non-null one is sent as an empty
        // string.
        std::vector<const char *> values;
        std::vector<int> lengths;
        for (const QByteArray &p : params) {
            values.push_back(p.isNull() ? nullptr : p.constData());
            lengths.push_back(static_cast<int>(p.size()));
        }
        const QByteArray text = sql.toUtf8();
        // The parameters are in text format, so libpq goes by their terminating zero and ignores
        // the lengths. The result is wrapped before its status is checked, so it is cleared even
        // when fail throws.
        auto rows = std::make_unique<Rows>(PQexecParams(conn_, text.constData(), static_cast<int>(params.size()), nullptr,
                                                        values.data(), lengths.data(), nullptr, binary ? 1 : 0));
        const ExecStatusType st = PQresultStatus(rows->res);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
            fail(what, rows->res);
        return rows;
    }
    // The primary message of the result comes first. When there is no result, as after a failed
    // PQsendQuery, or it carries no message, the connection's own error text is used instead.
    [[noreturn]] void fail(const QString &what, PGresult *res) {
        QString msg = res ? QString::fromUtf8(PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY)) : QString();
        if (msg.isEmpty())
            msg = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
        const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        const QByteArray code = state ? QByteArray(state) : QByteArray();
        // These three SQLSTATE codes become the "locked by another user" wording. For example:
        // "Cannot restore the table X on the database server Y: the table is locked by another
        // user (…)".
        if (code == "55P03" || code == "40P01" || code == "40001")
            msg = QStringLiteral("the table is locked by another user (%1)").arg(msg);
        throw EDatabaseError(QStringLiteral("%1 on the database server %2: %3").arg(what, shown_, msg));
    }

private:
    QString shown_;
    PGconn *conn_;
};

// An SQLite table file, closed when it goes.
struct File {
    sqlite3 *db = nullptr;
    QString name;
    // On failure, fail reads SQLite's error text from db when it was set, and otherwise reports
    // "out of memory".
    File(const QString &path, int flags) : name(path) {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) != SQLITE_OK)
            fail(QStringLiteral("Cannot open"));
    }
    ~File() {
        if (db)
            sqlite3_close_v2(db);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    [[noreturn]] void fail(const QString &what) const {
        throw EDatabaseError(QStringLiteral("%1 the table file %2: %3")
                                 .arg(what, native(name), db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory")));
    }
    // sqlite3_exec runs every statement in the text, so several statements joined by semicolons
    // can be sent in one call. Any error is reported as "Cannot write".
    void exec(const QString &sql) const {
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(QStringLiteral("Cannot write"));
    }
    // The caller owns the returned statement and wraps it in a Stmt so that it is finalized.
    sqlite3_stmt *prepare(const QString &sql) const {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
            fail(QStringLiteral("Cannot read"));
        return st;
    }
};

// A prepared SQLite statement, finalized when it goes.
struct Stmt {
    sqlite3_stmt *st;
    explicit Stmt(sqlite3_stmt *s) : st(s) {}
    // sqlite3_finalize does nothing when given a null statement.
    ~Stmt() { sqlite3_finalize(st); }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    QString text(int col) const {
        // sqlite3_column_bytes is called after sqlite3_column_text, so it gives the length of the
        // UTF-8 text. A NULL value gives a null QString.
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
        return t ? QString::fromUtf8(t, sqlite3_column_bytes(st, col)) : QString();
    }
};

// What the server tells of a table's column.
struct ServerColumn {
    QString name;     // as the server keeps it (lower case)
    QString type;     // format_type: "character varying(64)", "double precision", ...
    unsigned oid = 0; // the type's number
    // Zero when the type has no length limit or is not a character type.
    int width = 0;    // varchar(n): n
    // True for an identity column, whose values come from a sequence on the server.
    bool identity = false;
};

// The columns of a table of the server, in their order; empty when it has no such table.
std::vector<ServerColumn> serverColumns(Server &server, const QString &key) {
    // to_regclass gives NULL for a table that does not exist, so the query returns no rows instead
    // of failing. relkind keeps only ordinary and partitioned tables; attnum > 0 leaves out system
    // columns, and dropped columns are skipped.
    auto rows = server.run(QStringLiteral("Cannot read the columns of %1").arg(key),
                           QStringLiteral("SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.atttypid::int, "
                                          "a.atttypmod, a.attidentity <> '' FROM pg_attribute a "
                                          "JOIN pg_class c ON c.oid = a.attrelid AND c.relkind IN ('r', 'p') "
                                          "WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 AND NOT a.attisdropped "
                                          "ORDER BY a.attnum"),
                           {QuoteIdent(key).toUtf8()});
    std::vector<ServerColumn> out;
    for (int r = 0; r < rows->count(); ++r) {
        ServerColumn c;
        c.name = rows->text(r, 0);
        c.type = rows->text(r, 1);
        c.oid = static_cast<unsigned>(rows->text(r, 2).toUInt());
        const int mod = rows->text(r, 3).toInt();
        // The type modifier of a length-limited character type is the length plus 4: varchar(64)
        // has 68, giving width 64. An unlimited varchar has -1, so its width stays 0.
        if ((c.oid == kVarchar || c.oid == kChar) && mod > 4)
            c.width = mod - 4;
        // The server writes a boolean as "t" or "f" in text results.
        c.identity = rows->text(r, 4) == QLatin1String("t");
        out.push_back(c);
    }
    return out;
}

// The top-level parts of a column list ("a char(2), b Float" -> "a char(2)", " b Float").
QStringList columnDefinitions(const QString &columns) {
    // Splits only at commas that are outside parentheses and quotes. "a numeric(8,2), b text"
    // gives two parts, because the comma inside the parentheses is kept. A quote ends at the next
    // occurrence of the same quote character. Parts keep their leading spaces, and a blank last
    // part is dropped, so empty input gives an empty list.
    QStringList defs;
    QString current;
    int depth = 0;
    QChar quote;
    for (QChar c : columns) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            defs << current;
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.trimmed().isEmpty())
        defs << current;
    return defs;
}

// The column name a definition begins with, in lower case.
QString definedName(const QString &definition) {
    // ' "Best Before" date' gives "best before". A quote with no closing quote takes the rest of
    // the text. A definition that starts with no identifier gives an empty name.
    const QString d = definition.trimmed();
    if (d.startsWith(QLatin1Char('"'))) {
        const qsizetype end = d.indexOf(QLatin1Char('"'), 1);
        return d.mid(1, end > 0 ? end - 1 : -1).toLower();
    }
    static const QRegularExpression word(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*"));
    return word.match(d).captured(0).toLower();
}

// The column list the program gave when it made a table on a folder, for a server table: the one the
// engine kept with the table when it still names the server's columns, else written from the server's
// own types as the program writes them.
QString programColumns(const QString &comment, const std::vector<ServerColumn> &columns) {
    // The kept list is used only when its names equal the server's column names,
    // case-insensitively and in the same order. If a restore has since added a column, the counts
    // differ and the list is written again from the server's types.
    const QString tag = QLatin1String(kProgramColumnsTag);
    if (comment.startsWith(tag)) {
        const QString kept = comment.mid(tag.size());
        QStringList names;
        for (const QString &d : columnDefinitions(kept))
            names << definedName(d);
        bool same = names.size() == static_cast<qsizetype>(columns.size());
        for (size_t i = 0; same && i < columns.size(); ++i)
            same = names.at(static_cast<qsizetype>(i)) == columns[i].name.toLower();
        if (same)
            return kept;
    }
    static const QRegularExpression plainName(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    QStringList defs;
    for (const ServerColumn &c : columns) {
        QString type = c.type;
        // Identity becomes autoinc; varchar or char(n) becomes char(n), or text when it has no
        // limit; the float types become Float; the integer types become integer. Any other type,
        // such as numeric(8,2) or boolean, keeps the server's format_type text.
        if (c.identity)
            type = QStringLiteral("autoinc");
        else if (c.oid == kVarchar || c.oid == kChar)
            type = c.width > 0 ? QStringLiteral("char(%1)").arg(c.width) : QStringLiteral("text");
        else if (c.oid == kFloat8 || c.oid == kFloat4)
            type = QStringLiteral("Float");
        else if (isIntegerType(c.oid))
            type = QStringLiteral("integer");
        // Only plain lower-case names stay unquoted, so a name such as "Best Before" is quoted.
        defs << (plainName.match(c.name).hasMatch() ? c.name : QuoteIdent(c.name)) + QLatin1Char(' ') + type;
    }
    return defs.join(QStringLiteral(", "));
}

// The column list of an SQLite table's CREATE TABLE text, in the program's words (SQLite's key type
// written as autoinc again), so that the server table made from it is the one the program makes.
QString programColumnsOfSqlite(const QString &createSql) {
    // Takes the text between the first '(' and the last ')'. "CREATE TABLE t (id INTEGER PRIMARY
    // KEY AUTOINCREMENT, n char(2))" gives "id autoinc, n char(2)". Text without such a pair gives
    // an empty string.
    const qsizetype open = createSql.indexOf(QLatin1Char('('));
    const qsizetype close = createSql.lastIndexOf(QLatin1Char(')'));
    if (open < 0 || close <= open)
        return QString();
    QString columns = createSql.mid(open + 1, close - open - 1);
    static const QRegularExpression key(QStringLiteral("\\bINTEGER\\s+PRIMARY\\s+KEY\\s+AUTOINCREMENT\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    columns.replace(key, QStringLiteral("autoinc"));
    return columns;
}

// Flushes the folder's entry list, so that a record file's renaming or removal survives a crash. A
// folder that cannot be opened is passed over.
void syncFolder(const QString &folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// ---- the record of a restore into a server
//
// The server's commit is the restore's commit. The record, written (durably) before the server
// transaction begins, names the server and a token that the transaction stores with the tables; after
// a crash the token on the server tells whether the commit happened.

const QByteArray kRecordHeader = "larderly server restore";

// One record: the server's shown name, the token, and whether the commit is known to have
// happened.
struct ServerRecord {
    QString uri, token;
    bool committed = false;
};

// Four lines: header, server, token, and "committed" or "pending". QSaveFile writes a temporary
// file and puts it in place on commit, so a reader finds either the old whole record or the new
// one.
void writeRecord(const QString &file, const ServerRecord &r) {
    QSaveFile out(file);
    const QByteArray text = kRecordHeader + '\n' + r.uri.toUtf8() + '\n' + r.token.toUtf8() + '\n' +
                            (r.committed ? "committed" : "pending") + '\n';
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        throw EDatabaseError(QStringLiteral("Cannot write file \"%1\". %2").arg(native(file), out.errorString()));
    syncFolder(QFileInfo(file).absolutePath());
}

// Gives false for a missing or unreadable file, a wrong header, or fewer than four lines. Any
// state other than "committed" is read as pending.
bool readRecord(const QString &file, ServerRecord &r) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = in.readAll().split('\n');
    if (lines.size() < 4 || lines.at(0) != kRecordHeader)
        return false;
    r.uri = QString::fromUtf8(lines.at(1));
    r.token = QString::fromUtf8(lines.at(2));
    r.committed = lines.at(3) == "committed";
    return true;
}

// A file that is already gone is not an error; a failure to remove is not reported.
void removeRecord(const QString &file) {
    QFile::remove(file);
    syncFolder(QFileInfo(file).absolutePath());
}

// ---- rows of an SQLite file into a server table

// The characters of `text` beyond `width` cut off (counted as the server counts them, by character).
QString cutToWidth(const QString &text, int width) {
    // QString counts UTF-16 units, but the server counts characters, hence the second check on
    // code points. With width 3, "ab😀" is 4 units but 3 characters, so it is kept whole. A width
    // of 0 or less means no limit.
    if (width <= 0 || text.size() <= width)
        return text;
    const QList<uint> chars = text.toUcs4();
    if (chars.size() <= width)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData()), width);
}

// One value in COPY's text format.
void appendCopyText(QByteArray &line, const QByteArray &utf8) {
    // A tab or newline would otherwise end the field or the row. Doubling the backslash keeps a
    // literal "\N" in the data from being read as NULL. Bytes of multi-byte UTF-8 characters never
    // equal these ASCII values, so they pass through unchanged.
    for (char ch : utf8) {
        switch (ch) {
        case '\\': line += "\\\\"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        case '\t': line += "\\t"; break;
        default: line += ch;
        }
    }
}

// 42.0 gives "42" through the long long path. 0.1 gives "0.10000000000000001": seventeen
// significant digits, enough to read back the same double.
QByteArray numberText(double v) {
    char buf[40];
    if (v == std::floor(v) && std::fabs(v) < 9e15)
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
    else
        std::snprintf(buf, sizeof buf, "%.17g", v);
    return QByteArray(buf);
}

// Runs inside the caller's transaction. It finds the table in the file, creates or empties the
// server table, matches the columns, sends the rows with COPY, and moves the ID counter forward.
// done counts rows across all tables, for progress.
void restoreTable(Server &server, const QString &table, const QString &path, qint64 &done, qint64 total,
                  const std::function<void(qint64, qint64)> &progress) {
    const QString what = QStringLiteral("Cannot restore the table %1").arg(table);
    File file(path, SQLITE_OPEN_READONLY);
    QString fileTable, createSql;
    {
        // The name is matched case-insensitively; the file's own spelling is kept for later
        // queries on the file.
        Stmt st(file.prepare(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND lower(name) = lower(?1)")));
        const QByteArray t = table.toUtf8();
        sqlite3_bind_text(st.st, 1, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st.st) != SQLITE_ROW)
            throw EDatabaseError(QStringLiteral("%1: the file %2 holds no such table.").arg(what, native(path)));
        fileTable = st.text(0);
        createSql = st.text(1);
    }
    struct FileColumn {
        QString name, type;
        bool key = false;
    };
    std::vector<FileColumn> fileColumns;
    {
        Stmt st(file.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(QuoteIdent(fileTable))));
        while (sqlite3_step(st.st) == SQLITE_ROW)
            fileColumns.push_back({st.text(1), st.text(2), sqlite3_column_int(st.st, 5) != 0});
    }

    const QString key = PgTableName(table);
    std::vector<ServerColumn> columns = serverColumns(server, key);
    // A table missing on the server is made from the file's own CREATE text. The program's column
    // list is stored after the tag as the table's comment, so that a later backup gives the same
    // list back (see programColumns). Single quotes are doubled for the SQL literal.
    if (columns.empty()) {
        const QString program = programColumnsOfSqlite(createSql);
        server.run(what, QStringLiteral("CREATE TABLE %1 (%2)").arg(QuoteIdent(key), PgColumns(program)));
        QString comment = program;
        comment.replace(QLatin1Char('\''), QLatin1String("''"));
        server.run(what, QStringLiteral("COMMENT ON TABLE %1 IS '%2%3'").arg(QuoteIdent(key), QLatin1String(kProgramColumnsTag), comment));
    } else {
        // Other installations wait for the restore to commit before they write to the table again; the
        // rows of the table are then those of the backup.
        server.run(what, QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(QuoteIdent(key)));
        for (const FileColumn &fc : fileColumns) {
            bool known = false;
            for (const ServerColumn &sc : columns)
                known = known || sc.name.compare(fc.name, Qt::CaseInsensitive) == 0;
            if (known)
                continue;
            // A column the server's table lacks is added, so that nothing of the backup is left out.
            if (fc.key)
                throw EDatabaseError(QStringLiteral("%1: its key column %2 is not the server table's.").arg(what, fc.name));
            server.run(what, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                                 .arg(QuoteIdent(key), PgColumns(QuoteIdent(fc.name) + QLatin1Char(' ') + fc.type)));
        }
        // The old rows go inside the transaction and come back if it rolls back.
        server.run(what, QStringLiteral("DELETE FROM %1").arg(QuoteIdent(key)));
    }
    // Read again after CREATE or ALTER, so that target points at the table as it now is, added
    // columns included.
    columns = serverColumns(server, key);

    // Each column of the file, matched to the server's column of that name.
    std::vector<const ServerColumn *> target;
    // names holds the server's spelling and selected the file's, in the same order, so that column
    // i of the SELECT feeds column i of the COPY.
    QStringList names, selected;
    int idColumn = -1;
    for (const FileColumn &fc : fileColumns) {
        const ServerColumn *match = nullptr;
        for (const ServerColumn &sc : columns)
            if (sc.name.compare(fc.name, Qt::CaseInsensitive) == 0)
                match = &sc;
        if (!match)
            throw EDatabaseError(QStringLiteral("%1: the server's table has no column %2.").arg(what, fc.name));
        // idColumn is a position in the file's column order, which the SELECT and COPY keep. If
        // several columns are identity columns, the last one wins.
        if (match->identity)
            idColumn = static_cast<int>(target.size());
        target.push_back(match);
        names << QuoteIdent(match->name);
        selected << QuoteIdent(fc.name);
    }

    PGconn *pg = server.get();
    {
        // PQexec is used directly because a started COPY reports PGRES_COPY_IN, which run would
        // treat as a failure. The result is cleared in this inner block, before any data is sent.
        auto copy = std::make_unique<Server::Rows>(
            PQexec(pg, QStringLiteral("COPY %1 (%2) FROM STDIN").arg(QuoteIdent(key), names.join(QStringLiteral(", "))).toUtf8().constData()));
        if (PQresultStatus(copy->res) != PGRES_COPY_IN)
            server.fail(what, copy->res);
    }
    Stmt rows(file.prepare(QStringLiteral("SELECT %1 FROM %2").arg(selected.join(QStringLiteral(", ")), QuoteIdent(fileTable))));
    QByteArray buffer;
    buffer.reserve(1 << 20);
    // A value the server cannot keep stops the restore; the copy is ended first, so that the message
    // is the file's and not the broken copy's.
    auto abandon = [&](const QString &why) {
        // Ending the COPY with an error message makes the server fail it. The results are then
        // drained so the connection is idle again, and the throw rolls back the whole transaction
        // once the Server is destroyed.
        PQputCopyEnd(pg, "restore refused");
        while (PGresult *r = PQgetResult(pg))
            PQclear(r);
        throw EDatabaseError(QStringLiteral("%1: %2 Nothing was restored.").arg(what, why));
    };
    auto send = [&] {
        // PQputCopyData returns 1 on success. Any other value ends the restore with the
        // connection's error text.
        if (PQputCopyData(pg, buffer.constData(), static_cast<int>(buffer.size())) != 1)
            abandon(QString::fromUtf8(PQerrorMessage(pg)).trimmed());
        buffer.clear();
    };
    int rc;
    while ((rc = sqlite3_step(rows.st)) == SQLITE_ROW) {
        for (size_t i = 0; i < target.size(); ++i) {
            if (i > 0)
                buffer += '\t';
            const int col = static_cast<int>(i);
            const int kind = sqlite3_column_type(rows.st, col);
            if (kind == SQLITE_NULL) {
                buffer += "\\N";
                continue;
            }
            const ServerColumn &sc = *target[i];
            // An integer value in an integer column goes through exactly as an int64. Text or
            // float values go the double path below and must be whole.
            if (isIntegerType(sc.oid) && kind == SQLITE_INTEGER) {
                buffer += QByteArray::number(sqlite3_column_int64(rows.st, col));
            } else if (isNumberType(sc.oid)) {
                double v = 0;
                if (kind == SQLITE_INTEGER || kind == SQLITE_FLOAT) {
                    v = sqlite3_column_double(rows.st, col);
                } else {
                    // Text in a number column is trimmed and parsed: " 12.5 " gives 12.5. "abc",
                    // or an infinite value, stops the restore with the row's ID when the table has
                    // an identity column.
                    const QString t = rows.text(col).trimmed();
                    if (t.isEmpty()) { // nothing written: read as 0 on either back end
                        buffer += "\\N";
                        continue;
                    }
                    bool ok = false;
                    v = t.toDouble(&ok);
                    if (!ok || !std::isfinite(v)) {
                        // rows.text(idColumn) reads the ID of the current row, because idColumn
                        // indexes the selected columns.
                        const QString id = idColumn >= 0 ? rows.text(idColumn) : QString();
                        abandon(QStringLiteral("the row%1 holds \"%2\" in the column %3, where a number belongs.")
                                    .arg(id.isEmpty() ? QString() : QStringLiteral(" with ID ") + id, t, fileColumns[i].name));
                    }
                }
                // 2.5 in an integer column is refused; 3.0 passes and is sent as "3".
                if (isIntegerType(sc.oid) && v != std::floor(v))
                    abandon(QStringLiteral("the row holds %1 in the column %2, where a whole number belongs.")
                                .arg(v)
                                .arg(fileColumns[i].name));
                buffer += numberText(v);
            } else if (sc.oid == kBool) {
                // SQLite converts text to a number here, so "abc" reads as 0 and becomes f.
                buffer += sqlite3_column_double(rows.st, col) != 0 ? "t" : "f";
            } else {
                // Any other type goes as text, cut to the server's width and escaped for COPY.
                appendCopyText(buffer, cutToWidth(rows.text(col), sc.width).toUtf8());
            }
        }
        buffer += '\n';
        // The buffer is sent once it passes 1044480 bytes (1 MiB less 4096), which keeps the
        // memory used near the size reserved above.
        if (buffer.size() > (1 << 20) - 4096)
            send();
        // done counts every row across tables, but progress is reported only every 1000th row.
        if (progress && (++done % 1000) == 0)
            progress(done, total);
    }
    // A read error in the file ends the COPY the same way as a refused value.
    if (rc != SQLITE_DONE)
        abandon(QStringLiteral("the file %1 cannot be read (%2).").arg(native(path), QString::fromUtf8(sqlite3_errmsg(file.db))));
    if (!buffer.isEmpty())
        send();
    if (PQputCopyEnd(pg, nullptr) != 1)
        throw EDatabaseError(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(PQerrorMessage(pg)).trimmed()));
    {
        // The first result after the COPY ends tells whether the server kept the rows. Any further
        // results are drained so the connection can take the next statement.
        Server::Rows result(PQgetResult(pg));
        const bool ok = PQresultStatus(result.res) == PGRES_COMMAND_OK;
        while (PGresult *r = PQgetResult(pg))
            PQclear(r);
        if (!ok)
            server.fail(what, result.res); // cleared by `result` on the way out
    }

    // The table's ID counter moves past every ID the backup holds, and past the last one its file had
    // handed out, so that new rows never take the ID of a row that was deleted before the backup
    // (the stock history names items by ID). It never moves back: the server does not undo a counter's
    // move with the transaction, and a restore that fails must leave no counter below the rows kept.
    if (idColumn >= 0) {
        // last becomes the largest of the file's highest ID and its sqlite_sequence entry. A file
        // with no sqlite_sequence table fails to prepare that query, and the step is skipped.
        const QString idName = fileColumns[static_cast<size_t>(idColumn)].name;
        qint64 last = 0;
        {
            Stmt st(file.prepare(QStringLiteral("SELECT max(%1) FROM %2").arg(QuoteIdent(idName), QuoteIdent(fileTable))));
            if (sqlite3_step(st.st) == SQLITE_ROW)
                last = sqlite3_column_int64(st.st, 0);
        }
        sqlite3_stmt *seq = nullptr;
        if (sqlite3_prepare_v2(file.db, "SELECT seq FROM sqlite_sequence WHERE lower(name) = lower(?1)", -1, &seq, nullptr) == SQLITE_OK) {
            Stmt st(seq);
            const QByteArray t = fileTable.toUtf8();
            sqlite3_bind_text(st.st, 1, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(st.st) == SQLITE_ROW)
                last = std::max<qint64>(last, sqlite3_column_int64(st.st, 0));
        }
        // n is the larger of last and the sequence's last value; with n > 0 the next ID is n + 1,
        // otherwise it is 1. For example, file max 40, file counter 57 and server sequence 30 give
        // setval 57, so the next ID is 58. The parameters are the quoted table name, the column
        // name and last.
        server.run(what,
                   QStringLiteral("SELECT CASE WHEN n > 0 THEN setval(s, n, true) ELSE setval(s, 1, false) END FROM "
                                  "(SELECT s, greatest($3::bigint, coalesce(pg_sequence_last_value(s), 0)) AS n FROM "
                                  "(SELECT pg_get_serial_sequence($1, $2)::regclass AS s) a) b"),
                   {QuoteIdent(key).toUtf8(), target[static_cast<size_t>(idColumn)]->name.toUtf8(), QByteArray::number(last)});
    }
}

} // namespace

QStringList SnapshotServerTables(const QString &uri, const QStringList &tables, const QStringList &lists,
                                 const QString &target) {
    // Returns the names of the files written, without their folder. A table the server does not
    // have is skipped, and so is a list it lacks.
    Server server(uri);
    const QString dir = target.endsWith(QLatin1Char('/')) ? target : target + QLatin1Char('/');
    // One snapshot for every table and list: a command of another installation that changed several of
    // them is in all of the copies or in none.
    server.run(QStringLiteral("Cannot start the backup"),
               QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
    QStringList written;
    for (const QString &table : tables) {
        const QString what = QStringLiteral("Cannot back up the table %1").arg(table);
        const QString key = PgTableName(table);
        const std::vector<ServerColumn> columns = serverColumns(server, key);
        if (columns.empty())
            continue;
        QString comment;
        {
            auto rows = server.run(what, QStringLiteral("SELECT obj_description(to_regclass($1), 'pg_class')"),
                                   {QuoteIdent(key).toUtf8()});
            if (rows->count() > 0 && !rows->null(0, 0))
                comment = rows->text(0, 0);
        }
        // Rows are read in ID order. lastId is the sequence's last value; the server gives NULL
        // when the sequence was never used, and lastId then stays 0.
        QString order;
        qint64 lastId = 0;
        for (const ServerColumn &c : columns) {
            if (!c.identity)
                continue;
            order = QStringLiteral(" ORDER BY ") + QuoteIdent(c.name);
            auto rows = server.run(what, QStringLiteral("SELECT pg_sequence_last_value(pg_get_serial_sequence($1, $2)::regclass)"),
                                   {QuoteIdent(key).toUtf8(), c.name.toUtf8()});
            if (rows->count() > 0 && !rows->null(0, 0))
                lastId = rows->text(0, 0).toLongLong();
        }

        const QString path = dir + table + QStringLiteral(".db");
        // An older file of that name is removed, so that CREATE TABLE starts on an empty file.
        QFile::remove(path);
        File file(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // A file of the archive in the making: written once, never shared, so no journal is needed.
        file.exec(QStringLiteral("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN"));
        // The program's column list for the table is turned into SQLite's column text by
        // SqliteColumns.
        file.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(QuoteIdent(table), SqliteColumns(programColumns(comment, columns))));
        QStringList names, marks;
        for (size_t i = 0; i < columns.size(); ++i) {
            names << QuoteIdent(columns[i].name);
            // Numbered marks ?1 … ?n bind to columns by position.
            marks << QStringLiteral("?%1").arg(i + 1);
        }
        Stmt insert(file.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                     .arg(QuoteIdent(table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))));
        // The rows one at a time, so that a large table is never held whole in memory.
        PGconn *pg = server.get();
        const QByteArray select =
            QStringLiteral("SELECT %1 FROM %2%3").arg(names.join(QStringLiteral(", ")), QuoteIdent(key), order).toUtf8();
        // In single-row mode, each row arrives as its own result with PGRES_SINGLE_TUPLE, and a
        // final PGRES_TUPLES_OK carries no rows.
        if (!PQsendQuery(pg, select.constData()) || !PQsetSingleRowMode(pg))
            server.fail(what, nullptr);
        qint64 maxId = 0;
        bool failed = false;
        QString failure;
        while (PGresult *res = PQgetResult(pg)) {
            Server::Rows row(res);
            const ExecStatusType st = PQresultStatus(res);
            // After a failure, the loop still drains every remaining result, so the connection
            // stays usable until the throw below.
            if (st == PGRES_TUPLES_OK || failed)
                continue;
            if (st != PGRES_SINGLE_TUPLE) {
                failed = true;
                failure = QString::fromUtf8(PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY));
                continue;
            }
            for (size_t i = 0; i < columns.size(); ++i) {
                const int c = static_cast<int>(i), p = c + 1;
                if (PQgetisnull(res, 0, c)) {
                    sqlite3_bind_null(insert.st, p);
                    continue;
                }
                const char *v = PQgetvalue(res, 0, c);
                const unsigned oid = columns[i].oid;
                // The values arrive as text: integers are read with strtoll and other numbers
                // (numeric included) with strtod; a boolean is true when its text starts with 't'.
                if (isIntegerType(oid)) {
                    const qint64 n = std::strtoll(v, nullptr, 10);
                    sqlite3_bind_int64(insert.st, p, n);
                    if (columns[i].identity)
                        maxId = std::max(maxId, n);
                } else if (isNumberType(oid)) {
                    sqlite3_bind_double(insert.st, p, std::strtod(v, nullptr));
                } else if (oid == kBool) {
                    sqlite3_bind_int(insert.st, p, v[0] == 't' ? 1 : 0);
                } else {
                    sqlite3_bind_text(insert.st, p, v, PQgetlength(res, 0, c), SQLITE_TRANSIENT);
                }
            }
            if (sqlite3_step(insert.st) != SQLITE_DONE) {
                failed = true;
                failure = QString::fromUtf8(sqlite3_errmsg(file.db));
            }
            sqlite3_reset(insert.st);
        }
        if (failed)
            throw EDatabaseError(QStringLiteral("%1 on the database server %2: %3").arg(what, server.shown(), failure));
        // The last ID the server handed out, as the file's own counter keeps it.
        if (lastId > maxId)
            file.exec(QStringLiteral("UPDATE sqlite_sequence SET seq = %1 WHERE name = '%2'; "
                                     "INSERT INTO sqlite_sequence (name, seq) SELECT '%2', %1 "
                                     "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = '%2')")
                          .arg(lastId)
                          .arg(QString(table).replace(QLatin1Char('\''), QLatin1String("''"))));
        file.exec(QStringLiteral("COMMIT"));
        written << QFileInfo(path).fileName();
    }

    // The lists table may not exist; there are then no lists to back up. Each list is fetched in
    // binary, so its bytea content arrives as raw bytes instead of escaped text.
    auto hasLists = server.run(QStringLiteral("Cannot back up the lists"),
                               QStringLiteral("SELECT to_regclass('larderly_lists') IS NOT NULL"));
    if (hasLists->text(0, 0) == QLatin1String("t")) {
        for (const QString &name : lists) {
            auto rows = server.run(QStringLiteral("Cannot back up the list %1").arg(name),
                                   QStringLiteral("SELECT content FROM larderly_lists WHERE name = $1"),
                                   {name.toUtf8()}, true);
            if (rows->count() == 0)
                continue;
            QFile out(dir + name);
            const QByteArray bytes = rows->bytes(0, 0);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
                throw EDatabaseError(QStringLiteral("Cannot create file \"%1\". %2").arg(native(dir + name), out.errorString()));
            written << name;
        }
    }
    // Only reads were done, so ROLLBACK just ends the snapshot.
    server.run(QStringLiteral("Cannot end the backup"), QStringLiteral("ROLLBACK"));
    return written;
}

// The pending record is written before anything happens on the server. After BEGIN, a lock
// timeout, an advisory lock on the token and the restores table come first. Then the rows are
// counted, each table is restored, the lists are upserted, the token is inserted and the
// transaction commits. Only after that is the record marked committed and the token removed. files
// maps table names to SQLite paths; lists maps names to file paths.
void ReplaceServerTables(const QString &uri, const std::map<QString, QString> &files,
                         const std::map<QString, QString> &lists, const QString &record,
                         const std::function<void(qint64, qint64)> &progress) {
    ServerRecord rec;
    rec.uri = ShownDatabaseName(uri);
    // Id128 gives 32 hex digits without braces or dashes.
    rec.token = QUuid::createUuid().toString(QUuid::Id128);
    writeRecord(record, rec);
    // True once the commit's outcome might be "committed"; while it is false, a failure removes
    // the record, since the server then changed nothing.
    bool commitSent = false;
    try {
        Server server(uri);
        const QString what = QStringLiteral("Cannot restore the backup");
        server.run(what, QStringLiteral("BEGIN"));
        // SET LOCAL lasts only for this transaction. A wait beyond it fails with a lock error,
        // which fail reports as a table locked by another user.
        server.run(what, QStringLiteral("SET LOCAL lock_timeout = '%1'").arg(QLatin1String(kLockTimeout)));
        // Held until the commit: whoever asks the server later about this restore waits for its end.
        server.run(what, QStringLiteral("SELECT pg_advisory_xact_lock(hashtext($1))"), {rec.token.toUtf8()});
        server.run(what, QStringLiteral("CREATE TABLE IF NOT EXISTS larderly_restores (token varchar(64) PRIMARY KEY, "
                                        "made timestamptz NOT NULL DEFAULT now())"));
        qint64 total = 0, done = 0;
        // The total for progress is counted first. A file lacking its table adds nothing to it
        // here, and restoreTable later refuses that file.
        for (const auto &[table, path] : files) {
            File file(path, SQLITE_OPEN_READONLY);
            Stmt st(file.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND lower(name) = lower('%1')")
                                     .arg(QString(table).replace(QLatin1Char('\''), QLatin1String("''")))));
            if (sqlite3_step(st.st) == SQLITE_ROW) {
                Stmt count(file.prepare(QStringLiteral("SELECT count(*) FROM %1").arg(QuoteIdent(st.text(0)))));
                if (sqlite3_step(count.st) == SQLITE_ROW)
                    total += sqlite3_column_int64(count.st, 0);
            }
        }
        for (const auto &[table, path] : files)
            restoreTable(server, table, path, done, total, progress);
        // Lists are upserted by name, and lists not named are left as they are. The content is
        // sent as base64 text and decoded on the server, because the parameters are text and zero
        // bytes cannot pass in them.
        if (!lists.empty()) {
            server.run(what, QStringLiteral("CREATE TABLE IF NOT EXISTS larderly_lists (name varchar(64) PRIMARY KEY, "
                                            "content bytea NOT NULL)"));
            for (const auto &[name, path] : lists) {
                QFile in(path);
                if (!in.open(QIODevice::ReadOnly))
                    throw EDatabaseError(QStringLiteral("Cannot open file \"%1\". %2").arg(native(path), in.errorString()));
                server.run(QStringLiteral("Cannot restore the list %1").arg(name),
                           QStringLiteral("INSERT INTO larderly_lists (name, content) VALUES ($1, decode($2, 'base64')) "
                                          "ON CONFLICT (name) DO UPDATE SET content = EXCLUDED.content"),
                           {name.toUtf8(), in.readAll().toBase64()});
            }
        }
        // Inserted in the same transaction, the token is on the server exactly when the commit
        // happened.
        server.run(what, QStringLiteral("INSERT INTO larderly_restores (token) VALUES ($1)"), {rec.token.toUtf8()});
        commitSent = true;
        // PQexec is used directly so that the status can be checked before fail is called.
        Server::Rows commit(PQexec(server.get(), "COMMIT"));
        if (PQresultStatus(commit.res) != PGRES_COMMAND_OK) {
            // A refused commit changed nothing; a connection lost meanwhile leaves it unknown, for the
            // record to settle.
            if (!server.lost())
                commitSent = false;
            server.fail(what, commit.res);
        }
        if (progress)
            progress(total, total);
    } catch (...) {
        // When the commit may have happened, the record stays pending so that FinishServerReplace
        // can settle it from the token.
        if (!commitSent)
            removeRecord(record);
        throw;
    }
    // If this write fails, the record stays pending while the token is still on the server, so
    // FinishServerReplace still finds the commit. This is why the token is deleted only
    // afterwards.
    rec.committed = true;
    writeRecord(record, rec);
    // The token has served; a failure to remove it leaves one small row behind.
    try {
        Server server(uri);
        // A fresh connection is used, since the restore's connection has ended. Its errors are
        // swallowed.
        server.run(QString(), QStringLiteral("DELETE FROM larderly_restores WHERE token = $1"), {rec.token.toUtf8()});
    } catch (const EDatabaseError &) {
    }
}

bool IsServerReplaceRecord(const QString &record) {
    QFile in(record);
    // Only the first bytes are compared, so any file that begins with the header counts.
    return in.open(QIODevice::ReadOnly) && in.read(kRecordHeader.size()) == kRecordHeader;
}

// Gives true when the restore committed, and false after removing the record when it did not or
// the record cannot be read. A record already marked committed gives true without asking the
// server.
bool FinishServerReplace(const QString &record) {
    ServerRecord rec;
    if (!readRecord(record, rec)) {
        removeRecord(record);
        return false;
    }
    if (rec.committed)
        return true;
    bool committed = false;
    {
        Server server(rec.uri);
        const QString what = QStringLiteral("Cannot find out whether a restore was completed");
        server.run(what, QStringLiteral("BEGIN"));
        // A restore transaction still running on the server (its program killed a moment ago) ends first.
        server.run(what, QStringLiteral("SELECT pg_advisory_xact_lock(hashtext($1))"), {rec.token.toUtf8()});
        // Without the restores table, no restore was ever committed on this server.
        auto rows = server.run(what, QStringLiteral("SELECT to_regclass('larderly_restores') IS NOT NULL"));
        if (rows->text(0, 0) == QLatin1String("t")) {
            auto found = server.run(what, QStringLiteral("SELECT 1 FROM larderly_restores WHERE token = $1"), {rec.token.toUtf8()});
            committed = found->count() > 0;
        }
        if (committed)
            server.run(what, QStringLiteral("DELETE FROM larderly_restores WHERE token = $1"), {rec.token.toUtf8()});
        server.run(what, QStringLiteral("COMMIT"));
    }
    if (!committed) {
        removeRecord(record);
        return false;
    }
    rec.committed = true;
    writeRecord(record, rec);
    return true;
}
