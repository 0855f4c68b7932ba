#pragma once
// Backup, restore and clearing of the program's data (File > Backup, Restore Backup, Clear Database).
//
// A backup is a zip archive of the database folder in use (entries "db/...") and the configuration
// folder ("config/..."). Table files are taken through the engine's online copy, so a table another
// installation is writing is never caught half-written.
//
// A restore is all-or-nothing: the archive is unpacked into a temporary folder and every name and every
// table file checked first; only then are files put in place. Table files are copied into the live
// files (another installation with the folder open sees the restored rows and keeps writing into the
// same file); the other files are replaced atomically. "db" and "config" entries land in the database
// folder in use and the configuration folder, whatever their case in the archive.
#include <QString>

class QWidget;
class TKAZip;

// The settings of the two archive components the main window holds: KAZip1 makes backups, KAZip2
// restores them.
void SetUpBackupZip(TKAZip &zip);
void SetUpRestoreZip(TKAZip &zip);

// File > Backup: asks for the archive file and writes the backup into it. Errors (a file that cannot
// be read or written) reach the caller; an existing archive is then left as it was.
void BackupCommand(TKAZip &zip, QWidget *owner);
// Writes the backup into `archiveFile`, replacing it only once the new archive is complete. Shows
// progress for a large folder, the window painting meanwhile.
void WriteBackup(TKAZip &zip, const QString &archiveFile, QWidget *owner);

// File > Restore Backup: asks for the archive and restores it. True when files were put back (the
// caller then reloads settings, lists and views); false when cancelled or refused.
bool RestoreBackupCommand(TKAZip &zip, QWidget *owner);
// Restores `archiveFile`. An archive that cannot be used (not a zip, damaged, an unsafe name, a table
// file that is not a sound database) shows "Can not open backup", changes nothing and gives false.
// Errors while putting files in place (another installation holding a lock past the time-out) undo
// what was put back and reach the caller.
bool RestoreBackup(TKAZip &zip, const QString &archiveFile, QWidget *owner);
// After a restore: reads the settings and both lists again and re-reads the table owners' open tables.
void ReloadAfterRestore();

// File > Clear Database: asks, then deletes every row with a store from item, stock and ItemReport (a
// table not created yet is skipped). True when the tables were cleared.
bool ClearDatabaseCommand();
