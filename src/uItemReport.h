#pragma once
// The shopping history report: what was bought in a period of days. Its window shows the report in a
// browser; it owns the work table ItemReport, refilled from the stock history at every build, and
// writes the main page ShoppingReport.html with one linked page item_<ID>.html per purchase. The table
// is ensured each time the report is prepared, not on a timer.
#include "uChart.h"
#include "uDB.h"
#include <QDialog>
#include <QHash>
#include <QLocale>

class QDateTimeEdit;
class QFrame;
class QLabel;
class QPushButton;
class TWebBrowser;

class TItemReport : public QDialog, public TTableOwner {
    Q_OBJECT
public:
    explicit TItemReport(QWidget *owner);
    QString GetSchema() const override;

    // Ensures the report table, sets the period to the last 30 days and builds the report.
    void PrepareReport();
    // Collects the purchases, writes the main page and every item page, shows the main page.
    void BuildShoppingHistory();
    // Refills the report table with the purchases of the period; returns the money spent.
    double CollectPurchases();
    // Writes the page of one purchase (its stock row's ID).
    void WriteItemPage(const QString &Key);
    void ClearReportTable();
    void OpenReportTable();

    // The whole-day part of a date and time value as a quoted SQL string: 39294.6 gives '39294'.
    static QString QuotedDay(double Value);
    // A date and time as the value the pickers hold: days since 30 December 1899, the time as fraction.
    static double DateTimeValue(const QDateTime &moment);

    QFrame *Panel1 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr;
    QDateTimeEdit *Date_From = nullptr, *Date_To = nullptr;
    QPushButton *btnPrint = nullptr, *btnSavePdf = nullptr;
    TWebBrowser *wb = nullptr;
    TQuery *qStock = nullptr;

public slots:
    // A date was finished (see the constructor): rebuild the report.
    void Date_FromChange();
    void Date_ToChange();
    void btnPrintClick();
    void btnSavePdfClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The period's condition on the purchase day: both days included, whatever the time of day.
    QString periodCondition() const;
    // The two days of the period as the pages show them: "Jul 9, 2007 - Aug 8, 2007".
    QString periodText() const;
    // Both, worked out once per build for the thousands of item pages it may write.
    struct Period {
        QDateTime from, to;
        QString condition, text;
    };
    const Period &period();
    // The charts of the main page: the period's spending per department and per week, gathered while
    // the purchases are collected.
    QStringList spendingCharts() const;
    // The price history chart of the item a purchase belongs to (its stock row's item number, or its
    // store and name when it has none), over every purchase of it in the history.
    const QStringList &priceHistoryChart(const QString &itemId, const QString &store, const QString &name);
    // Reads the history rows that `condition` selects and makes the price history chart of every item
    // among them.
    void loadPriceHistories(const QString &condition);
    QHash<QString, double> departmentSpent_;
    QHash<qint64, double> daySpent_;
    QHash<QString, QStringList> priceCharts_;
    Period period_;
    QLocale periodLocale_;
    // The days of the last build: finishing a date that leaves them as they are rebuilds nothing.
    QDate builtFrom_, builtTo_;
};

extern TItemReport *ItemReport;
