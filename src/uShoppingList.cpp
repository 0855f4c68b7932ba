#include "uShoppingList.h"
#include "uDB.h"

#include "engine/TQuery.h"
#include <QHash>
#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <vector>

QStringList ShoppingListHeading(const QString &storeText) {
    return {QStringLiteral("      Shopping List "), QStringLiteral("      ") + storeText};
}

QString ShoppingListSql(const QString &department, const QString *store) {
    QString sql = QStringLiteral("select * from item where department=") + QuotedStr(department) +
                  QStringLiteral(" and count_new <>") + QuotedStr(QStringLiteral("0"));
    if (store)
        sql += QStringLiteral(" and store =") + QuotedStr(*store);
    return sql;
}

QString ShoppingListRowsSql(const QString *store) {
    QString sql = QStringLiteral("select Department, item_name, Count_New from item where count_new <>") +
                  QuotedStr(QStringLiteral("0"));
    if (store)
        sql += QStringLiteral(" and store =") + QuotedStr(*store);
    return sql;
}

namespace {

// Counts are whole numbers as a rule: their text needs neither the general number form nor the decimal
// separator (a long list has tens of thousands of them).
bool plainWholeCount(double count) {
    return count > -1e15 && count < 1e15 && count != 0 && count == std::trunc(count);
}

// The text of a count and "x ": the whole counts written straight from their digits, the others as
// CountText writes them.
void appendCountText(QString &line, double count) {
    if (plainWholeCount(count)) {
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, static_cast<qint64>(count));
        line += QLatin1StringView(digits, written.ptr - digits);
    } else {
        line += CountText(count);
    }
    line += QLatin1StringView("x ");
}

bool isAscii(const char *bytes, int len) {
    for (int i = 0; i < len; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return false;
    return true;
}

// A row to buy: its block and its name as the database orders a column (no name, then numbers, then
// texts by their bytes). Kept small: a long list has tens of thousands of them.
struct ListRow {
    const char *bytes; // a text name's bytes, in the result (or in `ownBytes` below)
    int len;
    int row;
    int block;
    int rank; // 0 no name, 1 a number, 2 a text
};

} // namespace

void AppendShoppingText(QString &text, const QStringList &departments, TQuery &rows) {
    // One block per listed department: whether it has rows at all (a heading even when no count is
    // positive) and where its rows to buy lie once sorted. A department named twice shows twice.
    struct Block {
        bool any = false;
        size_t begin = 0, end = 0;
    };
    QHash<QString, qsizetype> blockOf;
    // The same by the department's bytes as the table holds them, so that a row's department is found
    // without making a text of it first (a department the bytes miss is looked for by its text).
    QHash<QByteArray, qsizetype> blockOfBytes;
    for (const QString &department : departments)
        if (!blockOf.contains(department)) {
            blockOf.insert(department, blockOf.size());
            blockOfBytes.insert(department.toUtf8(), blockOf.size() - 1);
        }
    std::vector<Block> blocks(static_cast<size_t>(blockOf.size()));
    std::vector<ListRow> toBuyRows;
    std::vector<QByteArray> ownBytes; // names the result holds as text rather than as bytes
    const int count = rows.RecordCount();
    const int department = count > 0 ? rows.FieldByName(QStringLiteral("Department")).Index() : 0;
    const int toBuy = count > 0 ? rows.FieldByName(QStringLiteral("Count_New")).Index() : 0;
    const int name = count > 0 ? rows.FieldByName(QStringLiteral("Item_name")).Index() : 0;
    for (int row = 0; row < count; ++row) {
        // A null department matches no listed one, as in the statement of a department.
        const TCell dept = rows.CellAt(row, department);
        qsizetype block = -1;
        if (dept.kind == TCell::Utf8) {
            if (dept.len == 0)
                continue;
            block = blockOfBytes.value(QByteArray::fromRawData(dept.utf8, dept.len), -1);
        }
        if (block < 0) {
            if (dept.kind == TCell::Null || (dept.kind == TCell::Text && dept.str.isEmpty()))
                continue;
            block = blockOf.value(CellText(dept), -1);
            if (block < 0)
                continue;
        }
        blocks[static_cast<size_t>(block)].any = true;
        if (!(CellNumber(rows.CellAt(row, toBuy)) > 0))
            continue;
        ListRow r{nullptr, 0, row, static_cast<int>(block), 0};
        const TCell nameCell = rows.CellAt(row, name);
        if (nameCell.kind == TCell::Number) {
            r.rank = 1;
        } else if (nameCell.kind == TCell::Utf8) { // points into the result, which stays open meanwhile
            r.rank = 2;
            r.bytes = nameCell.utf8;
            r.len = nameCell.len;
        } else if (nameCell.kind == TCell::Text) {
            r.rank = 2;
            ownBytes.push_back(nameCell.str.toUtf8());
            r.bytes = ownBytes.back().constData(); // stays where it is when the vector grows
            r.len = static_cast<int>(ownBytes.back().size());
        }
        toBuyRows.push_back(r);
    }
    // Block by block, each in name order; rows of the same name stay in the order read.
    std::stable_sort(toBuyRows.begin(), toBuyRows.end(), [&rows, name](const ListRow &a, const ListRow &b) {
        if (a.block != b.block)
            return a.block < b.block;
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.rank == 1)
            return CellNumber(rows.CellAt(a.row, name)) < CellNumber(rows.CellAt(b.row, name));
        if (a.rank == 2) {
            const size_t n = static_cast<size_t>(std::min(a.len, b.len));
            const int c = n == 0 ? 0 : std::memcmp(a.bytes, b.bytes, n);
            return c != 0 ? c < 0 : a.len < b.len;
        }
        return false;
    });
    for (size_t i = 0; i < toBuyRows.size();) {
        const int block = toBuyRows[i].block;
        blocks[static_cast<size_t>(block)].begin = i;
        while (i < toBuyRows.size() && toBuyRows[i].block == block)
            ++i;
        blocks[static_cast<size_t>(block)].end = i;
    }
    // The lines go straight into the text, each ended by CR LF: a long list has tens of thousands.
    qsizetype size = text.size();
    for (const ListRow &r : toBuyRows)
        size += 12 + r.len;
    text.reserve(size + 40 * blockOf.size());
    const QLatin1StringView lineEnd("\r\n");
    for (const QString &department : departments) {
        const Block &block = blocks[static_cast<size_t>(blockOf.value(department))];
        if (!block.any)
            continue;
        text += lineEnd;
        text += DepartmentHeading(department);
        text += lineEnd;
        for (size_t i = block.begin; i < block.end; ++i) {
            const ListRow &r = toBuyRows[i];
            appendCountText(text, CellNumber(rows.CellAt(r.row, toBuy)));
            if (r.rank == 2 && isAscii(r.bytes, r.len))
                text += QLatin1StringView(r.bytes, r.len); // ASCII reads the same as Latin-1
            else
                text += CellText(rows.CellAt(r.row, name));
            text += lineEnd;
        }
    }
}

QString DepartmentHeading(const QString &department) {
    QString name = department;
    for (QChar &c : name)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - ('a' - 'A'));
    return QStringLiteral("------") + name + QStringLiteral("-----");
}

QString CountText(double count) {
    if (plainWholeCount(count))
        return QString::number(static_cast<qint64>(count));
    QString text = FormatNumberText(count);
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}

QString ShoppingListText(const QStringList &lines) {
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + 2;
    QString text;
    text.reserve(size);
    for (const QString &line : lines) {
        text += line;
        text += QLatin1StringView("\r\n");
    }
    return text;
}
