/*
 * Implements the program's printer object: one high-resolution QPrinter and a TCanvas that records
 * each page. BeginDoc or BeginLayout starts a job through start, which refuses a second job and
 * clears the canvas. Drawing goes only to the canvas; EndDoc replays the recorded pages through a
 * QPainter onto the printer or a PDF file, then returns to idle through Abort. jobFile_ holds the
 * PDF target of the running job; BeginDoc chooses it when no output file is set and there is no
 * printer or the printer is already in PDF format.
 */
#include "print/TPrinter.h"

#include "dialogs/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>

namespace {

// The single instance handed out by Printer(); freePrinter deletes it at application shutdown.
TPrinter *thePrinter = nullptr;

void freePrinter() {
    delete thePrinter;
    thePrinter = nullptr;
}

// The file a job without a printer goes into, asked of the user; EAbort when cancelled.
QString askForPdfFile() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString name =
        SaveFileNameWithSuffix(QStringLiteral("No printer is installed - save the printout as a PDF file"),
                               folder, QStringLiteral("PDF files (*.pdf)"), QStringLiteral(".pdf"));
    if (name.isEmpty())
        throw EAbort();
    return name;
}

} // namespace

TPrinter *Printer() {
    if (!thePrinter) {
        thePrinter = new TPrinter();
        // Printing objects must go before the application object does.
        qAddPostRoutine(freePrinter);
    }
    return thePrinter;
}

TPrinter::TPrinter() : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    canvas_ = std::make_unique<TCanvas>(printer_.get());
}

TPrinter::~TPrinter() = default;

int TPrinter::DpiX() const {
    return printer_->logicalDpiX();
}

int TPrinter::DpiY() const {
    return printer_->logicalDpiY();
}

int TPrinter::OffsetX() const {
    // Printable-area measures come from the page layout in pixels at the printer's current
    // resolution; the physical ones use the full sheet instead.
    return printer_->pageLayout().paintRectPixels(printer_->resolution()).left();
}

int TPrinter::OffsetY() const {
    return printer_->pageLayout().paintRectPixels(printer_->resolution()).top();
}

int TPrinter::PhysicalWidth() const {
    return printer_->pageLayout().fullRectPixels(printer_->resolution()).width();
}

int TPrinter::PhysicalHeight() const {
    return printer_->pageLayout().fullRectPixels(printer_->resolution()).height();
}

int TPrinter::PageWidth() const {
    return printer_->pageLayout().paintRectPixels(printer_->resolution()).width();
}

int TPrinter::PageHeight() const {
    return printer_->pageLayout().paintRectPixels(printer_->resolution()).height();
}

bool TPrinter::HasPrinter() const {
    return !QPrinterInfo::defaultPrinter().isNull();
}

void TPrinter::SetOutputFileName(const QString &fileName) {
    outputFileName_ = fileName;
    if (!fileName.isEmpty()) {
        printer_->setOutputFormat(QPrinter::PdfFormat);
        printer_->setOutputFileName(fileName);
    } else if (HasPrinter()) {
        printer_->setPrinterName(QPrinterInfo::defaultPrinter().printerName());
    }
}

void TPrinter::SetResolution(int dpi) {
    printer_->setResolution(dpi);
}

// Throws while a job runs, so a second BeginDoc before EndDoc or Abort fails. Reset leaves one
// empty page, so PageNumber is 1 right after starting.
void TPrinter::start(State state) {
    if (Printing())
        throw EPrinter(QStringLiteral("Printing in progress"));
    canvas_->Reset();
    state_ = state;
}

void TPrinter::BeginDoc() {
    jobFile_ = outputFileName_;
    // With no printer and no output file the user is asked. A cancel throws EAbort before start
    // runs, so the printer stays idle and keeps its old pages.
    if (jobFile_.isEmpty() && (!HasPrinter() || printer_->outputFormat() == QPrinter::PdfFormat))
        jobFile_ = askForPdfFile();
    start(State::Printing);
}

void TPrinter::BeginLayout() {
    start(State::LayingOut);
}

void TPrinter::NewPage() {
    if (!Printing())
        throw EPrinter(QStringLiteral("Printer is not currently printing"));
    canvas_->NewPage();
}

void TPrinter::Abort() {
    state_ = State::Idle;
    canvas_->Reset();
    jobFile_.clear();
}

void TPrinter::EndDoc() {
    if (!Printing())
        throw EPrinter(QStringLiteral("Printer is not currently printing"));
    // A layout run only measured and drew into the canvas; its pages are dropped without touching
    // the printer.
    if (state_ == State::LayingOut) {
        Abort();
        return;
    }
    const QString file = jobFile_;
    // Used only in the error messages below.
    const QString target = file.isEmpty() ? printer_->printerName() : QDir::toNativeSeparators(file);
    if (!file.isEmpty()) {
        printer_->setOutputFormat(QPrinter::PdfFormat);
        printer_->setOutputFileName(file);
    }
    // Runs on every exit from here on, thrown or not, so the printer always ends idle with its
    // pages dropped.
    struct Finish { // the job is over however the hand-over ends
        TPrinter *p;
        ~Finish() { p->Abort(); }
    } finish{this};
    QPainter painter;
    if (!painter.begin(printer_.get())) {
        throw EPrinter(file.isEmpty()
                           ? QStringLiteral("The printer \"%1\" could not start the print job.").arg(target)
                           : QStringLiteral("Cannot write the PDF file \"%1\".").arg(target));
    }
    for (int i = 0; i < canvas_->PageCount(); ++i) {
        // painter.begin already opened the first page; newPage is needed only before each later
        // one.
        if (i > 0 && !printer_->newPage()) {
            painter.end();
            throw EPrinter(QStringLiteral("The printer \"%1\" could not start a new page.").arg(target));
        }
        canvas_->Replay(i, painter);
    }
    if (!painter.end())
        throw EPrinter(QStringLiteral("The print job for \"%1\" could not be finished.").arg(target));
    if (printer_->printerState() == QPrinter::Error)
        throw EPrinter(QStringLiteral("The printer \"%1\" reported an error.").arg(target));
    // Empty when the job went to a printer.
    lastOutputFile_ = file;
    if (!file.isEmpty() && outputFileName_.isEmpty()) {
        // The next job asks again, or goes to the printer when one has been installed meanwhile.
        printer_->setOutputFileName(QString());
    }
}
