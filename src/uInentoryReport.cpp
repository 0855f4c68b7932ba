#include "uInentoryReport.h"
#include "uConfigIni.h"
#include "uDB.h"
#include "uDir.h"
#include "uChart.h"
#include "uPage.h"
#include "uReportOutput.h"

#include "dialogs/Dialogs.h"
#include "engine/TQuery.h"
#include "web/TWebBrowser.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringBuilder>
#include <QVBoxLayout>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QString kAllDepartments = QStringLiteral("All Departments");
// Stores beyond this position cannot be reported.
constexpr int kMaxStorePosition = 300;

// Keeps the hourglass up while the page is built, and takes it down on any way out.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

QComboBox *dropDownList(QWidget *parent, const char *name, int width) {
    auto *list = new QComboBox(parent);
    list->setObjectName(QLatin1String(name));
    list->setEditable(false);
    list->setMinimumWidth(width);
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return list;
}

} // namespace

TInventoryReport::TInventoryReport(QWidget *owner) : QDialog(owner) {
    setObjectName(QStringLiteral("InventoryReport"));
    setWindowTitle(QStringLiteral("Inventory Report"));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(13);
    setFont(f);
    resize(900, 640);

    Table = new TQuery(this);
    Table->setObjectName(QStringLiteral("Table"));
    Table->SetSQL(QStringLiteral("select * from stock"));

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    QBoxLayout *row = nullptr;
    Panel1 = MakeReportStrip(this, row);
    Label1 = MakeReportTitle(Panel1, QStringLiteral("Inventory Report"));
    Store = dropDownList(Panel1, "Store", 160);
    Department = dropDownList(Panel1, "Department", 170);
    row->addWidget(Label1);
    row->addSpacing(16);
    row->addWidget(Store);
    row->addWidget(Department);
    row->addStretch(1);
    AddOutputButtons(Panel1, row, btnPrint, btnSavePdf);
    row->addSpacing(8);
    Button1 = AddCloseButton(Panel1, row);
    v->addWidget(Panel1);
    wb = AddReportBrowser(this, v);

    connect(Store, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { StoreChange(); }); });
    connect(Department, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { DepartmentChange(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { Guarded([this] { btnPrintClick(); }); });
    connect(btnSavePdf, &QPushButton::clicked, this, [this] { Guarded([this] { btnSavePdfClick(); }); });
}

void TInventoryReport::PrepareReport() {
    {
        // Filling the lists is not a choice by the user: the page is built once, below.
        QSignalBlocker blockStore(Store), blockDepartment(Department);
        Store->clear();
        Store->addItems(AppConfig->Stores);
        const int id = ReadWholeNumber(AppConfig->StoreID, 0);
        Store->setCurrentIndex(id >= 0 && id < Store->count() ? id : -1);
        Department->clear();
        Department->addItem(kAllDepartments);
        Department->addItems(AppConfig->Departments);
        Department->setCurrentIndex(0);
    }
    ResetQuery();
    BuildInventoryPage();
}

void TInventoryReport::ResetQuery() {
    Table->Close();
    Table->SetDatabaseName(AppDirs->DBPath);
}

void TInventoryReport::StoreChange() {
    {
        QSignalBlocker block(Department);
        Department->setCurrentIndex(0);
    }
    BuildInventoryPage();
}

void TInventoryReport::DepartmentChange() {
    BuildInventoryPage();
}

void TInventoryReport::Button1Click() {
    close();
}

QString TInventoryReport::SelectedStoreNumber() const {
    return QString::number(Store->currentIndex());
}

QString TInventoryReport::BuildItemQuery() const {
    const int position = Store->currentIndex();
    if (position < 0 || position > kMaxStorePosition)
        return QString();
    // The four columns the page shows, in the order the table holds the rows (no other columns are read:
    // a store of a hundred thousand items would carry every column of every row into memory).
    QString sql = QStringLiteral("select item_name, Department, Price, Count_InStore from item where store=") +
                  QuotedStr(SelectedStoreNumber());
    if (Department->currentIndex() > 0)
        sql += QStringLiteral(" and department=") + QuotedStr(Department->currentText());
    return sql;
}

void TInventoryReport::OpenItems() {
    Table->SQLClear();
    Table->SQLAdd(BuildItemQuery());
    DB1->OpenQuery(*Table);
}

namespace {
// The packages in store as a whole number: a count that is not whole (2.5) counts as none, as does
// one too large to be a whole number of the program's kind.
double wholePackages(TField &count) {
    const double v = count.AsFloat();
    return std::floor(v) == v && std::fabs(v) <= 2147483647.0 ? v : 0;
}


// The worth per department as a bar chart, the largest first.
QStringList worthChart(const QHash<QString, double> &departmentWorth) {
    QVector<TChartBar> bars;
    for (auto it = departmentWorth.cbegin(); it != departmentWorth.cend(); ++it)
        bars.append({it.key().isEmpty() ? QStringLiteral("(no department)") : it.key(), it.value()});
    std::sort(bars.begin(), bars.end(), [](const TChartBar &a, const TChartBar &b) {
        return a.Value != b.Value ? a.Value > b.Value : a.Label < b.Label;
    });
    return MoneyBarChart(QStringLiteral("Worth per department"), bars);
}
} // namespace

double TInventoryReport::ItemWorth() const {
    return wholePackages(Table->FieldByName(QStringLiteral("Count_inStore"))) *
           Table->FieldByName(QStringLiteral("Price")).AsFloat();
}

int TInventoryReport::WorthShare(double Total) const {
    if (Total == 0)
        return 0;
    // Multiplied before dividing, so that a whole share (29 of 100) is not cut to the one below.
    return static_cast<int>(std::trunc(ItemWorth() * 100 / Total));
}

double TInventoryReport::TotalWorth() {
    double total = 0;
    for (Table->First(); !Table->Eof(); Table->Next())
        total += ItemWorth();
    return total;
}

void TInventoryReport::BuildInventoryPage() {
    WaitCursor wait;
    const QString sql = BuildItemQuery();
    double total = 0;
    if (sql.isEmpty()) {
        // No store to report: nothing is asked of the database.
        Table->Close();
    } else {
        OpenItems();
    }
    // The worth of every row, read once: the total comes first on the page, the rows after it.
    std::vector<double> worth;
    QHash<QString, double> departmentWorth;
    if (Table->Active() && !Table->IsEmpty()) {
        worth.reserve(static_cast<size_t>(Table->RecordCount()));
        TField &packages = Table->FieldByName(QStringLiteral("Count_inStore"));
        TField &price = Table->FieldByName(QStringLiteral("Price"));
        TField &department = Table->FieldByName(QStringLiteral("Department"));
        for (Table->First(); !Table->Eof(); Table->Next()) {
            worth.push_back(wholePackages(packages) * price.AsFloat());
            total += worth.back();
            departmentWorth[department.AsString()] += worth.back();
        }
    }

    TWebpage page(AppDirs->ReportPath + QStringLiteral("InventoryReport") + QStringLiteral(".html"));
    page.ShowImage = true;
    page.AddHead(QStringLiteral("Inventory Report"));
    page.AddTitle(QStringLiteral("Inventory Report"), QStringLiteral("inventory.gif"));
    QStringList &lines = page.Lines;
    const TPageLocale loc;
    if (sql.isEmpty()) {
        lines << QStringLiteral("<h3>There is no store to report.</h3>");
        lines << QStringLiteral("<p>Choose a store in the store list above. The store names are kept in "
                                "Settings, Preferences.</p>");
        page.AddFoot();
        page.Save();
        wb->Navigate(page.FileName);
        return;
    }
    lines << QStringLiteral("<font size=-1> <b>Inventory for:</b>&nbsp;") + HtmlText(Store->currentText()) +
                 QStringLiteral(",&nbsp;") + HtmlText(Department->currentText()) + QStringLiteral("</font>");
    lines << QStringLiteral("<br><br>");
    lines << QStringLiteral("<b> Total Worth : </b> $ ") + loc.Fixed(total, 2);
    lines << worthChart(departmentWorth);
    lines << QStringLiteral("<table>") << QStringLiteral("<th>Name</th>") << QStringLiteral("<th>Department</th>")
          << QStringLiteral("<th>Package Price</th>") << QStringLiteral("<th>Packages</th>")
          << QStringLiteral("<th>Total</th>") << QStringLiteral("<th>Expense</th>");
    int count = 0;
    if (!worth.empty()) {
        // The rows' lines are written into one block of text, each ended by CR LF as the page file ends
        // every line: a hundred thousand rows make some eight hundred thousand lines, and a list entry
        // of their own would cost more than writing them.
        QString rows;
        rows.reserve(static_cast<qsizetype>(worth.size()) * 320);
        const QLatin1String endTd("</td>\r\n");
        TField &name = Table->FieldByName(QStringLiteral("Item_Name"));
        TField &department = Table->FieldByName(QStringLiteral("Department"));
        TField &price = Table->FieldByName(QStringLiteral("Price"));
        TField &packages = Table->FieldByName(QStringLiteral("Count_inStore"));
        for (Table->First(); !Table->Eof(); Table->Next()) {
            const double rowWorth = worth[static_cast<size_t>(count++)];
            const QString priceText = price.AsString();
            // Multiplied before dividing, so that a whole share (29 of 100) is not cut to the one below.
            const int share = total == 0 ? 0 : static_cast<int>(std::trunc(rowWorth * 100 / total));
            rows += QLatin1String("<tr>\r\n<td>");
            rows += HtmlText(name.AsString());
            rows += endTd;
            rows += QLatin1String("<td>");
            rows += HtmlText(department.AsString());
            rows += endTd;
            rows += QLatin1String("<td>$");
            rows += priceText.isEmpty() ? QStringLiteral("0.0") : loc.Number(priceText);
            rows += endTd;
            rows += QLatin1String("<td>");
            rows += loc.Number(packages.AsString());
            rows += endTd;
            rows += QLatin1String("<td>$");
            rows += loc.Fixed(rowWorth, 2);
            rows += endTd;
            rows += QLatin1String("<td>");
            rows += QString::number(share);
            rows += QLatin1String("%&nbsp;<img border=0 height=17 src=theme/bar.jpg width=");
            rows += QString::number(2 * share);
            rows += QLatin1String("></td>\r\n</tr>\r\n");
        }
        rows.chop(2); // the page ends the block's last line itself
        lines << rows;
    }
    lines << QStringLiteral("</table>") << QStringLiteral("<br><hr>")
          << QStringLiteral("<b> Unique Items : </b>") + QString::number(count)
          << QStringLiteral("<b> Total Worth : </b> $ ") + loc.Fixed(total, 2);
    page.AddFoot();
    page.Save();
    wb->Navigate(page.FileName);
}

void TInventoryReport::btnPrintClick() {
    PrintReport(wb, AppDirs->ReportPath + QStringLiteral("InventoryReport.pdf"));
}

void TInventoryReport::btnSavePdfClick() {
    SaveReportAsPdf(wb, AppDirs->ReportPath + QStringLiteral("InventoryReport.pdf"));
}
