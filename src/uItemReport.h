#pragma once
// The shopping history report: what was bought in a period of days. Its window shows the report in a
// browser; it owns the work table ItemReport, refilled from the stock history at every build, and
// writes the main page ShoppingReport.html with one linked page item_<ID>.html per purchase. The table
// is ensured each time the report is prepared, not on a timer.
#include "uChart.h"
#include "uDB.h"
#include "uPage.h"
#include <QDialog>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <memory>

class QDateTimeEdit;
class QFrame;
class QLabel;
class QPushButton;
class TWebBrowser;
class QTimer;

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

    // A report with more purchases than this shows its main page as soon as it is written and writes
    // the item pages after it, a slice at a time while the program waits for the user; a page whose
    // link is followed before its turn is written at once.
    int PagesWrittenAtOnce = 20000;
    // The item pages of the last build not yet written.
    int PendingPages() const { return static_cast<int>(pending_.size()); }
    // Writes every item page still pending.
    void WriteAllPendingPages();
    // Whether pending pages are written while the program waits (on unless a test looks at pages
    // written by their links alone); switching it on starts on what is pending.
    void SetWriteInBackground(bool on);
    void ClearReportTable();
    void OpenReportTable();

    // The condition that selects the price histories of the items bought in a period: the items'
    // numbers (those of the period's rows, each once), or the period's condition when they are many.
    static constexpr int kItemsNamedInStatement = 200;
    static QString PriceHistoryCondition(const QStringList &itemNumbers, const QString &periodCondition);

    // The whole-day part of a date and time value as a quoted SQL string: 39294.6 gives '39294'.
    static QString QuotedDay(double Value);
    // A date and time as the value the pickers hold: days since 30 December 1899, the time as fraction.
    static double DateTimeValue(const QDateTime &moment);

    QFrame *Panel1 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr;
    QDateTimeEdit *Date_From = nullptr, *Date_To = nullptr;
    // How far a long build has come, at the right of the strip; hidden when there is nothing to say.
    QLabel *Progress = nullptr;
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
    // What an item page shows of its purchase, kept from the pass that collected it.
    struct BoughtRow {
        QString name, itemId, store, julian, count, price;
    };
    // The item numbers of the purchases of the last build, each once.
    QStringList itemNumbers() const;
    // Writes the page of a purchase of the last build.
    // Writes the page of a purchase (none: a key without a purchase in the period) for a period.
    void writeBuiltPage(const QString &key, const BoughtRow *purchase, const QString &periodText,
                        const TPageLocale &loc);
    // Makes sure the charts of the next pending pages are there: one statement for a batch of items.
    void loadPendingCharts(qsizetype from, qsizetype count);
    // Writes pending pages for a short while, then lets the program go on; again until all are written.
    void writePendingSlice();
    // Shows `text` in the strip and lets the window paint it (empty: hides it).
    void showProgress(const QString &text);
    // Lets the window paint during a long build, at most every tenth of a second.
    void keepPainting();
    QHash<QString, BoughtRow> purchases_;
    QStringList pendingOrder_;
    QSet<QString> pending_;
    qsizetype nextPending_ = 0;
    QTimer *pendingTimer_ = nullptr;
    std::unique_ptr<TPageLocale> pageLocale_;
    Period built_;
    bool building_ = false;
    bool writeInBackground_ = true;
    qint64 lastPaint_ = 0;
    QHash<QString, double> departmentSpent_;
    QHash<qint64, double> daySpent_;
    QHash<QString, QStringList> priceCharts_;
    Period period_;
    QLocale periodLocale_;
    // The days of the last build: finishing a date that leaves them as they are rebuilds nothing.
    QDate builtFrom_, builtTo_;
};

extern TItemReport *ItemReport;
