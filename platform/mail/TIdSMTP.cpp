/*
 * Sends a TIdMessage through libcurl's SMTP support. Connect only checks the host and port and
 * sets a flag; all network work happens in one Send. Send encodes the message and fills one
 * Transfer record that every libcurl callback shares. The callbacks are readData for the upload,
 * progress for cancelling, debug for collecting the server's replies and openSocket for a
 * connection bounded by its own time-out. Process-wide settings (an extra CA file guarded by a
 * mutex, the default read time-out and one port diversion) are read when an object is built or
 * when it sends. Every failure becomes an EIdSMTPError that names the server and, when there is
 * one, the server's refusal.
 */
#include "mail/TIdSMTP.h"

#include "mail/TIdMessage.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QSysInfo>
#include <QElapsedTimer>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kDefaultReadTimeout = 30000; // ms

QMutex caMutex;
QString extraCAFile;
// Only read when a TIdSMTP is constructed, so a change affects objects made afterwards.
std::atomic<int> defaultReadTimeout{kDefaultReadTimeout};
// divertedPort is 0 when no diversion is set. Port has to be at least 1, so 0 never matches it.
std::atomic<int> divertedPort{0}, divertedTo{0};

void globalInit() {
    static std::once_flag once;
    // curl_global_init is not thread-safe and must run before any easy handle is used, so it runs
    // exactly once, whichever object comes first.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// An address as it goes into MAIL FROM and RCPT TO: nothing that could end or bend the command.
bool isSafeAddress(const QString &address) {
    // A CR or LF would end the SMTP command, and a '<' or '>' would break the angle brackets that
    // Send puts around the address.
    for (QChar c : address)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c == QLatin1Char('<') || c == QLatin1Char('>'))
            return false;
    return true;
}

bool isSafeHost(const QString &host) {
    // Letters, digits, '.', '-', '_' and ':' cover host names and IPv4 and IPv6 literals. Nothing
    // else can reach the URL.
    if (host.isEmpty())
        return false;
    for (QChar c : host)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') ||
              c == QLatin1Char('_') || c == QLatin1Char(':')))
            return false;
    return true;
}

// The name this machine greets the server with.
QByteArray greetingName() {
    // The name goes in the URL's path, which libcurl uses as the EHLO name. Any character outside
    // letters, digits, '.' and '-' makes the whole name fall back.
    QByteArray name = QSysInfo::machineHostName().toLatin1();
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'))
            return "localhost";
    return name.isEmpty() ? QByteArray("localhost") : name;
}

// One per Send, handed to every callback as its user pointer. It must outlive curl_easy_perform.
struct Transfer {
    QByteArray data;
    qsizetype sent = 0;
    const std::atomic<bool> *cancelled = nullptr;
    int connectTimeout = 0;  // ms
    bool connected = false;  // a connection to the server was opened
    QString connectError;    // why the last connection attempt failed
    QByteArray line;   // the server's reply line being received
    QStringList reply; // the lines of the reply being received
    QString lastReply; // the server's last complete reply
};

size_t readData(char *buffer, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    // Gives at most the buffer's size of what has not been sent yet. Once everything has been sent
    // it returns 0, which tells libcurl the upload has ended.
    const size_t n = std::min(size * count, static_cast<size_t>(t->data.size() - t->sent));
    memcpy(buffer, t->data.constData() + t->sent, n);
    t->sent += static_cast<qsizetype>(n);
    return n;
}

int progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK. Send always sets
    // cancelled before the transfer.
    return static_cast<Transfer *>(user)->cancelled->load() ? 1 : 0;
}

// Collects the server's replies, so that a failure can name the server's own answer.
int debug(CURL *, curl_infotype type, char *data, size_t size, void *user) {
    // For SMTP, incoming header data is the server's reply lines.
    if (type != CURLINFO_HEADER_IN)
        return 0;
    auto *t = static_cast<Transfer *>(user);
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
            const QString line = QString::fromUtf8(t->line).trimmed();
            t->line.clear();
            if (t->reply.size() < 20)
                t->reply << line;
            // In a multi-line reply every line but the last has '-' as its fourth character. For
            // example, "250-SIZE" and then "250 OK" are stored together as "250-SIZE 250 OK". At
            // most 20 lines and 1000 characters per line are kept.
            if (line.size() < 4 || line.at(3) != QLatin1Char('-')) {
                t->lastReply = t->reply.join(QLatin1Char(' '));
                t->reply.clear();
            }
        } else if (c != '\r' && t->line.size() < 1000) {
            t->line += c;
        }
    }
    return 0;
}

// Opens the connection to one address of the server, waiting at most the connect time-out for it, so
// that this time-out covers the connection alone (libcurl's own connect time-out also runs while the
// server greets and the session is set up). libcurl takes the connected socket as it is.
curl_socket_t openSocket(void *user, curlsocktype purpose, curl_sockaddr *address) {
    auto *t = static_cast<Transfer *>(user);
    // Only a socket for the outgoing connection is made here. libcurl is refused any other kind.
    if (purpose != CURLSOCKTYPE_IPCXN)
        return CURL_SOCKET_BAD;
    // SOCK_CLOEXEC keeps the socket out of child processes started later.
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0) {
        t->connectError = QString::fromLocal8Bit(std::strerror(errno));
        return CURL_SOCKET_BAD;
    }
    auto fail = [&](const QString &why) {
        t->connectError = why;
        ::close(fd);
        return CURL_SOCKET_BAD;
    };
    // A non-blocking socket makes connect return EINPROGRESS at once, so the wait below can watch
    // the time-out and cancellation.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (::connect(fd, &address->addr, address->addrlen) != 0) {
        if (errno != EINPROGRESS)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (t->cancelled->load())
                return fail(QStringLiteral("called off"));
            const qint64 left = t->connectTimeout - waited.elapsed();
            if (left <= 0)
                return fail(QStringLiteral("no connection within %1 s (timed out)")
                                .arg(QString::number(t->connectTimeout / 1000.0)));
            pollfd p{fd, POLLOUT, 0};
            // Short waits, so that calling the send off is noticed at once.
            const int ready = ::poll(&p, 1, static_cast<int>(std::min<qint64>(left, 50)));
            // EINTR just leads to another round of the loop, still within the time left.
            if (ready < 0 && errno != EINTR)
                return fail(QString::fromLocal8Bit(std::strerror(errno)));
            if (ready > 0)
                break;
        }
        // Once the socket is writable, SO_ERROR holds the outcome of the connect, such as a
        // refused connection.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = errno;
        if (error != 0)
            return fail(QString::fromLocal8Bit(std::strerror(error)));
    }
    // libcurl can try several addresses of the host. A success clears the error that an earlier
    // address left, and connected tells Send that the failure came after the connection was
    // opened.
    t->connected = true;
    t->connectError.clear();
    return fd;
}

int socketReady(void *, curl_socket_t, curlsocktype) {
    // This tells libcurl not to connect the socket again.
    return CURL_SOCKOPT_ALREADY_CONNECTED;
}

struct CurlHandle {
    CURL *h = curl_easy_init();
    curl_slist *recipients = nullptr;
    curl_slist *connectTo = nullptr;
    // Frees the lists and the handle on every way out of Send, exceptions included.
    ~CurlHandle() {
        curl_slist_free_all(recipients);
        curl_slist_free_all(connectTo);
        if (h)
            curl_easy_cleanup(h);
    }
};

} // namespace

void SetSmtpExtraCAFile(const QString &pemFile) {
    QMutexLocker lock(&caMutex);
    extraCAFile = pemFile;
}

void SetSmtpReadTimeout(int ms) {
    // Zero or a negative value restores the default.
    defaultReadTimeout = ms > 0 ? ms : kDefaultReadTimeout;
}

void SetSmtpPortDiversion(int port, int actualPort) {
    // An actualPort of 0 or less switches diversion off.
    divertedPort = actualPort > 0 ? port : 0;
    divertedTo = actualPort;
}

TIdSMTP::TIdSMTP() : ReadTimeout(defaultReadTimeout.load()) {
    globalInit();
}

TIdSMTP::~TIdSMTP() = default;

void TIdSMTP::Connect() {
    // The flag is cleared first, so a failed check leaves the object not connected.
    connected_ = false;
    const QString host = Host.trimmed();
    if (host.isEmpty())
        throw EIdSMTPError(QStringLiteral("no mail server (SMTP host) is set"));
    if (!isSafeHost(host))
        throw EIdSMTPError(QStringLiteral("\"%1\" is not a valid mail server name").arg(host));
    if (Port < 1 || Port > 65535)
        throw EIdSMTPError(QStringLiteral("%1 is not a valid port").arg(Port));
    connected_ = true;
}

void TIdSMTP::Disconnect() {
    connected_ = false;
}

void TIdSMTP::Send(const TIdMessage &message) {
    // Every check runs before any libcurl work, so invalid input never opens a connection.
    if (!connected_)
        throw EIdSMTPError(QStringLiteral("not connected to the mail server"));
    if (message.Recipients.Count() == 0)
        throw EIdSMTPError(QStringLiteral("the message has no recipient"));
    if (!isSafeAddress(message.From.Address))
        throw EIdSMTPError(QStringLiteral("\"%1\" is not a valid sender address").arg(message.From.Address));
    for (const TIdEmailAddressItem &r : message.Recipients.Items())
        if (!isSafeAddress(r.Address))
            throw EIdSMTPError(QStringLiteral("\"%1\" is not a valid e-mail address").arg(r.Address));

    CurlHandle curl;
    if (!curl.h)
        throw EIdSMTPError(QStringLiteral("the mail library could not start"));
    CURL *h = curl.h;

    const QString host = Host.trimmed();
    const bool ipv6 = host.contains(QLatin1Char(':'));
    const bool implicitTls = UseTLS == TIdUseTLS::utUseImplicitTLS;
    const QByteArray url = (implicitTls ? "smtps://" : "smtp://") + (ipv6 ? '[' + host.toLatin1() + ']' : host.toLatin1()) + ':' +
                           QByteArray::number(Port) + '/' + greetingName();
    Transfer t;
    // The message is encoded in full before connecting, dated at the moment of sending.
    t.data = message.Encode(QDateTime::currentDateTime());
    t.cancelled = &cancelled_;
    t.connectTimeout = std::max(1, ConnectTimeout);
    char error[CURL_ERROR_SIZE] = {0};

    const QByteArray from = '<' + message.From.Address.toUtf8() + '>';
    for (const TIdEmailAddressItem &r : message.Recipients.Items())
        curl.recipients = curl_slist_append(curl.recipients, ('<' + r.Address.toUtf8() + '>').constData());
    const QByteArray user = Username.toUtf8(), password = Password.toUtf8();
    // The name is copied under the lock so that a concurrent SetSmtpExtraCAFile cannot change it
    // while it is read.
    QByteArray caFile;
    {
        QMutexLocker lock(&caMutex);
        caFile = QFile::encodeName(extraCAFile);
    }

    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, curl.recipients);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readData);
    curl_easy_setopt(h, CURLOPT_READDATA, &t);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(t.data.size()));
    // Implicit TLS requires TLS from the start. Otherwise CURLUSESSL_TRY uses STARTTLS when the
    // server offers it and goes on in plain text when it does not.
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(implicitTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    QByteArray diversion;
    if (divertedPort.load() == Port && divertedTo.load() > 0) {
        // The host is left empty on both sides, so the connection keeps its host and only changes
        // port. For example, Port 25 diverted to 2525 gives ":25::2525".
        diversion = ':' + QByteArray::number(Port) + "::" + QByteArray::number(divertedTo.load());
        curl.connectTo = curl_slist_append(curl.connectTo, diversion.constData());
        curl_easy_setopt(h, CURLOPT_CONNECT_TO, curl.connectTo);
    }
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    // A login happens only when an authentication type is chosen and a user name is given. It uses
    // the LOGIN mechanism.
    if (AuthType != TIdSMTPAuthenticationType::satNone && !Username.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
    // The connection itself is bounded by openSocket. What libcurl counts as connecting goes on to the
    // greeting, EHLO, the TLS handshake and the login: each of those waits for an answer of the server.
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &t);
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, socketReady);
    const int readTimeout = std::max(1, ReadTimeout);
    // libcurl's connect phase also covers the greeting, EHLO, TLS and login, so it gets the read
    // time-out on top. For example, 10000 + 30000 allows 40000 ms.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connectTimeout) + readTimeout);
    // This option takes whole seconds, so it rounds up: 1500 ms becomes 2 s.
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>((readTimeout + 999) / 1000));
    // Bounds the whole send. A value of 0 means no limit for libcurl.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(Timeout));
    // Keeps libcurl from using signals, which could reach other threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // The transfer-info callback, and with it cancelling, runs only when progress is not switched
    // off.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, debug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &t);
    // The debug callback is called only in verbose mode, so without this no server reply would be
    // collected.
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);

    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OK)
        return;
    // Cancelling while connecting fails inside openSocket and gives a connection error, not an
    // abort code. So the flag is checked as well.
    if (rc == CURLE_ABORTED_BY_CALLBACK || cancelled_.load())
        throw EIdSMTPError(QStringLiteral("sending was called off"));
    QString text = QString::fromUtf8(error).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(rc));
    // A connection that never opened is reported with openSocket's reason. A time-out with no
    // reply at all means the server accepted the connection but stayed silent, bounded by the
    // smaller of the read and total time-outs.
    if (!t.connected && !t.connectError.isEmpty())
        text = QStringLiteral("could not connect to the mail server: ") + t.connectError;
    else if (rc == CURLE_OPERATION_TIMEDOUT && t.lastReply.isEmpty())
        text = QStringLiteral("the mail server took the connection but did not answer within %1 s (timed out)")
                   .arg(QString::number(std::min(readTimeout, Timeout) / 1000.0));
    // The server and port are added unless the message already names the host.
    const QString where = QStringLiteral(" (%1 port %2)").arg(host).arg(Port);
    if (!text.contains(host))
        text += where;
    // The server's own answer, when the failure was a refusal.
    const QString reply = t.lastReply;
    // Only 4xx and 5xx replies are refusals, so only those are quoted.
    if (!reply.isEmpty() && (reply.startsWith(QLatin1Char('4')) || reply.startsWith(QLatin1Char('5'))))
        text += QStringLiteral(". The server answered: ") + reply;
    throw EIdSMTPError(text);
}
