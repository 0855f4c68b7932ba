/*
 * Compares sizes first, so only a same-sized, writable file in a writable folder is read whole and
 * compared byte for byte.
 */
#include "core/SavedFile.h"

#include <QFile>
#include <QFileInfo>

bool FileAlreadyHolds(const QString &fileName, const QByteArray &bytes) {
    const QFileInfo info(fileName);
    if (!info.isFile() || info.size() != bytes.size() || !info.isWritable() ||
        !QFileInfo(info.absolutePath()).isWritable())
        return false;
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
}
