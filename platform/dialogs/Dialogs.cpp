/*
 * Routes every box the user answers through one DialogAnswerer that is looked up on each call: the
 * installed one if any, otherwise a file-local object that shows Qt message boxes, text prompts
 * and file dialogs over the active window. Because nothing caches the answerer, installing or
 * clearing one takes effect at the next call. The free helpers add behaviour on top of the
 * answerer: InputBox falls back to the preset, the suffixed save dialog loops until a name is
 * settled, and the exception handler sorts the exception in flight by type and shows its text as
 * an error.
 */
#include "dialogs/Dialogs.h"
#include "dialogs/PasswordQuery.h"
#include "core/Exception.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {

// The real boxes, parented to the active window so they stay in front of it.
class QtDialogs : public DialogAnswerer {
public:
    void ShowMessage(const QString &text) override {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    }
    void ShowError(const QString &text) override {
        QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    }
    TModalResult MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons) override {
        // Passing mrNone sets no default button, so Qt chooses which button Enter presses.
        return MessageDlgDefault(text, type, buttons, TModalResult::mrNone);
    }
    TModalResult MessageDlgDefault(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons,
                                   TModalResult defaultButton) override {
        // mtCustom leaves these starting values: no icon and the application's name as title.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title = QApplication::applicationName();
        switch (type) {
        case TMsgDlgType::mtWarning:
            icon = QMessageBox::Warning;
            title = QStringLiteral("Warning");
            break;
        case TMsgDlgType::mtError:
            icon = QMessageBox::Critical;
            title = QStringLiteral("Error");
            break;
        case TMsgDlgType::mtInformation:
            icon = QMessageBox::Information;
            title = QStringLiteral("Information");
            break;
        case TMsgDlgType::mtConfirmation:
            icon = QMessageBox::Question;
            title = QStringLiteral("Confirm");
            break;
        case TMsgDlgType::mtCustom:
            break;
        }
        // TMsgDlgButtons::OK keeps this single Ok button.
        QMessageBox::StandardButtons set = QMessageBox::Ok;
        switch (buttons) {
        case TMsgDlgButtons::YesNo:
            set = QMessageBox::Yes | QMessageBox::No;
            break;
        case TMsgDlgButtons::OKCancel:
            set = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case TMsgDlgButtons::YesNoCancel:
            set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
        case TMsgDlgButtons::OK:
            break;
        }
        QMessageBox box(icon, title, text, set, QApplication::activeWindow());
        switch (defaultButton) {
        case TModalResult::mrYes:
            box.setDefaultButton(QMessageBox::Yes);
            break;
        case TModalResult::mrNo:
            box.setDefaultButton(QMessageBox::No);
            break;
        case TModalResult::mrOK:
            box.setDefaultButton(QMessageBox::Ok);
            break;
        case TModalResult::mrCancel:
            box.setDefaultButton(QMessageBox::Cancel);
            break;
        case TModalResult::mrNone:
            break;
        }
        // Maps Qt's pressed button back to the engine's result; Yes, No, Ok and Cancel are the
        // only buttons ever added.
        switch (box.exec()) {
        case QMessageBox::Yes:
            return TModalResult::mrYes;
        case QMessageBox::No:
            return TModalResult::mrNo;
        case QMessageBox::Ok:
            return TModalResult::mrOK;
        case QMessageBox::Cancel:
            return TModalResult::mrCancel;
        default:
            // Closing the box with Escape or the close button counts as the negative answer.
            return buttons == TMsgDlgButtons::YesNo ? TModalResult::mrNo : TModalResult::mrCancel;
        }
    }
    // On cancel `ok` stays false and `value` keeps what the caller passed.
    bool InputQuery(const QString &caption, const QString &prompt, QString &value) override {
        bool ok = false;
        QString answer =
            QInputDialog::getText(QApplication::activeWindow(), caption, prompt, QLineEdit::Normal, value, &ok);
        if (ok)
            value = answer;
        return ok;
    }
    // Unlike InputQuery, the field starts empty rather than showing `value`. Not part of
    // DialogAnswerer: it is reached only through the free PasswordQuery below.
    bool PasswordQuery(const QString &caption, const QString &prompt, QString &value) {
        bool ok = false;
        QString answer =
            QInputDialog::getText(QApplication::activeWindow(), caption, prompt, QLineEdit::Password, QString(), &ok);
        if (ok)
            value = answer;
        return ok;
    }
    QString OpenFileName(const QString &caption, const QString &folder, const QString &filter) override {
        return QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, folder, filter);
    }
    QString SaveFileName(const QString &caption, const QString &folder, const QString &filter) override {
        return QFileDialog::getSaveFileName(QApplication::activeWindow(), caption, folder, filter);
    }
    QString BrowseFolder(QWidget *owner, const QString &title) override {
        // An empty start folder lets the dialog pick where it opens.
        return QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
    }
};

// Default answerer, used whenever `current` is null.
QtDialogs qtDialogs;
// Not owned here; the installer must keep it alive while it is installed.
DialogAnswerer *current = nullptr;

} // namespace

void SetDialogAnswerer(DialogAnswerer *answerer) {
    current = answerer;
}

DialogAnswerer &Dialogs() {
    return current ? *current : qtDialogs;
}

void ShowMessage(const QString &text) {
    Dialogs().ShowMessage(text);
}

TModalResult MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons) {
    return Dialogs().MessageDlg(text, type, buttons);
}

TModalResult MessageDlg(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons, TModalResult defaultButton) {
    return Dialogs().MessageDlgDefault(text, type, buttons, defaultButton);
}

// Example: preset "Main", the user cancels, and the result is "Main"; the user clears the field
// and presses OK, and the result is "".
QString InputBox(const QString &caption, const QString &prompt, const QString &preset) {
    QString value = preset;
    if (!Dialogs().InputQuery(caption, prompt, value))
        return preset;
    return value;
}

QString SaveFileNameWithSuffix(const QString &caption, const QString &proposed, const QString &filter,
                               const QString &suffix) {
    QString start = proposed;
    for (;;) {
        QString name = Dialogs().SaveFileName(caption, start, filter);
        // Empty means cancelled. Any suffix counts as chosen by the user: "notes.txt" with suffix
        // ".pdf" is returned unchanged, and so is "my.report".
        if (name.isEmpty() || !QFileInfo(name).suffix().isEmpty())
            return name;
        // Example: "report" with suffix ".pdf" becomes "report.pdf". The dialog never saw this
        // name, so it could not ask about replacing it; the check below does.
        name += suffix;
        if (!QFileInfo::exists(name) ||
            MessageDlg(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(name)),
                       TMsgDlgType::mtWarning, TMsgDlgButtons::YesNo) == TModalResult::mrYes)
            return name;
        // On No the dialog reopens, proposing the completed name.
        start = name;
    }
}

// Must run inside a catch block: a bare `throw;` with no exception in flight calls std::terminate.
void HandleException() {
    try {
        // Rethrows the active exception so the handlers below can sort it by type, the first match
        // winning.
        throw;
    } catch (const EAbort &) {
        // The user called the command off; there is nothing to tell.
    } catch (const Exception &e) {
        Dialogs().ShowError(e.Message());
    } catch (const std::bad_alloc &) {
        // Listed before std::exception, from which bad_alloc derives; otherwise that handler would
        // take it and show its library text.
        Dialogs().ShowError(QStringLiteral("Out of memory."));
    } catch (const std::exception &e) {
        // what() is a narrow C string, read in the local 8-bit encoding.
        Dialogs().ShowError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Dialogs().ShowError(QStringLiteral("An unexpected error occurred."));
    }
}

// Calling HandleException from this catch block meets its precondition; nothing escapes, so the
// caller carries on.
void Guarded(const std::function<void()> &handler) {
    try {
        handler();
    } catch (...) {
        HandleException();
    }
}

bool PasswordQuery(const QString &caption, const QString &prompt, QString &value) {
    // The Qt dialogs hide what is typed; a scripted answerer answers it as any other prompt.
    if (&Dialogs() == &qtDialogs)
        return qtDialogs.PasswordQuery(caption, prompt, value);
    return Dialogs().InputQuery(caption, prompt, value);
}
