// The report charts: each kind against a golden SVG for a small fixture (coordinates, scale, labels,
// money figures), text from the data escaped, no script, a decimal point in coordinates whatever the
// locale, and the scale's upper ends.
#include "uChart.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Reads a golden file from the LARDERLY_TEST_DATA folder as UTF-8; a file that will not open is
// recorded as a non-fatal failure and gives empty text, so the caller then fails on the line
// count.
QString Golden(const QString &name) {
    QFile f(QStringLiteral(LARDERLY_TEST_DATA "/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(f.readAll());
}

// Compares the chart's lines with a golden file; FAIL returns from this function, so a missing
// golden file stops here after its output is saved.
void ExpectGolden(const QStringList &lines, const QString &name) {
    if (!QFile::exists(QStringLiteral(LARDERLY_TEST_DATA "/") + name)) {
        // A new golden file is written beside the build for a person to look at and take in.
        QFile out(QDir::tempPath() + "/" + name);
        if (out.open(QIODevice::WriteOnly))
            out.write((lines.join('\n') + '\n').toUtf8());
        FAIL() << "no golden file " << name.toStdString() << "; the output is in " << out.fileName().toStdString();
    }
    // SkipEmptyParts lets the golden file end with a newline (or hold blank lines) without adding
    // empty entries to compare.
    const QStringList expected = Golden(name).split('\n', Qt::SkipEmptyParts);
    // The shared lines are checked first so the first differing line is reported with its 1-based
    // number; only then is a difference in length reported.
    for (int i = 0; i < std::min(lines.size(), expected.size()); ++i)
        ASSERT_EQ(lines[i].toStdString(), expected[i].toStdString()) << name.toStdString() << " line " << i + 1;
    ASSERT_EQ(lines.size(), expected.size()) << name.toStdString();
}

class ChartTest : public ::testing::Test {
protected:
    // A fixed English (UK) locale keeps the goldens' money figures stable; TearDown goes back to
    // the C locale so later tests in the same binary do not inherit it.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// The second name has an ampersand and angle brackets to show escaping in the golden file, and the
// zero value gives a bar of no length.
const QVector<TChartBar> kDepartments{{"Dairy", 10}, {"Fish & <Chips>", 9.5}, {"Drinks", 0}};

TEST_F(ChartTest, ChartsMatchTheirGoldenSvg) {
    ExpectGolden(MoneyBarChart("Spending per department", kDepartments), "chart_departments.svg");
    ExpectGolden(MoneyColumnChart("Spending per week", {{"Mar 4", 0}, {"Mar 11", 19.5}, {"Mar 18", 7.25}}),
                 "chart_weeks.svg");
    ExpectGolden(PriceHistoryChart("Price history", "Every purchase",
                                   {{"Mar 1, 2024", 2.5, 3}, {"Mar 9, 2024", 2.75, 1}, {"Mar 15, 2024", 2.4, 6}}),
                 "chart_price_history.svg");
}

TEST_F(ChartTest, EmptyChartsSayThereIsNothing) {
    // Each kind of chart with no data still comes back wrapped in its chart div, holding the empty
    // message instead of a drawing.
    for (const QStringList &svg : {MoneyBarChart("A", {}), MoneyColumnChart("B", {}), PriceHistoryChart("C", "", {})}) {
        EXPECT_TRUE(svg.join('\n').contains("Nothing to show.")) << svg.join('\n').toStdString();
        EXPECT_EQ(svg.first(), "<div class=\"chart\">");
        EXPECT_EQ(svg.last(), "</div>");
    }
}

TEST_F(ChartTest, DataTextIsEscapedAndNoScriptIsWritten) {
    // The same text goes into every title, label and subtitle, so each place it is written must
    // escape it.
    const QString hostile = "<script>alert(1)</script> \"A&B\"";
    const QStringList all = MoneyBarChart(hostile, {{hostile, 1}}) + MoneyColumnChart(hostile, {{hostile, 1}}) +
                            PriceHistoryChart(hostile, hostile, {{hostile, 1, 1}});
    const QString text = all.join('\n');
    EXPECT_FALSE(text.contains("<script", Qt::CaseInsensitive));
    // Every one of the special characters is turned into its entity, the ampersand included.
    EXPECT_TRUE(text.contains("&lt;script&gt;alert(1)&lt;/script&gt; &quot;A&amp;B&quot;"));
}

TEST_F(ChartTest, CoordinatesKeepAPointUnderACommaLocale) {
    // This test alone switches to a comma-decimal locale; TearDown still restores the C locale
    // afterwards.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = MoneyBarChart("Worth", {{"A", 2.5}, {"B", 1.25}}).join('\n');
    // The figure is German, the geometry is not.
    EXPECT_TRUE(text.contains(">$2,50</text>")) << text.toStdString();
    // The width is looked for as plain digits in quotes, so a comma or grouping mark from the
    // locale would not match.
    EXPECT_TRUE(text.contains("width=\"185\"")) << text.toStdString();
}

TEST_F(ChartTest, ScaleTops) {
    // Pairs of value and expected top: zero and negatives give 1, and the others rise to the next
    // step of 1, 2, 2.5 or 5 times a power of ten, so 21 goes to 25 and 7 to 10, while 1 stays 1.
    const std::pair<double, double> cases[] = {{0, 1}, {-3, 1}, {0.3, 0.5}, {1, 1}, {1.01, 2}, {2.2, 2.5},
                                               {3, 5}, {7, 10}, {19.5, 20}, {21, 25}, {999, 1000}};
    for (auto [value, top] : cases)
        EXPECT_DOUBLE_EQ(NiceScaleTop(value), top) << value;
}

} // namespace
