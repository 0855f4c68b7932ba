#pragma once
// The one base of every error the program throws. The top-level handler shows Message() as it is.
#include <QString>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString &Message() const noexcept { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// A number or text conversion that failed (e.g. a non-numeric value written into a Float field).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A command the user called off (for instance by cancelling a file dialog it needed). It ends the
// command like any error, but the top-level handler shows nothing.
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

// A broken assumption of the program itself (a programming error), with the place it was found.
class EAssertionFailed : public Exception {
public:
    using Exception::Exception;
};
