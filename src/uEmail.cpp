#include "uEmail.h"

#include "uConfigIni.h"
#include "uDB.h"
#include "uPage.h"

#include "dialogs/Dialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QToolTip>
#include <QWidget>
#include <thread>

TEmail *AppEmail = nullptr;

namespace {

const QString kNotSent = QStringLiteral("The shopping list could not be sent: ");
constexpr int kImplicitTlsPort = 465;

QString upperAtoZ(QString text) {
    for (QChar &c : text)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - ('a' - 'A'));
    return text;
}

// One send of the mail command, owned by the mail button. The send runs on a thread of its own; when
// it ends the button comes back. If the button goes first (the program closes), the send is called off
// and waited for, so nothing is left running and nothing reaches a window that is gone.
class MailJob : public QObject {
  public:
    // Throws, changing nothing, when the thread cannot be started.
    MailJob(QWidget *button, TEmail *email) : QObject(button), button_(button), email_(email) {
        thread_ = std::thread([this] {
            QString error;
            try {
                email_->Deliver();
            } catch (const Exception &e) {
                error = e.Message();
            } catch (const std::exception &e) {
                error = QString::fromLocal8Bit(e.what());
            }
            QMetaObject::invokeMethod(
                this, [this, error] { finished(error); }, Qt::QueuedConnection);
        });
        // The end of the send is queued to this thread, so it cannot come before these.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        button_->setEnabled(false);
    }
    ~MailJob() override {
        if (thread_.joinable()) {
            email_->Cancel();
            thread_.join();
            release();
        }
    }

  private:
    void release() {
        if (AppEmail == email_)
            AppEmail = nullptr;
        delete email_;
        email_ = nullptr;
        QApplication::restoreOverrideCursor();
    }
    void finished(const QString &error) {
        thread_.join();
        release();
        QWidget *button = button_;
        deleteLater();
        if (!button)
            return;
        button->setEnabled(true);
        if (!error.isEmpty())
            ShowMessage(kNotSent + error);
        else
            QToolTip::showText(button->mapToGlobal(QPoint(0, -button->height())),
                               QStringLiteral("The shopping list was sent."), button);
    }
    QPointer<QWidget> button_;
    TEmail *email_;
    std::thread thread_;
};

} // namespace

void TEmail::Prepare(const QString &Recipient, const QString &Subject, const QString &Body,
                     const QString &AttachmentFile) {
    MailMessage = std::make_unique<TIdMessage>();
    SmtpClient = std::make_unique<TIdSMTP>();
    if (!AttachmentFile.isEmpty() && QFileInfo::exists(AttachmentFile)) {
        try {
            MailMessage->AddAttachment(AttachmentFile);
        } catch (const Exception &) {
            // The message goes without the file.
        }
    }
    MailMessage->ContentType = QStringLiteral("text/html");
    MailMessage->CharSet = QStringLiteral("UTF-8");
    MailMessage->Body = QStringList{Body};
    MailMessage->From.Address = AppConfig->SmtpEmailAddress.trimmed();
    MailMessage->Recipients.SetEMailAddresses(Recipient);
    MailMessage->Subject = Subject;
    MailMessage->Priority = TIdMessagePriority::mpNormal;
    MailMessage->ReceiptRecipient.clear();

    SmtpClient->AuthType = TIdSMTPAuthenticationType::satDefault;
    SmtpClient->Username = AppConfig->SmtpUserId;
    SmtpClient->Password = AppConfig->SmtpPassword;
    SmtpClient->Host = AppConfig->SmtpHost.trimmed();
    SmtpClient->Port = SmtpPortNumber(AppConfig->SmtpPort);
    // Port 465 is the mail submission service that speaks TLS from the first byte.
    SmtpClient->UseTLS = SmtpClient->Port == kImplicitTlsPort ? TIdUseTLS::utUseImplicitTLS : TIdUseTLS::utUseExplicitTLS;

    // A fresh installation has no sender address: servers refuse such mail, so nothing is tried.
    if (MailMessage->From.Address.isEmpty())
        throw EIdSMTPError(QStringLiteral("no sender address is set. Enter it in Settings > Preferences, on the "
                                          "Email page, under \"E-mail Address:\"."));
    if (MailMessage->Recipients.Count() == 0)
        throw EIdSMTPError(QStringLiteral(
            "no recipient address is set (the shopping list e-mail address of the settings)."));
    if (SmtpClient->Host.isEmpty())
        throw EIdSMTPError(QStringLiteral("no mail server is set (the SMTP host of the settings)."));
}

void TEmail::Deliver() {
    SmtpClient->Connect();
    SmtpClient->Send(*MailMessage);
    SmtpClient->Disconnect();
}

void TEmail::Send(const QString &Recipient, const QString &Subject, const QString &Body,
                  const QString &AttachmentFile) {
    Prepare(Recipient, Subject, Body, AttachmentFile);
    Deliver();
}

void TEmail::Cancel() {
    if (SmtpClient)
        SmtpClient->Cancel();
}

int SmtpPortNumber(const QString &setting) {
    bool ok = false;
    const int port = setting.trimmed().toInt(&ok);
    return ok && port > 0 && port <= 65535 ? port : 25;
}

QString ShoppingListSubject(const QString &storeName, const QDateTime &when) {
    const QLocale locale;
    const QTime t = when.time();
    const int hour = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    return QStringLiteral("Shopping List :") + upperAtoZ(storeName) + QLatin1Char(' ') +
           locale.monthName(when.date().month(), QLocale::ShortFormat) + QLatin1Char(' ') +
           QString::number(when.date().day()) + QStringLiteral(", ") + QString::number(hour) +
           QLatin1Char(':') + QStringLiteral("%1").arg(t.minute(), 2, 10, QLatin1Char('0')) +
           QLatin1Char(' ') + (t.hour() < 12 ? locale.amText() : locale.pmText());
}

QString ShoppingListBody(const QString &memoText) {
    // The body is HTML: the list's names are text in it, so their & < > " are written as entities.
    QString text = HtmlText(memoText);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    return text.replace(QLatin1Char('\n'), QStringLiteral("<BR>"));
}

void MailShoppingList(QWidget *button, const QString &memoText) {
    if (AppEmail)
        return; // one send at a time
    auto email = std::make_unique<TEmail>();
    try {
        email->Prepare(AppConfig->ShopListEmail, ShoppingListSubject(AppConfig->StoreName, Now()),
                       ShoppingListBody(memoText), QString());
    } catch (const Exception &e) {
        ShowMessage(kNotSent + e.Message());
        return;
    }
    new MailJob(button, email.get()); // owned by the button
    AppEmail = email.release();
}
