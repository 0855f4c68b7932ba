/*
 * Builds the fixed-size About dialog and handles its two behaviours. The constructor places labels
 * for the version and the web address, a read-only credits box and a Close button, then calls
 * FormCreate to fill in their texts. A left-button release on the address label, seen through the
 * dialog's event filter, opens the address. paintEvent draws the whole background: a gradient, the
 * title and subtitle, and a shelf of jars.
 */
#include "uAbout.h"
#include "uConfigIni.h"
#include "uDir.h"

#include "shell/Shell.h"

#include <QEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>

// Created once by main, with the main window as its parent.
TfrmAbout *frmAbout = nullptr;

TfrmAbout::TfrmAbout(QWidget *owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The button geometry below is derived from these same two numbers, so both places must change
    // together.
    setFixedSize(628, 508);

    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    tahoma.setBold(true);

    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setFont(tahoma);
    lblVersion->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    lblVersion->setGeometry(40, 150, 400, 20);

    Label5 = new QLabel(this);
    Label5->setObjectName(QStringLiteral("Label5"));
    QFont link(QStringLiteral("Arial"));
    link.setPixelSize(21);
    link.setUnderline(true);
    Label5->setFont(link);
    Label5->setStyleSheet(QStringLiteral("color: blue; background: transparent;"));
    Label5->setCursor(Qt::PointingHandCursor);
    Label5->setGeometry(40, 190, 520, 30);
    // QLabel has no click signal, so clicks on the label reach this dialog through eventFilter
    // instead.
    Label5->installEventFilter(this);

    Label2 = new QLabel(QStringLiteral("Credits"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(tahoma);
    Label2->setStyleSheet(QStringLiteral("background: transparent;"));
    Label2->setGeometry(40, 360, 200, 18);

    mCredits = new QPlainTextEdit(this);
    mCredits->setObjectName(QStringLiteral("mCredits"));
    mCredits->setReadOnly(true);
    mCredits->setFrameShape(QFrame::NoFrame);
    mCredits->setStyleSheet(QStringLiteral("background: transparent;"));
    mCredits->setGeometry(40, 380, 548, 60);

    OKButton = new QPushButton(QStringLiteral("C&lose"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    // 628 − 110 puts the left edge at 518, so the 90-wide button ends 20 px from the right side.
    // 508 − 44 puts the top at 464, so its bottom sits 16 px above the bottom edge.
    OKButton->setGeometry(628 - 110, 508 - 44, 90, 28);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    // Runs only after every widget exists, because FormCreate writes into the labels and the
    // credits box.
    FormCreate();
}

void TfrmAbout::FormCreate() {
    // Made before the settings exist: the version comes from the program itself.
    lblVersion->setText(QStringLiteral("Version ") + GetVersion());
    Label5->setText(ProductWebSiteAddress());
    mCredits->setPlainText(QStringLiteral("The pictures used are believed to be in the public domain; they come from "
                                          "the Larderly clip-art collection drawn for this program."));
}

void TfrmAbout::Label5Click() {
    // AppDirs may still be null (settings not yet made), so the plain shell call serves as the
    // fallback.
    if (AppDirs)
        AppDirs->OpenDocument(ProductWebSiteAddress());
    else
        ShellOpenDocument(ProductWebSiteAddress());
}

bool TfrmAbout::eventFilter(QObject *watched, QEvent *event) {
    if (watched == Label5 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) // only the primary button clicks
        Label5Click();
    // The event is not marked handled here, so the label still receives it as usual.
    return QDialog::eventFilter(watched, event);
}

void TfrmAbout::paintEvent(QPaintEvent *) {
    // The background picture: a soft sky over a pantry shelf, with the product's name.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, QColor(0xf1, 0xf8, 0xe9));
    sky.setColorAt(1, Qt::white);
    p.fillRect(rect(), sky);
    QFont title(QStringLiteral("Arial"));
    title.setPixelSize(54);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(0x2e, 0x7d, 0x32));
    p.drawText(QRect(36, 40, 560, 80), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Larderly"));
    QFont sub(QStringLiteral("Arial"));
    sub.setPixelSize(16);
    p.setFont(sub);
    p.setPen(QColor(0x55, 0x55, 0x55));
    p.drawText(QRect(40, 108, 560, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Stock, shopping list and purchase history for the small shop and kitchen"));
    // the shelf
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xa1, 0x88, 0x7f));
    p.drawRect(QRectF(40, 330, 548, 8));
    const QColor jars[] = {QColor(0xff, 0xcc, 0x80), QColor(0xa5, 0xd6, 0xa7), QColor(0x90, 0xca, 0xf9),
                           QColor(0xef, 0x9a, 0x9a), QColor(0xff, 0xf5, 0x9d)};
    // The jars start at x = 60 and step 58, so jar 8 spans 524–564, inside the shelf's 40–588.
    for (int i = 0; i < 9; ++i) {
        const qreal x = 60 + i * 58;
        // The height cycles within 40–75: i=0 gives 40, i=1 gives 57, i=2 gives 40 + 34 = 74, and
        // i=3 gives 40 + 15 = 55.
        const qreal h = 40 + (i * 17) % 36;
        // The five colours repeat, so jars 5 to 8 reuse the first four.
        p.setBrush(jars[i % 5]);
        p.drawRoundedRect(QRectF(x, 330 - h, 40, h), 6, 6);
        p.setBrush(QColor(0x6d, 0x4c, 0x41));
        // The lid starts 6 px above the jar top and is 7 px high, so it overlaps the jar by 1 px
        // and leaves no gap.
        p.drawRect(QRectF(x + 4, 330 - h - 6, 32, 7));
    }
}
