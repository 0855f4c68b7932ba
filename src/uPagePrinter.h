#pragma once
// Prints a list of text lines on the printer, page after page, inside margins given in inches, at a
// fixed number of lines per inch, with a header and a footer drawn by callbacks on every page.
#include "print/TCanvas.h"

#include <QFont>
#include <QStringList>
#include <functional>

// Draws a header or footer: the canvas, the page number (from 1), the rectangle reserved for it in
// device pixels, and Continue, which the callback may set to false to stop the whole job.
using HeaderFooterProc = std::function<void(TCanvas &Canvas, int PageNum, const TRect &Rect, bool &Continue)>;

class TPagePrinter {
  public:
    // Prints `Lines` in `aFont` (required) and returns the number of pages, or 0 when a callback
    // stopped the job. Lines are written whole, leading blanks kept, never wrapped or split. With
    // MeasureOnly the pages are laid out and counted but nothing is printed and nothing is asked.
    // Margins too large for one line of text raise EPrinter; with no printer installed the user is
    // asked for a PDF file and cancelling raises EAbort.
    int PrintString(const QStringList &Lines, const QFont *aFont, double LeftMargin, double RightMargin,
                    double TopMargin, double BottomMargin, double LinesPerInch, bool MeasureOnly,
                    const HeaderFooterProc &OnPrintHeader, const HeaderFooterProc &OnPrintFooter);

    // The shopping list's header: a grey rule just above the print area and "Shopping List" above it.
    void PrintHeader(TCanvas &Canvas, int PageNum, const TRect &Rect, bool &Continue);
    // The shopping list's footer: a grey rule along the bottom of the print area and "Page n" below it,
    // right-aligned.
    void PrintFooter(TCanvas &Canvas, int PageNum, const TRect &Rect, bool &Continue);
};

// The lines of a memo's text as the memo shows them: none for an empty text, and a final line end
// adds no empty line.
QStringList MemoTextLines(const QString &text);

// Prints the shopping list memo's lines with its font, the "Shopping List" header and the page-number
// footer; returns the number of pages printed.
int PrintShoppingList(const QStringList &lines, const QFont &font);
