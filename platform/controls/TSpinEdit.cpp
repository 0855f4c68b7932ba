#include "controls/TSpinEdit.h"
#include "core/Exception.h"
#include "core/TypedNumber.h"
#include <QFocusEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <limits>

TSpinEdit::TSpinEdit(QWidget *parent) : QSpinBox(parent) {
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    setSingleStep(1);
    setValue(0);
    setAccelerated(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

QValidator::State TSpinEdit::validate(QString &input, int &) const {
    int value = 0;
    if (ReadTypedWholeNumber(input, value))
        return QValidator::Acceptable;
    // What a number is made of may be typed (and is refused on use when it is no whole number); a
    // letter cannot be typed at all.
    static const QRegularExpression numberish(QStringLiteral("^\\s*[-+]?[0-9.,\\s\\x{00A0}\\x{202F}']*$"));
    return numberish.match(input).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
}

void TSpinEdit::fixup(QString &) const {}

int TSpinEdit::valueFromText(const QString &text) const {
    int v = 0;
    return ReadTypedWholeNumber(text, v) ? v : value();
}

bool TSpinEdit::HasValue() const {
    int v = 0;
    return lineEdit()->text().trimmed().isEmpty() || ReadTypedWholeNumber(lineEdit()->text(), v);
}

int TSpinEdit::Value() const {
    // The typed text counts even before the edit has taken it over (keyboard tracking does this for a
    // whole number; an unfinished entry such as "-" or an emptied edit keeps the last value).
    const QString typed = lineEdit()->text();
    int v = 0;
    if (ReadTypedWholeNumber(typed, v))
        return v;
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("-") || trimmed == QLatin1String("+"))
        return value();
    throw EConvertError(TypedNumberRefused(typed, caption_, true));
}

void TSpinEdit::SetValue(int value) {
    setValue(value);
    // A refused text left in the edit goes, also when the value is the one it already had.
    lineEdit()->setText(textFromValue(value));
}

void TSpinEdit::focusOutEvent(QFocusEvent *event) {
    const QString typed = lineEdit()->text();
    QSpinBox::focusOutEvent(event);
    // A menu popping up or another window coming to the front is not leaving the control.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    // Text that is no whole number stays as typed, for the owner to refuse and the user to correct,
    // rather than being quietly put back to the last value.
    const QString trimmed = typed.trimmed();
    int v = 0;
    if (!trimmed.isEmpty() && trimmed != QLatin1String("-") && trimmed != QLatin1String("+") &&
        !ReadTypedWholeNumber(typed, v) && lineEdit()->text() != typed)
        lineEdit()->setText(typed);
    emit exited();
}
