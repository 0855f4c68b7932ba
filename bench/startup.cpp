// Start-up of the real main window on 100,000 items in 40 departments, 80,000 of them to buy, and the
// resident memory of the started program against the same program on a folder whose item table is
// empty (the same settings and lists).
// Each start runs in a process of its own (this program again, with --run FOLDER), so that every run
// starts cold in memory and the resident size is that of one program. A start is timed from the making
// of the main window until the start-up has run, the table owners' timers have fired and the shown
// window has handled its events; the resident size (VmRSS) is read right after, once the shopping
// list's memo holds the whole list (a long list goes in from the message loop after the window is
// usable, and the memory counted is that of the program with all of it). The two folders take
// turns; the best time and the median sizes count. The last line holds the start-up time in seconds and
// the extra resident memory divided by the size of item.db.
// For profiling: "startup --make FOLDER" lays the 100,000 items down in FOLDER (which must be empty)
// and "startup --run FOLDER/" runs one start there.
#include "BenchFixtures.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <ctime>

using namespace bench;

namespace {

constexpr int kRuns = 3;

void layDown(ProgramBench &program) {
    program.LayDown(StartupDepartments(), {QStringLiteral("Main Street"), QStringLiteral("Harbour")},
                    QStringLiteral("0"));
}

// The resident size of this process, in kB.
long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// One start on `folder`; prints "run startup_ms=X rss_kb=Y items=N memo_lines=M".
int runOnce(const QString &folder) {
    ProgramBench program(folder);
    double ms = 0, cpuMs = 0;
    if (!TimedStart(program, &ms, &cpuMs))
        return 1;
    // The window is usable here; the shopping list may still be filling its memo. The memory is that of
    // the program with the whole list in it, so the filling is finished before it is read.
    const qsizetype memoLines = Form1->ShopList->toPlainText().count(QLatin1Char('\n'));
    QCoreApplication::processEvents();
    const long rss = residentKb();
    std::printf("run startup_ms=%.1f cpu_ms=%.1f rss_kb=%ld items=%d memo_lines=%lld\n", ms, cpuMs, rss,
                Form1->ShopView->Active() ? Form1->ShopView->RecordCount() : -1,
                static_cast<long long>(memoLines));
    std::fflush(stdout);
    // The process ends here: tearing the program down is not part of the measure.
    std::_Exit(0);
}

struct Run {
    double ms = 0;
    double cpuMs = 0;
    long rssKb = 0;
    int items = 0;
    long long memoLines = 0;
};

Run runChild(const QString &folder) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--run"), folder});
    if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "the start on %s failed\n", qPrintable(folder));
        std::exit(1);
    }
    Run run;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("run "))
            continue;
        for (const QByteArray &pair : line.mid(4).split(' ')) {
            const qsizetype eq = pair.indexOf('=');
            const QByteArray key = pair.left(eq), value = pair.mid(eq + 1);
            if (key == "startup_ms")
                run.ms = value.toDouble();
            else if (key == "cpu_ms")
                run.cpuMs = value.toDouble();
            else if (key == "rss_kb")
                run.rssKb = value.toLong();
            else if (key == "items")
                run.items = value.toInt();
            else if (key == "memo_lines")
                run.memoLines = value.toLongLong();
        }
        return run;
    }
    std::fprintf(stderr, "the start on %s printed nothing\n", qPrintable(folder));
    std::exit(1);
}

double medianOf(const std::vector<Run> &runs, long Run::*field) {
    std::vector<double> v;
    for (const Run &r : runs)
        v.push_back(static_cast<double>(r.*field));
    return Median(v);
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Larderly"));

    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args.at(1) == QStringLiteral("--run"))
        return runOnce(args.at(2));
    if (args.size() == 3 && args.at(1) == QStringLiteral("--make")) {
        QDir().mkpath(args.at(2));
        ProgramBench program(QDir(args.at(2)).absolutePath() + QLatin1Char('/'));
        layDown(program);
        program.CreateItems(kStartupItems, StartupItem);
        return 0;
    }

    QString fullFolder, emptyFolder;
    ProgramBench full;
    layDown(full);
    QElapsedTimer fill;
    fill.start();
    full.CreateItems(kStartupItems, StartupItem);
    fullFolder = full.folder;
    const qint64 itemDb = QFileInfo(full.DBPath() + QStringLiteral("item.db")).size();
    std::printf("fixture: %d items in %d departments, written in %lld ms; item.db %.1f MB\n", kStartupItems,
                kStartupDepartments, static_cast<long long>(fill.elapsed()), static_cast<double>(itemDb) / 1e6);
    {
        // The other folder: the same settings and lists, the item table made but empty.
        ProgramBench empty;
        empty.dir.setAutoRemove(false);
        layDown(empty);
        empty.CreateItems(0, StartupItem);
        emptyFolder = empty.folder;
    }
    SetProgramFolderForTests(fullFolder);

    std::vector<Run> fullRuns, emptyRuns;
    for (int r = 0; r < kRuns; ++r) {
        fullRuns.push_back(runChild(fullFolder));
        emptyRuns.push_back(runChild(emptyFolder));
        std::printf("start %d: %d items %.1f ms (%.1f ms of processor time), %.1f MB resident (%lld list "
                    "lines); empty item table %.1f ms (%.1f ms), %.1f MB resident\n",
                    r + 1, fullRuns.back().items, fullRuns.back().ms, fullRuns.back().cpuMs,
                    fullRuns.back().rssKb / 1024.0, fullRuns.back().memoLines, emptyRuns.back().ms,
                    emptyRuns.back().cpuMs, emptyRuns.back().rssKb / 1024.0);
    }
    QDir(emptyFolder).removeRecursively();

    std::vector<double> times;
    for (const Run &r : fullRuns)
        times.push_back(r.ms);
    const double fullKb = medianOf(fullRuns, &Run::rssKb);
    const double emptyKb = medianOf(emptyRuns, &Run::rssKb);
    const double extraBytes = (fullKb - emptyKb) * 1024.0;
    std::printf("start-up with %d items: best %.1f ms; resident %.1f MB against %.1f MB on an empty item "
                "table: %.1f MB more, item.db %.1f MB\n",
                kStartupItems, Best(times), fullKb / 1024.0, emptyKb / 1024.0, extraBytes / 1048576.0,
                static_cast<double>(itemDb) / 1048576.0);
    std::printf("startup_s=%.2f memory_ratio=%.2f\n", Best(times) / 1000.0,
                extraBytes / static_cast<double>(itemDb));
    return 0;
}
