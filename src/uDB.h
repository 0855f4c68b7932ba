#pragma once
// The database module: table files in the database folder, opening queries there, creating tables, and
// the pattern every table-owning window follows. Also the few helpers every statement and stamped row
// goes through: SQL quoting, whole-number reading and the date columns.
#include "engine/TQuery.h"
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>

class QTimer;

class TDB1 : public QObject {
    Q_OBJECT
public:
    explicit TDB1(QObject *owner);
    // True when DBPath + fileName exists as a file (matched without regard to case).
    bool TableExists(const QString &fileName) const;
    // Deletes the index file and the table file of a table, each only if present.
    void DeleteTableFiles(const QString &tableName) const;
    // Points the query at DBPath (if it points elsewhere) and opens it. Errors reach the caller.
    void OpenQuery(TQuery &query) const;
    // Creates a table; a failure is shown in a message ("Failed to create ...") and the caller goes on.
    void CreateTable(const QString &tableName, const QString &columns, bool replaceFirst) const;
    // Creates a table the caller has just found missing. True when this call made it. False when
    // another installation on the folder made it in the meantime (not an error: nothing is shown, and
    // what follows a creation is that installation's to do), or when creating failed (shown in the
    // "Failed to create ..." message).
    bool CreateMissingTable(const QString &tableName, const QString &columns) const;
    // Hands the engine session its network control folder and private folder.
    void SetSessionDirs() const;
};

extern TDB1 *DB1;

// The database folder can be used: the shared objects exist and AppDirs->DBPath names a folder. It is
// not when User_DB names a folder that is gone (a network share that is down) or when the program
// folder could not be written, so its DB folder was never made.
bool DatabaseReachable();
// The message that says the database folder cannot be reached, naming it.
QString DatabaseUnreachableMessage();
// Every command that needs the data starts with this: it throws Exception with the message above
// when the database folder cannot be reached, so the command ends with a clear error.
void RequireDatabase();

// Copies the files of the database folder `source` into `target`, replacing files of the same name:
// every table file through the engine's consistent copy (a table another installation is writing is
// taken as one committed state, never half a commit), every other plain file (the list files, a
// Thumbs.db) as it is. The engine's work files (journals, a table still being built) are left behind:
// they belong to the moment they were made. A file that fails is skipped and the others are still
// copied; false when one failed.
bool CopyDatabaseFiles(const QString &source, const QString &target);

// Points every table owner at the database folder as it is now: each makes sure its table exists
// there and opens again what it had open. Run wherever AppDirs->DBPath changes (the settings dialog
// moved the folder, a restore brought another User_DB), so no owner keeps reading or writing the
// folder that was left.
void FollowDatabaseFolder();

// A value as an SQL string literal: single quotes around it, inner single quotes doubled. The only way
// a value gets into the program's SQL text.
QString QuotedStr(const QString &value);

// A LIKE pattern for the texts that begin with `text`, as SQL: the text with %, _ and the escape
// character standing for themselves, "%" appended, quoted, and the ESCAPE clause that says so:
// mi gives 'mi%' ESCAPE '\', 50% gives '50\%%' ESCAPE '\'. The search boxes put what the user typed
// into LIKE only through this.
QString LikePrefix(const QString &text);

// Text read as a whole decimal number; anything else (empty, "2.5", "x") gives `fallback`.
int ReadWholeNumber(const QString &text, int fallback = 0);

// The five date columns of a stamped row, from one moment of local time.
struct TDateStamp {
    QString Year, Day, Month, DayOfWeek, Julian;
    static TDateStamp From(const QDateTime &moment);
};
// Whole days since 30 December 1899 (the day number kept in Date_Julian).
qint64 DayNumber(const QDate &date);
// The current local date and time; tests can set the clock.
QDateTime Now();
void SetClockForTests(std::function<QDateTime()> clock);
// Writes Date_Year, Date_Day, Date_Month, Date_DayOfWeek and Date_Julian of the query's current row.
void StampDateColumns(TQuery &query, const QDateTime &moment);

// What every window that owns a table has: its live query Table, the table's names, the one-shot
// 20 ms timer that ensures the table, and the create/ensure/open operations.
class TTableOwner {
public:
    virtual ~TTableOwner();

    TQuery *Table = nullptr;
    QString TableName;
    QString TableFile;
    QTimer *Timer1 = nullptr;

    // The column list handed to CREATE TABLE.
    virtual QString GetSchema() const = 0;
    // Creates the missing table with the name the owner gives to CREATE TABLE; true when this call
    // made it (see TDB1::CreateMissingTable).
    bool CreateOwnTable();
    // Opens Table with its current statement.
    virtual void OpenOwnTable();
    // Makes sure the table file exists, creating the table when missing. What follows a creation (the
    // default user, for one) runs only in the installation that made the table.
    void EnsureTable();
    // Moves Table (and any other query the owner keeps open) to the database folder as it is now,
    // making the table there when missing; what was open is opened again. Nothing happens when Table
    // already points there.
    virtual void FollowDatabaseFolder();

protected:
    // `owner` parents Table and Timer1. `startTimer` false for an owner whose table is ensured on demand.
    TTableOwner(QObject *owner, QString tableName, QString createName, bool timerEnabled);
    // Runs after the table was created; by default opens it.
    virtual void AfterCreate() { OpenOwnTable(); }

private:
    QString ownTableName_;
    QString createName_;
};
