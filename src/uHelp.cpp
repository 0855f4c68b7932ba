/*
 * The program's own window for the user's guide: a strip with the title and a Close button sits
 * over a browser. ShowGuide loads the page only when needed, then brings the window to the front.
 */
#include "uHelp.h"
#include "uReportOutput.h"

#include "web/TWebBrowser.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

THelpViewer::THelpViewer(QWidget *owner) : QDialog(owner) {
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("Larderly Help"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    // Not modal, so the guide stays open while the program is used.
    setModal(false);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(13);
    setFont(f);
    resize(900, 640);

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    QBoxLayout *row = nullptr;
    Panel1 = MakeReportStrip(this, row);
    Label1 = MakeReportTitle(Panel1, QStringLiteral("User's guide"));
    row->addWidget(Label1);
    row->addStretch(1);
    Button1 = AddCloseButton(Panel1, row);
    v->addWidget(Panel1);
    wb = AddReportBrowser(this, v);
    connect(Button1, &QPushButton::clicked, this, &QDialog::close);
}

void THelpViewer::ShowGuide(const QString &fileName) {
    // A guide already showing is not loaded again, so asking for it twice keeps the reader's
    // place. A failed load is retried.
    if (wb->LocationFile() != fileName || !wb->LastLoadSucceeded())
        wb->Navigate(fileName);
    show();
    raise();
    activateWindow();
}
