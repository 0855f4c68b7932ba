// Prints and mails a realistic shopping list for a person to look at. Not part of the normal run:
// start it with --gtest_also_run_disabled_tests --gtest_filter='*PrintAndMail*'; the printout
// (shopping_list.pdf) and the message as the server received it (shopping_list.eml) go to
// $LARDERLY_SHOTS (default /tmp). Look at the PDF with `pdftoppm -png shopping_list.pdf page`.
#include "ProgramHarness.h"
#include "SmtpTestServer.h"
#include "uEmail.h"

#include "print/TPrinter.h"

#include <QToolButton>

namespace {

class PrintMailShotTest : public ProgramTest {};

TEST_F(PrintMailShotTest, DISABLED_PrintAndMail) {
    const QString out = qEnvironmentVariable("LARDERLY_SHOTS", "/tmp") + "/";
    WriteLists({"Dairy", "Fresh fruit", "Bakery", "Dry goods", "Frozen", "Cleaning"},
               {"Corner Shop", "Market Stall"});
    WriteSettings("0");
    Start();
    const char *names[] = {"Milk",  "Butter", "Cheddar",     "Crème fraîche", "Eggs",
                           "Cream", "Feta",   "Kefir",       "Ricotta",       "Mozzarella",
                           "Skyr",  "Quark",  "Goat cheese", "Sour cream",    "Fish & <Chips>"};
    const QStringList departments = AppConfig->Departments;
    int n = 0;
    for (const QString &dept : departments)
        for (const char *name : names)
            AddItemRow("0", dept,
                       QString::fromUtf8(name) + (dept == "Dairy" ? "" : " (" + dept.toLower() + ")"),
                       QString::number(1 + n++ % 5));
    Form1->StoreListClick();

    if (!Printer()->HasPrinter())
        dialogs->fileAnswers.push_back(out + "shopping_list.pdf");
    else
        Printer()->SetOutputFileName(out + "shopping_list.pdf");
    Child<QToolButton>(Form1, "SpeedButton3")->click();
    EXPECT_EQ(dialogs->Messages().value(0), "2 pages printed") << dialogs->Errors().join("|").toStdString();

    SmtpTestServer server;
    ASSERT_GT(server.Port(), 0);
    AppConfig->SmtpHost = "127.0.0.1";
    AppConfig->SmtpPort = QString::number(server.Port());
    AppConfig->SmtpEmailAddress = "shop@larderly.test";
    AppConfig->ShopListEmail = "Ann Buyer <ann@example.org>; bob@example.org";
    QToolButton *mail = Child<QToolButton>(Form1, "btnEmail");
    mail->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mail->isEnabled(); }, 20000));
    ASSERT_EQ(server.Messages().size(), 1u) << dialogs->Messages().join("|").toStdString();
    Put(out + "shopping_list.eml", server.Messages()[0]["data"].toString().toUtf8());
}

} // namespace
