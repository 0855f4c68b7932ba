#include "uItemReport.h"
#include "uDir.h"
#include "uPage.h"
#include "uReportOutput.h"

#include "core/Exception.h"
#include "dialogs/Dialogs.h"
#include "engine/Session.h"
#include "web/TWebBrowser.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStringBuilder>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

TItemReport *ItemReport = nullptr;

namespace {

const QDate kDayZero(1899, 12, 30);

// The key an item's purchases are gathered under: its item number, or, for a history row without one,
// its store and name.
QString historyKey(const QString &itemId, const QString &store, const QString &name) {
    return itemId.isEmpty() ? QStringLiteral("\x1f") + store + QStringLiteral("\x1f") + name : itemId;
}


// Keeps the hourglass up while the report is built, and takes it down on any way out.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

QDateTimeEdit *datePicker(QWidget *parent, const char *name) {
    auto *picker = new QDateTimeEdit(parent);
    picker->setObjectName(QLatin1String(name));
    picker->setDisplayFormat(QStringLiteral("MMM d, yyyy"));
    picker->setCalendarPopup(true);
    picker->setMinimumWidth(130);
    return picker;
}

QLabel *boldLabel(QWidget *parent, const char *name, const QString &text) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

// The bought count of a stock row. Unlike a price it must be a number: a history row that holds
// anything else is damaged and stops the report with a message saying which row it is.
double boughtCount(TQuery &stock) {
    const QString text = stock.FieldByName(QStringLiteral("Count_New")).AsString();
    bool ok = false;
    const double count = ParseNumberText(text, &ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid number: the bought count of stock row %2.")
                                .arg(text, stock.FieldByName(QStringLiteral("ID")).AsString()));
    return count;
}

} // namespace

TItemReport::TItemReport(QWidget *owner)
    : QDialog(owner), TTableOwner(this, QStringLiteral("ItemReport"), QStringLiteral("ItemReport"), false) {
    setObjectName(QStringLiteral("ItemReport"));
    setWindowTitle(QStringLiteral("ItemReport"));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(13);
    setFont(f);
    resize(860, 640);

    qStock = new TQuery(this);
    qStock->setObjectName(QStringLiteral("qStock"));
    qStock->SetSQL(QStringLiteral("Select * from Stock"));

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    QBoxLayout *row = nullptr;
    Panel1 = MakeReportStrip(this, row);
    Label1 = boldLabel(Panel1, "Label1", QStringLiteral("From:"));
    Date_From = datePicker(Panel1, "Date_From");
    Label2 = boldLabel(Panel1, "Label2", QStringLiteral("To:"));
    Date_To = datePicker(Panel1, "Date_To");
    row->addWidget(Label1);
    row->addWidget(Date_From);
    row->addSpacing(10);
    row->addWidget(Label2);
    row->addWidget(Date_To);
    row->addStretch(1);
    Progress = new QLabel(Panel1);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setStyleSheet(QStringLiteral("color: #555;"));
    Progress->hide();
    row->addWidget(Progress);
    AddOutputButtons(Panel1, row, btnPrint, btnSavePdf);
    v->addWidget(Panel1);
    wb = AddReportBrowser(this, v);
    // A page not written yet is written the moment the browser is about to open it.
    wb->SetPageMaker([this](const QString &fileName) {
        const QString name = QFileInfo(fileName).fileName();
        if (pending_.isEmpty() || !name.startsWith(QLatin1String("item_")) || !name.endsWith(QLatin1String(".html")) ||
            QFileInfo(fileName).absolutePath() != QFileInfo(AppDirs->ReportPath + name).absolutePath())
            return;
        const QString key = name.mid(5, name.size() - 10);
        if (pending_.contains(key))
            WriteItemPage(key);
    });
    pendingTimer_ = new QTimer(this);
    pendingTimer_->setSingleShot(true);
    pendingTimer_->setInterval(0);
    connect(pendingTimer_, &QTimer::timeout, this, [this] { Guarded([this] { writePendingSlice(); }); });

    // A date is finished when the user leaves the picker or presses Enter in it, or picks a day in its
    // calendar; the report is rebuilt then, not at every key typed into the date. Finishing a date
    // that is the one already reported rebuilds nothing.
    for (QDateTimeEdit *picker : {Date_From, Date_To}) {
        const auto finished = [this, picker] {
            if (Date_From->date() == builtFrom_ && Date_To->date() == builtTo_)
                return;
            // A build under way lets the window paint; a date finished meanwhile is taken up after it.
            if (building_) {
                QTimer::singleShot(50, this, [picker] { emit picker->editingFinished(); });
                return;
            }
            Guarded([this, picker] { picker == Date_From ? Date_FromChange() : Date_ToChange(); });
        };
        connect(picker, &QDateTimeEdit::editingFinished, this, finished);
        // The calendar sets the date before it says what was picked to anyone connected after it.
        QCalendarWidget *calendar = picker->calendarWidget();
        connect(calendar, &QCalendarWidget::clicked, this, finished, Qt::QueuedConnection);
        connect(calendar, &QCalendarWidget::activated, this, finished, Qt::QueuedConnection);
    }
    connect(btnPrint, &QPushButton::clicked, this, [this] { Guarded([this] { btnPrintClick(); }); });
    connect(btnSavePdf, &QPushButton::clicked, this, [this] { Guarded([this] { btnSavePdfClick(); }); });
}

QString TItemReport::GetSchema() const {
    return QStringLiteral("ID autoinc, item_id char(9), Store char(2), Department_id char(2), Department char(64), "
                          "item_name char(128), Count_Total Float, Price_Total Float, Price_Average Float, "
                          "Price_High Float, Price_Low Float, Price_Percent Float, Price_LowDate Float, "
                          "Price_HighDate char(128), Replace_Rate char(128)");
}

double TItemReport::DateTimeValue(const QDateTime &moment) {
    const QTime t = moment.time();
    return static_cast<double>(DayNumber(moment.date())) + t.msecsSinceStartOfDay() / 86400000.0;
}

QString TItemReport::QuotedDay(double Value) {
    return QuotedStr(QString::number(static_cast<qint64>(std::trunc(Value))));
}

QString TItemReport::PriceHistoryCondition(const QStringList &itemNumbers, const QString &periodCondition) {
    // A short list is named in the statement: the history is read in one pass. A longer one would make
    // a statement too long for the database, and the items are taken from the period's rows instead,
    // at the cost of a second pass.
    if (!itemNumbers.isEmpty() && itemNumbers.size() <= kItemsNamedInStatement) {
        QStringList quoted;
        quoted.reserve(itemNumbers.size());
        for (const QString &number : itemNumbers)
            quoted << QuotedStr(number);
        return QStringLiteral("Item_id in (") + quoted.join(QLatin1Char(',')) + QStringLiteral(")");
    }
    return QStringLiteral("Item_id in (select Item_id from stock where") + periodCondition + QStringLiteral(")");
}

QStringList TItemReport::itemNumbers() const {
    QStringList numbers;
    QSet<QString> seen;
    for (const BoughtRow &row : purchases_)
        if (!seen.contains(row.itemId)) {
            seen.insert(row.itemId);
            numbers << row.itemId;
        }
    numbers.sort();
    return numbers;
}

QString TItemReport::periodCondition() const {
    return QStringLiteral(" date_julian >") + QuotedDay(DateTimeValue(Date_From->dateTime()) - 1) +
           QStringLiteral(" and date_julian < ") + QuotedDay(DateTimeValue(Date_To->dateTime()) + 1);
}

QString TItemReport::periodText() const {
    return FormatReportDay(Date_From->date()) + QStringLiteral(" - ") + FormatReportDay(Date_To->date());
}

const TItemReport::Period &TItemReport::period() {
    const QDateTime from = Date_From->dateTime(), to = Date_To->dateTime();
    if (period_.condition.isEmpty() || from != period_.from || to != period_.to || QLocale() != periodLocale_) {
        period_.from = from;
        period_.to = to;
        period_.condition = periodCondition();
        period_.text = periodText();
        periodLocale_ = QLocale();
    }
    return period_;
}

void TItemReport::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // The page has the keys (scrolling); the pickers are there to be clicked.
    wb->setFocus();
}

// =============================================================================================
// Building the report

void TItemReport::PrepareReport() {
    qStock->SetDatabaseName(AppDirs->DBPath);
    EnsureTable();
    {
        // Setting the period is not a change by the user: the report is built once, below.
        QSignalBlocker blockTo(Date_To), blockFrom(Date_From);
        const QDateTime now = Now();
        Date_To->setDateTime(now);
        Date_From->setDateTime(now.addDays(-30));
    }
    Table->SetDatabaseName(AppDirs->DBPath);
    BuildShoppingHistory();
}

void TItemReport::Date_FromChange() {
    BuildShoppingHistory();
}

void TItemReport::Date_ToChange() {
    BuildShoppingHistory();
}

void TItemReport::ClearReportTable() {
    Table->SQLClear();
    Table->SQLAdd(QStringLiteral("Delete from ItemReport where item_id <> ") + QuotedStr(QString()));
    Table->ExecSQL();
}

void TItemReport::OpenReportTable() {
    Table->SetDatabaseName(AppDirs->DBPath);
    Table->SQLClear();
    Table->SQLAdd(QStringLiteral("Select * from ItemReport"));
    DB1->OpenQuery(*Table);
}

double TItemReport::CollectPurchases() {
    ClearReportTable();
    OpenReportTable();
    qStock->Close();
    qStock->SQLClear();
    qStock->SQLAdd(QStringLiteral("select *  from stock where "));
    qStock->SQLAdd(periodCondition());
    DB1->OpenQuery(*qStock);

    // A period of one day (first and last day the same) counts as one day for the rate.
    qint64 days = DayNumber(Date_To->date()) - DayNumber(Date_From->date());
    if (days == 0)
        days = 1;
    double total = 0;
    departmentSpent_.clear();
    daySpent_.clear();
    purchases_.clear();
    // One transaction for the whole pass: the rows and their order are those of posting one by one,
    // and a row that fails leaves the rows before it in the table, as posting one by one would.
    TField &reportId = Table->FieldByName(QStringLiteral("item_id"));
    TField &reportStore = Table->FieldByName(QStringLiteral("Store"));
    TField &reportDepartment = Table->FieldByName(QStringLiteral("Department"));
    TField &reportName = Table->FieldByName(QStringLiteral("item_name"));
    TField &countTotal = Table->FieldByName(QStringLiteral("Count_Total"));
    TField &priceTotal = Table->FieldByName(QStringLiteral("Price_Total"));
    TField &priceAverage = Table->FieldByName(QStringLiteral("Price_Average"));
    TField &priceHigh = Table->FieldByName(QStringLiteral("Price_High"));
    TField &priceLow = Table->FieldByName(QStringLiteral("Price_Low"));
    TField &replaceRate = Table->FieldByName(QStringLiteral("Replace_Rate"));
    Session.RunBulk(AppDirs->DBPath, [&] {
        TField &id = qStock->FieldByName(QStringLiteral("ID"));
        TField &store = qStock->FieldByName(QStringLiteral("Store"));
        TField &department = qStock->FieldByName(QStringLiteral("Department"));
        TField &name = qStock->FieldByName(QStringLiteral("item_name"));
        TField &price = qStock->FieldByName(QStringLiteral("price"));
        TField &julian = qStock->FieldByName(QStringLiteral("Date_Julian"));
        TField &itemId = qStock->FieldByName(QStringLiteral("Item_id"));
        TField &bought = qStock->FieldByName(QStringLiteral("Count_New"));
        purchases_.reserve(qStock->RecordCount());
        const TPageLocale loc;
        const QString perDay = QStringLiteral(" per day");
        int done = 0;
        for (qStock->First(); !qStock->Eof(); qStock->Next()) {
            if (++done % 256 == 0) {
                showProgress(QStringLiteral("Collecting the purchases: %1 of %2").arg(done).arg(qStock->RecordCount()));
            }
            const QString priceText = price.AsString();
            const double unitPrice = ParseNumberText(priceText);
            const double count = boughtCount(*qStock);
            const double spent = unitPrice * count;
            Table->Append();
            const QString key = id.AsString(), storeText = store.AsString(), nameText = name.AsString();
            reportId.SetAsString(key);
            reportStore.SetAsString(storeText);
            const QString departmentText = department.AsString();
            reportDepartment.SetAsString(departmentText);
            reportName.SetAsString(nameText);
            countTotal.SetAsFloat(count);
            priceTotal.SetAsFloat(spent);
            // Nothing bought (a count of 0): the average is the unit price rather than a division by 0.
            priceAverage.SetAsFloat(count != 0 ? spent / count : unitPrice);
            priceHigh.SetAsFloat(unitPrice);
            priceLow.SetAsFloat(unitPrice);
            replaceRate.SetAsString(loc.Fixed(count / static_cast<double>(days), 1) + perDay);
            Table->Post();
            total += spent;
            departmentSpent_[departmentText] += spent;
            const QString day = julian.AsString();
            daySpent_[ReadWholeNumber(day, 0)] += spent;
            // The purchase's page shows this row: kept, so that the page needs no statement of its own.
            purchases_.insert(key, {nameText, itemId.AsString(), storeText, day, bought.AsString(), priceText});
        }
    });
    OpenReportTable();
    return total;
}

void TItemReport::BuildShoppingHistory() {
    WaitCursor wait;
    // A new build drops what the last one had still to write.
    pendingTimer_->stop();
    pending_.clear();
    pendingOrder_.clear();
    nextPending_ = 0;
    building_ = true;
    struct Done {
        TItemReport *report;
        ~Done() {
            report->building_ = false;
            report->showProgress(QString());
        }
    } done{this};
    const QDate from = Date_From->date(), to = Date_To->date();
    built_ = period();
    pageLocale_ = std::make_unique<TPageLocale>();
    const TPageLocale &loc = *pageLocale_;
    showProgress(QStringLiteral("Collecting the purchases…"));
    const double total = CollectPurchases();

    TWebpage page(AppDirs->ReportPath + QStringLiteral("ShoppingReport") + QStringLiteral(".html"));
    page.ShowImage = true;
    page.AddHead(QStringLiteral("Shopping History"));
    page.AddTitle(QStringLiteral("Shopping History:"), QStringLiteral("inventory.gif"));
    QStringList &lines = page.Lines;
    lines << QStringLiteral("<h3>New Items: ") + built_.text + QStringLiteral("</h3><br>");
    lines << spendingCharts();
    const int rows = Table->RecordCount();
    const bool atOnce = rows <= PagesWrittenAtOnce;
    priceCharts_.clear();
    if (atOnce && rows > 0) {
        // The price history of every item bought in the period, read in one pass for all item pages.
        showProgress(QStringLiteral("Reading the price histories…"));
        loadPriceHistories(PriceHistoryCondition(itemNumbers(), built_.condition));
    }

    lines << QStringLiteral("<table>") << QStringLiteral("<th>Name</th>") << QStringLiteral("<th>Bought</th>")
          << QStringLiteral("<th>Unit Price</th>") << QStringLiteral("<th>Total</th>") << QStringLiteral("<th>Expense</th>");

    TField &itemId = Table->FieldByName(QStringLiteral("item_id"));
    TField &itemName = Table->FieldByName(QStringLiteral("item_name"));
    TField &bought = Table->FieldByName(QStringLiteral("Count_Total"));
    TField &average = Table->FieldByName(QStringLiteral("Price_Average"));
    TField &spent = Table->FieldByName(QStringLiteral("Price_Total"));
    // The rows' lines are written into one block of text, each ended by CR LF as the page file ends
    // every line: a list entry of their own for each would cost more than writing them.
    QString block;
    block.reserve(qsizetype(rows) * 300);
    const QLatin1String endTd("</td>\r\n");
    int n = 0;
    for (Table->First(); !Table->Eof(); Table->Next()) {
        ++n;
        const QString key = itemId.AsString();
        const double rowTotal = spent.AsFloat();
        const QString averageText = average.AsString();
        // Share and bar: multiplied before dividing, so that a whole share is not cut to the one below.
        const double share = total == 0 ? 0 : rowTotal * 100 / total;
        const qint64 width = total == 0 ? 0 : static_cast<qint64>(std::trunc(rowTotal * 200 / total));
        block += QLatin1String("<tr>\r\n<td><a href=item_");
        block += key;
        block += QLatin1String(".html >");
        block += QString::number(n);
        block += QLatin1String("</a>&nbsp;");
        block += HtmlText(itemName.AsString());
        block += endTd;
        block += QLatin1String("<td>");
        block += loc.Number(bought.AsString());
        block += endTd;
        block += QLatin1String("<td>$");
        block += averageText.isEmpty() ? QStringLiteral("0.0") : loc.Number(averageText);
        block += endTd;
        block += QLatin1String("<td>$");
        block += loc.Fixed(rowTotal, 2);
        block += endTd;
        block += QLatin1String("<td>&nbsp;");
        block += loc.Fixed(share, 1);
        block += QLatin1String("%<img border=0 height=17 src=theme/bar.jpg width=");
        block += QString::number(width);
        block += QLatin1String("></td>\r\n</tr>\r\n");
        if (atOnce) {
            if (n % 64 == 0)
                showProgress(QStringLiteral("Writing the pages: %1 of %2").arg(n).arg(rows));
            WriteItemPage(key);
        } else {
            if (n % 1024 == 0)
                showProgress(QStringLiteral("Writing the main page: %1 of %2 purchases").arg(n).arg(rows));
            pendingOrder_ << key;
            pending_.insert(key);
        }
    }
    if (!block.isEmpty()) {
        block.chop(2); // the page ends the block's last line itself
        lines << block;
    }
    lines << QStringLiteral("</table>") << QStringLiteral("<br><hr>")
          << QStringLiteral("<b> Total Spent : </b> $ ") + loc.Fixed(total, 2);
    page.AddFoot();
    page.Save();
    wb->Navigate(page.FileName);
    builtFrom_ = from;
    builtTo_ = to;
    if (!pending_.isEmpty()) {
        Progress->setText(QStringLiteral("Writing the item pages: 0 of %1").arg(pending_.size()));
        Progress->show();
        if (writeInBackground_)
            pendingTimer_->start();
    }
}

void TItemReport::SetWriteInBackground(bool on) {
    writeInBackground_ = on;
    if (!on)
        pendingTimer_->stop();
    else if (!pending_.isEmpty())
        pendingTimer_->start();
}

void TItemReport::WriteItemPage(const QString &Key) {
    const auto built = purchases_.constFind(Key);
    if (built != purchases_.cend()) {
        writeBuiltPage(Key, &*built, built_.text, *pageLocale_);
        return;
    }
    // Not a purchase of the last build: the row is read from the history.
    qStock->Close();
    qStock->SQLClear();
    qStock->SQLAdd(QStringLiteral("select *  from stock where  id =") + QuotedStr(Key));
    qStock->SQLAdd(QStringLiteral(" and") + period().condition);
    DB1->OpenQuery(*qStock);
    const TPageLocale loc;
    if (qStock->Eof()) {
        writeBuiltPage(Key, nullptr, period().text, loc);
        return;
    }
    // The ID is the key: one row at most.
    const BoughtRow row{qStock->FieldByName(QStringLiteral("item_name")).AsString(),
                        qStock->FieldByName(QStringLiteral("Item_id")).AsString(),
                        qStock->FieldByName(QStringLiteral("Store")).AsString(),
                        qStock->FieldByName(QStringLiteral("Date_Julian")).AsString(),
                        qStock->FieldByName(QStringLiteral("Count_New")).AsString(),
                        qStock->FieldByName(QStringLiteral("price")).AsString()};
    writeBuiltPage(Key, &row, period().text, loc);
}

void TItemReport::writeBuiltPage(const QString &key, const BoughtRow *purchase, const QString &periodText,
                                 const TPageLocale &loc) {
    // Written now, whatever comes of it: a page that fails is not tried again behind the user's back.
    if (pending_.remove(key) && pending_.isEmpty())
        Progress->hide();
    const bool found = purchase != nullptr;
    const QString name = found ? purchase->name : QString();
    TWebpage page(AppDirs->ReportPath + QStringLiteral("item_") + key + QStringLiteral(".html"));
    page.Lines.reserve(32);
    page.ShowImage = true;
    page.AddHead(name + QStringLiteral(" "));
    page.AddTitle(name + QStringLiteral(" "), QStringLiteral("item.gif"));
    QStringList &lines = page.Lines;
    lines << QStringLiteral("<h4><b><u>Shopping Report</u></b><br><br>") % periodText % QStringLiteral("</h4><br>");
    lines << QStringLiteral("<table>") << QStringLiteral("<th>Date</th>") << QStringLiteral("<th>Bought</th>")
          << QStringLiteral("<th>Unit Price</th>") << QStringLiteral("<th>Total Price</th>");
    double spent = 0;
    if (found) {
        const QString &countText = purchase->count;
        const QString &priceText = purchase->price;
        const double rowTotal = ParseNumberText(countText) * ParseNumberText(priceText);
        spent += rowTotal;
        lines << QStringLiteral("<tr>");
        lines << QStringLiteral("<td>") % loc.Day(kDayZero.addDays(ReadWholeNumber(purchase->julian, 0))) %
                     QStringLiteral("</td>");
        // Count and price in the main page's form: the number's general form with the locale's
        // decimal separator (a price kept as "2.50" shows as 2.5 there and here).
        lines << QStringLiteral("<td>") % loc.Number(FormatNumberText(ParseNumberText(countText))) %
                     QStringLiteral("</td>");
        lines << QStringLiteral("<td>$") %
                     (priceText.isEmpty() ? QStringLiteral("0.0") : loc.Number(FormatNumberText(ParseNumberText(priceText)))) %
                     QStringLiteral("</td>");
        lines << QStringLiteral("<td>$") % loc.Fixed(rowTotal, 2) % QStringLiteral("</td>");
        lines << QStringLiteral("</tr>");
    }
    lines << QStringLiteral("</table>") << QStringLiteral("<br><hr>")
          << QStringLiteral("<b> Total Spent : </b> $ ") + loc.Fixed(spent, 2);
    if (found)
        lines << priceHistoryChart(purchase->itemId, purchase->store, name);
    page.AddFoot();
    page.Save();
}

void TItemReport::WriteAllPendingPages() {
    while (!pending_.isEmpty())
        writePendingSlice();
}

void TItemReport::loadPendingCharts(qsizetype from, qsizetype count) {
    // The items of these pages whose charts are not there yet, each named once.
    QStringList ids;
    QStringList others; // history rows without an item number: by store and name
    QSet<QString> seen;
    for (qsizetype i = from; i < std::min(from + count, pendingOrder_.size()); ++i) {
        const auto row = purchases_.constFind(pendingOrder_[i]);
        if (row == purchases_.cend() || !pending_.contains(pendingOrder_[i]))
            continue;
        const QString key = historyKey(row->itemId, row->store, row->name);
        if (priceCharts_.contains(key) || seen.contains(key))
            continue;
        seen.insert(key);
        if (row->itemId.isEmpty())
            others << QStringLiteral("(Item_id = ") + QuotedStr(QString()) + QStringLiteral(" and Store = ") +
                          QuotedStr(row->store) + QStringLiteral(" and item_name = ") + QuotedStr(row->name) +
                          QStringLiteral(")");
        else
            ids << QuotedStr(row->itemId);
    }
    if (ids.isEmpty() && others.isEmpty())
        return;
    QStringList conditions = others;
    if (!ids.isEmpty())
        conditions.prepend(QStringLiteral("Item_id in (") + ids.join(QLatin1Char(',')) + QStringLiteral(")"));
    loadPriceHistories(conditions.join(QStringLiteral(" or ")));
}

void TItemReport::writePendingSlice() {
    // Pages of the items whose histories one statement reads; as many as a tenth of a second allows.
    constexpr qsizetype kBatch = 500;
    QElapsedTimer slice;
    slice.start();
    while (nextPending_ < pendingOrder_.size() && slice.elapsed() < 100) {
        if (nextPending_ % kBatch == 0)
            loadPendingCharts(nextPending_, kBatch);
        const QString key = pendingOrder_[nextPending_++];
        if (pending_.contains(key))
            WriteItemPage(key);
    }
    if (nextPending_ >= pendingOrder_.size()) {
        // Every page is written (a page written ahead of its turn was passed over).
        pending_.clear();
        pendingOrder_.clear();
        nextPending_ = 0;
        priceCharts_.clear();
        Progress->hide();
        return;
    }
    const qsizetype total = pendingOrder_.size();
    Progress->setText(QStringLiteral("Writing the item pages: %1 of %2").arg(nextPending_).arg(total));
    Progress->show();
    if (writeInBackground_)
        pendingTimer_->start();
}

void TItemReport::showProgress(const QString &text) {
    if (text.isEmpty()) {
        if (pending_.isEmpty())
            Progress->hide();
        return;
    }
    Progress->setText(text);
    Progress->show();
    keepPainting();
}

void TItemReport::keepPainting() {
    // Only within a build, which holds back a date finished meanwhile until it has ended.
    if (!building_)
        return;
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    const qint64 now = clock.elapsed();
    if (now - lastPaint_ < 100)
        return;
    lastPaint_ = now;
    // Paint only: no input reaches the window while it is being built.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// =============================================================================================
// Charts

namespace {

struct Purchase {
    qint64 day;
    qint64 id;
    double count, price;
};

// Up to this many points a chart shows every purchase on its own; beyond, purchases are grouped by month
// (or by year) so that the chart stays readable and the page small.
constexpr int kMostPoints = 60;

QVector<TPricePoint> pricePoints(std::vector<Purchase> &purchases, QString &note) {
    std::sort(purchases.begin(), purchases.end(),
              [](const Purchase &a, const Purchase &b) { return a.day != b.day ? a.day < b.day : a.id < b.id; });
    QVector<TPricePoint> points;
    const QDate zero(1899, 12, 30);
    if (purchases.size() <= static_cast<size_t>(kMostPoints)) {
        for (const Purchase &p : purchases)
            points.append({FormatReportDay(zero.addDays(p.day)), p.price, p.count});
        note = purchases.size() == 1 ? QStringLiteral("The one purchase of this item in the stock history.")
                                     : QStringLiteral("Every purchase of this item in the stock history, oldest first.");
        return points;
    }
    const int months = [&] {
        const QDate a = zero.addDays(purchases.front().day), b = zero.addDays(purchases.back().day);
        return (b.year() - a.year()) * 12 + b.month() - a.month() + 1;
    }();
    const bool byMonth = months <= kMostPoints;
    // A group's unit price is what its purchases cost per unit bought (the plain mean of the prices when
    // nothing was bought), its count the units bought. Groups are told apart by number; the label is
    // made once per group.
    const QLocale locale;
    qint64 group = 0;
    double count = 0, spent = 0, priceSum = 0;
    int inGroup = 0;
    const auto label = [&](const QDate &d) {
        return byMonth ? locale.monthName(d.month(), QLocale::ShortFormat) + QLatin1Char(' ') + QString::number(d.year())
                       : QString::number(d.year());
    };
    QDate groupDay;
    const auto flush = [&] {
        if (inGroup > 0)
            points.append({label(groupDay), count != 0 ? spent / count : priceSum / inGroup, count});
    };
    for (const Purchase &p : purchases) {
        const QDate d = zero.addDays(p.day);
        const qint64 g = byMonth ? qint64(d.year()) * 12 + d.month() : d.year();
        if (g != group || inGroup == 0) {
            flush();
            group = g;
            groupDay = d;
            count = spent = priceSum = 0;
            inGroup = 0;
        }
        count += p.count;
        spent += p.count * p.price;
        priceSum += p.price;
        ++inGroup;
    }
    flush();
    note = QString::number(purchases.size()) + QStringLiteral(" purchases of this item in the stock history, one point per ") +
           (byMonth ? QStringLiteral("month") : QStringLiteral("year")) +
           QStringLiteral(": units bought and the average unit price.");
    return points;
}

} // namespace

QStringList TItemReport::spendingCharts() const {
    QVector<TChartBar> departments;
    for (auto it = departmentSpent_.cbegin(); it != departmentSpent_.cend(); ++it)
        departments.append({it.key().isEmpty() ? QStringLiteral("(no department)") : it.key(), it.value()});
    std::sort(departments.begin(), departments.end(), [](const TChartBar &a, const TChartBar &b) {
        return a.Value != b.Value ? a.Value > b.Value : a.Label < b.Label;
    });
    // Weeks from Monday, every week of the period shown, those without purchases too.
    QVector<TChartBar> weeks;
    const QDate first = Date_From->date(), last = Date_To->date();
    if (first <= last) {
        QDate monday = first.addDays(1 - first.dayOfWeek());
        for (; monday <= last; monday = monday.addDays(7)) {
            double spent = 0;
            const qint64 from = DayNumber(monday);
            for (qint64 day = from; day < from + 7; ++day)
                spent += daySpent_.value(day);
            weeks.append({QLocale().monthName(monday.month(), QLocale::ShortFormat) + QLatin1Char(' ') +
                              QString::number(monday.day()),
                          spent});
        }
    }
    QStringList lines = MoneyBarChart(QStringLiteral("Spending per department"), departments);
    lines << MoneyColumnChart(QStringLiteral("Spending per week (weeks from Monday)"), weeks);
    return lines;
}

void TItemReport::loadPriceHistories(const QString &condition) {
    TQuery history;
    history.SetDatabaseName(AppDirs->DBPath);
    history.SQLAdd(QStringLiteral("select ID, Item_id, Store, item_name, Date_Julian, Count_New, price from stock where ") +
                   condition);
    DB1->OpenQuery(history);
    std::unordered_map<QString, std::vector<Purchase>> byItem;
    if (!history.IsEmpty()) {
        TField &id = history.FieldByName(QStringLiteral("ID"));
        TField &itemId = history.FieldByName(QStringLiteral("Item_id"));
        TField &store = history.FieldByName(QStringLiteral("Store"));
        TField &name = history.FieldByName(QStringLiteral("item_name"));
        TField &julian = history.FieldByName(QStringLiteral("Date_Julian"));
        TField &count = history.FieldByName(QStringLiteral("Count_New"));
        TField &price = history.FieldByName(QStringLiteral("price"));
        for (history.First(); !history.Eof(); history.Next()) {
            const QString item = itemId.AsString();
            const QString key = item.isEmpty() ? historyKey(item, store.AsString(), name.AsString()) : item;
            byItem[key].push_back({ReadWholeNumber(julian.AsString(), 0), id.AsInteger(),
                                   ParseNumberText(count.AsString()), ParseNumberText(price.AsString())});
        }
    }
    for (auto &[key, purchases] : byItem) {
        QString note;
        const QVector<TPricePoint> points = pricePoints(purchases, note);
        // Kept as one block of lines: every page of the item's purchases takes it whole.
        priceCharts_.insert(key, {PriceHistoryChart(QStringLiteral("Price history"), note, points).join(QStringLiteral("\r\n"))});
    }
}

const QStringList &TItemReport::priceHistoryChart(const QString &itemId, const QString &store, const QString &name) {
    const QString key = historyKey(itemId, store, name);
    auto it = priceCharts_.constFind(key);
    if (it == priceCharts_.cend()) {
        // A page written on its own (not within a build): read this item's history alone.
        loadPriceHistories(itemId.isEmpty() ? QStringLiteral("Item_id = ") + QuotedStr(QString()) +
                                                  QStringLiteral(" and Store = ") + QuotedStr(store) +
                                                  QStringLiteral(" and item_name = ") + QuotedStr(name)
                                            : QStringLiteral("Item_id = ") + QuotedStr(itemId));
        it = priceCharts_.constFind(key);
        if (it == priceCharts_.cend())
            it = priceCharts_.insert(key, PriceHistoryChart(QStringLiteral("Price history"), QString(), {}));
    }
    return *it;
}

// =============================================================================================
// Output

void TItemReport::btnPrintClick() {
    PrintReport(wb, AppDirs->ReportPath + QStringLiteral("ShoppingReport.pdf"));
}

void TItemReport::btnSavePdfClick() {
    SaveReportAsPdf(wb, AppDirs->ReportPath + QStringLiteral("ShoppingReport.pdf"));
}
