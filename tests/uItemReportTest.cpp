// The shopping history report: the report table refilled from the stock history of the period, the
// main page and one page per purchase (checked against golden pages), the period's edges, the
// rebuild on a date change, and what a damaged history row or a missing report folder does.
#include "ReportFixture.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QProcess>
#include <tuple>

namespace {

class ItemReportTest : public ReportTest {
protected:
    // The fixture of the golden pages: four purchases over three days of the default period, two
    // before it. A name with "&", an accented name without a price, 3 bought at 2.5, and a second
    // purchase of the same item; that item (Milk) was bought once before the period too, at another
    // price, which its price history shows.
    void AddFixture() {
        AddStock("0", "Dairy", "Milk", "3", "2.5", Today() - 2, "1");
        AddStock("0", "Hot food", "Fish & Chips", "2", "4.75", Today() - 1, "2");
        AddStock("1", "Drinks", "Café crème", "1", "", Today() - 1, "3");
        AddStock("0", "Dairy", "Milk", "1", "2.5", Today(), "1");
        AddStock("0", "Bakery", "Bread", "2", "1.2", Today() - 40, "4");
        AddStock("0", "Dairy", "Milk", "6", "2.2", Today() - 45, "1");
    }
    // The lines of the main page between the header cells and "</table>".
    QStringList TableRows() {
        const QStringList lines = PageLines(ReportPath() + "ShoppingReport.html");
        const int from = lines.indexOf("<th>Expense</th>") + 1;
        const int to = lines.indexOf("</table>");
        return from > 0 && to >= from ? lines.mid(from, to - from) : QStringList{"<no table>"};
    }
    QString TotalLine() {
        const QStringList lines = PageLines(ReportPath() + "ShoppingReport.html");
        return lines.size() >= 2 ? lines[lines.size() - 2] : QString();
    }
    // Both days of the period, then one rebuild through the change handler.
    void SetPeriod(const QDateTime &from, const QDateTime &to) {
        {
            QSignalBlocker a(ItemReport->Date_From), b(ItemReport->Date_To);
            ItemReport->Date_From->setDateTime(from);
            ItemReport->Date_To->setDateTime(to);
        }
        ItemReport->Date_ToChange();
    }
};

TEST_F(ItemReportTest, PagesMatchTheGoldenPages) {
    Start();
    AddFixture();
    ItemReport->PrepareReport();
    EXPECT_TRUE(dialogs->shown.empty()) << dialogs->shown.front().text.toStdString();
    ExpectPageMatchesGolden(ReportPath() + "ShoppingReport.html", "shopping_report.html");
    ExpectPageMatchesGolden(ReportPath() + "item_1.html", "item_1.html");
    ExpectPageMatchesGolden(ReportPath() + "item_3.html", "item_3.html");
    // One page per purchase in the period, none for the purchase before it.
    EXPECT_EQ(ItemPages(), QStringList({"item_1.html", "item_2.html", "item_3.html", "item_4.html"}));
    EXPECT_EQ(ItemReport->wb->LocationFile(), ReportPath() + "ShoppingReport.html");
    EXPECT_EQ(ItemReport->windowTitle(), "ItemReport");
    EXPECT_EQ(ItemReport->Date_From->displayFormat(), "MMM d, yyyy");
    EXPECT_EQ(ItemReport->Date_To->dateTime(), clock);
    EXPECT_EQ(ItemReport->Date_From->dateTime(), clock.addDays(-30));
}

TEST_F(ItemReportTest, ReportTableHoldsOneRowPerPurchaseReadWithSqlite) {
    Start();
    AddFixture();
    AddStock("0", "Dairy", "Cheese", "0", "6", Today()); // nothing bought: the average is the unit price
    ItemReport->PrepareReport();
    ItemReport->PrepareReport(); // the table is emptied at every build
    QProcess sqlite;
    sqlite.start("sqlite3", {DBPath() + "ItemReport.db",
                             "select item_id, Store, Department, item_name, Count_Total, Price_Total, Price_Average, "
                             "Price_High, Price_Low, Replace_Rate, quote(Department_id) from ItemReport order by ID"});
    ASSERT_TRUE(sqlite.waitForFinished(10000));
    const QStringList rows = QString::fromUtf8(sqlite.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(rows, QStringList({"1|0|Dairy|Milk|3.0|7.5|2.5|2.5|2.5|0.1 per day|NULL",
                                 "2|0|Hot food|Fish & Chips|2.0|9.5|4.75|4.75|4.75|0.1 per day|NULL",
                                 "3|1|Drinks|Café crème|1.0|0.0|0.0|0.0|0.0|0.0 per day|NULL",
                                 "4|0|Dairy|Milk|1.0|2.5|2.5|2.5|2.5|0.0 per day|NULL",
                                 "7|0|Dairy|Cheese|0.0|0.0|6.0|6.0|6.0|0.0 per day|NULL"}))
        << rows.join('\n').toStdString();
}

TEST_F(ItemReportTest, PeriodEdges) {
    Start();
    const qint64 d = Today();
    AddStock("0", "Dairy", "Day before", "1", "1", d - 11);
    AddStock("0", "Dairy", "First day", "1", "1", d - 10);
    AddStock("0", "Dairy", "Last day", "1", "1", d - 5);
    AddStock("0", "Dairy", "Day after", "1", "1", d - 4);
    ItemReport->PrepareReport();
    const QDate first = clock.date().addDays(-10), last = clock.date().addDays(-5);
    struct Case {
        const char *what;
        QDateTime from, to;
        QStringList names;
        QString heading;
    };
    const Case cases[] = {
        {"late on the first day, early on the last", QDateTime(first, QTime(23, 59, 59)), QDateTime(last, QTime(0, 0, 1)),
         {"First day", "Last day"}, "<h3>New Items: Mar 5, 2024 - Mar 10, 2024</h3><br>"},
        {"early on the first day, late on the last", QDateTime(first, QTime(0, 0)), QDateTime(last, QTime(23, 59)),
         {"First day", "Last day"}, "<h3>New Items: Mar 5, 2024 - Mar 10, 2024</h3><br>"},
        {"one day", QDateTime(last, QTime(8, 0)), QDateTime(last, QTime(9, 0)), {"Last day"},
         "<h3>New Items: Mar 10, 2024 - Mar 10, 2024</h3><br>"},
        {"From after To", QDateTime(last, QTime(8, 0)), QDateTime(first, QTime(9, 0)), {},
         "<h3>New Items: Mar 10, 2024 - Mar 5, 2024</h3><br>"},
        {"no purchases", QDateTime(first.addDays(-100), QTime(8, 0)), QDateTime(first.addDays(-90), QTime(8, 0)), {},
         "<h3>New Items: Nov 26, 2023 - Dec 6, 2023</h3><br>"},
    };
    for (const Case &c : cases) {
        for (const QString &page : ItemPages())
            QFile::remove(ReportPath() + page);
        SetPeriod(c.from, c.to);
        ASSERT_TRUE(dialogs->shown.empty()) << c.what << ": " << dialogs->shown.front().text.toStdString();
        const QStringList lines = PageLines(ReportPath() + "ShoppingReport.html");
        EXPECT_TRUE(lines.contains(c.heading)) << c.what;
        QStringList names;
        for (const QString &row : TableRows())
            if (row.startsWith("<td><a href="))
                names << row.section("&nbsp;", 1).chopped(5);
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(ItemPages().size(), c.names.size()) << c.what;
        if (c.names.isEmpty()) {
            EXPECT_EQ(TableRows(), QStringList()) << c.what;
            EXPECT_EQ(TotalLine(), "<b> Total Spent : </b> $ 0.00") << c.what;
        }
    }
    // A one-day period counts as one day for the replacement rate.
    SetPeriod(QDateTime(last, QTime(8, 0)), QDateTime(last, QTime(9, 0)));
    EXPECT_EQ(Rows("select Replace_Rate from ItemReport"), QStringList({"1.0 per day"}));
}

TEST_F(ItemReportTest, SinglePurchaseTakesTheWholeShareAndBar) {
    Start();
    AddStock("0", "Dairy", "Milk", "3", "2.5", Today() - 3);
    ItemReport->PrepareReport();
    EXPECT_EQ(TableRows(), QStringList({"<tr>", "<td><a href=item_1.html >1</a>&nbsp;Milk</td>", "<td>3</td>",
                                        "<td>$2.5</td>", "<td>$7.50</td>",
                                        "<td>&nbsp;100.0%<img border=0 height=17 src=theme/bar.jpg width=200></td>",
                                        "</tr>"}));
    EXPECT_EQ(TotalLine(), "<b> Total Spent : </b> $ 7.50");
    const QStringList item = PageLines(ReportPath() + "item_1.html");
    EXPECT_TRUE(item.contains("<td>$7.50</td>"));
    // The total closes the table; the price history chart follows it.
    const qsizetype total = item.indexOf("<b> Total Spent : </b> $ 7.50");
    ASSERT_GT(total, 0);
    EXPECT_EQ(item[total - 1], "<br><hr>");
    EXPECT_EQ(item[total + 1], "<div class=\"chart\">");
}

TEST_F(ItemReportTest, NumbersShownTakeTheLocalesDecimalSeparator) {
    Start();
    AddStock("0", "Dairy", "Milk", "3", "2.5", Today() - 3); // kept as written, read with a point
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ItemReport->PrepareReport();
    EXPECT_EQ(TableRows(), QStringList({"<tr>", "<td><a href=item_1.html >1</a>&nbsp;Milk</td>", "<td>3</td>",
                                        "<td>$2,5</td>", "<td>$7,50</td>",
                                        "<td>&nbsp;100,0%<img border=0 height=17 src=theme/bar.jpg width=200></td>",
                                        "</tr>"}));
    EXPECT_EQ(TotalLine(), "<b> Total Spent : </b> $ 7,50");
    // The item page shows the numbers as the main page does.
    const QStringList item = PageLines(ReportPath() + "item_1.html");
    EXPECT_TRUE(item.contains("<td>$2,5</td>"));
    EXPECT_TRUE(item.contains("<td>$7,50</td>"));
}

TEST_F(ItemReportTest, StoredNamesAreWrittenAsTextIntoTheMainPageAndTheItemPages) {
    Start();
    const QString hostile = "<b>Brie</b> & \"Cam\" </table>";
    const QString escaped = "&lt;b&gt;Brie&lt;/b&gt; &amp; &quot;Cam&quot; &lt;/table&gt;";
    AddStock("0", "Dairy", hostile, "1", "4", Today() - 1);
    AddStock("0", "Hot food", "Fish & Chips", "2", "4.75", Today());
    AddStock("0", "Dairy", "Milk", "3", "2.5", Today());
    ItemReport->PrepareReport();
    ASSERT_TRUE(dialogs->shown.empty()) << dialogs->shown.front().text.toStdString();
    const QStringList rows = TableRows();
    EXPECT_EQ(rows.count("<tr>"), 3); // the rows after the hostile name are all there
    EXPECT_TRUE(rows.contains("<td><a href=item_1.html >1</a>&nbsp;" + escaped + "</td>")) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows.contains("<td><a href=item_2.html >2</a>&nbsp;Fish &amp; Chips</td>"));
    EXPECT_TRUE(rows.contains("<td><a href=item_3.html >3</a>&nbsp;Milk</td>"));
    const QStringList item = PageLines(ReportPath() + "item_1.html");
    EXPECT_TRUE(item.contains("<title>" + escaped + " </title>")) << item.join('\n').toStdString();
    EXPECT_TRUE(item.contains(escaped + " </div>")) << item.join('\n').toStdString();
    for (const QString &line : PageLines(ReportPath() + "ShoppingReport.html") + item)
        EXPECT_FALSE(line.contains("<b>Brie") || line.contains("\"Cam") || line.contains("& C")) << line.toStdString();

    // In the browser the name reads as typed, bolds nothing and closes no table.
    ItemReport->resize(900, 600);
    ItemReport->show();
    ASSERT_TRUE(WaitLoaded(ItemReport->wb));
    EXPECT_EQ(RunScript(ItemReport->wb, "document.querySelectorAll('table tr').length").toInt(), 4);
    EXPECT_EQ(RunScript(ItemReport->wb, "document.querySelectorAll('td b').length").toInt(), 0);
    EXPECT_EQ(RunScript(ItemReport->wb, "document.querySelectorAll('td')[0].innerText").toString(), "1\u00a0" + hostile);
    ItemReport->wb->Navigate(ReportPath() + "item_1.html");
    ASSERT_TRUE(WaitLoaded(ItemReport->wb));
    EXPECT_EQ(RunScript(ItemReport->wb, "document.title").toString(), hostile);
    EXPECT_EQ(RunScript(ItemReport->wb, "document.querySelector('div.title').innerText").toString().trimmed(), hostile);
    ItemReport->hide();
}

TEST_F(ItemReportTest, ItemPagesShowNumbersInTheMainPagesForm) {
    Start();
    AddStock("0", "Dairy", "Milk", "3", "2.50", Today() - 3); // kept as written, read with a point
    AddStock("0", "Dairy", "Eggs", "2", "", Today() - 3);
    for (const auto &[locale, price, total] : std::vector<std::tuple<QLocale, QString, QString>>{
             {QLocale(QLocale::English, QLocale::UnitedKingdom), "$2.5", "$7.50"},
             {QLocale(QLocale::German, QLocale::Germany), "$2,5", "$7,50"}}) {
        QLocale::setDefault(locale);
        ItemReport->PrepareReport();
        const QStringList rows = TableRows();
        const QStringList item = PageLines(ReportPath() + "item_1.html");
        SCOPED_TRACE(locale.name().toStdString());
        // The same texts for the same numbers on both pages.
        EXPECT_TRUE(rows.contains("<td>" + price + "</td>")) << rows.join('\n').toStdString();
        EXPECT_TRUE(item.contains("<td>" + price + "</td>")) << item.join('\n').toStdString();
        EXPECT_TRUE(item.contains("<td>3</td>"));
        EXPECT_TRUE(item.contains("<td>" + total + "</td>"));
        // A missing price keeps its fixed text.
        EXPECT_TRUE(PageLines(ReportPath() + "item_2.html").contains("<td>$0.0</td>"));
    }
}

TEST_F(ItemReportTest, NothingSpentGivesNoSharesAndNoBars) {
    Start();
    AddStock("0", "Dairy", "Free sample", "2", "", Today());
    AddStock("0", "Dairy", "Gift", "1", "0", Today());
    ItemReport->PrepareReport();
    const QStringList rows = TableRows();
    EXPECT_EQ(rows.count("<td>&nbsp;0.0%<img border=0 height=17 src=theme/bar.jpg width=0></td>"), 2);
    EXPECT_EQ(rows.count("<td>$0</td>"), 2) << rows.join('\n').toStdString(); // the average of a row read back
}

// A large report writes its item pages after the main page; pages still waiting when the program ends
// are written before it goes, the same bytes as a full build's, so that every link of the main page
// leads to its page when the files are opened outside the program.
TEST_F(ItemReportTest, PagesStillWaitingAtTheEndAreWrittenBeforeTheProgramGoes) {
    Start();
    AddFixture();
    ItemReport->PrepareReport();
    QMap<QString, QByteArray> full;
    for (const QString &page : ItemPages())
        full[page] = Get(ReportPath() + page);
    ASSERT_EQ(full.size(), 4);
    for (const QString &page : ItemPages())
        QFile::remove(ReportPath() + page);

    ItemReport->PagesWrittenAtOnce = 0;
    ItemReport->SetWriteInBackground(false);
    ItemReport->PrepareReport();
    ASSERT_EQ(ItemReport->PendingPages(), 4);
    EXPECT_TRUE(ItemPages().isEmpty());
    FreeProgram();
    EXPECT_TRUE(dialogs->shown.empty()) << dialogs->shown.front().text.toStdString();
    ASSERT_EQ(ItemPages(), QStringList(full.keys()));
    for (auto page = full.cbegin(); page != full.cend(); ++page)
        EXPECT_EQ(Get(ReportPath() + page.key()), page.value()) << page.key().toStdString();
}

TEST_F(ItemReportTest, DateChangeRebuildsAndRewritesThePages) {
    Start();
    AddFixture();
    ItemReport->PrepareReport();
    Put(ReportPath() + "item_1.html", "stale");
    AddStock("0", "Dairy", "Butter", "1", "3", Today());
    ItemReport->Date_To->setDateTime(clock.addDays(1));
    ItemReport->Date_ToChange();
    EXPECT_NE(Get(ReportPath() + "item_1.html"), QByteArray("stale"));
    EXPECT_TRUE(QFile::exists(ReportPath() + "item_7.html"));
    EXPECT_EQ(TotalLine(), "<b> Total Spent : </b> $ 22.50");
}

TEST_F(ItemReportTest, AFinishedDateRebuildsTheReportNotEveryKeyTypedIntoIt) {
    Start();
    AddFixture();
    ItemReport->PrepareReport();
    ItemReport->show();
    QApplication::setActiveWindow(ItemReport);
    ASSERT_TRUE(QTest::qWaitForWindowActive(ItemReport));
    const QString page = ReportPath() + "ShoppingReport.html";
    QDateTimeEdit *from = ItemReport->Date_From;

    // Typing a day: the date changes with every key (as setting it does), the report does not.
    Put(page, "stale");
    from->setDate(QDate(2024, 2, 1));
    from->setDate(QDate(2024, 2, 10));
    EXPECT_EQ(Get(page), QByteArray("stale"));
    // Enter or leaving the picker finishes it.
    emit from->editingFinished();
    EXPECT_TRUE(PageLines(page).contains("<h3>New Items: Feb 10, 2024 - Mar 15, 2024</h3><br>"));
    // Finishing it with the date as reported builds nothing again.
    Put(page, "stale");
    emit from->editingFinished();
    EXPECT_EQ(Get(page), QByteArray("stale"));
    from->setDate(QDate(2024, 2, 12));
    emit from->editingFinished();
    EXPECT_TRUE(PageLines(page).contains("<h3>New Items: Feb 12, 2024 - Mar 15, 2024</h3><br>"));

    // A day picked in the calendar is finished at once.
    Put(page, "stale");
    QCalendarWidget *calendar = ItemReport->Date_To->calendarWidget();
    ASSERT_NE(calendar, nullptr);
    calendar->setSelectedDate(QDate(2024, 3, 14));
    emit calendar->clicked(QDate(2024, 3, 14));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Get(page) != QByteArray("stale"); }, 5000));
    EXPECT_TRUE(PageLines(page).contains("<h3>New Items: Feb 12, 2024 - Mar 14, 2024</h3><br>"));
    EXPECT_TRUE(dialogs->shown.empty()) << dialogs->shown.front().text.toStdString();
    ItemReport->hide();
}

TEST_F(ItemReportTest, DamagedCountStopsTheBuildAndKeepsTheRowsBefore) {
    Start();
    AddStock("0", "Dairy", "Milk", "3", "2.5", Today());
    AddStock("0", "Dairy", "Eggs", "1", "3", Today());
    AddStock("0", "Dairy", "Broken", "x", "1", Today());
    AddStock("0", "Dairy", "After", "1", "1", Today());
    Put(ReportPath() + "ShoppingReport.html", "previous page");
    Form1->ShoppingList1->trigger();
    ASSERT_EQ(dialogs->Errors().size(), 1);
    EXPECT_EQ(dialogs->Errors().front().toStdString(), "'x' is not a valid number: the bought count of stock row 3.");
    EXPECT_EQ(Rows("select item_name from ItemReport order by ID"), QStringList({"Milk", "Eggs"}));
    EXPECT_EQ(Get(ReportPath() + "ShoppingReport.html"), QByteArray("previous page"));
    EXPECT_TRUE(ItemPages().isEmpty());
    EXPECT_FALSE(ItemReport->isVisible());
}

TEST_F(ItemReportTest, MissingReportFolderIsReportedWithTheFileName) {
    Start();
    AddStock("0", "Dairy", "Milk", "3", "2.5", Today());
    ASSERT_TRUE(QDir(ReportPath()).removeRecursively());
    Form1->ShoppingList1->trigger();
    ASSERT_EQ(dialogs->Errors().size(), 1);
    EXPECT_TRUE(dialogs->Errors().front().contains(ReportPath() + "item_1.html")) << dialogs->Errors().front().toStdString();
    EXPECT_FALSE(ItemReport->wb->HasView()); // never told to navigate
}

TEST_F(ItemReportTest, QuotedDayCutsTheTimeOfDay) {
    EXPECT_EQ(TItemReport::QuotedDay(39294.6), "'39294'");
    EXPECT_EQ(TItemReport::QuotedDay(39294.0), "'39294'");
    EXPECT_EQ(TItemReport::DateTimeValue(QDateTime(QDate(2007, 1, 1), QTime(18, 0))), 39083.75);
}

} // namespace
