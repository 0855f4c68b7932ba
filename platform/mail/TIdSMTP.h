#pragma once
// The SMTP client: sends a TIdMessage through a mail server. STARTTLS is used whenever the server
// offers it, AUTH LOGIN when a user name is set; connecting and the whole exchange are bounded by
// time-outs, and a send can be called off from another thread.
#include "core/Exception.h"

#include <QString>
#include <atomic>

class TIdMessage;

// A failed connection or delivery; the text names the connection error or the server's answer.
class EIdSMTPError : public Exception {
  public:
    using Exception::Exception;
};

enum class TIdSMTPAuthenticationType { satNone, satDefault /* the LOGIN mechanism */ };

class TIdSMTP {
  public:
    TIdSMTP();
    ~TIdSMTP();
    TIdSMTP(const TIdSMTP &) = delete;
    TIdSMTP &operator=(const TIdSMTP &) = delete;

    TIdSMTPAuthenticationType AuthType = TIdSMTPAuthenticationType::satNone;
    QString Username;
    QString Password;
    QString Host;
    int Port = 25;
    // Time allowed to reach the server and be greeted, and for the whole exchange.
    int ConnectTimeout = 5000; // ms
    int Timeout = 60000;       // ms

    // Checks that a server is set and readies the connection; the connection itself is opened, secured
    // and logged into by Send, in one exchange with the server. Throws EIdSMTPError.
    void Connect();
    bool Connected() const { return connected_; }
    // Delivers the message to every recipient. Throws EIdSMTPError naming what went wrong.
    void Send(const TIdMessage &message);
    void Disconnect();
    // Calls off a running Send as soon as possible; safe from any thread.
    void Cancel() { cancelled_ = true; }

  private:
    bool connected_ = false;
    std::atomic<bool> cancelled_{false};
};

// The certificates to trust instead of the system's, for a server with a certificate authority of its
// own (tests use a throw-away one). Empty: the system's.
void SetSmtpExtraCAFile(const QString &pemFile);
