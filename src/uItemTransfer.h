#pragma once
// Moving the item list in and out of a CSV file: the items of one store or of all stores written as
// CSV, and a file read back as a plan (which items it adds, which it changes and how, which lines it
// cannot read, which stores and departments it names that the lists lack) that is then stored all at
// once. An item is the same item when its store, department and name are the same. No widgets: the
// windows ask and show, this unit does the work.
#include "uItemCsv.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The items of store number `storeNumber` (all stores for -1) as CSV records, by store and then in
// the table's order.
QVector<TItemCsvRecord> ExportItemRecords(int storeNumber);
// Writes them to a file, replacing it; returns the number of items. Throws Exception naming the file
// when it cannot be written.
int ExportItems(const QString &fileName, int storeNumber);

struct TItemImportRow {
    TItemCsvRecord Record; // as the file has it
    qint64 ID = 0;          // the item it changes; 0 for a new item
    TItemCsvRecord Before;  // the item as it was read (changes only)
    QStringList Changes;    // "Units in Store 3 -> 5", one per changed column
};

struct TItemImportPlan {
    QVector<TItemImportRow> Adds, Changes;
    int Unchanged = 0;
    QVector<TItemCsvProblem> Problems;
    QStringList NewStores, NewDepartments; // named by the file, missing from the lists
    // The file can be stored: every line was read and there is something to store.
    bool CanImport() const { return Problems.isEmpty() && (!Adds.isEmpty() || !Changes.isEmpty()); }
};

// Compares what a file holds with the item table.
TItemImportPlan PlanItemImport(const TItemCsvContent &content);
// Reads and compares a file; a file that cannot be read is one problem on line 0.
TItemImportPlan PlanItemImportFile(const QString &fileName);

// Stores a plan: the missing stores and departments are added to the lists first, then every new and
// changed item in one transaction. An item that another installation changed or deleted since the plan
// was made, or any error, ends the import with nothing stored (the lists as they were). Throws
// Exception with the reason.
void ApplyItemImport(const TItemImportPlan &plan);
