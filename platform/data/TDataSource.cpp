/*
 * Forwards one query's notifications to the bound controls through a fixed set of signals, so
 * rebinding to another query only reconnects here. SetDataSet drops the old connections, connects
 * the new query's five notices and its destruction, then emits DataSetChanged. pass holds notices
 * back while DisableControls is in force, and the last EnableControls turns any held ones into a
 * single DataSetReset. TControlsDisabled pairs those two calls over a scope.
 */
#include "data/TDataSource.h"
#include "engine/TQuery.h"
#include <utility>

TDataSource::TDataSource(QObject *owner) : QObject(owner) {}

bool TDataSource::Active() const {
    return query_ && query_->Active();
}

void TDataSource::disconnectQuery() {
    for (const auto &link : links_)
        disconnect(link);
    links_.clear();
}

// Setting the same query again does nothing: it neither reconnects nor emits DataSetChanged.
void TDataSource::SetDataSet(TQuery *query) {
    if (query_ == query)
        return;
    disconnectQuery();
    query_ = query;
    if (query) {
        links_ << connect(query, &TQuery::DataSetReset, this, [this] { pass(&TDataSource::DataSetReset); })
               << connect(query, &TQuery::Scrolled, this, [this] { pass(&TDataSource::Scrolled); })
               << connect(query, &TQuery::RecordChanged, this, [this] { pass(&TDataSource::RecordChanged); })
               << connect(query, &TQuery::StateChanged, this, [this] { pass(&TDataSource::StateChanged); })
               << connect(query, &TQuery::UpdateRecord, this, [this] { pass(&TDataSource::UpdateRecord); })
               // A query destroyed before its data source leaves the controls unbound, not dangling.
               << connect(query, &QObject::destroyed, this, [this]() {
                      disconnectQuery();
                      emit DataSetChanged();
                  });
    }
    emit DataSetChanged();
}

void TDataSource::pass(void (TDataSource::*signal)()) {
    if (disabled_ > 0) {
        // Held notices are neither counted nor queued; one flag is enough because enabling sends a
        // full reset instead of replaying them.
        held_ = true;
        return;
    }
    (this->*signal)();
}

void TDataSource::DisableControls() {
    ++disabled_;
}

void TDataSource::EnableControls() {
    // An EnableControls at zero does nothing, so the count never goes negative; two
    // DisableControls and one EnableControls leave it at 1 and still silent.
    if (disabled_ == 0 || --disabled_ > 0)
        return;
    if (std::exchange(held_, false))
        emit DataSetReset();
}

// Null entries are skipped and only the sources disabled here are kept, so the destructor
// re-enables just those, skipping any destroyed meanwhile.
TControlsDisabled::TControlsDisabled(std::initializer_list<TDataSource *> sources) {
    for (TDataSource *source : sources)
        if (source) {
            source->DisableControls();
            sources_ << source;
        }
}

TControlsDisabled::~TControlsDisabled() {
    // Enabling makes the controls re-read; an error there must not escape a destructor.
    for (const QPointer<TDataSource> &source : sources_)
        if (source)
            try {
                source->EnableControls();
            } catch (...) {
            }
}
