#pragma once
// The two windows of moving the item list in and out of CSV: the export window, where the user picks a
// store (or all stores), and the import window, which shows what a file will add and change and every
// line it cannot read before anything is stored. Both are thin: the work is in uItemTransfer.
#include "uItemTransfer.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

class TItemExport : public QDialog {
    Q_OBJECT
public:
    // `storeIndex`: the store selected at first (-1: all stores).
    TItemExport(QWidget *owner, int storeIndex);
    // The chosen store number, -1 for all stores.
    int StoreNumber() const;

    QComboBox *ExportStore = nullptr; // "All Stores", then the store names
    QPushButton *btnOK = nullptr, *btnCancel = nullptr;
};

class TItemImport : public QDialog {
    Q_OBJECT
public:
    TItemImport(QWidget *owner, const QString &fileName, const TItemImportPlan &plan);

    QLabel *Summary = nullptr;
    QTreeWidget *Preview = nullptr; // one row per item to add or change, then one per unreadable line
    QPushButton *btnImport = nullptr, *btnCancel = nullptr;
};

// File > Export Items…: asks for the store and the file, writes it, says how many items it holds.
void ExportItemsCommand(QWidget *owner, int selectedStore);
// File > Import Items…: asks for the file, shows the plan, offers to add unknown stores and departments,
// stores it. True when something was stored.
bool ImportItemsCommand(QWidget *owner);
