#pragma once
// What every back end of the engine offers the queries: a database is either a folder of SQLite table
// files or a PostgreSQL server named by a connection URI, and TQuery, TSession and TStep talk to both
// through this one interface. The program's statements are handed over as written; each back end
// translates what its own SQL needs. The engine's own statements (reading a row again, posting,
// inserting, deleting by ID) are written with numbered parameters ?1, ?2 ... and double-quoted names.
#include "engine/EDatabaseError.h"
#include "engine/RowStore.h"
#include "engine/TQuery.h"
#include <QString>
#include <memory>
#include <unordered_map>
#include <vector>

// What the engine knows of one column of a table.
struct ColumnInfo {
    QString name;
    QString declType; // as written in CREATE TABLE
    int width = 0;    // char(n): n; 0 for no limit
    bool isFloat = false;
    bool isInteger = false; // the autoinc key
};

// A select's rows read into memory, in compact form (see RowStore).
struct ResultSet {
    std::vector<QString> names;
    std::vector<TFieldType> types; // what the back end tells of each column's type
    RowStore rows;
};

class Connection {
public:
    Connection();
    virtual ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // The database as the user named it (a folder, or a server URI without its password): for messages.
    const QString &Folder() const { return name_; }

    // Runs a statement of the program that returns no rows (CREATE TABLE included).
    virtual void Exec(const QString &sql) = 0;
    // Runs a select of the program and reads all its rows. `what` begins the message of a failure.
    virtual void Select(const QString &sql, ResultSet &out, const QString &what) = 0;
    // Select, and the data version of `table` (see DataVersion) for the very data the rows were read
    // from; -1 when it is not known.
    virtual void SelectVersioned(const QString &sql, ResultSet &out, const QString &what, const QString &table,
                                 qint64 &version);
    // The engine's own statements. Run returns the number of rows changed; ReadRow reads the one row a
    // select by ID finds as Null, Number or Text cells (false when there is none); Insert returns the
    // new row's ID (`idColumn` names the table's key).
    virtual int Run(const QString &sql, const std::vector<const TCell *> &params, const QString &what) = 0;
    virtual bool ReadRow(const QString &sql, const TCell &param, std::vector<TCell> &out, const QString &what) = 0;
    virtual qint64 Insert(const QString &sql, const std::vector<const TCell *> &params, const QString &idColumn,
                          const QString &what) = 0;

    // How the engine's own statements compare a column with a parameter so that null equals null.
    virtual QLatin1String SameValue() const { return QLatin1String(" IS "); }

    // Columns of a table as created; throws when the table is unknown.
    virtual const std::vector<ColumnInfo> &Columns(const QString &table) = 0;
    // Whether the database has the table (names matched without regard to case).
    virtual bool HasTable(const QString &table) = 0;

    // The small named texts a server keeps for the program (the store and department lists): the
    // folder back end keeps them as files and the session reads those itself.
    virtual QByteArray ReadList(const QString &name, bool *found);
    virtual void WriteList(const QString &name, const QByteArray &bytes);

    // Transactions. Nested Begin calls count; only the outermost Commit writes.
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool InTransaction() const = 0;
    // A step of several writes that must be stored together or not at all. Inside a transaction the
    // step is a savepoint, so a failed step is undone while the transaction's earlier work stays;
    // outside one it is a transaction of its own. EndStep(true) keeps the step, EndStep(false) undoes it.
    virtual void BeginStep() = 0;
    virtual void EndStep(bool keep) = 0;

    // Releases the connection now, even while queries still hold it; they fetch a new one from the
    // session before their next statement. Using a closed connection is an error, never a crash.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Knowing whether stored rows may have changed since a query read them, without reading them:
    // Id tells connections apart (a closed session's connection is never confused with its successor);
    // WriteSeq counts the statements that wrote through this connection (NoteWrite is told of each);
    // TableWriteSeq(table) changes with every write that may have reached the table: the engine's own
    // writes to it (NoteWrite(table)) and every write whose reach is not known (a statement of the
    // program, an undone step); writes of the engine to other tables leave it as it is.
    // DataVersion(table) changes whenever another connection committed to the table, and holds still
    // inside a transaction once asked (-1: not known, so rows are always read again).
    quint64 Id() const { return id_; }
    quint64 WriteSeq() const { return writeSeq_; }
    void NoteWrite() { noteUnknownWrite(); }
    // A write of the engine to the table: to the row with this ID (an update or delete by ID), or to
    // rows not known (-1: an insert).
    void NoteWrite(const QString &table, qint64 id = -1);
    quint64 TableWriteSeq(const QString &table);
    // The IDs of the rows written through this connection since the table's write count was `since`
    // (each once): false when that is not known, because a write since may have reached other rows
    // (an insert, a statement of the program, an undone step) or the record of them was let go.
    bool RowsWrittenSince(const QString &table, quint64 since, std::vector<qint64> &ids);
    virtual qint64 DataVersion(const QString &table) = 0;

    // While one lives, the calls made on the connection take the database's list of tables as it was at
    // the first of them: one look at a folder serves the few calls that reading one result makes.
    class FolderView {
    public:
        explicit FolderView(Connection &connection) : connection_(connection) { ++connection_.folderViews_; }
        ~FolderView() {
            if (--connection_.folderViews_ == 0)
                connection_.EndFolderView();
        }
        FolderView(const FolderView &) = delete;
        FolderView &operator=(const FolderView &) = delete;

    private:
        Connection &connection_;
    };

protected:
    virtual void EndFolderView() {}
    // A write that may have reached any table.
    void noteUnknownWrite() {
        ++writeSeq_;
        ++unknownWrites_;
    }
    QString name_;
    quint64 writeSeq_ = 0;
    int folderViews_ = 0;

private:
    // The engine's writes to one table: how many, and the row each wrote, with the write count (see
    // TableWriteSeq) just before it, oldest first, from the count `from` on.
    struct TableWrites {
        quint64 count = 0;
        std::vector<std::pair<quint64, qint64>> rows;
        quint64 from = 0;
    };
    TableWrites &tableWrites(const QString &table);
    quint64 id_ = 0;
    quint64 unknownWrites_ = 0;
    // By lower-case table name; the name last asked about and its entry.
    std::unordered_map<QString, TableWrites> tableWrites_;
    QString lastTable_;
    TableWrites *lastTableWrites_ = nullptr;
};

// A new private main database file for a connection of its own (see Connection), in the folder that
// survives a restart; empty when none can be made.
QString NewPrivateMainFile();

// Quoting of SQL identifiers inside the engine (never used for values of the program).
QString QuoteIdent(const QString &name);

// A database name that names a PostgreSQL server (a postgresql:// or postgres:// URI) and not a folder.
bool IsServerDatabase(const QString &name);

// A connection of its own (not the session's) to a folder or a server: a second installation, in tests.
std::unique_ptr<Connection> OpenDatabase(const QString &name);
