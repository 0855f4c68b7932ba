// The bound edit, label and memo: showing the current row's field, following the row, typing into edit
// state, writing on post and on leaving, conversion errors, read-only over a result that cannot change.
#include "data/TDBEdit.h"
#include "DataControlsFixture.h"
#include "data/TDBCtrlGrid.h"
#include "data/TDBGrid.h"
#include "data/TDBMemo.h"
#include "data/TDBText.h"

#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>

namespace {

// Fixture that binds one TDBEdit to the fixture's data source and puts a plain line edit beside
// it. Tests can then move the focus away and watch what the bound edit does when it is left.
class TDBEditTest : public DataControlsTest {
  protected:
    TDBEdit *edit = nullptr;
    QLineEdit *other = nullptr; // somewhere for the focus to go

    // Opens the view on sql before the edit is bound, then shows the window. The field defaults to
    // Count_New, the number column that the conversion tests type into.
    void Build(const QString &field = "Count_New", const QString &sql = "select * from item") {
        OpenView(sql);
        edit = Add(new TDBEdit);
        edit->setObjectName("DBEdit2");
        edit->SetDataSource(source.get());
        edit->SetDataField(field);
        other = Add(new QLineEdit);
        ShowActive();
    }
    // The mouse click gives the edit the focus as a user's would. selectAll then makes the keys
    // replace the shown value rather than add to it, so typing "14" over "2" gives two changed
    // signals, for "1" and then for "14".
    void Type(const QString &text) {
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // Clicking the other line edit takes the focus from the bound edit; that is what makes it
    // write its text into the field and emit exited.
    void Leave() { QTest::mouseClick(other, Qt::LeftButton); }
};

// Milk and Eggs both hold 2, so moving to row 2 keeps the text and emits nothing. Row 3 shows 5
// (one change); staying on row 3 adds none; Salt's null count shows empty (two); row 1 shows 2
// again (three).
TEST_F(TDBEditTest, ShowsTheFieldAndSaysChangedOnlyWhenTheRowMovesToAnotherValue) {
    AddRows({{"Milk", "2"}, {"Eggs", "2"}, {"Tea", "5"}, {"Salt", ""}});
    Build();
    QSignalSpy changes(edit, &TDBEdit::changed);
    EXPECT_EQ(edit->text(), "2");

    struct Step {
        int recNo;
        QString shown;
        int changesSoFar;
    };
    // Each step is a one-based record number, the text the edit must then show, and the running
    // total of changed signals.
    const Step steps[] = {{2, "2", 0}, {3, "5", 1}, {3, "5", 1}, {4, "", 2}, {1, "2", 3}};
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << "row " << s.recNo);
        view->SetRecNo(s.recNo);
        EXPECT_EQ(edit->text(), s.shown);
        EXPECT_EQ(changes.count(), s.changesSoFar);
    }
    EXPECT_FALSE(edit->isReadOnly());
}

// Two ways the typed text leaves the edit are covered: another move of the row, and the focus
// leaving. In both, only a post reaches the stored table.
TEST_F(TDBEditTest, TypingEditsTheRowAndTheTableGetsTheValueWhenTheRowIsPosted) {
    AddRows({{"Milk", "2"}, {"Eggs", "6"}});
    Build();
    QSignalSpy changes(edit, &TDBEdit::changed);
    QSignalSpy exits(edit, &TDBEdit::exited);
    Type("14");

    EXPECT_EQ(view->State(), TDataSetState::dsEdit);
    EXPECT_TRUE(edit->Modified());
    EXPECT_EQ(changes.count(), 2);         // the selected text replaced by "1", then "14"
    EXPECT_EQ(ViewText("Count_New"), "2"); // still only in the edit
    view->Next();                          // something else moves the row: UpdateRecord writes the text first
    EXPECT_EQ(Stored("Milk"), "14");
    EXPECT_EQ(edit->text(), "6");
    EXPECT_FALSE(edit->Modified());

    // "3.50" is written as the number 3.5, and after leaving the edit shows the field's own text
    // for it rather than what was typed.
    Type("3.50");
    Leave(); // leaving writes the field (the row stays in edit state until posted)
    EXPECT_EQ(exits.count(), 1);
    EXPECT_EQ(ViewText("Count_New"), "3.5");
    EXPECT_EQ(edit->text(), "3.5");
    EXPECT_EQ(view->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Stored("Eggs"), "6");
    view->Post();
    EXPECT_EQ(Stored("Eggs"), "3.5");
}

// The handler posts on every changed signal seen in edit state, so each keystroke's text is stored
// at once. The change caused by Next arrives in browse state and posts nothing, so Eggs keeps 6.
TEST_F(TDBEditTest, AnOwnerPostingTheRowWhenTheTextChangesPostsWhatWasTyped) {
    AddRows({{"Milk", "2"}, {"Eggs", "6"}});
    Build();
    std::vector<QString> statesAtChange;
    QObject::connect(edit, &TDBEdit::changed, [&]() {
        statesAtChange.push_back(view->State() == TDataSetState::dsEdit ? "edit" : "browse");
        if (view->State() == TDataSetState::dsEdit)
            view->Post();
    });
    Type("14");
    EXPECT_EQ(Stored("Milk"), "14");
    EXPECT_EQ(edit->text(), "14");
    view->Next();
    EXPECT_EQ(edit->text(), "6");
    // Two changes in edit state for "1" and "14", then one in browse state when Next shows Eggs'
    // 6.
    EXPECT_EQ(statesAtChange, (std::vector<QString>{"edit", "edit", "browse"}));
    EXPECT_EQ(Stored("Eggs"), "6");
}

// A text that cannot convert leaves the field and the row as they were, gives exactly one error
// naming the text, and withholds exited. WriteFailed stays set while the bad text remains.
TEST_F(TDBEditTest, TextThatIsNoNumberIsReportedAndStaysInTheEdit) {
    AddRows({{"Milk", "2"}});
    Build();
    QSignalSpy exits(edit, &TDBEdit::exited);
    Type("two");
    Leave();

    ASSERT_EQ(dialogs->Errors().size(), 1);
    EXPECT_TRUE(dialogs->Errors().front().contains("two")) << dialogs->Errors().front().toStdString();
    EXPECT_EQ(exits.count(), 0);
    EXPECT_EQ(edit->text(), "two");
    EXPECT_TRUE(edit->WriteFailed());
    EXPECT_EQ(ViewText("Count_New"), "2");

    // Once corrected, leaving succeeds: exited fires once, Post stores 4, and no second error
    // appears.
    Type("4"); // corrected
    Leave();
    EXPECT_EQ(exits.count(), 1);
    view->Post();
    EXPECT_EQ(Stored("Milk"), "4");
    EXPECT_EQ(dialogs->Errors().size(), 1);
}

TEST_F(TDBEditTest, ANumberWithADecimalCommaIsReadAndTextThatIsNoneIsRefusedNamingTheCaption) {
    // The default locale is process-wide; the last line of the test sets it back to the C locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    AddRows({{"Milk", "2"}});
    Build();
    edit->SetCaption("Units to Buy");
    // Under US English, where the comma is not the decimal separator, "0,5" is still read as 0.5.
    // "1,2,3" is refused with a message that quotes the caption set above and leaves out the field
    // name.
    Type("0,5");
    Leave();
    view->Post();
    EXPECT_EQ(Stored("Milk"), "0.5");
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->Errors().join('\n').toStdString();
    Type("1,2,3");
    Leave();
    ASSERT_EQ(dialogs->Errors().size(), 1);
    EXPECT_TRUE(dialogs->Errors().front().contains("\"Units to Buy\"")) << dialogs->Errors().front().toStdString();
    EXPECT_FALSE(dialogs->Errors().front().contains("Count_New")) << dialogs->Errors().front().toStdString();
    EXPECT_EQ(edit->text(), "1,2,3");
    EXPECT_EQ(Stored("Milk"), "0.5");
    QLocale::setDefault(QLocale::c());
}

// Escape puts the field's value back and clears Modified, so leaving and posting afterwards store
// the old 2.
TEST_F(TDBEditTest, EscapeGivesUpTheTypedText) {
    AddRows({{"Milk", "2"}});
    Build();
    Type("8");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->text(), "2");
    EXPECT_FALSE(edit->Modified());
    Leave();
    view->Post();
    EXPECT_EQ(Stored("Milk"), "2");
}

// selectAll runs inside the clicked handler; the whole text still being selected shows that
// clicked comes after the line edit has finished handling the release. A right-button click emits
// nothing.
TEST_F(TDBEditTest, ClickedComesFromAPressAndReleaseInsideTheEdit) {
    AddRows({{"Milk", "2"}});
    Build();
    QSignalSpy clicks(edit, &TDBEdit::clicked);
    // The owner selects the whole text on a click: the click is over by then.
    QObject::connect(edit, &TDBEdit::clicked, edit, &QLineEdit::selectAll);
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(edit->selectedText(), "2");
    QTest::mouseClick(edit, Qt::RightButton);
    EXPECT_EQ(clicks.count(), 1);
}

// In turn: the full table is editable; a result without the ID column is not live; a result with
// no row is read-only. Closing the view also makes the edit read-only and empty.
TEST_F(TDBEditTest, ReadOnlyWhenTheResultCannotBeChangedOrThereIsNoRow) {
    struct Case {
        const char *sql;
        bool readOnly;
    };
    AddRows({{"Milk", "2"}});
    const Case cases[] = {
        {"select * from item", false},
        {"select item_name, Count_New from item", true}, // no ID: not a live result
        {"select * from item where item_name='none'", true},
    };
    Build();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        // Each case reopens the same view with new SQL, and the edit has to update its read-only
        // state on every Open.
        view->SetSQL(c.sql);
        view->Open();
        EXPECT_EQ(edit->isReadOnly(), c.readOnly);
    }
    view->Close();
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->text(), "");
}

// The field name is given in upper case and still finds item_name. The name is shown as plain
// text, so markup in it stays literal. The label follows a change made through the field, returns
// on Cancel and empties on Close.
TEST_F(TDBEditTest, TheLabelFollowsTheRowAndReportsClicks) {
    AddRows({{"Milk", "2"}, {"Eggs & <b>bacon</b>", "1"}});
    OpenView();
    auto *label = Add(new TDBText);
    label->SetDataSource(source.get());
    label->SetDataField("ITEM_NAME");
    ShowActive();
    QSignalSpy clicks(label, &TDBText::clicked);

    EXPECT_EQ(label->text(), "Milk");
    view->Next();
    EXPECT_EQ(label->text(), "Eggs & <b>bacon</b>");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    view->FieldByName("item_name").SetAsString("Ham");
    EXPECT_EQ(label->text(), "Ham");
    view->Cancel();
    EXPECT_EQ(label->text(), "Eggs & <b>bacon</b>");
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    view->Close();
    EXPECT_EQ(label->text(), "");
}

// Typing into the memo puts the row in edit state without storing anything, and Post carries the
// text into the stored row. On Eggs, leaving the memo writes the field and emits exited once, and
// First then posts the row.
TEST_F(TDBEditTest, TheMemoEditsTheNoteAndWritesItOnPostAndOnLeaving) {
    AddRows({{"Milk", "2"}, {"Eggs", "6"}});
    Exec("update item set Note='fresh' where item_name='Milk'");
    OpenView();
    auto *memo = Add(new TDBMemo);
    memo->setObjectName("DBMemo1");
    memo->SetDataSource(source.get());
    memo->SetDataField("Note");
    other = Add(new QLineEdit);
    ShowActive();
    QSignalSpy exits(memo, &TDBMemo::exited);

    EXPECT_EQ(memo->toPlainText(), "fresh");
    EXPECT_EQ(view->State(), TDataSetState::dsBrowse);
    QTest::mouseClick(memo->viewport(), Qt::LeftButton);
    memo->moveCursor(QTextCursor::End);
    QTest::keyClicks(memo, " milk");
    EXPECT_EQ(view->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Stored("Milk", "Note"), "fresh");
    view->Post(); // the memo's text goes into the field as the row posts
    EXPECT_EQ(Stored("Milk", "Note"), "fresh milk");

    view->Next();
    EXPECT_EQ(memo->toPlainText(), "");
    QTest::mouseClick(memo->viewport(), Qt::LeftButton);
    QTest::keyClicks(memo, "large");
    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_EQ(exits.count(), 1);
    EXPECT_EQ(ViewText("Note"), "large");
    view->First(); // leaving the row posts it
    EXPECT_EQ(Stored("Eggs", "Note"), "large");
    EXPECT_EQ(memo->toPlainText(), "fresh milk");
}

// Resetting view destroys the query while the edit, label, table grid and panel grid still refer
// to it. Each empties itself: no text, no model rows, hidden panel edit.
TEST_F(TDBEditTest, ControlsOutliveTheirQueryAndDataSource) {
    AddRows({{"Milk", "2"}, {"Eggs", "6"}});
    Build();
    auto *label = Add(new TDBText);
    label->SetDataSource(source.get());
    label->SetDataField("item_name");
    auto *grid = Add(new TDBGrid);
    grid->AddColumn("item_name", "Name", 100);
    grid->SetDataSource(source.get());
    auto *panels = Add(new TDBCtrlGrid);
    panels->SetEditField("Count_New");
    panels->SetLabelField("item_name");
    panels->SetDataSource(source.get());
    ASSERT_EQ(grid->model()->rowCount(), 2);
    ASSERT_EQ(panels->Label()->text(), "Milk");

    view.reset();
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(label->text(), "");
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_FALSE(panels->Edit()->isVisible());
    // With the data source gone as well, painting, Down keys and Ctrl+Delete must still run and
    // show no dialog.
    source.reset();
    EXPECT_FALSE(Window()->grab().isNull()); // everything still paints
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(panels, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(dialogs->shown.empty());
}

} // namespace
