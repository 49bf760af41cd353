// Cost of the text log file per written line: one million WriteText calls of
// an 80-character line, against the floor measured in the same run (the same
// bytes, a buffered write and a write-out to the system after each line, no
// component; a second floor writes the stamped lines). Variants: plain with KeepOpen; with the date-time
// stamp; with MaxLines 1000000 (a size check every 101 writes), once with the measurement refused by a second
// handle (the checks alone) and once as it comes (the checks and the archives of the 1 MB file); KeepOpen
// false.
//
// Rounds run every variant in turn, so that a load on the machine falls on all
// of them; the table gives medians. Process CPU time (user and system) is less
// disturbed by other programs than the wall clock; both are shown.
//
//   logfile_bench [--lines N] [--repeats R] [--dir DIR]
#include "platform/WinPath.h"
#include "tools/VexTextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

double cpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Resident memory of the process, KiB.
long residentKiB()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kib = std::atol(line + 6);
    std::fclose(f);
    return kib;
}

struct Measure
{
    double wall = 0, cpu = 0;
    long rssGrowth = 0; // KiB, from the first hundredth of the lines to the end
    int archives = 0;
    qint64 archived = 0; // bytes
};

struct Variant
{
    const char* name;
    // Writes `lines` lines into a fresh file at `hostPath`; calls `mark` once
    // after the first hundredth of them.
    std::function<void(const QString& hostPath, int lines, const std::function<void()>& mark)> run;
    std::vector<Measure> rounds = {};
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int lines = 1000000;
    int repeats = 5;
    QString dir;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--lines" && i + 1 < args.size())
            lines = std::max(1, args[++i].toInt());
        else if (args[i] == "--repeats" && i + 1 < args.size())
            repeats = std::max(1, args[++i].toInt());
        else if (args[i] == "--dir" && i + 1 < args.size())
            dir = args[++i];
        else {
            std::fprintf(stderr, "usage: logfile_bench [--lines N] [--repeats R] [--dir DIR]\n");
            return 2;
        }
    }
    QTemporaryDir temp(dir.isEmpty() ? QDir::tempPath() + "/logfile_bench-XXXXXX"
                                     : dir + "/logfile_bench-XXXXXX");
    if (!temp.isValid()) {
        std::fprintf(stderr, "cannot make a folder for the logs\n");
        return 2;
    }
    qputenv("VERBANECSV2_ROOT", temp.path().toLocal8Bit());

    const QString text = QString::fromUtf8("Ligne n\u00B0 ") + QString(71, u'x'); // 80 characters
    const QByteArray bytes = text.toLatin1() + "\r\n";

    // The stamped line as the component writes it (the stamp's length barely
    // changes from one second to the next).
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray stamped = (locale.toString(now.date(), locale.dateFormat(QLocale::ShortFormat)) + ' ' +
                                locale.toString(now, locale.timeFormat(QLocale::LongFormat)) + ' ' + text)
                                   .toLatin1() +
                               "\r\n";

    auto floor = [](const QByteArray& line) {
        return [line](const QString& path, int n, const std::function<void()>& mark) {
            FILE* f = std::fopen(QFile::encodeName(path).constData(), "ab");
            for (int i = 0; i < n; ++i) {
                std::fwrite(line.constData(), 1, size_t(line.size()), f);
                std::fflush(f);
                if (i == n / 100)
                    mark();
            }
            std::fclose(f);
        };
    };
    std::vector<Variant> variants;
    variants.push_back({"floor: fwrite + fflush", floor(bytes), {}});
    variants.push_back({"floor, stamped bytes", floor(stamped), {}});
    auto component = [&](bool keepOpen, bool stamp, int maxLines, bool refuseMeasure) {
        return [=, &text](const QString& path, int n, const std::function<void()>& mark) {
            VexTextFile log;
            log.SetKeepOpen(keepOpen);
            log.SetaddDateTime(stamp);
            log.ApplyPathFileName(WinPath::fromHost(path));
            log.ApplyMaxLines(maxLines);
            // A second handle's shared lock makes every measurement 0.
            const int holder = refuseMeasure ? ::open(QFile::encodeName(path).constData(), O_RDONLY) : -1;
            if (holder >= 0)
                ::flock(holder, LOCK_SH);
            for (int i = 0; i < n; ++i) {
                log.WriteText(text, true);
                if (i == n / 100)
                    mark();
            }
            if (holder >= 0)
                ::close(holder);
        };
    };
    variants.push_back({"plain, KeepOpen", component(true, false, 0, false), {}});
    variants.push_back({"addDateTime", component(true, true, 0, false), {}});
    variants.push_back({"MaxLines 1000000, checks only", component(true, false, 1000000, true), {}});
    variants.push_back({"MaxLines 1000000, with archives", component(true, false, 1000000, false), {}});
    variants.push_back({"KeepOpen false", component(false, false, 0, false), {}});

    std::printf("%d lines of %lld bytes, %d rounds, in %s\n", lines, qlonglong(bytes.size()), repeats,
                qPrintable(temp.path()));
    std::fflush(stdout);
    for (int round = 0; round < repeats; ++round) {
        for (Variant& v : variants) {
            const QString sub =
                temp.path() + "/" + QString::number(round) + "-" + QString::number(&v - &variants[0]);
            QDir().mkpath(sub);
            const QString path = sub + "/app.log";
            long rssMark = 0;
            QElapsedTimer wall;
            const double cpu0 = cpuSeconds();
            wall.start();
            v.run(path, lines, [&] { rssMark = residentKiB(); });
            Measure m;
            m.wall = double(wall.nsecsElapsed()) / 1e9;
            m.cpu = cpuSeconds() - cpu0;
            m.rssGrowth = residentKiB() - rssMark;
            m.archives = int(QDir(sub).entryList({"Save_*"}, QDir::Files).size());
            // An archive made in the same minute as another takes it in, so
            // count the archived bytes as well.
            qint64 archived = 0;
            for (const QFileInfo& a : QDir(sub).entryInfoList({"Save_*"}, QDir::Files))
                archived += a.size();
            const qint64 expected = qint64(lines) * bytes.size();
            if (!QByteArray(v.name).contains("stamp") && v.name != std::string("addDateTime") &&
                QFileInfo(path).size() + archived != expected)
                std::fprintf(stderr, "%s: %lld bytes written, %lld expected\n", v.name,
                             qlonglong(QFileInfo(path).size() + archived), qlonglong(expected));
            m.archived = archived;
            v.rounds.push_back(m);
            QDir(sub).removeRecursively();
        }
        std::fprintf(stderr, "round %d of %d done\n", round + 1, repeats);
    }

    auto medianOf = [](const Variant& v, double Measure::*field) {
        std::vector<double> values;
        for (const Measure& m : v.rounds)
            values.push_back(m.*field);
        return median(values);
    };
    const double floorWall = medianOf(variants[0], &Measure::wall);
    const double floorCpu = medianOf(variants[0], &Measure::cpu);
    std::printf("\n(x floor: against the plain floor)");
    std::printf("\n%-34s %9s %9s %9s %9s %9s %12s\n", "variant", "wall s", "cpu s", "ns/line", "x floor",
                "x floor", "RSS growth");
    std::printf("%-34s %9s %9s %9s %9s %9s %12s\n", "", "(median)", "(median)", "(cpu)", "(wall)", "(cpu)",
                "KiB (max)");
    for (const Variant& v : variants) {
        const double w = medianOf(v, &Measure::wall);
        const double c = medianOf(v, &Measure::cpu);
        long growth = 0;
        for (const Measure& m : v.rounds)
            growth = std::max(growth, m.rssGrowth);
        std::printf("%-34s %9.3f %9.3f %9.0f %9.2f %9.2f %12ld", v.name, w, c, c / lines * 1e9, w / floorWall,
                    c / floorCpu, growth);
        if (v.rounds.front().archives)
            std::printf("   (%.1f MB archived into %d file(s))", double(v.rounds.front().archived) / 1e6,
                        v.rounds.front().archives);
        std::printf("\n");
    }
    enum { Floor, StampedFloor, Plain, Stamp, Checks };
    const double plain = medianOf(variants[Plain], &Measure::cpu);
    const double checks = medianOf(variants[Checks], &Measure::cpu);
    std::printf("\none size check (close, exclusive measure, reopen): %.1f us of cpu\n",
                (checks - plain) / (double(lines) / 101) * 1e6);
    auto ratio = [&](int v, int base, double Measure::*field) {
        return medianOf(variants[size_t(v)], field) / medianOf(variants[size_t(base)], field);
    };
    std::printf("targets (cpu):  plain %.2f x floor (<= 1.3); stamp %.2f x floor of the same bytes, "
                "%.2f x plain floor (<= 2); size checks +%.1f %% over plain (<= 5)\n",
                ratio(Plain, Floor, &Measure::cpu), ratio(Stamp, StampedFloor, &Measure::cpu),
                ratio(Stamp, Floor, &Measure::cpu), (ratio(Checks, Plain, &Measure::cpu) - 1) * 100);
    std::printf("        (wall): plain %.2f x floor; stamp %.2f x floor of the same bytes, "
                "%.2f x plain floor; size checks +%.1f %%\n",
                ratio(Plain, Floor, &Measure::wall), ratio(Stamp, StampedFloor, &Measure::wall),
                ratio(Stamp, Floor, &Measure::wall), (ratio(Checks, Plain, &Measure::wall) - 1) * 100);
    return 0;
}
