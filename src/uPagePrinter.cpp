#include "uPagePrinter.h"

#include "core/Exception.h"
#include "print/TPrinter.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace {

// Whole pixels, halves to the even neighbour. Lengths beyond any sheet are held at a billion
// pixels, so that the sums of the layout stay whole numbers.
int roundPixels(double value) {
    return static_cast<int>(std::nearbyint(std::clamp(value, -1e9, 1e9)));
}

const QString kMarginsTooLarge = QStringLiteral(
    "PrintString: the supplied margins are too large, there is no area to print left on the page.");

// The grey of the shopping list's rules and texts.
const QColor kGrey(128, 128, 128);

void greyPen(TCanvas &canvas) {
    canvas.Pen = QPen(kGrey, roundPixels(canvas.DpiY() / 72.0), Qt::SolidLine);
}

void smallGreyFont(TCanvas &canvas) {
    canvas.Font.setFamily(QStringLiteral("Arial"));
    canvas.Font.setPointSize(8);
    canvas.FontColor = kGrey;
}

} // namespace

int TPagePrinter::PrintString(const QStringList &Lines, const QFont *aFont, double LeftMargin,
                              double RightMargin, double TopMargin, double BottomMargin, double LinesPerInch,
                              bool MeasureOnly, const HeaderFooterProc &OnPrintHeader,
                              const HeaderFooterProc &OnPrintFooter) {
    if (!aFont)
        throw EAssertionFailed(
            QStringLiteral("PrintString: requires a valid aFont parameter! (src/%1, line %2)")
                .arg(QFileInfo(QStringLiteral(__FILE__)).fileName())
                .arg(__LINE__));
    if (!(LinesPerInch > 0) || !std::isfinite(LinesPerInch))
        throw EPrinter(QStringLiteral("PrintString: the number of lines per inch must be greater than 0."));
    for (const double margin : {LeftMargin, RightMargin, TopMargin, BottomMargin})
        if (!std::isfinite(margin))
            throw EPrinter(kMarginsTooLarge);

    bool Continue = true;
    int pageNum = 1;
    int lineIndex = 0;
    TPrinter &printer = *Printer();
    TCanvas &canvas = printer.Canvas();

    // The device, measured before any job begins, so that margins that leave no room are refused
    // before the user is asked anything or a sheet is used.
    const int dpiX = printer.DpiX(), dpiY = printer.DpiY();
    const int offX = printer.OffsetX(), offY = printer.OffsetY();
    const int physW = printer.PhysicalWidth(), physH = printer.PhysicalHeight();

    // The print area on the sheet; margins inside the unprintable border are widened to it.
    int left = std::max(roundPixels(dpiX * LeftMargin), offX);
    int top = std::max(roundPixels(dpiY * TopMargin), offY);
    int right = std::min(physW - roundPixels(dpiX * RightMargin), printer.PageWidth() + offX);
    int bottom = std::min(physH - roundPixels(dpiY * BottomMargin), printer.PageHeight() + offY);
    if (left >= right || top >= bottom)
        throw EPrinter(kMarginsTooLarge);

    // From sheet coordinates to those of the printable area, where drawing starts.
    left -= offX;
    right -= offX;
    top -= offY;
    bottom -= offY;
    const TRect headerRect{left, 0, right, top};
    const TRect footerRect{left, bottom, right, printer.PageHeight()};

    const int lineStep = roundPixels(dpiY / LinesPerInch);
    canvas.Font = *aFont;
    canvas.FontColor = Qt::black;
    const int textHeight = canvas.TextHeight(QStringLiteral("\u00C4y"));
    // An area lower than one line would never take a line, and the pages would never end.
    if (top > bottom - textHeight)
        throw EPrinter(kMarginsTooLarge);

    if (MeasureOnly)
        printer.BeginLayout();
    else
        printer.BeginDoc();

    auto finish = [&] {
        if (!Continue || MeasureOnly)
            printer.Abort();
        else
            printer.EndDoc();
    };
    try {
        while (lineIndex < Lines.size() && Continue) {
            if (OnPrintHeader) {
                OnPrintHeader(canvas, pageNum, headerRect, Continue);
                canvas.Font = *aFont;
                canvas.FontColor = Qt::black;
            }
            if (!Continue)
                break;
            int y = top;
            while (lineIndex < Lines.size() && y <= bottom - textHeight) {
                canvas.TextOut(left, y, Lines.at(lineIndex));
                ++lineIndex;
                y += lineStep;
            }
            if (OnPrintFooter) {
                OnPrintFooter(canvas, pageNum, footerRect, Continue);
                canvas.Font = *aFont;
                canvas.FontColor = Qt::black;
            }
            if (lineIndex < Lines.size() && Continue) {
                ++pageNum;
                printer.NewPage();
            }
        }
    } catch (...) {
        // The job still ends; the first error is the one the user sees.
        try {
            finish();
        } catch (...) {
        }
        throw;
    }
    finish();
    return Continue ? pageNum : 0;
}

void TPagePrinter::PrintHeader(TCanvas &Canvas, int, const TRect &Rect, bool &) {
    const int d = Canvas.DpiY();
    greyPen(Canvas);
    Canvas.MoveTo(Rect.Left, Rect.Bottom - d / 18);
    Canvas.LineTo(Rect.Right, Rect.Bottom - d / 18);
    smallGreyFont(Canvas);
    Canvas.TextOut(Rect.Left, Rect.Bottom - d / 10 - Canvas.TextHeight(QStringLiteral("W")),
                   QStringLiteral("Shopping List"));
}

void TPagePrinter::PrintFooter(TCanvas &Canvas, int PageNum, const TRect &Rect, bool &) {
    const int d = Canvas.DpiY();
    greyPen(Canvas);
    Canvas.MoveTo(Rect.Left, Rect.Top);
    Canvas.LineTo(Rect.Right, Rect.Top);
    const QString text = QString::asprintf("Page %d", PageNum);
    smallGreyFont(Canvas);
    Canvas.TextOut(Rect.Right - Canvas.TextWidth(text), Rect.Top + d / 18, text);
}

QStringList MemoTextLines(const QString &text) {
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    return lines;
}

int PrintShoppingList(const QStringList &lines, const QFont &font) {
    TPagePrinter pagePrinter;
    return pagePrinter.PrintString(lines, &font, 0.5, 0.5, 0.75, 1.0, 6.0, false,
                                   std::bind_front(&TPagePrinter::PrintHeader, &pagePrinter),
                                   std::bind_front(&TPagePrinter::PrintFooter, &pagePrinter));
}
