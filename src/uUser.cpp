/*
 * Logs users in against the appuser table and answers the access checks made elsewhere through
 * CheckAccess. TUser is both a login dialog and the owner of the appuser table: OK runs
 * CheckLogin, which queries the table and keeps the matched row's level in UserLevel; HasAccess
 * and CheckAccess then compare levels against it. AddUser and CreateDefaultUser write rows through
 * the same Table query, so each of them replaces whatever SQL the previous call left there.
 */
#include "uUser.h"
#include "uConfigIni.h"

#include "uControls.h"

#include "dialogs/Dialogs.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

TUser *User = nullptr;

// The numbers are the indexes of the User Type list in the add-user dialog; any other level, such
// as the default user's 3, gets an empty caption.
QString LevelCaption(int level) {
    switch (level) {
    case 0:
        return QStringLiteral("Regular");
    case 1:
        return QStringLiteral("Supervisor");
    case 2:
        return QStringLiteral("Manager");
    default:
        return QString();
    }
}

// Passes when any one of the listed levels passes; an empty list always shows the refusal and
// returns false.
bool CheckAccess(std::initializer_list<int> levels, const QString &refusedMessage) {
    for (int level : levels) {
        // Without a login window there is no logged-in user: level 0, as before any login.
        const bool passes = User ? User->HasAccess(level) : (!AppConfig || !AppConfig->ForceLogin || level == 0);
        if (passes)
            return true;
    }
    ShowMessage(refusedMessage);
    return false;
}

TUser::TUser(QWidget *owner) : QDialog(owner), TTableOwner(this, QStringLiteral("appuser"), QStringLiteral("appuser"), true) {
    setObjectName(QStringLiteral("User"));
    setWindowTitle(QStringLiteral("Password Dialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(243, 191);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(18, 14, 18, 14);
    v->setSpacing(4);
    v->addWidget(new QLabel(QStringLiteral("User Name:"), this));
    UserName = new QLineEdit(this);
    UserName->setObjectName(QStringLiteral("UserName"));
    v->addWidget(UserName);
    v->addSpacing(6);
    v->addWidget(new QLabel(QStringLiteral("Enter password:"), this));
    Password = new QLineEdit(this);
    Password->setObjectName(QStringLiteral("Password"));
    ShowPasswordAsStars(Password);
    v->addWidget(Password);
    // The stored names and passwords have at most 24 characters.
    UserName->setMaxLength(24);
    Password->setMaxLength(24);
    v->addStretch(1);
    v->addLayout(MakeOkCancelRow(this, OKBtn, CancelBtn));
    setTabOrder(UserName, Password);
    setTabOrder(Password, OKBtn);
    setTabOrder(OKBtn, CancelBtn);
    UserName->setFocus();

    connect(OKBtn, &QPushButton::clicked, this, [this] { Guarded([this] { OKBtnClick(); }); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(); }); });
}

QString TUser::GetSchema() const {
    return QStringLiteral("ID autoinc, User_Name char(24), User_Password char(24), Store char(2), User_Level char(1), "
                          "User_caption char(64)");
}

// An exact match, not a threshold: a Manager (2) fails a check for level 0 unless 0 is also
// listed. Without ForceLogin every level passes.
bool TUser::HasAccess(int level) const {
    if (!AppConfig || !AppConfig->ForceLogin)
        return true;
    return level == UserLevel;
}

// When several rows match, the first one read sets the level.
bool TUser::CheckLogin(const QString &name, const QString &password) {
    Table->SQLClear();
    Table->SQLAdd(QStringLiteral("select * from appuser where user_name = ") + QuotedStr(name) +
                  QStringLiteral(" and user_password=") + QuotedStr(password));
    // An empty result means no match, and UserLevel keeps whatever it held before.
    DB1->OpenQuery(*Table);
    if (Table->IsEmpty())
        return false;
    Table->First();
    UserLevel = ReadWholeNumber(Table->FieldByName(QStringLiteral("User_Level")).AsString(), 0);
    return true;
}

// If a row is already being edited or inserted, AddUser fills that row instead of appending a new
// one.
void TUser::StartInsert() {
    const TDataSetState s = Table->State();
    if (s != TDataSetState::dsEdit && s != TDataSetState::dsInsert)
        Table->Append();
}

void TUser::AddUser(const QString &name, const QString &password, int level) {
    Table->SQLClear();
    // Reopens the whole table, so the appended row follows the stored users and the query is open
    // before StartInsert.
    Table->SQLAdd(QStringLiteral("select * from appuser"));
    DB1->OpenQuery(*Table);
    StartInsert();
    Table->FieldByName(QStringLiteral("Store")).SetAsString(AppConfig ? AppConfig->StoreID : QString());
    Table->FieldByName(QStringLiteral("User_Name")).SetAsString(name);
    Table->FieldByName(QStringLiteral("User_Password")).SetAsString(password);
    Table->FieldByName(QStringLiteral("User_Level")).SetAsString(QString::number(level));
    Table->FieldByName(QStringLiteral("User_caption")).SetAsString(LevelCaption(level));
    Table->Post();
}

void TUser::CreateDefaultUser() {
    Table->Open();
    // Level 3 has no caption in LevelCaption, and it only passes HasAccess(3).
    AddUser(QStringLiteral("admin"), QStringLiteral("tulip"), 3);
}

void TUser::OKBtnClick() {
    bool ok = false;
    try {
        ok = CheckLogin(UserName->text(), Password->text());
    } catch (...) {
        // The window closes whatever the check ran into; the error is then shown by the top-level
        // handler, over the main window.
        accept();
        throw;
    }
    // A failed login still closes the window after the message, just like a successful one.
    if (!ok)
        ShowMessage(QStringLiteral("Invalid user name or password. Try Again."));
    accept();
}

void TUser::FormClose() {
    UserName->clear();
    Password->clear();
}

// Every way of closing the window (OK, Cancel, the close button) passes through here, so the next
// showing starts with empty fields.
void TUser::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TUser::Timer1Timer() {
    // Stopped first so that the tick runs only once.
    Timer1->stop();
    EnsureTable();
}
