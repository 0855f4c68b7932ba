/*
 * Presents a TQuery as a table model for a grid, reading every cell from the query on demand.
 * SetDataSource and the four notice handlers keep two cached facts in step with the query: the row
 * count the views know and the current row they mark. When the live count differs, a handler falls
 * back to a full reset; otherwise it repaints only the affected rows and markers. Each handler
 * ends with Synced so a view can move its selection afterwards. setData writes through
 * WriteTypedText and either reports a failure or keeps it while collecting.
 */
#include "data/TQueryModel.h"
#include "data/TDataSource.h"
#include "data/TFieldDataLink.h"
#include "dialogs/Dialogs.h"
#include "engine/TQuery.h"
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The row markers, drawn once: a triangle on the current row, an I-beam while it is edited, a star
// while it is a new row.
QIcon markerIcon(TRowIndicator kind) {
    // One cached icon per TRowIndicator value, four slots for the four values; the None slot stays
    // a null icon.
    static QIcon icons[4];
    QIcon &icon = icons[static_cast<int>(kind)];
    if (!icon.isNull() || kind == TRowIndicator::None)
        return icon;
    const int size = 10;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x3d, 0x4a, 0x57);
    // Lines one after the other, each drawn on its own.
    const auto strokes = [&p, &ink](qreal width, std::initializer_list<QLineF> lines) {
        p.setPen(QPen(ink, width));
        for (const QLineF &line : lines)
            p.drawLine(line);
    };
    switch (kind) {
    case TRowIndicator::Current: {
        QPainterPath path;
        path.moveTo(2.5, 1);
        path.lineTo(8.5, 5);
        path.lineTo(2.5, 9);
        path.closeSubpath();
        p.fillPath(path, ink);
        break;
    }
    case TRowIndicator::Editing:
        strokes(1.2, {{5, 1, 5, 9}, {3, 1, 7, 1}, {3, 9, 7, 9}});
        break;
    case TRowIndicator::Inserting:
        strokes(1.3, {{5, 1.5, 5, 8.5}, {2, 3.3, 8, 6.7}, {2, 6.7, 8, 3.3}});
        break;
    case TRowIndicator::None:
        break;
    }
    p.end();
    icon = QIcon(pixmap);
    return icon;
}

} // namespace

TQueryModel::TQueryModel(QObject *parent) : QAbstractTableModel(parent) {}

void TQueryModel::SetDataSource(TDataSource *source) {
    // The whole model resets because both the query and the row count may change; old connections
    // are cut first so notices from the previous source stop arriving.
    beginResetModel();
    for (const auto &link : links_)
        disconnect(link);
    links_.clear();
    query_ = source ? source->DataSet() : nullptr;
    if (source) {
        // If the data source is destroyed, the model rebinds to nothing instead of keeping stale
        // connections.
        links_ << connect(source, &TDataSource::DataSetReset, this, &TQueryModel::onReset)
               << connect(source, &TDataSource::Scrolled, this, &TQueryModel::onScrolled)
               << connect(source, &TDataSource::RecordChanged, this, &TQueryModel::onRecordChanged)
               << connect(source, &TDataSource::StateChanged, this, &TQueryModel::onStateChanged)
               << connect(source, &QObject::destroyed, this, [this]() { SetDataSource(nullptr); });
    }
    resolveFields();
    rows_ = queryRows();
    lastCurrent_ = query_ ? query_->CurrentIndex() : -1;
    endResetModel();
    emit Synced();
}

void TQueryModel::AddColumn(const TDBColumn &column) {
    beginResetModel();
    columns_.push_back(column);
    resolveFields();
    endResetModel();
}

void TQueryModel::resolveFields() {
    // Each column starts unresolved at -1, so with a closed query or a missing field its cells are
    // empty and not editable.
    fieldIndex_.assign(columns_.size(), -1);
    if (!query_ || !query_->Active())
        return;
    for (size_t i = 0; i < columns_.size(); ++i)
        if (TField *field = query_->FindField(columns_[i].fieldName))
            fieldIndex_[i] = field->Index();
}

int TQueryModel::FieldIndex(int column) const {
    if (column < 0 || column >= static_cast<int>(fieldIndex_.size()))
        return -1;
    return fieldIndex_[column];
}

int TQueryModel::queryRows() const {
    return query_ && query_->Active() ? query_->RecordCount() : 0;
}

TRowIndicator TQueryModel::Indicator(int row) const {
    // Only the query's current row carries a marker; with the query on row 3 in edit state, row 3
    // shows Editing and every other row None.
    if (!query_ || !query_->Active() || row != query_->CurrentIndex() || row < 0)
        return TRowIndicator::None;
    switch (query_->State()) {
    case TDataSetState::dsEdit:
        return TRowIndicator::Editing;
    case TDataSetState::dsInsert:
        return TRowIndicator::Inserting;
    default:
        return TRowIndicator::Current;
    }
}

void TQueryModel::Refresh() {
    beginResetModel();
    resolveFields();
    rows_ = queryRows();
    lastCurrent_ = query_ ? query_->CurrentIndex() : -1;
    endResetModel();
}

void TQueryModel::onReset() {
    Refresh();
    emit Synced();
}

void TQueryModel::repaintRow(int row) {
    // Rows outside the count the views know are ignored, which also drops the -1 that stands for
    // no current row.
    if (row < 0 || row >= rows_ || columns_.empty())
        return;
    emit dataChanged(index(row, 0), index(row, static_cast<int>(columns_.size()) - 1));
}

void TQueryModel::repaintMarker(int row) {
    if (row >= 0 && row < rows_)
        emit MarkerChanged(row);
}

void TQueryModel::onScrolled() {
    // When the live row count no longer matches what views know, repainting cannot catch up, so
    // the model resets instead.
    if (queryRows() != rows_) {
        Refresh();
        emit Synced();
        return;
    }
    // Both the row left and the row reached get their cells and markers repainted; moving from row
    // 2 to row 5 repaints rows 2 and 5 and nothing between.
    const int previous = lastCurrent_;
    lastCurrent_ = query_ ? query_->CurrentIndex() : -1;
    // The row left behind may have been posted on the way out.
    repaintRow(previous);
    repaintMarker(previous);
    repaintRow(lastCurrent_);
    repaintMarker(lastCurrent_);
    emit Synced();
}

void TQueryModel::onRecordChanged() {
    if (queryRows() != rows_) {
        Refresh();
        emit Synced();
        return;
    }
    // Only the current row's cells are repainted; markers are left to the state notice.
    lastCurrent_ = query_ ? query_->CurrentIndex() : -1;
    repaintRow(lastCurrent_);
    emit Synced();
}

void TQueryModel::onStateChanged() {
    // A state change normally moves only the current row's marker between Current, Editing and
    // Inserting; a changed row count resets instead.
    if (queryRows() != rows_ || (query_ && !query_->Active() && rows_ != 0)) {
        Refresh();
        emit Synced();
        return;
    }
    lastCurrent_ = query_ ? query_->CurrentIndex() : -1;
    repaintMarker(lastCurrent_);
    emit Synced();
}

int TQueryModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : rows_;
}

int TQueryModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TQueryModel::data(const QModelIndex &index, int role) const {
    // The live row count is checked rather than rows_, so a view asking before the model has
    // caught up gets nothing instead of a row the query no longer has.
    if (!index.isValid() || !query_ || !query_->Active() || index.row() >= queryRows())
        return {};
    const int field = FieldIndex(index.column());
    if (field < 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return query_->TextAt(index.row(), field);
    case Qt::TextAlignmentRole: {
        // Numbers line up on the right, as in a ledger.
        const TFieldType type = query_->Fields(field).DataType();
        const bool numeric = type == TFieldType::ftFloat || type == TFieldType::ftInteger;
        return static_cast<int>(Qt::AlignVCenter | (numeric ? Qt::AlignRight : Qt::AlignLeft));
    }
    default:
        return {};
    }
}

QVariant TQueryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= static_cast<int>(columns_.size()))
            return {};
        const TDBColumn &column = columns_[section];
        switch (role) {
        case Qt::DisplayRole:
            return column.title;
        case Qt::TextAlignmentRole:
            return static_cast<int>(Qt::AlignVCenter |
                                    (column.titleCentered ? Qt::AlignHCenter : Qt::AlignLeft));
        default:
            return {};
        }
    }
    // The vertical header shows no text; the marker comes both as an int under IndicatorRole and
    // as an icon under DecorationRole.
    switch (role) {
    case IndicatorRole:
        return static_cast<int>(Indicator(section));
    case Qt::DecorationRole: {
        const TRowIndicator kind = Indicator(section);
        if (kind == TRowIndicator::None)
            return {};
        return markerIcon(kind);
    }
    case Qt::DisplayRole:
        return QString();
    default:
        return {};
    }
}

Qt::ItemFlags TQueryModel::flags(const QModelIndex &index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A cell is editable only when the query is open and modifiable, the column is not read-only
    // and its field was found in the result.
    const bool editable = query_ && query_->Active() && query_->CanModify() &&
                          index.column() < static_cast<int>(columns_.size()) &&
                          !columns_[index.column()].readOnly && FieldIndex(index.column()) >= 0;
    if (editable)
        f |= Qt::ItemIsEditable;
    return f;
}

bool TQueryModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int field = FieldIndex(index.column());
    const QString text = value.toString();
    try {
        // An editor closed without a change leaves the row as it was (no edit state for nothing).
        if (index.row() == query_->CurrentIndex() && query_->TextAt(index.row(), field) == text)
            return true;
        // SetRecNo counts from 1 while model rows count from 0, so model row 4 becomes record 5.
        if (index.row() != query_->CurrentIndex())
            query_->SetRecNo(index.row() + 1);
        // Only a browsing query is put in edit state; an insert in progress stays an insert.
        if (query_->State() == TDataSetState::dsBrowse)
            query_->Edit();
        // A refused number names the cell by its column's title, the caption the user sees.
        WriteTypedText(query_->Fields(field), text, columns_[static_cast<size_t>(index.column())].title);
        return true;
    } catch (...) {
        // While collecting, a failure replaces any earlier one and waits for TakeError; otherwise
        // it goes to HandleException at once. Either way the write answers false.
        if (collecting_)
            collected_ = std::current_exception();
        else
            HandleException();
        return false;
    }
}
