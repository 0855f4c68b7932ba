#pragma once
// Settings and list files are saved whole at every start-up and after every change. Saving a file that
// already holds exactly the same bytes changes nothing but costs a temporary file, a flush to the disk
// and a rename; this tells when that can be left out.
#include <QByteArray>
#include <QString>

// True when `fileName` holds exactly `bytes` and both the file and its folder may be written, so that
// saving it again would change nothing and could not fail for want of rights (a folder the user may
// not write still gets its save, and the error that comes with it).
bool FileAlreadyHolds(const QString &fileName, const QByteArray &bytes);
