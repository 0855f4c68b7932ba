/*
 * Builds the report charts as lists of SVG markup lines, one element or closing tag per entry.
 * Each chart function calls open for the wrapper, the svg element and the title, then adds shapes
 * through the rect, line and text helpers, and ends with close. An empty list gives a
 * 44-pixel-high chart with only "Nothing to show.". Value scales are rounded up by NiceScaleTop
 * and drawn by scale, and labelStep thins labels that would overlap. Every coordinate passes
 * through num.
 */
#include "uChart.h"
#include "uPage.h"

#include "engine/TQuery.h"

#include <algorithm>
#include <functional>
#include <cmath>

namespace {

// The width of every chart in SVG units; the plots with a scale end 8 units before it.
constexpr double kWidth = 640;
const QString kBarColour = QStringLiteral("#4a7fb5");
const QString kPriceColour = QStringLiteral("#b03a2e");
const QString kCountColour = QStringLiteral("#6b9a4b");
const QString kGridColour = QStringLiteral("#c8c8c8");

// A coordinate: one decimal, always with a point.
QString num(double v) {
    // A NaN or infinite value is written as 0, so an attribute always holds a number.
    // QString::number ignores the locale, so the decimal separator is always a point. Examples:
    // 12.0 becomes "12", and -0.04 becomes "-0.0", then "-0", then "0".
    if (!std::isfinite(v))
        v = 0;
    QString s = QString::number(v, 'f', 1);
    if (s.endsWith(QLatin1String(".0")))
        s.chop(2);
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

QString money(double v) {
    return QStringLiteral("$") + FormatFixed(v, 2);
}

// A label no longer than `max` characters, cut with an ellipsis.
QString shortLabel(const QString &label, int max) {
    // The result is exactly `max` characters when cut: a 30-character label with max 28 keeps 27
    // characters plus the ellipsis. Size counts UTF-16 units.
    return label.size() <= max ? label : label.left(max - 1) + QChar(0x2026);
}

// Only `content` is escaped; `extra` is placed into the tag as it is, so callers pass fixed
// attribute text there.
QString text(double x, double y, const QString &content, const QString &extra = QString()) {
    return QStringLiteral("<text x=\"") + num(x) + QStringLiteral("\" y=\"") + num(y) + QLatin1Char('"') +
           (extra.isEmpty() ? QString() : QLatin1Char(' ') + extra) + QLatin1Char('>') + HtmlText(content) +
           QStringLiteral("</text>");
}

// A negative width or height is written as 0, because SVG does not draw a rectangle with a
// negative size.
QString rect(double x, double y, double w, double h, const QString &fill) {
    return QStringLiteral("<rect x=\"") + num(x) + QStringLiteral("\" y=\"") + num(y) + QStringLiteral("\" width=\"") +
           num(std::max(0.0, w)) + QStringLiteral("\" height=\"") + num(std::max(0.0, h)) + QStringLiteral("\" fill=\"") +
           fill + QStringLiteral("\"/>");
}

QString line(double x1, double y1, double x2, double y2, const QString &stroke) {
    return QStringLiteral("<line x1=\"") + num(x1) + QStringLiteral("\" y1=\"") + num(y1) + QStringLiteral("\" x2=\"") +
           num(x2) + QStringLiteral("\" y2=\"") + num(y2) + QStringLiteral("\" stroke=\"") + stroke +
           QStringLiteral("\" stroke-width=\"1\"/>");
}

// The opening lines of a chart: a division the print style keeps on one page, the SVG element with its
// size, the title for screen readers and the visible title.
void open(QStringList &out, const QString &title, double height) {
    out << QStringLiteral("<div class=\"chart\">");
    out << QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"") + num(kWidth) +
               QStringLiteral("\" height=\"") + num(height) + QStringLiteral("\" viewBox=\"0 0 ") + num(kWidth) +
               QLatin1Char(' ') + num(height) +
               QStringLiteral("\" font-family=\"Arial, 'Liberation Sans', sans-serif\" font-size=\"11\">");
    out << QStringLiteral("<title>") + HtmlText(title) + QStringLiteral("</title>");
    out << text(0, 14, title, QStringLiteral("font-size=\"13\" font-weight=\"bold\""));
}

void close(QStringList &out) {
    out << QStringLiteral("</svg>") << QStringLiteral("</div>");
}

// A value scale from 0 to `top` along the left edge of a plot: grid lines and their figures.
void scale(QStringList &out, double left, double right, double topY, double bottomY, double top,
           const std::function<QString(double)> &figure) {
    // Five lines at 0, 1/4, 1/2, 3/4 and all of `top`; the first (the baseline) is black. With
    // bottomY 176 and topY 36, i = 1 gives y = 176 - 140/4 = 141. Figures sit 4 units left of the
    // plot, right-aligned, and 4 units lower, so they centre on their line.
    for (int i = 0; i <= 4; ++i) {
        const double y = bottomY - (bottomY - topY) * i / 4.0;
        out << line(left, y, right, y, i == 0 ? QStringLiteral("#000") : kGridColour);
        out << text(left - 4, y + 4, figure(top * i / 4.0), QStringLiteral("text-anchor=\"end\""));
    }
}

// Which labels of `count` slots `slot` pixels wide are written so that they do not run into each
// other: every step-th one.
int labelStep(int count, double slot, double labelWidth) {
    // Example: 12 columns over 568 units give a slot of about 47.3; with a label width of 50,
    // ceil(1.06) = 2, so every second label is written.
    if (count <= 0 || slot <= 0)
        return 1;
    return std::max(1, static_cast<int>(std::ceil(labelWidth / slot)));
}

} // namespace

// The NaN check sits in the first test, because !(NaN > 0) is true. The power is the largest power
// of ten not above the value. For 37 the power is 10, and 1, 2 and 2.5 times it fall short, so the
// result is 50. For 100 the result is 100 itself. The 1e-12 margin keeps a value that is already a
// nice step from being pushed to the next step by rounding in pow.
double NiceScaleTop(double value) {
    if (!(value > 0) || !std::isfinite(value))
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (double step : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (step * power >= value * (1 - 1e-12))
            return step * power;
    return 10 * power;
}

QStringList MoneyBarChart(const QString &title, const QVector<TChartBar> &bars) {
    QStringList out;
    // Each bar gets a 20-unit row below a 24-unit title band. The height is 24 + 20n + 6, so 3
    // bars give 90.
    constexpr double rowHeight = 20, top = 24;
    if (bars.isEmpty()) {
        open(out, title, 44);
        out << text(0, 36, QStringLiteral("Nothing to show."));
        close(out);
        return out;
    }
    const double height = top + rowHeight * bars.size() + 6;
    open(out, title, height);
    constexpr double labelWidth = 180, valueWidth = 90;
    // 640 - 180 - 90 = 370 units, which the largest value fills; others are scaled to it. With a
    // largest value of 200, a value of 50 gets 92.5 units. A value of 0 or less draws no bar, and
    // its amount then sits just right of the label column.
    const double barArea = kWidth - labelWidth - valueWidth;
    double largest = 0;
    for (const TChartBar &b : bars)
        largest = std::max(largest, b.Value);
    for (int i = 0; i < bars.size(); ++i) {
        const TChartBar &b = bars[i];
        const double y = top + rowHeight * i;
        const double w = largest > 0 && b.Value > 0 ? barArea * b.Value / largest : 0;
        out << text(labelWidth - 6, y + 14, shortLabel(b.Label, 28), QStringLiteral("text-anchor=\"end\""));
        out << rect(labelWidth, y + 3, w, 14, kBarColour);
        out << text(labelWidth + w + 4, y + 14, money(b.Value));
    }
    close(out);
    return out;
}

QStringList MoneyColumnChart(const QString &title, const QVector<TChartBar> &columns) {
    QStringList out;
    if (columns.isEmpty()) {
        open(out, title, 44);
        out << text(0, 36, QStringLiteral("Nothing to show."));
        close(out);
        return out;
    }
    // The plot runs from x 64 to 632 and from y 36 to 176. This leaves room for the money figures
    // at the left and for the labels at y 191.
    constexpr double height = 210, left = 64, right = kWidth - 8, plotTop = 36, plotBottom = 176;
    open(out, title, height);
    double largest = 0;
    for (const TChartBar &c : columns)
        largest = std::max(largest, c.Value);
    const double top = NiceScaleTop(largest);
    scale(out, left, right, plotTop, plotBottom, top, [](double v) { return money(v); });
    // Each column has an equal slot and is centred in it, at most 40 units wide and 70% of the
    // slot. With 8 columns the slot is 71, the column 40 wide and inset 15.5. Amounts need a slot
    // of at least 56, which allows at most 10 columns.
    const double slot = (right - left) / columns.size();
    const double width = std::min(40.0, slot * 0.7);
    const int step = labelStep(static_cast<int>(columns.size()), slot, 50);
    const bool amounts = slot >= 56;
    for (int i = 0; i < columns.size(); ++i) {
        const TChartBar &c = columns[i];
        const double x = left + slot * i + (slot - width) / 2;
        // Heights are measured against the scale top, not the largest value, so the tallest column
        // ends at or below the top grid line.
        const double h = c.Value > 0 ? (plotBottom - plotTop) * c.Value / top : 0;
        out << rect(x, plotBottom - h, width, h, kBarColour);
        if (amounts && c.Value > 0)
            out << text(x + width / 2, plotBottom - h - 3, money(c.Value), QStringLiteral("text-anchor=\"middle\""));
        if (i % step == 0)
            out << text(x + width / 2, plotBottom + 15, c.Label, QStringLiteral("text-anchor=\"middle\""));
    }
    close(out);
    return out;
}

QStringList PriceHistoryChart(const QString &title, const QString &note, const QVector<TPricePoint> &points) {
    QStringList out;
    if (points.isEmpty()) {
        open(out, title, 44);
        out << text(0, 36, QStringLiteral("Nothing to show."));
        close(out);
        return out;
    }
    // Two plots over one row of points: the unit price above, the units bought below.
    constexpr double left = 64, right = kWidth - 8;
    // A note moves both plots down 16 units. Without one, the price plot spans y 44 to 164, the
    // count plot 194 to 264, and the chart is 288 high.
    const double noteHeight = note.isEmpty() ? 0 : 16;
    const double priceTop = 44 + noteHeight, priceBottom = priceTop + 120;
    const double countTop = priceBottom + 30, countBottom = countTop + 70;
    const double height = countBottom + 24;
    open(out, title, height);
    if (!note.isEmpty())
        out << text(0, 30, note, QStringLiteral("font-size=\"10\""));
    double highestPrice = 0, mostBought = 0;
    for (const TPricePoint &p : points) {
        highestPrice = std::max(highestPrice, p.Price);
        mostBought = std::max(mostBought, p.Count);
    }
    // Price and count get separate scales, so a high price does not flatten the count columns.
    const double priceScale = NiceScaleTop(highestPrice), countScale = NiceScaleTop(mostBought);
    out << text(left, priceTop - 8, QStringLiteral("Unit price"), QStringLiteral("font-weight=\"bold\""));
    scale(out, left, right, priceTop, priceBottom, priceScale, [](double v) { return money(v); });
    out << text(left, countTop - 8, QStringLiteral("Units bought"), QStringLiteral("font-weight=\"bold\""));
    scale(out, left, right, countTop, countBottom, countScale,
          [](double v) { return LocaleNumber(FormatNumberText(v)); });

    const double slot = (right - left) / points.size();
    // Both plots use the same x for a point, so each dot stands above its column.
    const auto centre = [&](int i) { return left + slot * i + slot / 2; };
    // A negative price is drawn on the baseline instead of below the plot.
    const auto priceY = [&](double v) { return priceBottom - (priceBottom - priceTop) * std::max(0.0, v) / priceScale; };
    QString path;
    // A move to the first point, then a line to each next one. A single point gives only a move,
    // so just its dot shows.
    for (int i = 0; i < points.size(); ++i)
        path += (i == 0 ? QStringLiteral("M") : QStringLiteral(" L")) + num(centre(i)) + QLatin1Char(' ') +
                num(priceY(points[i].Price));
    out << QStringLiteral("<path d=\"") + path + QStringLiteral("\" fill=\"none\" stroke=\"") + kPriceColour +
               QStringLiteral("\" stroke-width=\"2\"/>");
    // Figures above dots and columns need a slot of at least 48 units, about 11 points. Labels are
    // thinned against an assumed width of 76 units.
    const bool figures = slot >= 48;
    const double width = std::min(30.0, slot * 0.7);
    const int step = labelStep(static_cast<int>(points.size()), slot, 76);
    for (int i = 0; i < points.size(); ++i) {
        const TPricePoint &p = points[i];
        const double x = centre(i);
        out << QStringLiteral("<circle cx=\"") + num(x) + QStringLiteral("\" cy=\"") + num(priceY(p.Price)) +
                   QStringLiteral("\" r=\"3\" fill=\"") + kPriceColour + QStringLiteral("\"/>");
        if (figures)
            out << text(x, priceY(p.Price) - 6, money(p.Price), QStringLiteral("text-anchor=\"middle\""));
        const double h = p.Count > 0 ? (countBottom - countTop) * p.Count / countScale : 0;
        out << rect(x - width / 2, countBottom - h, width, h, kCountColour);
        if (figures && p.Count > 0)
            out << text(x, countBottom - h - 3, LocaleNumber(FormatNumberText(p.Count)),
                        QStringLiteral("text-anchor=\"middle\""));
        if (i % step == 0)
            out << text(x, countBottom + 15, p.Label, QStringLiteral("text-anchor=\"middle\""));
    }
    close(out);
    return out;
}
