#pragma once
// TPBNumEdit: a numeric edit for amounts. Right-aligned, shows its value in the standard number format
// of the user's locale with a fixed number of decimals (2 by default), e.g. 1,234.50. Typed text is read
// in the locale's form, and with the other of point and comma where it can only be the decimal
// separator ("1,30" under a decimal point); text it still cannot read is kept as typed and refused,
// naming the edit by its caption, when the value is asked for. An emptied edit counts as 0.
#include <QLineEdit>

class TPBNumEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TPBNumEdit(QWidget *parent = nullptr);

    void SetDecimals(int decimals);
    int Decimals() const { return decimals_; }

    // The caption the user sees beside the edit ("Price $"); a refusal names the edit by it.
    void SetCaption(const QString &caption) { caption_ = caption; }
    const QString &Caption() const { return caption_; }

    // True when the text as it stands can be read (empty text counts as 0).
    bool HasValue() const;
    // The value of the text as it stands (typed text included). Throws EConvertError, naming the
    // caption, when the text cannot be read.
    double Value() const;
    void SetValue(double value);

    // The text a value is shown as.
    QString Format(double value) const;

  signals:
    // The focus left the edit for another control; text that can be read has been put back into
    // number format (text that cannot stays as typed).
    void exited();

  protected:
    void focusOutEvent(QFocusEvent *event) override;

  private:
    bool read(double &value) const;

    int decimals_ = 2;
    QString caption_;
};
