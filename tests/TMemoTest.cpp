// The memo that takes a long text in slices: whatever the text, the memo ends up with exactly what a
// plain text box holds after setPlainText; nobody reads or changes a part of it (toPlainText, a new
// text, the user's keys, mouse, wheel and scroll bars finish the filling first); nothing of the
// filling can be undone.
#include "controls/TMemo.h"
#include "TestSupport.h"

#include <QScrollBar>
#include <QTextDocument>
#include <QWheelEvent>

namespace {

// `n` list lines, each ended by `end`.
QString listText(int n, const QString &end = "\r\n", const QString &word = "Item") {
    QString text;
    for (int i = 0; i < n; ++i)
        text += QString("%1x %2 %3").arg(1 + i % 4).arg(word).arg(i, 5, 10, QChar('0')) + end;
    return text;
}

// A shown memo that goes in 10 lines at once and 7 lines a slice, and a plain text box beside it.
struct MemoWindow {
    QWidget window;
    TMemo *memo;
    QPlainTextEdit *plain;
    MemoWindow() {
        window.resize(400, 300);
        memo = new TMemo(&window);
        memo->setGeometry(0, 0, 180, 300);
        memo->SetFirstLines(10);
        memo->SetSliceLines(7);
        plain = new QPlainTextEdit(&window);
        plain->setGeometry(200, 0, 180, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The text as the document holds it now, without finishing the filling.
    QString held() const { return memo->document()->toPlainText(); }
    bool waitFilled() {
        return QTest::qWaitFor([this] { return !memo->Filling(); }, 10000);
    }
};

struct TextCase {
    const char *name;
    QString text;
    bool filled; // in slices
};

const std::vector<TextCase> &textCases() {
    static const std::vector<TextCase> cases = {
        {"CR LF line ends", listText(300), true},
        {"LF line ends", listText(300, "\n"), true},
        {"lone CRs and LFs", listText(150, "\r") + listText(150, "\n"), true},
        {"the last line without a line end", listText(100) + "2x Last", true},
        {"paragraph separators inside lines", listText(100, QString(QChar(0x2029)) + "\r\n"), true},
        {"a short list", listText(3), false},
        {"exactly the first lines", listText(10), false},
        {"no text", QString(), false},
    };
    return cases;
}

TEST(TMemoTest, EveryTextEndsUpAsAPlainTextBoxHoldsIt) {
    for (const TextCase &c : textCases()) {
        for (bool readAtOnce : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (readAtOnce ? ", read at once" : ", filled by the loop"));
            MemoWindow w;
            w.plain->setPlainText(c.text);
            w.memo->setPlainText(listText(40, "\n", "Old")); // a text before, replaced whole
            w.memo->SetText(c.text);
            EXPECT_EQ(w.memo->Filling(), c.filled);
            if (c.filled) {
                EXPECT_LT(w.memo->blockCount(), w.plain->blockCount());
            }
            if (readAtOnce) {
                EXPECT_EQ(w.memo->toPlainText(), w.plain->toPlainText());
                EXPECT_FALSE(w.memo->Filling());
            } else {
                ASSERT_TRUE(w.waitFilled());
                EXPECT_EQ(w.held(), w.plain->toPlainText());
            }
            EXPECT_EQ(w.memo->blockCount(), w.plain->blockCount());
            // The cursor at the start and the view at the top, as after setPlainText; nothing to undo,
            // nothing modified.
            EXPECT_EQ(w.memo->textCursor().position(), 0);
            EXPECT_EQ(w.memo->verticalScrollBar()->value(), 0);
            EXPECT_FALSE(w.memo->document()->isUndoAvailable());
            EXPECT_FALSE(w.memo->document()->isModified());
            EXPECT_EQ(w.memo->verticalScrollBar()->maximum(), w.plain->verticalScrollBar()->maximum());
        }
    }
}

TEST(TMemoTest, ANewTextReplacesAFillingUnderWay) {
    MemoWindow w;
    w.memo->SetText(listText(400, "\r\n", "First"));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.memo->Filling());
    ASSERT_TRUE(w.held().contains("First 00010"));
    const QString second = listText(200, "\r\n", "Second");
    w.memo->SetText(second);
    ASSERT_TRUE(w.waitFilled());
    w.plain->setPlainText(second);
    EXPECT_EQ(w.held(), w.plain->toPlainText());
    EXPECT_FALSE(w.held().contains("First"));
    // A short text set while a long one fills is all there is, then and later.
    w.memo->SetText(listText(400, "\r\n", "Third"));
    w.memo->SetText("1x Tea\r\n");
    EXPECT_FALSE(w.memo->Filling());
    QTest::qWait(50);
    EXPECT_EQ(w.held(), "1x Tea\n");
    // Emptied while filling, it stays empty; a line appended while filling comes after the whole text.
    w.memo->SetText(listText(400, "\r\n", "Fourth"));
    w.memo->clear();
    QTest::qWait(50);
    EXPECT_EQ(w.held(), "");
    w.memo->SetText(second);
    w.memo->appendPlainText("9x Tail");
    EXPECT_FALSE(w.memo->Filling());
    EXPECT_EQ(w.held(), w.plain->toPlainText() + "\n9x Tail");
}

// What the user does to the memo while it fills: it happens on the whole text, as in a plain box.
struct UserCase {
    const char *name;
    std::function<void(QPlainTextEdit *)> act;
};

void wheel(QWidget *target) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120 * 50), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

TEST(TMemoTest, WhatTheUserDoesFinishesTheFillingFirst) {
    const std::vector<UserCase> cases = {
        {"typing a letter", [](QPlainTextEdit *e) { QTest::keyClick(e, Qt::Key_X); }},
        {"going to the end and typing",
         [](QPlainTextEdit *e) {
             QTest::keyClick(e, Qt::Key_End, Qt::ControlModifier);
             QTest::keyClicks(e, "9x Tail");
         }},
        {"selecting all and deleting",
         [](QPlainTextEdit *e) {
             QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(e, Qt::Key_Delete);
         }},
        {"a click into the text", [](QPlainTextEdit *e) { QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, QPoint(20, 20)); }},
        {"the wheel over the text", [](QPlainTextEdit *e) { wheel(e->viewport()); }},
        {"the wheel over the scroll bar", [](QPlainTextEdit *e) { wheel(e->verticalScrollBar()); }},
        {"a press at the foot of the scroll bar",
         [](QPlainTextEdit *e) {
             QScrollBar *bar = e->verticalScrollBar();
             QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 3));
             QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 3));
         }},
    };
    const QString text = listText(500);
    for (const UserCase &c : cases) {
        SCOPED_TRACE(c.name);
        MemoWindow w;
        w.memo->SetText(text);
        w.plain->setPlainText(text);
        ASSERT_TRUE(w.memo->Filling());
        c.act(w.memo);
        EXPECT_FALSE(w.memo->Filling());
        c.act(w.plain);
        EXPECT_EQ(w.held(), w.plain->toPlainText());
        EXPECT_EQ(w.memo->textCursor().position(), w.plain->textCursor().position());
        EXPECT_EQ(w.memo->verticalScrollBar()->maximum(), w.plain->verticalScrollBar()->maximum());
        EXPECT_EQ(w.memo->verticalScrollBar()->value(), w.plain->verticalScrollBar()->value());
    }
}

TEST(TMemoTest, UndoTakesBackTheUsersEditNotTheFilling) {
    MemoWindow w;
    const QString text = listText(500);
    w.plain->setPlainText(text);
    const QString whole = w.plain->toPlainText();
    w.memo->SetText(text);
    ASSERT_TRUE(w.memo->Filling());
    w.memo->setFocus();
    QTest::keyClicks(w.memo, "ab");
    EXPECT_EQ(w.held(), "ab" + whole);
    QTest::keyClick(w.memo, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.held(), whole);
    EXPECT_FALSE(w.memo->document()->isUndoAvailable());
}

} // namespace
