/*
 * Resolves a bound control's field by name on the data source's current query and writes user text
 * into it. A change of data set, a reset or a scroll each becomes a RowReset. Field looks the
 * field up on every call, so it follows a reopened query without caching anything.
 */
#include "data/TFieldDataLink.h"
#include "core/Exception.h"
#include "core/TypedNumber.h"
#include "engine/TQuery.h"

TFieldDataLink::TFieldDataLink(QObject *parent) : TDataLink(parent) {
    connect(this, &TDataLink::DataSetChanged, this, &TFieldDataLink::RowReset);
    connect(this, &TDataLink::DataSetReset, this, &TFieldDataLink::RowReset);
    connect(this, &TDataLink::Scrolled, this, &TFieldDataLink::RowReset);
}

void TFieldDataLink::SetDataSource(TDataSource *source) {
    if (TDataLink::SetDataSource(source))
        emit RowReset();
}

void TFieldDataLink::SetFieldName(const QString &name) {
    if (fieldName_ == name)
        return;
    fieldName_ = name;
    emit RowReset();
}

TField *TFieldDataLink::Field() const {
    TQuery *query = DataSet();
    // A closed query or an empty field name yields no field, so HasRow, Text and CanModify all
    // answer no.
    if (!query || !query->Active() || fieldName_.isEmpty())
        return nullptr;
    return query->FindField(fieldName_);
}

bool TFieldDataLink::HasRow() const {
    TQuery *query = DataSet();
    // A non-null Field already implies a non-null query, since Field returns nullptr without one.
    return Field() != nullptr && query->CurrentIndex() >= 0;
}

QString TFieldDataLink::Text() const {
    return HasRow() ? Field()->AsString() : QString();
}

bool TFieldDataLink::CanModify() const {
    return HasRow() && DataSet()->CanModify();
}

bool TFieldDataLink::Editing() const {
    TQuery *query = DataSet();
    return query && (query->State() == TDataSetState::dsEdit || query->State() == TDataSetState::dsInsert);
}

void TFieldDataLink::Edit() {
    TQuery *query = DataSet();
    if (query && query->State() == TDataSetState::dsBrowse)
        query->Edit();
}

void TFieldDataLink::SetText(const QString &text) {
    if (TField *field = Field())
        WriteTypedText(*field, text, caption_);
}

void WriteTypedText(TField &field, const QString &text, const QString &caption) {
    // Whitespace-only text bypasses number parsing even for a number field; only non-blank text in
    // a non-string field is read as a number.
    if (field.DataType() == TFieldType::ftString || text.trimmed().isEmpty()) {
        field.SetAsString(text);
        return;
    }
    double value = 0;
    // The throw comes before SetAsFloat, so on refused text the field keeps its old value.
    if (!ReadTypedNumber(text, value))
        throw EConvertError(TypedNumberRefused(text, caption));
    field.SetAsFloat(value);
}
