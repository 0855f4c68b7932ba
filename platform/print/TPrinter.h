#pragma once
// The printer object: the system's default printer at high resolution, its measures, and print jobs
// drawn on its canvas. With no printer installed a job asks for a PDF file to print into instead of
// silently printing nothing.
#include "core/Exception.h"
#include "print/TCanvas.h"

#include <QString>
#include <memory>

class QPrinter;

// An error of the printer or its job; the top-level handler shows its text.
class EPrinter : public Exception {
  public:
    using Exception::Exception;
};

class TPrinter {
  public:
    TPrinter();
    ~TPrinter();
    TPrinter(const TPrinter &) = delete;
    TPrinter &operator=(const TPrinter &) = delete;

    // ---- measures, in device pixels of the printer's resolution
    int DpiX() const;
    int DpiY() const;
    // Offset of the printable area from the corner of the sheet.
    int OffsetX() const;
    int OffsetY() const;
    // The whole sheet.
    int PhysicalWidth() const;
    int PhysicalHeight() const;
    // The printable area.
    int PageWidth() const;
    int PageHeight() const;

    // The canvas of the current job (also usable for measuring outside a job).
    TCanvas &Canvas() { return *canvas_; }

    // Begins a job on the printer. With no printer installed (and no output file set) asks for a PDF
    // file through the dialogs seam; throws EAbort when the user cancels.
    void BeginDoc();
    // Begins a run that only lays out pages: nothing is asked and nothing is printed, whatever follows.
    void BeginLayout();
    void NewPage();
    // Ends the job and hands its pages to the printer (or writes the PDF file). Throws EPrinter when
    // the printer cannot take them. A layout run ends without output.
    void EndDoc();
    // Ends the job without any output.
    void Abort();
    bool Printing() const { return state_ != State::Idle; }
    // The page being drawn, from 1.
    int PageNumber() const { return canvas_->PageCount(); }

    // Whether the system has a default printer.
    bool HasPrinter() const;
    // Prints into this PDF file instead of the printer (empty: the printer again). Tests use it too.
    void SetOutputFileName(const QString &fileName);
    QString OutputFileName() const { return outputFileName_; }
    // The PDF file the last job went into; empty when it went to a printer or nowhere.
    QString LastOutputFile() const { return lastOutputFile_; }
    // Resolution of PDF output in dots per inch (the printer's own resolution is used otherwise).
    void SetResolution(int dpi);

  private:
    enum class State { Idle, Printing, LayingOut };
    void start(State state);
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<TCanvas> canvas_;
    State state_ = State::Idle;
    QString outputFileName_;
    QString jobFile_; // PDF file of the running job
    QString lastOutputFile_;
};

// The program's printer, made on first use and freed with the application object.
TPrinter *Printer();
