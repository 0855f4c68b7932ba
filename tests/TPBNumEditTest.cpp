// The numeric edit of prices: fixed decimals in the locale's number format, right-aligned, text that is
// no number counting as 0, reformatted when the focus leaves it.
#include "controls/TPBNumEdit.h"
#include "controls/TSpinEdit.h"
#include "core/Exception.h"
#include "core/TypedNumber.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

// Runs a test under a chosen locale and puts the previous one back.
struct ScopedLocale {
    // The member is built before the constructor body runs, so it holds the default locale from
    // before setDefault switches it, and the destructor can put that one back.
    QLocale previous;
    explicit ScopedLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(previous); }
};

// Builds a shown, active window with the edit and a second line edit. Clicking the second one
// moves focus away from the edit, which is how the tests make it reformat and emit exited.
struct NumWindow {
    QWidget window;
    TPBNumEdit *edit;
    QLineEdit *other;
    NumWindow() {
        auto *layout = new QVBoxLayout(&window);
        edit = new TPBNumEdit;
        edit->setObjectName("Price");
        other = new QLineEdit;
        layout->addWidget(edit);
        layout->addWidget(other);
        window.show();
        QApplication::setActiveWindow(&window);
        // Focus changes from mouse clicks only take effect in the active window, so the tests that
        // leave the edit depend on this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Selecting all first makes the typed keys replace the whole text rather than add to it.
    // Typing an empty string sends no keys, so the selected text stays as it was.
    void Type(const QString &text) {
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
};

TEST(TPBNumEditTest, ShowsTwoDecimalsInTheLocalesFormatRightAligned) {
    ScopedLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    NumWindow w;
    EXPECT_EQ(w.edit->Decimals(), 2);
    EXPECT_TRUE(w.edit->alignment() & Qt::AlignRight);
    EXPECT_EQ(w.edit->text(), "0.00");
    struct Case {
        double value;
        QString shown;
    };
    // At two decimals, 1234.567 rounds to 1234.57 and shows with a group separator. 0.004 rounds
    // to 0.00.
    const Case cases[] = {{2.5, "2.50"}, {1234.567, "1,234.57"}, {-3, "-3.00"}, {0.004, "0.00"}};
    for (const Case &c : cases) {
        w.edit->SetValue(c.value);
        EXPECT_EQ(w.edit->text(), c.shown);
    }
    // Changing the decimals reformats the current value: 0.004 at zero decimals shows "0".
    w.edit->SetDecimals(0);
    EXPECT_EQ(w.edit->text(), "0");
}

TEST(TPBNumEditTest, ReadsTypedTextAndRefusesLetters) {
    ScopedLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    NumWindow w;
    struct Case {
        QString typed;
        double value;
        QString shownAfterLeaving;
    };
    // The cases run in order on one edit, and each one starts from the value the last one left.
    // "abc" and "" keep 1250.5 that way. In "12x" only the x is dropped, so the value is 12.
    const Case cases[] = {
        {"3.456", 3.456, "3.46"}, {"1,250.5", 1250.5, "1,250.50"},
        {"abc", 1250.5, "1,250.50"}, // letters are refused: the value stays
        {"", 1250.5, "1,250.50"},
        {"-2", -2, "-2.00"},      {"12x", 12, "12.00"}, // letters cannot be typed
    };
    std::vector<double> valuesAtExit;
    // Counts one exited signal per time focus leaves; the check at the end expects exactly one per
    // case.
    QObject::connect(w.edit, &TPBNumEdit::exited, [&]() { valuesAtExit.push_back(w.edit->Value()); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        w.Type(c.typed);
        EXPECT_DOUBLE_EQ(w.edit->Value(), c.value);
        QTest::mouseClick(w.other, Qt::LeftButton);
        EXPECT_EQ(w.edit->text(), c.shownAfterLeaving);
    }
    EXPECT_EQ(valuesAtExit.size(), std::size(cases));
}

// In German "." groups and "," is the decimal mark, so 1234.5 shows as "1.234,50".
TEST(TPBNumEditTest, FollowsAnotherLocalesSeparators) {
    ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    NumWindow w;
    w.edit->SetValue(1234.5);
    EXPECT_EQ(w.edit->text(), "1.234,50");
    EXPECT_DOUBLE_EQ(w.edit->Value(), 1234.5);
    w.Type("7,25");
    EXPECT_DOUBLE_EQ(w.edit->Value(), 7.25);
}

// How typed text is read under a locale with a decimal point, one with a decimal comma and a point for
// grouping, and one with a decimal comma and a blank for grouping. "-" marks text that is refused.
TEST(TypedNumberTest, ReadsTheLocalesFormAndTheOtherSeparatorWhereItCanOnlyBeDecimal) {
    const QLocale us(QLocale::English, QLocale::UnitedStates), de(QLocale::German, QLocale::Germany),
        fr(QLocale::French, QLocale::France);
    const struct {
        const char *typed;
        const char *us, *de, *fr;
    } cases[] = {
        {"1.30", "1.3", "1.3", "1.3"},          {"1,30", "1.3", "1.3", "1.3"},
        {"0,5", "0.5", "0.5", "0.5"},           {"0.5", "0.5", "0.5", "0.5"},
        {",5", "0.5", "0.5", "0.5"},            {"-0,5", "-0.5", "-0.5", "-0.5"},
        {"0,500", "0.5", "0.5", "0.5"},         {"0.500", "0.5", "0.5", "0.5"},
        {"1,300", "1300", "1.3", "1.3"},        {"1.300", "1.3", "1300", "1.3"},
        {"12,34", "12.34", "12.34", "12.34"},   {"1,234.5", "1234.5", "-", "-"},
        {"1.234,5", "-", "1234.5", "-"},        {"1 234,5", "-", "-", "1234.5"},
        {" 7 ", "7", "7", "7"},                 {"1.2.3", "-", "-", "-"},
        {"1,2,3", "-", "-", "-"},               {"", "-", "-", "-"},
        {"-", "-", "-", "-"},                   {"abc", "-", "-", "-"},
    };
    // The locale's own separators are read as it defines them, and the other one is taken as
    // decimal where it cannot be grouping. For example, "1,300" is 1300 under us but 1.3 under de
    // and fr. "1.300" is 1300 under de, and 1.3 under us and fr.
    for (const auto &c : cases) {
        const std::pair<const QLocale *, const char *> byLocale[] = {{&us, c.us}, {&de, c.de}, {&fr, c.fr}};
        for (const auto &[locale, expected] : byLocale) {
            // The value is only compared when the read succeeds; the preset keeps it defined
            // otherwise.
            double value = -999;
            const bool ok = ReadTypedNumber(QString::fromUtf8(c.typed), value, *locale);
            // QString::number drops trailing zeros, so 1.30 compares as "1.3".
            EXPECT_EQ(ok ? QString::number(value) : QString("-"), QString(expected))
                << "'" << c.typed << "' under " << locale->name().toStdString();
        }
    }
    int whole = 0;
    EXPECT_TRUE(ReadTypedWholeNumber("2,0", whole, us));
    EXPECT_EQ(whole, 2);
    EXPECT_TRUE(ReadTypedWholeNumber("1.000", whole, de));
    EXPECT_EQ(whole, 1000);
    EXPECT_FALSE(ReadTypedWholeNumber("0,5", whole, us));
    // 3000000000 is above the int maximum of 2147483647, so it is refused rather than wrapped.
    EXPECT_FALSE(ReadTypedWholeNumber("3000000000", whole, us));
}

TEST(TPBNumEditTest, TextThatCannotBeReadIsKeptAndRefusedNamingTheCaption) {
    ScopedLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    NumWindow w;
    w.edit->SetCaption("Price $");
    w.edit->SetValue(2);
    // Under US, a comma followed by two digits can only be a decimal mark, so "1,30" reads as 1.3.
    w.Type("1,30");
    QTest::mouseClick(w.other, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(w.edit->Value(), 1.3);
    EXPECT_EQ(w.edit->text(), "1.30");
    w.Type("1.2.3");
    QTest::mouseClick(w.other, Qt::LeftButton);
    EXPECT_EQ(w.edit->text(), "1.2.3"); // kept for the user to correct
    EXPECT_FALSE(w.edit->HasValue());
    // Reading unreadable text throws EConvertError, whose message names the caption in double
    // quotes and the text in single quotes.
    try {
        (void)w.edit->Value();
        FAIL() << "unreadable text gave a value";
    } catch (const EConvertError &e) {
        EXPECT_TRUE(e.Message().contains("\"Price $\"")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("'1.2.3'")) << e.Message().toStdString();
    }
    w.Type(""); // emptied: 0
    // Typing nothing leaves "1.2.3" in place, so clear() empties the text. An empty edit gives 0,
    // although ReadTypedNumber refuses "".
    w.edit->clear();
    EXPECT_DOUBLE_EQ(w.edit->Value(), 0);
}

TEST(TSpinEditTest, TextThatIsNoWholeNumberIsKeptAndRefusedNamingTheCaption) {
    ScopedLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *spin = new TSpinEdit;
    auto *other = new QLineEdit;
    layout->addWidget(spin);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    spin->SetCaption("Units to Buy");
    spin->SetValue(4);
    const struct {
        const char *typed;
        int value; // -1: refused
    } cases[] = {{"7", 7}, {"2,0", 2}, {"1,000", 1000}, {"0,5", -1}, {"1.5", -1}, {"1,2,3", -1}};
    for (const auto &c : cases) {
        // Resetting to 4 before every case means a refused text cannot pass by matching the value
        // the previous case left.
        spin->SetValue(4);
        spin->setFocus();
        spin->selectAll();
        QTest::keyClicks(spin, c.typed);
        QTest::mouseClick(other, Qt::LeftButton);
        if (c.value >= 0) {
            EXPECT_EQ(spin->Value(), c.value) << c.typed;
            continue;
        }
        EXPECT_EQ(spin->text(), c.typed); // not quietly put back to 4, nor read as 5 or 15
        EXPECT_FALSE(spin->HasValue());
        try {
            (void)spin->Value();
            ADD_FAILURE() << c.typed << " gave a value";
        } catch (const EConvertError &e) {
            EXPECT_TRUE(e.Message().contains("\"Units to Buy\"")) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains("whole number")) << e.Message().toStdString();
        }
    }
    // SetValue replaces the refused text, so HasValue and Value work again.
    spin->SetValue(4); // loading a value clears a refused text
    EXPECT_EQ(spin->text(), "4");
    EXPECT_EQ(spin->Value(), 4);
}

} // namespace
