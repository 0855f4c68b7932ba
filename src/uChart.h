#pragma once
// Charts for the report pages, written as inline SVG lines: no script, no external file, plain shapes
// and text that the browser shows, prints and puts into a PDF like the rest of the page. Every text
// taken from the data goes through HtmlText. Coordinates are written with a decimal point whatever
// the locale; the figures shown use the report's own number formats.
#include <QString>
#include <QStringList>
#include <QVector>

struct TChartBar {
    QString Label;
    double Value = 0;
};

// One purchase (or one group of purchases) of an item's price history.
struct TPricePoint {
    QString Label;    // the day (or month, or year) it stands for
    double Price = 0; // unit price
    double Count = 0; // units bought
};

// A horizontal bar per entry, in the order given: the label at the left, the bar, and the amount as
// money ("$12.50") at its end. An empty list gives the title and the line "Nothing to show."
QStringList MoneyBarChart(const QString &title, const QVector<TChartBar> &bars);

// A column per entry, in the order given (weeks, left to right), with a money scale at the left and the
// labels below; the amounts stand above the columns while there is room for them.
QStringList MoneyColumnChart(const QString &title, const QVector<TChartBar> &columns);

// An item's price history: the unit price as a line with a dot per point above, the units bought as
// columns below, on one row of points from the oldest to the newest. `note` is a line of small print
// under the title (empty for none).
QStringList PriceHistoryChart(const QString &title, const QString &note, const QVector<TPricePoint> &points);

// The upper end of a chart scale: the smallest of 1, 2, 2.5 and 5 times a power of ten that is at
// least `value`; 1 for a value of 0 or less.
double NiceScaleTop(double value);
