// Program entry: the application, the hidden main window (its start timer runs the start-up), the
// About box, and the message loop.
#include "uAbout.h"
#include "uMain.h"

#include "dialogs/TApplication.h"
#include "web/TWebBrowser.h"

int main(int argc, char *argv[]) {
    TWebBrowser::PrepareEngine(); // before the application object
    TApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(true);
    TApplication::setApplicationName(QStringLiteral("Larderly"));
    TApplication::setApplicationDisplayName(QStringLiteral("Larderly"));
    // The desktop matches the window with the menu entry larderly.desktop and its icon.
    TApplication::setDesktopFileName(QStringLiteral("larderly"));

    Form1 = new TForm1();
    frmAbout = new TfrmAbout(Form1);
    const int rc = TApplication::exec();
    FreeProgram();
    return rc;
}
