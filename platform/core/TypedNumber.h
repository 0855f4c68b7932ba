#pragma once
// Reading a number the user typed into a number field (a price, a count), the same way in every control
// and data control, and the message that refuses text that is no number.
#include <QLocale>
#include <QString>

// Reads typed text as a number: the locale's own form (1,234.50 or 1.234,50), and also with the other
// of point and comma where that one can only be a decimal separator: "1,30" and "0,5" under a locale
// with a decimal point, "1.30" under one with a decimal comma. Text that could be read either way
// ("1,300" under a decimal point) is read the locale's way. False, `value` untouched, for anything
// else, empty text included.
bool ReadTypedNumber(const QString &typed, double &value, const QLocale &locale = QLocale());
// The same for a whole-number field: a number with a fraction ("0,5") or outside the whole-number
// range is refused. "2,0" is 2.
bool ReadTypedWholeNumber(const QString &typed, int &value, const QLocale &locale = QLocale());

// The message that refuses typed text, naming the field by the caption the user sees next to it
// ("Price $", "Units to Buy"). With no caption the field is not named.
QString TypedNumberRefused(const QString &typed, const QString &caption, bool whole = false);
