#pragma once
// Mailing the shopping list: TEmail builds one HTML message from the settings and sends it through the
// SMTP server of the settings; the mail command runs the send beside the user interface and tells the
// user when the list did not go out, and why.
#include "mail/TIdMessage.h"
#include "mail/TIdSMTP.h"

#include <QDateTime>
#include <QString>
#include <memory>

class QWidget;

class TEmail {
  public:
    std::unique_ptr<TIdMessage> MailMessage;
    std::unique_ptr<TIdSMTP> SmtpClient;

    // Builds the message and the client, then connects, sends and disconnects. Throws EIdSMTPError
    // naming the connection error or the server's answer when the message did not go out.
    void Send(const QString &Recipient, const QString &Subject, const QString &Body,
              const QString &AttachmentFile);

    // The two halves of Send. Prepare reads the settings (user-interface thread); it throws
    // EIdSMTPError when there is no recipient or no server, before any attempt. Deliver talks to the
    // server and may run on another thread.
    void Prepare(const QString &Recipient, const QString &Subject, const QString &Body,
                 const QString &AttachmentFile);
    void Deliver();
    // Calls off a running Deliver; safe from any thread.
    void Cancel();
};

// The mail command's sender while a send is under way, else null.
extern TEmail *AppEmail;

// The SMTP port of a port setting: the number, or 25 when it is not one.
int SmtpPortNumber(const QString &setting);
// "Shopping List :STORE #1 Mar 5, 3:07 PM": the store name with a to z upper-cased, then the moment
// with the locale's short month name and AM/PM designator.
QString ShoppingListSubject(const QString &storeName, const QDateTime &when);
// The memo's text as the HTML body: & < > " as entities (HtmlText), every line end as "<BR>", the last
// line ended too; nothing else changed.
QString ShoppingListBody(const QString &memoText);

// The mail command: mails the memo's text to the shopping-list address. `button` is disabled and the
// busy cursor shown until the send has ended; a failure is shown with its reason. The send runs off the
// user-interface thread and is called off if the button goes away (the program closes) meanwhile.
void MailShoppingList(QWidget *button, const QString &memoText);
