#include "uShoppingList.h"
#include "uDB.h"

#include "engine/TQuery.h"
#include <QHash>
#include <QLocale>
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

void AppendShoppingLines(QStringList &lines, const QStringList &departments, TQuery &rows) {
    // One block per listed department: whether it has rows at all (a heading even when no count is
    // positive) and its lines in the order of the rows. A department named twice shows twice.
    struct Block {
        bool any = false;
        QStringList lines;
    };
    QHash<QString, qsizetype> blockOf;
    for (const QString &department : departments)
        if (!blockOf.contains(department))
            blockOf.insert(department, blockOf.size());
    std::vector<Block> blocks(static_cast<size_t>(blockOf.size()));
    rows.First();
    if (!rows.IsEmpty()) {
        TField &department = rows.FieldByName(QStringLiteral("Department"));
        TField &count = rows.FieldByName(QStringLiteral("Count_New"));
        TField &name = rows.FieldByName(QStringLiteral("Item_name"));
        for (; !rows.Eof(); rows.Next()) {
            // A null department matches no listed one, as in the statement of a department.
            if (department.IsNull())
                continue;
            const auto it = blockOf.constFind(department.AsString());
            if (it == blockOf.constEnd())
                continue;
            Block &block = blocks[static_cast<size_t>(*it)];
            block.any = true;
            const double n = count.AsFloat();
            if (n > 0)
                block.lines << CountText(n) + QStringLiteral("x ") + name.AsString();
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
    // Counts are whole numbers as a rule: their text needs neither the general number form nor the
    // decimal separator (a long list has tens of thousands of them).
    if (count > -1e15 && count < 1e15 && count != 0 && count == std::trunc(count))
        return QString::number(static_cast<qint64>(count));
    QString text = FormatNumberText(count);
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}

QString ShoppingListText(const QStringList &lines) {
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}
