#include "engine/SqliteConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <sqlite3.h>
#include <cstring>
#include <atomic>
#include <string>
#include <cerrno>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include "engine/TQuery.h"
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long a writer waits for another installation's lock before it gives up.
constexpr int kBusyTimeoutMs = 10000;

QString lower(const QString &s) {
    return s.toLower();
}

// Modification stamp of the folder: changes when a file is created, renamed or removed.
qint64 folderStamp(const QString &folder) {
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return -2;
    return static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool isTableFileName(const QString &fileName) {
    return fileName.endsWith(QLatin1String(".db"), Qt::CaseInsensitive) && fileName.size() > 3;
}

QString tableOfFile(const QString &fileName) {
    return fileName.left(fileName.size() - 3);
}

const QRegularExpression &createTableRe() {
    static const QRegularExpression re(
        QString::fromLatin1(R"re(^\s*CREATE\s+TABLE\s+"?([A-Za-z_][A-Za-z0-9_]*)"?\s*\((.*)\)\s*;?\s*$)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re;
}

// The column list of a CREATE TABLE with the dialect's column type autoinc written as SQLite's
// INTEGER PRIMARY KEY AUTOINCREMENT. Only the word right after a column's name is a type: quoted text
// (a DEFAULT 'autoinc', a column named "autoinc") and later words of a definition stay as written.
QString translateColumns(const QString &columns) {
    QString out;
    out.reserve(columns.size() + 64);
    int depth = 0;
    int word = 0; // words seen so far in the current column definition (at the top level)
    const int n = static_cast<int>(columns.size());
    for (int i = 0; i < n;) {
        const QChar c = columns[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            int j = i + 1;
            while (j < n) {
                if (columns[j] == close) {
                    if (close != QLatin1Char(']') && j + 1 < n && columns[j + 1] == close) {
                        j += 2; // a doubled quote stands for itself
                        continue;
                    }
                    break;
                }
                ++j;
            }
            j = std::min(j + 1, n);
            out += QStringView(columns).mid(i, j - i);
            if (depth == 0)
                ++word;
            i = j;
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_')) {
            int j = i + 1;
            while (j < n && (columns[j].isLetterOrNumber() || columns[j] == QLatin1Char('_')))
                ++j;
            const QStringView w = QStringView(columns).mid(i, j - i);
            if (depth == 0 && word == 1 && w.compare(QLatin1String("autoinc"), Qt::CaseInsensitive) == 0)
                out += QLatin1String("INTEGER PRIMARY KEY AUTOINCREMENT");
            else
                out += w;
            if (depth == 0)
                ++word;
            i = j;
        } else {
            if (c == QLatin1Char('('))
                ++depth;
            else if (c == QLatin1Char(')') && depth > 0)
                --depth;
            else if (c == QLatin1Char(',') && depth == 0)
                word = 0;
            out += c;
            ++i;
        }
    }
    return out;
}

// The table a statement names that is not attached: "no such table: item" (never a qualified name).
QString missingTable(const char *message) {
    static const QRegularExpression re(QString::fromLatin1(R"re(^no such table: ([A-Za-z_][A-Za-z0-9_]*)$)re"));
    auto m = re.match(QString::fromUtf8(message));
    return m.hasMatch() ? m.captured(1) : QString();
}

// Copies `n` bytes of text to `out` with the capitals A-Z made small; false when a byte is not ASCII
// (the copy is then of no use). `hasZero` tells whether a zero byte is among them. Eight bytes are
// folded at once: while every byte is below 0x80, adding to each byte never carries into the next one,
// so one addition per word sets a byte's top bit from 'A' on and another from past 'Z' on.
bool foldAscii(const unsigned char *text, int n, char *out, bool *hasZero) {
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 tops = ones * 0x80;
    quint64 seen = 0, zero = 0;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, text + i, 8);
        seen |= w;
        zero |= (w - ones) & ~w & tops;
        const quint64 fromA = w + ones * (0x80 - 'A');
        const quint64 pastZ = w + ones * (0x80 - 'Z' - 1);
        w |= (fromA & ~pastZ & tops) >> 2; // 0x80 >> 2 is the bit that makes a capital small
        std::memcpy(out + i, &w, 8);
    }
    unsigned rest = 0;
    bool restZero = false;
    for (; i < n; ++i) {
        const unsigned char ch = text[i];
        rest |= ch;
        restZero |= ch == 0;
        out[i] = static_cast<char>(static_cast<unsigned>(ch - 'A') < 26u ? ch + ('a' - 'A') : ch);
    }
    *hasZero = zero != 0 || restZero;
    return (seen & tops) == 0 && rest < 0x80;
}

// LOWER(x) for every alphabet, not only A-Z: a search typed in lower case finds "Äpfel" and "Éclair".
// A search runs it over every name of the table at each keystroke, so plain ASCII text, by far the most
// common, is folded into a buffer on the stack and handed over as a copy: SQLite copies it into the
// memory the result already has from the row before, so a row costs no allocation at all.
// The text is handed over ended by a zero byte and said to be so (length -1): LIKE, which reads it
// next, would otherwise copy it once more to end it. A text holding a zero byte keeps its length
// instead, as it would be cut at the zero otherwise. Any other text is folded by its characters.
void unicodeLower(sqlite3_context *context, int, sqlite3_value **argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const unsigned char *text = sqlite3_value_text(argv[0]);
    const int n = sqlite3_value_bytes(argv[0]);
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    constexpr int kShort = 256;
    char shortText[kShort];
    std::unique_ptr<char[]> longText;
    char *out = shortText;
    if (n >= kShort) {
        longText.reset(new (std::nothrow) char[static_cast<size_t>(n) + 1]);
        if (!longText) {
            sqlite3_result_error_nomem(context);
            return;
        }
        out = longText.get();
    }
    bool hasZero = false;
    const bool ascii = foldAscii(text, n, out, &hasZero);
    if (ascii) {
        out[n] = 0;
        sqlite3_result_text(context, out, hasZero ? n : -1, SQLITE_TRANSIENT);
        return;
    }
    const QByteArray lowered = QString::fromUtf8(reinterpret_cast<const char *>(text), n).toLower().toUtf8();
    // A QByteArray's text is always followed by a zero byte.
    sqlite3_result_text(context, lowered.constData(), lowered.contains('\0') ? static_cast<int>(lowered.size()) : -1,
                        SQLITE_TRANSIENT);
}

// ---- the connection's private main database
//
// SQLite commits a transaction that wrote several attached files all or nothing only when the main
// database is a file: it then writes a super-journal beside the main file, naming each file's journal,
// and deleting it is the one moment the whole transaction commits. A journal left by a process that died
// is rolled back only while its super-journal still exists under the same path, so the main file lives
// in a private folder of the user that survives a restart (not the temporary folder, which is emptied at
// boot), and never in the shared database folder, where other installations and backups would see it.
// Each connection has its own main file, so installations never wait for each other's main file.

// Main files are named main-<process id>-<number>.sqlite. Files left by processes that have ended are
// removed; super-journals ("-mj...") are left alone: deleting one would commit what its journals hold,
// and SQLite removes each itself once it has rolled back every journal that names it.
void sweepStaleMainFiles(const QString &folder) {
    static const QRegularExpression name(QString::fromLatin1(R"re(^main-(\d+)-\d+\.sqlite(-journal)?$)re"));
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString &f : files) {
        auto m = name.match(f);
        if (!m.hasMatch())
            continue;
        const long pid = m.captured(1).toLong();
        if (pid <= 0 || pid == static_cast<long>(::getpid()))
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH)
            QFile::remove(folder + f);
    }
}

QString mainFileFolder() {
    QStringList candidates;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty())
        candidates << data + QStringLiteral("/Larderly/engine");
    candidates << QDir::tempPath() + QStringLiteral("/larderly-engine-%1").arg(::getuid());
    for (const QString &c : candidates) {
        if (!QDir().mkpath(c) || !QFileInfo(c).isWritable())
            continue;
        ::chmod(QFile::encodeName(c).constData(), 0700);
        const QString folder = c + QLatin1Char('/');
        static std::atomic<bool> swept{false};
        if (!swept.exchange(true))
            sweepStaleMainFiles(folder);
        return folder;
    }
    return QString();
}

QString newMainFile() {
    static std::atomic<int> sequence{0};
    const QString folder = mainFileFolder();
    if (folder.isEmpty())
        return QString();
    const QString path = folder + QStringLiteral("main-%1-%2.sqlite").arg(::getpid()).arg(++sequence);
    QFile::remove(path); // left by an ended process that had the same id
    return path;
}

bool sameFileIdentity(const QString &path, quint64 dev, quint64 ino) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return static_cast<quint64>(st.st_dev) == dev && static_cast<quint64>(st.st_ino) == ino;
}

const QRegularExpression &charWidthRe() {
    static const QRegularExpression re(QString::fromLatin1(R"re(^\s*(?:var)?char\s*\(\s*(\d+)\s*\))re"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// ROUNDEVEN(x): a count as the program reads it (a number; empty or non-numeric text is 0), rounded to
// the nearest whole number with halves going to the even number. Lets a whole pass over the counts run
// as one statement.
void roundEven(sqlite3_context *context, int, sqlite3_value **argv) {
    double v = 0;
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        v = sqlite3_value_double(argv[0]);
        break;
    case SQLITE_TEXT: {
        const char *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
        v = ParseNumberText(QString::fromUtf8(text, sqlite3_value_bytes(argv[0])));
        break;
    }
    default:
        break;
    }
    sqlite3_result_double(context, std::nearbyint(v));
}

// A select of the program as written (where store='0' and date_julian > '45000'), with the quoted texts
// it compares against taken out: the text with "?" in their places, and the texts in order.
struct LiftedSelect {
    QString text;
    std::vector<QByteArray> values;
};

// Reports run the same select thousands of times with other quoted values (a page per purchase).
// Prepared with parameters in the place of those values, one prepared statement serves them all.
// Only texts compared with =, <>, !=, <, >, <= or >= after the select's own WHERE are taken out: there a
// bound text and a quoted text are the same to SQLite (neither has an affinity; the column's applies
// to both). Texts before that WHERE stay as written, because there they name the result columns (a
// subquery or a FILTER (WHERE ...) in the column list has a WHERE of its own). Anything unusual
// (parameters of its own, a compound select, whose ORDER BY must repeat a column's text as written)
// is left as it is.
std::optional<LiftedSelect> liftComparedTexts(const QString &sql) {
    const QStringView text(sql);
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i].isSpace())
        ++i;
    if (text.mid(i, 6).compare(QLatin1String("select"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    LiftedSelect out;
    out.text.reserve(n);
    qsizetype copied = 0; // the text before this position is in out.text
    bool afterWhere = false;
    int depth = 0; // parentheses open at this position
    // The last character of the statement before this position that is not a blank or in a comment.
    QChar last;
    // Skips to just past `end` (or to the end of the text).
    auto skipPast = [&](QLatin1String end, qsizetype from) {
        const qsizetype at = text.indexOf(end, from);
        return at < 0 ? n : at + end.size();
    };
    auto isWord = [&text](qsizetype at, qsizetype length, QLatin1String word) {
        return length == word.size() && text.mid(at, length).compare(word, Qt::CaseInsensitive) == 0;
    };
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('\'')) {
            // A quoted text: '' inside stands for one quote.
            qsizetype k = i + 1;
            bool doubled = false, closed = false;
            while (k < n) {
                if (text[k] == QLatin1Char('\'')) {
                    if (k + 1 < n && text[k + 1] == QLatin1Char('\'')) {
                        doubled = true;
                        k += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                ++k;
            }
            if (!closed)
                return std::nullopt; // let SQLite report it
            if (afterWhere && (last == QLatin1Char('=') || last == QLatin1Char('<') || last == QLatin1Char('>'))) {
                out.text += text.mid(copied, i - copied);
                out.text += QLatin1Char('?');
                QString value = text.mid(i + 1, k - i - 1).toString();
                if (doubled)
                    value.replace(QLatin1String("''"), QLatin1String("'"));
                out.values.push_back(value.toUtf8());
                copied = k + 1;
            }
            last = c;
            i = k + 1;
        } else if (c == QLatin1Char('"')) {
            i = skipPast(QLatin1String("\""), i + 1);
            last = c;
        } else if (c == QLatin1Char('[')) {
            i = skipPast(QLatin1String("]"), i + 1);
            last = c;
        } else if (c == QLatin1Char('`')) {
            i = skipPast(QLatin1String("`"), i + 1);
            last = c;
        } else if (c == QLatin1Char('-') && i + 1 < n && text[i + 1] == QLatin1Char('-')) {
            i = skipPast(QLatin1String("\n"), i + 2);
        } else if (c == QLatin1Char('/') && i + 1 < n && text[i + 1] == QLatin1Char('*')) {
            i = skipPast(QLatin1String("*/"), i + 2);
        } else if (c == QLatin1Char('?') || c == QLatin1Char(':') || c == QLatin1Char('@') || c == QLatin1Char('$')) {
            return std::nullopt; // parameters of its own
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            qsizetype k = i;
            while (k < n && (text[k].isLetterOrNumber() || text[k] == QLatin1Char('_')))
                ++k;
            if (depth == 0) {
                if (isWord(i, k - i, QLatin1String("where")))
                    afterWhere = true;
                else if (isWord(i, k - i, QLatin1String("union")) || isWord(i, k - i, QLatin1String("intersect")) ||
                         isWord(i, k - i, QLatin1String("except")))
                    return std::nullopt;
            }
            last = c;
            i = k;
        } else {
            if (c == QLatin1Char('('))
                ++depth;
            else if (c == QLatin1Char(')'))
                --depth;
            if (!c.isSpace())
                last = c;
            ++i;
        }
    }
    if (out.values.empty())
        return std::nullopt;
    out.text += text.mid(copied);
    return out;
}

} // namespace

QString SqliteColumns(const QString &columns) {
    return translateColumns(columns);
}

QString NewPrivateMainFile() {
    return newMainFile();
}

Statement::~Statement() {
    if (stmt_)
        sqlite3_finalize(stmt_);
}

SqliteConnection::SqliteConnection(const QString &folder) : folder_(folder) {
    if (!folder_.endsWith('/'))
        folder_ += '/';
    if (!QFileInfo(folder_).isDir())
        throw EDatabaseError(QStringLiteral("The database folder %1 does not exist.").arg(QDir::toNativeSeparators(folder_)));
    name_ = folder_;
    openMain();
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 125); // as many as the library allows
    sqlite3_create_function_v2(db_, "ROUNDEVEN", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               &roundEven, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db_, "LOWER", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               &unicodeLower, nullptr, nullptr, nullptr);
    Sync();
}

void SqliteConnection::openMain() {
    // The main database holds nothing; table files are attached to it. A private file when one can be
    // made (see above), else memory, where each table file still commits atomically on its own.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    mainFile_ = newMainFile();
    if (!mainFile_.isEmpty()) {
        if (sqlite3_open_v2(QFile::encodeName(mainFile_).constData(), &db_, flags & ~SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
            // The main database holds no table, so its own journal can stay in memory: a process
            // that dies leaves no journal of it behind, and it takes no part in what a commit must
            // write safely.
            sqlite3_exec(db_, "PRAGMA main.journal_mode=MEMORY", nullptr, nullptr, nullptr);
            return;
        }
        sqlite3_close(db_);
        db_ = nullptr;
        QFile::remove(mainFile_);
        mainFile_.clear();
    }
    int rc = sqlite3_open_v2(":memory:", &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        QString msg = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
        if (db_)
            sqlite3_close(db_);
        db_ = nullptr;
        throw EDatabaseError(QStringLiteral("Cannot open the database engine: %1").arg(msg));
    }
}

SqliteConnection::~SqliteConnection() {
    Close();
}

void SqliteConnection::Close() {
    rememberLast(QString(), nullptr);
    savepoint_.reset();
    release_.reset();
    rollbackTo_.reset();
    cache_.clear();
    columns_.clear();
    attached_.clear();
    badFiles_.clear();
    present_.clear();
    clearTxVersions();
    dirStamp_ = -1;
    if (db_) {
        if (txDepth_ > 0)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    txDepth_ = 0;
    if (!mainFile_.isEmpty())
        QFile::remove(mainFile_);
    mainFile_.clear();
}

QString SqliteConnection::FileForTable(const QString &table) const {
    QDir dir(folder_);
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    const QString wanted = lower(table) + QStringLiteral(".db");
    for (const QString &f : files)
        if (lower(f) == wanted)
            return folder_ + f;
    return QString();
}

void SqliteConnection::detachAll() {
    rememberLast(QString(), nullptr);
    cache_.clear();
    columns_.clear();
    for (auto it = attached_.begin(); it != attached_.end(); ++it)
        it->version.reset();
    for (auto it = attached_.begin(); it != attached_.end(); ++it) {
        QString sql = QStringLiteral("DETACH DATABASE %1").arg(QuoteIdent(it->schema));
        sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    }
    attached_.clear();
    badFiles_.clear();
}

bool SqliteConnection::attach(const QString &fileName) {
    const QString table = tableOfFile(fileName);
    const QString key = lower(table);
    if (attached_.contains(key))
        return true;
    const QString schema = QStringLiteral("t%1_%2").arg(++schemaSeq_).arg(key);
    const QString path = folder_ + fileName;
    // Attach read-write without creating: a file that vanished in between is not made anew.
    const QString uri = QStringLiteral("file:%1?mode=rw").arg(QString::fromUtf8(QUrl::toPercentEncoding(path, "/")));
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db_, "ATTACH DATABASE ?1 AS ?2", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        QByteArray u = uri.toUtf8(), s = schema.toUtf8();
        sqlite3_bind_text(st, 1, u.constData(), u.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, s.constData(), s.size(), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        badFiles_.insert(key, QString::fromUtf8(sqlite3_errmsg(db_)));
        return false;
    }
    // Check the file really is a database now, so a damaged file only affects its own table.
    QString check = QStringLiteral("SELECT count(*) FROM %1.sqlite_master").arg(QuoteIdent(schema));
    char *err = nullptr;
    rc = sqlite3_exec(db_, check.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        badFiles_.insert(key, err ? QString::fromUtf8(err) : QStringLiteral("unreadable"));
        sqlite3_free(err);
        QString det = QStringLiteral("DETACH DATABASE %1").arg(QuoteIdent(schema));
        sqlite3_exec(db_, det.toUtf8().constData(), nullptr, nullptr, nullptr);
        return false;
    }
    // Journal mode DELETE: WAL does not work on network file systems shared by installations.
    QString jm = QStringLiteral("PRAGMA %1.journal_mode=DELETE").arg(QuoteIdent(schema));
    sqlite3_exec(db_, jm.toUtf8().constData(), nullptr, nullptr, nullptr);
    Attached a;
    a.schema = schema;
    a.file = path;
    a.serial = static_cast<quint64>(schemaSeq_);
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        a.dev = static_cast<quint64>(info.st_dev);
        a.ino = static_cast<quint64>(info.st_ino);
    }
    attached_.insert(key, a);
    return true;
}

bool SqliteConnection::ensureAttached(const QString &table) {
    const QString key = lower(table);
    if (attached_.contains(key))
        return true;
    if (badFiles_.contains(key))
        return false;
    auto file = present_.find(key);
    if (file == present_.end() && txDepth_ == 0) {
        dirStamp_ = -1; // the folder may have changed within the stamp's resolution: look again
        Sync();
        file = present_.find(key);
    }
    if (file == present_.end())
        return false;
    // SQLite attaches only so many files at once. Only the tables the statements use are attached;
    // should they be more than that, the ones attached so far make room.
    if (attached_.size() >= sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, -1)) {
        if (txDepth_ > 0)
            throw EDatabaseError(QStringLiteral("One transaction cannot use more than %1 tables of %2.")
                                     .arg(attached_.size())
                                     .arg(QDir::toNativeSeparators(folder_)));
        detachAll();
    }
    return attach(*file);
}

void SqliteConnection::Sync() {
    if (!db_)
        throw EDatabaseError(QStringLiteral("The connection to %1 was closed.").arg(QDir::toNativeSeparators(folder_)));
    if (txDepth_ > 0)
        return; // files cannot be detached inside a transaction
    if (folderViews_ > 0 && folderViewSeen_ && dirStamp_ != -1)
        return;
    folderViewSeen_ = folderViews_ > 0;
    const qint64 stamp = folderStamp(folder_);
    if (stamp == dirStamp_)
        return;
    QDir dir(folder_);
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QHash<QString, QString> present; // lower table -> file name
    for (const QString &f : files)
        if (isTableFileName(f) && !present.contains(lower(tableOfFile(f))))
            present.insert(lower(tableOfFile(f)), f);
    present_ = std::move(present);
    // A damaged file may have been repaired: it is tried again when next used. An attached file that is
    // gone, renamed or replaced by another file (a restore by another installation) is let go.
    badFiles_.clear();
    bool stale = false;
    for (auto it = attached_.begin(); it != attached_.end() && !stale; ++it) {
        auto p = present_.find(it.key());
        stale = p == present_.end() || folder_ + *p != it->file || !sameFileIdentity(it->file, it->dev, it->ino);
    }
    if (stale)
        detachAll();
    dirStamp_ = stamp;
}

void SqliteConnection::createTable(const QString &name, const QString &columns) {
    Sync();
    if (!FileForTable(name).isEmpty())
        throw ETableExists(QStringLiteral("Table %1 already exists in %2.")
                                 .arg(name, QDir::toNativeSeparators(folder_)));
    const QString path = folder_ + name + QStringLiteral(".db");
    // The table is made in a new file of this connection's own beside it and then linked under its name
    // in one step that fails when the name is taken. Another installation creating the same table at the
    // same moment thus never sees a half-made file, and a file that turns out to be the other's is never
    // removed: only the new file of our own is.
    const QString own = folder_ + QStringLiteral(".%1.db-new-%2-%3")
                                      .arg(name)
                                      .arg(::getpid())
                                      .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QByteArray ownName = QFile::encodeName(own);
    const QByteArray pathName = QFile::encodeName(path);
    auto removeOwn = [&] {
        ::unlink(ownName.constData());
        ::unlink((ownName + "-journal").constData());
    };
    {
        sqlite3 *h = nullptr;
        int rc = sqlite3_open_v2(ownName.constData(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE,
                                 nullptr);
        QString msg;
        if (rc == SQLITE_OK) {
            const QString ddl = QStringLiteral("CREATE TABLE %1 (%2)").arg(QuoteIdent(name), translateColumns(columns));
            char *err = nullptr;
            rc = sqlite3_exec(h, ddl.toUtf8().constData(), nullptr, nullptr, &err);
            if (rc != SQLITE_OK)
                msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_free(err);
        } else {
            msg = h ? QString::fromUtf8(sqlite3_errmsg(h)) : QString::fromUtf8(sqlite3_errstr(rc));
        }
        if (sqlite3_close(h) != SQLITE_OK && msg.isEmpty())
            msg = QStringLiteral("the new file could not be closed");
        if (!msg.isEmpty()) {
            removeOwn();
            throw EDatabaseError(QStringLiteral("Cannot create table %1 in %2: %3")
                                     .arg(name, QDir::toNativeSeparators(folder_), msg));
        }
    }
    dirStamp_ = -1;
    if (::link(ownName.constData(), pathName.constData()) != 0) {
        const int linkError = errno;
        if (linkError == EEXIST) {
            removeOwn();
            throw ETableExists(QStringLiteral("Table %1 already exists in %2.")
                                     .arg(name, QDir::toNativeSeparators(folder_)));
        }
        // A file system without hard links: claim the name with an empty file first, then put the
        // made table in its place.
        const int fd = ::open(pathName.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            const int openError = errno;
            removeOwn();
            if (openError == EEXIST)
                throw ETableExists(QStringLiteral("Table %1 already exists in %2.")
                                         .arg(name, QDir::toNativeSeparators(folder_)));
            throw EDatabaseError(QStringLiteral("Cannot create the table file %1: %2")
                                     .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(strerror(openError))));
        }
        ::close(fd);
        if (::rename(ownName.constData(), pathName.constData()) != 0) {
            const int renameError = errno;
            removeOwn();
            ::unlink(pathName.constData()); // the empty file that claimed the name is ours
            throw EDatabaseError(QStringLiteral("Cannot create the table file %1: %2")
                                     .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(strerror(renameError))));
        }
    } else {
        removeOwn();
    }
    Sync();
    ensureAttached(name);
}

void SqliteConnection::Fail(const QString &what, int rc, const QString &sql) {
    failWith(QString::fromUtf8(sqlite3_errmsg(db_)), what, rc, sql);
}

void SqliteConnection::failWith(QString msg, const QString &what, int rc, const QString &sql) {
    // A statement about a table whose file is damaged: name the file.
    static const QRegularExpression noTable(QString::fromLatin1(R"re(no such table: (?:\w+\.)?(\w+))re"));
    auto m = noTable.match(msg);
    if (m.hasMatch()) {
        const QString t = m.captured(1);
        auto bad = badFiles_.find(lower(t));
        if (bad != badFiles_.end())
            throw EDatabaseError(QStringLiteral("The table file %1 is not a valid database (%2).")
                                     .arg(QDir::toNativeSeparators(FileForTable(t)), *bad));
        throw EDatabaseError(QStringLiteral("Table %1 does not exist in %2.")
                                 .arg(t, QDir::toNativeSeparators(folder_)));
    }
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        msg = QStringLiteral("the table is locked by another user (%1)").arg(msg);
    QString text = what.isEmpty() ? msg : what + QStringLiteral(": ") + msg;
    if (!sql.isEmpty())
        text += QStringLiteral("\nStatement: ") + sql.simplified();
    text += QStringLiteral("\nDatabase folder: ") + QDir::toNativeSeparators(folder_);
    throw EDatabaseError(text);
}

sqlite3_stmt *SqliteConnection::Prepare(const QString &sql) {
    Sync();
    // A bulk pass posts through the same few statement texts row after row: the very same text (shared,
    // so unchanged) finds its statement without being hashed again.
    for (int k = 0; k < kRecent; ++k)
        if (lastStmt_[k] && sql.size() == lastSql_[k].size() && sql.constData() == lastSql_[k].constData())
            return lastStmt_[k];
    const std::optional<LiftedSelect> lifted = liftComparedTexts(sql);
    const QString &key = lifted ? lifted->text : sql;
    const auto bindLifted = [&lifted](sqlite3_stmt *st) {
        if (!lifted)
            return st;
        for (size_t k = 0; k < lifted->values.size(); ++k)
            sqlite3_bind_text(st, static_cast<int>(k + 1), lifted->values[k].constData(),
                              static_cast<int>(lifted->values[k].size()), SQLITE_TRANSIENT);
        return st;
    };
    auto it = cache_.find(key);
    if (it != cache_.end()) {
        if (!lifted)
            rememberLast(sql, it->second->get());
        return bindLifted(it->second->get());
    }
    const QByteArray utf8 = key.toUtf8();
    sqlite3_stmt *st = nullptr;
    for (int attempt = 0;; ++attempt) {
        int rc = sqlite3_prepare_v3(db_, utf8.constData(), utf8.size(), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        if (rc == SQLITE_OK)
            break;
        if (st)
            sqlite3_finalize(st);
        st = nullptr;
        // A table of the folder that is not attached yet: attach its file and prepare again.
        const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
        const QString table = missingTable(sqlite3_errmsg(db_));
        if (!table.isEmpty() && attempt < 64 && !attached_.contains(lower(table)) && ensureAttached(table))
            continue;
        failWith(message, QString(), rc, sql);
    }
    if (!st) // an empty statement
        throw EDatabaseError(QStringLiteral("The query has no SQL statement."));
    if (cache_.size() > 64) {
        rememberLast(QString(), nullptr);
        // A statement still being stepped (a select whose rows are being read) stays.
        for (auto e = cache_.begin(); e != cache_.end();)
            e = sqlite3_stmt_busy(e->second->get()) ? std::next(e) : cache_.erase(e);
    }
    auto owned = std::make_unique<Statement>(st, db_);
    cache_.emplace(key, std::move(owned));
    return bindLifted(st);
}

void SqliteConnection::rememberLast(const QString &sql, sqlite3_stmt *stmt) {
    if (!stmt) { // the cache changed: forget them all
        for (int k = 0; k < kRecent; ++k) {
            lastSql_[k] = QString();
            lastStmt_[k] = nullptr;
        }
        nextRecent_ = 0;
        return;
    }
    // A text that is already remembered (an equal copy of it) takes its place again.
    for (int k = 0; k < kRecent; ++k)
        if (lastStmt_[k] == stmt) {
            lastSql_[k] = sql;
            return;
        }
    lastSql_[nextRecent_] = sql;
    lastStmt_[nextRecent_] = stmt;
    nextRecent_ = (nextRecent_ + 1) % kRecent;
}

void SqliteConnection::Release(sqlite3_stmt *stmt) {
    if (!stmt)
        return;
    // The bindings stay: every use binds each of the statement's parameters again (the engine's own
    // statements bind all of theirs, a program's statement binds the texts lifted out of it). A text
    // bound where it is, not as a copy, is let go by its user (see Run).
    sqlite3_reset(stmt);
}

int SqliteConnection::runFixed(std::unique_ptr<Statement> &slot, const char *sql) {
    if (!slot) {
        sqlite3_stmt *st = nullptr;
        const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(st);
            return rc;
        }
        slot = std::make_unique<Statement>(st, db_);
    }
    int rc = sqlite3_step(slot->get());
    if (rc == SQLITE_DONE)
        rc = SQLITE_OK;
    sqlite3_reset(slot->get());
    return rc;
}

void SqliteConnection::Exec(const QString &sql) {
    noteUnknownWrite();
    auto m = createTableRe().match(sql);
    if (m.hasMatch()) {
        createTable(m.captured(1), m.captured(2));
        return;
    }
    sqlite3_stmt *st = Prepare(sql);
    int rc = sqlite3_step(st);
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        sqlite3_reset(st);
        Fail(QString(), rc, sql);
    }
    Release(st);
}

const std::vector<ColumnInfo> &SqliteConnection::Columns(const QString &table) {
    Sync();
    const QString key = lower(table);
    auto cached = columns_.find(key);
    if (cached != columns_.end())
        return *cached;
    ensureAttached(table);
    auto a = attached_.find(key);
    if (a == attached_.end()) {
        auto bad = badFiles_.find(key);
        if (bad != badFiles_.end())
            throw EDatabaseError(QStringLiteral("The table file %1 is not a valid database (%2).")
                                     .arg(QDir::toNativeSeparators(FileForTable(table)), *bad));
        throw EDatabaseError(QStringLiteral("Table %1 does not exist in %2.")
                                 .arg(table, QDir::toNativeSeparators(folder_)));
    }
    std::vector<ColumnInfo> cols;
    QString sql = QStringLiteral("PRAGMA %1.table_info(%2)").arg(QuoteIdent(a->schema), QuoteIdent(table));
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &st, nullptr);
    if (rc != SQLITE_OK)
        Fail(QStringLiteral("Cannot read the columns of %1").arg(table), rc);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ColumnInfo c;
        c.name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
        c.declType = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 2)));
        auto w = charWidthRe().match(c.declType);
        if (w.hasMatch())
            c.width = w.captured(1).toInt();
        const QString t = c.declType.toUpper();
        c.isInteger = t.contains(QLatin1String("INT"));
        c.isFloat = !c.isInteger && (t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("REAL")) ||
                                     t.contains(QLatin1String("DOUB")) || t.contains(QLatin1String("NUM")));
        cols.push_back(c);
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        Fail(QStringLiteral("Cannot read the columns of %1").arg(table), rc);
    return *columns_.insert(key, std::move(cols));
}

const QString &SqliteConnection::keyOf(const QString &table) {
    // The same few table names are asked for again and again (every edit of a bulk pass).
    if (table != keyTable_) {
        keyTable_ = table;
        key_ = lower(table);
    }
    return key_;
}

qint64 SqliteConnection::attachedVersion(const QString &key) {
    auto a = attached_.find(key);
    if (a == attached_.end())
        return -1;
    if (txDepth_ > 0 && a->txVersion >= 0)
        return a->txVersion;
    if (!a->version) {
        const QByteArray sql = QStringLiteral("PRAGMA %1.data_version").arg(QuoteIdent(a->schema)).toUtf8();
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v3(db_, sql.constData(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st,
                               nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return -1;
        }
        a->version = std::make_shared<Statement>(st, db_);
    }
    sqlite3_stmt *st = a->version->get();
    const int rc = sqlite3_step(st);
    qint64 version = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_reset(st);
    // A file attached anew (replaced by a restore) starts counting again: the attachment's number
    // keeps its versions apart from those of the file it replaced.
    if (version >= 0)
        version += static_cast<qint64>(a->serial) << 40;
    if (txDepth_ > 0 && version >= 0)
        a->txVersion = version;
    return version;
}

qint64 SqliteConnection::DataVersion(const QString &table) {
    const QString &key = keyOf(table);
    if (txDepth_ > 0) {
        auto a = attached_.find(key);
        if (a != attached_.end() && a->txVersion >= 0)
            return a->txVersion;
    }
    Sync();
    if (!ensureAttached(table))
        return -1;
    return attachedVersion(keyOf(table));
}

void SqliteConnection::clearTxVersions() {
    for (auto it = attached_.begin(); it != attached_.end(); ++it)
        it->txVersion = -1;
}

void SqliteConnection::Begin() {
    if (txDepth_ == 0) {
        Sync();
        clearTxVersions();
        char *err = nullptr;
        // IMMEDIATE: take the write lock now, so a bulk pass waits for another installation up front.
        int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, &err);
        sqlite3_free(err);
        if (rc != SQLITE_OK)
            Fail(QStringLiteral("Cannot start a transaction"), rc);
    }
    ++txDepth_;
}

void SqliteConnection::Commit() {
    if (txDepth_ == 0 || !db_)
        return;
    if (--txDepth_ > 0)
        return;
    clearTxVersions();
    int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        QString msg = QString::fromUtf8(sqlite3_errmsg(db_));
        noteUnknownWrite();
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw EDatabaseError(QStringLiteral("Cannot commit the changes in %1: %2")
                                 .arg(QDir::toNativeSeparators(folder_), msg));
    }
}

void SqliteConnection::BeginStep() {
    if (txDepth_ == 0) {
        Begin();
        steps_.push_back(false);
        return;
    }
    int rc = runFixed(savepoint_, "SAVEPOINT larderly_step");
    if (rc != SQLITE_OK)
        Fail(QStringLiteral("Cannot start a step"), rc);
    ++txDepth_;
    steps_.push_back(true);
}

void SqliteConnection::EndStep(bool keep) {
    if (steps_.empty())
        return;
    const bool savepoint = steps_.back();
    steps_.pop_back();
    if (!savepoint) {
        if (keep)
            Commit();
        else
            Rollback();
        return;
    }
    if (txDepth_ == 0 || !db_)
        return; // the whole transaction ended meanwhile, and the savepoint with it
    --txDepth_;
    if (!keep) {
        runFixed(rollbackTo_, "ROLLBACK TO larderly_step");
        // Rows read inside the undone step may no longer be what is stored: read them again.
        clearTxVersions();
        noteUnknownWrite();
    }
    runFixed(release_, "RELEASE larderly_step");
}

void SqliteConnection::Rollback() {
    if (txDepth_ == 0)
        return;
    txDepth_ = 0;
    steps_.clear();
    clearTxVersions();
    // The rows the queries wrote in the transaction are no longer stored: they read them again.
    noteUnknownWrite();
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// ---- what the queries ask of the folder back end

namespace {

void bindCell(sqlite3_stmt *st, int index, const TCell &c) {
    switch (c.kind) {
    case TCell::Null:
        sqlite3_bind_null(st, index);
        break;
    case TCell::Number:
        if (c.num == std::floor(c.num) && std::fabs(c.num) < 9e15)
            sqlite3_bind_int64(st, index, static_cast<sqlite3_int64>(c.num));
        else
            sqlite3_bind_double(st, index, c.num);
        break;
    case TCell::Text: {
        // Most texts are short and plain ASCII: made UTF-8 on the stack (SQLite copies what is bound).
        const qsizetype n = c.str.size();
        if (n <= 256) {
            char bytes[256];
            const QChar *from = c.str.constData();
            qsizetype k = 0;
            for (; k < n && from[k].unicode() < 0x80; ++k)
                bytes[k] = static_cast<char>(from[k].unicode());
            if (k == n) {
                sqlite3_bind_text(st, index, bytes, static_cast<int>(n), SQLITE_TRANSIENT);
                break;
            }
        }
        QByteArray u = c.str.toUtf8();
        sqlite3_bind_text(st, index, u.constData(), u.size(), SQLITE_TRANSIENT);
        break;
    }
    case TCell::Utf8:
        sqlite3_bind_text(st, index, c.utf8, c.len, SQLITE_TRANSIENT);
        break;
    }
}

} // namespace

void SqliteConnection::Select(const QString &sql, ResultSet &out, const QString &what) {
    select(sql, out, what, nullptr, nullptr);
}

void SqliteConnection::SelectVersioned(const QString &sql, ResultSet &out, const QString &what, const QString &table,
                                       qint64 &version) {
    version = -1;
    select(sql, out, what, table.isEmpty() ? nullptr : &table, &version);
}

void SqliteConnection::select(const QString &sql, ResultSet &out, const QString &what, const QString *versionTable,
                              qint64 *version) {
    sqlite3_stmt *st = Prepare(sql);
    const int ncol = sqlite3_column_count(st);
    if (ncol == 0) {
        Release(st);
        throw EDatabaseError(QStringLiteral("The statement returns no rows to open; run it with ExecSQL instead.\nStatement: %1").arg(sql.simplified()));
    }
    out.names.clear();
    out.types.clear();
    for (int i = 0; i < ncol; ++i) {
        out.names.push_back(QString::fromUtf8(sqlite3_column_name(st, i)));
        const char *decl = sqlite3_column_decltype(st, i);
        const QString d = decl ? QString::fromUtf8(decl).toUpper() : QString();
        TFieldType type = TFieldType::ftString;
        if (d.contains(QLatin1String("INT")))
            type = TFieldType::ftInteger;
        else if (d.contains(QLatin1String("FLOA")) || d.contains(QLatin1String("REAL")) || d.contains(QLatin1String("DOUB")))
            type = TFieldType::ftFloat;
        out.types.push_back(type);
    }
    RowStore &rows = out.rows;
    rows.Reset(ncol);
    // The data version is asked for while the select holds its read of the table (after its first
    // row): it then belongs to exactly the rows read, and costs no lock of its own.
    const auto takeVersion = [&] {
        if (!versionTable)
            return;
        *version = attachedVersion(keyOf(*versionTable));
        versionTable = nullptr;
    };
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        takeVersion();
        rows.BeginRow();
        for (int i = 0; i < ncol; ++i) {
            // The cell is looked up once and its type and value read from it: each sqlite3_column_*
            // call would look it up again. (The connection is used by one thread at a time.)
            sqlite3_value *cell = sqlite3_column_value(st, i);
            switch (sqlite3_value_type(cell)) {
            case SQLITE_INTEGER:
                rows.AddNumber(static_cast<double>(sqlite3_value_int64(cell)));
                break;
            case SQLITE_FLOAT:
                rows.AddNumber(sqlite3_value_double(cell));
                break;
            case SQLITE_NULL:
                rows.AddNull();
                break;
            default: {
                const char *t = reinterpret_cast<const char *>(sqlite3_value_text(cell));
                rows.AddText(t, sqlite3_value_bytes(cell));
                break;
            }
            }
        }
        rows.EndRow();
    }
    if (rc != SQLITE_DONE) {
        sqlite3_reset(st);
        Fail(what, rc, sql);
    }
    Release(st);
    takeVersion(); // no rows: asked after them
}

int SqliteConnection::Run(const QString &sql, const std::vector<const TCell *> &params, const QString &what) {
    sqlite3_stmt *st = Prepare(sql);
    // The texts are bound where they are, not copied once more: those read from a table stay in the
    // result's memory, those set through a field are made UTF-8 here first, and all of them stay put
    // until the statement has run (it is reset before this returns; every use binds them anew).
    thread_local std::string texts;
    thread_local std::vector<std::pair<size_t, size_t>> spans; // each text's start and length
    texts.clear();
    spans.assign(params.size(), {0, 0});
    for (size_t k = 0; k < params.size(); ++k) {
        const TCell &c = *params[k];
        if (c.kind != TCell::Text)
            continue;
        const size_t start = texts.size();
        const QChar *from = c.str.constData();
        const qsizetype n = c.str.size();
        qsizetype plain = 0;
        while (plain < n && from[plain].unicode() < 0x80)
            ++plain;
        if (plain == n) {
            for (qsizetype i = 0; i < n; ++i)
                texts.push_back(static_cast<char>(from[i].unicode()));
        } else {
            const QByteArray u = c.str.toUtf8();
            texts.append(u.constData(), static_cast<size_t>(u.size()));
        }
        spans[k] = {start, texts.size() - start};
    }
    for (size_t k = 0; k < params.size(); ++k) {
        const TCell &c = *params[k];
        const int index = static_cast<int>(k + 1);
        if (c.kind == TCell::Text)
            sqlite3_bind_text(st, index, texts.data() + spans[k].first, static_cast<int>(spans[k].second), SQLITE_STATIC);
        else if (c.kind == TCell::Utf8 && c.utf8 != nullptr)
            sqlite3_bind_text(st, index, c.utf8, c.len, SQLITE_STATIC);
        else
            bindCell(st, index, c);
    }
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st); // nothing bound may outlive the texts it points at
        Fail(what, rc);
    }
    const int changes = sqlite3_changes(db_);
    Release(st);
    sqlite3_clear_bindings(st);
    return changes;
}

qint64 SqliteConnection::Insert(const QString &sql, const std::vector<const TCell *> &params, const QString &,
                                const QString &what) {
    Run(sql, params, what);
    return sqlite3_last_insert_rowid(db_);
}

bool SqliteConnection::ReadRow(const QString &sql, const TCell &param, std::vector<TCell> &out, const QString &what) {
    sqlite3_stmt *st = Prepare(sql);
    bindCell(st, 1, param);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) {
        Release(st);
        return false;
    }
    if (rc != SQLITE_ROW) {
        sqlite3_reset(st);
        Fail(what, rc);
    }
    const int ncol = sqlite3_column_count(st);
    out.assign(static_cast<size_t>(ncol), TCell{});
    for (int i = 0; i < ncol; ++i) {
        TCell &cell = out[static_cast<size_t>(i)];
        switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER:
            cell.kind = TCell::Number;
            cell.num = static_cast<double>(sqlite3_column_int64(st, i));
            break;
        case SQLITE_FLOAT:
            cell.kind = TCell::Number;
            cell.num = sqlite3_column_double(st, i);
            break;
        case SQLITE_NULL:
            break;
        default:
            cell.kind = TCell::Text;
            cell.str = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)),
                                         sqlite3_column_bytes(st, i));
            break;
        }
    }
    Release(st);
    return true;
}

bool SqliteConnection::HasTable(const QString &table) {
    Sync();
    return !FileForTable(table).isEmpty();
}
