// Printing text pages: the page printer's geometry, header and footer, measuring without printing, the
// margins error, and the print command of the Shopping List page with no printer installed. Every
// printout is a PDF file read back with poppler's pdftotext and pdfinfo.
#include "uPagePrinter.h"
#include "PdfReader.h"
#include "ProgramHarness.h"

#include "print/TPrinter.h"

#include <QElapsedTimer>
#include <QToolButton>
#include <cmath>
#include <limits>

namespace {

class PagePrinterTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    ScopedDialogs dialogs;
    QString pdf;
    QFont font{QStringLiteral("DejaVu Sans Mono"), 10};
    TPagePrinter pp;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        pdf = dir.filePath(QStringLiteral("out.pdf"));
        Printer()->SetResolution(1200);
        Printer()->SetOutputFileName(pdf);
    }
    void TearDown() override { Printer()->SetOutputFileName(QString()); }

    HeaderFooterProc header() { return std::bind_front(&TPagePrinter::PrintHeader, &pp); }
    HeaderFooterProc footer() { return std::bind_front(&TPagePrinter::PrintFooter, &pp); }
    // The shopping list's own call.
    int printList(const QStringList &lines, bool measureOnly = false) {
        return pp.PrintString(lines, &font, 0.5, 0.5, 0.75, 1.0, 6.0, measureOnly, header(), footer());
    }
    // Printer pixels to PDF points.
    double pt(int pixels) const { return pixels * 72.0 / Printer()->DpiY(); }
};

QStringList numberedLines(int n) {
    QStringList lines;
    for (int i = 1; i <= n; ++i)
        lines << QStringLiteral("%1x Item%2").arg(i).arg(i, 3, 10, QLatin1Char('0'));
    return lines;
}

TEST_F(PagePrinterTest, LongListRunsOnNewPagesWithHeaderAndNumberedFooters) {
    const QStringList lines = numberedLines(150);
    const int pages = printList(lines);
    ASSERT_EQ(pages, 3); // about 60 lines of 1/6 inch fit between the margins of an A4 or Letter sheet
    EXPECT_EQ(PdfPageCount(pdf), 3);

    const QStringList texts = PdfPages(pdf);
    ASSERT_EQ(texts.size(), 3);
    QStringList printed;
    for (int p = 0; p < 3; ++p) {
        EXPECT_TRUE(texts[p].contains("Shopping List")) << "page " << p + 1;
        EXPECT_TRUE(texts[p].contains(QStringLiteral("Page %1").arg(p + 1))) << texts[p].toStdString();
        for (const QString &l : texts[p].split('\n'))
            if (l.contains("x Item"))
                printed << l.trimmed();
    }
    EXPECT_EQ(printed, lines); // every line once, in order, none split

    // Header and rule in the top margin, lines inside the area, the page number just below it.
    const std::vector<PdfWord> words = PdfWords(pdf);
    const double top = 0.75 * 72, bottom = pt(Printer()->PhysicalHeight()) - 1.0 * 72;
    const PdfWord title = FindWord(words, "Shopping", 2);
    EXPECT_LT(title.yMax, top);
    EXPECT_GT(title.yMin, top - 0.5 * 72);
    const PdfWord first = FindWord(words, "1x");
    EXPECT_NEAR(first.yMin, top, 4.0);
    EXPECT_NEAR(first.xMin, 0.5 * 72, 1.0);
    for (const PdfWord &w : words)
        if (w.text.startsWith("Item")) {
            EXPECT_LE(w.yMax, bottom) << w.text.toStdString();
        }
    const PdfWord number = FindWord(words, "2", 2);
    EXPECT_GT(number.yMin, bottom);
    EXPECT_LT(number.yMax, bottom + 0.4 * 72);
    EXPECT_NEAR(number.xMax, pt(Printer()->PhysicalWidth()) - 0.5 * 72, 1.5); // right-aligned to the margin
}

TEST_F(PagePrinterTest, LineStepIsWholePixelsOfTheResolution) {
    // At 600 dpi and 6 lines per inch a line is 100 pixels, 12 points, below the one before.
    Printer()->SetResolution(600);
    ASSERT_EQ(Printer()->DpiY(), 600);
    EXPECT_EQ(printList({"a1", "a2", "a3"}), 1);
    const std::vector<PdfWord> w = PdfWords(pdf);
    EXPECT_NEAR(FindWord(w, "a2").yMin - FindWord(w, "a1").yMin, 12.0, 0.01);
    EXPECT_NEAR(FindWord(w, "a3").yMin - FindWord(w, "a2").yMin, 12.0, 0.01);
    // 7 lines per inch: 600/7 = 85.71 rounds to 86 pixels.
    pp.PrintString({"b1", "b2"}, &font, 0.5, 0.5, 0.75, 1.0, 7.0, false, nullptr, nullptr);
    const std::vector<PdfWord> w7 = PdfWords(pdf);
    EXPECT_NEAR(FindWord(w7, "b2").yMin - FindWord(w7, "b1").yMin, 86 * 72.0 / 600, 0.01);
}

TEST_F(PagePrinterTest, LinesKeepLeadingBlanksAndAreNeverWrapped) {
    QString longLine;
    for (int i = 1; i <= 40; ++i)
        longLine += QStringLiteral("long%1 ").arg(i, 2, 10, QLatin1Char('0'));
    const QStringList lines{"      Shopping List ", "      North", "", "------DAIRY-----", "2x Milk",
                            longLine.trimmed(),     "after"};
    EXPECT_EQ(printList(lines), 1);
    const std::vector<PdfWord> w = PdfWords(pdf);
    const PdfWord north = FindWord(w, "North"), milk = FindWord(w, "2x"), after = FindWord(w, "after");
    ASSERT_EQ(north.page, 1);
    EXPECT_GT(north.xMin - milk.xMin, 20.0); // six blanks of a 10-point font
    // The long line stays on its own line, cut by the sheet's edge; the next line follows one step on.
    const PdfWord l1 = FindWord(w, "long01");
    int onLongLine = 0;
    for (const PdfWord &x : w)
        if (x.text.startsWith("long")) {
            EXPECT_NEAR(x.yMin, l1.yMin, 0.5) << x.text.toStdString();
            ++onLongLine;
        }
    EXPECT_GT(onLongLine, 5);
    EXPECT_LT(onLongLine, 40);
    EXPECT_NEAR(after.yMin - l1.yMin, 12.0, 0.01);
    // pdftotext -layout keeps the heading's indent against the item lines.
    const QStringList text = PdfPages(pdf).value(0).split('\n');
    const auto indentOf = [&](const QString &word) {
        for (const QString &l : text)
            if (l.contains(word))
                return static_cast<int>(l.indexOf(word));
        return -1;
    };
    EXPECT_GT(indentOf("North"), indentOf("2x Milk"));
}

TEST_F(PagePrinterTest, EmptyListIsOnePageWithoutDrawing) {
    EXPECT_EQ(printList({}), 1);
    EXPECT_EQ(PdfPageCount(pdf), 1);
    EXPECT_TRUE(PdfWords(pdf).empty()); // not even the header: no page was drawn
}

TEST_F(PagePrinterTest, MeasureOnlyCountsTheSamePagesAndPrintsNothing) {
    const QStringList lines = numberedLines(130);
    Printer()->SetOutputFileName(QString()); // no file given: a real print would have to ask
    int measured = -1;
    if (!Printer()->HasPrinter()) {
        measured = printList(lines, true);
        EXPECT_TRUE(dialogs->shown.empty()); // nothing asked
    }
    Printer()->SetOutputFileName(pdf);
    const int measuredToFile = printList(lines, true);
    EXPECT_FALSE(QFile::exists(pdf));
    const int printed = printList(lines);
    EXPECT_EQ(printed, 3);
    EXPECT_EQ(measuredToFile, printed);
    if (measured != -1) {
        EXPECT_EQ(measured, printed);
    }
    EXPECT_EQ(PdfPageCount(pdf), printed);
}

TEST_F(PagePrinterTest, CallbackStopsTheJobAndNothingIsPrinted) {
    int calls = 0;
    HeaderFooterProc stopOnPage2 = [&](TCanvas &, int page, const TRect &, bool &Continue) {
        ++calls;
        if (page == 2)
            Continue = false;
    };
    EXPECT_EQ(
        pp.PrintString(numberedLines(100), &font, 0.5, 0.5, 0.75, 1.0, 6.0, false, stopOnPage2, nullptr), 0);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(PagePrinterTest, HeaderAndFooterGetTheirRectanglesAndPageNumbers) {
    Printer()->SetResolution(600);
    std::vector<std::pair<int, TRect>> headers, footers;
    HeaderFooterProc h = [&](TCanvas &, int page, const TRect &r, bool &) { headers.push_back({page, r}); };
    HeaderFooterProc f = [&](TCanvas &, int page, const TRect &r, bool &) { footers.push_back({page, r}); };
    pp.PrintString(numberedLines(70), &font, 0.5, 0.5, 0.75, 1.0, 6.0, true, h, f);
    const TPrinter &p = *Printer();
    const int left = 300 - p.OffsetX(), top = 450 - p.OffsetY();
    const int right = p.PhysicalWidth() - 300 - p.OffsetX(), bottom = p.PhysicalHeight() - 600 - p.OffsetY();
    ASSERT_EQ(headers.size(), 2u);
    ASSERT_EQ(footers.size(), 2u);
    EXPECT_EQ(headers[1].first, 2);
    EXPECT_EQ(footers[1].first, 2);
    EXPECT_EQ(headers[0].second, (TRect{left, 0, right, top}));
    EXPECT_EQ(footers[0].second, (TRect{left, bottom, right, p.PageHeight()}));
}

TEST_F(PagePrinterTest, MarginsInsideTheUnprintableBorderAreWidenedToIt) {
    EXPECT_EQ(pp.PrintString({"edge"}, &font, 0, 0, 0, 0, 6.0, false, nullptr, nullptr), 1);
    const PdfWord w = FindWord(PdfWords(pdf), "edge");
    ASSERT_EQ(w.page, 1);
    EXPECT_NEAR(w.xMin, pt(Printer()->OffsetX()), 1.0);
    EXPECT_NEAR(w.yMin, pt(Printer()->OffsetY()), 4.0);
}

TEST_F(PagePrinterTest, MarginsThatLeaveNoRoomForALineAreRefused) {
    const QString message =
        "PrintString: the supplied margins are too large, there is no area to print left on the page.";
    struct Case {
        double left, right, top, bottom;
    };
    // No area at all; and an area a tenth of an inch high, lower than one line (such margins
    // once made the printer loop for ever).
    const double half = Printer()->PhysicalHeight() / 2.0 / Printer()->DpiY();
    // Margins no sheet can have are refused the same way.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    for (const Case c : {Case{5, 5, 1, 1}, Case{1, 1, 6, 6}, Case{0.5, 0.5, half - 0.05, half - 0.05},
                         Case{1e300, 0.5, 0.5, 0.5}, Case{0.5, 0.5, 0.5, 1e300}, Case{0.5, inf, 0.5, 0.5},
                         Case{0.5, 0.5, nan, 0.5}, Case{0.5, 0.5, 0.5, -inf}}) {
        try {
            pp.PrintString({"a", "b"}, &font, c.left, c.right, c.top, c.bottom, 6.0, false, nullptr, nullptr);
            ADD_FAILURE() << "no error for margins " << c.top << " " << c.bottom;
        } catch (const EPrinter &e) {
            EXPECT_EQ(e.Message(), message);
        }
        EXPECT_FALSE(QFile::exists(pdf));
        EXPECT_TRUE(dialogs->shown.empty());
    }
    EXPECT_FALSE(Printer()->Printing());
}

TEST_F(PagePrinterTest, LineStepTallerThanThePagePutsOneLineOnEachPage) {
    // A line step of many inches (a few lines per mile) leaves room for one line per page.
    for (const double linesPerInch : {0.05, 1e-300}) {
        EXPECT_EQ(pp.PrintString({"p1", "p2", "p3"}, &font, 0.5, 0.5, 0.75, 1.0, linesPerInch, false, nullptr,
                                 footer()),
                  3)
            << linesPerInch;
        const QStringList pages = PdfPages(pdf);
        ASSERT_EQ(pages.size(), 3);
        for (int p = 0; p < 3; ++p) {
            EXPECT_TRUE(pages[p].contains(QStringLiteral("p%1").arg(p + 1)));
            EXPECT_TRUE(pages[p].contains(QStringLiteral("Page %1").arg(p + 1)));
        }
    }
}

TEST_F(PagePrinterTest, MissingFontIsAnAssertion) {
    try {
        pp.PrintString({"a"}, nullptr, 0.5, 0.5, 0.5, 0.5, 6.0, false, nullptr, nullptr);
        ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed &e) {
        EXPECT_TRUE(e.Message().startsWith(
            "PrintString: requires a valid aFont parameter! (src/uPagePrinter.cpp, line "))
            << e.Message().toStdString();
    }
    EXPECT_FALSE(Printer()->Printing());
}

TEST(MemoTextLinesTest, LinesAsTheMemoShowsThem) {
    EXPECT_EQ(MemoTextLines(""), QStringList());
    EXPECT_EQ(MemoTextLines("a"), QStringList{"a"});
    EXPECT_EQ(MemoTextLines("a\n\nb\n"), (QStringList{"a", "", "b"}));
    EXPECT_EQ(MemoTextLines("\n"), QStringList{""});
}

// The print command on a machine without a printer: the user picks a PDF file.
class PrintCommandTest : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (Printer()->HasPrinter())
            GTEST_SKIP() << "a printer is installed here; the no-printer path cannot be shown";
        WriteLists({"Dairy"}, {"North"});
        WriteSettings("0");
        Start();
    }
};

TEST_F(PrintCommandTest, NoPrinterPrintsIntoTheChosenPdfAndReportsThePages) {
    AddItemRow("0", "Dairy", "Milk", "2");
    AddItemRow("0", "Dairy", "Crème fraîche", "1");
    Form1->StoreList->click();
    const QString pdf = folder + "list"; // the suffix is added
    dialogs->fileAnswers.push_back(pdf);
    Child<QToolButton>(Form1, "SpeedButton3")->click();
    EXPECT_EQ(dialogs->Texts("save").size(), 1);
    EXPECT_EQ(dialogs->Messages(), QStringList{"1 pages printed"});
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join("|").toStdString();
    const QString text = PdfPages(pdf + ".pdf").value(0);
    for (const char *s :
         {"Shopping List", "North", "------DAIRY-----", "2x Milk", "1x Crème fraîche", "Page 1"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();

    // Cancel prints nothing and shows no count; the next print asks again.
    dialogs->ClearShown();
    Child<QToolButton>(Form1, "SpeedButton3")->click();
    EXPECT_EQ(dialogs->Texts("save").size(), 1);
    EXPECT_TRUE(dialogs->Messages().isEmpty());
    EXPECT_TRUE(dialogs->Errors().isEmpty());
}

TEST_F(PrintCommandTest, PrinterErrorIsShown) {
    dialogs->fileAnswers.push_back(folder + "no such folder/list.pdf");
    Child<QToolButton>(Form1, "SpeedButton3")->click();
    EXPECT_TRUE(dialogs->Messages().isEmpty());
    ASSERT_EQ(dialogs->Errors().size(), 1);
    EXPECT_TRUE(dialogs->Errors()[0].contains("no such folder")) << dialogs->Errors()[0].toStdString();
}

} // namespace
