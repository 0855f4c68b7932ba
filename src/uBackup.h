#pragma once
// Backup, restore and clearing of the program's data (File > Backup, Restore Backup, Clear Database).
//
// A backup is a zip archive of the database folder in use (entries "db/...") and the configuration
// folder ("config/..."). Table files are taken through the engine's online copy, so a table another
// installation is writing is never caught half-written.
//
// A restore is all-or-nothing, also when the program is killed part-way: the archive is unpacked into a
// journal folder and every name and every table file checked first. The program's tables are then
// replaced in one commit of the engine (another installation with the folder open sees the restored
// rows and keeps writing into the same files), after which the other files are put in place, each in
// one step; the next start finishes a restore cut short after that commit and clears away one cut short
// before it. "db" and "config" entries land in the database folder in use and the configuration
// folder, whatever their case in the archive. Other *.db files of the database folder are plain files.
//
// The database may be a server instead of a folder: the archive is the same. Its "db" folder then holds
// the server's tables as the same table files and the store and department lists as the same files,
// all read in one snapshot of the server; a restore puts the tables and the lists back in one server
// transaction (other files of an archive's "db" folder have no place on a server and are left out).
// So a backup taken on a folder restores into a server, and one taken on a server into a folder.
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
// At start-up, before the settings are read: ends a restore that a crash or a kill cut short, completing
// it when its tables had been committed and clearing it away otherwise. A text for the user when there
// was one, else empty.
QString FinishUnfinishedRestore();
// After a restore: reads the settings and both lists again and re-reads the table owners' open tables.
void ReloadAfterRestore();

// File > Clear Database: asks, then deletes every row with a store from item, stock and ItemReport (a
// table not created yet is skipped). True when the tables were cleared.
bool ClearDatabaseCommand();
