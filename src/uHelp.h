#pragma once
// The user's guide in the program's own viewer, for a system that has no browser to open it with.
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class TWebBrowser;

class THelpViewer : public QDialog {
    Q_OBJECT
public:
    explicit THelpViewer(QWidget *owner);
    // Shows the guide's page file (its links to its own sections and pages are followed) and brings the
    // window to the front; the window stays open beside the program until it is closed.
    void ShowGuide(const QString &fileName);

    QFrame *Panel1 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *Button1 = nullptr; // "Close"
    TWebBrowser *wb = nullptr;
};
