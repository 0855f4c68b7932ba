#include "print/TCanvas.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>

namespace {
// Pixel sizes of fonts are meant for the screen, where a point is 96/72 pixels.
constexpr double kScreenDpi = 96.0;
} // namespace

TCanvas::TCanvas(const QPaintDevice *device) : device_(device) {
    Reset();
}

int TCanvas::DpiX() const {
    return device_->logicalDpiX();
}

int TCanvas::DpiY() const {
    return device_->logicalDpiY();
}

QFont TCanvas::deviceFont() const {
    QFont f = Font;
    if (f.pointSizeF() <= 0 && f.pixelSize() > 0)
        f.setPointSizeF(f.pixelSize() * 72.0 / kScreenDpi);
    return f;
}

int TCanvas::TextHeight(const QString &) const {
    // Every text of a font is as high as the font's line: ascent plus descent.
    return QFontMetrics(deviceFont(), device_).height();
}

int TCanvas::TextWidth(const QString &text) const {
    return QFontMetrics(deviceFont(), device_).horizontalAdvance(text);
}

void TCanvas::TextOut(int x, int y, const QString &text) {
    pages_.back().push_back({Op::Text, deviceFont(), FontColor, Pen, QPoint(x, y), QPoint(), text});
}

void TCanvas::MoveTo(int x, int y) {
    penPos_ = QPoint(x, y);
}

void TCanvas::LineTo(int x, int y) {
    pages_.back().push_back({Op::Line, QFont(), QColor(), Pen, penPos_, QPoint(x, y), QString()});
    penPos_ = QPoint(x, y);
}

void TCanvas::Reset() {
    pages_.clear();
    pages_.emplace_back();
    penPos_ = QPoint();
}

void TCanvas::NewPage() {
    pages_.emplace_back();
}

void TCanvas::Replay(int index, QPainter &painter) const {
    for (const Op &op : pages_.at(static_cast<size_t>(index))) {
        if (op.kind == Op::Text) {
            painter.setFont(op.font);
            painter.setPen(op.color);
            // The painter places the baseline; the canvas places the top of the text.
            painter.drawText(op.from + QPoint(0, painter.fontMetrics().ascent()), op.text);
        } else {
            painter.setPen(op.pen);
            painter.drawLine(op.from, op.to);
        }
    }
}
