#pragma once
// TSpinEdit: a whole-number edit with up/down buttons, step 1, without bounds (the full int range, so
// negative counts are accepted). Tells its owner when the focus leaves it. Typed text is read in the
// locale's form, and with the other of point and comma where it can only be a decimal separator ("2,0"
// is 2); text that is no whole number ("0,5", "1.2.3") is kept as typed when the edit is left and
// refused, naming the edit by its caption, when the value is asked for. An emptied edit goes back to
// its value.
#include <QSpinBox>

class TSpinEdit : public QSpinBox {
    Q_OBJECT
  public:
    explicit TSpinEdit(QWidget *parent = nullptr);

    // The caption the user sees beside the edit ("Units to Buy"); a refusal names the edit by it.
    void SetCaption(const QString &caption) { caption_ = caption; }
    const QString &Caption() const { return caption_; }

    // True when the text as it stands is a whole number (or empty: the value stays).
    bool HasValue() const;
    // The typed value. Throws EConvertError, naming the caption, when the text is no whole number.
    int Value() const;
    void SetValue(int value);

    QValidator::State validate(QString &input, int &pos) const override;
    // Typed text is never "corrected" into another number (the spin box's own fix-up would read "0,5"
    // as 5 by dropping the comma).
    void fixup(QString &input) const override;

  signals:
    // The focus left the edit for another control (the typed value is in Value()).
    void exited();

  protected:
    int valueFromText(const QString &text) const override;
    void focusOutEvent(QFocusEvent *event) override;

  private:
    QString caption_;
};
