// The page writer: the exact lines of head, title block and foot, the creation time, and the file it
// saves (UTF-8 with a byte-order mark, CR LF after every line, replaced on a second save, an error
// naming the file when it cannot be written).
#include "TestSupport.h"

#include "uDB.h"
#include "uPage.h"

#include "core/Exception.h"

#include <QLocale>

namespace {

// Each test gets its own temporary folder. The default locale is fixed to English (United Kingdom)
// and the clock to 9 July 2007 15:04:05, so month names and the "Created" line come out the same
// every run. TearDown puts back the C locale and clears the test clock, so later tests see
// neither.
class PageTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        SetClockForTests([] { return QDateTime(QDate(2007, 7, 9), QTime(15, 4, 5)); });
    }
    void TearDown() override {
        SetClockForTests(nullptr);
        QLocale::setDefault(QLocale::c());
    }
    QString Path(const QString &name) const { return dir.path() + '/' + name; }
};

TEST_F(PageTest, WritesHeadTitleBlockAndFootLineByLine) {
    struct Case {
        const char *what;
        bool showImage;
        QString title, caption, image;
        QStringList titleBlock; // the lines after the head, before the foot
    };
    // The fixture's 15:04:05 is written on the twelve-hour clock as 03:04:05 PM.
    const QString created = "<div class=\"updated\"> .: Created: 09 July 2007 03:04:05 PM";
    const Case cases[] = {
        {"with picture", true, "Shopping History", "Shopping History:", "inventory.gif",
         {"<div class=\"title\">", "<img src=\"theme/inventory.gif\"/>", "Shopping History:</div>", created, "</div>",
          "</br>"}},
        {"without picture", false, "Shopping History", "Shopping History:", "inventory.gif",
         {"<div class=\"title\">", "Shopping History:</div>", created, "</div>", "</br>"}},
        {"empty caption", true, "", "", "item.gif",
         {"<div class=\"title\">", "<img src=\"theme/item.gif\"/>", "</div>", created, "</div>", "</br>"}},
        {"markup written as text", true, "<b>Brie</b> & \"Cam\" </title>", "<b>Brie</b> & \"Cam\" </div>", "item.gif",
         {"<div class=\"title\">", "<img src=\"theme/item.gif\"/>",
          "&lt;b&gt;Brie&lt;/b&gt; &amp; &quot;Cam&quot; &lt;/div&gt;</div>", created, "</div>", "</br>"}},
    };
    for (const Case &c : cases) {
        // Every case builds a fresh page on the same file name, so no lines carry over from the
        // previous case.
        TWebpage page(Path("p.html"));
        // A new page starts without the picture and with theme/inventory.css, checked before the
        // case sets ShowImage.
        EXPECT_FALSE(page.ShowImage);
        EXPECT_EQ(page.StyleSheet, "theme/inventory.css");
        page.ShowImage = c.showImage;
        page.AddHead(c.title);
        page.AddTitle(c.caption, c.image);
        // A line appended by hand between AddTitle and AddFoot must come out unchanged between the
        // title block and the foot, so those methods only ever append.
        page.Lines << "<p>own line</p>";
        page.AddFoot();
        QStringList expected = {"<html><head>",
                                "<link rel=\"stylesheet\" type=\"text/css\" href=\"theme/inventory.css\" />",
                                "<link rel=\"stylesheet\" type=\"text/css\"  media=\"print\" href=\"theme/print.css\" />",
                                "<title>" + HtmlText(c.title) + "</title>", "</head><body></br>"};
        expected << c.titleBlock << "<p>own line</p>" << "</body></html>";
        EXPECT_EQ(page.Lines, expected) << c.what;
    }
}

// Only &, <, > and " are replaced. An existing entity is escaped again (&amp; becomes &amp;amp;),
// while apostrophes, accented letters, double spaces and tabs pass through unchanged.
TEST_F(PageTest, HtmlTextEscapesTheFourMarkupCharactersOnly) {
    const struct {
        const char *text, *html;
    } cases[] = {
        {"Fish & Chips", "Fish &amp; Chips"},
        {"<b>Brie</b> & \"Cam\" </table>", "&lt;b&gt;Brie&lt;/b&gt; &amp; &quot;Cam&quot; &lt;/table&gt;"},
        {"&amp; stays text", "&amp;amp; stays text"},
        {"O'Brien's Café  crème\tx", "O'Brien's Café  crème\tx"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HtmlText(QString::fromUtf8(c.text)).toStdString(), c.html);
}

// Midnight reads 12:00:00 AM and noon 12:00:00 PM. 23:09:01 becomes 11:09:01 PM, with the hour,
// day, minute and second each padded to two digits.
TEST_F(PageTest, CreationTimeUsesTwelveHourClockWithTwoDigitFields) {
    const struct {
        QDateTime moment;
        const char *text;
    } cases[] = {
        {QDateTime(QDate(2007, 7, 9), QTime(15, 4, 5)), "09 July 2007 03:04:05 PM"},
        {QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0)), "01 January 2024 12:00:00 AM"},
        {QDateTime(QDate(2024, 12, 31), QTime(12, 0, 0)), "31 December 2024 12:00:00 PM"},
        {QDateTime(QDate(2024, 2, 29), QTime(11, 59, 59)), "29 February 2024 11:59:59 AM"},
        {QDateTime(QDate(2024, 5, 5), QTime(23, 9, 1)), "05 May 2024 11:09:01 PM"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatCreationTime(c.moment).toStdString(), c.text);
    EXPECT_EQ(FormatReportDay(QDate(2007, 7, 9)), "Jul 9, 2007");
    EXPECT_EQ(FormatReportDay(QDate(2024, 12, 25)), "Dec 25, 2024");
    EXPECT_EQ(FormatFixed(7.5, 2), "7.50");
    EXPECT_EQ(FormatFixed(0, 2), "0.00");
    // -0.001 rounded to two places is written "0.00", without a minus sign.
    EXPECT_EQ(FormatFixed(-0.001, 2), "0.00");
    EXPECT_EQ(FormatFixed(-2.5, 1), "-2.5");
    // 38.4615 to one place rounds up to 38.5.
    EXPECT_EQ(FormatFixed(38.4615, 1), "38.5");
}

TEST_F(PageTest, SavesUtf8WithByteOrderMarkAndCrLfAfterEveryLine) {
    // The non-ASCII file name checks that saving works with such a path.
    TWebpage page(Path("café.html"));
    page.ShowImage = true;
    page.AddHead("Café");
    page.AddTitle("Café crème", "item.gif");
    page.AddFoot();
    page.Save();
    const QByteArray bytes = Get(page.FileName);
    // EF BB BF is the UTF-8 byte-order mark, and it is written once before the first line.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    QByteArray expected = "\xEF\xBB\xBF";
    for (const QString &line : page.Lines)
        expected += line.toUtf8() + "\r\n";
    EXPECT_EQ(bytes, expected);
    EXPECT_TRUE(bytes.contains("<title>Caf\xC3\xA9</title>\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), page.Lines.size());
    // Both counts equal the number of lines, so every line feed follows a carriage return.
    EXPECT_EQ(bytes.count('\n'), page.Lines.size()); // no bare line feeds

    // A second save replaces the file: only the second page is left.
    TWebpage second(page.FileName);
    // The second page never calls AddHead or AddFoot, so the file holds only the mark and "short".
    second.Lines << "short";
    second.Save();
    EXPECT_EQ(Get(page.FileName), QByteArray("\xEF\xBB\xBFshort\r\n"));
}

TEST_F(PageTest, SaveFailureNamesTheFileAndLeavesOtherPagesAlone) {
    const QString kept = Path("kept.html");
    Put(kept, "old page");
    // The folder does not exist, so Save cannot create the file.
    const QString missing = Path("no such folder/ShoppingReport.html");
    TWebpage page(missing);
    page.AddFoot();
    try {
        page.Save();
        FAIL() << "saving into a missing folder succeeded";
    } catch (const Exception &e) {
        // The message shows the path with the platform's own separators.
        EXPECT_TRUE(e.Message().contains(QDir::toNativeSeparators(missing))) << e.Message().toStdString();
    }
    // The failed save leaves no file behind, and the page already in the folder keeps its bytes.
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_EQ(Get(kept), QByteArray("old page"));
}

} // namespace
