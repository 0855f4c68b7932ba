/*
 * Drives the export and the import of the item list. ExportItemsCommand shows TItemExport for the
 * store, asks for a file name and passes both to ExportItems. ImportItemsCommand asks for a file,
 * builds a TItemImportPlan with PlanItemImportFile, and shows it in TItemImport. It then asks
 * before adding unknown stores or departments, and only after that calls ApplyItemImport. The
 * dialogs build their widgets from their arguments, and the only value read back from them is the
 * chosen store.
 */
#include "uItemImport.h"
#include "uConfigIni.h"
#include "uDB.h"
#include "uDir.h"

#include "dialogs/Dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TItemExport::TItemExport(QWidget *owner, int storeIndex) : QDialog(owner) {
    setObjectName(QStringLiteral("ItemExport"));
    setWindowTitle(QStringLiteral("Export Items"));
    auto *v = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("Items of:"), this);
    ExportStore = new QComboBox(this);
    ExportStore->setObjectName(QStringLiteral("ExportStore"));
    ExportStore->addItem(QStringLiteral("All Stores"));
    ExportStore->addItems(AppConfig->Stores);
    // Row 0 is All Stores, so store i sits at row i + 1; an index outside the store list, -1
    // included, selects All Stores. For example, storeIndex 2 selects row 3.
    ExportStore->setCurrentIndex(storeIndex >= 0 && storeIndex < AppConfig->Stores.size() ? storeIndex + 1 : 0);
    label->setBuddy(ExportStore);
    row->addWidget(label);
    row->addWidget(ExportStore, 1);
    v->addLayout(row);
    auto *buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("Export…"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    v->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(360, sizeHint().height());
}

int TItemExport::StoreNumber() const {
    // Undoes the shift by one: row 0 gives -1 and row 3 gives store 2.
    return ExportStore->currentIndex() - 1;
}

TItemImport::TItemImport(QWidget *owner, const QString &fileName, const TItemImportPlan &plan) : QDialog(owner) {
    setObjectName(QStringLiteral("ItemImport"));
    setWindowTitle(QStringLiteral("Import Items"));
    auto *v = new QVBoxLayout(this);
    // The label shows rich text, so the file name and the new store and department names are
    // HTML-escaped before they go in.
    QString summary = QStringLiteral("<b>%1</b><br>%2 to add, %3 to change, %4 unchanged.")
                          .arg(QDir::toNativeSeparators(fileName).toHtmlEscaped())
                          .arg(plan.Adds.size())
                          .arg(plan.Changes.size())
                          .arg(plan.Unchanged);
    if (!plan.NewStores.isEmpty())
        summary += QStringLiteral("<br>New stores: ") + plan.NewStores.join(QStringLiteral(", ")).toHtmlEscaped();
    if (!plan.NewDepartments.isEmpty())
        summary += QStringLiteral("<br>New departments: ") +
                   plan.NewDepartments.join(QStringLiteral(", ")).toHtmlEscaped();
    // Unreadable lines take precedence over the nothing-to-import note; the two messages never
    // appear together.
    if (!plan.Problems.isEmpty())
        summary += QStringLiteral("<br><font color=\"#b00000\">%1 line(s) cannot be read. Nothing can be imported "
                                  "until the file is mended: every line is imported, or none.</font>")
                       .arg(plan.Problems.size());
    else if (!plan.CanImport())
        summary += QStringLiteral("<br>The items are already as the file has them: nothing to import.");
    Summary = new QLabel(summary, this);
    Summary->setObjectName(QStringLiteral("Summary"));
    Summary->setTextFormat(Qt::RichText);
    Summary->setWordWrap(true);
    v->addWidget(Summary);

    Preview = new QTreeWidget(this);
    Preview->setObjectName(QStringLiteral("Preview"));
    Preview->setRootIsDecorated(false);
    Preview->setAlternatingRowColors(true);
    Preview->setHeaderLabels({QStringLiteral("Line"), QStringLiteral("What"), QStringLiteral("Store"),
                              QStringLiteral("Department"), QStringLiteral("Name"), QStringLiteral("Details")});
    QList<QTreeWidgetItem *> rows;
    for (const TItemCsvProblem &p : plan.Problems) {
        // A problem whose line number is not above 0 shows an empty Line cell.
        auto *item = new QTreeWidgetItem({p.Line > 0 ? QString::number(p.Line) : QString(),
                                          QStringLiteral("Cannot read"), QString(), QString(), QString(), p.Reason});
        item->setForeground(1, QColor(0xb0, 0, 0));
        rows << item;
    }
    for (const TItemImportRow &a : plan.Adds)
        rows << new QTreeWidgetItem({QString::number(a.Record.Line), QStringLiteral("Add"), a.Record.Store,
                                     a.Record.Department, a.Record.Name, QString()});
    for (const TItemImportRow &c : plan.Changes)
        rows << new QTreeWidgetItem({QString::number(c.Record.Line), QStringLiteral("Change"), c.Record.Store,
                                     c.Record.Department, c.Record.Name, c.Changes.join(QStringLiteral("; "))});
    // The rows go in as problems first, then additions, then changes, each group in plan order.
    Preview->addTopLevelItems(rows);
    // Only the first five columns are sized to their contents; Details, the last, is left to the
    // header's own sizing.
    for (int c = 0; c < 5; ++c)
        Preview->resizeColumnToContents(c);
    v->addWidget(Preview, 1);

    auto *buttons = new QDialogButtonBox(this);
    btnImport = buttons->addButton(QStringLiteral("Import"), QDialogButtonBox::AcceptRole);
    btnImport->setObjectName(QStringLiteral("btnImport"));
    // Import is disabled whenever plan.CanImport() is false, so it cannot be pressed then.
    btnImport->setEnabled(plan.CanImport());
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    v->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(820, 520);
}

void ExportItemsCommand(QWidget *owner, int selectedStore) {
    RequireDatabase();
    TItemExport window(owner, selectedStore);
    // Cancelling the store choice ends the command before any file dialog opens.
    if (window.exec() != QDialog::Accepted)
        return;
    const QString fileName = Dialogs().SaveFileName(QStringLiteral("Export Items"),
                                                    QDir::homePath() + QStringLiteral("/items.csv"),
                                                    QStringLiteral("CSV files (*.csv);;All files (*)"));
    // An empty file name ends the command without writing.
    if (fileName.isEmpty())
        return;
    // The dialog still exists here, so its chosen store is read after exec has returned.
    const int count = ExportItems(fileName, window.StoreNumber());
    ShowMessage(QStringLiteral("%1 item(s) written to %2").arg(count).arg(QDir::toNativeSeparators(fileName)));
}

bool ImportItemsCommand(QWidget *owner) {
    RequireDatabase();
    const QString fileName = Dialogs().OpenFileName(QStringLiteral("Import Items"), QDir::homePath(),
                                                    QStringLiteral("CSV files (*.csv *.txt);;All files (*)"));
    if (fileName.isEmpty())
        return false;
    const TItemImportPlan plan = PlanItemImportFile(fileName);
    TItemImport window(owner, fileName, plan);
    // CanImport is checked again so that, however the dialog was accepted, a plan that cannot be
    // imported stores nothing.
    if (window.exec() != QDialog::Accepted || !plan.CanImport())
        return false;
    // Unknown stores or departments need a Yes first; any other answer returns false without
    // calling ApplyItemImport.
    if (!plan.NewStores.isEmpty() || !plan.NewDepartments.isEmpty()) {
        QStringList parts;
        if (!plan.NewStores.isEmpty())
            parts << QStringLiteral("stores: ") + plan.NewStores.join(QStringLiteral(", "));
        if (!plan.NewDepartments.isEmpty())
            parts << QStringLiteral("departments: ") + plan.NewDepartments.join(QStringLiteral(", "));
        if (MessageDlg(QStringLiteral("The file names %1, which the lists do not have. Add them to the lists and import?")
                           .arg(parts.join(QStringLiteral("; "))),
                       TMsgDlgType::mtConfirmation, TMsgDlgButtons::YesNo) != TModalResult::mrYes) {
            ShowMessage(QStringLiteral("Nothing was imported."));
            return false;
        }
    }
    ApplyItemImport(plan);
    // The counts shown are the plan's, not counts read back after storing.
    ShowMessage(QStringLiteral("%1 item(s) added, %2 changed.").arg(plan.Adds.size()).arg(plan.Changes.size()));
    return true;
}
