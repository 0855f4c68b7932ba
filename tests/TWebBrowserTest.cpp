// The report pages in the real browser (Qt WebEngine on the offscreen platform): the page loads with
// its theme, a link opens the item page, nothing remote is reached and no script runs, the windows
// render, and Print…/Save as PDF… write PDFs that pdftotext and pdfinfo read. Ends with the whole way
// a new user takes: reconcile, both reports from the menu, a link, a PDF.
#include "ReportFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>

namespace {

// The text of a PDF as pdftotext lays it out, and its page count as pdfinfo reads it.
QString PdfText(const QString &file) {
    QProcess p;
    p.start("pdftotext", {"-layout", "-enc", "UTF-8", file, "-"});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
int PdfPages(const QString &file) {
    QProcess p;
    p.start("pdfinfo", {file});
    p.waitForFinished(20000);
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// Where the PNGs for a person to look at go.
QString ShotFolder() {
    return qEnvironmentVariable("LARDERLY_SHOTS", "/tmp") + "/";
}

// Clicks the first link of the page shown, with the mouse, where the browser drew it.
void ClickFirstLink(TWebBrowser *wb, const QString &selector = "a") {
    const QVariant rect = RunScript(
        wb, QString("JSON.stringify(document.querySelector('%1').getBoundingClientRect())").arg(selector));
    const QJsonObject r = QJsonDocument::fromJson(rect.toString().toUtf8()).object();
    ASSERT_FALSE(r.isEmpty()) << "no link " << selector.toStdString();
    const QPoint at(int(r["x"].toDouble() + r["width"].toDouble() / 2), int(r["y"].toDouble() + r["height"].toDouble() / 2));
    QWidget *target = wb->View()->focusProxy() ? wb->View()->focusProxy() : wb->View();
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
}

// Grabs a window once the browser has painted its page (right after loading it is still blank).
QImage GrabPainted(QWidget *window, TWebBrowser *wb) {
    QImage shot;
    auto painted = [&] {
        shot = window->grab().toImage();
        const QPoint inPage = wb->mapTo(window, QPoint(40, 30));
        // The title block's green rule is drawn across the page under the caption.
        for (int y = inPage.y(); y < std::min(shot.height(), inPage.y() + 120); ++y)
            if (shot.pixelColor(inPage.x(), y) == QColor(0x2e, 0x7d, 0x32))
                return true;
        return false;
    };
    (void)QTest::qWaitFor(painted, 10000);
    return shot;
}

class WebBrowserTest : public ReportTest {
protected:
    void AddPurchases() {
        AddStock("0", "Dairy", "Milk", "3", "2.5", Today() - 2);
        AddStock("0", "Hot food", "Fish & Chips", "2", "4.75", Today() - 1);
        AddStock("1", "Drinks", "Café crème", "1", "", Today() - 1);
        AddStock("0", "Dairy", "Milk", "1", "2.5", Today());
    }
};

TEST_F(WebBrowserTest, ReportPageLoadsWithItsThemeAndALinkOpensTheItemPage) {
    Start();
    AddPurchases();
    ItemReport->PrepareReport();
    ItemReport->resize(900, 600);
    ItemReport->show();
    TWebBrowser *wb = ItemReport->wb;
    ASSERT_TRUE(WaitLoaded(wb));
    QStringList requested;
    for (const QUrl &url : wb->Requests())
        requested << url.toString();
    for (const char *file : {"theme/inventory.css", "theme/inventory.gif", "theme/bar.jpg"}) {
        const QString expected = QUrl::fromLocalFile(ReportPath() + file).toString();
        EXPECT_TRUE(requested.contains(expected)) << file << " not requested; requested:\n"
                                                  << requested.join('\n').toStdString();
    }
    EXPECT_TRUE(wb->Refused().isEmpty());
    // The screen style sheet is in force: the title is in the theme's green.
    EXPECT_EQ(RunScript(wb, "getComputedStyle(document.querySelector('div.title')).color").toString(),
              "rgb(46, 125, 50)");
    EXPECT_EQ(RunScript(wb, "document.title").toString(), "Shopping History");
    // The header cells stand in a row of their own, then one row per purchase.
    EXPECT_EQ(RunScript(wb, "document.querySelectorAll('tr').length").toInt(), 5);
    // The accented name arrives as written (the page is UTF-8 with a byte-order mark).
    EXPECT_TRUE(RunScript(wb, "document.body.innerText").toString().contains("Café crème"));

    ClickFirstLink(wb);
    ASSERT_TRUE(QTest::qWaitFor([wb] { return wb->View()->url().fileName() == "item_1.html"; }, 10000))
        << wb->View()->url().toString().toStdString();
    ASSERT_TRUE(WaitLoaded(wb));
    EXPECT_EQ(RunScript(wb, "document.title").toString(), "Milk"); // the title's blank is not shown
    EXPECT_TRUE(requested.size() <= wb->Requests().size());
    EXPECT_TRUE(wb->Requests().contains(QUrl::fromLocalFile(ReportPath() + "theme/item.gif")));
    ItemReport->hide();
}

// A report past the number of pages written at once shows its main page first; a link followed before
// the page's turn finds the page written, the same page a full build writes, and it prints to PDF; the
// other pages follow while the program waits, and a new build drops what the last one had left.
TEST_F(WebBrowserTest, APageWrittenAfterTheMainPageIsThereWhenItsLinkIsFollowed) {
    Start();
    AddPurchases();
    ItemReport->PrepareReport();
    const QByteArray second = Get(ReportPath() + "item_2.html"), third = Get(ReportPath() + "item_3.html");
    for (const QString &page : ItemPages())
        QFile::remove(ReportPath() + page);
    Put(ReportPath() + "item_1.html", "a page of an earlier build");

    ItemReport->PagesWrittenAtOnce = 0;
    ItemReport->SetWriteInBackground(false); // only the link writes a page
    ItemReport->resize(900, 600);
    ItemReport->show();
    ItemReport->PrepareReport();
    ASSERT_TRUE(dialogs->shown.empty()) << dialogs->shown.front().text.toStdString();
    EXPECT_EQ(ItemReport->PendingPages(), 4);
    EXPECT_TRUE(ItemReport->Progress->isVisible());
    TWebBrowser *wb = ItemReport->wb;
    ASSERT_TRUE(WaitLoaded(wb));
    // The strip says how far the pages are (for a person to look at).
    EXPECT_TRUE(GrabPainted(ItemReport, wb).save(ShotFolder() + "larderly_history_pages_pending.png"));
    // The link is followed at once, not after the rest.
    ClickFirstLink(wb);
    ASSERT_TRUE(QTest::qWaitFor([wb] { return wb->View()->url().fileName() == "item_1.html"; }, 10000))
        << wb->View()->url().toString().toStdString();
    ASSERT_TRUE(WaitLoaded(wb));
    EXPECT_EQ(RunScript(wb, "document.title").toString(), "Milk");
    EXPECT_TRUE(RunScript(wb, "document.body.innerText").toString().contains("Price history"));
    EXPECT_NE(Get(ReportPath() + "item_1.html"), QByteArray("a page of an earlier build"));
    const QString pdf = dir.path() + "/item.pdf";
    dialogs->fileAnswers.push_back(pdf);
    ItemReport->btnSavePdf->click();
    ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().front().toStdString();
    EXPECT_TRUE(PdfText(pdf).contains("Shopping Report")) << PdfText(pdf).toStdString();

    // The rest are written while the program waits, the same bytes as a full build's.
    EXPECT_EQ(ItemReport->PendingPages(), 3);
    ItemReport->SetWriteInBackground(true);
    ASSERT_TRUE(QTest::qWaitFor([] { return ItemReport->PendingPages() == 0; }, 20000));
    EXPECT_EQ(ItemPages(), QStringList({"item_1.html", "item_2.html", "item_3.html", "item_4.html"}));
    EXPECT_EQ(Get(ReportPath() + "item_2.html"), second);
    EXPECT_EQ(Get(ReportPath() + "item_3.html"), third);
    EXPECT_FALSE(ItemReport->Progress->isVisible());

    // A new build of another period drops the pages the last one had left to write.
    ItemReport->PrepareReport();
    EXPECT_EQ(ItemReport->PendingPages(), 4);
    for (const QString &page : ItemPages())
        QFile::remove(ReportPath() + page);
    {
        QSignalBlocker a(ItemReport->Date_From);
        ItemReport->Date_From->setDateTime(clock.addDays(-1));
    }
    ItemReport->Date_FromChange();
    EXPECT_EQ(ItemReport->PendingPages(), 3);
    ItemReport->WriteAllPendingPages();
    EXPECT_EQ(ItemPages(), QStringList({"item_2.html", "item_3.html", "item_4.html"}));
    ItemReport->hide();
}

TEST_F(WebBrowserTest, PagesReachNothingRemoteAndRunNoScript) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString remote = QString("http://127.0.0.1:%1/").arg(server.serverPort());
    const QString page = dir.path() + "/page.html";
    Put(page, ("<html><head><link rel=\"stylesheet\" href=\"" + remote + "style.css\"></head><body>"
               "<img src=\"" + remote + "picture.png\"><iframe src=\"" + remote + "frame.html\"></iframe>"
               "<script>document.title = 'script ran';</script>"
               "<p><a id=\"out\" href=\"" + remote + "away.html\">away</a></p>"
               "<p style=\"background: url(" + remote + "back.png)\">text</p></body></html>")
                  .toUtf8());
    QWidget window;
    window.resize(600, 400);
    auto *wb = new TWebBrowser(&window);
    wb->resize(600, 400);
    window.show();
    wb->Navigate(page);
    ASSERT_TRUE(WaitLoaded(wb));
    EXPECT_NE(RunScript(wb, "document.title").toString(), "script ran");
    ClickFirstLink(wb, "#out");
    (void)QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 1000); // nothing should arrive
    EXPECT_FALSE(server.hasPendingConnections());
    EXPECT_EQ(wb->View()->url(), QUrl::fromLocalFile(page));
    QStringList refused;
    for (const QUrl &url : wb->Refused())
        refused << url.toString();
    // The style sheet and picture are stopped before they are asked for (local pages may not reach
    // remote addresses); the frame is refused as a request and the link as a navigation.
    for (const char *name : {"frame.html", "away.html"})
        EXPECT_TRUE(refused.contains(remote + name)) << name << " not refused; refused:\n"
                                                     << refused.join('\n').toStdString();
}

TEST_F(WebBrowserTest, ReportWindowsRenderToPng) {
    WriteLists({"Dairy", "Hot food", "Drinks"}, {"Corner Shop", "Market Stall"});
    WriteSettings("0");
    Start();
    AddPurchases();
    AddItemRow("0", "Dairy", "Milk", "0", "12", "10", "1.15");
    AddItemRow("0", "Hot food", "Fish & Chips", "0", "4", "2", "4.75");
    AddItemRow("0", "Drinks", "Café crème", "0", "30", "20", "0.8");
    AddItemRow("0", "Drinks", "Baker's tea", "0", "2.5", "2", "3.2");
    ItemReport->PrepareReport();
    ItemReport->resize(1000, 640);
    ItemReport->show();
    ASSERT_TRUE(WaitLoaded(ItemReport->wb));
    QImage shot = GrabPainted(ItemReport, ItemReport->wb);
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(ShotFolder() + "larderly_shopping_report.png"));
    EXPECT_TRUE(ItemReport->wb->SaveAsPdf(ShotFolder() + "larderly_shopping_report.pdf"));
    ClickFirstLink(ItemReport->wb);
    ASSERT_TRUE(QTest::qWaitFor([] { return ItemReport->wb->View()->url().fileName() == "item_1.html"; }, 10000));
    ASSERT_TRUE(WaitLoaded(ItemReport->wb));
    shot = GrabPainted(ItemReport, ItemReport->wb);
    EXPECT_TRUE(shot.save(ShotFolder() + "larderly_item_page.png"));
    ItemReport->hide();

    TInventoryReport report(Form1);
    report.PrepareReport();
    report.resize(1000, 640);
    report.show();
    ASSERT_TRUE(WaitLoaded(report.wb));
    shot = GrabPainted(&report, report.wb);
    EXPECT_TRUE(shot.save(ShotFolder() + "larderly_inventory_report.png"));
    EXPECT_TRUE(report.wb->SaveAsPdf(ShotFolder() + "larderly_inventory_report.pdf"));
    report.hide();
}

TEST_F(WebBrowserTest, SaveAsPdfWritesThePageWithThePrintStyle) {
    Start();
    AddPurchases();
    ItemReport->PrepareReport();
    const QString pdf = dir.path() + "/history"; // no extension: ".pdf" is added
    dialogs->fileAnswers.push_back(pdf);
    ItemReport->btnSavePdf->click();
    ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().front().toStdString();
    EXPECT_EQ(dialogs->Texts("save"), QStringList({"Save as PDF"}));
    ASSERT_TRUE(QFile::exists(pdf + ".pdf"));
    const QString text = PdfText(pdf + ".pdf");
    for (const char *expected : {"Shopping History:", "Fish & Chips", "Café crème", "New Items: Feb 14, 2024 - Mar 15, 2024",
                                 "Total Spent : $ 19.50"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << " not in:\n" << text.toStdString();
    EXPECT_EQ(PdfPages(pdf + ".pdf"), 1);
    // The print style sheet hides the title picture and draws the text black.
    // (What is on paper is checked by eye with pdftoppm; here: the file is a real, readable PDF.)

    // Cancelling the file dialog writes nothing and says nothing.
    dialogs->ClearShown();
    ItemReport->btnSavePdf->click();
    EXPECT_EQ(dialogs->Texts("save").size(), 1);
    EXPECT_TRUE(dialogs->Errors().isEmpty());

    // A file that cannot be written is an error naming it.
    dialogs->fileAnswers.push_back(dir.path() + "/no such folder/x.pdf");
    ItemReport->btnSavePdf->click();
    ASSERT_EQ(dialogs->Errors().size(), 1);
    EXPECT_TRUE(dialogs->Errors().front().contains("no such folder/x.pdf")) << dialogs->Errors().front().toStdString();
}

// Records what the PDF file holds at the moment the program says it is saved.
struct PdfAtMessage : ScriptedDialogs {
    QString file;
    int pagesThen = -1;
    QString textThen;
    void ShowMessage(const QString &text) override {
        ScriptedDialogs::ShowMessage(text);
        pagesThen = PdfPages(file);
        textThen = PdfText(file);
    }
};

TEST_F(WebBrowserTest, SaveAsPdfSaysSoOnlyWhenTheFileIsComplete) {
    Start();
    AddPurchases();
    ItemReport->PrepareReport();
    PdfAtMessage watch;
    watch.file = dir.path() + "/history.pdf";
    watch.fileAnswers.push_back(dir.path() + "/history");
    SetDialogAnswerer(&watch);
    ItemReport->btnSavePdf->click();
    SetDialogAnswerer(&dialogs.dialogs);
    EXPECT_TRUE(watch.Errors().isEmpty()) << watch.Errors().join('\n').toStdString();
    EXPECT_EQ(watch.Messages(), QStringList{"The report was saved as \"" + QDir::toNativeSeparators(watch.file) + "\"."});
    EXPECT_EQ(watch.pagesThen, 1);
    EXPECT_TRUE(watch.textThen.contains("Total Spent : $ 19.50")) << watch.textThen.toStdString();
}

TEST_F(WebBrowserTest, PrintKeepsItsPrinterUntilTheBrowserHasFinishedWithIt) {
    Start();
    AddPurchases();
    ItemReport->PrepareReport();
    TWebBrowser *wb = ItemReport->wb;
    ASSERT_TRUE(WaitLoaded(wb));
    const QString first = dir.path() + "/first.pdf", second = dir.path() + "/second.pdf";
    auto pdfPrinter = [](const QString &file) {
        auto *printer = new QPrinter(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(file);
        return printer;
    };
    // The command stops waiting long before the browser is done: the printer must outlive it.
    TWebBrowser::SetOutputTimeoutForTests(1);
    QString error;
    EXPECT_FALSE(wb->PrintOn(pdfPrinter(first), &error));
    EXPECT_TRUE(error.contains("has not finished")) << error.toStdString();
    EXPECT_TRUE(wb->Printing());
    // A second job waits for the first.
    EXPECT_FALSE(wb->PrintOn(pdfPrinter(second), &error));
    EXPECT_EQ(error, "The report is still being printed.");
    ASSERT_TRUE(QTest::qWaitFor([wb] { return !wb->Printing(); }, 30000));
    QCoreApplication::processEvents(); // the printer is let go after the browser's answer
    EXPECT_EQ(PdfPages(first), 1); // complete: the browser drew on a printer that was still there
    TWebBrowser::SetOutputTimeoutForTests(0);
    // Waited for to the end, the job says it is done.
    error.clear();
    EXPECT_TRUE(wb->PrintOn(pdfPrinter(second), &error)) << error.toStdString();
    EXPECT_FALSE(wb->Printing());
    EXPECT_EQ(PdfPages(second), 1);
}

TEST_F(WebBrowserTest, PrintWithoutAPrinterOffersAPdfFile) {
    if (TWebBrowser::HasPrinter())
        GTEST_SKIP() << "this machine has a printer";
    WriteLists({"Dairy"}, {"Corner Shop"});
    WriteSettings("0");
    Start();
    AddItemRow("0", "Dairy", "Milk", "0", "12", "10", "1.15");
    TInventoryReport report(Form1);
    report.PrepareReport();
    const QString pdf = dir.path() + "/inventory.pdf";
    dialogs->fileAnswers.push_back(pdf);
    report.btnPrint->click();
    ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().front().toStdString();
    EXPECT_EQ(dialogs->Texts("save"), QStringList({"No printer is installed: save the report as a PDF file"}));
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains("Inventory for: Corner Shop, All Departments")) << text.toStdString();
    EXPECT_TRUE(text.contains("Total Worth : $ 13.80")) << text.toStdString();
}

TEST_F(WebBrowserTest, NewUserReconcilesAndReadsBothReports) {
    WriteLists({"Dairy", "Hot food"}, {"Corner Shop"});
    WriteSettings("0");
    Start();
    AddItemRow("0", "Dairy", "Milk", "3", "1", "4", "2.5");
    AddItemRow("0", "Hot food", "Fish & Chips", "2", "0", "2", "4.75");
    // Reconcile everything bought, through the reconcile window.
    WhenModal([](QWidget *w) {
        auto *item = qobject_cast<TItem *>(w);
        ASSERT_NE(item, nullptr);
        item->StoreChange(); // the store box: lists the new items
        item->All->setChecked(true);
        item->SpeedButton2->click(); // "Add >"
        item->Button2->click();
    });
    Form1->Button3->click();
    ASSERT_TRUE(dialogs->shown.empty()) << dialogs->shown.front().text.toStdString();
    ASSERT_EQ(Rows("select item_name from stock order by ID").size(), 2);

    // Reports > Shopping History: follow a link, save the PDF, close.
    const QString pdf = dir.path() + "/history.pdf";
    dialogs->fileAnswers.push_back(pdf);
    bool sawHistory = false;
    WhenModal([&](QWidget *w) {
        auto *report = qobject_cast<TItemReport *>(w);
        ASSERT_NE(report, nullptr);
        ASSERT_TRUE(WaitLoaded(report->wb));
        EXPECT_TRUE(RunScript(report->wb, "document.body.innerText").toString().contains("Fish & Chips"));
        ClickFirstLink(report->wb);
        EXPECT_TRUE(QTest::qWaitFor([report] { return report->wb->View()->url().fileName().startsWith("item_"); }, 10000));
        EXPECT_TRUE(WaitLoaded(report->wb));
        report->btnSavePdf->click();
        sawHistory = true;
        report->close();
    });
    Form1->ShoppingList1->trigger();
    EXPECT_TRUE(sawHistory);
    EXPECT_TRUE(dialogs->Errors().isEmpty());
    // The PDF holds the page shown: the item page of the first purchase.
    const QString first = Value("select item_name from stock where ID = 1");
    const QString spent = first == "Milk" ? "Total Spent : $ 7.50" : "Total Spent : $ 9.50";
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains("Shopping Report")) << text.toStdString();
    EXPECT_TRUE(text.contains(first)) << text.toStdString();
    EXPECT_TRUE(text.contains(spent)) << text.toStdString();

    // Reports > Inventory: shown, then closed and released.
    bool sawInventory = false;
    WhenModal([&](QWidget *w) {
        auto *report = qobject_cast<TInventoryReport *>(w);
        ASSERT_NE(report, nullptr);
        ASSERT_TRUE(WaitLoaded(report->wb));
        const QString body = RunScript(report->wb, "document.body.innerText").toString();
        EXPECT_TRUE(body.contains("Unique Items : 2")) << body.toStdString();
        EXPECT_TRUE(body.contains("Total Worth : $ 19.50")) << body.toStdString();
        sawInventory = true;
        report->Button1->click();
    });
    Form1->Inventory1->trigger();
    EXPECT_TRUE(sawInventory);
    EXPECT_EQ(Form1->findChild<TInventoryReport *>(), nullptr);
}

} // namespace
