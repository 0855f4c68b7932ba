/*
 * Stores no number, only text: SetValue writes the value in the locale's fixed-decimal form, and
 * HasValue and Value parse the text as it stands, with empty text as 0. Leaving for another
 * control reformats readable text and emits exited.
 */
#include "controls/TPBNumEdit.h"
#include "core/Exception.h"
#include "core/TypedNumber.h"
#include <QFocusEvent>
#include <QLocale>
#include <QRegularExpressionValidator>

TPBNumEdit::TPBNumEdit(QWidget *parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Only what a number is made of can be typed, so a slip of the keyboard never turns a price into 0.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^-?[0-9.,\\s\\x{00A0}\\x{202F}']*$")), this));
    SetValue(0);
}

void TPBNumEdit::SetDecimals(int decimals) {
    double value = 0;
    // Only readable text is reformatted, with the decimals clamped to 0..15: under a decimal
    // point, "1.5" becomes "1.500" after SetDecimals(3).
    const bool readable = read(value);
    decimals_ = qBound(0, decimals, 15);
    if (readable)
        SetValue(value);
}

QString TPBNumEdit::Format(double value) const {
    return QLocale().toString(value, 'f', decimals_);
}

bool TPBNumEdit::read(double &value) const {
    if (text().trimmed().isEmpty()) {
        value = 0;
        return true;
    }
    return ReadTypedNumber(text(), value);
}

bool TPBNumEdit::HasValue() const {
    double value = 0;
    return read(value);
}

double TPBNumEdit::Value() const {
    double value = 0;
    if (!read(value))
        throw EConvertError(TypedNumberRefused(text(), caption_));
    return value;
}

void TPBNumEdit::SetValue(double value) {
    setText(Format(value));
}

void TPBNumEdit::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    // A popup or another window taking the focus is not leaving the edit, so there is no reformat
    // and no exited.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    double value = 0;
    if (read(value))
        SetValue(value);
    emit exited();
}
