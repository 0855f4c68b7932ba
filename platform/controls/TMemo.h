#pragma once
// TMemo: a multi-line plain text box whose whole text the program replaces at once (SetText), and
// which the user may edit afterwards.
//
// Putting tens of thousands of lines into a text document costs a fifth of a second and more. So a
// long text goes in as its first screenful at once, and the rest is appended at the end in slices from
// the message loop, while the window is already usable; the user sees the scroll bar settle. Nobody
// ever sees or uses a part of the text: whatever reads or changes it finishes the filling first —
// toPlainText, a new SetText, the user pressing a key, a mouse button or the wheel in the box or on its
// scroll bars, opening its menu, dropping onto it. Set, change and read the text through a TMemo
// pointer (its setPlainText, clear, appendPlainText, insertPlainText and toPlainText hide the text
// box's own), never through the base class.
#include <QPlainTextEdit>
#include <QString>

class QTimer;

class TMemo : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit TMemo(QWidget *parent = nullptr);

    // Replaces the whole text (lines ended by CR LF, LF or CR, as setPlainText reads them); the cursor
    // goes to the start and the view to the top. What was still to come of an earlier text is dropped.
    void SetText(const QString &text);
    void setPlainText(const QString &text) { SetText(text); }
    void clear() { SetText(QString()); }
    void appendPlainText(const QString &text) {
        FinishFill();
        QPlainTextEdit::appendPlainText(text);
    }
    void insertPlainText(const QString &text) {
        FinishFill();
        QPlainTextEdit::insertPlainText(text);
    }
    // The whole text, lines joined by LF; the filling is finished first.
    QString toPlainText();

    // True while the end of the last text set is still being appended.
    bool Filling() const { return pos_ < pending_.size(); }
    // Appends what is left of the text now.
    void FinishFill();

    // The lines appended per slice, and those that go in at once (0: a screenful). Tests make them
    // small to see the filling under way.
    void SetSliceLines(int lines) { sliceLines_ = lines; }
    void SetFirstLines(int lines) { firstLines_ = lines; }

  protected:
    bool viewportEvent(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;

  private:
    // Appends the next `lines` lines (all that is left when negative) at the end of the text, as one
    // change that cannot be undone, and leaves the user's cursor, selection and view where they are.
    void appendSlice(int lines);
    // The position just after the `lines`-th line feed from `from` in `text` (its end when there are
    // fewer).
    static qsizetype cutAfterLines(const QString &text, qsizetype from, int lines);
    // The lines a first screenful needs: as many as the tallest the box can be shows.
    int screenfulLines() const;

    QString pending_;   // the text being filled in
    qsizetype pos_ = 0; // how much of it is in the document
    QTimer *slice_ = nullptr;
    int sliceLines_ = 1000;
    int firstLines_ = 0;
};
