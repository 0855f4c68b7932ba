/*
 * Builds the shared widgets the windows put together: a label that acts as a button, the rounded
 * search box with a painted magnifier, a flat tool button, the OK/Cancel row, the program icon and
 * star-echo password edits. Each maker creates its widgets with the given parent and hands the
 * ones the caller must reach back through reference parameters.
 */
#include "uControls.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

TImage::TImage(QWidget *parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
}

void TImage::mouseReleaseEvent(QMouseEvent *event) {
    QLabel::mouseReleaseEvent(event);
    // The base handler runs first, and a click counts only when the left button is released inside
    // the label, so pressing and then dragging off cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

namespace {
// The magnifier, drawn here so the program needs no picture file for it.
QPixmap searchPicture() {
    // Filled transparent before painting, because a new pixmap's pixels are undefined and would
    // show around the lens.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x5f, 0x6b, 0x76), 1.8));
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    // The handle starts at (10,10), just outside the lens's rim: its centre is at (6,6) and its
    // radius is 4.5.
    p.setPen(QPen(QColor(0x5f, 0x6b, 0x76), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    return pm;
}
} // namespace

QFrame *MakeSearchBox(QWidget *parent, QObject *eventFilter, QLineEdit *&search, TImage *&button, QSize size) {
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("SearchFrame"));
    // A radius of half the height less one makes the ends round: a 28-pixel-high box gets 13
    // pixels.
    frame->setStyleSheet(QStringLiteral("#SearchFrame { background: white; border: 1px solid #b8c7b5; "
                                        "border-radius: %1px; }")
                             .arg(size.height() / 2 - 1));
    frame->setFixedSize(size);
    auto *h = new QHBoxLayout(frame);
    h->setContentsMargins(10, 1, 8, 1);
    h->setSpacing(4);
    // "Search" is real text, not a placeholder, so text() returns it until something replaces it.
    search = new QLineEdit(QStringLiteral("Search"), frame);
    search->setObjectName(QStringLiteral("Search"));
    search->setFrame(false);
    search->setStyleSheet(QStringLiteral("background: transparent;"));
    // Only the edit gets the filter; the frame and the magnifier do not.
    search->installEventFilter(eventFilter);
    // A stretch of 1 lets the edit take all the width the magnifier leaves.
    h->addWidget(search, 1);
    button = new TImage(frame);
    button->setObjectName(QStringLiteral("btnSearch"));
    button->setPixmap(searchPicture());
    button->setToolTip(QStringLiteral("Search"));
    h->addWidget(button);
    return frame;
}

QToolButton *MakeFlatButton(QWidget *parent, const QString &name, const QString &caption, const QString &hint) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(26);
    return b;
}

QHBoxLayout *MakeOkCancelRow(QWidget *dialog, QPushButton *&ok, QPushButton *&cancel) {
    // The row has no parent; the caller's layout takes it over when it is added there.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("OKBtn"));
    // As the default button, OK is pressed by Enter in the dialog.
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

QIcon ProgramIcon() {
    // The same pictures the installation puts into the desktop's icon theme, built into the program.
    QIcon icon;
    // Each size is registered with its own file, so Qt can pick the closest picture instead of
    // scaling one.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/larderly.png").arg(size), QSize(size, size));
    return icon;
}

void ShowPasswordAsStars(QLineEdit *edit) {
    // Appended to the existing style sheet, so rules set earlier stay in force.
    edit->setEchoMode(QLineEdit::Password);
    // The style sheet property takes the character's code: 42 is "*".
    edit->setStyleSheet(edit->styleSheet() + QStringLiteral(" QLineEdit { lineedit-password-character: 42; }"));
}
