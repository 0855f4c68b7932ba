#pragma once
// TQueryModel: a table model over a data source's TQuery and a list of columns, for the table grid. It
// reads the query's rows in place (nothing is copied) and follows the notifications the data source
// passes on: a reset re-reads everything, a change of the current row's values repaints that row, a
// move repaints the row marker (MarkerChanged). While the data source's controls are disabled it hears
// nothing, and re-reads once when they are enabled again.
#include <QAbstractTableModel>
#include <QPointer>
#include <exception>
#include <utility>
#include <QString>
#include <vector>

class TDataSource;
class TQuery;

// One column of a grid: the field it shows, its title and how it looks.
struct TDBColumn {
    QString fieldName;
    QString title;
    int width = 64;
    bool readOnly = false;
    bool titleCentered = false;
};

// What the row marker of a row shows.
enum class TRowIndicator { None, Current, Editing, Inserting };

class TQueryModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // The vertical header's marker kind as an int (TRowIndicator), for tests and painting.
    static constexpr int IndicatorRole = Qt::UserRole + 1;

    explicit TQueryModel(QObject *parent = nullptr);

    // Shows the query of `source` (none for nullptr); called again when the source's query changes.
    void SetDataSource(TDataSource *source);
    TQuery *Query() const { return query_.data(); }

    void AddColumn(const TDBColumn &column);
    const std::vector<TDBColumn> &Columns() const { return columns_; }
    TDBColumn &Column(int index) { return columns_.at(index); }

    // The query's column index of a grid column; -1 when the field is not in the result.
    int FieldIndex(int column) const;
    TRowIndicator Indicator(int row) const;

    // Re-reads everything (the owner's "repaint").
    void Refresh();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Writes a cell: moves the query to that row, puts it in edit state and sets the field's text.
    // The value reaches the table when the row is posted. Errors go to the top-level handler, except
    // while the caller collects them (CollectErrors).
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // While collecting, a write that fails (text that is no number) keeps its error here instead of
    // showing it; TakeError hands it over (null when none) and ends collecting. The grid uses this when
    // the query is about to post, so that a cell that cannot be written stops the post.
    void CollectErrors() {
        collecting_ = true;
        collected_ = nullptr;
    }
    std::exception_ptr TakeError() {
        collecting_ = false;
        return std::exchange(collected_, nullptr);
    }

  signals:
    // Sent after the model has caught up with a notice of the query (views follow the current row now).
    void Synced();
    // The row marker of a row changed (the current row moved, or its state changed). Views repaint that
    // marker. This is not a header data change: that would make every view lay out all of its rows
    // again, and it comes with every move of the cursor (a pass over a thousand rows is a thousand
    // moves).
    void MarkerChanged(int row);

  private:
    void onReset();
    void onScrolled();
    void onRecordChanged();
    void onStateChanged();
    void resolveFields();
    void repaintRow(int row);
    void repaintMarker(int row);
    int queryRows() const;

    QPointer<TQuery> query_;
    QList<QMetaObject::Connection> links_;
    std::vector<TDBColumn> columns_;
    std::vector<int> fieldIndex_;
    int rows_ = 0;         // the row count the views know of
    int lastCurrent_ = -1; // the current row the views know of
    bool collecting_ = false;
    std::exception_ptr collected_;
};
