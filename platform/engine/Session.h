#pragma once
// The engine session: one connection per database folder, shared by every query pointed at it.
#include <QString>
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

    // Changes whenever connections are released, so queries know to fetch theirs again.
    unsigned Generation() const { return generation_; }

private:
    QString netFileDir_;
    QString privateDir_;
    std::map<QString, std::shared_ptr<Connection>> connections_;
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
