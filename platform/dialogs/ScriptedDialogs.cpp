/*
 * Stands in for the real dialogs in tests. Each call appends an entry to `shown`, tagged with its
 * kind and text, and then answers from the front of a queue, with a fixed fallback when that queue
 * is empty. Confirmations draw on confirmAnswers and text prompts on inputAnswers. Open, save and
 * folder dialogs share fileAnswers, so their answers are used in the order the dialogs are asked.
 */
#include "dialogs/ScriptedDialogs.h"

// Scans every recorded entry and keeps the texts whose kind matches exactly, in the order shown.
QStringList ScriptedDialogs::Texts(const QString &kind) const {
    QStringList out;
    for (const Shown &s : shown)
        if (s.kind == kind)
            out << s.text;
    return out;
}

void ScriptedDialogs::ShowMessage(const QString &text) {
    shown.push_back({QStringLiteral("message"), text});
}

void ScriptedDialogs::ShowError(const QString &text) {
    shown.push_back({QStringLiteral("error"), text});
}

TModalResult ScriptedDialogs::MessageDlg(const QString &text, TMsgDlgType, TMsgDlgButtons buttons) {
    shown.push_back({QStringLiteral("confirm"), text});
    if (!confirmAnswers.empty()) {
        TModalResult r = confirmAnswers.front();
        confirmAnswers.pop_front();
        return r;
    }
    // Fallback: mrOK for OK and OKCancel, mrYes for YesNo and YesNoCancel. The dialog type is not
    // recorded.
    return buttons == TMsgDlgButtons::OKCancel || buttons == TMsgDlgButtons::OK ? TModalResult::mrOK
                                                                                : TModalResult::mrYes;
}

TModalResult ScriptedDialogs::MessageDlgDefault(const QString &text, TMsgDlgType type, TMsgDlgButtons buttons,
                                                TModalResult defaultButton) {
    const TModalResult r = MessageDlg(text, type, buttons);
    // MessageDlg has just pushed this confirmation's entry, so back() is that entry.
    shown.back().defaultButton = defaultButton;
    return r;
}

bool ScriptedDialogs::InputQuery(const QString &caption, const QString &prompt, QString &value) {
    // Only caption and prompt are recorded, never the preset or the answer.
    shown.push_back({QStringLiteral("input"), caption + QStringLiteral(" | ") + prompt});
    if (!inputAnswers.empty()) {
        std::optional<QString> a = inputAnswers.front();
        inputAnswers.pop_front();
        // A queued nullopt is a cancel, and `value` is left unchanged; an empty queue keeps the
        // preset and reports OK.
        if (!a)
            return false;
        value = *a;
    }
    return true;
}

namespace {
// An empty queue yields an empty text, which callers take as cancel.
QString nextFile(std::deque<QString> &answers) {
    if (answers.empty())
        return QString();
    QString a = answers.front();
    answers.pop_front();
    return a;
}
} // namespace

QString ScriptedDialogs::OpenFileName(const QString &caption, const QString &, const QString &) {
    shown.push_back({QStringLiteral("open"), caption});
    return nextFile(fileAnswers);
}

QString ScriptedDialogs::SaveFileName(const QString &caption, const QString &, const QString &) {
    shown.push_back({QStringLiteral("save"), caption});
    return nextFile(fileAnswers);
}

QString ScriptedDialogs::BrowseFolder(QWidget *, const QString &title) {
    shown.push_back({QStringLiteral("folder"), title});
    return nextFile(fileAnswers);
}
