#include "mail/TIdSMTP.h"

#include "mail/TIdMessage.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QSysInfo>
#include <cctype>
#include <cstring>
#include <curl/curl.h>
#include <mutex>

namespace {

QMutex caMutex;
QString extraCAFile;

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// An address as it goes into MAIL FROM and RCPT TO: nothing that could end or bend the command.
bool isSafeAddress(const QString &address) {
    for (QChar c : address)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c == QLatin1Char('<') || c == QLatin1Char('>'))
            return false;
    return true;
}

bool isSafeHost(const QString &host) {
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
    QByteArray name = QSysInfo::machineHostName().toLatin1();
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'))
            return "localhost";
    return name.isEmpty() ? QByteArray("localhost") : name;
}

struct Transfer {
    QByteArray data;
    qsizetype sent = 0;
    const std::atomic<bool> *cancelled = nullptr;
    QByteArray line;   // the server's reply line being received
    QStringList reply; // the lines of the reply being received
    QString lastReply; // the server's last complete reply
};

size_t readData(char *buffer, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const size_t n = std::min(size * count, static_cast<size_t>(t->data.size() - t->sent));
    memcpy(buffer, t->data.constData() + t->sent, n);
    t->sent += static_cast<qsizetype>(n);
    return n;
}

int progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer *>(user)->cancelled->load() ? 1 : 0;
}

// Collects the server's replies, so that a failure can name the server's own answer.
int debug(CURL *, curl_infotype type, char *data, size_t size, void *user) {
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

struct CurlHandle {
    CURL *h = curl_easy_init();
    curl_slist *recipients = nullptr;
    ~CurlHandle() {
        curl_slist_free_all(recipients);
        if (h)
            curl_easy_cleanup(h);
    }
};

} // namespace

void SetSmtpExtraCAFile(const QString &pemFile) {
    QMutexLocker lock(&caMutex);
    extraCAFile = pemFile;
}

TIdSMTP::TIdSMTP() {
    globalInit();
}

TIdSMTP::~TIdSMTP() = default;

void TIdSMTP::Connect() {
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
    const QByteArray url = "smtp://" + (ipv6 ? '[' + host.toLatin1() + ']' : host.toLatin1()) + ':' +
                           QByteArray::number(Port) + '/' + greetingName();
    Transfer t;
    t.data = message.Encode(QDateTime::currentDateTime());
    t.cancelled = &cancelled_;
    char error[CURL_ERROR_SIZE] = {0};

    const QByteArray from = '<' + message.From.Address.toUtf8() + '>';
    for (const TIdEmailAddressItem &r : message.Recipients.Items())
        curl.recipients = curl_slist_append(curl.recipients, ('<' + r.Address.toUtf8() + '>').constData());
    const QByteArray user = Username.toUtf8(), password = Password.toUtf8();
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
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    if (AuthType != TIdSMTPAuthenticationType::satNone && !Username.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeout));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(Timeout));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, debug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &t);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);

    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OK)
        return;
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        throw EIdSMTPError(QStringLiteral("sending was called off"));
    QString text = QString::fromUtf8(error).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(rc));
    const QString where = QStringLiteral(" (%1 port %2)").arg(host).arg(Port);
    if (!text.contains(host))
        text += where;
    // The server's own answer, when the failure was a refusal.
    const QString reply = t.lastReply;
    if (!reply.isEmpty() && (reply.startsWith(QLatin1Char('4')) || reply.startsWith(QLatin1Char('5'))))
        text += QStringLiteral(". The server answered: ") + reply;
    throw EIdSMTPError(text);
}
