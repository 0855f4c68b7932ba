#pragma once
// The inventory report: what the goods in store are worth, for one store and optionally one
// department, written to InventoryReport.html and shown in the window's browser. Created for one use
// and released when it closes; only a manager may open it when logging in is required.
#include <QDialog>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class TQuery;
class TWebBrowser;

class TInventoryReport : public QDialog {
    Q_OBJECT
public:
    explicit TInventoryReport(QWidget *owner);

    // Fills the two lists (the configured store, "All Departments") and builds the page.
    void PrepareReport();
    // Closes Table and points it at the database folder.
    void ResetQuery();
    // Runs the query for the current choice and writes and shows the page.
    void BuildInventoryPage();
    // The statement for the current choice; empty when there is no store to report.
    QString BuildItemQuery() const;
    // The selected position of the store list as decimal text ("0" for the first store).
    QString SelectedStoreNumber() const;
    // Gives Table the statement of BuildItemQuery and opens it.
    void OpenItems();
    // The worth of the current row, its share of `Total` (whole percent, cut), the sum over all rows.
    double ItemWorth() const;
    int WorthShare(double Total) const;
    double TotalWorth();

    QFrame *Panel1 = nullptr;
    QLabel *Label1 = nullptr;
    QComboBox *Store = nullptr, *Department = nullptr;
    QPushButton *btnPrint = nullptr, *btnSavePdf = nullptr, *Button1 = nullptr;
    TWebBrowser *wb = nullptr;
    TQuery *Table = nullptr;

public slots:
    void StoreChange();
    void DepartmentChange();
    void Button1Click();
    void btnPrintClick();
    void btnSavePdfClick();
};
