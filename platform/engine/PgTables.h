#pragma once
// Whole tables of a server database as SQLite table files, the form backup archives keep them in (the
// server side of the session's CopyTables and ReplaceTables). A backup taken from a server is the same
// archive a folder gives, and either restores into the other.
#include "engine/EDatabaseError.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

// Writes the tables `tables` of the server database `uri` into `target` as SQLite table files
// <table>.db, each holding the table under the name given, with the columns and types the folder back
// end makes (and the rows, IDs and the last ID handed out), and the lists `lists` as files of those
// names; everything read in ONE snapshot of the server, so the copies agree with each other while other
// installations write. Tables and lists the server does not have are skipped. Returns the file names
// written. Throws EDatabaseError.
QStringList SnapshotServerTables(const QString &uri, const QStringList &tables, const QStringList &lists,
                                 const QString &target);

// Replaces the rows of the server's tables with those of SQLite table files (`files`: table -> file; a
// table the server lacks is made) and the lists with the bytes of files (`lists`: name -> file), in ONE
// server transaction: all of it or nothing. IDs are kept and each table's ID counter moves past the
// largest ID restored (and past the last one the file had handed out). `record` is written before the
// transaction, so that FinishServerReplace can tell after a crash whether the commit happened. An error
// before the commit removes the record; an error during it leaves the record for FinishServerReplace.
void ReplaceServerTables(const QString &uri, const std::map<QString, QString> &files,
                         const std::map<QString, QString> &lists, const QString &record,
                         const std::function<void(qint64, qint64)> &progress);

// Whether `record` is the record of a replace on a server.
bool IsServerReplaceRecord(const QString &record);
// True when the replace of `record` committed (asking the server, which must be reachable, when the
// record does not know yet); a record of one that did not commit is removed. Throws EDatabaseError.
bool FinishServerReplace(const QString &record);
