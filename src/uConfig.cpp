#include "uConfig.h"
#include "uConfigIni.h"
#include "uDB.h"
#include "uDir.h"
#include "uUser.h"
#include "uUserAdd.h"

#include "data/TDBGrid.h"
#include "data/TDataSource.h"
#include "dialogs/Dialogs.h"
#include "dialogs/PasswordQuery.h"
#include "engine/Connection.h"
#include "engine/Session.h"
#include "engine/TQuery.h"
#include "shell/Shell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The dialog's size with its frame: 569 x 493. The client area is that less a usual window frame
// (8 pixels at each side, a title bar of 30 pixels).
constexpr int kClientWidth = 569 - 2 * 8;
constexpr int kClientHeight = 493 - 30 - 2 * 8;

const QString kForceLoginWarning = QStringLiteral(
    "By checking this option, you will need to Login to access parts of this program, including the configuration "
    "screen. Make sure that you create user with Manager level access, and store the login information somewhere "
    "safe.");

// A list entry equal to `name` without regard to case.
bool HasEntry(const QStringList &entries, const QString &name) {
    for (const QString &entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The store and department lists are kept one name to a line, and a store's or department's number is
// its line: a name with a line break would come back as two entries and move every later one to
// another number, and a NUL cannot be kept in the list at all. Such a name is refused with a message.
bool NameFitsList(const QString &name, const QString &kind) {
    for (const QChar c : name) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0)) {
            ShowMessage(QStringLiteral("A %1 name cannot contain a line break or a NUL character.").arg(kind));
            return false;
        }
    }
    return true;
}

QStringList ComboEntries(const QComboBox *box) {
    QStringList entries;
    for (int i = 0; i < box->count(); ++i)
        entries << box->itemText(i);
    return entries;
}

QStringList ListEntries(const QListWidget *list) {
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->item(i)->text();
    return entries;
}

// Statements of one command that must reach the tables together or not at all: rolled back when one
// of them (or the work done with them) fails.
class AllOrNothing {
  public:
    explicit AllOrNothing(const QString &folder) : conn_(Session.ConnectionFor(folder)) { conn_->Begin(); }
    ~AllOrNothing() {
        if (!done_)
            conn_->Rollback();
    }
    AllOrNothing(const AllOrNothing &) = delete;
    AllOrNothing &operator=(const AllOrNothing &) = delete;
    void Commit() {
        done_ = true;
        conn_->Commit();
    }

  private:
    std::shared_ptr<Connection> conn_;
    bool done_ = false;
};

// The store number the history rows of a deleted store keep: the one the views use for "no store",
// which no store in the list ever has.
const QString kNoStore = QStringLiteral("-1");

// The width of the item table's Department column.
constexpr int kDepartmentNameLength = 64;

QLabel *Note(const QString &text, QWidget *parent, const char *color) {
    auto *l = new QLabel(text, parent);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(QLatin1String(color)));
    l->setPalette(p);
    l->setWordWrap(true);
    return l;
}

QPushButton *Button(QWidget *parent, const char *name, const QString &caption, int width = 90) {
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedWidth(width);
    b->setAutoDefault(false);
    return b;
}

QLineEdit *Edit(QWidget *parent, const char *name, int width = 250) {
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setFixedWidth(width);
    return e;
}

} // namespace

TfrmConfigure::TfrmConfigure(QWidget *owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmConfigure"));
    setWindowTitle(QStringLiteral("Configure"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(12);
    setFont(f);
    setFixedSize(kClientWidth, kClientHeight);

    users = new TQuery(this);
    users->setObjectName(QStringLiteral("users"));
    users->SetSQL(QStringLiteral("select * from appuser"));
    users_Data = new TDataSource(this);
    users_Data->SetDataSet(users);
    Table = new TQuery(this);
    Table->setObjectName(QStringLiteral("Table"));

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(8);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->addTab(TabSheet1 = buildStoresPage(), QStringLiteral("Stores"));
    PageControl1->addTab(TabSheet2 = buildDepartmentsPage(), QStringLiteral("Departments"));
    PageControl1->addTab(TabSheet3 = buildEmailPage(), QStringLiteral("Email"));
    PageControl1->addTab(TabSheet4 = buildUsersPage(), QStringLiteral("Users"));
    PageControl1->addTab(TabSheet5 = buildDatabasePage(), QStringLiteral("Database"));
    PageControl1->addTab(TabSheet6 = buildStartupPage(), QStringLiteral("Startup"));
    const char *pageNames[] = {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4", "TabSheet5", "TabSheet6"};
    for (int i = 0; i < PageControl1->count(); ++i)
        PageControl1->widget(i)->setObjectName(QLatin1String(pageNames[i]));
    PageControl1->setCurrentIndex(0);
    v->addWidget(PageControl1, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    BitBtn1 = Button(this, "BitBtn1", QStringLiteral("Close"));
    BitBtn1->setDefault(true);
    bottom->addWidget(BitBtn1);
    v->addLayout(bottom);

    auto on = [this](QPushButton *b, void (TfrmConfigure::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    on(BitBtn1, &TfrmConfigure::BitBtn1Click);
    on(StoreAdd, &TfrmConfigure::StoreAddClick);
    on(StoreRename, &TfrmConfigure::StoreRenameClick);
    on(StoreDelete, &TfrmConfigure::StoreDeleteClick);
    on(BitBtn2, &TfrmConfigure::BitBtn2Click);
    on(BitBtn3, &TfrmConfigure::BitBtn3Click);
    on(Button1, &TfrmConfigure::Button1Click);
    on(Button2, &TfrmConfigure::Button2Click);
    on(BitBtn4, &TfrmConfigure::BitBtn4Click);
    on(BitBtn5, &TfrmConfigure::BitBtn5Click);
    on(BitBtn6, &TfrmConfigure::BitBtn6Click);
    on(BitBtn7, &TfrmConfigure::BitBtn7Click);
    // Ticking the box in code counts as a click too, so the warning also shows when the dialog loads a
    // login requirement that is on.
    connect(ForceLogin, &QCheckBox::toggled, this, [this] { Guarded([this] { ForceLoginClick(); }); });

    // A load that fails part way (for instance an unreadable user table) is shown, and the dialog still
    // opens with what was loaded.
    Guarded([this] { FormCreate(); });
}

void TfrmConfigure::showEvent(QShowEvent *event) {
    // Centred on the main window.
    if (QWidget *owner = parentWidget())
        move(owner->mapToGlobal(owner->rect().center()) - QPoint(width() / 2, height() / 2));
    QDialog::showEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Pages

QWidget *TfrmConfigure::buildStoresPage() {
    auto *page = new QWidget;
    auto *g = new QGridLayout(page);
    g->setContentsMargins(16, 16, 16, 16);
    g->setHorizontalSpacing(8);
    g->setVerticalSpacing(6);
    g->addWidget(new QLabel(QStringLiteral("This Store Name:"), page), 0, 0, 1, 3);
    Stores = new QComboBox(page);
    Stores->setObjectName(QStringLiteral("Stores"));
    Stores->setEditable(false);
    Stores->setFixedWidth(290);
    g->addWidget(Stores, 1, 0, 1, 3, Qt::AlignLeft);
    StoreAdd = Button(page, "StoreAdd", QStringLiteral("Add"));
    StoreRename = Button(page, "StoreRename", QStringLiteral("Rename"));
    StoreDelete = Button(page, "StoreDelete", QStringLiteral("Delete"));
    g->addWidget(StoreAdd, 2, 0);
    g->addWidget(StoreRename, 2, 1);
    g->addWidget(StoreDelete, 2, 2);
    g->setColumnStretch(3, 1);
    g->setRowStretch(3, 1);
    return page;
}

QWidget *TfrmConfigure::buildDepartmentsPage() {
    auto *page = new QWidget;
    auto *g = new QGridLayout(page);
    g->setContentsMargins(16, 16, 16, 16);
    g->setHorizontalSpacing(12);
    g->setVerticalSpacing(6);
    g->addWidget(new QLabel(QStringLiteral("Store Departments"), page), 0, 0);
    Departments = new QListWidget(page);
    Departments->setObjectName(QStringLiteral("Departments"));
    Departments->setFixedWidth(290);
    g->addWidget(Departments, 1, 0, 3, 1);
    BitBtn2 = Button(page, "BitBtn2", QStringLiteral("Add"));
    BitBtn3 = Button(page, "BitBtn3", QStringLiteral("Delete"));
    g->addWidget(BitBtn2, 1, 1, Qt::AlignTop);
    g->addWidget(BitBtn3, 2, 1, Qt::AlignTop);
    g->addWidget(Note(QStringLiteral("Only the last department can be deleted, at a time"), page, "silver"), 4, 0, 1, 2);
    g->setRowStretch(3, 1);
    g->setColumnStretch(2, 1);
    return page;
}

QWidget *TfrmConfigure::buildEmailPage() {
    auto *page = new QWidget;
    auto *g = new QGridLayout(page);
    g->setContentsMargins(16, 12, 16, 12);
    g->setHorizontalSpacing(10);
    g->setVerticalSpacing(5);
    int row = 0;
    auto caption = [page](const QString &text) {
        auto *l = new QLabel(text, page);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    auto field = [&](const QString &text, QLineEdit *edit) {
        QLabel *l = caption(text);
        l->setBuddy(edit);
        g->addWidget(l, row, 0);
        g->addWidget(edit, row, 1, Qt::AlignLeft);
        ++row;
    };

    auto *recipient = new QLabel(QStringLiteral("Recepient\nof shopping list"), page);
    recipient->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    email_shoplist = Edit(page, "email_shoplist");
    g->addWidget(recipient, row, 0);
    g->addWidget(email_shoplist, row, 1, Qt::AlignLeft);
    ++row;
    QLabel *hint = Note(QStringLiteral("for example: shopping@example.com"), page, "gray");
    QFont small = font();
    small.setPixelSize(10);
    hint->setFont(small);
    g->addWidget(hint, row++, 1);

    g->addItem(new QSpacerItem(1, 8), row++, 0);
    auto *heading = new QLabel(QStringLiteral("Email Server:"), page);
    QFont bold = font();
    bold.setBold(true);
    heading->setFont(bold);
    g->addWidget(heading, row++, 0, 1, 2);
    g->addWidget(Note(QStringLiteral("Send email out through this server"), page, "gray"), row++, 0, 1, 2);

    smtp_host = Edit(page, "smtp_host");
    field(QStringLiteral("SMTP &server:"), smtp_host);
    SMTP_PORT = Edit(page, "SMTP_PORT", 40);
    SMTP_PORT->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), SMTP_PORT));
    field(QStringLiteral("&Port:"), SMTP_PORT);
    smtp_emailaddress = Edit(page, "smtp_emailaddress");
    field(QStringLiteral("E-mail Address:"), smtp_emailaddress);
    smtp_yourname = Edit(page, "smtp_yourname");
    field(QStringLiteral("Your Name:"), smtp_yourname);

    auto *rule = new QFrame(page);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    g->addWidget(rule, row++, 0, 1, 3);

    SMTP_UserID = Edit(page, "SMTP_UserID");
    field(QStringLiteral("&User Name:"), SMTP_UserID);
    SMTP_Password = Edit(page, "SMTP_Password");
    SMTP_Password->setEchoMode(QLineEdit::Password);
    SMTP_Password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // typed characters show as *
    field(QStringLiteral("Password:"), SMTP_Password);
    g->setRowStretch(row, 1);
    g->setColumnStretch(2, 1);
    return page;
}

QWidget *TfrmConfigure::buildUsersPage() {
    auto *page = new QWidget;
    auto *g = new QGridLayout(page);
    g->setContentsMargins(16, 16, 16, 16);
    g->setHorizontalSpacing(12);
    g->setVerticalSpacing(6);
    DBGrid1 = new TDBGrid(page);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->SetDataSource(users_Data);
    DBGrid1->AddColumn(QStringLiteral("User_Name"), QStringLiteral("User"), 128, true);
    DBGrid1->AddColumn(QStringLiteral("User_caption"), QStringLiteral("Type"), 128, true);
    DBGrid1->SetReadOnly(true);
    DBGrid1->setFixedWidth(310);
    g->addWidget(DBGrid1, 0, 0, 3, 1);
    Button1 = Button(page, "Button1", QStringLiteral("Add"));
    Button2 = Button(page, "Button2", QStringLiteral("Delete"));
    g->addWidget(Button1, 0, 1, Qt::AlignTop);
    g->addWidget(Button2, 1, 1, Qt::AlignTop);
    ForceLogin = new QCheckBox(QStringLiteral("Force Users to Login"), page);
    ForceLogin->setObjectName(QStringLiteral("ForceLogin"));
    g->addWidget(ForceLogin, 3, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Secret phrase to reset"), page), 4, 0, 1, 2);
    ResetPhrase = Edit(page, "ResetPhrase", 200);
    g->addWidget(ResetPhrase, 5, 0, 1, 2, Qt::AlignLeft);
    g->setRowStretch(2, 1);
    g->setColumnStretch(2, 1);
    return page;
}

QWidget *TfrmConfigure::buildDatabasePage() {
    auto *page = new QWidget;
    auto *g = new QGridLayout(page);
    g->setContentsMargins(16, 16, 16, 16);
    g->setHorizontalSpacing(8);
    g->setVerticalSpacing(6);
    g->addWidget(new QLabel(QStringLiteral("Database Folder"), page), 0, 0, 1, 2);
    edDir = Edit(page, "edDir", 380);
    edDir->setReadOnly(true); // the folder changes only through "Browse ..."
    g->addWidget(edDir, 1, 0);
    BitBtn4 = Button(page, "BitBtn4", QStringLiteral("Browse ..."));
    g->addWidget(BitBtn4, 1, 1);
    g->addWidget(Note(QStringLiteral("Set to a shared folder on a network"), page, "silver"), 2, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Or a Database Server"), page), 3, 0, 1, 2);
    edServer = Edit(page, "edServer", 380);
    edServer->setPlaceholderText(QStringLiteral("postgresql://user@host:5432/database"));
    g->addWidget(edServer, 4, 0);
    BitBtn5 = Button(page, "BitBtn5", QStringLiteral("Connect"));
    g->addWidget(BitBtn5, 4, 1);
    g->addWidget(Note(QStringLiteral("Several tills share one PostgreSQL server. The password is not saved: it "
                                     "comes from the password file or is asked for once per run."),
                      page, "silver"),
                 5, 0, 1, 2);
    g->setRowStretch(6, 1);
    g->setColumnStretch(2, 1);
    return page;
}

QWidget *TfrmConfigure::buildStartupPage() {
    auto *page = new QWidget;
    auto *g = new QGridLayout(page);
    g->setContentsMargins(16, 16, 16, 16);
    g->setHorizontalSpacing(8);
    g->setVerticalSpacing(10);
    g->addWidget(new QLabel(QStringLiteral("Larderly can start automatically with windows:"), page), 0, 0, 1, 2);
    BitBtn6 = Button(page, "BitBtn6", QStringLiteral("Register AutoStart"), 140);
    BitBtn7 = Button(page, "BitBtn7", QStringLiteral("Remove AutoStart"), 140);
    g->addWidget(BitBtn6, 1, 0);
    g->addWidget(BitBtn7, 1, 1);
    g->setRowStretch(2, 1);
    g->setColumnStretch(2, 1);
    return page;
}

// ---------------------------------------------------------------------------------------------
// Load and save

// The store and department boxes show the lists as AppConfig holds them, this installation's store
// selected (none when its number is not in the list).
void TfrmConfigure::showLists() {
    {
        QSignalBlocker block(Stores);
        Stores->clear();
        Stores->addItems(AppConfig->Stores);
        const int id = ReadWholeNumber(AppConfig->StoreID, 0);
        Stores->setCurrentIndex(id >= 0 && id < Stores->count() ? id : -1);
    }
    Departments->clear();
    Departments->addItems(AppConfig->Departments);
}

void TfrmConfigure::FormCreate() {
    showLists();
    email_shoplist->setText(AppConfig->ShopListEmail);
    smtp_host->setText(AppConfig->SmtpHost);
    SMTP_PORT->setText(AppConfig->SmtpPort);
    smtp_emailaddress->setText(AppConfig->SmtpEmailAddress);
    smtp_yourname->setText(AppConfig->SmtpYourName);
    SMTP_UserID->setText(AppConfig->SmtpUserId);
    SMTP_Password->setText(AppConfig->SmtpPassword);
    ForceLogin->setChecked(AppConfig->ForceLogin);
    ResetPhrase->setText(AppConfig->ResetPhrase);
    edDir->setText(Session.ShownName(AppDirs->DBPath));
    if (IsServerDatabase(AppDirs->DBPath))
        edServer->setText(Session.ShownName(AppDirs->DBPath));
    users->SetDatabaseName(AppDirs->DBPath);
    // A database folder that cannot be reached was reported at start-up; the user list stays empty, and
    // "Browse ..." can choose another folder.
    if (DatabaseReachable())
        DB1->OpenQuery(*users);
}

void TfrmConfigure::BitBtn1Click() {
    AppConfig->SmtpHost = smtp_host->text();
    AppConfig->SmtpPort = SMTP_PORT->text();
    AppConfig->SmtpYourName = smtp_yourname->text();
    AppConfig->SmtpEmailAddress = smtp_emailaddress->text();
    AppConfig->SmtpUserId = SMTP_UserID->text();
    AppConfig->SmtpPassword = SMTP_Password->text();
    AppConfig->ShopListEmail = email_shoplist->text();
    // With no store selected (an empty store list) the configured store stays as it was.
    const int selected = Stores->currentIndex();
    if (selected >= 0)
        AppConfig->StoreID = QString::number(selected);
    AppConfig->Stores = ComboEntries(Stores);
    if (selected >= 0)
        AppConfig->StoreName = Stores->itemText(selected);
    AppConfig->Departments = ListEntries(Departments);
    AppConfig->ForceLogin = ForceLogin->isChecked();
    AppConfig->ResetPhrase = ResetPhrase->text().trimmed();
    AppConfig->SaveSettings();
    accept();
}

// ---------------------------------------------------------------------------------------------
// Stores

void TfrmConfigure::StoreAddClick() {
    const QString name =
        InputBox(QStringLiteral("Store Name"), QStringLiteral("Enter Store Name"), QStringLiteral("New Store"));
    if (!NameFitsList(name, QStringLiteral("store")))
        return;
    if (!HasEntry(ComboEntries(Stores), name))
        Stores->addItem(name);
}

void TfrmConfigure::StoreRenameClick() {
    const QString name =
        InputBox(QStringLiteral("Store Name"), QStringLiteral("Enter New Store Name"), QStringLiteral("New Store"));
    if (!NameFitsList(name, QStringLiteral("store")))
        return;
    const int selected = Stores->currentIndex();
    if (selected >= 0)
        Stores->setItemText(selected, name);
}

void TfrmConfigure::StoreDeleteClick() {
    RequireDatabase();
    if (MessageDlg(QStringLiteral("Are you sure you want to delete this store? All store information will be lost. "),
                   TMsgDlgType::mtConfirmation, TMsgDlgButtons::OKCancel) == TModalResult::mrCancel)
        return;
    const int selected = Stores->currentIndex();
    if (selected < 0) {
        ShowMessage(QStringLiteral("Select an item first "));
        return;
    }
    deleteStoreItems(selected, Stores->count());
    Stores->removeItem(selected);
    // This installation's store, which moved with the deletion, is the one shown.
    const int id = ReadWholeNumber(AppConfig->StoreID, -1);
    Stores->setCurrentIndex(id >= 0 && id < Stores->count() ? id : (Stores->count() > 0 ? 0 : -1));
    // Written last: the rows and the stored list have changed already, so a settings file that cannot be
    // written must not leave the deleted entry in the box, where "Close" would save it back.
    AppConfig->IniFile->UpdateFile();
}

void TfrmConfigure::deleteStoreItems(int position, int storeCount) {
    // Store numbers are positions in the store list, so every later store moves down one place when an
    // entry goes. Its items and its history rows move with it, in the same transaction as the delete,
    // so that no row is left under another store's number.
    RequireDatabase();
    const QStringList previousStores = AppConfig->Stores;
    AllOrNothing transaction(AppDirs->DBPath);
    runItemStatement(QStringLiteral("Delete from item where store=") + QuotedStr(QString::number(position)));
    // The history rows move with their stores, so every purchase stays with the store it was made
    // for. The deleted store's own history is kept (its purchases still count in the shopping
    // history) under a number no store has, so that it is never taken for the store that now has its
    // number.
    const bool history = DB1->TableExists(QStringLiteral("stock.db"));
    if (history)
        runItemStatement(QStringLiteral("Update stock set store=") + QuotedStr(kNoStore) + QStringLiteral(" where store=") +
                         QuotedStr(QString::number(position)));
    for (int later = position + 1; later < storeCount; ++later) {
        for (const QString &table : {QStringLiteral("item"), QStringLiteral("stock")}) {
            if (table == QLatin1String("stock") && !history)
                continue;
            runItemStatement(QStringLiteral("Update ") + table + QStringLiteral(" set store=") +
                             QuotedStr(QString::number(later - 1)) + QStringLiteral(" where store=") +
                             QuotedStr(QString::number(later)));
        }
    }
    // The stored store list loses the entry with its items: a list that kept it would put the renumbered
    // items under the deleted store's name (the window's close box saves nothing else).
    forgetStore(position);
    try {
        transaction.Commit();
    } catch (...) {
        // The rows stay as they were; so do the list and the configured store.
        AppConfig->Stores = previousStores;
        try {
            WriteDatabaseList(QStringLiteral("stores.txt"), previousStores);
        } catch (...) {
        }
        throw;
    }
    // This installation's store moves with its store.
    const int id = ReadWholeNumber(AppConfig->StoreID, -1);
    if (id >= 0) {
        int moved = id;
        if (id > position)
            moved = id - 1;
        else if (id == position) // its own store is gone: the store that took its place, or the new last one
            moved = qMax(0, qMin(position, static_cast<int>(AppConfig->Stores.size()) - 1));
        AppConfig->StoreID = QString::number(moved);
        if (moved < AppConfig->Stores.size())
            AppConfig->StoreName = AppConfig->Stores.at(moved);
        TIniFile &ini = *AppConfig->IniFile;
        ini.WriteString(QStringLiteral("Store"), QStringLiteral("name"), AppConfig->StoreName);
        ini.WriteString(QStringLiteral("Store"), QStringLiteral("ID"), AppConfig->StoreID);
    }
}

void TfrmConfigure::forgetStore(int position) {
    if (position >= AppConfig->Stores.size())
        return; // a store added in this dialog and not saved yet
    QStringList stores = AppConfig->Stores;
    stores.removeAt(position);
    WriteDatabaseList(QStringLiteral("stores.txt"), stores);
    AppConfig->Stores = stores;
}

// ---------------------------------------------------------------------------------------------
// Departments

void TfrmConfigure::BitBtn2Click() {
    const QString name = InputBox(QStringLiteral("Department Name"), QStringLiteral("Enter Department Name"),
                                  QStringLiteral("New Department"));
    if (!NameFitsList(name, QStringLiteral("department")))
        return;
    // Items keep their department's name in a column of 64 characters, and are found by it: a longer
    // name would be cut there and its items never found again.
    if (name.toUcs4().size() > kDepartmentNameLength) {
        ShowMessage(QStringLiteral("A department name can be at most %1 characters long.").arg(kDepartmentNameLength));
        return;
    }
    if (!HasEntry(ListEntries(Departments), name))
        Departments->addItem(name);
}

void TfrmConfigure::BitBtn3Click() {
    RequireDatabase();
    if (Departments->count() == 0) {
        ShowMessage(QStringLiteral("Select a department first "));
        return;
    }
    // Only the last department goes, so the others keep their positions and their items their
    // Department_id.
    const int last = Departments->count() - 1;
    const QString name = Departments->item(last)->text();
    if (MessageDlg(QStringLiteral("Are you sure you want to delete this store?") + name +
                       QStringLiteral(" All department items  will be lost. "),
                   TMsgDlgType::mtConfirmation, TMsgDlgButtons::OKCancel) == TModalResult::mrCancel)
        return;
    runItemStatement(QStringLiteral("Delete from item where department_id =") + QuotedStr(QString::number(last)));
    delete Departments->takeItem(last);
}

void TfrmConfigure::runItemStatement(const QString &sql) {
    RequireDatabase(); // a folder out of reach is named as such, not as a table that cannot be opened
    Table->SetDatabaseName(AppDirs->DBPath);
    Table->SQLClear();
    Table->SQLAdd(sql);
    Table->ExecSQL();
}

// ---------------------------------------------------------------------------------------------
// Users and the login requirement

void TfrmConfigure::Button1Click() {
    RequireDatabase();
    auto *add = new TUserAdd(this);
    add->setAttribute(Qt::WA_DeleteOnClose);
    add->exec();
    users->Close();
    DB1->OpenQuery(*users);
}

void TfrmConfigure::Button2Click() {
    if (!users->Active() || users->IsEmpty())
        return;
    users->Delete();
}

void TfrmConfigure::ForceLoginClick() {
    if (ForceLogin->isChecked())
        ShowMessage(kForceLoginWarning);
}

// ---------------------------------------------------------------------------------------------
// The database folder

void TfrmConfigure::BitBtn4Click() {
    edDir->setText(AppDirs->BrowseForFolder(this, QStringLiteral("Select a folder")));
    const QString chosen = edDir->text();
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir()) {
        ShowMessage(QStringLiteral("Directory does not exit ") + QuotedStr(chosen) + QStringLiteral(" reset to default"));
        edDir->setText(AppDirs->DBPath);
        return;
    }
    const QString folder = AppDirs->IncludeSlash(chosen);
    // A folder that already holds an item table is another database: it is taken as it is, with its
    // own store and department lists. Otherwise the current database is copied there first, every
    // file of it (the tables through the engine's consistent copy), or the folder stays as it was.
    const bool holdsDatabase = !ShellListFiles(folder, QStringLiteral("item.db")).isEmpty();
    const bool sameFolder = QFileInfo(folder).canonicalFilePath() == QFileInfo(AppDirs->DBPath).canonicalFilePath();
    if (!holdsDatabase && !sameFolder && !CopyDatabaseFiles(AppDirs->DBPath, folder)) {
        ShowMessage(QStringLiteral("Not all database copied to new directory. You may need to copy files by hand from ") +
                    AppDirs->DBPath + QStringLiteral(" to the new directory"));
        edDir->setText(AppDirs->DBPath);
        return;
    }
    AppDirs->DBPath = folder;
    AppDirs->NewDBPath = folder;
    edDir->setText(folder);
    if (holdsDatabase && !sameFolder)
        takeFolderLists();
    // Every table owner moves to the new folder at once (the stock history included), so nothing
    // written from now on lands in the folder that was left. The user list is the one of the new
    // folder. A folder chosen after a start-up that could not reach its database has no tables yet:
    // the main window makes them when the dialog closes.
    users->Close();
    if (DatabaseReachable())
        FollowDatabaseFolder();
    if (DB1->TableExists(QStringLiteral("appuser.db")))
        DB1->OpenQuery(*users);
}

void TfrmConfigure::BitBtn5Click() {
    QString address = edServer->text().trimmed();
    if (!IsServerDatabase(address)) {
        ShowMessage(QStringLiteral("A database server's address begins with postgresql:// or postgres://, for "
                                   "example postgresql://larder@server:5432/larderly"));
        return;
    }
    // A password typed into the address is kept for this run only and never shown or saved.
    const QString typed = Session.PasswordIn(address);
    const QString server = Session.ShownName(address);
    if (!typed.isEmpty())
        Session.SetPassword(server, typed);
    edServer->setText(server);
    bool needsPassword = false;
    QString reason = Session.UnreachableReason(server, &needsPassword);
    if (needsPassword) {
        QString password;
        if (!PasswordQuery(QStringLiteral("Database Server"),
                                     QStringLiteral("Password for ") + server, password))
            return;
        Session.SetPassword(server, password);
        reason = Session.UnreachableReason(server);
    }
    if (!reason.isEmpty()) {
        ShowMessage(QStringLiteral("Cannot connect to the database server \"") + server + QStringLiteral("\": ") + reason);
        return;
    }
    AppDirs->DBPath = server;
    AppDirs->NewDBPath = server;
    edDir->setText(server);
    // The lists of the server are the ones shown from now on; a server without them takes this
    // installation's lists when the dialog is closed.
    const QStringList stores = ReadDatabaseList(QStringLiteral("stores.txt"));
    const QStringList departments = ReadDatabaseList(QStringLiteral("departments.txt"));
    if (!stores.isEmpty() || !departments.isEmpty()) {
        AppConfig->Stores = stores;
        AppConfig->Departments = departments;
        Stores->clear();
        Stores->addItems(stores);
        Departments->clear();
        Departments->addItems(departments);
    }
    AppConfig->ListsRead = true;
    users->Close();
    users->SetDatabaseName(server);
    if (DB1->TableExists(QStringLiteral("appuser.db")))
        DB1->OpenQuery(*users);
}

void TfrmConfigure::takeFolderLists() {
    // The lists of the database found there are its own: they are what the dialog, the main window and
    // a later "Close" work with, so this installation's lists are never written over them.
    AppConfig->Stores = ReadNameList(AppDirs->DBPath + QStringLiteral("stores.txt"));
    AppConfig->Departments = ReadNameList(AppDirs->DBPath + QStringLiteral("departments.txt"));
    // This installation's store is found in that list by its name.
    AppConfig->RefindStore();
    showLists();
    if (!AppConfig->StoreMovedMessage.isEmpty()) {
        const QString message = AppConfig->StoreMovedMessage;
        AppConfig->StoreMovedMessage.clear();
        ShowMessage(message);
    }
}

// ---------------------------------------------------------------------------------------------
// Start with the desktop

void TfrmConfigure::BitBtn6Click() {
    AppConfig->RegisterAutoStart();
}

void TfrmConfigure::BitBtn7Click() {
    AppConfig->RemoveAutoStart();
}
