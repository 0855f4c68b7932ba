// Mailing the shopping list: the message as a real SMTP server (aiosmtpd, started by each test) and
// Python's email package read it, AUTH LOGIN, STARTTLS, the failures the user is told about, and the
// send running beside the window.
#include "uEmail.h"
#include "ProgramHarness.h"
#include "SmtpTestServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QStringList strings(const QJsonValue &v) {
    QStringList out;
    for (const QJsonValue &x : v.toArray())
        out << x.toString();
    return out;
}

// A port of 127.0.0.1 that refuses connections for as long as it is held: the socket is bound but
// never listens, so no other process (tests run side by side) can take the port meanwhile.
class ClosedPort {
  public:
    ClosedPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~ClosedPort() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;
    int Port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A port of 127.0.0.1 whose connections never complete: it listens with no room for waiting
// connections and one connection already fills that room, so further attempts get no answer.
class FullPort {
  public:
    FullPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd_, 0) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (filler_ >= 0 && ::connect(filler_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~FullPort() {
        for (int fd : {filler_, fd_})
            if (fd >= 0)
                ::close(fd);
    }
    FullPort(const FullPort &) = delete;
    FullPort &operator=(const FullPort &) = delete;
    int Port() const { return port_; }

  private:
    int fd_ = -1, filler_ = -1;
    int port_ = 0;
};

TEST(EmailTextTest, SubjectNamesTheStoreAndTheMoment) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDate march5(2027, 3, 5);
    EXPECT_EQ(ShoppingListSubject("Store #1", QDateTime(march5, QTime(15, 7))),
              "Shopping List :STORE #1 Mar 5, 3:07 PM");
    EXPECT_EQ(ShoppingListSubject("Café Nord", QDateTime(march5, QTime(0, 5))),
              "Shopping List :CAFé NORD Mar 5, 12:05 AM");
    EXPECT_EQ(ShoppingListSubject("", QDateTime(QDate(2027, 12, 31), QTime(12, 59))),
              "Shopping List : Dec 31, 12:59 PM");
    // The locale's own month names and designators.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ShoppingListSubject("Nord", QDateTime(march5, QTime(9, 30))),
              "Shopping List :NORD " + QLocale().monthName(3, QLocale::ShortFormat) + " 5, 9:30 " +
                  QLocale().amText());
    QLocale::setDefault(QLocale::c());
}

TEST(EmailTextTest, BodyEndsEveryLineWithBR) {
    EXPECT_EQ(ShoppingListBody("      Shopping List \n      North\n2x Milk"),
              "      Shopping List <BR>      North<BR>2x Milk<BR>");
    EXPECT_EQ(ShoppingListBody(""), "");
    EXPECT_EQ(ShoppingListBody("a\r\nb\n"), "a<BR>b<BR>");
    // Names are text in the HTML body; the line ends stay the only markup.
    EXPECT_EQ(ShoppingListBody("1x Fish & <Chips>\n\n"), "1x Fish &amp; &lt;Chips&gt;<BR><BR>");
    EXPECT_EQ(ShoppingListBody("1x <b>Brie</b> & \"Cam\" </table>\r\n2x Tea"),
              "1x &lt;b&gt;Brie&lt;/b&gt; &amp; &quot;Cam&quot; &lt;/table&gt;<BR>2x Tea<BR>");
}

TEST(EmailTextTest, PortSettingIsANumberOr25) {
    for (const auto &[setting, port] : std::vector<std::pair<QString, int>>{{"587", 587},
                                                                            {"25", 25},
                                                                            {" 2525 ", 2525},
                                                                            {"", 25},
                                                                            {"abc", 25},
                                                                            {"58x", 25},
                                                                            {"0", 25},
                                                                            {"70000", 25}})
        EXPECT_EQ(SmtpPortNumber(setting), port) << setting.toStdString();
}

TEST(EmailTextTest, RecipientsAreSplitFromOneText) {
    struct Case {
        QString text;
        QStringList addresses, names;
    };
    for (const Case &c : std::vector<Case>{
             {"a@x.org; b@y.org", {"a@x.org", "b@y.org"}, {"", ""}},
             {"Ann <a@x.org>, b@y.org", {"a@x.org", "b@y.org"}, {"Ann", ""}},
             {"\"Doe, Ann\" <a@x.org>;Bob Ray<b@y.org>", {"a@x.org", "b@y.org"}, {"Doe, Ann", "Bob Ray"}},
             {" ; ,a@x.org,, ", {"a@x.org"}, {""}},
             {"", {}, {}},
         }) {
        TIdEmailAddressList list;
        list.SetEMailAddresses(c.text);
        QStringList addresses, names;
        for (const TIdEmailAddressItem &i : list.Items()) {
            addresses << i.Address;
            names << i.Name;
        }
        EXPECT_EQ(addresses, c.addresses) << c.text.toStdString();
        EXPECT_EQ(names, c.names) << c.text.toStdString();
    }
}

// The program started against a test server, with the mail settings pointing at it.
class MailTest : public ProgramTest {
  protected:
    std::unique_ptr<SmtpTestServer> server;
    QToolButton *button = nullptr;

    void startProgram(const QStringList &serverArgs = {}) {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        server = std::make_unique<SmtpTestServer>(serverArgs);
        ASSERT_GT(server->Port(), 0) << server->Errors().toStdString();
        WriteLists({"Dairy"}, {"North"});
        WriteSettings("0");
        Start();
        AppConfig->StoreName = "Corner Shop";
        AppConfig->SmtpHost = "127.0.0.1";
        AppConfig->SmtpPort = QString::number(server->Port());
        AppConfig->SmtpEmailAddress = "shop@larderly.test";
        AppConfig->ShopListEmail = "Ann <ann@example.org>; bob@example.org";
        button = Child<QToolButton>(Form1, "btnEmail");
        SetClockForTests([] { return QDateTime(QDate(2027, 3, 5), QTime(15, 7)); });
    }
    // Clicks Mail and waits until the send has ended (the button comes back).
    void TearDown() override {
        ProgramTest::TearDown();
        QLocale::setDefault(QLocale::c());
        SetSmtpReadTimeout(0);
        SetSmtpPortDiversion(465, 0);
        SetSmtpExtraCAFile(QString());
    }
    void mail() {
        button->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 20000));
        EXPECT_EQ(AppEmail, nullptr);
    }
    QString failure() const {
        const QStringList m = dialogs.dialogs.Messages();
        return m.isEmpty() ? QString() : m.last();
    }
};

TEST_F(MailTest, ListArrivesAsTheShopOwnerWroteIt) {
    startProgram();
    AddItemRow("0", "Dairy", "Crème fraîche", "2");
    AddItemRow("0", "Dairy", "<b>Brie</b> & \"Cam\" </table>", "1");
    Form1->StoreList->click();
    const QString memo = Form1->ShopList->toPlainText();
    mail();
    EXPECT_TRUE(dialogs->Messages().isEmpty()) << failure().toStdString(); // success is quiet
    const std::vector<QJsonObject> got = server->Messages();
    ASSERT_EQ(got.size(), 1u);
    const QJsonObject &m = got[0];
    EXPECT_EQ(m["mail_from"].toString(), "shop@larderly.test");
    EXPECT_EQ(strings(m["rcpt_tos"]), (QStringList{"ann@example.org", "bob@example.org"}));
    EXPECT_EQ(strings(m["to"]), (QStringList{"ann@example.org", "bob@example.org"}));
    EXPECT_EQ(m["subject"].toString(), "Shopping List :CORNER SHOP Mar 5, 3:07 PM");
    EXPECT_EQ(m["content_type"].toString(), "text/html");
    EXPECT_EQ(m["charset"].toString(), "utf-8");
    EXPECT_EQ(m["transfer_encoding"].toString(), "base64");
    // The names are text in the HTML body: the hostile one bolds nothing and closes nothing.
    const QString body = "      Shopping List <BR>      North<BR><BR>------DAIRY-----<BR>"
                         "1x &lt;b&gt;Brie&lt;/b&gt; &amp; &quot;Cam&quot; &lt;/table&gt;<BR>2x Crème fraîche<BR>";
    EXPECT_EQ(ShoppingListBody(memo).toStdString(), body.toStdString());
    EXPECT_EQ(m["body"].toString().toStdString(), body.toStdString());
    EXPECT_FALSE(m["date"].isNull());
    EXPECT_TRUE(m["message_id"].toString().endsWith("@larderly.test>"))
        << m["message_id"].toString().toStdString();
    EXPECT_FALSE(m["tls"].toBool());
}

TEST_F(MailTest, UnicodeSubjectLongBodyAndHandTypedText) {
    startProgram();
    AppConfig->StoreName = "Bäckerei Süd";
    AppConfig->ShopListEmail = "\"Doe, Ann\" <ann@example.org>";
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("%1x Äpfel Nr. %1 — typed by hand").arg(i);
    Form1->ShopList->setPlainText(lines.join('\n'));
    mail();
    ASSERT_EQ(server->Messages().size(), 1u) << failure().toStdString();
    const QJsonObject m = server->Messages()[0];
    EXPECT_EQ(m["subject"].toString(), "Shopping List :BäCKEREI SüD Mar 5, 3:07 PM");
    EXPECT_EQ(strings(m["rcpt_tos"]), QStringList{"ann@example.org"});
    EXPECT_EQ(strings(m["to_names"]), QStringList{"Doe, Ann"});
    EXPECT_EQ(m["body"].toString(), lines.join("<BR>") + "<BR>");
}

// A long list goes into the memo in slices; mailed at once, it arrives whole.
TEST_F(MailTest, ALongListMailedRightAfterItIsBuiltArrivesWhole) {
    startProgram();
    QStringList rows;
    for (int i = 0; i < 600; ++i)
        rows << QString("('0', 'Dairy', 'Cheese %1', %2)").arg(i, 3, 10, QChar('0')).arg(1 + i % 3);
    Exec("insert into item (Store, Department, item_name, Count_New) values " + rows.join(','));
    AppConfig->ShopListEmail = "ann@example.org";
    Form1->StoreList->click();
    ASSERT_TRUE(Form1->ShopList->Filling());
    mail();
    ASSERT_EQ(server->Messages().size(), 1u) << failure().toStdString();
    QString body = "      Shopping List <BR>      North<BR><BR>------DAIRY-----<BR>";
    for (int i = 0; i < 600; ++i)
        body += QString("%2x Cheese %1<BR>").arg(i, 3, 10, QChar('0')).arg(1 + i % 3);
    EXPECT_EQ(server->Messages()[0]["body"].toString().toStdString(), body.toStdString());
}

TEST_F(MailTest, LogsInWithAuthLoginWhenAUserIsSet) {
    startProgram({"--auth", "ann", "s3cret"});
    AppConfig->SmtpUserId = "ann";
    AppConfig->SmtpPassword = "wrong";
    Form1->ShopList->setPlainText("1x Tea");
    mail();
    EXPECT_TRUE(server->Messages().empty());
    EXPECT_TRUE(failure().startsWith("The shopping list could not be sent: ")) << failure().toStdString();
    EXPECT_TRUE(failure().contains("535")) << failure().toStdString(); // the server's own answer

    dialogs->ClearShown();
    AppConfig->SmtpPassword = "s3cret";
    mail();
    EXPECT_TRUE(dialogs->Messages().isEmpty()) << failure().toStdString();
    ASSERT_EQ(server->Messages().size(), 1u);
    EXPECT_EQ(server->Messages()[0]["auth_mechanism"].toString(), "LOGIN");
    EXPECT_EQ(server->Messages()[0]["login"].toString(), "ann");
    EXPECT_EQ(server->Messages()[0]["body"].toString(), "1x Tea<BR>");
}

TEST_F(MailTest, UsesStartTlsWhenTheServerOffersIt) {
    QTemporaryDir certs;
    QString cert, key;
    ASSERT_TRUE(MakeTestCertificate(certs.path(), cert, key));
    startProgram({"--tls", cert, key, "--auth", "ann", "s3cret"});
    AppConfig->SmtpUserId = "ann";
    AppConfig->SmtpPassword = "s3cret";
    Form1->ShopList->setPlainText("1x Tea");

    // A certificate nobody vouches for is a failure, not a fall-back to plain text.
    mail();
    EXPECT_TRUE(server->Messages().empty());
    EXPECT_TRUE(failure().startsWith("The shopping list could not be sent: ")) << failure().toStdString();

    dialogs->ClearShown();
    SetSmtpExtraCAFile(cert);
    mail();
    SetSmtpExtraCAFile(QString());
    EXPECT_TRUE(dialogs->Messages().isEmpty()) << failure().toStdString();
    ASSERT_EQ(server->Messages().size(), 1u);
    EXPECT_TRUE(server->Messages()[0]["tls"].toBool());
    EXPECT_EQ(server->Messages()[0]["auth_mechanism"].toString(), "LOGIN");
}

TEST_F(MailTest, ClosedPortIsAFailureWithItsReason) {
    startProgram();
    const ClosedPort closed;
    ASSERT_GT(closed.Port(), 0);
    AppConfig->SmtpPort = QString::number(closed.Port());
    Form1->ShopList->setPlainText("1x Tea");
    mail();
    EXPECT_TRUE(failure().startsWith("The shopping list could not be sent: ")) << failure().toStdString();
    EXPECT_TRUE(failure().contains(AppConfig->SmtpPort)) << failure().toStdString();
}

TEST_F(MailTest, MissingRecipientOrServerFailsWithoutAnAttempt) {
    startProgram();
    Form1->ShopList->setPlainText("1x Tea");
    AppConfig->ShopListEmail = " ; ";
    button->click();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(
        dialogs->Messages(),
        QStringList{"The shopping list could not be sent: no recipient address is set (the shopping list "
                    "e-mail address of the settings)."});
    dialogs->ClearShown();
    AppConfig->ShopListEmail = "ann@example.org";
    AppConfig->SmtpHost = "";
    button->click();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(
        dialogs->Messages(),
        QStringList{
            "The shopping list could not be sent: no mail server is set (the SMTP host of the settings)."});
    EXPECT_TRUE(server->Messages().empty());
}

// A fresh installation has no sender address: the send is refused before anything is tried, saying
// where the address is set; once it is set there, the list goes out.
TEST_F(MailTest, MissingSenderAddressIsRefusedBeforeAnyAttempt) {
    startProgram({"--silent"}); // counts every connection it is offered
    Form1->ShopList->setPlainText("1x Tea");
    for (const QString &sender : {QString(), QStringLiteral("   ")}) {
        dialogs->ClearShown();
        AppConfig->SmtpEmailAddress = sender;
        button->click();
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(AppEmail, nullptr);
        EXPECT_EQ(dialogs->Messages(),
                  QStringList{"The shopping list could not be sent: no sender address is set. Enter it in "
                              "Settings > Preferences, on the Email page, under \"E-mail Address:\"."});
    }
    QTest::qWait(100);
    EXPECT_EQ(server->Connections(), 0);
}

TEST_F(MailTest, TheSenderAddressSetInPreferencesIsUsed) {
    startProgram();
    AppConfig->SmtpEmailAddress.clear();
    Form1->ShopList->setPlainText("1x Tea");
    WhenModal([](QWidget *w) {
        auto *edit = Child<QLineEdit>(w, "smtp_emailaddress");
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), "");
        edit->setText("owner@larderly.test");
        QTest::mouseClick(Child<QPushButton>(w, "BitBtn1"), Qt::LeftButton); // "Close" saves the settings
    });
    Form1->Prefferences1->trigger();
    EXPECT_EQ(AppConfig->SmtpEmailAddress, "owner@larderly.test");
    mail();
    EXPECT_TRUE(dialogs->Messages().isEmpty()) << failure().toStdString();
    ASSERT_EQ(server->Messages().size(), 1u);
    EXPECT_EQ(server->Messages()[0]["mail_from"].toString(), "owner@larderly.test");
}

// Port 465 is the service that speaks TLS from the first byte: the list goes out over TLS there, while
// the same server reached on another port (where STARTTLS is the rule) cannot be talked to in plain text.
TEST_F(MailTest, Port465SpeaksTlsFromTheStart) {
    QTemporaryDir certs;
    QString cert, key;
    ASSERT_TRUE(MakeTestCertificate(certs.path(), cert, key));
    startProgram({"--tls-on-connect", cert, key});
    SetSmtpExtraCAFile(cert);
    Form1->ShopList->setPlainText("1x Tea");
    SetSmtpReadTimeout(1500);
    mail(); // its own port: plain SMTP, which a TLS server does not understand
    EXPECT_TRUE(server->Messages().empty());
    EXPECT_TRUE(failure().startsWith("The shopping list could not be sent: ")) << failure().toStdString();

    dialogs->ClearShown();
    SetSmtpPortDiversion(465, server->Port()); // the test server cannot take port 465 itself
    AppConfig->SmtpPort = "465";
    mail();
    EXPECT_TRUE(dialogs->Messages().isEmpty()) << failure().toStdString();
    ASSERT_EQ(server->Messages().size(), 1u);
    EXPECT_TRUE(server->Messages()[0]["tls"].toBool());
    EXPECT_EQ(server->Messages()[0]["body"].toString(), "1x Tea<BR>");
}

TEST_F(MailTest, AServerThatNeverAnswersTimesOut) {
    server = std::make_unique<SmtpTestServer>(QStringList{"--silent"});
    ASSERT_GT(server->Port(), 0);
    WriteLists({"Dairy"}, {"North"});
    Start();
    SetSmtpReadTimeout(4500); // instead of the 30 s a server is given to greet
    AppConfig->SmtpHost = "127.0.0.1";
    AppConfig->SmtpPort = QString::number(server->Port());
    AppConfig->SmtpEmailAddress = "shop@larderly.test";
    AppConfig->ShopListEmail = "ann@example.org";
    button = Child<QToolButton>(Form1, "btnEmail");
    QElapsedTimer t;
    t.start();
    button->click();
    // The window goes on while the send waits: the click has returned, the button is off until the end.
    EXPECT_FALSE(button->isEnabled());
    ASSERT_NE(AppEmail, nullptr);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 20000));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(failure().startsWith("The shopping list could not be sent: ")) << failure().toStdString();
    EXPECT_TRUE(failure().contains("timed out", Qt::CaseInsensitive)) << failure().toStdString();
    EXPECT_TRUE(failure().contains("did not answer")) << failure().toStdString();
    EXPECT_GE(t.elapsed(), 4000); // the time allowed for the greeting, not an early give-up
}

TEST_F(MailTest, ClosingTheProgramDuringASendNeitherHangsNorCrashes) {
    server = std::make_unique<SmtpTestServer>(QStringList{"--silent"});
    ASSERT_GT(server->Port(), 0);
    WriteLists({"Dairy"}, {"North"});
    Start();
    AppConfig->SmtpHost = "127.0.0.1";
    AppConfig->SmtpPort = QString::number(server->Port());
    AppConfig->SmtpEmailAddress = "shop@larderly.test";
    AppConfig->ShopListEmail = "ann@example.org";
    Child<QToolButton>(Form1, "btnEmail")->click();
    ASSERT_NE(AppEmail, nullptr);
    // The send is under way: connected, and waiting for a greeting that never comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->Connections() > 0; }, 20000));
    QElapsedTimer t;
    t.start();
    FreeProgram();
    EXPECT_LT(t.elapsed(), 3000); // called off, not waited out
    EXPECT_EQ(AppEmail, nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QCoreApplication::processEvents(); // nothing arrives for the window that is gone
    EXPECT_TRUE(dialogs->Messages().isEmpty());
}

TEST(SmtpClientTest, ServerThatNeverGreetsFailsWithinTheAnswerTimeOut) {
    SmtpTestServer server({"--silent"});
    ASSERT_GT(server.Port(), 0);
    TIdMessage m;
    m.Recipients.SetEMailAddresses("a@example.org");
    TIdSMTP smtp;
    smtp.Host = "127.0.0.1";
    smtp.Port = server.Port();
    smtp.ConnectTimeout = 500;
    smtp.ReadTimeout = 500;
    smtp.Connect();
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(smtp.Send(m), EIdSMTPError);
    EXPECT_LT(t.elapsed(), 5000);
}

// The connect time-out covers opening the connection and nothing more: a server that pauses before it
// greets (as some do, to put off senders of junk mail) gets the answer time-out, and an address that
// never takes the connection fails after the connect time-out whatever the answer time-out is.
TEST(SmtpClientTest, ConnectTimeOutCoversTheConnectionOnly) {
    SmtpTestServer slow({"--greet-delay", "1.2"});
    ASSERT_GT(slow.Port(), 0) << slow.Errors().toStdString();
    TIdMessage m;
    m.Body = QStringList{"1x Tea<BR>"};
    m.From.Address = "shop@larderly.test";
    m.Recipients.SetEMailAddresses("a@example.org");
    TIdSMTP smtp;
    smtp.Host = "127.0.0.1";
    smtp.Port = slow.Port();
    smtp.ConnectTimeout = 300;
    smtp.ReadTimeout = 10000;
    smtp.Connect();
    QElapsedTimer t;
    t.start();
    EXPECT_NO_THROW(smtp.Send(m));
    EXPECT_GE(t.elapsed(), 1000);
    ASSERT_EQ(slow.Messages().size(), 1u);
    EXPECT_EQ(slow.Messages()[0]["body"].toString(), "1x Tea<BR>");

    const FullPort full;
    ASSERT_GT(full.Port(), 0);
    smtp.Port = full.Port();
    t.restart();
    try {
        smtp.Send(m);
        ADD_FAILURE() << "a connection that never opens was taken as sent";
    } catch (const EIdSMTPError &e) {
        EXPECT_TRUE(e.Message().contains("timed out")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QString::number(full.Port()))) << e.Message().toStdString();
    }
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_LT(t.elapsed(), 3000); // the connect time-out, not the answer time-out
}

TEST(SmtpClientTest, AddressesThatCouldBendTheExchangeAreRefused) {
    SmtpTestServer server;
    ASSERT_GT(server.Port(), 0);
    TIdSMTP smtp;
    smtp.Host = "127.0.0.1";
    smtp.Port = server.Port();
    smtp.Connect();
    for (const char *to : {"a b@example.org", "a@example.org>\r\nRSET"}) {
        TIdMessage m;
        m.Recipients.SetEMailAddresses(QString::fromUtf8(to));
        EXPECT_THROW(smtp.Send(m), EIdSMTPError) << to;
    }
    TIdMessage bad;
    bad.From.Address = "me@x.org\r\nRCPT TO:<evil@x.org>";
    bad.Recipients.SetEMailAddresses("a@example.org");
    EXPECT_THROW(smtp.Send(bad), EIdSMTPError);
    EXPECT_TRUE(server.Messages().empty());
    // A display name with a line break stays inside its header.
    TIdMessage named;
    named.Recipients.SetEMailAddresses("Ann\r\nBcc: evil@x.org <a@example.org>");
    named.Body = QStringList{"hello"};
    smtp.Send(named);
    ASSERT_EQ(server.Messages().size(), 1u);
    EXPECT_EQ(strings(server.Messages()[0]["rcpt_tos"]), QStringList{"a@example.org"});
    EXPECT_FALSE(server.Messages()[0]["data"].toString().contains("\r\nBcc:"));
}

TEST(SmtpClientTest, AttachmentGoesAlong) {
    SmtpTestServer server;
    ASSERT_GT(server.Port(), 0);
    QTemporaryDir dir;
    Put(dir.filePath("list.txt"), "2x Milk\r\n");
    TIdMessage m;
    m.ContentType = "text/html";
    m.Body = QStringList{"2x Milk<BR>"};
    m.Recipients.SetEMailAddresses("a@example.org");
    m.AddAttachment(dir.filePath("list.txt"));
    EXPECT_THROW(m.AddAttachment(dir.filePath("missing.txt")), Exception);
    TIdSMTP smtp;
    smtp.Host = "127.0.0.1";
    smtp.Port = server.Port();
    smtp.Connect();
    smtp.Send(m);
    ASSERT_EQ(server.Messages().size(), 1u);
    EXPECT_EQ(strings(server.Messages()[0]["attachments"]), QStringList{"list.txt"});
    EXPECT_EQ(server.Messages()[0]["body"].toString(), "2x Milk<BR>");
}

} // namespace
