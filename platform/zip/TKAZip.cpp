/*
 * Reads, extracts and adds to zip archives through minizip, either by file name or on a QIODevice
 * the caller owns. Open reads the central directory into entries_, and ExtractAll later walks that
 * list in step with a fresh Reader, after checking every name with SafeEntryPath. AddFolder lists
 * what to add, opens a minizip writer on the named file through openWriter, and appends each item
 * both to the archive and to entries_. The writer stays open until SaveToFile or Close finishes it
 * with zipClose. CreateZip writes the bare empty archive, which minizip cannot open, so
 * readDirectory recognises it on its own.
 */
#include "zip/TKAZip.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStringDecoder>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/stat.h>

namespace {

// Data is moved in pieces of this size, so progress is reported (and the window painted) often.
constexpr qint64 kChunk = 256 * 1024;
// "Version made by": Unix host (3), zip format version 2.0. Tells readers the high 16 bits of the
// external attributes hold the file mode.
constexpr uLong kMadeByUnix = (3u << 8) | 20u;
// General purpose flag bit 11: the name is UTF-8.
constexpr uLong kUtf8Flag = 0x800;
// The empty archive: the end-of-central-directory record with every count, size and offset 0.
const QByteArray &emptyArchive() {
    // Built once, on the first call, and shared by every caller: CreateZip writes these bytes and
    // isEmptyEndRecord compares against them.
    static const QByteArray bytes = [] {
        QByteArray b(22, '\0');
        b[0] = 'P';
        b[1] = 'K';
        b[2] = 5;
        b[3] = 6;
        return b;
    }();
    return bytes;
}

QString nativeName(const QString &path) {
    return QDir::toNativeSeparators(path);
}

// ---- minizip's file functions over a QIODevice the caller owns

voidpf ZCALLBACK devOpen(voidpf opaque, const void *, int) {
    // The device is already open, so minizip's "open" just hands back the device as the stream
    // handle that every other callback then receives.
    return opaque;
}
uLong ZCALLBACK devRead(voidpf, voidpf stream, void *buf, uLong size) {
    // A read error (-1) is reported to minizip as 0 bytes read.
    const qint64 n = static_cast<QIODevice *>(stream)->read(static_cast<char *>(buf), static_cast<qint64>(size));
    return n < 0 ? 0 : static_cast<uLong>(n);
}
uLong ZCALLBACK devWrite(voidpf, voidpf stream, const void *buf, uLong size) {
    const qint64 n =
        static_cast<QIODevice *>(stream)->write(static_cast<const char *>(buf), static_cast<qint64>(size));
    return n < 0 ? 0 : static_cast<uLong>(n);
}
ZPOS64_T ZCALLBACK devTell(voidpf, voidpf stream) {
    return static_cast<ZPOS64_T>(static_cast<QIODevice *>(stream)->pos());
}
long ZCALLBACK devSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto *dev = static_cast<QIODevice *>(stream);
    qint64 base = 0;
    // The base depends on the origin, and SEEK_SET keeps 0: on a 100-byte device, SEEK_END with
    // offset 0 seeks to 100. Any failed seek returns -1.
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = dev->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = dev->size();
    return dev->seek(base + static_cast<qint64>(offset)) ? 0 : -1;
}
int ZCALLBACK devClose(voidpf, voidpf) {
    return 0; // the caller owns the stream
}
int ZCALLBACK devError(voidpf, voidpf) {
    // Failures are reported through the return values of the read, write and seek callbacks, so no
    // error state is kept here.
    return 0;
}

// The table minizip uses for a stream; opaque carries the device to devOpen, which passes it on to
// the other callbacks.
zlib_filefunc64_def deviceFunctions(QIODevice *dev) {
    zlib_filefunc64_def f{};
    f.zopen64_file = &devOpen;
    f.zread_file = &devRead;
    f.zwrite_file = &devWrite;
    f.ztell64_file = &devTell;
    f.zseek64_file = &devSeek;
    f.zclose_file = &devClose;
    f.zerror_file = &devError;
    f.opaque = dev;
    return f;
}

// An entry name as stored: UTF-8 when flagged or valid, else the single-byte code page of old tools
// (read as Latin-1, so no byte is lost).
QString decodeName(const QByteArray &bytes, uLong flag) {
    // Bit 11 set: the writer declared UTF-8, so the name is decoded as such.
    if (flag & kUtf8Flag)
        return QString::fromUtf8(bytes);
    // Stateless, so hasError covers this one name only. For example, a lone byte 0xE9 is not valid
    // UTF-8, so the name falls back to Latin-1 and reads as "é".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(bytes);
    if (!utf8.hasError())
        return s;
    return QString::fromLatin1(bytes);
}

// ctNormal and any other value get zlib's default level. Level 0 also makes addFile store the data
// without deflating it.
int levelFor(TZipCompressionType type) {
    switch (type) {
    case TZipCompressionType::ctMaximum:
        return 9;
    case TZipCompressionType::ctFast:
        return 3;
    case TZipCompressionType::ctSuperFast:
        return 1;
    case TZipCompressionType::ctNone:
        return 0;
    case TZipCompressionType::ctNormal:
        break;
    }
    return Z_DEFAULT_COMPRESSION;
}

tm_zip zipTime(const QDateTime &local) {
    // An invalid time falls back to the current time. The time is taken in local time because the
    // zip date holds no time zone.
    QDateTime t = local.isValid() ? local.toLocalTime() : QDateTime::currentDateTime();
    // The zip date counts from 1980; an older file gets the first day it can say.
    if (t.date().year() < 1980)
        t = QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    tm_zip z{};
    z.tm_sec = static_cast<uInt>(t.time().second());
    z.tm_min = static_cast<uInt>(t.time().minute());
    z.tm_hour = static_cast<uInt>(t.time().hour());
    z.tm_mday = static_cast<uInt>(t.date().day());
    // tm_zip months run from 0, like struct tm, while QDate months run from 1.
    z.tm_mon = static_cast<uInt>(t.date().month() - 1);
    z.tm_year = static_cast<uInt>(t.date().year());
    return z;
}

// Unix mode bits of a file or folder as the archive keeps them.
uLong modeOf(const QFileInfo &fi) {
    // The type bit plus the nine permission bits; for example, a file its owner may read and write
    // and others may only read gives S_IFREG | 0644.
    uLong mode = fi.isDir() ? S_IFDIR : S_IFREG;
    const QFile::Permissions p = fi.permissions();
    if (p & QFile::ReadOwner) mode |= 0400;
    if (p & QFile::WriteOwner) mode |= 0200;
    if (p & QFile::ExeOwner) mode |= 0100;
    if (p & QFile::ReadGroup) mode |= 0040;
    if (p & QFile::WriteGroup) mode |= 0020;
    if (p & QFile::ExeGroup) mode |= 0010;
    if (p & QFile::ReadOther) mode |= 0004;
    if (p & QFile::WriteOther) mode |= 0002;
    if (p & QFile::ExeOther) mode |= 0001;
    return mode;
}

// The reverse of modeOf for the permission bits only; each owner bit is also set as the matching
// user flag.
QFile::Permissions permissionsOf(uLong mode) {
    QFile::Permissions p;
    if (mode & 0400) p |= QFile::ReadOwner | QFile::ReadUser;
    if (mode & 0200) p |= QFile::WriteOwner | QFile::WriteUser;
    if (mode & 0100) p |= QFile::ExeOwner | QFile::ExeUser;
    if (mode & 0040) p |= QFile::ReadGroup;
    if (mode & 0020) p |= QFile::WriteGroup;
    if (mode & 0010) p |= QFile::ExeGroup;
    if (mode & 0004) p |= QFile::ReadOther;
    if (mode & 0002) p |= QFile::WriteOther;
    if (mode & 0001) p |= QFile::ExeOther;
    return p;
}

// The masks of a Windows-style mask list ("*.*" is every file, several separated by ';').
QStringList nameFilters(const QString &mask) {
    // For example, " *.txt ; *.*;" gives ["*.txt", "*"]. An empty or all-blank mask gives ["*"],
    // so a mask never filters out everything.
    QStringList out;
    for (QString m : mask.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        m = m.trimmed();
        if (m == QLatin1String("*.*"))
            m = QStringLiteral("*");
        if (!m.isEmpty())
            out << m;
    }
    if (out.isEmpty())
        out << QStringLiteral("*");
    return out;
}

// The extended timestamp field ("UT", 0x5455) that Info-ZIP and this component write: the modification
// time in whole seconds since 1970, UTC. -1 when the extra data holds none.
qint64 extendedTime(const QByteArray &extra) {
    // Each extra block is a 2-byte id and a 2-byte size, both little-endian, followed by that many
    // bytes. The walk stops once fewer than 4 header bytes are left.
    qsizetype at = 0;
    while (at + 4 <= extra.size()) {
        const auto byte = [&](qsizetype i) { return static_cast<quint32>(static_cast<unsigned char>(extra.at(i))); };
        const quint32 id = byte(at) | (byte(at + 1) << 8);
        const qsizetype size = static_cast<qsizetype>(byte(at + 2) | (byte(at + 3) << 8));
        // Size at least 5 and the bounds check keep the flag byte and the four time bytes inside
        // the array. A block whose size runs past the end is not matched, and the step then
        // carries `at` beyond the end, which ends the loop. Flag bit 0 marks a modification time.
        if (id == 0x5455 && size >= 5 && at + 4 + size <= extra.size() && (byte(at + 4) & 1)) {
            const quint32 t = byte(at + 5) | (byte(at + 6) << 8) | (byte(at + 7) << 16) | (byte(at + 8) << 24);
            return static_cast<qint64>(static_cast<qint32>(t));
        }
        at += 4 + size;
    }
    return -1;
}

// The extended timestamp field holding a modification time.
QByteArray extendedTimeField(const QDateTime &when) {
    // An invalid time is written as 0, and the seconds are cut to 32 bits.
    const quint32 t = static_cast<quint32>(when.isValid() ? when.toSecsSinceEpoch() : 0);
    QByteArray f;
    // Id, data size 5 (low byte first), then flag 1 for "modification time present". The loop adds
    // the time low byte first, so 0x01020304 becomes 04 03 02 01.
    f.append('U').append('T').append(char(5)).append(char(0)).append(char(1));
    for (int i = 0; i < 4; ++i)
        f.append(static_cast<char>((t >> (8 * i)) & 0xff));
    return f;
}

// A pure-ASCII name reads the same either way, so it is written without the UTF-8 flag.
bool isAscii(const QByteArray &bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Only a device of exactly the empty archive's size is read at all. This leaves the device
// positioned after the bytes it read.
bool isEmptyEndRecord(QIODevice &dev) {
    if (dev.size() != emptyArchive().size() || !dev.seek(0))
        return false;
    return dev.read(emptyArchive().size()) == emptyArchive();
}

} // namespace

// The open reader of the archive (by name or on the stream), closed when it goes.
struct TKAZip::Reader {
    // Null when minizip could not open the archive; every user checks before use.
    unzFile handle = nullptr;
    explicit Reader(const TKAZip &zip) {
        // A stream goes through the device callbacks. The name is only a label, which devOpen
        // ignores.
        if (zip.stream_) {
            zlib_filefunc64_def f = deviceFunctions(zip.stream_);
            handle = unzOpen2_64("stream", &f);
        } else {
            handle = unzOpen64(QFile::encodeName(zip.fileName_).constData());
        }
    }
    // Copying is deleted so the handle is closed exactly once.
    ~Reader() {
        if (handle)
            unzClose(handle);
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
};

TKAZip::TKAZip(QObject *owner) : QObject(owner) {}

TKAZip::~TKAZip() {
    // Close throws when finishing a pending writer fails. A destructor must not throw, so that
    // error is dropped here.
    try {
        Close();
    } catch (...) {
    }
}

void TKAZip::progress(qint64 done, qint64 total) {
    if (OnProgress)
        OnProgress(done, total);
}

void TKAZip::CreateZip(const QString &fileName) {
    // Truncate replaces any existing file of that name.
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EZipError(QStringLiteral("Cannot create the archive %1: %2").arg(nativeName(fileName), f.errorString()));
    CreateZip(f);
    f.close();
    // Buffered data may fail only when it is flushed on close, so the error is checked after
    // closing.
    if (f.error() != QFile::NoError)
        throw EZipError(QStringLiteral("Cannot write the archive %1: %2").arg(nativeName(fileName), f.errorString()));
}

void TKAZip::CreateZip(QIODevice &stream) {
    // Writes at the stream's current position and touches nothing else of it.
    if (stream.write(emptyArchive()) != emptyArchive().size())
        throw EZipError(QStringLiteral("Cannot write the empty archive: %1").arg(stream.errorString()));
}

void TKAZip::SaveToFile(const QString &fileName) {
    if (!open_)
        throw EZipError(QStringLiteral("No archive is open."));
    // Additions reach the file only when zipClose writes the central directory. Copying before
    // that would copy an archive without the new entries.
    if (writer_) {
        // Write the pending additions first; the next addition opens the file again.
        const int rc = zipClose(writer_, nullptr);
        writer_ = nullptr;
        if (rc != ZIP_OK)
            throw EZipError(QStringLiteral("Cannot finish the archive %1 (error %2).").arg(nativeName(fileName_)).arg(rc));
    }
    QByteArray bytes;
    if (stream_) {
        // The whole stream is read from its start, and the caller's position is restored
        // afterwards. The archive itself stays open.
        const qint64 at = stream_->pos();
        stream_->seek(0);
        bytes = stream_->readAll();
        stream_->seek(at);
    } else {
        QFile src(fileName_);
        if (!src.open(QIODevice::ReadOnly))
            throw EZipError(QStringLiteral("Cannot read the archive %1: %2").arg(nativeName(fileName_), src.errorString()));
        bytes = src.readAll();
    }
    QFile dst(fileName);
    if (!dst.open(QIODevice::WriteOnly | QIODevice::Truncate) || dst.write(bytes) != bytes.size())
        throw EZipError(QStringLiteral("Cannot write the archive %1: %2").arg(nativeName(fileName), dst.errorString()));
}

void TKAZip::Open(const QString &fileName) {
    // Close finishes any pending writer and may throw. If reading the directory fails, open_ stays
    // false and the name is dropped, so later calls report that no archive is open.
    Close();
    fileName_ = fileName;
    stream_ = nullptr;
    try {
        readDirectory();
    } catch (...) {
        fileName_.clear();
        throw;
    }
    open_ = true;
}

void TKAZip::Open(QIODevice &stream) {
    Close();
    // Only a pointer is kept: the stream must stay open and alive while the archive is open.
    stream_ = &stream;
    try {
        readDirectory();
    } catch (...) {
        stream_ = nullptr;
        throw;
    }
    open_ = true;
}

void TKAZip::readDirectory() {
    // Cleared first, so a failed read leaves no entries behind.
    entries_.clear();
    const QString what = stream_ ? QStringLiteral("The stream") : nativeName(fileName_);
    Reader reader(*this);
    if (!reader.handle) {
        // minizip does not find the end record of the empty archive (it stands at offset 0).
        if (stream_) {
            if (isEmptyEndRecord(*stream_))
                return;
        } else {
            QFile f(fileName_);
            if (f.open(QIODevice::ReadOnly) && isEmptyEndRecord(f))
                return;
        }
        throw EZipError(QStringLiteral("%1 is not a zip archive, or it is damaged.").arg(what));
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(reader.handle, &global) != UNZ_OK)
        throw EZipError(QStringLiteral("Cannot read the directory of %1.").arg(what));
    if (global.number_entry == 0)
        return;
    int rc = unzGoToFirstFile(reader.handle);
    while (rc == UNZ_OK) {
        unz_file_info64 info{};
        // A 1024-byte name buffer first. A longer name is re-read into a buffer of its size,
        // without the extra field this time.
        QByteArray name(1024, '\0');
        QByteArray extra(65535, '\0');
        if (unzGetCurrentFileInfo64(reader.handle, &info, name.data(), static_cast<uLong>(name.size()), extra.data(),
                                    static_cast<uLong>(extra.size()), nullptr, 0) != UNZ_OK)
            throw EZipError(QStringLiteral("Cannot read the directory of %1.").arg(what));
        if (info.size_filename > static_cast<uLong>(name.size())) {
            name.resize(static_cast<qsizetype>(info.size_filename));
            unzGetCurrentFileInfo64(reader.handle, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                    nullptr, 0);
        }
        name.truncate(static_cast<qsizetype>(info.size_filename));
        // The extra data is cut to what the 65535-byte buffer could hold.
        extra.truncate(static_cast<qsizetype>(qMin<uLong>(info.size_file_extra, 65535)));
        TKAZipEntry e;
        e.FileName = decodeName(name, info.flag);
        e.FileName.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Made-by host 3 (Unix) means the high 16 bits of the external attributes hold the file
        // mode.
        e.UnixAttributes = (info.version >> 8) == 3;
        e.Attributes = static_cast<quint32>(info.external_fa);
        // A folder when its name ends in a slash, when the Unix mode says directory, or when the
        // low bits carry the 0x10 folder attribute.
        e.IsFolder = e.FileName.endsWith(QLatin1Char('/')) ||
                     (e.UnixAttributes ? S_ISDIR(e.Attributes >> 16) : (e.Attributes & 0x10) != 0);
        e.SizeUncompressed = static_cast<qint64>(info.uncompressed_size);
        e.SizeCompressed = static_cast<qint64>(info.compressed_size);
        const tm_unz &d = info.tmu_date;
        // The directory date, taken as local time. A UT field, if present, replaces it with exact
        // seconds since 1970. An impossible stored date gives an invalid QDateTime, and ExtractAll
        // then leaves the file time alone.
        e.Date = QDateTime(QDate(static_cast<int>(d.tm_year), static_cast<int>(d.tm_mon) + 1, static_cast<int>(d.tm_mday)),
                           QTime(static_cast<int>(d.tm_hour), static_cast<int>(d.tm_min), static_cast<int>(d.tm_sec)));
        if (const qint64 exact = extendedTime(extra); exact >= 0)
            e.Date = QDateTime::fromSecsSinceEpoch(exact);
        entries_.push_back(std::move(e));
        rc = unzGoToNextFile(reader.handle);
    }
    // The loop ends normally only at the end of the list. Any other code means the directory broke
    // off in the middle.
    if (rc != UNZ_END_OF_LIST_OF_FILE)
        throw EZipError(QStringLiteral("The directory of %1 is damaged.").arg(what));
}

// Returns empty for any name that could leave the target folder. For example, "a\..\b" becomes
// "a/../b" and is refused, "./a//b/" gives "a/b", "/etc/x" and "C:x" are refused, and "." gives an
// empty path.
QString TKAZip::SafeEntryPath(const QString &storedName) {
    QString n = storedName;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.isEmpty() || n.startsWith(QLatin1Char('/')) || n.contains(QChar(0)))
        return QString();
    if (n.size() >= 2 && n.at(1) == QLatin1Char(':'))
        return QString(); // a drive letter ("C:x", "C:/x")
    QStringList parts;
    for (const QString &part : n.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return QString();
        if (part != QLatin1String("."))
            parts << part;
    }
    return parts.join(QLatin1Char('/'));
}

void TKAZip::checkNames() const {
    // Every name is checked before anything is written, so a single bad name stops the whole
    // extraction.
    for (const TKAZipEntry &e : entries_)
        if (SafeEntryPath(e.FileName).isEmpty())
            throw EZipError(QStringLiteral("The archive holds the entry \"%1\", whose name leads outside the folder "
                                           "it is extracted into. Nothing was extracted.")
                                .arg(e.FileName));
}

void TKAZip::ExtractAll(const QString &folder) {
    if (!open_)
        throw EZipError(QStringLiteral("No archive is open."));
    checkNames();
    // Ends in a slash, so each target is simply root + the cleaned entry path.
    const QString root = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!QDir().mkpath(root))
        throw EZipError(QStringLiteral("Cannot create the folder %1.").arg(nativeName(root)));
    // An empty archive still creates the folder.
    if (entries_.empty())
        return;

    // Only file sizes count toward the total. A skipped file is added to done, so progress still
    // reaches the total.
    qint64 total = 0;
    for (const TKAZipEntry &e : entries_)
        total += e.IsFolder ? 0 : e.SizeUncompressed;
    qint64 done = 0;
    progress(0, total);

    // A second reader walks the archive in the same order as readDirectory, so the minizip
    // position stays in step with entries_. The rc of the previous step is checked at the top of
    // each pass.
    Reader reader(*this);
    if (!reader.handle)
        throw EZipError(QStringLiteral("The archive cannot be read again."));
    QByteArray buffer(static_cast<qsizetype>(kChunk), Qt::Uninitialized);
    int rc = unzGoToFirstFile(reader.handle);
    for (const TKAZipEntry &e : entries_) {
        if (rc != UNZ_OK)
            throw EZipError(QStringLiteral("The directory of the archive is damaged."));
        const QString target = root + SafeEntryPath(e.FileName);
        if (e.IsFolder) {
            if (!QDir().mkpath(target))
                throw EZipError(QStringLiteral("Cannot create the folder %1.").arg(nativeName(target)));
            rc = unzGoToNextFile(reader.handle);
            continue;
        }
        // An existing file is kept only under the two skip actions; every other action overwrites
        // it.
        if (QFileInfo::exists(target) && (OverwriteAction == TOverwriteAction::oaSkip ||
                                           OverwriteAction == TOverwriteAction::oaSkipAll)) {
            done += e.SizeUncompressed;
            rc = unzGoToNextFile(reader.handle);
            continue;
        }
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            throw EZipError(QStringLiteral("Cannot create the folder of %1.").arg(nativeName(target)));
        if (unzOpenCurrentFile(reader.handle) != UNZ_OK)
            throw EZipError(QStringLiteral("Cannot read the entry %1 of the archive (it may be encrypted or use an "
                                           "unknown method).")
                                .arg(e.FileName));
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            unzCloseCurrentFile(reader.handle);
            throw EZipError(QStringLiteral("Cannot create the file %1: %2").arg(nativeName(target), out.errorString()));
        }
        // Reads one chunk at a time until minizip returns 0 at the entry's end; a negative value
        // is a decompression error.
        for (;;) {
            const int n = unzReadCurrentFile(reader.handle, buffer.data(), static_cast<unsigned>(buffer.size()));
            if (n < 0) {
                unzCloseCurrentFile(reader.handle);
                throw EZipError(QStringLiteral("The entry %1 of the archive is damaged (error %2).").arg(e.FileName).arg(n));
            }
            if (n == 0)
                break;
            if (out.write(buffer.constData(), n) != n) {
                unzCloseCurrentFile(reader.handle);
                throw EZipError(QStringLiteral("Cannot write the file %1: %2").arg(nativeName(target), out.errorString()));
            }
            done += n;
            progress(done, total);
        }
        // A damaged stream can end early; minizip checks the checksum only when all was read.
        if (out.size() != e.SizeUncompressed) {
            unzCloseCurrentFile(reader.handle);
            throw EZipError(QStringLiteral("The entry %1 of the archive is damaged (wrong size).").arg(e.FileName));
        }
        // minizip reports a checksum mismatch only when the entry is closed, so the result of the
        // close is checked.
        const int closed = unzCloseCurrentFile(reader.handle);
        if (closed == UNZ_CRCERROR)
            throw EZipError(QStringLiteral("The entry %1 of the archive is damaged (wrong checksum).").arg(e.FileName));
        if (closed != UNZ_OK)
            throw EZipError(QStringLiteral("The entry %1 of the archive is damaged (error %2).").arg(e.FileName).arg(closed));
        // The time is set on the open handle, before the flush and close.
        if (ApplyAtributes && e.Date.isValid())
            out.setFileTime(e.Date, QFileDevice::FileModificationTime);
        if (!out.flush() || out.error() != QFile::NoError)
            throw EZipError(QStringLiteral("Cannot write the file %1: %2").arg(nativeName(target), out.errorString()));
        out.close();
        if (ApplyAtributes && e.UnixAttributes) {
            // The stored permission bits, but never fewer than the owner's read and write: a restored
            // file the program cannot write again would stop it saving its settings.
            const uLong mode = (e.Attributes >> 16) & 0777;
            if (mode != 0)
                QFile::setPermissions(target, permissionsOf(mode | 0600));
        }
        rc = unzGoToNextFile(reader.handle);
    }
    progress(total, total);
}

// Opened once and kept until SaveToFile or Close. APPEND_STATUS_ADDINZIP opens the existing
// archive to add entries after the ones it already holds.
void TKAZip::openWriter() {
    if (writer_)
        return;
    if (stream_ || fileName_.isEmpty())
        throw EZipError(QStringLiteral("Files can only be added to an archive opened by its file name."));
    if (ReadOnly)
        throw EZipError(QStringLiteral("The archive %1 is open read-only.").arg(nativeName(fileName_)));
    writer_ = zipOpen64(QFile::encodeName(fileName_).constData(), APPEND_STATUS_ADDINZIP);
    if (!writer_)
        throw EZipError(QStringLiteral("Cannot open the archive %1 for writing.").arg(nativeName(fileName_)));
}

// A folder entry has a trailing-slash name and no data: method 0 and level 0. The UT field goes
// into both the local and the central header.
void TKAZip::addFolderEntry(const QString &path, const QString &entryName) {
    const QFileInfo fi(path);
    zip_fileinfo info{};
    info.tmz_date = zipTime(fi.lastModified());
    info.external_fa = (modeOf(fi) << 16) | 0x10; // 0x10: the folder attribute of DOS readers
    const QByteArray name = (entryName + QLatin1Char('/')).toUtf8();
    const bool ascii = isAscii(name);
    const QByteArray ut = extendedTimeField(fi.lastModified());
    // Negative window bits give the raw deflate stream the zip format uses. The entry is marked as
    // made on Unix, so readers take the mode from the high attribute bits.
    const int rc = zipOpenNewFileInZip4_64(writer_, name.constData(), &info, ut.constData(), static_cast<uInt>(ut.size()),
                                           ut.constData(), static_cast<uInt>(ut.size()), nullptr, 0, 0, 0,
                                           -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix,
                                           ascii ? 0 : kUtf8Flag, 0);
    if (rc != ZIP_OK || zipCloseFileInZip(writer_) != ZIP_OK)
        throw EZipError(QStringLiteral("Cannot add the folder %1 to the archive.").arg(nativeName(path)));
}

// done carries across files, so progress covers the whole AddFolder run.
void TKAZip::addFile(const QString &path, const QString &entryName, qint64 &done, qint64 total) {
    const QFileInfo fi(path);
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw EZipError(QStringLiteral("Cannot read the file %1: %2").arg(nativeName(path), in.errorString()));
    zip_fileinfo info{};
    info.tmz_date = zipTime(fi.lastModified());
    info.external_fa = modeOf(fi) << 16;
    // Bit 0x01 in the low byte marks the file read-only for DOS readers, beside the Unix mode in
    // the high bits.
    if (!fi.isWritable())
        info.external_fa |= 0x01; // read-only, for DOS readers
    const QByteArray name = entryName.toUtf8();
    const bool ascii = isAscii(name);
    const int level = levelFor(CompressionType);
    // Level 0 (ctNone) stores the data: method 0 with no deflate.
    const int method = level == 0 ? 0 : Z_DEFLATED;
    // Files of 0xffffffff bytes or more are written with Zip64 fields, since plain zip sizes are
    // 32-bit.
    const int zip64 = fi.size() >= 0xffffffffLL ? 1 : 0;
    const QByteArray ut = extendedTimeField(fi.lastModified());
    int rc = zipOpenNewFileInZip4_64(writer_, name.constData(), &info, ut.constData(), static_cast<uInt>(ut.size()),
                                     ut.constData(), static_cast<uInt>(ut.size()), nullptr, method, level, 0,
                                     -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix,
                                     ascii ? 0 : kUtf8Flag, zip64);
    if (rc != ZIP_OK)
        throw EZipError(QStringLiteral("Cannot add the file %1 to the archive.").arg(nativeName(path)));
    QByteArray buffer(static_cast<qsizetype>(kChunk), Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            // The half-written entry is closed before the error is thrown.
            zipCloseFileInZip(writer_);
            throw EZipError(QStringLiteral("Cannot read the file %1: %2").arg(nativeName(path), in.errorString()));
        }
        if (n == 0)
            break;
        if (zipWriteInFileInZip(writer_, buffer.constData(), static_cast<unsigned>(n)) != ZIP_OK) {
            zipCloseFileInZip(writer_);
            throw EZipError(QStringLiteral("Cannot write the archive %1 (is the disk full?).").arg(nativeName(fileName_)));
        }
        done += n;
        progress(done, total);
    }
    if (zipCloseFileInZip(writer_) != ZIP_OK)
        throw EZipError(QStringLiteral("Cannot write the archive %1 (is the disk full?).").arg(nativeName(fileName_)));
}

// Everything is listed before any writing starts, so the total is known for the first progress
// report.
void TKAZip::AddFolder(const QString &folder, const QString &root, const QString &mask, bool withSubFolders) {
    if (!open_)
        throw EZipError(QStringLiteral("No archive is open."));
    const QFileInfo top(folder);
    if (!top.isDir())
        throw EZipError(QStringLiteral("The folder %1 does not exist.").arg(nativeName(folder)));
    const QDir rootDir(root);
    // For example, with root /data, the path /data/a/b.txt gives "a/b.txt". The path /other/c.txt
    // is not below the root, so it keeps its whole path, and with the leading slash stripped it
    // becomes "other/c.txt".
    auto entryName = [&](const QString &path) {
        QString rel = StoreRelativePath ? rootDir.relativeFilePath(path) : QDir::cleanPath(path);
        if (rel.startsWith(QLatin1String("../")) || rel == QLatin1String(".."))
            rel = QDir::cleanPath(path); // not below the root: keep the whole path
        while (rel.startsWith(QLatin1Char('/')))
            rel.remove(0, 1);
        return rel;
    };

    // What goes in, in order: each folder, its files by name, then its subfolders.
    struct Item {
        QString path;
        QString name;
        bool folder;
    };
    std::vector<Item> items;
    qint64 total = 0;
    const QStringList filters = nameFilters(mask);
    // The mask filters files only. Subfolders are listed without it, and symbolic links to folders
    // are not followed.
    std::function<void(const QString &)> walk = [&](const QString &dirPath) {
        if (StoreFolders)
            items.push_back({dirPath, entryName(dirPath), true});
        QDir dir(dirPath);
        for (const QFileInfo &fi :
             dir.entryInfoList(filters, QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
            items.push_back({fi.filePath(), entryName(fi.filePath()), false});
            total += fi.size();
        }
        if (withSubFolders)
            for (const QFileInfo &fi :
                 dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name))
                walk(fi.filePath());
    };
    // A cleaned absolute path, so the relative names computed from it match the root's form.
    walk(QDir::cleanPath(top.absoluteFilePath()));

    // The writer is opened only after the walk. A stream or a read-only archive is refused here,
    // before anything is added.
    openWriter();
    qint64 done = 0;
    progress(0, total);
    for (const Item &item : items) {
        if (item.folder)
            addFolderEntry(item.path, item.name);
        else
            addFile(item.path, item.name, done, total);
        // entries_ gets each item as it was added, folder names with their slash, so the list
        // matches the archive without reading it again.
        const QFileInfo fi(item.path);
        TKAZipEntry e;
        e.FileName = item.folder ? item.name + QLatin1Char('/') : item.name;
        e.IsFolder = item.folder;
        e.SizeUncompressed = item.folder ? 0 : fi.size();
        e.Date = fi.lastModified();
        e.Attributes = static_cast<quint32>(modeOf(fi) << 16);
        e.UnixAttributes = true;
        entries_.push_back(std::move(e));
    }
}

// The state is reset before zipClose, so the object is closed even when that call fails. The saved
// name is only for the error message.
void TKAZip::Close() {
    void *writer = writer_;
    writer_ = nullptr;
    open_ = false;
    stream_ = nullptr;
    entries_.clear();
    const QString name = fileName_;
    fileName_.clear();
    if (writer) {
        const int rc = zipClose(writer, nullptr);
        if (rc != ZIP_OK)
            throw EZipError(QStringLiteral("Cannot finish the archive %1 (error %2).").arg(nativeName(name)).arg(rc));
    }
}
