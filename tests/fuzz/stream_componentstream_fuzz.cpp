// The binary component stream's readers on any bytes: the image reader and
// its text form, and the reader of live components through the class registry.
// Whatever the input, they end with an image or an error: no crash, no hang,
// no memory beyond the input's size, and nothing left alive after a failure.

#include "stream/ClassRegistry.h"
#include "stream/Component.h"
#include "stream/ComponentStream.h"
#include "stream/StreamErrors.h"
#include "stream/StreamImage.h"
#include "stream/StreamText.h"

#include <QBuffer>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

int alive = 0;

class TDemoLeaf : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(int Num READ Num WRITE SetNum)
public:
    explicit TDemoLeaf(QObject* owner = nullptr) : TComponent(owner) { ++alive; }
    ~TDemoLeaf() override { --alive; }
    QString Text() const { return FText; }
    void SetText(const QString& text) { FText = text; }
    int Num() const { return FNum; }
    void SetNum(int num) { FNum = num; }

private:
    QString FText;
    int FNum = 0;
};

class TDemoOwner : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    explicit TDemoOwner(QObject* owner = nullptr) : TComponent(owner) { ++alive; }
    ~TDemoOwner() override { --alive; }
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption) { FCaption = caption; }
    void GetChildren(const TGetChildProc& proc, TComponent*) override
    {
        for (QObject* child : children())
            if (auto* component = qobject_cast<TComponent*>(child))
                proc(component);
    }

private:
    QString FCaption;
};

class TDemoAllTypes : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(qint64 Big READ Big WRITE SetBig)
    Q_PROPERTY(double Ratio READ Ratio WRITE SetRatio)
    Q_PROPERTY(TDemoColor Color READ Color WRITE SetColor)
    Q_PROPERTY(TDemoFlags Flags READ Flags WRITE SetFlags)
    Q_PROPERTY(QString Letter READ Letter WRITE SetLetter)
    Q_PROPERTY(bool On READ On WRITE SetOn)
    Q_PROPERTY(quint64 Huge READ Huge WRITE SetHuge)
public:
    enum TDemoColor { dcRed, dcGreen, dcBlue };
    Q_ENUM(TDemoColor)
    enum TDemoFlag { dfOne = 1, dfTwo = 2, dfThree = 4 };
    Q_DECLARE_FLAGS(TDemoFlags, TDemoFlag)
    Q_FLAG(TDemoFlags)

    explicit TDemoAllTypes(QObject* owner = nullptr) : TComponent(owner) { ++alive; }
    ~TDemoAllTypes() override { --alive; }
    qint64 Big() const { return FBig; }
    void SetBig(qint64 big) { FBig = big; }
    double Ratio() const { return FRatio; }
    void SetRatio(double ratio) { FRatio = ratio; }
    TDemoColor Color() const { return FColor; }
    void SetColor(TDemoColor color) { FColor = color; }
    TDemoFlags Flags() const { return FFlags; }
    void SetFlags(TDemoFlags flags) { FFlags = flags; }
    QString Letter() const { return FLetter; }
    void SetLetter(const QString& letter) { FLetter = letter; }
    bool On() const { return FOn; }
    void SetOn(bool on) { FOn = on; }
    quint64 Huge() const { return FHuge; }
    void SetHuge(quint64 huge) { FHuge = huge; }

private:
    qint64 FBig = 0;
    double FRatio = 0;
    TDemoColor FColor = dcRed;
    TDemoFlags FFlags;
    QString FLetter;
    bool FOn = false;
    quint64 FHuge = 0;
};

// Images inside a binary property, read `count` at a time, as the tool
// unit's component list does.
class TFuzzList : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(int count READ count WRITE SetCount)
public:
    explicit TFuzzList(QObject* owner = nullptr) : TComponent(owner) { ++alive; }
    ~TFuzzList() override { --alive; }
    int count() const { return Fcount; }
    void SetCount(int count) { Fcount = count; }
    void DefineProperties(TFiler& filer) override
    {
        TComponent::DefineProperties(filer);
        filer.DefineBinaryProperty(
            QStringLiteral("ListCompo"),
            [this](QIODevice& stream) {
                for (int i = 0; i < Fcount; ++i)
                    FItems.push_back(ReadComponent(stream));
            },
            [this](QIODevice& stream) {
                for (const auto& item : FItems)
                    WriteComponent(stream, *item);
            },
            true);
    }

private:
    int Fcount = 0;
    std::vector<std::unique_ptr<TComponent>> FItems;
};

void registerClasses()
{
    RegisterClass<TDemoLeaf>();
    RegisterClass<TDemoOwner>();
    RegisterClass<TDemoAllTypes>();
    RegisterClass<TFuzzList>();
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (registerClasses(), true);
    (void)registered;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // The image as its bytes describe it: written again, it gives the same
    // bytes; its text form reads back, or says why not.
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        try {
            const StreamComponent image = ReadImage(buffer);
            check(ImageBytes(image) == bytes.left(buffer.pos()));
            const QString text = ImageToText(image);
            try {
                TextToImage(text);
            } catch (const EParserError&) {
            }
        } catch (const EReadError&) {
        }
    }

    // Live components, one image after another while the bytes last.
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        try {
            while (!buffer.atEnd()) {
                std::unique_ptr<TComponent> component = ReadComponent(buffer);
                try {
                    ComponentImage(*component);
                } catch (const EWriteError&) {
                }
            }
        } catch (const EFilerError&) {
        }
        check(alive == 0);
    }
    return 0;
}

#include "stream_componentstream_fuzz.moc"
