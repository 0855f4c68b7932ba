#pragma once
// Helpers for tests of archives: running Info-ZIP and writing archives with names exactly as given
// (hostile ones included), as another zip tool might.
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <utility>
#include <vector>

struct ToolRun {
    int code = -1;
    QString out; // standard output and error together
};

// Runs a program of the machine and waits for it (at most a minute).
inline ToolRun RunTool(const QString &program, const QStringList &args, const QString &workDir = QString()) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    ToolRun r;
    if (!p.waitForFinished(60000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAll());
    return r;
}

// The entry names of an archive as zipinfo lists them, in order.
inline QStringList ZipNames(const QString &archive) {
    const ToolRun r = RunTool(QStringLiteral("zipinfo"), {QStringLiteral("-1"), archive});
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    return r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Writes an archive whose entries carry exactly the given names (bytes as UTF-8) and contents; a name
// ending in '/' is a folder entry.
inline void MakeZip(const QString &archive, const std::vector<std::pair<QString, QByteArray>> &entries) {
    QFile::remove(archive);
    zipFile z = zipOpen64(QFile::encodeName(archive).constData(), APPEND_STATUS_CREATE);
    ASSERT_NE(z, nullptr);
    for (const auto &[name, content] : entries) {
        zip_fileinfo info{};
        info.tmz_date.tm_year = 2020;
        info.tmz_date.tm_mday = 1;
        const QByteArray n = name.toUtf8();
        ASSERT_EQ(zipOpenNewFileInZip64(z, n.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0),
                  ZIP_OK);
        if (!content.isEmpty()) {
            ASSERT_EQ(zipWriteInFileInZip(z, content.constData(), static_cast<unsigned>(content.size())), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
    }
    ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
}

// Writes a file's bytes, making its folder first.
inline void PutFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}
