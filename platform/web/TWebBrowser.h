#pragma once
// TWebBrowser: the browser control of the report windows. It is told to navigate to a page file and
// follows the relative links between pages and to their theme folder. Pages are local: scripts are off
// and nothing outside the local files is loaded or navigated to, whatever a page holds (the names in
// a shared database go into the pages as they are).
//
// The browser engine (a QWebEngineView) is made when the control first navigates, so a window that
// carries a browser costs nothing until it shows a page. It is a child of the control and goes with
// it: a window owning a browser must be deleted before the application object.
#include <QList>
#include <QMarginsF>
#include <QPageLayout>
#include <QString>
#include <QUrl>
#include <QWidget>

class QWebEngineView;
class QPrinter;
class TWebBrowserGuard;

class TWebBrowser : public QWidget {
    Q_OBJECT
public:
    explicit TWebBrowser(QWidget *parent = nullptr);
    ~TWebBrowser() override;

    // Call in main() before the application object exists. Running as root the browser engine
    // refuses to start with its sandbox on, so the sandbox is switched off then (and only then); the
    // engine also wants its graphics contexts shared.
    static void PrepareEngine();

    // Shows the page file `fileName` (a plain path). Loading the same file again shows it anew.
    void Navigate(const QString &fileName);
    // The page file shown (or being loaded); empty before the first navigation.
    QString LocationFile() const;
    // True while a page is loading.
    bool Busy() const { return busy_; }
    // True when the last page loaded completely.
    bool LastLoadSucceeded() const { return loadOk_; }
    // The engine's view; made on first use.
    QWebEngineView *View();
    bool HasView() const { return view_ != nullptr; }

    // Every address the pages asked for, in order, and those that were refused (not a local file).
    QList<QUrl> Requests() const;
    QList<QUrl> Refused() const;

    // True when the system has a printer to print on.
    static bool HasPrinter();
    // The page size of the user's region (Letter where it is used, A4 elsewhere) with 15 mm margins.
    static QPageLayout DefaultPageLayout();
    // Prints the page shown on the system's default printer; runs until the job is handed over.
    // False with `error` set when there is no printer, no page, or the job failed.
    bool Print(QString *error = nullptr);
    // Writes the page shown as a PDF file through the engine's own PDF output (print style sheet
    // applied); runs until the file is written. False with `error` set when it could not be written.
    bool SaveAsPdf(const QString &fileName, QString *error = nullptr);

signals:
    void loadFinished(bool ok);

private:
    bool waitUntilLoaded(int timeoutMs);
    QWebEngineView *view_ = nullptr;
    TWebBrowserGuard *guard_ = nullptr;
    QString file_;
    bool busy_ = false;
    bool loadOk_ = false;
};
