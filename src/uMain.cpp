#include "uMain.h"
#include "uItemImport.h"

#include "uAbout.h"
#include "uBackup.h"
#include "uConfig.h"
#include "uConfigIni.h"
#include "uDB.h"
#include "uDir.h"
#include "uEmail.h"
#include "uHelp.h"
#include "uInentoryReport.h"
#include "uItem.h"
#include "uItemAdd.h"
#include "uItemReport.h"
#include "uPagePrinter.h"
#include "uShoppingList.h"
#include "uStock.h"
#include "uUndo.h"
#include "uUser.h"

#include "controls/TMemo.h"
#include "controls/TPBNumEdit.h"
#include "controls/TSpinEdit.h"
#include "data/TDBCtrlGrid.h"
#include "data/TDBEdit.h"
#include "data/TDBGrid.h"
#include "data/TDBMemo.h"
#include "data/TDBText.h"
#include "data/TDataSource.h"
#include "dialogs/Dialogs.h"
#include "engine/Session.h"
#include "zip/TKAZip.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QStandardPaths>
#include <QComboBox>
#include <QDir>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScopedValueRollback>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

TForm1 *Form1 = nullptr;

void FreeProgram() {
    // Item pages of a large history report that were still to be written are written before the
    // program goes: the report's files are opened outside the program too, and every link of its main
    // page must lead to the page.
    if (ItemReport)
        Guarded([] { ItemReport->WriteAllPendingPages(); });
    delete Form1; // owns DB1, User, Item, Stock, ItemReport and the About box
    Form1 = nullptr;
    frmAbout = nullptr;
    DB1 = nullptr;
    User = nullptr;
    Item = nullptr;
    Stock = nullptr;
    ItemReport = nullptr;
    delete AppConfig;
    AppConfig = nullptr;
    delete AppDirs;
    AppDirs = nullptr;
    UndoList.Clear();
    Session.Close();
}

namespace {

QString &programFolderOverride() {
    static QString folder;
    return folder;
}

// Runs an event handler under the top-level error handler.
template <typename F> auto guard(F f) {
    return [f]() { Guarded(f); };
}

// Keeps the hourglass up while a command works, and takes it down on any way out.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

const QColor kBrandGreen(0x2e, 0x7d, 0x32);

// What a department list remembers of the mouse: a button is down on it; the filter ran since the
// press; the row selected when the button went down.
const char *const kListPressed = "larderlyPressed";
const char *const kListFiltered = "larderlyFiltered";
const char *const kListRowAtPress = "larderlyRowAtPress";
const QColor kBarColour(0xf1, 0xf5, 0xf0);

// The pictures of the top bar, drawn here so the program needs no picture files of its own.
QPixmap pagePicture(int kind) {
    const int s = 44;
    QPixmap pm(s, s);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kBrandGreen, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (kind) {
    case 0: { // a shopping basket
        QPainterPath basket;
        basket.moveTo(7, 17);
        basket.lineTo(37, 17);
        basket.lineTo(33, 36);
        basket.lineTo(11, 36);
        basket.closeSubpath();
        p.setBrush(QColor(0xc8, 0xe6, 0xc9));
        p.drawPath(basket);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(13, 5, 18, 22), 0, 180 * 16);
        p.drawLine(QPointF(17, 22), QPointF(17, 31));
        p.drawLine(QPointF(22, 22), QPointF(22, 31));
        p.drawLine(QPointF(27, 22), QPointF(27, 31));
        break;
    }
    case 1: { // a clipboard with ticks: the manager's view
        p.setBrush(QColor(0xff, 0xf3, 0xe0));
        p.drawRoundedRect(QRectF(9, 7, 26, 32), 3, 3);
        p.setBrush(kBrandGreen);
        p.drawRoundedRect(QRectF(16, 4, 12, 6), 2, 2);
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < 3; ++i) {
            const qreal y = 17 + i * 7;
            p.drawLine(QPointF(13, y), QPointF(15, y + 2));
            p.drawLine(QPointF(15, y + 2), QPointF(18, y - 2));
            p.drawLine(QPointF(21, y), QPointF(31, y));
        }
        break;
    }
    default: { // shelves of boxes: the inventory list
        p.setBrush(QColor(0xe3, 0xf2, 0xfd));
        p.drawRect(QRectF(6, 8, 32, 30));
        p.drawLine(QPointF(6, 23), QPointF(38, 23));
        p.setBrush(QColor(0xff, 0xcc, 0x80));
        p.drawRect(QRectF(10, 13, 8, 10));
        p.drawRect(QRectF(21, 15, 7, 8));
        p.drawRect(QRectF(12, 28, 10, 10));
        p.drawRect(QRectF(26, 30, 8, 8));
        break;
    }
    }
    return pm;
}

QPixmap bannerPicture() {
    QPixmap pm(164, 56);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBrandGreen);
    p.drawEllipse(QRectF(4, 10, 36, 36));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(15, 18, 14, 20));
    p.setBrush(kBrandGreen);
    p.drawRect(QRectF(18, 22, 8, 3));
    p.drawRect(QRectF(18, 28, 8, 3));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(26);
    f.setBold(true);
    p.setFont(f);
    p.setPen(kBrandGreen);
    p.drawText(QRectF(48, 6, 116, 34), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Larderly"));
    f.setPixelSize(10);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(0x66, 0x66, 0x66));
    p.drawText(QRectF(49, 36, 115, 14), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("stock and shopping list"));
    return pm;
}

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &caption) {
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(26);
    return b;
}

QLabel *smallCaption(QWidget *parent, const QString &name, const QString &text) {
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(9);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("color:#2e7d32;"));
    return l;
}

} // namespace

QString ProgramFolder() {
    if (!programFolderOverride().isEmpty())
        return programFolderOverride();
    const QString own = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    // Installed into a prefix (a system folder the user cannot write, shared by every user), the
    // program keeps its data where each user's data belongs: $XDG_DATA_HOME/Larderly/ (as a rule
    // ~/.local/share/Larderly/), laid out as beside the program file. Run from a folder of its own, it
    // keeps everything in that folder.
    if (!InstalledSharedFolder(own).isEmpty())
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Larderly/");
    return own;
}

void SetProgramFolderForTests(const QString &folder) {
    programFolderOverride() = folder.isEmpty() || folder.endsWith('/') ? folder : folder + QLatin1Char('/');
}

// =============================================================================================
// Frame

TForm1::TForm1(QWidget *parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Larderly"));
    // The program's icon, for this window and every window of the program that has none of its own.
    setWindowIcon(ProgramIcon());
    QApplication::setWindowIcon(windowIcon());
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(12);
    setFont(f);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    resize(779, 574);
    setMinimumSize(775, 530);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r = screen->availableGeometry();
        move(r.center() - QPoint(779 / 2, 574 / 2));
    }

    ShopView = new TQuery(this);
    ShopView->setObjectName(QStringLiteral("ShopView"));
    ShopView->SetSQL(QStringLiteral("select * from item"));
    ShopView_Data = new TDataSource(this);
    ShopView_Data->setObjectName(QStringLiteral("ShopView_Data"));
    ShopView_Data->SetDataSet(ShopView);
    Shop = new TQuery(this);
    Shop->setObjectName(QStringLiteral("Shop"));
    Shop->SetSQL(QStringLiteral("select * from item"));
    Table_DataSource = new TDataSource(this);
    Table_DataSource->setObjectName(QStringLiteral("Table_DataSource"));
    Table_DataSource->SetDataSet(Shop);
    KAZip1 = new TKAZip(this);
    KAZip1->setObjectName(QStringLiteral("KAZip1"));
    SetUpBackupZip(*KAZip1);
    KAZip2 = new TKAZip(this);
    KAZip2->setObjectName(QStringLiteral("KAZip2"));
    SetUpRestoreZip(*KAZip2);

    buildMenu();
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("Central"));
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(buildTopBar());
    FirstSteps = new QLabel(central);
    FirstSteps->setObjectName(QStringLiteral("FirstSteps"));
    FirstSteps->setWordWrap(true);
    FirstSteps->setTextFormat(Qt::RichText);
    FirstSteps->setText(QStringLiteral(
        "<b>Welcome to Larderly.</b> To begin, open <b>Settings &gt; Preferences</b>: on the <b>Stores</b> page "
        "add your store with <b>Add</b>, and on the <b>Departments</b> page add the departments of your shop "
        "(Dairy, Bakery, ...). Press <b>Close</b> to keep them. Then add your items with the <b>Add</b> button "
        "below."));
    FirstSteps->setContentsMargins(14, 10, 14, 10);
    FirstSteps->setStyleSheet(
        QStringLiteral("#FirstSteps { background: #fff8e1; color: #4e3b00; border-bottom: 1px solid #e6d8a8; }"));
    FirstSteps->setVisible(false);
    v->addWidget(FirstSteps);
    pgMain = new QTabWidget(central);
    pgMain->setObjectName(QStringLiteral("pgMain"));
    pgMain->tabBar()->hide(); // the pages are reached through the pictures of the top bar
    pgMain->setDocumentMode(true);
    pgMain->addTab(buildShoppingPage(), QStringLiteral("Shopping List"));
    pgMain->addTab(buildManagerPage(), QStringLiteral("Manager View"));
    pgMain->addTab(buildInventoryPage(), QStringLiteral("Inventory List"));
    v->addWidget(pgMain, 1);
    setCentralWidget(central);
    ShowPageLabel(0);
    wireUndo();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(300);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, guard([this] { Timer1Timer(); }));
    Timer1->start();
}

TForm1::~TForm1() {
    // The bound controls react to their queries going away; no handler of this window may run then.
    for (QObject *child : findChildren<QObject *>())
        child->blockSignals(true);
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::buildMenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    auto item = [this](QMenu *menu, QAction *&action, const char *name, const QString &caption, auto handler) {
        action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, guard([this, handler] { (this->*handler)(); }));
    };
    File1 = MainMenu1->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    item(File1, LoginIn1, "LoginIn1", QStringLiteral("Login"), &TForm1::LoginIn1Click);
    File1->addSeparator();
    item(File1, Backup1, "Backup1", QStringLiteral("Backup"), &TForm1::Backup1Click);
    item(File1, RestoreBackup1, "RestoreBackup1", QStringLiteral("Restore Backup"), &TForm1::RestoreBackup1Click);
    File1->addSeparator();
    item(File1, ClearDatabase1, "ClearDatabase1", QStringLiteral("Clear Database"), &TForm1::ClearDatabase1Click);
    File1->addSeparator();
    item(File1, ExportItems1, "ExportItems1", QStringLiteral("Export Items\u2026"), &TForm1::ExportItems1Click);
    item(File1, ImportItems1, "ImportItems1", QStringLiteral("Import Items\u2026"), &TForm1::ImportItems1Click);
    File1->addSeparator();
    item(File1, E1, "E1", QStringLiteral("Exit"), &TForm1::E1Click);

    Edit1 = MainMenu1->addMenu(QStringLiteral("&Settings"));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    item(Edit1, Prefferences1, "Prefferences1", QStringLiteral("&Preferences"), &TForm1::Prefferences1Click);
    Edit1->addSeparator();
    item(Edit1, Reset1, "Reset1", QStringLiteral("&Remove Logins"), &TForm1::Reset1Click);

    Reports1 = MainMenu1->addMenu(QStringLiteral("&Reports"));
    Reports1->setObjectName(QStringLiteral("Reports1"));
    item(Reports1, ShoppingList1, "ShoppingList1", QStringLiteral("Shopping History"), &TForm1::ShoppingList1Click);
    item(Reports1, Inventory1, "Inventory1", QStringLiteral("Inventory"), &TForm1::Inventory1Click);

    Help1 = MainMenu1->addMenu(QStringLiteral("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    item(Help1, Documentation1, "Documentation1", QStringLiteral("Documentation"), &TForm1::Documentation1Click);
    Help1->addSeparator();
    item(Help1, Website1, "Website1", QStringLiteral("Website"), &TForm1::Website1Click);
    Help1->addSeparator();
    item(Help1, About1, "About1", QStringLiteral("About"), &TForm1::About1Click);
}

QWidget *TForm1::buildTopBar() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(73);
    Panel1->setStyleSheet(QStringLiteral("#Panel1 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                                         "stop:0 #ffffff, stop:1 #eef5ec); border-bottom: 1px solid #c5d8c2; }"));
    // Everything in the bar has a fixed width that together fits the window's narrowest size (775
    // pixels), so no control is pushed over another: banner, three page buttons, search box, store box.
    auto *h = new QHBoxLayout(Panel1);
    h->setContentsMargins(6, 4, 8, 4);
    h->setSpacing(4);

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(bannerPicture());
    h->addWidget(Image1);
    h->addSpacing(8);

    auto pageButton = [this, h](TImage *&image, const char *name, int picture, const QString &hint, QLabel *&label,
                                const char *labelName, const QString &caption) {
        auto *box = new QWidget(Panel1);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        image = new TImage(box);
        image->setObjectName(QLatin1String(name));
        image->setPixmap(pagePicture(picture));
        image->setToolTip(hint);
        image->setAlignment(Qt::AlignCenter);
        v->addWidget(image);
        label = smallCaption(box, QLatin1String(labelName), caption);
        v->addWidget(label);
        box->setFixedWidth(60);
        h->addWidget(box);
    };
    pageButton(Image2, "Image2", 0, QStringLiteral("Shopping List"), SHoppingList_Label, "SHoppingList_Label",
               QStringLiteral("Shopping List"));
    pageButton(Image4, "Image4", 1, QStringLiteral("Manager View"), Manager_Label, "Manager_Label",
               QStringLiteral("Manager"));
    pageButton(Image3, "Image3", 2, QStringLiteral("Inventory List"), InventoryList_Label, "InventoryList_Label",
               QStringLiteral("Inventory"));
    connect(Image2, &TImage::clicked, this, guard([this] { Image2Click(); }));
    connect(Image4, &TImage::clicked, this, guard([this] { Image4Click(); }));
    connect(Image3, &TImage::clicked, this, guard([this] { Image3Click(); }));
    h->addSpacing(10);

    SearchFrame = MakeSearchBox(Panel1, this, Search, btnSearch, QSize(200, 26));
    connect(btnSearch, &TImage::clicked, this, guard([this] { btnSearchClick(); }));
    h->addWidget(SearchFrame, 0, Qt::AlignVCenter);
    h->addStretch(1);

    auto *storeBox = new QWidget(Panel1);
    auto *sv = new QVBoxLayout(storeBox);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(2);
    auto *storeCaption = new QLabel(QStringLiteral("Store"), storeBox);
    storeCaption->setStyleSheet(QStringLiteral("color:#555;"));
    sv->addWidget(storeCaption);
    Store = new QComboBox(storeBox);
    Store->setObjectName(QStringLiteral("Store"));
    Store->setEditable(false);
    // A long store name does not widen the box over the search box; the open list shows it whole.
    Store->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Store->setMinimumContentsLength(12);
    Store->setFixedWidth(160);
    Store->view()->setMinimumWidth(220);
    sv->addWidget(Store);
    connect(Store, &QComboBox::currentIndexChanged, this, [this](int) {
        if (startedUp_ && !Store->signalsBlocked())
            Guarded([this] { StoreChange(); });
    });
    h->addWidget(storeBox, 0, Qt::AlignTop | Qt::AlignRight);
    return Panel1;
}

QListWidget *TForm1::makeDepartmentList(const QString &name, const QColor &background) {
    auto *list = new QListWidget(this);
    list->setObjectName(name);
    list->setFrameShape(QFrame::NoFrame);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(16);
    list->setFont(f);
    list->setFixedWidth(150);
    // A long department name is cut with "..." (its whole name in the tip) rather than giving the list
    // a scroll bar that takes a row's room.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideRight);
    list->setStyleSheet(QStringLiteral("QListWidget { background: %1; padding-top: 4px; }"
                                       "QListWidget::item { height: 18px; padding-left: 6px; }"
                                       "QListWidget::item:selected { background: #2e7d32; color: white; }")
                            .arg(background.name()));
    list->viewport()->installEventFilter(this);
    // The filter runs only when the user chooses a department, and then follows the selection:
    // - a click on a department runs it (itemClicked, also for the department already selected);
    // - a department selected with the keyboard runs it (the selection changes while no button is down);
    // - pressing on one department and releasing on another runs it for the one selected at the end
    //   (see eventFilter: the release).
    // The focus arriving in a list marks a row there without selecting it: no filter runs then, and
    // filling the lists (signals blocked) filters nothing.
    connect(list, &QListWidget::itemSelectionChanged, this, [this, list] {
        if (!list->property(kListPressed).toBool() && list->hasFocus() && selectedRow(list) >= 0)
            Guarded([this, list] { chooseDepartment(list); });
    });
    return list;
}

int TForm1::selectedRow(const QListWidget *list) {
    const QList<QListWidgetItem *> items = list->selectedItems();
    return items.isEmpty() ? -1 : list->row(items.first());
}

void TForm1::chooseDepartment(QListWidget *list) {
    list->setProperty(kListFiltered, true);
    if (list == Department)
        DepartmentClick();
    else if (list == Department2)
        Department2Click();
    else
        Department3Click();
}

QWidget *TForm1::buildShoppingPage() {
    TabSheet1 = new QWidget(this);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto *v = new QVBoxLayout(TabSheet1);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    Department = makeDepartmentList(QStringLiteral("Department"), QColor(0xe8, 0xf5, 0xe9));
    connect(Department, &QListWidget::itemClicked, this, guard([this] { chooseDepartment(Department); }));
    body->addWidget(Department);

    DBCtrlGrid1 = new TDBCtrlGrid(TabSheet1);
    DBCtrlGrid1->setObjectName(QStringLiteral("DBCtrlGrid1"));
    DBCtrlGrid1->SetColCount(3);
    DBCtrlGrid1->SetRowCount(21);
    DBCtrlGrid1->SetPanelSize(150, 19);
    DBCtrlGrid1->SetEditField(QStringLiteral("Count_New"));
    DBCtrlGrid1->SetLabelField(QStringLiteral("item_name"));
    DBCtrlGrid1->SetDataSource(ShopView_Data);
    DBEdit1 = DBCtrlGrid1->Edit();
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    // The panels' count edits have no caption of their own: they hold what the item panel calls so.
    DBEdit1->SetCaption(QStringLiteral("Units to Buy"));
    DBText1 = DBCtrlGrid1->Label();
    DBText1->setObjectName(QStringLiteral("DBText1"));
    connect(DBEdit1, &TDBEdit::clicked, this, guard([this] { DBEdit1Click(); }));
    connect(DBEdit1, &TDBEdit::exited, this, guard([this] { DBEdit1Exit(); }));
    connect(DBText1, &TDBText::clicked, this, guard([this] { DBText1Click(); }));
    body->addWidget(DBCtrlGrid1, 1);

    ShopList = new TMemo(TabSheet1);
    ShopList->setObjectName(QStringLiteral("ShopList"));
    ShopList->setFrameShape(QFrame::NoFrame);
    ShopList->setFixedWidth(167);
    ShopList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ShopList->setLineWrapMode(QPlainTextEdit::NoWrap);
    ShopList->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #fffdf5; border-left: 1px solid #e0dccb; }"));
    ShopList->viewport()->installEventFilter(this);
    body->addWidget(ShopList);
    v->addLayout(body, 1);

    auto *bar = new QFrame(TabSheet1);
    bar->setObjectName(QStringLiteral("ShoppingBar"));
    bar->setStyleSheet(QStringLiteral("#ShoppingBar { background: %1; border-top: 1px solid #d5e0d2; }").arg(kBarColour.name()));
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(8, 4, 8, 4);
    Button2 = makeButton(bar, QStringLiteral("Button2"), QStringLiteral("Add"));
    BitBtn2 = makeButton(bar, QStringLiteral("BitBtn2"), QStringLiteral("Auto Generate"));
    BitBtn3 = makeButton(bar, QStringLiteral("BitBtn3"), QStringLiteral("Clear"));
    StoreList = MakeFlatButton(bar, QStringLiteral("StoreList"), QStringLiteral("List"), QStringLiteral("Store Shopping List"));
    AllList = MakeFlatButton(bar, QStringLiteral("AllList"), QStringLiteral("All"), QStringLiteral("Combined Shopping List"));
    SpeedButton3 = MakeFlatButton(bar, QStringLiteral("SpeedButton3"), QStringLiteral("Print"), QStringLiteral("Print the shopping list"));
    btnEmail = MakeFlatButton(bar, QStringLiteral("btnEmail"), QStringLiteral("Mail"), QStringLiteral("Mail the shopping list"));
    btnShopREport = makeButton(bar, QStringLiteral("btnShopREport"), QStringLiteral("Report"));
    btnShopREport->setVisible(false);
    h->addWidget(Button2);
    h->addSpacing(12);
    h->addWidget(BitBtn2);
    h->addWidget(BitBtn3);
    h->addStretch(1);
    h->addWidget(StoreList);
    h->addWidget(AllList);
    h->addSpacing(12);
    h->addWidget(SpeedButton3);
    h->addWidget(btnEmail);
    connect(Button2, &QPushButton::clicked, this, guard([this] { Button2Click(); }));
    connect(BitBtn2, &QPushButton::clicked, this, guard([this] { BitBtn2Click(); }));
    connect(BitBtn3, &QPushButton::clicked, this, guard([this] { BitBtn3Click(); }));
    connect(StoreList, &QToolButton::clicked, this, guard([this] { StoreListClick(); }));
    connect(AllList, &QToolButton::clicked, this, guard([this] { AllListClick(); }));
    connect(SpeedButton3, &QToolButton::clicked, this, guard([this] { SpeedButton3Click(); }));
    connect(btnEmail, &QToolButton::clicked, this, guard([this] { btnEmailClick(); }));
    connect(btnShopREport, &QPushButton::clicked, this, guard([this] { btnShopREportClick(); }));
    v->addWidget(bar);
    return TabSheet1;
}

QWidget *TForm1::buildManagerPage() {
    TabSheet2 = new QWidget(this);
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    auto *v = new QVBoxLayout(TabSheet2);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    Department2 = makeDepartmentList(QStringLiteral("Department2"), QColor(0xff, 0xf3, 0xe0));
    connect(Department2, &QListWidget::itemClicked, this, guard([this] { chooseDepartment(Department2); }));
    body->addWidget(Department2);

    DBCtrlGrid2 = new TDBCtrlGrid(TabSheet2);
    DBCtrlGrid2->setObjectName(QStringLiteral("DBCtrlGrid2"));
    DBCtrlGrid2->SetColCount(3);
    DBCtrlGrid2->SetRowCount(21);
    DBCtrlGrid2->SetPanelSize(144, 19);
    DBCtrlGrid2->SetEditField(QStringLiteral("Count_InStore"));
    DBCtrlGrid2->SetLabelField(QStringLiteral("item_name"));
    DBCtrlGrid2->SetDataSource(ShopView_Data);
    DBEdit2 = DBCtrlGrid2->Edit();
    DBEdit2->setObjectName(QStringLiteral("DBEdit2"));
    DBEdit2->SetCaption(QStringLiteral("Units in Store"));
    DBText2 = DBCtrlGrid2->Label();
    DBText2->setObjectName(QStringLiteral("DBText2"));
    connect(DBEdit2, &TDBEdit::changed, this, guard([this] { DBEdit2Change(); }));
    connect(DBEdit2, &TDBEdit::clicked, this, guard([this] { DBEdit2Click(); }));
    connect(DBText2, &TDBText::clicked, this, guard([this] { DBEdit2Click(); }));
    body->addWidget(DBCtrlGrid2, 1);
    body->addWidget(buildItemPanel());
    v->addLayout(body, 1);

    auto *bar = new QFrame(TabSheet2);
    bar->setObjectName(QStringLiteral("ManagerBar"));
    bar->setStyleSheet(QStringLiteral("#ManagerBar { background: %1; border-top: 1px solid #d5e0d2; }").arg(kBarColour.name()));
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(8, 4, 8, 4);
    Button1 = makeButton(bar, QStringLiteral("Button1"), QStringLiteral("Add"));
    Button4 = makeButton(bar, QStringLiteral("Button4"), QStringLiteral("Delete"));
    Button3 = makeButton(bar, QStringLiteral("Button3"), QStringLiteral("Reconcile"));
    btnInventoryReport = makeButton(bar, QStringLiteral("btnInventoryReport"), QStringLiteral("Report"));
    btnInventoryReport->setVisible(false);
    h->addWidget(Button1);
    h->addWidget(Button4);
    h->addStretch(1);
    h->addWidget(Button3);
    connect(Button1, &QPushButton::clicked, this, guard([this] { Button2Click(); }));
    connect(Button4, &QPushButton::clicked, this, guard([this] { Button4Click(); }));
    connect(Button3, &QPushButton::clicked, this, guard([this] { btnItemClick(); }));
    connect(btnInventoryReport, &QPushButton::clicked, this, guard([this] { btnInventoryReportClick(); }));
    v->addWidget(bar);
    return TabSheet2;
}

QWidget *TForm1::buildItemPanel() {
    Panel3 = new QFrame(TabSheet2);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFixedWidth(185);
    Panel3->setStyleSheet(QStringLiteral("#Panel3 { background: #fafcf9; border-left: 1px solid #dde6da; }"));
    auto *v = new QVBoxLayout(Panel3);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(4);

    DBText4 = new TDBText(Panel3);
    DBText4->setObjectName(QStringLiteral("DBText4"));
    QFont dept = font();
    dept.setBold(true);
    dept.setUnderline(true);
    DBText4->setFont(dept);
    DBText4->setAlignment(Qt::AlignCenter);
    DBText4->SetDataSource(ShopView_Data);
    DBText4->SetDataField(QStringLiteral("Department"));
    v->addWidget(DBText4);

    DBText3 = new TDBText(Panel3);
    DBText3->setObjectName(QStringLiteral("DBText3"));
    QFont name(QStringLiteral("Arial"));
    name.setPixelSize(16);
    name.setBold(true);
    DBText3->setFont(name);
    DBText3->setAlignment(Qt::AlignCenter);
    DBText3->setWordWrap(true);
    DBText3->SetDataSource(ShopView_Data);
    DBText3->SetDataField(QStringLiteral("item_name"));
    v->addWidget(DBText3);
    v->addSpacing(6);

    auto spin = [this, v](TSpinEdit *&edit, const char *editName, const QString &caption) {
        v->addWidget(new QLabel(caption, Panel3));
        edit = new TSpinEdit(Panel3);
        edit->setObjectName(QLatin1String(editName));
        edit->SetCaption(caption);
        v->addWidget(edit);
    };
    spin(Count_inStore, "Count_inStore", QStringLiteral("Units in Store"));
    spin(Count_New, "Count_New", QStringLiteral("Units to Buy"));
    spin(Count_Default, "Count_Default", QStringLiteral("Always Stock"));
    v->addWidget(new QLabel(QStringLiteral("Price $"), Panel3));
    Price = new TPBNumEdit(Panel3);
    Price->setObjectName(QStringLiteral("Price"));
    Price->SetDecimals(2);
    Price->SetCaption(QStringLiteral("Price $"));
    v->addWidget(Price);
    connect(Count_inStore, &TSpinEdit::exited, this, guard([this] { Count_inStoreExit(); }));
    connect(Count_New, &TSpinEdit::exited, this, guard([this] { Count_NewExit(); }));
    connect(Count_Default, &TSpinEdit::exited, this, guard([this] { Count_DefaultExit(); }));
    connect(Price, &TPBNumEdit::exited, this, guard([this] { PriceExit(); }));
    connect(Price, &QLineEdit::textEdited, this, [this] { priceEdited_ = true; });

    auto *noteLabel = new QLabel(QStringLiteral("Note"), Panel3);
    QFont nf = font();
    nf.setUnderline(true);
    noteLabel->setFont(nf);
    v->addSpacing(4);
    v->addWidget(noteLabel);
    DBMemo1 = new TDBMemo(Panel3);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setFrameShape(QFrame::NoFrame);
    DBMemo1->setStyleSheet(QStringLiteral("background: white;"));
    DBMemo1->SetDataSource(ShopView_Data);
    DBMemo1->SetDataField(QStringLiteral("Note"));
    v->addWidget(DBMemo1, 1);

    SpeedButton4 = MakeFlatButton(Panel3, QStringLiteral("SpeedButton4"), QStringLiteral("Save"), QString());
    connect(SpeedButton4, &QToolButton::clicked, this, guard([this] { SpeedButton4Click(); }));
    v->addWidget(SpeedButton4, 0, Qt::AlignRight);
    return Panel3;
}

QWidget *TForm1::buildInventoryPage() {
    TabSheet3 = new QWidget(this);
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    auto *h = new QHBoxLayout(TabSheet3);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    Department3 = makeDepartmentList(QStringLiteral("Department3"), QColor(0xe3, 0xf2, 0xfd));
    connect(Department3, &QListWidget::itemClicked, this, guard([this] { chooseDepartment(Department3); }));
    h->addWidget(Department3);
    ShopGrid = new TDBGrid(TabSheet3);
    ShopGrid->setObjectName(QStringLiteral("ShopGrid"));
    ShopGrid->SetDataSource(ShopView_Data);
    ShopGrid->AddColumn(QStringLiteral("item_name"), QStringLiteral("Name"), 145);
    ShopGrid->AddColumn(QStringLiteral("Count_InStore"), QStringLiteral("Total"), 44);
    ShopGrid->AddColumn(QStringLiteral("Count_New"), QStringLiteral("Buy"), 45);
    ShopGrid->AddColumn(QStringLiteral("count_default"), QStringLiteral("Keep in Stock"), 90);
    ShopGrid->AddColumn(QStringLiteral("Note"), QStringLiteral("Note"), 280);
    h->addWidget(ShopGrid, 1);
    return TabSheet3;
}

bool TForm1::eventFilter(QObject *watched, QEvent *event) {
    // Only the primary button clicks; a right-click opens a box's menu and does nothing else.
    auto primary = [event] { return static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton; };
    if (watched == Search) {
        if (event->type() == QEvent::MouseButtonPress && primary())
            Guarded([this] { SearchClick(); });
        else if (event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent *>(event)->isAutoRepeat())
            Guarded([this] { SearchKeyUp(); });
    } else if (ShopList && watched == ShopList->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease && primary())
            Guarded([this] { ShopListClick(); });
    } else {
        for (QListWidget *list : {Department, Department2, Department3}) {
            if (!list || watched != list->viewport())
                continue;
            if (event->type() == QEvent::MouseButtonPress && primary()) {
                list->setProperty(kListPressed, true);
                list->setProperty(kListFiltered, false);
                list->setProperty(kListRowAtPress, selectedRow(list));
            } else if (event->type() == QEvent::MouseButtonRelease && primary()) {
                // Runs once the list has taken the release (and sent itemClicked for a click): a press
                // on one department and a release on another chose the one selected now.
                QPointer<QListWidget> target(list);
                QTimer::singleShot(0, this, [this, target] {
                    if (!target)
                        return;
                    target->setProperty(kListPressed, false);
                    const int row = selectedRow(target);
                    if (!target->property(kListFiltered).toBool() && row >= 0 &&
                        row != target->property(kListRowAtPress).toInt())
                        Guarded([this, target] { chooseDepartment(target); });
                });
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// =============================================================================================
// Start-up

void TForm1::Timer1Timer() {
    Timer1->stop();
    pgMain->setCurrentIndex(0);
    ShowPageLabel(0);
    try {
        StartUp();
    } catch (...) {
        // The window still comes up, so the user sees the message and can reach the menu.
        showMaximized();
        throw;
    }
    showMaximized();
    // The shopping list text goes into the memo once the window has laid out its final size: a memo
    // that gets its first width after it holds the text lays every line out again and keeps a layout
    // per line, which for a long list costs more time and memory than the text itself. Nothing is
    // painted in between, so the window first shows with its list.
    if (listAfterShow_) {
        listAfterShow_ = false;
        StoreListClick();
    }
    // What kept the start-up from the data is said once, over the window it leaves usable.
    if (!restoreNote_.isEmpty())
        ShowMessage(restoreNote_);
    if (!startUpProblem_.isEmpty())
        ShowMessage(startUpProblem_);
    tellStoreMoved();
}

void TForm1::StartUp() {
    // The shared objects are made first and always, whatever the folders allow: every command reaches
    // them through their globals.
    if (AppDirs == nullptr) {
        const QString shared = programFolderOverride().isEmpty()
                                   ? InstalledSharedFolder(QCoreApplication::applicationDirPath() + QLatin1Char('/'))
                                   : QString();
        // The user's data folder of an installed program may not exist yet, nor the folders above it
        // (~/.local/share on a new account); the program folder beside the program file always does.
        if (!shared.isEmpty())
            QDir().mkpath(ProgramFolder());
        AppDirs = new TDir(ProgramFolder());
        if (!shared.isEmpty())
            AppDirs->UseInstalledFiles(shared);
    }
    // A restore cut short by a crash is ended before anything it changes (settings, lists, tables) is read.
    restoreNote_ = FinishUnfinishedRestore();
    QString settingsError;
    AppConfig = new TConfig(&settingsError);
    DB1 = new TDB1(this);
    DB1->SetSessionDirs();

    User = new TUser(this);
    Item = new TItem(this);
    Stock = new TStock(this);
    ItemReport = new TItemReport(this);

    FillLists();
    Shop->SetDatabaseName(AppDirs->DBPath);
    ShopView->SetDatabaseName(AppDirs->DBPath);
    startedUp_ = true;

    // A database folder that cannot be reached leaves the views closed; the commands that need the data
    // say so when they are used.
    if (!DatabaseReachable()) {
        startUpProblem_ = DatabaseUnreachableMessage();
        return;
    }
    if (!settingsError.isEmpty())
        startUpProblem_ = QStringLiteral("The settings could not be saved: ") + settingsError;

    openData(false);
    listAfterShow_ = true;
}

void TForm1::openData(bool buildList) {
    // A first start has no item table yet: make it before the view opens it (the owner's own timer
    // then finds it present).
    Item->EnsureTable();
    Shop->SetDatabaseName(AppDirs->DBPath);
    ShopView->SetDatabaseName(AppDirs->DBPath);
    ShopView->SQLClear();
    ShopView->SQLAdd(QStringLiteral("select * from item"));
    ShopView->Open();
    if (buildList)
        StoreListClick();
}

void TForm1::FillLists() {
    for (QListWidget *list : {Department, Department2, Department3}) {
        list->clear();
        list->addItems(AppConfig->Departments);
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setToolTip(list->item(i)->text());
    }
    {
        QSignalBlocker block(Store);
        Store->clear();
        Store->addItems(AppConfig->Stores);
        const int id = ReadWholeNumber(AppConfig->StoreID, 0);
        Store->setCurrentIndex(id >= 0 && id < Store->count() ? id : -1);
    }
    if (Department->count() > 0) {
        QSignalBlocker block(Department);
        Department->setCurrentRow(0);
    }
    FirstSteps->setVisible(AppConfig->Stores.isEmpty());
}

// =============================================================================================
// Menu commands

void TForm1::E1Click() {
    close();
    QCoreApplication::quit();
}

void TForm1::Documentation1Click() {
    const QString guide = AppDirs->HelpPath + QStringLiteral("index.html");
    if (AppDirs->OpenDocument(guide))
        return;
    // The system has no browser to open the guide with: the program shows it in its own viewer.
    if (!QFileInfo(guide).isFile()) {
        ShowMessage(QStringLiteral("The user's guide cannot be found: %1 is missing.").arg(QDir::toNativeSeparators(guide)));
        return;
    }
    auto *viewer = findChild<THelpViewer *>(QStringLiteral("HelpViewer"), Qt::FindDirectChildrenOnly);
    if (!viewer)
        viewer = new THelpViewer(this);
    viewer->ShowGuide(guide);
}

void TForm1::Website1Click() {
    AppDirs->OpenDocument(ProductWebSite);
}

void TForm1::About1Click() {
    if (frmAbout)
        frmAbout->exec();
}

void TForm1::LoginIn1Click() {
    RequireDatabase();
    TUser *previous = User;
    User = new TUser(this);
    if (previous)
        previous->deleteLater();
    User->exec();
}

void TForm1::Reset1Click() {
    const QString answer = InputBox(QStringLiteral("Please Enter reset Phrase"), QStringLiteral("Reset Phrase"),
                                    QStringLiteral("Secret"));
    if (answer.toLower().trimmed() == AppConfig->ResetPhrase.toLower().trimmed()) {
        AppConfig->ForceLogin = false;
        ShowMessage(QStringLiteral("Succes!! Users will no longer be required to login"));
    }
}

// The item list moved through a CSV file: for those who may see and change the whole inventory.
void TForm1::ExportItems1Click() {
    PostPendingEdit();
    if (!CheckAccess({1, 2}, QStringLiteral("This Screen can only be accessed by Supervisor, or Manager. Login First.")))
        return;
    ExportItemsCommand(this, Store->currentIndex());
}

void TForm1::ImportItems1Click() {
    PostPendingEdit();
    if (!CheckAccess({1, 2}, QStringLiteral("This Screen can only be accessed by Supervisor, or Manager. Login First.")))
        return;
    if (!ImportItemsCommand(this))
        return;
    // New stores or departments show in the lists; the view and the list text show the new rows.
    FillLists();
    if (ShopView->Active())
        DB1->OpenQuery(*ShopView);
    if (ShopView->Active())
        ShopView->Refresh();
    StoreListClick();
}

void TForm1::Prefferences1Click() {
    if (CheckAccess({2}, QStringLiteral("You need manager lever Access. Login First"))) {
        // The dialog may delete item rows: a pending edit of the view is written first.
        PostPendingEdit();
        TfrmConfigure frmConfigure(this);
        frmConfigure.exec();
    }
    // With or without access, the lists and the list text show the settings as they now are; the view
    // follows a database folder the dialog moved and drops rows it deleted. (Before a completed start-up
    // there are no lists and no view to reload.)
    if (!startedUp_)
        return;
    FillLists();
    if (!ShopView->Active()) {
        // The start-up could not reach the database folder. When the dialog chose one that can be
        // reached, the start-up is completed there: the tables the timers could not make, the view,
        // the list. Otherwise the data commands go on saying the folder cannot be reached.
        if (!DatabaseReachable())
            return;
        startUpProblem_.clear();
        DB1->SetSessionDirs();
        User->EnsureTable();
        Stock->EnsureTable();
        Stock->OpenDay(Now()); // the history takes rows from now on
        openData();
        return;
    }
    showDataFolder();
}

void TForm1::Backup1Click() {
    RequireDatabase();
    PostPendingEdit();
    BackupCommand(*KAZip1, this);
}

void TForm1::RestoreBackup1Click() {
    // A restore replaces the users and the settings: with logins required only a manager may.
    if (!CheckAccess({2}, QStringLiteral("You need manager lever Access. Login First")))
        return;
    RequireDatabase();
    PostPendingEdit();
    if (!RestoreBackupCommand(*KAZip2, this))
        return;
    UndoList.Clear(); // the changes of this run are not those of the restored data
    // The restored settings, lists and rows are what the window shows from now on.
    ReloadAfterRestore();
    FillLists();
    if (!ShopView->Active()) {
        DB1->OpenQuery(*ShopView);
        StoreListClick();
    } else {
        showDataFolder();
    }
    tellStoreMoved();
}

void TForm1::showDataFolder() {
    // The table owners follow a folder that changed (their own queries included); the view and the
    // list text follow here, or are read again.
    FollowDatabaseFolder();
    Shop->SetDatabaseName(AppDirs->DBPath);
    if (ShopView->Active()) {
        if (ShopView->DatabaseName() != AppDirs->DBPath) {
            // A database chosen in the dialog may be new (an empty server): the view's table is made first.
            Item->EnsureTable();
            ShopView->SetDatabaseName(AppDirs->DBPath);
            DB1->OpenQuery(*ShopView);
        } else {
            ShopView->Refresh();
        }
    }
    StoreListClick();
}

void TForm1::tellStoreMoved() {
    if (!AppConfig || AppConfig->StoreMovedMessage.isEmpty())
        return;
    const QString message = AppConfig->StoreMovedMessage;
    AppConfig->StoreMovedMessage.clear();
    ShowMessage(message);
}

void TForm1::ClearDatabase1Click() {
    if (!CheckAccess({2}, QStringLiteral("You need manager lever Access. Login First")))
        return;
    RequireDatabase();
    PostPendingEdit();
    // Cleared or not (a table locked by another installation leaves all three as they were), the
    // window shows what is stored afterwards.
    auto showStored = [this] {
        if (ShopView->Active())
            ShopView->Refresh();
        StoreListClick();
    };
    try {
        if (!ClearDatabaseCommand())
            return;
    } catch (...) {
        try {
            showStored();
        } catch (...) {
        }
        throw;
    }
    UndoList.Clear();
    showStored();
}

void TForm1::ShoppingList1Click() {
    btnShopREportClick();
}

void TForm1::Inventory1Click() {
    btnInventoryReportClick();
}

void TForm1::btnShopREportClick() {
    RequireDatabase();
    PostPendingEdit();
    ItemReport->PrepareReport();
    ItemReport->exec();
}

void TForm1::btnInventoryReportClick() {
    RequireDatabase();
    PostPendingEdit();
    if (!CheckAccess({2}, QStringLiteral("Only a manager can see this report. Login  First")))
        return;
    TInventoryReport report(this);
    report.PrepareReport();
    report.exec();
}

void TForm1::SpeedButton3Click() {
    const int pages = PrintShoppingList(MemoTextLines(ShopList->toPlainText()), ShopList->font());
    ShowMessage(QString::asprintf("%d pages printed", pages));
}

void TForm1::btnEmailClick() {
    MailShoppingList(btnEmail, ShopList->toPlainText());
}

// =============================================================================================
// Pages and the view

QString TForm1::SelectedStoreID() const {
    return QString::number(Store->currentIndex());
}

namespace {
QString selectedText(const QListWidget *list) {
    const QListWidgetItem *item = list->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}
} // namespace

QString TForm1::SelectedDepartment() const {
    return selectedText(Department);
}
QString TForm1::SelectedDepartment2() const {
    return selectedText(Department2);
}
QString TForm1::SelectedDepartment3() const {
    return selectedText(Department3);
}

void TForm1::PostPendingEdit() {
    if (ShopView->State() == TDataSetState::dsEdit)
        ShopView->Post();
}

void TForm1::ShowPageLabel(int Page) {
    SHoppingList_Label->setVisible(Page == 0);
    InventoryList_Label->setVisible(Page == 1);
    Manager_Label->setVisible(Page == 2);
}

void TForm1::setView(const QString &sql) {
    RequireDatabase();
    ShopView->SQLClear();
    ShopView->SQLAdd(sql);
    DB1->OpenQuery(*ShopView);
}

void TForm1::departmentFilter(const QString &department) {
    PostPendingEdit();
    setView(QStringLiteral("select * from item where store=") + QuotedStr(SelectedStoreID()) +
            QStringLiteral(" and Department = ") + QuotedStr(department));
}

void TForm1::DepartmentClick() {
    departmentFilter(SelectedDepartment());
}

void TForm1::Department2Click() {
    departmentFilter(SelectedDepartment2());
    ShopGrid->Invalidate();
}

void TForm1::Department3Click() {
    departmentFilter(SelectedDepartment3());
    ShopGrid->Invalidate();
}

void TForm1::StoreChange() {
    DepartmentClick();
    StoreListClick();
}

void TForm1::SearchClick() {
    PostPendingEdit();
    static const QStringList placeholders = {QStringLiteral("Search"), QStringLiteral("Shopping List"),
                                             QStringLiteral("Search Inventory"), QStringLiteral("Search Shopping List")};
    if (placeholders.contains(Search->text()))
        Search->clear();
}

void TForm1::runSearch() {
    PostPendingEdit();
    setView(QStringLiteral("select * from item where store=") + QuotedStr(SelectedStoreID()) +
            QStringLiteral(" and LOWER(Item_Name) Like ") + LikePrefix(Search->text().toLower()));
}

void TForm1::SearchKeyUp() {
    runSearch();
}

void TForm1::btnSearchClick() {
    runSearch();
}

bool TForm1::mayOpenStaffPage() {
    return CheckAccess({1, 2}, QStringLiteral("This Screen can only be accessed by Supervisor, or Manager. Login First."));
}

void TForm1::Image2Click() {
    PostPendingEdit();
    pgMain->setCurrentIndex(0);
    Search->setText(QStringLiteral("Shopping List"));
    ShowPageLabel(0);
    StoreListClick();
}

void TForm1::Image4Click() {
    if (!mayOpenStaffPage())
        return;
    pgMain->setCurrentIndex(1);
    Search->setText(QStringLiteral("Search Inventory"));
    ShowPageLabel(2);
}

void TForm1::Image3Click() {
    if (!mayOpenStaffPage())
        return;
    pgMain->setCurrentIndex(2);
    Search->setText(QStringLiteral("Search Inventory"));
    ShowPageLabel(1);
}

void TForm1::DBEdit1Click() {
    DBEdit1->selectAll();
}

void TForm1::DBEdit1Exit() {
    StoreListClick();
}

void TForm1::btnItemClick() {
    RequireDatabase();
    // The reconcile window reads the rows as stored: an edit still pending in the view goes first.
    PostPendingEdit();
    Item->exec();
    // The window wrote counts through its own lists (and may have deleted rows): show them as stored.
    showStoredRows();
}

void TForm1::showStoredRows() {
    if (ShopView->Active()) {
        ShopView->Refresh();
        // The panel holds copies of the current row's values, not bound to the view: load them again.
        if (!ShopView->IsEmpty())
            LoadItemPanel();
    }
    StoreListClick();
}

// =============================================================================================
// Shopping list

void TForm1::buildListText(bool allStores) {
    RequireDatabase();
    PostPendingEdit();
    const QString storeText = allStores ? QStringLiteral("All Stores") : Store->currentText();
    QStringList departments;
    for (int i = 0; i < Department->count(); ++i)
        departments << Department->item(i)->text();
    const QString heading = ShoppingListText(ShoppingListHeading(storeText));
    ShopList->SetText(heading);
    WaitCursor wait;
    const QString store = SelectedStoreID();
    // The items to buy of every department are read in one statement (one pass over the table instead
    // of one per department) and sorted into the departments' blocks here. The rows are let go once the
    // text is made: nothing shows them.
    QString text = heading;
    try {
        if (!departments.isEmpty()) {
            Shop->SetSQL(ShoppingListRowsSql(allStores ? nullptr : &store));
            DB1->OpenQuery(*Shop);
            AppendShoppingText(text, departments, *Shop);
        }
    } catch (...) {
        Shop->Close();
        ShopList->SetText(heading);
        throw;
    }
    Shop->Close();
    ShopList->SetText(text);
}

void TForm1::StoreListClick() {
    buildListText(false);
}

void TForm1::AllListClick() {
    buildListText(true);
}

void TForm1::setCountsToBuy(bool generate) {
    RequireDatabase();
    PostPendingEdit();
    const QString store = QuotedStr(AppConfig->StoreID);
    {
        WaitCursor wait;
        TUndoGroup undo(generate ? QStringLiteral("Auto Generate") : QStringLiteral("Clear"));
        // The whole pass as one statement in one transaction: what posting row by row writes, at the speed
        // of the engine. Should it fail, the pass is run again row by row, so that the rows before the
        // failing one keep their new counts as they would have.
        try {
            TQuery all;
            // The rows the statement changes, for Undo.
            QString rows = QStringLiteral("store=") + store;
            if (generate) {
                // ROUNDEVEN reads a count as the row-by-row pass does: whole, halves to the even number.
                const QString have = QStringLiteral("ROUNDEVEN(count_inStore)");
                const QString want = QStringLiteral("ROUNDEVEN(Count_default)");
                rows += QStringLiteral(" and ") + want + QStringLiteral(" > ") + have;
                all.SQLAdd(QStringLiteral("update item set count_new = ") + want + QStringLiteral(" - ") + have +
                           QStringLiteral(" where ") + rows);
            } else {
                all.SQLAdd(QStringLiteral("update item set count_new = 0 where ") + rows);
            }
            all.SetDatabaseName(AppDirs->DBPath);
            Session.RunBulk(AppDirs->DBPath, [&all, &rows] {
                TUndoStep step;
                step.Watch(QStringLiteral("item"), rows, {QStringLiteral("Count_New")});
                all.ExecSQL();
                step.Keep();
            });
        } catch (const Exception &) {
            setCountsRowByRow(generate);
        }
    }
    showStoredRows();
}

void TForm1::setCountsRowByRow(bool generate) {
    TQuery q;
    q.SQLAdd(QStringLiteral("select * from item where store=") + QuotedStr(AppConfig->StoreID));
    DB1->OpenQuery(q);
    Session.RunBulk(AppDirs->DBPath, [&q, generate] {
        TField &inStore = q.FieldByName(QStringLiteral("count_inStore"));
        TField &keep = q.FieldByName(QStringLiteral("Count_default"));
        TField &toBuy = q.FieldByName(QStringLiteral("count_new"));
        for (q.First(); !q.Eof(); q.Next()) {
            if (generate) {
                // Whole numbers, halves to the even number, as the counts are kept.
                const double have = std::nearbyint(inStore.AsFloat());
                const double want = std::nearbyint(keep.AsFloat());
                if (want > have) {
                    TUndoStep step;
                    q.Edit();
                    step.Before(q);
                    toBuy.SetAsFloat(want - have);
                    q.Post();
                    step.After(q);
                    step.Keep();
                }
            } else {
                TUndoStep step;
                q.Edit();
                step.Before(q);
                toBuy.SetAsFloat(0);
                q.Post();
                step.After(q);
                step.Keep();
            }
        }
    });
}

void TForm1::BitBtn2Click() {
    setCountsToBuy(true);
}

void TForm1::BitBtn3Click() {
    RequireDatabase();
    if (MessageDlg(QStringLiteral("Clear the Shopping List"), TMsgDlgType::mtWarning, TMsgDlgButtons::YesNo) ==
        TModalResult::mrNo)
        return;
    setCountsToBuy(false);
}

void TForm1::ShopListClick() {
    PostPendingEdit();
    setView(QStringLiteral("select * from item where store=") + QuotedStr(AppConfig->StoreID) +
            QStringLiteral(" and count_new <>") + QuotedStr(QStringLiteral("0")));
    Search->setText(QStringLiteral("Shopping List"));
}

// =============================================================================================
// Item detail panel, add and delete

void TForm1::LoadItemPanel() {
    if (!ShopView->Active())
        return;
    loadedInStore_ = ReadWholeNumber(ShopView->FieldByName(QStringLiteral("Count_InStore")).AsString());
    loadedNew_ = ReadWholeNumber(ShopView->FieldByName(QStringLiteral("Count_New")).AsString());
    loadedDefault_ = ReadWholeNumber(ShopView->FieldByName(QStringLiteral("Count_Default")).AsString());
    Count_inStore->SetValue(loadedInStore_);
    Count_New->SetValue(loadedNew_);
    Count_Default->SetValue(loadedDefault_);
    // The edit shows the price with 2 decimals; the stored value is kept as it is, to be written back
    // unchanged unless the user edits the price (3.999 stays 3.999).
    loadedPrice_ = ShopView->FieldByName(QStringLiteral("Price")).AsFloat();
    Price->SetValue(loadedPrice_);
    shownPrice_ = Price->Value();
    priceEdited_ = false;
}

void TForm1::SaveItemPanel() {
    // With no current row (an empty department or search) there is nothing to write the values into.
    if (!ShopView->Active() || (ShopView->IsEmpty() && ShopView->State() != TDataSetState::dsInsert))
        return;
    // Take the four values first: writing a count changes the bound count edit of the Manager View grid,
    // whose change handler reloads the panel, and must not do so while the panel is being saved.
    const int inStore = Count_inStore->Value();
    const int toBuy = Count_New->Value();
    const int keep = Count_Default->Value();
    const bool priceChanged = priceEdited_ || Price->Value() != shownPrice_;
    const double price = Price->Value();
    QScopedValueRollback<bool> saving(savingPanel_, true);
    // Only the values the user changed in the panel are written, over the row as the panel showed it:
    // another installation's change to another value of the row is kept, and a change to one of these
    // values since the panel was loaded is not overwritten (the engine refuses the post and reads the
    // row again). The panel then shows the row as stored, so the user can make the change again.
    try {
        // The row as stored before and after the save, for Undo.
        TUndoStep undo(QStringLiteral("Change"));
        undo.WatchRow(*ShopView);
        if (inStore != loadedInStore_)
            ShopView->FieldByName(QStringLiteral("Count_InStore")).SetAsInteger(inStore);
        if (toBuy != loadedNew_)
            ShopView->FieldByName(QStringLiteral("Count_New")).SetAsInteger(toBuy);
        if (keep != loadedDefault_)
            ShopView->FieldByName(QStringLiteral("Count_Default")).SetAsInteger(keep);
        if (priceChanged)
            ShopView->FieldByName(QStringLiteral("Price")).SetAsFloat(price);
        PostPendingEdit();
        undo.Keep();
    } catch (...) {
        if (ShopView->State() == TDataSetState::dsEdit)
            ShopView->Cancel();
        LoadItemPanel();
        throw;
    }
    // What the panel holds is stored now: a later save writes only what changes after this.
    loadedInStore_ = inStore;
    loadedNew_ = toBuy;
    loadedDefault_ = keep;
    loadedPrice_ = priceChanged ? price : loadedPrice_;
    shownPrice_ = Price->Value();
    priceEdited_ = false;
}

void TForm1::DBText1Click() {
    LoadItemPanel();
    PostPendingEdit();
}

void TForm1::DBEdit2Change() {
    if (savingPanel_)
        return;
    LoadItemPanel();
    PostPendingEdit();
}

void TForm1::DBEdit2Click() {
    DBEdit2->selectAll();
    LoadItemPanel();
}

void TForm1::Count_inStoreExit() {
    SaveItemPanel();
}
void TForm1::Count_NewExit() {
    SaveItemPanel();
}
void TForm1::Count_DefaultExit() {
    SaveItemPanel();
}
void TForm1::PriceExit() {
    SaveItemPanel();
}

void TForm1::SpeedButton4Click() {
    RequireDatabase();
    SaveItemPanel();
    if (ShopView->Active())
        ShopView->Refresh();
}

void TForm1::Button2Click() {
    RequireDatabase();
    PostPendingEdit();
    // Before any store or department exists an item would belong nowhere: say what to do first
    // instead of opening the dialog (adding the item refuses it as well).
    const QString refusal = Item->AddItemRefusal(SelectedStoreID(), QString());
    if (!refusal.isEmpty()) {
        ShowMessage(refusal);
        return;
    }
    TItemAdd dialog(this);
    dialog.Prepare(SelectedDepartment());
    dialog.exec();
    if (ShopView->Active())
        ShopView->Refresh();
}

void TForm1::Button4Click() {
    RequireDatabase();
    // An empty view has nothing to delete: say so instead of asking, or of failing in the engine.
    if (!ShopView->Active() || ShopView->IsEmpty()) {
        ShowMessage(QStringLiteral("There is no item to delete: the list shown is empty."));
        return;
    }
    if (MessageDlg(QStringLiteral("Are you sure you want to delete this item"), TMsgDlgType::mtConfirmation,
                   TMsgDlgButtons::YesNo) == TModalResult::mrNo)
        return;
    DeleteRowUndoable(*ShopView);
}

// =============================================================================================
// Edit > Undo

void TForm1::wireUndo() {
    // The Edit menu stands between File and Settings (whose menu object is Edit1).
    Edit2 = new QMenu(QStringLiteral("&Edit"), MainMenu1);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    MainMenu1->insertMenu(Edit1->menuAction(), Edit2);
    Undo1 = Edit2->addAction(QStringLiteral("Undo"));
    Undo1->setObjectName(QStringLiteral("Undo1"));
    Undo1->setShortcut(QKeySequence::Undo);
    connect(Undo1, &QAction::triggered, this, guard([this] { Undo1Click(); }));
    connect(&UndoList, &TUndoList::Changed, this, [this] { showUndoCaption(); });
    // The list drops what was done in another database folder: look again whenever the menu opens.
    connect(Edit2, &QMenu::aboutToShow, this, [this] { showUndoCaption(); });
    showUndoCaption();
    // Ctrl+Delete in the inventory grid deletes an item too, as a command that can be undone.
    ShopGrid->SetCtrlDeleteHandledByOwner(true);
    connect(ShopGrid, &TDBGrid::ctrlDeletePressed, this, guard([this] {
                if (!ShopView->Active() || ShopView->IsEmpty())
                    return;
                if (MessageDlg(QStringLiteral("Delete record?"), TMsgDlgType::mtConfirmation,
                               TMsgDlgButtons::OKCancel) == TModalResult::mrCancel)
                    return;
                DeleteRowUndoable(*ShopView);
            }));
}

void TForm1::showUndoCaption() {
    // An ampersand in an item's name is shown as it is, not taken as the entry's shortcut letter.
    Undo1->setText(QString(UndoList.MenuCaption()).replace(QLatin1Char('&'), QLatin1String("&&")));
    Undo1->setEnabled(UndoList.CanUndo());
}

void TForm1::Undo1Click() {
    RequireDatabase();
    PostPendingEdit();
    const QString refused = UndoList.Undo();
    if (!refused.isEmpty()) {
        ShowMessage(refused);
        return;
    }
    // Every view shows the rows as stored now: the grids, the item panel, the list text.
    if (ShopView->Active()) {
        ShopView->Refresh();
        if (!ShopView->IsEmpty())
            LoadItemPanel();
    }
    StoreListClick();
}
