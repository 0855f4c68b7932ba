/*
 * Dialog that adds one user through the global User's AddUser. The user name box starts with the
 * text "New User", and a left click on it clears that text. OK requires both password boxes to
 * match; otherwise the dialog stays open. The User Type list's index is stored as the level, in
 * the order LevelCaption uses. User must already exist when OK is pressed.
 */
#include "uUserAdd.h"
#include "uUser.h"

#include "uControls.h"

#include "dialogs/Dialogs.h"

#include <QComboBox>
#include <QEvent>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TUserAdd::TUserAdd(QWidget *owner) : QDialog(owner) {
    setObjectName(QStringLiteral("UserAdd"));
    setWindowTitle(QStringLiteral("Password Dialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(262, 277);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(18, 14, 18, 14);
    v->setSpacing(4);
    auto edit = [this, v](QLineEdit *&e, const char *name, const QString &caption, bool secret) {
        v->addWidget(new QLabel(caption, this));
        e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        if (secret)
            ShowPasswordAsStars(e);
        v->addWidget(e);
        v->addSpacing(2);
    };
    edit(UserName, "UserName", QStringLiteral("User Name:"), false);
    UserName->setText(QStringLiteral("New User"));
    UserName->installEventFilter(this);
    edit(Password, "Password", QStringLiteral("Enter password:"), true);
    edit(Password2, "Password2", QStringLiteral("Confirm password:"), true);
    // User_Name and User_Password keep 24 characters: no more can be typed, so nothing is cut silently.
    for (QLineEdit *e : {UserName, Password, Password2})
        e->setMaxLength(24);
    v->addWidget(new QLabel(QStringLiteral("User Type"), this));
    Level = new QComboBox(this);
    Level->setObjectName(QStringLiteral("Level"));
    Level->addItems({QStringLiteral("Regular"), QStringLiteral("Supervisor"), QStringLiteral("Manager")});
    // With no type chosen, currentIndex stays -1, and OK then stores level -1 with an empty
    // caption.
    Level->setCurrentIndex(-1);
    v->addWidget(Level);
    v->addStretch(1);
    v->addLayout(MakeOkCancelRow(this, OKBtn, CancelBtn));
    setTabOrder(UserName, Password);
    setTabOrder(Password, Password2);
    setTabOrder(Password2, Level);
    setTabOrder(Level, OKBtn);
    setTabOrder(OKBtn, CancelBtn);

    connect(OKBtn, &QPushButton::clicked, this, [this] { Guarded([this] { OKBtnClick(); }); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

bool TUserAdd::eventFilter(QObject *watched, QEvent *event) {
    if (watched == UserName && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) // only the primary button clicks
        UserNameClick();
    // The click is still passed on, so the box also gets focus and places the cursor as usual.
    return QDialog::eventFilter(watched, event);
}

void TUserAdd::UserNameClick() {
    // Only the starting text is cleared; a name the user typed stays when the box is clicked
    // again.
    if (UserName->text() == QLatin1String("New User"))
        UserName->clear();
}

void TUserAdd::OKBtnClick() {
    if (Password->text() != Password2->text()) {
        // Returns without closing, so the user can retype either password.
        ShowMessage(QStringLiteral("confirm password does not match"));
        return;
    }
    // Index 0, 1 and 2 become Regular, Supervisor and Manager through LevelCaption.
    User->AddUser(UserName->text(), Password->text(), Level->currentIndex());
    accept();
}
