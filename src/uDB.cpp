#include "uDB.h"
#include "uDir.h"

#include "dialogs/Dialogs.h"
#include "engine/Session.h"
#include "engine/TableFile.h"
#include "shell/Shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <vector>

TDB1 *DB1 = nullptr;

namespace {
// The file of the database folder named `fileName`, matched without regard to case; empty when none.
QString findFile(const QString &folder, const QString &fileName) {
    QDir dir(folder);
    if (QFile::exists(folder + fileName))
        return folder + fileName;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &e : entries)
        if (e.compare(fileName, Qt::CaseInsensitive) == 0)
            return folder + e;
    return QString();
}

void createIn(const QString &folder, const QString &tableName, const QString &columns) {
    TQuery q;
    q.SetDatabaseName(folder);
    q.SQLClear();
    q.SQLAdd(QStringLiteral("CREATE TABLE ") + tableName);
    q.SQLAdd(QStringLiteral("( ") + columns + QStringLiteral(")"));
    q.ExecSQL();
    q.Close();
}

// Every table owner alive, so that a change of the database folder reaches all of them in one place.
std::vector<TTableOwner *> &tableOwners() {
    static std::vector<TTableOwner *> owners;
    return owners;
}

std::function<QDateTime()> &testClock() {
    static std::function<QDateTime()> c;
    return c;
}
} // namespace

bool CopyDatabaseFiles(const QString &source, const QString &target) {
    const QString from = AppDirs->IncludeSlash(source);
    const QString to = AppDirs->IncludeSlash(target);
    QDir dir(from);
    if (source.isEmpty() || !dir.exists())
        return true;
    bool all = true;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (IsEngineWorkFile(name))
            continue;
        if (IsDatabaseFile(from + name)) {
            try {
                CopyTableFile(from + name, to + name);
            } catch (const Exception &) {
                all = false;
            }
        } else if (!ShellCopyFile(from + name, to + name)) {
            all = false;
        }
    }
    return all;
}

void FollowDatabaseFolder() {
    // A copy of the list: an owner may be replaced while this runs (the login window is).
    const std::vector<TTableOwner *> owners = tableOwners();
    for (TTableOwner *owner : owners)
        owner->FollowDatabaseFolder();
}

bool DatabaseReachable() {
    return AppDirs && DB1 && !AppDirs->DBPath.isEmpty() && QFileInfo(AppDirs->DBPath).isDir();
}

QString DatabaseUnreachableMessage() {
    const QString folder = AppDirs ? QDir::toNativeSeparators(AppDirs->DBPath) : QString();
    return QStringLiteral("The database folder \"%1\" cannot be reached, so the items cannot be shown or "
                          "changed. Check that the folder exists and can be reached (a network share may be "
                          "down) and start the program again, or choose another database folder in Settings > "
                          "Preferences.")
        .arg(folder);
}

void RequireDatabase() {
    if (!DatabaseReachable())
        throw Exception(DatabaseUnreachableMessage());
}

TDB1::TDB1(QObject *owner) : QObject(owner) {
    setObjectName(QStringLiteral("DB1"));
}

bool TDB1::TableExists(const QString &fileName) const {
    return !findFile(AppDirs->DBPath, fileName).isEmpty();
}

void TDB1::DeleteTableFiles(const QString &tableName) const {
    // Release the engine's hold on the files first, so nothing keeps using a deleted file.
    Session.CloseDatabase(AppDirs->DBPath);
    for (const char *ext : {".px", ".db"}) {
        const QString f = findFile(AppDirs->DBPath, tableName + QLatin1String(ext));
        if (!f.isEmpty())
            QFile::remove(f);
    }
}

void TDB1::OpenQuery(TQuery &query) const {
    if (query.DatabaseName() != AppDirs->DBPath)
        query.SetDatabaseName(AppDirs->DBPath);
    query.Open();
}

void TDB1::CreateTable(const QString &tableName, const QString &columns, bool replaceFirst) const {
    try {
        if (replaceFirst)
            DeleteTableFiles(tableName);
        createIn(AppDirs->DBPath, tableName, columns);
    } catch (const Exception &e) {
        ShowMessage(QStringLiteral("Failed to create '") + tableName + QStringLiteral("' . ") + e.Message());
    }
}

bool TDB1::CreateMissingTable(const QString &tableName, const QString &columns) const {
    try {
        createIn(AppDirs->DBPath, tableName, columns);
        return true;
    } catch (const ETableExists &) {
        // Found missing a moment ago and there now: another installation starting on the same folder
        // made it.
        return false;
    } catch (const Exception &e) {
        ShowMessage(QStringLiteral("Failed to create '") + tableName + QStringLiteral("' . ") + e.Message());
        return false;
    }
}

void TDB1::SetSessionDirs() const {
    // A folder that does not exist (a program folder that could not be written) leaves the session's
    // previous one; the start-up reports the database folder it cannot reach.
    try {
        Session.SetNetFileDir(AppDirs->NetDir);
    } catch (const Exception &) {
    }
    try {
        Session.SetPrivateDir(AppDirs->PrivDir);
    } catch (const Exception &) {
    }
}

QString QuotedStr(const QString &value) {
    QString s = value;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

QString LikePrefix(const QString &text) {
    // In a LIKE pattern % and _ are wildcards; the escape character makes each stand for itself, and
    // the escape character itself is escaped too (a name may hold a backslash).
    const QChar escape = QLatin1Char('\\');
    QString pattern;
    pattern.reserve(text.size() + 4);
    for (const QChar c : text) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == escape)
            pattern += escape;
        pattern += c;
    }
    pattern += QLatin1Char('%');
    return QuotedStr(pattern) + QStringLiteral(" ESCAPE ") + QuotedStr(QString(escape));
}

int ReadWholeNumber(const QString &text, int fallback) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? v : fallback;
}

qint64 DayNumber(const QDate &date) {
    return QDate(1899, 12, 30).daysTo(date);
}

TDateStamp TDateStamp::From(const QDateTime &moment) {
    const QDate d = moment.date();
    TDateStamp s;
    s.Year = QString::number(d.year());
    s.Day = QString::number(d.day());
    s.Month = QString::number(d.month());
    s.DayOfWeek = QString::number(d.dayOfWeek() % 7 + 1); // 1 Sunday .. 7 Saturday
    s.Julian = QString::number(DayNumber(d));
    return s;
}

QDateTime Now() {
    return testClock() ? testClock()() : QDateTime::currentDateTime();
}

void SetClockForTests(std::function<QDateTime()> c) {
    testClock() = std::move(c);
}

void StampDateColumns(TQuery &query, const QDateTime &moment) {
    const TDateStamp s = TDateStamp::From(moment);
    query.FieldByName(QStringLiteral("Date_Year")).SetAsString(s.Year);
    query.FieldByName(QStringLiteral("Date_Day")).SetAsString(s.Day);
    query.FieldByName(QStringLiteral("Date_Month")).SetAsString(s.Month);
    query.FieldByName(QStringLiteral("Date_DayOfWeek")).SetAsString(s.DayOfWeek);
    query.FieldByName(QStringLiteral("Date_Julian")).SetAsString(s.Julian);
}

TTableOwner::TTableOwner(QObject *owner, QString tableName, QString createName, bool timerEnabled)
    : ownTableName_(std::move(tableName)), createName_(std::move(createName)) {
    Table = new TQuery(owner);
    Table->setObjectName(QStringLiteral("Table"));
    Table->SetSQL(QStringLiteral("select * from ") + ownTableName_);
    Timer1 = new QTimer(owner);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(20);
    Timer1->setSingleShot(true);
    if (timerEnabled)
        Timer1->start();
    tableOwners().push_back(this);
}

TTableOwner::~TTableOwner() {
    auto &owners = tableOwners();
    owners.erase(std::remove(owners.begin(), owners.end(), this), owners.end());
}

void TTableOwner::FollowDatabaseFolder() {
    if (!AppDirs || Table->DatabaseName() == AppDirs->DBPath)
        return;
    // Only pointed there: a table the folder lacks is made when it is first needed, as on a start, so
    // that choosing a folder writes nothing into it by itself.
    const bool wasOpen = Table->Active();
    Table->Close();
    Table->SetDatabaseName(AppDirs->DBPath);
    if (wasOpen && DatabaseReachable() && DB1->TableExists(ownTableName_ + QStringLiteral(".db")))
        DB1->OpenQuery(*Table);
}

bool TTableOwner::CreateOwnTable() {
    return DB1->CreateMissingTable(createName_, GetSchema());
}

void TTableOwner::OpenOwnTable() {
    Table->Open();
}

void TTableOwner::EnsureTable() {
    Table->Close();
    TableName = ownTableName_;
    TableFile = ownTableName_ + QStringLiteral(".db");
    Table->SetDatabaseName(AppDirs->DBPath);
    // A database folder that cannot be reached has been reported once at start-up; there is no table to
    // make there, and trying would only repeat the message.
    if (!DatabaseReachable())
        return;
    if (DB1->TableExists(TableFile))
        return;
    if (CreateOwnTable())
        AfterCreate();
}
