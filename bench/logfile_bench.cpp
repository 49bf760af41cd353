// Cost of the text log file per written line: one million WriteText calls of
// an 80-character line, against the floor measured in the same run (the same
// bytes, a buffered write and a write-out to the system after each line, no
// component; a second floor writes the stamped lines). Variants: plain with
// KeepOpen; with the date-time stamp; with MaxLines 1000000 (a size check
// every 101 writes), once with the measurement refused by a second handle
// (the checks alone) and once as it comes (the checks and the archives of the
// 1 MB file); KeepOpen false.
//
// Every variant keeps its own file and writer for the whole run; the million
// lines are written in slices, and each round writes one slice of every
// variant in turn (in a rotating order), so that a burst of load on the
// machine spoils single slices, which the medians leave out. Process CPU time
// (user and system) is less disturbed by other programs than the wall clock;
// both are shown, as the median slice times the number of slices.
//
//   logfile_bench [--lines N] [--slices S] [--dir DIR]
#include "files/WinPath.h"
#include "tools/VexTextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One way of writing the lines, into its own folder.
class Writer
{
public:
    Writer(const char* name, QString folder) : FName(name), FFolder(std::move(folder))
    {
        QDir().mkpath(FFolder);
    }
    virtual ~Writer() = default;
    virtual void Write(int lines) = 0;
    virtual void Finish() {}

    const char* Name() const { return FName; }
    QString Path() const { return FFolder + QStringLiteral("/app.log"); }
    const QString& Folder() const { return FFolder; }

    std::vector<double> Wall, Cpu;

private:
    const char* FName;
    QString FFolder;
};

class Floor : public Writer
{
public:
    Floor(const char* name, const QString& folder, QByteArray line)
        : Writer(name, folder), FLine(std::move(line)),
          FFile(std::fopen(QFile::encodeName(Path()).constData(), "ab"))
    {
    }
    void Write(int lines) override
    {
        for (int i = 0; i < lines; ++i) {
            std::fwrite(FLine.constData(), 1, size_t(FLine.size()), FFile);
            std::fflush(FFile);
        }
    }
    void Finish() override { std::fclose(FFile); }

private:
    QByteArray FLine;
    FILE* FFile;
};

class Component : public Writer
{
public:
    Component(const char* name, const QString& folder, const QString& text, bool keepOpen, bool stamp,
              int maxLines, bool refuseMeasure)
        : Writer(name, folder), FText(text)
    {
        FLog.SetKeepOpen(keepOpen);
        FLog.SetaddDateTime(stamp);
        FLog.ApplyPathFileName(WinPath::fromHost(Path()));
        FLog.ApplyMaxLines(maxLines);
        // A second handle's shared lock makes every measurement 0.
        if (refuseMeasure) {
            FHolder = ::open(QFile::encodeName(Path()).constData(), O_RDONLY | O_CLOEXEC);
            ::flock(FHolder, LOCK_SH);
        }
    }
    void Write(int lines) override
    {
        for (int i = 0; i < lines; ++i)
            FLog.WriteText(FText, true);
    }
    void Finish() override
    {
        if (FHolder >= 0)
            ::close(FHolder);
    }

private:
    QString FText;
    VexTextFile FLog;
    int FHolder = -1;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int lines = 1000000;
    int slices = 40;
    QString dir;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--lines" && i + 1 < args.size())
            lines = std::max(1, args[++i].toInt());
        else if (args[i] == "--slices" && i + 1 < args.size())
            slices = std::max(1, args[++i].toInt());
        else if (args[i] == "--dir" && i + 1 < args.size())
            dir = args[++i];
        else {
            std::fprintf(stderr, "usage: logfile_bench [--lines N] [--slices S] [--dir DIR]\n");
            return 2;
        }
    }
    slices = std::min(slices, lines);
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

    enum { FloorPlain, FloorStamped, Plain, Stamp, Checks };
    std::vector<std::unique_ptr<Writer>> writers;
    auto folder = [&](int i) { return temp.path() + QStringLiteral("/") + QString::number(i); };
    writers.push_back(std::make_unique<Floor>("floor: fwrite + fflush", folder(0), bytes));
    writers.push_back(std::make_unique<Floor>("floor, stamped bytes", folder(1), stamped));
    writers.push_back(std::make_unique<Component>("plain, KeepOpen", folder(2), text, true, false, 0, false));
    writers.push_back(std::make_unique<Component>("addDateTime", folder(3), text, true, true, 0, false));
    writers.push_back(std::make_unique<Component>("MaxLines 1000000, checks only", folder(4), text, true,
                                                  false, 1000000, true));
    writers.push_back(std::make_unique<Component>("MaxLines 1000000, with archives", folder(5), text, true,
                                                  false, 1000000, false));
    writers.push_back(std::make_unique<Component>("KeepOpen false", folder(6), text, false, false, 0, false));

    std::printf("%d lines of %lld bytes in %d slices, in %s\n", lines, qlonglong(bytes.size()), slices,
                qPrintable(temp.path()));
    std::fflush(stdout);
    std::vector<long> rss; // after the first slice, half-way, at the end
    for (int slice = 0; slice < slices; ++slice) {
        const int count = lines / slices + (slice < lines % slices ? 1 : 0);
        for (size_t k = 0; k < writers.size(); ++k) {
            Writer& w = *writers[(k + size_t(slice)) % writers.size()];
            QElapsedTimer wall;
            const double cpu0 = cpuSeconds();
            wall.start();
            w.Write(count);
            w.Cpu.push_back(cpuSeconds() - cpu0);
            w.Wall.push_back(double(wall.nsecsElapsed()) / 1e9);
        }
        if (slice == 0 || slice == slices / 2)
            rss.push_back(residentKiB());
        if ((slice + 1) % 10 == 0)
            std::fprintf(stderr, "slice %d of %d done\n", slice + 1, slices);
    }
    rss.push_back(residentKiB());
    for (auto& w : writers)
        w->Finish();

    // Median slice times the number of slices: the run without its bursts.
    auto total = [&](int v, std::vector<double> Writer::*times) {
        return median(*writers[size_t(v)].*times) * slices;
    };
    std::printf("\n%-34s %9s %9s %9s %9s %9s\n", "variant", "wall s", "cpu s", "ns/line", "x floor",
                "x floor");
    std::printf("%-34s %9s %9s %9s %9s %9s\n", "", "", "", "(cpu)", "(wall)", "(cpu)");
    for (size_t v = 0; v < writers.size(); ++v) {
        const Writer& w = *writers[v];
        const double wall = total(int(v), &Writer::Wall), cpu = total(int(v), &Writer::Cpu);
        std::printf("%-34s %9.3f %9.3f %9.0f %9.2f %9.2f", w.Name(), wall, cpu, cpu / lines * 1e9,
                    wall / total(FloorPlain, &Writer::Wall), cpu / total(FloorPlain, &Writer::Cpu));
        qint64 written = QFileInfo(w.Path()).size(), archived = 0;
        const QFileInfoList archives = QDir(w.Folder()).entryInfoList({"Save_*"}, QDir::Files);
        for (const QFileInfo& a : archives)
            archived += a.size();
        if (!archives.isEmpty())
            std::printf("   (%.1f MB archived into %lld file(s))", double(archived) / 1e6,
                        qlonglong(archives.size()));
        const qint64 expected =
            qint64(lines) * (v == FloorStamped || v == Stamp ? stamped.size() : bytes.size());
        if (std::abs(written + archived - expected) > qint64(lines) / 10)
            std::printf("   (%lld bytes written, %lld expected)", qlonglong(written + archived),
                        qlonglong(expected));
        std::printf("\n");
    }
    std::printf("\nresident memory: %ld KiB after the first slice, %ld KiB half-way, %ld KiB at the end\n",
                rss.front(), rss.size() > 2 ? rss[1] : rss.front(), rss.back());

    auto ratio = [&](int v, int base, std::vector<double> Writer::*times) {
        return total(v, times) / total(base, times);
    };
    std::printf("one size check (close, exclusive measure, reopen): %.1f us of cpu, %.1f us of wall\n",
                (total(Checks, &Writer::Cpu) - total(Plain, &Writer::Cpu)) / (double(lines) / 101) * 1e6,
                (total(Checks, &Writer::Wall) - total(Plain, &Writer::Wall)) / (double(lines) / 101) * 1e6);
    for (auto [label, times] : {std::pair{"cpu", &Writer::Cpu}, std::pair{"wall", &Writer::Wall}})
        std::printf("targets (%s): plain %.2f x floor (<= 1.3); stamp %.2f x floor of the same bytes, "
                    "%.2f x plain floor (<= 2); size checks %+.1f %% over plain (<= 5)\n",
                    label, ratio(Plain, FloorPlain, times), ratio(Stamp, FloorStamped, times),
                    ratio(Stamp, FloorPlain, times), (ratio(Checks, Plain, times) - 1) * 100);
    return 0;
}
