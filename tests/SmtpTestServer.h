#pragma once
// A real SMTP server for a test: tests/smtp_server.py (Debian's python3-aiosmtpd) started on
// 127.0.0.1 with a port of the system's choosing, storing each message it accepts; it stops when the
// test lets go of it.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

class SmtpTestServer {
  public:
    // extraArgs: "--tls" cert key, "--auth" user password, "--silent".
    explicit SmtpTestServer(const QStringList &extraArgs = {}) {
        const QString script = QStringLiteral(LARDERLY_TEST_DATA "/../smtp_server.py");
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{script, QStringLiteral("--store"), store_.path()} + extraArgs);
        if (!process_.waitForStarted(10000))
            return;
        QByteArray line;
        (void)QTest::qWaitFor(
            [&] {
                process_.waitForReadyRead(50);
                line += process_.readAllStandardOutput();
                return line.contains('\n') || process_.state() != QProcess::Running;
            },
            20000);
        port_ = line.trimmed().toInt();
    }
    ~SmtpTestServer() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    // 0 when the server did not come up.
    int Port() const { return port_; }
    QString Errors() { return QString::fromUtf8(process_.readAllStandardError()); }

    // How many connections a --silent server has taken so far.
    int Connections() const {
        return static_cast<int>(
            QDir(store_.path()).entryList({QStringLiteral("connection-*")}, QDir::Files).size());
    }

    // The messages received so far, in order: mail_from, rcpt_tos, data (the raw message), tls,
    // auth_mechanism, login, and the parts Python's email package read from it: subject, from, to,
    // date, message_id, content_type, charset, transfer_encoding, body (decoded).
    std::vector<QJsonObject> Messages() const {
        std::vector<QJsonObject> out;
        for (int n = 1;; ++n) {
            QFile f(store_.filePath(QStringLiteral("%1.json").arg(n)));
            if (!f.open(QIODevice::ReadOnly))
                return out;
            out.push_back(QJsonDocument::fromJson(f.readAll()).object());
        }
    }

  private:
    QTemporaryDir store_;
    QProcess process_;
    int port_ = 0;
};

// A throw-away self-signed certificate for 127.0.0.1, made with openssl in `folder`.
inline bool MakeTestCertificate(const QString &folder, QString &cert, QString &key) {
    cert = folder + QStringLiteral("/cert.pem");
    key = folder + QStringLiteral("/key.pem");
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "1",
             "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    return p.waitForFinished(60000) && p.exitCode() == 0 && QFile::exists(cert);
}
