#pragma once
// Edit > Undo: takes back this installation's stock changes of the current run, newest first.
//
// A command that changes stock rows records, for each row it changed (known by its ID), the values of
// the columns it changed, before and after; rows it added and rows it deleted are kept whole. Taking a
// command back writes the before values again, in one transaction, and only where each row still holds
// what the command left there: when another installation (or a change not recorded here, such as a
// count typed into a grid) changed one of its rows since, the undo is refused, naming the item, and
// nothing is undone.
//
// The recording sits where a command writes: a TUndoStep takes the place of the command's TStep (its
// writes stored together or not at all) and is told which rows the step changes; a TUndoGroup makes the
// steps of one pass (reconciling "All", Auto Generate row by row) a single entry of the list.
#include "engine/TQuery.h"
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

class TStep;

// One row a command changed, added or deleted.
struct TUndoRow {
    enum Kind { Changed, Added, Deleted };
    Kind kind = Changed;
    QString table;
    qint64 id = -1;
    QString name;              // the item's name, for the menu and the messages
    QStringList columns;       // Changed: the columns the command changed; Added, Deleted: every column
    std::vector<TCell> before; // Changed, Deleted: the values before the command
    std::vector<TCell> after;  // Changed, Added: the values the command stored
    // The bytes of the values above that are UTF-8 texts (they point into it), shared by copies.
    std::shared_ptr<const QByteArray> texts;
};

// One entry of the undo list: a command and every row it wrote, in the order written.
struct TUndoCommand {
    QString what;   // "Reconcile", "Auto Generate", "Clear", "Change", "Add", "Delete"
    QString folder; // the database folder it wrote to
    std::vector<TUndoRow> rows;
    // What the menu names: "Reconcile of 12 items", "Change of Milk".
    QString Caption() const;
};

class TUndoList : public QObject {
    Q_OBJECT
public:
    // At most this many commands, and commands of at most this many rows together (a Clear of a large
    // store records every item), are kept; the oldest go first. The newest command always stays.
    static constexpr int kMaxCommands = 100;
    static constexpr size_t kMaxRows = 500000;

    // The menu entry: "Undo " and the newest command's caption; "Undo" when there is nothing to undo.
    QString MenuCaption();
    bool CanUndo();
    int Count() const { return static_cast<int>(commands_.size()); }

    // Takes back the newest command in one transaction. Returns an empty text when it was undone (or
    // there was nothing to undo), or the message saying why it was refused: a refused command leaves the
    // list, since its rows no longer hold what it stored, and nothing was written. An error of the
    // database engine is thrown as it is; the transaction is rolled back and the command stays.
    QString Undo();
    // Forgets every command: the data were replaced as a whole (restore, clearing the database).
    void Clear();

    // Used by TUndoStep and TUndoGroup.
    void Record(const QString &what, const QString &folder, std::vector<TUndoRow> rows);
    void OpenGroup(const QString &what);
    void CloseGroup();

signals:
    // The list changed: the menu entry names another command, or none.
    void Changed();

private:
    // Commands of another database folder (the folder was changed in the settings) cannot be undone
    // in this one; they are forgotten. True when any was.
    bool dropOtherFolders();
    std::vector<TUndoCommand> commands_;
    int groupDepth_ = 0;
    TUndoCommand group_;
};

extern TUndoList UndoList;

// Makes every step recorded while it lives one entry of the undo list, stored when the outermost group
// ends: also when the pass ends on an error, for the steps it stored before.
class TUndoGroup {
public:
    explicit TUndoGroup(const QString &what) { UndoList.OpenGroup(what); }
    ~TUndoGroup() { UndoList.CloseGroup(); }
    TUndoGroup(const TUndoGroup &) = delete;
    TUndoGroup &operator=(const TUndoGroup &) = delete;
};

// One step of a command: its writes are stored together or not at all (a TStep on the database folder),
// and what they changed goes onto the undo list when the step is kept. A step that is not kept records
// nothing.
class TUndoStep {
public:
    // `what` names the command in the menu; inside a TUndoGroup the group's name counts.
    explicit TUndoStep(const QString &what = QString());
    ~TUndoStep();
    TUndoStep(const TUndoStep &) = delete;
    TUndoStep &operator=(const TUndoStep &) = delete;

    // Reads now, from the table, the rows that `where` (the text after WHERE) selects, with the given
    // columns (every column when none are given). At Keep they are read again: the columns that changed
    // are recorded, and rows that are gone are recorded as deleted, whole (watch every column then).
    void Watch(const QString &table, const QString &where, const QStringList &columns = {});
    // Watches the query's current row by its ID, every column. A row without an ID (a new row) is not
    // watched.
    void WatchRow(TQuery &query);
    // The query's current row as stored before the step changes it (right after Edit, which starts from
    // the stored row), and again after the step posted it: the columns that differ are recorded.
    void Before(TQuery &query);
    void After(TQuery &query);
    // The query's current row, just added and posted by the step.
    void Added(TQuery &query);

    // Reads the watched rows again, keeps the step, and records what it changed.
    void Keep();

private:
    struct Watched;
    QString what_;
    QString folder_;
    std::unique_ptr<TStep> step_;
    std::vector<TUndoRow> rows_;
    std::vector<std::unique_ptr<Watched>> watched_;
    std::map<std::pair<QString, qint64>, TUndoRow> before_; // by table (lower case) and ID
};

// Deletes the query's current row as a command of its own that can be undone ("Delete").
void DeleteRowUndoable(TQuery &query);
