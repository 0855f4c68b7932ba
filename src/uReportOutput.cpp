/*
 * Builds the shared parts of a report window and sends the shown page to paper or a PDF file. The
 * Make and Add helpers create widgets parented to the window or strip, so Qt owns them;
 * AddCloseButton and AddOutputButtons also put their buttons in the caller's layout row, while
 * MakeReportTitle leaves placing the title to the caller. PrintReport and SaveReportAsPdf call the
 * browser's Print or SaveAsPdf under a wait cursor. A browser failure is thrown as an Exception
 * carrying its reason.
 */
#include "uReportOutput.h"

#include "core/Exception.h"
#include "dialogs/Dialogs.h"
#include "web/TWebBrowser.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

const QString kPdfFilter = QStringLiteral("PDF files (*.pdf)");
const QString kPdfSuffix = QStringLiteral(".pdf");

// Keeps the hourglass up while the page is printed, and takes it down on any way out.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// A name without an extension gets ".pdf".
QString withPdfSuffix(const QString &name) {
    // For example, "list" becomes "list.pdf", while "list.v2" already has the suffix "v2" and is
    // kept as typed.
    return QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".pdf") : name;
}

void writePdf(TWebBrowser *wb, const QString &name) {
    QString error;
    bool ok;
    {
        // The cursor lives only in this block, so it is restored before the error is thrown or the
        // message box opens.
        WaitCursor wait;
        ok = wb->SaveAsPdf(withPdfSuffix(name), &error);
    }
    // On failure, no saved message is shown.
    if (!ok)
        throw Exception(error);
    // Said only now: the browser has written and closed the file.
    ShowMessage(QStringLiteral("The report was saved as \"%1\".").arg(QDir::toNativeSeparators(withPdfSuffix(name))));
}

} // namespace

// `row` is an out parameter that receives the strip's layout. With the fixed height of 44 and
// margins of 6, the contents get 32 pixels.
QFrame *MakeReportStrip(QWidget *window, QBoxLayout *&row) {
    auto *strip = new QFrame(window);
    strip->setObjectName(QStringLiteral("Panel1"));
    strip->setFixedHeight(44);
    strip->setStyleSheet(QStringLiteral("#Panel1 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                                        "stop:0 #ffffff, stop:1 #eef5ec); border-bottom: 1px solid #c5d8c2; }"));
    row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    return strip;
}

QLabel *MakeReportTitle(QWidget *strip, const QString &text) {
    // The title is only parented to the strip; the caller adds it to the row.
    auto *title = new QLabel(text, strip);
    title->setObjectName(QStringLiteral("Label1"));
    QFont big(QStringLiteral("Arial"));
    big.setPixelSize(19);
    big.setBold(true);
    title->setFont(big);
    title->setStyleSheet(QStringLiteral("color: #2e7d32;"));
    return title;
}

QPushButton *AddCloseButton(QWidget *strip, QBoxLayout *row) {
    auto *close = new QPushButton(QStringLiteral("Close"), strip);
    close->setObjectName(QStringLiteral("Button1"));
    close->setMinimumHeight(26);
    // Turning off auto-default stops a focused button from becoming the window's default.
    close->setAutoDefault(false);
    row->addWidget(close);
    return close;
}

TWebBrowser *AddReportBrowser(QWidget *window, QBoxLayout *column) {
    auto *wb = new TWebBrowser(window);
    wb->setObjectName(QStringLiteral("wb"));
    // Stretch 1 gives the browser all spare height in the column.
    column->addWidget(wb, 1);
    return wb;
}

void AddOutputButtons(QWidget *parent, QBoxLayout *row, QPushButton *&print, QPushButton *&savePdf) {
    print = new QPushButton(QStringLiteral("Print…"), parent);
    print->setObjectName(QStringLiteral("btnPrint"));
    print->setToolTip(QStringLiteral("Print the report"));
    savePdf = new QPushButton(QStringLiteral("Save as PDF…"), parent);
    savePdf->setObjectName(QStringLiteral("btnSavePdf"));
    savePdf->setToolTip(QStringLiteral("Save the report as a PDF file"));
    for (QPushButton *b : {print, savePdf}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(26);
        b->setAutoDefault(false);
        row->addWidget(b);
    }
}

void PrintReport(TWebBrowser *wb, const QString &pdfName) {
    // Without a printer, an empty name means the user cancelled, so the function returns without
    // writing or reporting anything.
    if (!TWebBrowser::HasPrinter()) {
        const QString name = SaveFileNameWithSuffix(
            QStringLiteral("No printer is installed: save the report as a PDF file"), pdfName, kPdfFilter, kPdfSuffix);
        if (!name.isEmpty())
            writePdf(wb, name);
        return;
    }
    QString error;
    bool ok;
    {
        WaitCursor wait;
        ok = wb->Print(&error);
    }
    if (!ok)
        throw Exception(error);
}

void SaveReportAsPdf(TWebBrowser *wb, const QString &pdfName) {
    const QString name = SaveFileNameWithSuffix(QStringLiteral("Save as PDF"), pdfName, kPdfFilter, kPdfSuffix);
    // An empty name means the dialog was cancelled, so nothing is written.
    if (!name.isEmpty())
        writePdf(wb, name);
}
