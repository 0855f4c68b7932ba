#include "TMemo.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent) {
    slice_ = new QTimer(this);
    slice_->setSingleShot(true);
    slice_->setInterval(0);
    connect(slice_, &QTimer::timeout, this, [this] {
        appendSlice(sliceLines_);
        if (Filling())
            slice_->start();
    });
    // A press or the wheel on a scroll bar finds the whole text's range.
    verticalScrollBar()->installEventFilter(this);
    horizontalScrollBar()->installEventFilter(this);
}

int TMemo::screenfulLines() const {
    int height = viewport()->height();
    if (const QScreen *screen = this->screen())
        height = std::max(height, screen->geometry().height());
    const int spacing = std::max(1, QFontMetrics(font()).lineSpacing());
    return height / spacing + 2;
}

qsizetype TMemo::cutAfterLines(const QString &text, qsizetype from, int lines) {
    // Cut only after a line feed: a CR LF pair is never split, and a lone CR ends a line inside a slice
    // just as it does in the whole text.
    qsizetype at = from;
    for (int n = 0; n < lines; ++n) {
        const qsizetype lf = text.indexOf(QLatin1Char('\n'), at);
        if (lf < 0)
            return text.size();
        at = lf + 1;
    }
    return at;
}

void TMemo::SetText(const QString &text) {
    slice_->stop();
    pending_.clear();
    pos_ = 0;
    const qsizetype cut = cutAfterLines(text, 0, firstLines_ > 0 ? firstLines_ : screenfulLines());
    if (cut >= text.size()) {
        QPlainTextEdit::setPlainText(text);
        return;
    }
    QPlainTextEdit::setPlainText(text.left(cut));
    pending_ = text;
    pos_ = cut;
    slice_->start();
}

void TMemo::appendSlice(int lines) {
    if (!Filling())
        return;
    const qsizetype end = lines < 0 ? pending_.size() : cutAfterLines(pending_, pos_, std::max(1, lines));
    QTextDocument *doc = document();
    const bool modified = doc->isModified();
    // The user has not changed the text yet (anything he does finishes the filling first), so there is
    // nothing to undo: the slices are not made undoable.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    QTextCursor at(doc);
    at.movePosition(QTextCursor::End);
    at.insertText(QStringView(pending_).mid(pos_, end - pos_).toString());
    doc->setUndoRedoEnabled(undo);
    doc->setModified(modified);
    pos_ = end;
    if (!Filling()) {
        pending_.clear();
        pos_ = 0;
    }
}

void TMemo::FinishFill() {
    slice_->stop();
    appendSlice(-1);
}

QString TMemo::toPlainText() {
    FinishFill();
    return QPlainTextEdit::toPlainText();
}

bool TMemo::viewportEvent(QEvent *e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::Drop:
        FinishFill();
        break;
    default:
        break;
    }
    return QPlainTextEdit::viewportEvent(e);
}

bool TMemo::eventFilter(QObject *watched, QEvent *e) {
    if ((watched == verticalScrollBar() || watched == horizontalScrollBar()) &&
        (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick ||
         e->type() == QEvent::Wheel || e->type() == QEvent::KeyPress || e->type() == QEvent::ContextMenu))
        FinishFill();
    return QPlainTextEdit::eventFilter(watched, e);
}

void TMemo::keyPressEvent(QKeyEvent *e) {
    FinishFill();
    QPlainTextEdit::keyPressEvent(e);
}

void TMemo::inputMethodEvent(QInputMethodEvent *e) {
    FinishFill();
    QPlainTextEdit::inputMethodEvent(e);
}
