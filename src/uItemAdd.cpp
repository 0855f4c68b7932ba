/*
 * The Add Item dialog: it collects a name, a department, two counts and a package price, and hands
 * them to Item->AddItem together with the store chosen in the main window. Prepare must be called
 * before each showing: it refills the department box from the settings and resets the name to the
 * "New Item" placeholder. On showing, the placeholder is selected so that typing replaces it, and
 * a left click in the name box clears it. Add passes the department both as its position in the
 * box and as its text, then closes the dialog with accept.
 */
#include "uItemAdd.h"
#include "uConfigIni.h"
#include "uItem.h"
#include "uMain.h"

#include "controls/TPBNumEdit.h"
#include "controls/TSpinEdit.h"
#include "dialogs/Dialogs.h"

#include <QComboBox>
#include <QEvent>
#include <QMouseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// The width of the item table's item_name column.
constexpr int kItemNameLength = 128;
} // namespace

TItemAdd::TItemAdd(QWidget *owner) : QDialog(owner) {
    setObjectName(QStringLiteral("ItemAdd"));
    setWindowTitle(QStringLiteral("Add Item"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(12);
    setFont(f);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(16, 14, 16, 14);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    // Each caption label gets a bold copy of the dialog's font and is parented to the dialog,
    // which owns and deletes it.
    auto caption = [this](const QString &text) {
        auto *l = new QLabel(text, this);
        QFont bold = font();
        bold.setBold(true);
        l->setFont(bold);
        return l;
    };
    ItemName = new QLineEdit(QStringLiteral("New Item"), this);
    ItemName->setObjectName(QStringLiteral("ItemName"));
    ItemName->setFixedWidth(265);
    // The filter lets eventFilter see mouse presses in the name box, so that a click can clear the
    // placeholder.
    ItemName->installEventFilter(this);
    Department = new QComboBox(this);
    Department->setObjectName(QStringLiteral("Department"));
    Department->setEditable(false);
    Count_inStore = new TSpinEdit(this);
    Count_inStore->setObjectName(QStringLiteral("Count_inStore"));
    Count_inStore->SetValue(0);
    Count_default = new TSpinEdit(this);
    Count_default->setObjectName(QStringLiteral("Count_default"));
    Count_default->SetValue(1);
    Price = new TPBNumEdit(this);
    Price->setObjectName(QStringLiteral("Price"));
    Price->SetDecimals(2);
    Price->SetValue(0);
    // A number that cannot be read is refused naming the field as its caption below does.
    Count_inStore->SetCaption(QStringLiteral("Items in Inventory"));
    Count_default->SetCaption(QStringLiteral("Replace if below"));
    Price->SetCaption(QStringLiteral("Package Price $"));

    grid->addWidget(caption(QStringLiteral("Item name")), 0, 0, 1, 2);
    grid->addWidget(ItemName, 1, 0, 1, 2);
    grid->addWidget(caption(QStringLiteral("Department")), 2, 0, 1, 2);
    grid->addWidget(Department, 3, 0, 1, 2);
    grid->addWidget(caption(QStringLiteral("Items in Inventory")), 4, 0);
    grid->addWidget(caption(QStringLiteral("Replace if below")), 4, 1);
    grid->addWidget(Count_inStore, 5, 0);
    grid->addWidget(Count_default, 5, 1);
    grid->addWidget(caption(QStringLiteral("Package Price $")), 6, 0);
    grid->addWidget(Price, 7, 0);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Button2 = new QPushButton(QStringLiteral("Add"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setDefault(true);
    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    buttons->addWidget(Button2);
    buttons->addWidget(Button1);
    grid->addLayout(buttons, 8, 0, 1, 2);

    // The name is kept in a column of 128 characters: no more can be typed, so nothing is cut without
    // the user seeing it.
    ItemName->setMaxLength(kItemNameLength);

    // Tab goes through the controls as they are laid out: top to bottom, left to right.
    setTabOrder(ItemName, Department);
    setTabOrder(Department, Count_inStore);
    setTabOrder(Count_inStore, Count_default);
    setTabOrder(Count_default, Price);
    setTabOrder(Price, Button2);
    setTabOrder(Button2, Button1);

    connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    // The window is fixed at its laid-out size, so the user cannot resize it.
    adjustSize();
    setFixedSize(sizeHint());
    // With an owner, the dialog is centred on the owner's geometry; without one, it stays where
    // the window system puts it.
    if (owner)
        move(owner->geometry().center() - rect().center());
}

void TItemAdd::Prepare(const QString &department) {
    Department->clear();
    // The list is rebuilt on every call, so departments added in the settings since the last
    // showing appear.
    Department->addItems(AppConfig->Departments);
    int index = 0;
    for (int i = 0; i < Department->count(); ++i)
        if (Department->itemText(i).compare(department, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    // With no departments, nothing is selected: the position is -1 and the text is empty.
    Department->setCurrentIndex(Department->count() > 0 ? index : -1);
    ItemName->setText(QStringLiteral("New Item"));
}

void TItemAdd::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // The dialog opens in the name box with "New Item" selected, so typing a name replaces it.
    ItemName->setFocus(Qt::OtherFocusReason);
    ItemName->selectAll();
}

bool TItemAdd::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ItemName && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) // only the primary button clicks
        ItemNameClick();
    // The press is still passed on, so it places the cursor as usual.
    return QDialog::eventFilter(watched, event);
}

void TItemAdd::ItemNameClick() {
    // Only the exact placeholder is cleared; a name the user typed is kept.
    if (ItemName->text() == QLatin1String("New Item"))
        ItemName->clear();
}

void TItemAdd::Button2Click() {
    // The department goes as its position in decimal text (position 2 becomes "2") and as its
    // name.
    Item->AddItem(Form1->SelectedStoreID(), QString::number(Department->currentIndex()), Department->currentText(),
                  ItemName->text(), Count_inStore->Value(), Count_default->Value(), Price->Value());
    // The dialog closes whatever AddItem does; a refused item writes nothing.
    accept();
}
