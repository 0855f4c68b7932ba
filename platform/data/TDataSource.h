#pragma once
// TDataSource: what bound controls point at. It names one TQuery and passes the query's notifications
// on, so a control connects once and keeps working when the data source is pointed at another query.
#include <QObject>
#include <QPointer>
#include <initializer_list>

class TQuery;

class TDataSource : public QObject {
    Q_OBJECT
  public:
    explicit TDataSource(QObject *owner = nullptr);

    // The query shown by the bound controls; nullptr unbinds them.
    void SetDataSet(TQuery *query);
    TQuery *DataSet() const { return query_.data(); }

    // True when a query is set and open.
    bool Active() const;

    // While disabled (calls nest), the bound controls hear nothing of the query: a pass over many rows
    // neither moves the grids' selection nor repaints them row by row, and no text a control still
    // holds is written into the rows the pass posts (post the query before disabling, so what the user
    // typed is stored first). When the last EnableControls comes, the controls re-read everything once
    // (a reset).
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disabled_ > 0; }

  signals:
    // The data source now points at another query (or none): bound controls re-read everything.
    void DataSetChanged();
    // The query's own notifications, passed on (see TQuery).
    void DataSetReset();
    void Scrolled();
    void RecordChanged();
    void StateChanged();
    void UpdateRecord();

  private:
    void disconnectQuery();

    // Passes a notification on unless the controls are disabled (then remembers that one was held).
    void pass(void (TDataSource::*signal)());

    QPointer<TQuery> query_;
    QList<QMetaObject::Connection> links_;
    int disabled_ = 0;
    bool held_ = false;
};

// Disables the controls of data sources for a scope (see TDataSource::DisableControls).
class TControlsDisabled {
  public:
    explicit TControlsDisabled(std::initializer_list<TDataSource *> sources);
    ~TControlsDisabled();
    TControlsDisabled(const TControlsDisabled &) = delete;
    TControlsDisabled &operator=(const TControlsDisabled &) = delete;

  private:
    QList<QPointer<TDataSource>> sources_;
};
