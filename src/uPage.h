#pragma once
// One HTML report page, kept as a list of lines: the head with the two style sheets, the title block
// with its picture and creation time, the report's own lines and the closing line. Saved as UTF-8 with
// a byte-order mark (so that names such as "Café" show as written), every line ended by CR LF.
// Nothing a report appends is escaped: names go into the page as they are stored.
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

    // The five lines of the head, `title` in the title element.
    void AddHead(const QString &title);
    // The title block: picture (theme/`image`, only with ShowImage), caption, creation line.
    void AddTitle(const QString &caption, const QString &image);
    // The closing line.
    void AddFoot();
    // Writes the lines to FileName, replacing the file. Throws an error naming the file when it cannot
    // be written.
    void Save() const;
};

// "dd mmmm yyyy hh:mm:ss AM/PM": 09 July 2007 03:04:05 PM (month name of the user's locale).
QString FormatCreationTime(const QDateTime &moment);
// "mmm d, yyyy": Jul 9, 2007 (short month name of the user's locale).
QString FormatReportDay(const QDate &day);
// A number with exactly `decimals` decimals, rounded ("0.00", "0.0", "0"), with the decimal separator
// of the user's locale.
QString FormatFixed(double value, int decimals);
// Text from the data made safe inside an HTML or SVG page, in element content and in attribute values
// between double quotes: & < > " become entities, everything else stays as it is.
QString EscapeHtml(const QString &text);
// A number's text as the program keeps it (2.5) shown with the decimal separator of the user's locale.
QString LocaleNumber(const QString &numberText);
