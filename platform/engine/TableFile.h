#pragma once
// Whole table files as the engine keeps them (one SQLite database file per table): copying one through
// SQLite's online backup, and checking that a file is a sound table file. Used by backup and restore,
// which must neither copy a half-written table nor swap a file from under another installation.
#include "engine/EDatabaseError.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

// Copies the table file `source` into `target` through SQLite's online backup. The source is read as
// one consistent snapshot (a writer of another installation waits meanwhile); the target, created when
// missing, takes the whole content in one commit, so a connection that has it open sees the new rows
// at its next statement and keeps writing into the same file. Waits for other installations' locks up
// to the engine's busy time-out. Throws EDatabaseError naming both files.
void CopyTableFile(const QString &source, const QString &target);

// Files the engine keeps beside a table file while it writes it (its journal) and the hidden file a new
// table is built in before it takes its name. They belong to the moment they were made: never archived,
// never put back (a stale journal beside a restored table would be rolled back into it).
bool IsEngineWorkFile(const QString &fileName);

// True when `file` starts as a database file does (a cheap look at its header, not a check of it).
bool IsDatabaseFile(const QString &file);

// Empty when `file` is a sound table file holding the table `tableName` (matched without regard to
// case); otherwise what is wrong with it.
QString CheckTableFile(const QString &file, const QString &tableName);

// ---- Several table files of one database folder at once (the SQLite side of the session's whole-table
// operations; see TSession::CopyTables and TSession::ReplaceTables).

// Copies the table files of `tables` found in `folder` into `target` as <table>.db, all read inside one
// read transaction. Returns the tables copied.
QStringList SnapshotTableFiles(const QString &folder, const QStringList &tables, const QString &target);

// Puts the content of the files of `files` (table -> file) into the folder's table files, all or none
// across a crash: a roll-forward journal whose one commit is a durable write of `record`, after which
// each file is copied page by page into its table file (see TableFile.cpp). The files must stay until
// the record has been finished. Before the commit nothing is changed; an error after it leaves the
// copies to FinishTableReplace.
void ReplaceTableFiles(const QString &folder, const std::map<QString, QString> &files, const QString &record,
                       const std::function<void(qint64, qint64)> &progress);

// Finishes (committed: every copy made again) or clears away (not committed) the replace that wrote
// `record`; true when committed.
bool FinishTableReplace(const QString &record);
