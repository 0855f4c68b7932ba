#pragma once
// What both report windows share: the strip along their top, and their "Print…" and "Save as PDF…"
// buttons, which put the page shown on paper or into a PDF file through the browser's own output (the
// pages carry a print style sheet).
#include <QString>

class QBoxLayout;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;
class TWebBrowser;

// The strip along the top of a report window, with its row layout.
QFrame *MakeReportStrip(QWidget *window, QBoxLayout *&row);
// The window's title in the strip (object name Label1): large, bold and green.
QLabel *MakeReportTitle(QWidget *strip, const QString &text);
// The window's "Close" button (object name Button1), added at the right of `row`.
QPushButton *AddCloseButton(QWidget *strip, QBoxLayout *row);
// The window's browser (object name wb), filling the rest of the window's column `column`.
TWebBrowser *AddReportBrowser(QWidget *window, QBoxLayout *column);
// The two buttons, named btnPrint and btnSavePdf, added at the right of `row`.
void AddOutputButtons(QWidget *parent, QBoxLayout *row, QPushButton *&print, QPushButton *&savePdf);

// Prints the page shown on the system's printer. With no printer the user is asked for a PDF file
// instead (`pdfName` proposed). A failure is an error with its reason.
void PrintReport(TWebBrowser *wb, const QString &pdfName);
// Asks for a PDF file name (`pdfName` proposed) and writes the page shown into it.
void SaveReportAsPdf(TWebBrowser *wb, const QString &pdfName);
