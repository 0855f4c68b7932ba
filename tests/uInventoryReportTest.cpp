// The inventory report: the statement for the chosen store and department, the page (checked against
// a golden page), truncated shares, whole packages, the lists' behaviour, a store without items, no
// store at all, and the manager guard.
#include "ReportFixture.h"

#include <QAction>
#include <QComboBox>

namespace {

// Each test starts with three departments and two stores, and store "0" set in the settings;
// "Baker's" and "Café" put an apostrophe and a non-ASCII letter into the department choice.
class InventoryReportTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        WriteLists({"Dairy", "Baker's", "Café"}, {"Corner Shop", "Market Stall"});
        WriteSettings("0");
    }
    // The fixture of the golden page, all in store 0 but one.
    void AddFixture() {
        // Of the two stores, only store "0" holds these first four rows; the fifth is in store
        // "1", so a page for store "0" must leave it out.
        AddItemRow("0", "Dairy", "Milk", "0", "1", "0", "33.9");               // 33.9 of 100: 33 %
        AddItemRow("0", "Baker's", "Fish & Chips", "0", "2", "0", "33.05");    // 66.1 of 100: 66 %
        AddItemRow("0", "Café", "Café crème", "0", "3", "0", "NULL");          // no price
        // The count in store is written straight into the table because this fraction is set after
        // the row is added; with no price, the row adds nothing to the worth.
        Exec("update item set Count_InStore = 2.5 where item_name = 'Café crème'");
        AddItemRow("0", "Dairy", "Half packs", "0", "0", "0", "4");            // set to 2.5 below
        Exec("update item set Count_InStore = 2.5 where item_name = 'Half packs'");
        AddItemRow("1", "Dairy", "Other store", "0", "5", "0", "10");
    }
    // Gives the page lines between the header cell "<th>Expense</th>" and "</table>", which are
    // the item rows. A table with a header and no rows gives an empty list, while a page without
    // the table gives the "<no table>" marker, so the two cases never compare equal.
    QStringList TableRows(const QString &file = "InventoryReport.html") {
        const QStringList lines = PageLines(ReportPath() + file);
        const int from = lines.indexOf("<th>Expense</th>") + 1;
        const int to = lines.indexOf("</table>");
        // indexOf returns -1 for a missing header, so from becomes 0; "from > 0" catches that
        // case.
        return from > 0 && to >= from ? lines.mid(from, to - from) : QStringList{"<no table>"};
    }
};

TEST_F(InventoryReportTest, PageMatchesTheGoldenPage) {
    Start();
    AddFixture();
    TInventoryReport report(Form1);
    report.PrepareReport();
    EXPECT_TRUE(dialogs->shown.empty());
    // With no choice made yet, the first store and the "All Departments" entry are selected.
    EXPECT_EQ(report.Store->currentText(), "Corner Shop");
    EXPECT_EQ(report.Department->currentText(), "All Departments");
    // Only store "0" is selected, and there is no department clause because "All Departments" is
    // chosen.
    EXPECT_EQ(report.Table->SQLText(), "select item_name, Department, Price, Count_InStore from item where store='0'");
    ExpectPageMatchesGolden(ReportPath() + "InventoryReport.html", "inventory_report.html");
    EXPECT_EQ(report.wb->LocationFile(), ReportPath() + "InventoryReport.html");
    EXPECT_EQ(report.windowTitle(), "Inventory Report");
}

// The statement names the four columns the page shows instead of every column: the same rows in the
// same order (the table's own), at a fraction of the reading for a large store.
TEST_F(InventoryReportTest, StatementForEveryChoice) {
    Start();
    TInventoryReport report(Form1);
    report.PrepareReport();
    // Store index n gives store number n, and -1 means no store at all. Department index 0 is "All
    // Departments", which adds no clause; index 2 is "Baker's" and index 3 is "Café", in the order
    // of WriteLists.
    struct Case {
        int store, department;
        const char *sql;
    } cases[] = {
        {0, 0, "select item_name, Department, Price, Count_InStore from item where store='0'"},
        {1, 0, "select item_name, Department, Price, Count_InStore from item where store='1'"},
        {0, 2, "select item_name, Department, Price, Count_InStore from item where store='0' and department='Baker''s'"},
        {1, 3, "select item_name, Department, Price, Count_InStore from item where store='1' and department='Café'"},
        {-1, 0, ""},
    };
    for (const Case &c : cases) {
        // The blockers keep each setCurrentIndex from rebuilding the page. They also stop a store
        // change from sending the department back to "All Departments", so the case {1, 3} keeps
        // department 3.
        QSignalBlocker a(report.Store), b(report.Department);
        report.Store->setCurrentIndex(c.store);
        report.Department->setCurrentIndex(c.department);
        EXPECT_EQ(report.BuildItemQuery().toStdString(), c.sql);
        EXPECT_EQ(report.SelectedStoreNumber(), QString::number(c.store));
    }
}

TEST_F(InventoryReportTest, ChoosingADepartmentOrStoreRebuildsThePage) {
    Start();
    AddFixture();
    // A second Baker's item makes two unique items for that department: Fish & Chips and Rye.
    AddItemRow("0", "Baker's", "Rye", "0", "1", "0", "2");
    TInventoryReport report(Form1);
    report.PrepareReport();
    report.Department->setCurrentIndex(2); // Baker's: the apostrophe doubled in the statement
    ASSERT_TRUE(dialogs->shown.empty()) << dialogs->shown.front().text.toStdString();
    QStringList lines = PageLines(ReportPath() + "InventoryReport.html");
    EXPECT_TRUE(lines.contains("<font size=-1> <b>Inventory for:</b>&nbsp;Corner Shop,&nbsp;Baker's</font>"));
    EXPECT_TRUE(lines.contains("<b> Unique Items : </b>2"));
    // Another store: the department goes back to "All Departments" before the page is built.
    report.Store->setCurrentIndex(1);
    EXPECT_EQ(report.Department->currentIndex(), 0);
    lines = PageLines(ReportPath() + "InventoryReport.html");
    EXPECT_TRUE(lines.contains("<font size=-1> <b>Inventory for:</b>&nbsp;Market Stall,&nbsp;All Departments</font>"));
    // The only row of store "1" is 5 at $10, which is $50.00. As the whole worth it gets 100% and
    // a bar of 200, the full width.
    EXPECT_EQ(TableRows(), QStringList({"<tr>", "<td>Other store</td>", "<td>Dairy</td>", "<td>$10</td>", "<td>5</td>",
                                        "<td>$50.00</td>",
                                        "<td>100%&nbsp;<img border=0 height=17 src=theme/bar.jpg width=200></td>",
                                        "</tr>"}));
}

// Store "0" has no items; store "1" has two items worth nothing (count 0 at $5, count 4 at $0).
// The shares must then come out as 0% rather than a division by a zero total.
TEST_F(InventoryReportTest, StoreWithoutItemsOrWorth) {
    Start();
    AddItemRow("1", "Dairy", "Empty shelf", "0", "0", "0", "5");
    AddItemRow("1", "Dairy", "Unpriced", "0", "4", "0", "0");
    TInventoryReport report(Form1);
    report.PrepareReport();
    QStringList lines = PageLines(ReportPath() + "InventoryReport.html");
    // An empty list, not "<no table>": the table is there with its header but has no rows.
    EXPECT_EQ(TableRows(), QStringList());
    EXPECT_EQ(lines.count("<b> Total Worth : </b> $ 0.00"), 2);
    EXPECT_TRUE(lines.contains("<b> Unique Items : </b>0"));
    report.Store->setCurrentIndex(1); // items worth nothing: every share 0 and every bar 0 wide
    const QStringList rows = TableRows();
    EXPECT_EQ(rows.count("<td>0%&nbsp;<img border=0 height=17 src=theme/bar.jpg width=0></td>"), 2);
    EXPECT_EQ(PageLines(ReportPath() + "InventoryReport.html").count("<b> Total Worth : </b> $ 0.00"), 2);
}

// Under the German locale, 3 × 2.5 appears as "$7,50" and the price as "$2,5". A NULL price still
// shows the fixed "$0.0" with a dot.
TEST_F(InventoryReportTest, NumbersTakeTheLocalesSeparatorButAMissingPriceShowsTheFixedText) {
    Start();
    AddItemRow("0", "Dairy", "Butter", "0", "3", "0", "2.5");
    AddItemRow("0", "Dairy", "Unpriced", "0", "1", "0", "NULL");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TInventoryReport report(Form1);
    report.PrepareReport();
    EXPECT_EQ(TableRows(), QStringList({"<tr>", "<td>Butter</td>", "<td>Dairy</td>", "<td>$2,5</td>", "<td>3</td>",
                                        "<td>$7,50</td>",
                                        "<td>100%&nbsp;<img border=0 height=17 src=theme/bar.jpg width=200></td>",
                                        "</tr>", "<tr>", "<td>Unpriced</td>", "<td>Dairy</td>", "<td>$0.0</td>",
                                        "<td>1</td>", "<td>$0,00</td>",
                                        "<td>0%&nbsp;<img border=0 height=17 src=theme/bar.jpg width=0></td>",
                                        "</tr>"}))
        << TableRows().join('\n').toStdString();
    EXPECT_EQ(PageLines(ReportPath() + "InventoryReport.html").count("<b> Total Worth : </b> $ 7,50"), 2);
}

// Markup, ampersands and quotes go into an item name, a department and a store name.
TEST_F(InventoryReportTest, StoredNamesAreWrittenAsTextIntoThePage) {
    const QString hostile = "<b>Brie</b> & \"Cam\" </table>";
    const QString escaped = "&lt;b&gt;Brie&lt;/b&gt; &amp; &quot;Cam&quot; &lt;/table&gt;";
    WriteLists({"Fish & <Chips>"}, {"Tom & \"Jerry's\""});
    Start();
    AddItemRow("0", "Fish & <Chips>", hostile, "0", "1", "0", "3");
    AddItemRow("0", "Fish & <Chips>", "Cod", "0", "1", "0", "1");
    TInventoryReport report(Form1);
    report.PrepareReport();
    report.Department->setCurrentIndex(1);
    ASSERT_TRUE(dialogs->shown.empty()) << dialogs->shown.front().text.toStdString();
    // The statement carries the department as stored. Only a quote would be doubled, and this name
    // has none.
    EXPECT_EQ(report.Table->SQLText(), "select item_name, Department, Price, Count_InStore from item where store='0' and department='Fish & <Chips>'");
    const QStringList lines = PageLines(ReportPath() + "InventoryReport.html");
    // The store name and department are both escaped in the heading; the store's apostrophe is
    // left as it is.
    EXPECT_TRUE(lines.contains("<font size=-1> <b>Inventory for:</b>&nbsp;Tom &amp; &quot;Jerry's&quot;,&nbsp;"
                               "Fish &amp; &lt;Chips&gt;</font>"))
        << lines.join('\n').toStdString();
    const QStringList rows = TableRows();
    EXPECT_EQ(rows.mid(0, 3), QStringList({"<tr>", "<td>" + escaped + "</td>", "<td>Fish &amp; &lt;Chips&gt;</td>"}));
    // Two rows: the hostile item and Cod.
    EXPECT_EQ(rows.count("<tr>"), 2);

    // In the browser: both rows are in the table, nothing is bold inside it, the texts read as typed.
    report.resize(900, 600);
    report.show();
    ASSERT_TRUE(WaitLoaded(report.wb));
    // Three rows are the header row and the two item rows. If the hostile "</table>" had been
    // parsed, it would end the table early.
    EXPECT_EQ(RunScript(report.wb, "document.querySelectorAll('table tr').length").toInt(), 3);
    // A zero count shows the escaped "<b>" was shown as text and not turned into bold.
    EXPECT_EQ(RunScript(report.wb, "document.querySelectorAll('td b').length").toInt(), 0);
    EXPECT_EQ(RunScript(report.wb, "document.querySelectorAll('td')[0].innerText").toString(), hostile);
    const QString body = RunScript(report.wb, "document.body.innerText").toString();
    EXPECT_TRUE(body.contains("Inventory for:\u00a0Tom & \"Jerry's\",\u00a0Fish & <Chips>")) << body.toStdString();
    EXPECT_TRUE(body.contains("Unique Items : 2")) << body.toStdString();
    report.hide();
}

// With an empty store list there is no store index, so the query is empty. A message page is
// written in place of the table, and it is still closed properly.
TEST_F(InventoryReportTest, NoStoreToReportSaysSo) {
    WriteLists({"Dairy"}, {});
    Start();
    TInventoryReport report(Form1);
    report.PrepareReport();
    EXPECT_TRUE(dialogs->shown.empty()) << dialogs->shown.front().text.toStdString();
    EXPECT_EQ(report.BuildItemQuery(), "");
    const QStringList lines = PageLines(ReportPath() + "InventoryReport.html");
    EXPECT_TRUE(lines.contains("<h3>There is no store to report.</h3>"));
    EXPECT_FALSE(lines.contains("<table>"));
    EXPECT_EQ(lines.last(), "</body></html>");
}

// The second argument of WriteSettings turns on the login requirement, and no one logs in. The
// menu action refuses with a message before any page file is written or any report window is made.
TEST_F(InventoryReportTest, OnlyAManagerSeesItWhenLoginIsRequired) {
    WriteSettings("0", true);
    Start();
    Form1->Inventory1->trigger();
    EXPECT_EQ(dialogs->Messages(), QStringList({"Only a manager can see this report. Login  First"}));
    EXPECT_FALSE(QFile::exists(ReportPath() + "InventoryReport.html"));
    EXPECT_EQ(Form1->findChild<TInventoryReport *>(), nullptr);
}

} // namespace
