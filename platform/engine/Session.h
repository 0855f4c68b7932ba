#pragma once
// The engine session: one connection per database folder, shared by every query pointed at it.
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

class Connection;

class TSession {
public:
    // The folder where installations coordinate (kept for the program's sake; SQLite locks the files).
    void SetNetFileDir(const QString &folder);
    QString NetFileDir() const { return netFileDir_; }
    // The folder for temporary files.
    void SetPrivateDir(const QString &folder);
    QString PrivateDir() const { return privateDir_; }

    // The shared connection of a database folder, opened on first use.
    std::shared_ptr<Connection> ConnectionFor(const QString &folder);
    // Releases every connection; the next statement opens them again. Used before table files are
    // replaced or deleted on disk.
    void Close();
    // Releases the connection of one folder, if open.
    void CloseDatabase(const QString &folder);

    // Runs a bulk pass (many posts) inside one transaction on the folder's connection. What was done
    // is committed even when the pass throws, so the stored result equals posting row by row; the
    // error is then passed on.
    void RunBulk(const QString &folder, const std::function<void()> &pass);

    // What every database offers whether it is a folder or a server (the name tells which):
    // Whether it can be used now: the folder exists, or the server takes a connection.
    bool DatabaseReachable(const QString &database);
    // Why not, in words for the user (names the server without a password); empty when it can.
    // `needsPassword`: a server asked for a password that no file, service or environment gave.
    QString UnreachableReason(const QString &database, bool *needsPassword = nullptr);
    // A server's password for this run only (kept in memory, never written anywhere).
    void SetPassword(const QString &database, const QString &password);
    // The password a server address carries in itself, if any; ShownName leaves it out.
    QString PasswordIn(const QString &database) const;
    // The database as messages name it: the folder, or the server's URI without a password.
    QString ShownName(const QString &database) const;
    // Whether it has the table (names matched without regard to case; on a folder, the file N.db).
    bool TableExists(const QString &database, const QString &table);
    // Removes a table (on a folder its files N.px and N.db), if it is there.
    void DropTable(const QString &database, const QString &table);
    // Small named texts kept with the data (the store and department lists): on a folder the file of
    // that name, on a server a row of the engine's own table. Reading a list that is not there gives
    // empty bytes (found false). A server that cannot be reached is an error, never an empty list.
    QByteArray ReadList(const QString &database, const QString &name, bool *found = nullptr);
    void WriteList(const QString &database, const QString &name, const QByteArray &bytes);
    // ---- Whole tables, for backup and restore
    //
    // These speak of a database (a folder of table files with SQLite; a server database on another back
    // end) and of SQLite table files, the form a table takes outside the database: one file per table,
    // <table>.db holding that one table, as backup archives keep them. Backup and restore use only
    // these, so they work the same whatever back end holds the data.

    // Whether the database is a folder, which keeps plain files beside its tables (the lists, anything
    // else put there). A server keeps its tables and the lists (see ReadList) and nothing else.
    bool HoldsFiles(const QString &database) const;

    // Copies the tables `tables` of `database` into `folder` as SQLite table files <table>.db, all read
    // in ONE snapshot: a commit of another installation that wrote several tables is in every copy or in
    // none. A server's tables become files with the columns and types a folder's have, their rows and
    // IDs. `lists` names lists of a database that keeps them itself (not HoldsFiles) to write into
    // `folder` as files of those names in the same snapshot; a folder's lists are its plain files.
    // Tables and lists the database does not have are skipped; the names of the files written are
    // returned. Waits for other installations' locks up to the busy time-out. Throws EDatabaseError.
    QStringList CopyTables(const QString &database, const QStringList &tables, const QString &folder,
                           const QStringList &lists = {});

    // Replaces tables of `database` with the content of SQLite table files, all in ONE commit. `files`
    // maps a table name to a file holding that table (a checked one: see CheckTableFile); tables the
    // database does not have yet are made. Other installations with the tables open see the new rows at
    // their next statement. The program's own connection to the database is released first.
    // `record` is a file the engine makes to remember this commit. It must lie in a folder that survives
    // a restart, and the caller removes it once it has finished its own part of the work. A process
    // killed at any moment of ReplaceTables leaves each table either as it was or as its file holds it,
    // all of them alike, once FinishReplace has run on the record (at the next start). The files of
    // `files` must stay where they are until then.
    // Throws EDatabaseError. An error can come after the commit (a table file held locked by another
    // installation, say): FinishReplace on the record then tells which it was, false when nothing was
    // changed, true once it has finished the work; if it throws too, keep the record and the files for
    // it to be run again later (at the next start).
    // On a server the tables and `lists` (list name -> file of its new bytes; only for a database that
    // keeps its lists itself, see HoldsFiles) are replaced in ONE server transaction, IDs kept and the
    // ID counters moved past them; the record then lets FinishReplace ask the server, after a crash,
    // whether that transaction committed.
    void ReplaceTables(const QString &database, const std::map<QString, QString> &files, const QString &record,
                       const std::function<void(qint64 done, qint64 total)> &progress = {},
                       const std::map<QString, QString> &lists = {});
    // Ends a ReplaceTables cut short by a crash, using its record: finishes it when its commit had
    // happened, otherwise clears away what it had prepared. True when the tables hold the new content.
    // May be run any number of times; a missing or unreadable record counts as not committed.
    bool FinishReplace(const QString &record);

    // Changes whenever connections are released, so queries know to fetch theirs again.
    unsigned Generation() const { return generation_; }

private:
    QString netFileDir_;
    QString privateDir_;
    std::map<QString, std::shared_ptr<Connection>> connections_;
    // The folder last asked for, as written, and its connection: while that connection is inside a
    // transaction, the steps of a bulk pass find it without looking at the file system.
    QString lastFolder_;
    std::shared_ptr<Connection> lastConnection_;
    // The last failed attempt to reach each server, so that the checks of one start-up or one command
    // do not each wait for a server that does not answer.
    std::map<QString, std::pair<qint64, QString>> lastFailure_;
    unsigned generation_ = 0;
};

// The writes of one step of a command, stored together or not at all: undone when the guard goes
// without Keep() (an error ended the step). Inside a bulk pass the earlier steps stay.
class TStep {
public:
    explicit TStep(const QString &folder);
    ~TStep();
    TStep(const TStep &) = delete;
    TStep &operator=(const TStep &) = delete;
    void Keep();

private:
    std::shared_ptr<Connection> conn_;
    bool done_ = false;
};

extern TSession Session;
