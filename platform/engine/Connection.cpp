#include "engine/Connection.h"
#include "engine/PgConnection.h"
#include "engine/SqliteConnection.h"

#include <algorithm>
#include <atomic>

Connection::Connection() {
    static std::atomic<quint64> ids{0};
    id_ = ++ids;
}

Connection::~Connection() = default;

Connection::TableWrites &Connection::tableWrites(const QString &table) {
    // A bulk pass asks about the same table row after row: its name is lowered once.
    if (lastTableWrites_ == nullptr || table != lastTable_) {
        lastTable_ = table;
        lastTableWrites_ = &tableWrites_[table.toLower()]; // the map's values stay where they are
    }
    return *lastTableWrites_;
}

void Connection::NoteWrite(const QString &table, qint64 id) {
    TableWrites &t = tableWrites(table);
    // The record of rows is kept within bounds: a query that read before what is kept reads again.
    constexpr size_t kMaxRows = 200000;
    if (t.rows.size() >= kMaxRows) {
        t.rows.clear();
        t.from = unknownWrites_ + t.count + 1;
    }
    t.rows.emplace_back(unknownWrites_ + t.count, id);
    ++writeSeq_;
    ++t.count;
}

quint64 Connection::TableWriteSeq(const QString &table) {
    // Both counts only grow, so their sum changes whenever either does.
    return unknownWrites_ + tableWrites(table).count;
}

bool Connection::RowsWrittenSince(const QString &table, quint64 since, std::vector<qint64> &ids) {
    ids.clear();
    TableWrites &t = tableWrites(table);
    const quint64 now = unknownWrites_ + t.count;
    if (since > now || (since < t.from && since != now))
        return false;
    // Each write of the table raised the sum by one, so the writes since are the last (now - since)
    // rows recorded when no other write came in between; else the first of them is not at `since`.
    const size_t writes = static_cast<size_t>(now - since);
    if (writes == 0)
        return true;
    if (writes > t.rows.size() || t.rows[t.rows.size() - writes].first != since)
        return false;
    ids.reserve(writes);
    for (size_t k = t.rows.size() - writes; k < t.rows.size(); ++k) {
        if (t.rows[k].second < 0)
            return false;
        ids.push_back(t.rows[k].second);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return true;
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
