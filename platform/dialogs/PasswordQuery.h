#pragma once
// The text prompt for a password: what is typed is not shown. Goes through the dialogs seam, so tests
// answer it as any other prompt.
#include <QString>

bool PasswordQuery(const QString &caption, const QString &prompt, QString &value);
