#include "engine/Connection.h"
#include "engine/PgConnection.h"
#include "engine/SqliteConnection.h"

#include <atomic>

Connection::Connection() {
    static std::atomic<quint64> ids{0};
    id_ = ++ids;
}

Connection::~Connection() = default;

quint64 *Connection::tableWrites(const QString &table) {
    // A bulk pass asks about the same table row after row: its name is lowered once.
    if (lastTableWrites_ == nullptr || table != lastTable_) {
        lastTable_ = table;
        lastTableWrites_ = &tableWrites_[table.toLower()]; // the map's values stay where they are
    }
    return lastTableWrites_;
}

void Connection::NoteWrite(const QString &table) {
    ++writeSeq_;
    ++*tableWrites(table);
}

quint64 Connection::TableWriteSeq(const QString &table) {
    // Both counts only grow, so their sum changes whenever either does.
    return unknownWrites_ + *tableWrites(table);
}

void Connection::SelectVersioned(const QString &sql, ResultSet &out, const QString &what, const QString &table,
                                 qint64 &version) {
    version = -1;
    if (!table.isEmpty()) {
        try {
            version = DataVersion(table);
        } catch (const EDatabaseError &) {
            version = -1; // the select reports what is wrong
        }
    }
    Select(sql, out, what);
}

QByteArray Connection::ReadList(const QString &name, bool *) {
    throw EDatabaseError(QStringLiteral("The list %1 is kept as a file of %2.").arg(name, name_));
}

void Connection::WriteList(const QString &name, const QByteArray &) {
    throw EDatabaseError(QStringLiteral("The list %1 is kept as a file of %2.").arg(name, name_));
}

bool IsServerDatabase(const QString &name) {
    const QString t = name.trimmed();
    return t.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           t.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

QString QuoteIdent(const QString &name) {
    // Built in one allocation: the engine quotes column names on every post of a bulk pass.
    QString s;
    s.reserve(name.size() + 2);
    s += QLatin1Char('"');
    if (name.contains(QLatin1Char('"'))) {
        for (QChar c : name) {
            s += c;
            if (c == QLatin1Char('"'))
                s += c;
        }
    } else {
        s += name;
    }
    s += QLatin1Char('"');
    return s;
}


std::unique_ptr<Connection> OpenDatabase(const QString &name) {
    if (IsServerDatabase(name))
        return std::make_unique<PgConnection>(name.trimmed());
    return std::make_unique<SqliteConnection>(name);
}
