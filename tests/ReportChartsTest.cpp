// The charts in the real browser view: the shopping history's spending charts above its table, an item
// page's price history under its table (purchases before the period included), the inventory's worth per
// department. Each page is drawn to a PNG for a person to look at, saved as a PDF read back with
// pdftotext, and holds no script; the browser lays the charts out with their full size.
#include "ReportFixture.h"

#include <QDirIterator>
#include <QProcess>

namespace {

QString PdfText(const QString &file) {
    QProcess p;
    p.start("pdftotext", {"-layout", "-enc", "UTF-8", file, "-"});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString ShotFolder() {
    return qEnvironmentVariable("LARDERLY_SHOTS", "/tmp") + "/";
}

// Waits until the browser has painted something other than white in the page area, then grabs.
QImage GrabPainted(QWidget *window, TWebBrowser *wb) {
    QImage shot;
    (void)QTest::qWaitFor(
        [&] {
            shot = window->grab().toImage();
            const QPoint inPage = wb->mapTo(window, QPoint(40, 30));
            for (int y = inPage.y(); y < std::min(shot.height(), inPage.y() + 120); ++y)
                if (shot.pixelColor(inPage.x(), y) == QColor(0x2e, 0x7d, 0x32))
                    return true;
            return false;
        },
        10000);
    return shot;
}

// The drawn size of the page's charts, as the browser laid them out: "width x height" each.
QStringList ChartSizes(TWebBrowser *wb) {
    return RunScript(wb, "Array.from(document.querySelectorAll('div.chart svg')).map(function(s) {"
                         " var r = s.getBoundingClientRect(); return Math.round(r.width) + 'x' + Math.round(r.height);"
                         " }).join(',')")
        .toString()
        .split(',', Qt::SkipEmptyParts);
}

class ReportChartsTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        WriteLists({"Dairy", "Hot food", "Drinks"}, {"Corner Shop", "Market Stall"});
        WriteSettings("0");
    }
    void ExpectNoScriptInAnyPage() {
        QDirIterator it(ReportPath(), {"*.html"}, QDir::Files);
        int pages = 0;
        while (it.hasNext()) {
            const QString page = it.next();
            ++pages;
            EXPECT_FALSE(Get(page).toLower().contains("<script")) << page.toStdString();
            EXPECT_FALSE(Get(page).toLower().contains("javascript:")) << page.toStdString();
        }
        EXPECT_GT(pages, 0);
    }
};

TEST_F(ReportChartsTest, ShoppingHistoryAndItemPageChartsShowPrintAndHoldNoScript) {
    Start();
    AddStock("0", "Dairy", "Milk", "3", "2.5", Today() - 2, "1");
    AddStock("0", "Hot food", "Fish & Chips", "2", "4.75", Today() - 9, "2");
    AddStock("1", "Drinks", "Café crème", "1", "1.8", Today() - 20, "3");
    AddStock("0", "Dairy", "Milk", "1", "2.75", Today(), "1");
    AddStock("0", "Dairy", "Milk", "6", "2.2", Today() - 45, "1"); // before the period: in the history only
    ItemReport->PrepareReport();
    ItemReport->resize(1000, 900);
    ItemReport->show();
    ASSERT_TRUE(WaitLoaded(ItemReport->wb));
    EXPECT_EQ(ChartSizes(ItemReport->wb), QStringList({"640x90", "640x210"}));
    QImage shot = GrabPainted(ItemReport, ItemReport->wb);
    EXPECT_TRUE(shot.save(ShotFolder() + "larderly_history_charts.png"));
    // The department bars are drawn in their colour.
    bool barSeen = false;
    for (int y = 0; y < shot.height() && !barSeen; y += 2)
        for (int x = 0; x < shot.width() && !barSeen; x += 2)
            barSeen = shot.pixelColor(x, y) == QColor(0x4a, 0x7f, 0xb5);
    EXPECT_TRUE(barSeen);
    const QString pdf = dir.path() + "/history.pdf";
    ASSERT_TRUE(ItemReport->wb->SaveAsPdf(pdf));
    QFile::remove(ShotFolder() + "larderly_history_charts.pdf");
    QFile::copy(pdf, ShotFolder() + "larderly_history_charts.pdf");
    QString text = PdfText(pdf);
    for (const char *expected : {"Spending per department", "Dairy", "$10.25", "Hot food", "$9.50", "Drinks",
                                 "Spending per week (weeks from Monday)", "Feb 12", "Mar 11", "Total Spent : $ 21.55"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << " not in:\n" << text.toStdString();
    // Above the table.
    EXPECT_LT(text.indexOf("Spending per week"), text.indexOf("Unit Price")) << text.toStdString();

    // Milk's page (its first purchase in the period is stock row 1): its whole history.
    ItemReport->wb->Navigate(ReportPath() + "item_1.html");
    ASSERT_TRUE(WaitLoaded(ItemReport->wb));
    EXPECT_EQ(ChartSizes(ItemReport->wb), QStringList({"640x304"}));
    shot = GrabPainted(ItemReport, ItemReport->wb);
    EXPECT_TRUE(shot.save(ShotFolder() + "larderly_price_history.png"));
    ASSERT_TRUE(ItemReport->wb->SaveAsPdf(pdf));
    QFile::remove(ShotFolder() + "larderly_price_history.pdf");
    QFile::copy(pdf, ShotFolder() + "larderly_price_history.pdf");
    text = PdfText(pdf);
    for (const char *expected : {"Price history", "Unit price", "Units bought", "Jan 30, 2024", "Mar 13, 2024",
                                 "Mar 15, 2024", "$2.20", "$2.50", "$2.75"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << " not in:\n" << text.toStdString();
    // Under the table.
    EXPECT_GT(text.indexOf("Price history"), text.indexOf("Total Spent")) << text.toStdString();
    ItemReport->hide();
    ExpectNoScriptInAnyPage();
}

TEST_F(ReportChartsTest, InventoryWorthPerDepartmentShowsAndPrints) {
    Start();
    AddItemRow("0", "Dairy", "Milk", "0", "12", "10", "1.15");
    AddItemRow("0", "Hot food", "Fish & Chips", "0", "4", "2", "4.75");
    AddItemRow("0", "Drinks", "Café crème", "0", "30", "20", "0.8");
    AddItemRow("0", "Drinks", "Baker's <tea>", "0", "2", "2", "3.2");
    TInventoryReport report(Form1);
    report.PrepareReport();
    report.resize(1000, 700);
    report.show();
    ASSERT_TRUE(WaitLoaded(report.wb));
    EXPECT_EQ(ChartSizes(report.wb), QStringList({"640x90"}));
    const QImage shot = GrabPainted(&report, report.wb);
    EXPECT_TRUE(shot.save(ShotFolder() + "larderly_inventory_chart.png"));
    const QString pdf = dir.path() + "/inventory.pdf";
    ASSERT_TRUE(report.wb->SaveAsPdf(pdf));
    const QString text = PdfText(pdf);
    for (const char *expected : {"Worth per department", "Drinks", "$30.40", "Hot food", "$19.00", "Dairy", "$13.80"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << " not in:\n" << text.toStdString();
    EXPECT_LT(text.indexOf("Worth per department"), text.indexOf("Package Price")) << text.toStdString();
    report.hide();
    ExpectNoScriptInAnyPage();
}

} // namespace
