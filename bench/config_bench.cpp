// Cost of one run's use of the configuration store: opening a complete
// VerbaneCSv2.ini (65 keys read) and destroying the store (which saves the 28
// saved keys). Also shows that such a run does not rewrite the file.
#include "config/VerbaneCSv2Ini.h"
#include "controls/ModalSeam.h"
#include "files/WinPath.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace {

// Identifies the file on disk by inode and modification time. Replacing the file usually changes
// the inode, and writing in place changes the time, so comparing both catches either kind of
// rewrite.
struct Stamp
{
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const Stamp& o) const
    {
        // timespec has no equality operator, so seconds and nanoseconds are compared one by one.
        return inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

Stamp StampOf(const QString& hostPath)
{
    struct stat st
    {
    };
    // The return value of stat is not checked. If stat fails, st stays value-initialised, which
    // gives inode 0 and a zero time.
    stat(QFile::encodeName(hostPath).constData(), &st);
    return {st.st_ino, st.st_mtim};
}

} // namespace

int main(int argc, char** argv)
{
    // Never touch a real installation.
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    qputenv("VERBANECSV2_ROOT", root.path().toLocal8Bit());
    // The offscreen platform lets QApplication start without a display. A platform already set in
    // the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Any dialog handed to the interceptor is reported on stderr and answered Accepted, so a timed
    // run cannot wait for input.
    ModalSeam::setInterceptor([](QDialog&) -> std::optional<int> {
        std::fprintf(stderr, "unexpected message window\n");
        return QDialog::Accepted;
    });
    // The run count comes from the first argument and is at least 1, so "0" or text that atoi
    // reads as 0 gives one run. Without an argument there are 200 runs.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 200;

    const QString iniPath =
        WinPath::toHost(DefaultInstallPath() + QStringLiteral("\\") + DefaultIniFileName());
    QDir().mkpath(QFileInfo(iniPath).absolutePath());
    // This creates the file, or truncates it, to zero bytes. The temporary QFile closes at the end
    // of the statement.
    QFile(iniPath).open(QIODevice::WriteOnly);
    delete new TVerbaneCSv2Ini(nullptr, QString()); // fills the empty file: a complete file from now on
    // These are the bytes after the filling run. If the file cannot be opened, the array is empty.
    const QByteArray complete = [&] {
        QFile f(iniPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The stamp is taken after the filling run, so only the timed runs are checked against it.
    const Stamp before = StampOf(iniPath);

    std::vector<double> total, opening, saving;
    // One timer covers both steps. Opening is the time up to construction, saving is the rest up
    // to the end of delete, and total is the sum.
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto* store = new TVerbaneCSv2Ini(nullptr, QString());
        const qint64 opened = timer.nsecsElapsed();
        delete store;
        const qint64 done = timer.nsecsElapsed();
        total.push_back(done / 1e6);
        opening.push_back(opened / 1e6);
        saving.push_back((done - opened) / 1e6);
    }
    for (auto* v : {&total, &opening, &saving})
        std::sort(v->begin(), v->end());
    // The file is read only if the stamp still matches, because && short-circuits. All three must
    // agree: inode, time and bytes.
    const bool untouched = StampOf(iniPath) == before && [&] {
        QFile f(iniPath);
        return f.open(QIODevice::ReadOnly) && f.readAll() == complete;
    }();
    std::printf("config_bench: open a complete file (%lld bytes) + destroy (saves), %d runs\n",
                static_cast<long long>(complete.size()), runs);
    const auto line = [](const char* what, const std::vector<double>& v) {
        // With 200 runs, the median is at index 100 and p90 at index 180. With one run, both
        // indexes are 0.
        std::printf("  %-28s median %7.3f ms   p90 %7.3f ms   max %7.3f ms\n", what, v[v.size() / 2],
                    v[v.size() * 9 / 10], v.back());
    };
    line("opening + destruction", total);
    line("  opening (65 keys read)", opening);
    line("  destruction (saving)", saving);
    std::printf("  file rewritten: %s\n",
                untouched ? "no (same inode, same modification time, same bytes)" : "YES");
    return untouched ? 0 : 1;
}
