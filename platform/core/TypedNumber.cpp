#include "core/TypedNumber.h"

#include <cmath>
#include <limits>

namespace {

bool finiteNumber(const QLocale &locale, const QString &text, double &value) {
    bool ok = false;
    const double v = locale.toDouble(text, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

} // namespace

bool ReadTypedNumber(const QString &typed, double &value, const QLocale &locale) {
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return false;
    const QString point = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    const QString other = point == QLatin1String(",") ? QStringLiteral(".") : QStringLiteral(",");
    // A group separator never follows a leading zero: "0,500" is half a unit, not five hundred.
    QStringView digits(text);
    if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+')))
        digits = digits.mid(1);
    const bool zeroThenGroup = group == other && digits.startsWith(QLatin1Char('0')) && digits.mid(1).startsWith(group);
    if (!zeroThenGroup && finiteNumber(locale, text, value))
        return true;
    // The other separator, once and without the locale's own decimal separator beside it, where the
    // locale's form cannot take it as a group separator: it stands for the decimal separator.
    if (text.count(other) != 1 || text.contains(point))
        return false;
    QString decimal = text;
    decimal.replace(other, point);
    return finiteNumber(locale, decimal, value);
}

bool ReadTypedWholeNumber(const QString &typed, int &value, const QLocale &locale) {
    double v = 0;
    if (!ReadTypedNumber(typed, v, locale) || std::floor(v) != v || v < std::numeric_limits<int>::min() ||
        v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}

QString TypedNumberRefused(const QString &typed, const QString &caption, bool whole) {
    const QString kind = whole ? QStringLiteral("a whole number") : QStringLiteral("a number");
    const QString text = typed.trimmed();
    if (caption.isEmpty())
        return QStringLiteral("'%1' is not %2. Nothing was saved.").arg(text, kind);
    return QStringLiteral("'%1' is not %2: \"%3\" takes %2 such as %4. Nothing was saved.")
        .arg(text, kind, caption, whole ? QStringLiteral("12") : QLocale().toString(1.3, 'f', 2));
}
