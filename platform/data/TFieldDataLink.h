#pragma once
// TFieldDataLink: the tie between one bound control and one field of a data source's query. It finds
// the field by name (again after every reopen), answers the questions every bound control asks (is
// there a row, may it be changed, what is its text) and sorts the query's notifications into the few
// things a control reacts to: RowReset here, and RecordChanged, StateChanged and UpdateRecord passed on
// as they come (see TDataLink).
#include "data/TDataLink.h"
#include <QString>

class TField;

class TFieldDataLink : public TDataLink {
    Q_OBJECT
  public:
    explicit TFieldDataLink(QObject *parent = nullptr);

    // Points the link at another data source, which is a RowReset for the control.
    void SetDataSource(TDataSource *source);
    void SetFieldName(const QString &name);
    const QString &FieldName() const { return fieldName_; }

    // The bound field of the open query; nullptr when the query is closed or has no such column.
    TField *Field() const;
    // True when the query is open, has the field and a current row.
    bool HasRow() const;
    // The current row's text of the field (its pending edit included); empty without a row.
    QString Text() const;
    // True when the current row's field may be changed through the control.
    bool CanModify() const;
    // True while the query is in edit or insert state.
    bool Editing() const;
    // Puts the query in edit state when it is browsing. Engine errors are thrown.
    void Edit();
    // Writes text into the field. Into a number field it goes as the number typed (see
    // WriteTypedText). Conversion and engine errors are thrown.
    void SetText(const QString &text);

    // The caption the user sees for the control ("Units to Buy"): a refused number names the field by
    // it, never by its column.
    void SetCaption(const QString &caption) { caption_ = caption; }
    const QString &Caption() const { return caption_; }

  signals:
    // The row shown is another one (row moved, query reset, reopened, rebound): show it afresh and
    // drop any text typed for the row before.
    void RowReset();

  private:
    QString fieldName_;
    QString caption_;
};

// Writes text the user typed into a field. A number field takes it read as a typed number (the
// locale's form, or the other of point and comma where it can only be the decimal separator) and
// empty text as null; text that cannot be read throws EConvertError naming `caption`, and the field
// is left as it was. A text field takes the text as it is.
void WriteTypedText(TField &field, const QString &text, const QString &caption);
