#pragma once
// Shared by the report tests: the program started on a fresh folder with the theme installed beside the
// report pages, a fixed clock and an English locale (the pages carry month names), stock history rows
// written straight into the table, page files read back line by line, and waits on the browser.
#include "ProgramHarness.h"

#include "uInentoryReport.h"
#include "uPage.h"
#include "web/TWebBrowser.h"

#include <QDirIterator>
#include <QLocale>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <memory>

// The folder of the program's theme files in the source tree.
inline QString ThemeSourceFolder() {
    return QDir(QStringLiteral(LARDERLY_TEST_DATA "/../../theme")).absolutePath() + '/';
}

// The lines of a page file. The file must begin with the UTF-8 byte-order mark and end every line,
// the last included, with CR LF; a test fails otherwise.
inline QStringList PageLines(const QString &path) {
    const QByteArray bytes = Get(path);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << path.toStdString() << " has no byte-order mark";
    EXPECT_TRUE(bytes.endsWith("\r\n")) << path.toStdString() << " does not end with CR LF";
    QString text = QString::fromUtf8(bytes.mid(3));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QString &l : lines)
        EXPECT_FALSE(l.contains('\n') || l.contains('\r')) << "bare line break in " << path.toStdString();
    return lines;
}

// The lines of a golden page under tests/data (kept with plain line feeds).
inline QStringList GoldenLines(const QString &name) {
    QFile f(QStringLiteral(LARDERLY_TEST_DATA "/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Compares a written page with its golden file line by line, naming the first line that differs.
inline void ExpectPageMatchesGolden(const QString &path, const QString &golden) {
    if (!QFile::exists(QStringLiteral(LARDERLY_TEST_DATA "/") + golden)) {
        // A new golden page is written to the temporary folder for a person to look at and take in.
        QFile out(QDir::tempPath() + "/" + golden);
        if (out.open(QIODevice::WriteOnly))
            out.write((PageLines(path).join('\n') + '\n').toUtf8());
        FAIL() << "no golden page " << golden.toStdString() << "; the page is in " << out.fileName().toStdString();
    }
    const QStringList actual = PageLines(path);
    const QStringList expected = GoldenLines(golden);
    for (int i = 0; i < std::min(actual.size(), expected.size()); ++i)
        ASSERT_EQ(actual[i].toStdString(), expected[i].toStdString()) << golden.toStdString() << " line " << i + 1;
    ASSERT_EQ(actual.size(), expected.size()) << golden.toStdString();
}

class ReportTest : public ProgramTest {
protected:
    // The clock of the fixture: 15 March 2024, 10:30:00 in the morning (day number 45366).
    const QDateTime clock{QDate(2024, 3, 15), QTime(10, 30, 0)};
    qint64 Today() const { return DayNumber(clock.date()); }

    void SetUp() override {
        ProgramTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        const QDateTime fixed = clock;
        SetClockForTests([fixed] { return fixed; });
        InstallTheme();
    }
    void TearDown() override {
        ProgramTest::TearDown();
        QLocale::setDefault(QLocale::c());
    }

    // The theme as the build installs it beside the executable: Report/theme/.
    void InstallTheme() {
        const QString target = folder + "Report/theme/";
        QDir().mkpath(target);
        for (const QString &name : QDir(ThemeSourceFolder()).entryList(QDir::Files))
            QFile::copy(ThemeSourceFolder() + name, target + name);
    }

    QString ReportPath() const { return folder + "Report/"; }

    // Appends a stock history row as reconciling writes it, bought on day number `day`; returns its ID.
    // `itemId` is the item the purchase belongs to (its price history gathers the purchases by it).
    int AddStock(const QString &store, const QString &department, const QString &name, const QString &count,
                 const QString &price, qint64 day, const QString &itemId = "7") {
        const QDate d = QDate(1899, 12, 30).addDays(day);
        Exec(QString("insert into stock (Item_id, Store, Department, item_name, Count_New, price, Date_Year, Date_Day, "
                     "Date_Month, Date_DayOfWeek, Date_Julian) values (%11, %1, %2, %3, %4, %5, %6, %7, %8, %9, %10)")
                 .arg(QuotedStr(store), QuotedStr(department), QuotedStr(name), QuotedStr(count), QuotedStr(price),
                      QuotedStr(QString::number(d.year())), QuotedStr(QString::number(d.day())),
                      QuotedStr(QString::number(d.month())), QuotedStr(QString::number(d.dayOfWeek() % 7 + 1)))
                 .arg(QuotedStr(QString::number(day)), QuotedStr(itemId)));
        return Value("select max(ID) from stock").toInt();
    }

    // The item pages in the report folder, by name.
    QStringList ItemPages() const {
        QStringList names = QDir(ReportPath()).entryList({"item_*.html"}, QDir::Files, QDir::Name);
        return names;
    }
};

// Waits until the browser has loaded a page; false when it failed or did not finish in time.
inline bool WaitLoaded(TWebBrowser *wb, int ms = 20000) {
    return QTest::qWaitFor([wb] { return wb->HasView() && !wb->Busy(); }, ms) && wb->LastLoadSucceeded();
}

// Runs a script in the page (scripts of the page itself are off; this one runs in the program's own
// world) and returns its result.
inline QVariant RunScript(TWebBrowser *wb, const QString &script, int ms = 10000) {
    struct Answer {
        QVariant value;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    wb->View()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [answer](const QVariant &v) {
        answer->value = v;
        answer->done = true;
    });
    (void)QTest::qWaitFor([answer] { return answer->done; }, ms);
    return answer->value;
}
