#pragma once
// The folder back end: one SQLite connection over a database folder. A table file N.db of the folder is attached when a
// statement first uses the table, so statements use bare table names and files no statement names are
// never opened. Files that appear, disappear or are replaced are noticed before the next statement.
// The connection's own main database is a small private file outside the folder: with it SQLite commits
// a transaction that wrote several table files all or nothing.
#include "engine/Connection.h"
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A prepared statement owned by the connection's cache; reset (not finalized) after use.
class Statement {
public:
    Statement(sqlite3_stmt *stmt, sqlite3 *db) : stmt_(stmt), db_(db) {}
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    sqlite3_stmt *get() const { return stmt_; }

private:
    sqlite3_stmt *stmt_;
    sqlite3 *db_;
};


class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(const QString &folder);
    ~SqliteConnection() override;

    void Select(const QString &sql, ResultSet &out, const QString &what) override;
    void SelectVersioned(const QString &sql, ResultSet &out, const QString &what, const QString &table,
                         qint64 &version) override;
    int Run(const QString &sql, const std::vector<const TCell *> &params, const QString &what) override;
    bool ReadRow(const QString &sql, const TCell &param, std::vector<TCell> &out, const QString &what) override;
    qint64 Insert(const QString &sql, const std::vector<const TCell *> &params, const QString &idColumn,
                  const QString &what) override;
    bool HasTable(const QString &table) override;
    sqlite3 *Handle() const { return db_; }

    // Prepares (or takes from the cache) a statement of the program or of the engine, attaching the
    // table files it names. CREATE TABLE (through Exec) makes the table's own file and translates the
    // one dialect difference there: the column type autoinc.
    sqlite3_stmt *Prepare(const QString &sql);
    // Finishes use of a statement from Prepare (resets it and clears its bindings).
    void Release(sqlite3_stmt *stmt);
    // Executes a statement that returns no rows.
    void Exec(const QString &sql) override;

    // Columns of a table as created; throws when the table is unknown.
    const std::vector<ColumnInfo> &Columns(const QString &table) override;

    // Transactions. Nested Begin calls count; only the outermost Commit writes.
    void Begin() override;
    void Commit() override;
    void Rollback() override;
    bool InTransaction() const override { return txDepth_ > 0; }
    // A step of several writes that must be stored together or not at all. Inside a transaction the
    // step is a savepoint, so a failed step is undone while the transaction's earlier work stays;
    // outside one it is a transaction of its own. EndStep(true) keeps the step, EndStep(false) undoes it.
    void BeginStep() override;
    void EndStep(bool keep) override;

    // Builds the error for the last failure of the connection, naming the table file when it can.
    [[noreturn]] void Fail(const QString &what, int rc, const QString &sql = QString());

    // Brings the attached files in line with the folder's content (cheap when nothing changed).
    void Sync();

    // Table file on disk for a table name (matched without regard to case); empty when none.
    QString FileForTable(const QString &table) const;

    // Releases every file of the connection (the table files and the main file) now, even while
    // queries still hold the connection; they fetch a new one from the session before their next
    // statement. Using a closed connection is an error, never a crash.
    void Close() override;
    bool IsOpen() const override { return db_ != nullptr; }

    // The connection's private main database file; empty when it had to stay in memory.
    const QString &MainFile() const { return mainFile_; }

    // Knowing whether stored rows may have changed since a query read them, without reading them:
    // Id tells connections apart (a closed session's connection is never confused with its successor);
    // WriteSeq counts the statements that wrote through this connection (NoteWrite is told of each);
    // DataVersion(table) changes whenever another connection committed to the table's file. Inside a
    // transaction the file stays locked against other writers from the first DataVersion on, so the
    // value holds until the transaction ends.
    qint64 DataVersion(const QString &table) override;

protected:
    void EndFolderView() override { folderViewSeen_ = false; }

private:
    void select(const QString &sql, ResultSet &out, const QString &what, const QString *versionTable,
                qint64 *version);
    [[noreturn]] void failWith(QString message, const QString &what, int rc, const QString &sql);
    bool attach(const QString &fileName);
    // Attaches the table's file when the folder has one; false when there is none or it is damaged.
    bool ensureAttached(const QString &table);
    void detachAll();
    void createTable(const QString &name, const QString &columns);
    void openMain();
    const QString &keyOf(const QString &table);
    // The data version of an attached table file (by key), without looking at the folder.
    qint64 attachedVersion(const QString &key);
    void clearTxVersions();
    void rememberLast(const QString &sql, sqlite3_stmt *stmt);
    // Runs one of the connection's own fixed statements (a savepoint, its release), prepared once.
    int runFixed(std::unique_ptr<Statement> &slot, const char *sql);

    QString folder_;
    QString mainFile_;
    sqlite3 *db_ = nullptr;
    int txDepth_ = 0;
    std::vector<bool> steps_; // per open step: true when it is a savepoint inside a transaction
    qint64 dirStamp_ = -1;
    bool folderViewSeen_ = false; // the folder was looked at while the current FolderView lives
    // lower-case table name -> file name, as the folder held them at the last look
    QHash<QString, QString> present_;
    // lower-case table name -> schema alias, file and the file's identity when attached
    struct Attached {
        QString schema;
        QString file;
        quint64 dev = 0;
        quint64 ino = 0;
        quint64 serial = 0;                 // which attachment this is, counted over the connection's life
        std::shared_ptr<Statement> version; // reads the file's data version
        qint64 txVersion = -1;              // the data version, once asked inside a transaction
    };
    QHash<QString, Attached> attached_;
    QHash<QString, QString> badFiles_; // lower-case table -> reason
    std::unordered_map<QString, std::unique_ptr<Statement>> cache_;
    // The statement texts last found in the cache (not ones with lifted texts) and their statements:
    // a bulk pass alternates between a few texts (the item's update, the history row's insert).
    static constexpr int kRecent = 4;
    QString lastSql_[kRecent];
    sqlite3_stmt *lastStmt_[kRecent] = {};
    int nextRecent_ = 0;
    std::unique_ptr<Statement> savepoint_, release_, rollbackTo_;
    QString keyTable_, key_; // the table name last asked about and its key
    QHash<QString, std::vector<ColumnInfo>> columns_;
    int schemaSeq_ = 0;
};

// The program's CREATE TABLE column list as the folder back end gives it to SQLite (autoinc written as
// INTEGER PRIMARY KEY AUTOINCREMENT, the rest as written).
QString SqliteColumns(const QString &columns);
