#pragma once
// The SMTP client: sends a TIdMessage through a mail server. STARTTLS is used whenever the server
// offers it (or TLS from the first byte, as servers on port 465 expect), AUTH LOGIN when a user name is
// set; connecting, the server's answers and the whole exchange are bounded by time-outs of their own,
// and a send can be called off from another thread.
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

// How the exchange is secured: STARTTLS when the server offers it, or TLS from the first byte on
// (the "smtps" service, port 465).
enum class TIdUseTLS { utUseExplicitTLS, utUseImplicitTLS };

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
    TIdUseTLS UseTLS = TIdUseTLS::utUseExplicitTLS;
    // Time allowed to open the connection (the server's address answering) and nothing more; each
    // answer of the server, its greeting included (some servers pause before greeting), gets
    // ReadTimeout; the whole exchange gets Timeout.
    int ConnectTimeout = 5000; // ms
    int ReadTimeout;           // ms; 30 s unless changed for the process (see SetSmtpReadTimeout)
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
// The ReadTimeout new clients start with (tests shorten it); 0 restores the 30 s.
void SetSmtpReadTimeout(int ms);
// Tests: connections to port `port` of any host go to port `actualPort` of that host instead (a test
// server cannot take the mail ports themselves); 0 as `actualPort` ends the diversion.
void SetSmtpPortDiversion(int port, int actualPort);
