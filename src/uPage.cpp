#include "uPage.h"
#include "uDB.h"

#include "core/Exception.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <cmath>

TWebpage::TWebpage(const QString &fileName) : FileName(fileName) {}

void TWebpage::AddHead(const QString &title) {
    Lines << QStringLiteral("<html><head>");
    Lines << QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"") + StyleSheet + QStringLiteral("\" />");
    Lines << QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\"  media=\"print\" href=\"theme/print.css\" />");
    Lines << QStringLiteral("<title>") + HtmlText(title) + QStringLiteral("</title>");
    Lines << QStringLiteral("</head><body></br>");
}

void TWebpage::AddTitle(const QString &caption, const QString &image) {
    Lines << QStringLiteral("<div class=\"title\">");
    if (ShowImage)
        Lines << QStringLiteral("<img src=\"theme/") + image + QStringLiteral("\"/>");
    Lines << HtmlText(caption) + QStringLiteral("</div>");
    Lines << QStringLiteral("<div class=\"updated\"> .: Created: ") + FormatCreationTime(Now());
    Lines << QStringLiteral("</div>");
    Lines << QStringLiteral("</br>");
}

void TWebpage::AddFoot() {
    Lines << QStringLiteral("</body></html>");
}

void TWebpage::Save() const {
    qsizetype size = 1;
    for (const QString &line : Lines)
        size += line.size() + 2;
    // The lines joined once and encoded once, the byte-order mark in front.
    QString text;
    text.reserve(size);
    text += QChar(0xFEFF);
    for (const QString &line : Lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    const QByteArray bytes = text.toUtf8();
    QFile file(FileName);
    const auto failed = [&file, this] {
        return Exception(QStringLiteral("Cannot create file \"%1\". %2")
                             .arg(QDir::toNativeSeparators(FileName), file.errorString()));
    };
    // The new page is written over the old one and the file then cut to its length. A rebuild rewrites
    // thousands of pages of much the same size; emptying each file first makes the file system write
    // every one of them out at once when it is closed, which costs far more than the writing itself.
    if (!file.open(QIODevice::ReadWrite))
        throw failed();
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw failed();
    if (file.size() > bytes.size() && !file.resize(bytes.size()))
        throw failed();
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw failed();
}

QString HtmlText(const QString &text) {
    // The four characters that can end a text, open a tag or an entity, or close an attribute value.
    // Most names hold none of them and are taken as they are, without a copy.
    for (const QChar c : text)
        if (c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('"'))
            return text.toHtmlEscaped();
    return text;
}

QString FormatCreationTime(const QDateTime &moment) {
    const QDate d = moment.date();
    const QTime t = moment.time();
    const int hour12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    const auto two = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    return two(d.day()) + QLatin1Char(' ') + QLocale().monthName(d.month(), QLocale::LongFormat) +
           QLatin1Char(' ') + QString::number(d.year()).rightJustified(4, QLatin1Char('0')) + QLatin1Char(' ') +
           two(hour12) + QLatin1Char(':') + two(t.minute()) + QLatin1Char(':') + two(t.second()) +
           (t.hour() < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

QString FormatReportDay(const QDate &day) {
    return QLocale().monthName(day.month(), QLocale::ShortFormat) + QLatin1Char(' ') + QString::number(day.day()) +
           QStringLiteral(", ") + QString::number(day.year()).rightJustified(4, QLatin1Char('0'));
}

namespace {

// A number with exactly `decimals` decimals and a decimal point.
QString fixedWithPoint(double value, int decimals) {
    if (!std::isfinite(value))
        value = 0;
    QString s = QString::number(value, 'f', decimals);
    // A value that rounds to zero reads as zero, without a sign.
    if (s.startsWith(QLatin1Char('-')) && s.mid(1).count(QLatin1Char('0')) + (decimals > 0 ? 1 : 0) == s.size() - 1)
        s.remove(0, 1);
    return s;
}

QString withSeparator(const QString &numberText, const QString &point) {
    if (point == QLatin1String(".") || !numberText.contains(QLatin1Char('.')))
        return numberText;
    QString s = numberText;
    s.replace(QLatin1Char('.'), point);
    return s;
}

QString twoDigits(int v) {
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

} // namespace

QString FormatFixed(double value, int decimals) {
    return LocaleNumber(fixedWithPoint(value, decimals));
}

QString LocaleNumber(const QString &numberText) {
    if (!numberText.contains(QLatin1Char('.')))
        return numberText;
    return withSeparator(numberText, QLocale().decimalPoint());
}

TPageLocale::TPageLocale() {
    const QLocale locale;
    point_ = locale.decimalPoint();
    pointIsDot_ = point_ == QLatin1String(".");
    for (int m = 1; m <= 12; ++m) {
        shortMonths_[m - 1] = locale.monthName(m, QLocale::ShortFormat);
        longMonths_[m - 1] = locale.monthName(m, QLocale::LongFormat);
    }
}

QString TPageLocale::Fixed(double value, int decimals) const {
    QString s = fixedWithPoint(value, decimals);
    return pointIsDot_ ? s : withSeparator(s, point_);
}

QString TPageLocale::Number(const QString &numberText) const {
    return pointIsDot_ ? numberText : withSeparator(numberText, point_);
}

QString TPageLocale::Day(const QDate &day) const {
    return ShortMonth(day.month()) + QLatin1Char(' ') + QString::number(day.day()) + QStringLiteral(", ") +
           QString::number(day.year()).rightJustified(4, QLatin1Char('0'));
}

QString TPageLocale::CreationTime(const QDateTime &moment) const {
    const QDate d = moment.date();
    const QTime t = moment.time();
    const int hour12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    return twoDigits(d.day()) + QLatin1Char(' ') +
           (d.month() >= 1 && d.month() <= 12 ? longMonths_[d.month() - 1] : QString()) + QLatin1Char(' ') +
           QString::number(d.year()).rightJustified(4, QLatin1Char('0')) + QLatin1Char(' ') + twoDigits(hour12) +
           QLatin1Char(':') + twoDigits(t.minute()) + QLatin1Char(':') + twoDigits(t.second()) +
           (t.hour() < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

