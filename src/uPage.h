#pragma once
// One HTML report page, kept as a list of lines: the head with the two style sheets, the title block
// with its picture and creation time, the report's own lines and the closing line. Saved as UTF-8 with
// a byte-order mark (so that names such as "Café" show as written), every line ended by CR LF.
// The title and caption are plain text and are escaped here; a report escapes every stored text it
// appends itself (HtmlText), so that a name such as "<b>Brie</b> & Cam" reads as typed.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

class TWebpage {
public:
    explicit TWebpage(const QString &fileName);

    bool ShowImage = false;                                    // the title block begins with a picture
    QString StyleSheet = QStringLiteral("theme/inventory.css"); // the screen style sheet
    QString FileName;                                          // full name of the page file
    QStringList Lines;                                         // the page, line by line

    // The five lines of the head, `title` (plain text) in the title element.
    void AddHead(const QString &title);
    // The title block: picture (theme/`image`, only with ShowImage), caption (plain text), creation line.
    void AddTitle(const QString &caption, const QString &image);
    // The closing line.
    void AddFoot();
    // Writes the lines to FileName, replacing the file. Throws an error naming the file when it cannot
    // be written.
    void Save() const;
};

// A user's text (a name, a note, the shopping list) as HTML that shows it as typed: & < > and " are
// written as entities, everything else stays. Every text of the data that goes into a page or into the
// mail body goes through this.
QString HtmlText(const QString &text);

// "dd mmmm yyyy hh:mm:ss AM/PM": 09 July 2007 03:04:05 PM (month name of the user's locale).
QString FormatCreationTime(const QDateTime &moment);
// "mmm d, yyyy": Jul 9, 2007 (short month name of the user's locale).
QString FormatReportDay(const QDate &day);
// A number with exactly `decimals` decimals, rounded ("0.00", "0.0", "0"), with the decimal separator
// of the user's locale.
QString FormatFixed(double value, int decimals);
// A number's text as the program keeps it (2.5) shown with the decimal separator of the user's locale.
QString LocaleNumber(const QString &numberText);

// The user's locale as the pages show numbers and days, taken once for a page or a whole report: the
// decimal separator and the month names. The functions above read them from the locale at every call,
// which costs more than the formatting itself when a report shows a hundred thousand numbers.
class TPageLocale {
public:
    TPageLocale(); // the user's locale as it is now
    // As FormatFixed, LocaleNumber, FormatReportDay and FormatCreationTime.
    QString Fixed(double value, int decimals) const;
    QString Number(const QString &numberText) const;
    QString Day(const QDate &day) const;
    QString CreationTime(const QDateTime &moment) const;
    // The short month name ("Jul") of month 1 to 12; empty for any other (an invalid date).
    QString ShortMonth(int month) const { return month >= 1 && month <= 12 ? shortMonths_[month - 1] : QString(); }

private:
    QString point_;
    bool pointIsDot_ = true;
    QString shortMonths_[12], longMonths_[12];
};
