#pragma once
// The printer's drawing surface: text and lines placed in device pixels from the top-left corner of the
// printable area, fonts given in points. What is drawn is kept per page and handed to the printer only
// when the job ends, so a job that is aborted (or only laid out) never produces a page.
#include <QColor>
#include <QFont>
#include <QPen>
#include <QPoint>
#include <QString>
#include <vector>

class QPaintDevice;
class QPainter;

// A rectangle by its four edges, in device pixels.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRect &) const = default;
};

class TCanvas {
  public:
    // The font and pen used by what is drawn next. A font given in pixels is taken as pixels of a
    // 96-dpi screen and printed at the same size in points.
    QFont Font;
    QColor FontColor = Qt::black;
    QPen Pen{Qt::black, 1, Qt::SolidLine};

    // The device the measures come from (the printer).
    explicit TCanvas(const QPaintDevice *device);

    int DpiX() const;
    int DpiY() const;
    // Height and width of a text in the current font, in device pixels.
    int TextHeight(const QString &text) const;
    int TextWidth(const QString &text) const;
    // Writes a text with its top-left corner at (x, y); nothing is wrapped or cut.
    void TextOut(int x, int y, const QString &text);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);

    // ---- used by the printer object
    // Forgets every page and starts on the first.
    void Reset();
    void NewPage();
    int PageCount() const { return static_cast<int>(pages_.size()); }
    // Draws page `index` as it was recorded.
    void Replay(int index, QPainter &painter) const;

  private:
    struct Op {
        enum Kind { Text, Line } kind;
        QFont font;
        QColor color;
        QPen pen;
        QPoint from, to;
        QString text;
    };
    QFont deviceFont() const;
    const QPaintDevice *device_;
    QPoint penPos_;
    std::vector<std::vector<Op>> pages_;
};
