#pragma once
// One e-mail message: sender, recipients, subject, body and attached files, and its encoding as the
// text sent to a mail server (UTF-8 throughout, the body base64 so that lines of any length travel).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

// One address with an optional display name.
struct TIdEmailAddressItem {
    QString Name;
    QString Address;
    // "Name <address>" for a header, the name encoded when it is not plain ASCII.
    QByteArray HeaderText() const;
};

// A list of addresses, filled from one text such as "a@x.org; b@y.org" or "Ann <a@x.org>, b@y.org".
class TIdEmailAddressList {
  public:
    // Replaces the list by the addresses of `text`: split on ';' and ',' outside quotes and angle
    // brackets; from "Name <address>" the address in the brackets; empty parts skipped.
    void SetEMailAddresses(const QString &text);
    int Count() const { return static_cast<int>(items_.size()); }
    const TIdEmailAddressItem &operator[](int i) const { return items_.at(static_cast<size_t>(i)); }
    const std::vector<TIdEmailAddressItem> &Items() const { return items_; }

  private:
    std::vector<TIdEmailAddressItem> items_;
};

enum class TIdMessagePriority { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

class TIdMessage {
  public:
    QString ContentType = QStringLiteral("text/plain");
    QString CharSet = QStringLiteral("UTF-8");
    QStringList Body;
    TIdEmailAddressItem From;
    TIdEmailAddressList Recipients;
    QString Subject;
    TIdMessagePriority Priority = TIdMessagePriority::mpNormal;
    // Where a read receipt goes; empty asks for none.
    QString ReceiptRecipient;

    // Attaches a file; throws Exception when it cannot be read.
    void AddAttachment(const QString &fileName);
    int AttachmentCount() const { return static_cast<int>(attachments_.size()); }

    // The message as sent: headers (Date, From, To, Subject, Message-ID, MIME) and the encoded body,
    // lines ended by CR LF.
    QByteArray Encode(const QDateTime &date) const;

  private:
    struct Attachment {
        QString fileName;
        QByteArray data;
    };
    std::vector<Attachment> attachments_;
};

// A text for a mail header: as it is when it is printable ASCII, else as UTF-8 encoded words.
QByteArray EncodeHeaderText(const QString &text);
// The date as mail headers write it: "Sat, 12 Dec 2026 14:35:01 +0100".
QByteArray MailDate(const QDateTime &date);
