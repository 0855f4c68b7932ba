#pragma once
// TKAZip: a zip archive component over minizip (zlib's own zip layer). It writes standard zip files
// (deflate, folder entries, names relative to a root folder, file times and Unix attributes) that
// Info-ZIP and every other zip tool read, and reads archives of any zip tool from a file or a stream
// the caller owns.
//
// Extraction checks every entry name before it writes anything: a backslash counts as a folder
// separator, and an absolute name, a drive letter or a ".." part refuses the whole archive.
#include "core/Exception.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

// Every failure of the zip component: the message says which archive or entry and what went wrong.
class EZipError : public Exception {
public:
    using Exception::Exception;
};

enum class TZipCompressionType { ctNormal, ctMaximum, ctFast, ctSuperFast, ctNone };
enum class TOverwriteAction { oaSkip, oaSkipAll, oaOverwrite, oaOverwriteAll };
// How additions reach the file. Both write the new entries and the directory when the archive closes.
enum class TZipSaveMethod { FastSave, RebuildSave };

// One entry of the open archive, as its directory lists it.
struct TKAZipEntry {
    QString FileName;     // as stored, with '/' separators (a backslash of another tool read as '/')
    bool IsFolder = false;
    qint64 SizeUncompressed = 0;
    qint64 SizeCompressed = 0;
    QDateTime Date;       // local time, two-second precision
    quint32 Attributes = 0; // external attributes as stored
    bool UnixAttributes = false; // made on a Unix host: Attributes >> 16 is the file mode
};

class TKAZip : public QObject {
    Q_OBJECT
public:
    explicit TKAZip(QObject *owner = nullptr);
    ~TKAZip() override;

    // ---- settings (as placed on a form)
    TZipCompressionType CompressionType = TZipCompressionType::ctNormal;
    bool StoreRelativePath = true; // entry names relative to the root given to AddFolder
    bool StoreFolders = true;      // folders get entries of their own ("name/")
    TZipSaveMethod SaveMethod = TZipSaveMethod::FastSave;
    bool UseTempFiles = false;
    TOverwriteAction OverwriteAction = TOverwriteAction::oaSkip;
    bool ApplyAtributes = true; // extraction applies stored times and permission bits
    bool ReadOnly = false;

    // Called while files are added or extracted: bytes done and bytes in all, of uncompressed data.
    std::function<void(qint64 done, qint64 total)> OnProgress;

    // Writes the empty archive (the 22-byte end-of-central-directory record) into a new file,
    // replacing an existing one, or from the current position of a stream.
    void CreateZip(const QString &fileName);
    void CreateZip(QIODevice &stream);
    // Writes the archive held (entries and directory) into a new file, replacing an existing one.
    void SaveToFile(const QString &fileName);

    // Closes what is open, then opens an archive file for reading and writing and reads its directory.
    void Open(const QString &fileName);
    // Closes what is open, then reads the directory of the archive in a stream the caller owns and
    // keeps open until Close. The stream must be readable and seekable.
    void Open(QIODevice &stream);
    // True while the component holds an archive.
    bool IsZipFile() const { return open_; }
    const std::vector<TKAZipEntry> &Entries() const { return entries_; }

    // Adds every file of `folder` matching `mask` ("*.*" is every file), with its subfolders when
    // asked, each entry named by its path relative to `root` (StoreRelativePath). Folders get entries
    // of their own (StoreFolders). The archive file has the additions once it is closed.
    void AddFolder(const QString &folder, const QString &root, const QString &mask, bool withSubFolders);

    // Writes every entry under `folder`, creating subfolders, replacing or keeping existing files as
    // OverwriteAction says and applying stored times and attributes (ApplyAtributes). Every name is
    // checked first; an unsafe one refuses the archive before anything is written. A damaged entry
    // stops the extraction with an error.
    void ExtractAll(const QString &folder);

    // Releases the archive and the file it held; additions are written now.
    void Close();

    // The entry name as a safe relative path with '/' separators, or an empty text when the name is
    // absolute, carries a drive letter, climbs with "..", or is empty.
    static QString SafeEntryPath(const QString &storedName);

private:
    struct Reader;
    void readDirectory();
    void checkNames() const;
    void openWriter();
    void addFile(const QString &path, const QString &entryName, qint64 &done, qint64 total);
    void addFolderEntry(const QString &path, const QString &entryName);
    void progress(qint64 done, qint64 total);

    bool open_ = false;
    QString fileName_;            // archive opened by name
    QIODevice *stream_ = nullptr; // archive opened on a stream
    std::vector<TKAZipEntry> entries_;
    void *writer_ = nullptr; // minizip zipFile while additions are pending
};
