#pragma once
// The shopping list text: built line by line from the item rows, so the window only shows what this
// produced and tests can compare it with golden files.
#include <QString>
#include <QStringList>

class TQuery;

// Lines 1 and 2: the title and the store line ("All Stores" for the combined list).
QStringList ShoppingListHeading(const QString &storeText);
// The statement selecting one department's items to buy; `store` null for every store. The caller
// adds the second line "Order By item_name asc".
QString ShoppingListSql(const QString &department, const QString *store);
// The statement selecting the items to buy of every department at once: the department, the name and
// the count of each; `store` null for every store. The rows are those of ShoppingListSql for each
// department, in the table's order (AppendShoppingText puts them in name order).
QString ShoppingListRowsSql(const QString *store);
// Adds the blocks of `departments`, in their order, from the rows of ShoppingListRowsSql to the list
// text, each line ended by CR LF as ShoppingListText ends them. A department's block: an empty line and
// its heading when it has any row, then one line per positive count ("3x name") in name order, as "Order
// By item_name asc" orders them (no name first, then the names byte by byte; rows of the same name in the
// order read). Reads every row of `rows` without moving its cursor.
void AppendShoppingText(QString &text, const QStringList &departments, TQuery &rows);
// The department heading: six hyphens, the name with a to z upper-cased, five hyphens.
QString DepartmentHeading(const QString &department);
// A count in its shortest decimal form with the user's decimal separator (3, 1.5).
QString CountText(double count);
// The list text of the memo: every line, the last one included, ended by CR LF.
QString ShoppingListText(const QStringList &lines);
