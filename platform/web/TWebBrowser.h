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
#include <functional>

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
    // Called with the plain path of a local page file just before the browser loads it (told to
    // navigate, or following a link), so that a page written only when it is first opened is there in
    // time. Whatever it throws is caught and shown once the navigation is under way.
    void SetPageMaker(std::function<void(const QString &fileName)> maker);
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
    // Prints the page shown on the system's default printer; runs until the browser has handed the job
    // over, and the printer lives until then. False with `error` set when there is no printer, no page,
    // a job still under way, or the job failed.
    bool Print(QString *error = nullptr);
    // Writes the page shown as a PDF file through the engine's own PDF output (print style sheet
    // applied); runs until the file is complete, and says so only then. False with `error` set when it
    // could not be written.
    bool SaveAsPdf(const QString &fileName, QString *error = nullptr);
    // Print's work on a printer of the caller's (tests print on a PDF printer): the browser owns it
    // from here and deletes it when it has finished with it.
    bool PrintOn(QPrinter *printer, QString *error = nullptr);
    // True while the browser is still printing a job that Print stopped waiting for.
    bool Printing() const { return printing_; }
    // How long Print and SaveAsPdf wait for the browser (0: the usual five minutes).
    static void SetOutputTimeoutForTests(int ms);

signals:
    void loadFinished(bool ok);

private:
    bool waitUntilLoaded(int timeoutMs);
    // Runs the event loop (no user input) until `done` holds, the browser's helper process ends or the
    // output time-out passes.
    void waitFor(const std::function<bool()> &done);
    // Runs the page maker for a file about to be loaded.
    void makePage(const QString &fileName);
    friend class TWebBrowserPage;
    std::function<void(const QString &)> pageMaker_;
    QWebEngineView *view_ = nullptr;
    TWebBrowserGuard *guard_ = nullptr;
    QString file_;
    bool busy_ = false;
    bool loadOk_ = false;
    // A print job is with the browser (its printer alive until the browser says it has finished).
    bool printing_ = false;
};
