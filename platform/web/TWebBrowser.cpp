#include "web/TWebBrowser.h"
#include "core/Exception.h"
#include "dialogs/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QPageSize>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// How long printing or writing a PDF may take before the command stops waiting for the browser (which
// goes on with it: the printer stays alive until the browser has finished).
int outputTimeoutMs = 5 * 60000;
constexpr int kLoadTimeoutMs = 30000;

// Addresses a report page may reach: its own files, and what the engine makes locally.
bool isLocal(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("file") || scheme == QLatin1String("data") || scheme == QLatin1String("qrc") ||
           scheme == QLatin1String("about") || scheme == QLatin1String("blob");
}

} // namespace

// Sees every request of the page: records it, and refuses whatever is not local.
class TWebBrowserGuard : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override {
        const QUrl url = info.requestUrl();
        const bool local = isLocal(url);
        if (!local)
            info.block(true);
        Record(url, local);
    }

    void Record(const QUrl &url, bool allowed) {
        QMutexLocker lock(&mutex_);
        requests_ << url;
        if (!allowed)
            refused_ << url;
    }
    QList<QUrl> Requests() const {
        QMutexLocker lock(&mutex_);
        return requests_;
    }
    QList<QUrl> Refused() const {
        QMutexLocker lock(&mutex_);
        return refused_;
    }

private:
    mutable QMutex mutex_;
    QList<QUrl> requests_, refused_;
};

// The page: follows links between local pages only, and lets the control's page maker write a page
// file before it is loaded.
class TWebBrowserPage : public QWebEnginePage {
public:
    TWebBrowserPage(TWebBrowser *browser, TWebBrowserGuard *guard, QObject *parent)
        : QWebEnginePage(parent), browser_(browser), guard_(guard) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override {
        if (isLocal(url)) {
            if (isMainFrame && url.isLocalFile())
                browser_->makePage(url.toLocalFile());
            return true;
        }
        guard_->Record(url, false);
        return false;
    }

private:
    TWebBrowser *browser_;
    TWebBrowserGuard *guard_;
};

TWebBrowser::TWebBrowser(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);
}

TWebBrowser::~TWebBrowser() {
    // The view takes its page with it; both go before the interceptor the page refers to.
    delete view_;
    view_ = nullptr;
    delete guard_;
}

void TWebBrowser::PrepareEngine() {
#ifdef Q_OS_UNIX
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QWebEngineView *TWebBrowser::View() {
    if (view_)
        return view_;
    guard_ = new TWebBrowserGuard(nullptr);
    view_ = new QWebEngineView(this);
    view_->setObjectName(QStringLiteral("WebView"));
    auto *page = new TWebBrowserPage(this, guard_, view_);
    page->setUrlRequestInterceptor(guard_);
    QWebEngineSettings *s = page->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::PrintElementBackgrounds, true);
    view_->setPage(page);
    connect(view_, &QWebEngineView::loadStarted, this, [this] { busy_ = true; });
    connect(view_, &QWebEngineView::loadFinished, this, [this](bool ok) {
        busy_ = false;
        loadOk_ = ok;
        emit loadFinished(ok);
    });
    layout()->addWidget(view_);
    setFocusProxy(view_);
    return view_;
}

void TWebBrowser::SetPageMaker(std::function<void(const QString &fileName)> maker) {
    pageMaker_ = std::move(maker);
}

void TWebBrowser::makePage(const QString &fileName) {
    if (!pageMaker_)
        return;
    QString failure;
    try {
        pageMaker_(QFileInfo(fileName).absoluteFilePath());
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("The page \"%1\" could not be written.").arg(QDir::toNativeSeparators(fileName));
    }
    // Not shown from inside the browser's own call: the message box waits for the event loop.
    if (!failure.isEmpty())
        QTimer::singleShot(0, this, [failure] { Guarded([&failure] { throw Exception(failure); }); });
}

void TWebBrowser::Navigate(const QString &fileName) {
    file_ = fileName;
    busy_ = true;
    loadOk_ = false;
    View()->setUrl(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()));
}

QString TWebBrowser::LocationFile() const {
    if (!view_)
        return QString();
    const QUrl url = view_->url();
    return url.isLocalFile() ? url.toLocalFile() : file_;
}

QList<QUrl> TWebBrowser::Requests() const {
    return guard_ ? guard_->Requests() : QList<QUrl>();
}

QList<QUrl> TWebBrowser::Refused() const {
    return guard_ ? guard_->Refused() : QList<QUrl>();
}

bool TWebBrowser::HasPrinter() {
    return !QPrinterInfo::defaultPrinter().isNull();
}

QPageLayout TWebBrowser::DefaultPageLayout() {
    const QLocale::Country c = QLocale().territory();
    const bool letter = c == QLocale::UnitedStates || c == QLocale::Canada || c == QLocale::Mexico ||
                        c == QLocale::Philippines || c == QLocale::Chile || c == QLocale::Colombia;
    return QPageLayout(QPageSize(letter ? QPageSize::Letter : QPageSize::A4), QPageLayout::Portrait,
                       QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
}

bool TWebBrowser::waitUntilLoaded(int timeoutMs) {
    if (!view_ || file_.isEmpty())
        return false;
    if (!busy_)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &TWebBrowser::loadFinished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return !busy_;
}

bool TWebBrowser::Print(QString *error) {
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!HasPrinter())
        return fail(QStringLiteral("There is no printer on this computer."));
    return PrintOn(new QPrinter(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution), error);
}

bool TWebBrowser::PrintOn(QPrinter *printer, QString *error) {
    // The job: the printer, and the browser's answer once it has come.
    struct Job {
        std::unique_ptr<QPrinter> printer;
        std::optional<bool> result;
    };
    auto job = std::make_shared<Job>();
    job->printer.reset(printer);
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (printing_)
        return fail(QStringLiteral("The report is still being printed."));
    if (!waitUntilLoaded(kLoadTimeoutMs))
        return fail(QStringLiteral("There is no page to print."));
    const QString printerName = printer->printerName().isEmpty()
                                    ? QDir::toNativeSeparators(printer->outputFileName())
                                    : printer->printerName();
    // The browser draws on the printer after this call has gone back to the event loop, until it says
    // it has finished. The job (and with it the printer) is held by that answer's connection until
    // then, also when this command stops waiting first; it goes when the answer has been handled, or
    // with the view should the view go first.
    printing_ = true;
    QPointer<TWebBrowser> self(this);
    connect(
        view_, &QWebEngineView::printFinished, view_,
        [self, job](bool success) {
            job->result = success;
            if (self)
                self->printing_ = false;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [job] { job->printer.reset(); }, Qt::QueuedConnection);
        },
        Qt::SingleShotConnection);
    view_->print(printer);
    waitFor([job] { return job->result.has_value(); });
    if (!job->result)
        return fail(QStringLiteral("The printer %1 has not finished printing the report.").arg(printerName));
    if (!*job->result)
        return fail(QStringLiteral("The page could not be printed on %1.").arg(printerName));
    return true;
}

bool TWebBrowser::SaveAsPdf(const QString &fileName, QString *error) {
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!waitUntilLoaded(kLoadTimeoutMs))
        return fail(QStringLiteral("There is no page to save."));
    const QString target = QFileInfo(fileName).absoluteFilePath();
    // The answer comes when the file is written and closed; only then is the result known. An answer
    // for another file (a request that was given up earlier) is not this one's.
    auto result = std::make_shared<std::optional<bool>>();
    auto c = connect(view_, &QWebEngineView::pdfPrintingFinished, this,
                     [target, result](const QString &file, bool success) {
                         if (QFileInfo(file).absoluteFilePath() == target && !result->has_value())
                             *result = success;
                     });
    view_->printToPdf(target, DefaultPageLayout());
    waitFor([result] { return result->has_value(); });
    disconnect(c);
    if (!result->has_value())
        return fail(QStringLiteral("The PDF file \"%1\" was not finished in time.").arg(QDir::toNativeSeparators(target)));
    if (!**result)
        return fail(QStringLiteral("Cannot write the PDF file \"%1\".").arg(QDir::toNativeSeparators(target)));
    return true;
}

void TWebBrowser::SetOutputTimeoutForTests(int ms) {
    outputTimeoutMs = ms > 0 ? ms : 5 * 60000;
}

void TWebBrowser::waitFor(const std::function<bool()> &done) {
    if (done())
        return;
    QEventLoop loop;
    QTimer poll, deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // The browser's helper process ending means no answer will come.
    auto c = connect(view_->page(), &QWebEnginePage::renderProcessTerminated, &loop, &QEventLoop::quit);
    poll.start(10);
    deadline.start(outputTimeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    disconnect(c);
}
