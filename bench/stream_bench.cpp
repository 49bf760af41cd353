// The component stream on lists of many components: writing, reading back,
// printing the text form, and a list whose components all go elsewhere.
// Times are processor times.
//
//   stream_bench [N...]   (default 10000 100000)

#include "stream/ClassRegistry.h"
#include "stream/ComponentList.h"
#include "stream/ComponentStream.h"
#include "stream/StreamImage.h"
#include "stream/StreamText.h"
#include "tools/ToolClasses.h"
#include "tools/VexListComponents.h"

#include <QBuffer>
#include <QCoreApplication>
#include <cstdio>
#include <ctime>

namespace {

// Shaped like the text log file: a path, three flags and a limit.
class TBenchItem : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString pathFileName READ pathFileName WRITE SetPathFileName)
    Q_PROPERTY(bool KeepOpen READ KeepOpen WRITE SetKeepOpen)
    Q_PROPERTY(bool OpenOnFirstLine READ OpenOnFirstLine WRITE SetOpenOnFirstLine)
    Q_PROPERTY(int MaxLines READ MaxLines WRITE SetMaxLines)
    Q_PROPERTY(bool addDateTime READ addDateTime WRITE SetAddDateTime)
public:
    // The owner becomes the QObject parent. The benchmark passes one only for the borrowed list.
    explicit TBenchItem(QObject* owner = nullptr) : TComponent(owner) {}
    QString pathFileName() const { return FPath; }
    void SetPathFileName(const QString& path) { FPath = path; }
    bool KeepOpen() const { return FKeepOpen; }
    void SetKeepOpen(bool keepOpen) { FKeepOpen = keepOpen; }
    bool OpenOnFirstLine() const { return FOpenOnFirstLine; }
    void SetOpenOnFirstLine(bool open) { FOpenOnFirstLine = open; }
    int MaxLines() const { return FMaxLines; }
    void SetMaxLines(int maxLines) { FMaxLines = maxLines; }
    bool addDateTime() const { return FAddDateTime; }
    void SetAddDateTime(bool add) { FAddDateTime = add; }

private:
    QString FPath;
    bool FKeepOpen = true;
    bool FOpenOnFirstLine = false;
    int FMaxLines = 0;
    bool FAddDateTime = false;
};

// Processor time of this process: the machine may be shared, the wall clock
// then says little.
class CpuTimer
{
public:
    // std::clock counts processor time used by the whole process, not elapsed time.
    void start() { FStart = std::clock(); }
    void restart() { start(); }
    std::clock_t FStart = 0;
};

double ms(const CpuTimer& timer)
{
    // This converts clock ticks to milliseconds. For example, with CLOCKS_PER_SEC at 1000000,
    // 2500000 ticks give 2500 ms.
    return double(std::clock() - timer.FStart) * 1000.0 / CLOCKS_PER_SEC;
}

void run(int count)
{
    VexListComponents list;
    list.SetName(QStringLiteral("Logs"));
    // Each item gets its own name, path and MaxLines, so every item in the image carries different
    // values.
    for (int i = 0; i < count; ++i) {
        auto* item = new TBenchItem;
        item->SetName(QStringLiteral("Log%1").arg(i));
        item->SetPathFileName(QStringLiteral("C:\\VerbaneCSv2\\Logs\\journal%1.log").arg(i));
        item->SetMaxLines(100000 + i);
        list.AddComponent(item);
    }
    CpuTimer timer;
    timer.start();
    // Only producing the image is timed here. Building the list came before the timer started.
    const QByteArray image = ComponentImage(list);
    const double write = ms(timer);

    timer.restart();
    // The QBuffer reads from a local copy of the image. The same bytes are read a second time
    // below.
    QByteArray bytes = image;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // The copy lives until run returns, so destroying it is not part of any timed step.
    std::unique_ptr<TComponent> copy = ReadComponent(buffer);
    const double read = ms(timer);

    timer.restart();
    // The buffer is rewound so that the text form is made from the same image just read back.
    buffer.seek(0);
    const qsizetype textSize = ImageToText(ReadImage(buffer)).size();
    const double text = ms(timer);

    // Components listed without ownership, all destroyed by their owner.
    QObject owner;
    TComponentList borrowed(false);
    for (int i = 0; i < count; ++i)
        borrowed.Add(new TBenchItem(&owner));
    timer.restart();
    // Each item is deleted through its owner. The time covers these deletions and reading the
    // list's count afterwards.
    qDeleteAll(owner.children());
    const int left = borrowed.Count();
    const double drop = ms(timer);

    std::printf(
        "%7d components: image %8lld bytes, write %8.1f ms, read %8.1f ms, text %8.1f ms (%lld chars), "
        "%d destroyed elsewhere dropped in %6.1f ms (%d left)\n",
        count, qlonglong(image.size()), write, read, text, qlonglong(textSize), count, drop, left);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    RegisterToolClasses();
    RegisterClass<TBenchItem>();
    QList<int> counts;
    // Each argument is one count. An argument that is not a number becomes 0, which gives a run
    // with an empty list.
    for (const QString& argument : QCoreApplication::arguments().mid(1))
        counts += argument.toInt();
    // Without arguments, the benchmark runs 10000 and 100000 components.
    if (counts.isEmpty())
        counts = {10000, 100000};
    for (int count : counts)
        run(count);
}

#include "stream_bench.moc"
