#include "uShoppingList.h"
#include "uDB.h"

#include "engine/TQuery.h"
#include <QHash>
#include <QLocale>
#include <charconv>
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
    return sql + QStringLiteral("\nOrder By item_name asc");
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

} // namespace

void AppendShoppingLines(QStringList &lines, const QStringList &departments, TQuery &rows) {
    // One block per listed department: whether it has rows at all (a heading even when no count is
    // positive) and its lines in the order of the rows. A department named twice shows twice.
    struct Block {
        bool any = false;
        QStringList lines;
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
    const int count = rows.RecordCount();
    if (count > 0) {
        const int department = rows.FieldByName(QStringLiteral("Department")).Index();
        const int toBuy = rows.FieldByName(QStringLiteral("Count_New")).Index();
        const int name = rows.FieldByName(QStringLiteral("Item_name")).Index();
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
            Block &b = blocks[static_cast<size_t>(block)];
            b.any = true;
            const double n = CellNumber(rows.CellAt(row, toBuy));
            if (n > 0) {
                QString line;
                const TCell nameCell = rows.CellAt(row, name);
                line.reserve(8 + (nameCell.kind == TCell::Utf8 ? nameCell.len : nameCell.str.size()));
                appendCountText(line, n);
                line += CellText(nameCell);
                b.lines << line;
            }
        }
    }
    for (const QString &department : departments) {
        const Block &block = blocks[static_cast<size_t>(blockOf.value(department))];
        if (!block.any)
            continue;
        lines << QString() << DepartmentHeading(department);
        lines += block.lines;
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
