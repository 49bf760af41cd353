/*
 * Exercises the binary component stream end to end with demo classes registered for the suite.
 * Writing goes through ComponentImage or WriteComponent; reading goes through ReadComponent,
 * either into a new root or into an existing component, and small helpers build images by hand
 * from length-prefixed names and hex bytes. The alive counter, raised and lowered by the demo
 * constructors and destructors, is checked after every test, so a read that fails partway must
 * destroy everything it created. Error tests compare exact messages, including how the property
 * being read wraps an error, and the limits on nesting depth and on claimed lengths.
 */
#include "stream/ClassRegistry.h"
#include "stream/Component.h"
#include "stream/ComponentStream.h"
#include "stream/StreamErrors.h"
#include "stream/StreamImage.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>

// Live components through the binary component stream, on classes of the
// tests' own: what is written (order, stored rules, value forms), what is read
// back, and every error of the reader, with nothing left alive after a failed
// read.
namespace {

// Count of live TDemoLeaf, TDemoOwner and TDemoTypes objects; TDemoLines and TDemoLEAF inherit
// their constructors and are not counted.
int alive = 0;

class TDemoLeaf : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(int Num READ Num WRITE SetNum)
public:
    // Each constructor and destructor pair keeps alive balanced, so TearDown can require it to be
    // back at zero.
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

// Hands its owned components to the writer as children, as forms do.
class TDemoOwner : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    explicit TDemoOwner(QObject* owner = nullptr) : TComponent(owner) { ++alive; }
    ~TDemoOwner() override { --alive; }
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption) { FCaption = caption; }

    // Reports every TComponent among the QObject children, in children() order, so the writer
    // emits owned components after the owner's properties and the reader can rebuild them under
    // it.
    void GetChildren(const TGetChildProc& proc, TComponent*) override
    {
        for (QObject* child : children())
            if (auto* component = qobject_cast<TComponent*>(child))
                proc(component);
    }
    // Records each call as a (name, order) pair; the inherited-image test compares the list to see
    // the order the reader assigned to existing and new children.
    void SetChildOrder(TComponent* child, int order) override { Orders.push_back({child->Name(), order}); }

    std::vector<std::pair<QString, int>> Orders;

private:
    QString FCaption;
};

class TDemoTypes : public TComponent
{
    Q_OBJECT
    Q_CLASSINFO("default:Level", "5")
    Q_PROPERTY(qint64 Big READ Big WRITE SetBig)
    Q_PROPERTY(double Ratio READ Ratio WRITE SetRatio)
    Q_PROPERTY(TDemoColor Color READ Color WRITE SetColor)
    Q_PROPERTY(TDemoFlags Flags READ Flags WRITE SetFlags)
    Q_PROPERTY(int Level READ Level WRITE SetLevel)
    Q_PROPERTY(bool On READ On WRITE SetOn)
    Q_PROPERTY(QString Label READ Label WRITE SetLabel)
    Q_PROPERTY(int ReadOnly READ ReadOnly)
public:
    // Q_ENUM lets the stream write a color by its identifier (dcRed) instead of its number, and
    // resolve an identifier when reading.
    enum TDemoColor { dcRed, dcGreen, dcBlue };
    Q_ENUM(TDemoColor)
    enum TDemoFlag { dfOne = 1, dfTwo = 2, dfThree = 4 };
    Q_DECLARE_FLAGS(TDemoFlags, TDemoFlag)
    Q_FLAG(TDemoFlags)

    explicit TDemoTypes(QObject* owner = nullptr) : TComponent(owner) { ++alive; }
    ~TDemoTypes() override { --alive; }
    qint64 Big() const { return FBig; }
    void SetBig(qint64 big) { FBig = big; }
    double Ratio() const { return FRatio; }
    void SetRatio(double ratio) { FRatio = ratio; }
    TDemoColor Color() const { return FColor; }
    void SetColor(TDemoColor color) { FColor = color; }
    TDemoFlags Flags() const { return FFlags; }
    void SetFlags(TDemoFlags flags) { FFlags = flags; }
    int Level() const { return FLevel; }
    void SetLevel(int level) { FLevel = level; }
    bool On() const { return FOn; }
    void SetOn(bool on) { FOn = on; }
    QString Label() const { return FLabel; }
    void SetLabel(const QString& label) { FLabel = label; }
    // Has no WRITE, so the stream does not treat it as published: it is never written, and reading
    // it is refused as unknown.
    int ReadOnly() const { return 7; }

private:
    qint64 FBig = 0;
    double FRatio = 0;
    TDemoColor FColor = dcRed;
    TDemoFlags FFlags;
    // Starts at the value named by the default:Level class info, so a fresh component does not
    // write Level.
    int FLevel = 5;
    bool FOn = false;
    QString FLabel;
};

// Its QStringList property has no stream form, which makes writing any owner of it fail.
class TDemoLines : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
public:
    using TComponent::TComponent;
    QStringList Lines() const { return FLines; }
    void SetLines(const QStringList& lines) { FLines = lines; }

private:
    QStringList FLines;
};

// Another class whose name differs from TDemoLeaf's in case only.
class TDemoLEAF : public TComponent
{
    Q_OBJECT
public:
    using TComponent::TComponent;
};

// Prefixes text with its length as one byte, as the image stores names and short strings; S("Num")
// is the byte 3 followed by "Num". Only texts of at most 255 bytes come out right.
QByteArray S(const QByteArray& text)
{
    return char(text.size()) + text;
}

QByteArray H(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// Returns an empty array when the file under VCS_SOURCE_DIR cannot be opened; callers assert
// non-empty before using it.
QByteArray sample(const char* name)
{
    QFile file(qEnvironmentVariable("VCS_SOURCE_DIR") + QStringLiteral("/tests/data/component-stream/") +
               QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes the bytes by value because QBuffer needs a mutable array to point at.
std::unique_ptr<TComponent> read(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadComponent(buffer);
}

// The result of read is discarded, so a component that reads successfully is destroyed at once and
// alive stays balanced. Another Exception gets a "wrong kind: " prefix so the comparison fails
// visibly, and no error at all gives "no error".
template <typename Error> QString readError(const QByteArray& bytes)
{
    try {
        read(bytes);
    } catch (const Error& error) {
        return error.Message();
    } catch (const Exception& error) {
        return QStringLiteral("wrong kind: ") + error.Message();
    }
    return QStringLiteral("no error");
}

// A leaf image: header, the given properties, the end markers.
QByteArray leafImage(const QByteArray& name, const QByteArray& properties)
{
    return "TPF0" + S("TDemoLeaf") + S(name) + properties + H("0000");
}

class ComponentStreamTest : public ::testing::Test
{
protected:
    // Registered once for the whole suite; registering the same class again does nothing, as the
    // last test checks.
    static void SetUpTestSuite()
    {
        RegisterClass<TDemoLeaf>();
        RegisterClass<TDemoOwner>();
        RegisterClass<TDemoTypes>();
    }
    // Every test, failed reads included, must leave no counted component behind.
    void TearDown() override { EXPECT_EQ(alive, 0) << "components left alive"; }
};

TEST_F(ComponentStreamTest, WritesPublishedPropertiesInOrderByTheStoredRules)
{
    // Each property written is its name followed by a type tag and the value; the expected image
    // lists them in declaration order.
    TDemoTypes types;
    types.SetName(QStringLiteral("T1"));
    // Fresh: the ordinals without a default are written at their initial
    // values; Tag, Level (at its default), the empty Label and the zero Ratio are not.
    EXPECT_EQ(ComponentImage(types), "TPF0" + S("TDemoTypes") + S("T1") + S("Big") + H("0200") + S("Color") +
                                         H("07") + S("dcRed") + S("Flags") + H("0B00") + S("On") + H("08") +
                                         H("0000"));

    // Tag is inherited and is written before the class's own properties, now that it differs from
    // zero.
    types.SetTag(-1);
    types.SetBig(5000000000);
    types.SetRatio(3.5);
    types.SetColor(TDemoTypes::dcBlue);
    types.SetFlags(TDemoTypes::TDemoFlags(TDemoTypes::dfOne) | TDemoTypes::dfThree);
    types.SetLevel(6);
    types.SetOn(true);
    types.SetLabel(QStringLiteral("Été"));
    // Level 6 now differs from its default of 5, so it is written. Flags lists only the
    // identifiers of the set bits. Label's characters all have Windows-1252 bytes, so it takes the
    // single-byte string form, one byte per character.
    EXPECT_EQ(ComponentImage(types), "TPF0" + S("TDemoTypes") + S("T1") + S("Tag") + H("02FF") + S("Big") +
                                         H("1300F2052A01000000") + S("Ratio") + H("0500000000000000E00040") +
                                         S("Color") + H("07") + S("dcBlue") + S("Flags") + H("0B") +
                                         S("dfOne") + S("dfThree") + H("00") + S("Level") + H("0206") +
                                         S("On") + H("09") + S("Label") + H("0603C974E9") + H("0000"));
}

TEST_F(ComponentStreamTest, WritesIntegersAndStringsInTheirSmallestForms)
{
    struct Case
    {
        qint64 value;
        const char* bytes;
    };
    // The boundaries of int8, int16 and int32 (a 64-bit property takes them all).
    const Case cases[] = {{0, "0200"},
                          {127, "027F"},
                          {128, "038000"},
                          {-129, "037FFF"},
                          {5000, "038813"},
                          {32768, "0400800000"},
                          {1000000, "0440420F00"},
                          {-2147483648LL, "0400000080"},
                          {2147483648LL, "130000008000000000"}};
    // A fresh component per case, so the image differs only in Big; contains is used because the
    // rest of the image is not under test.
    for (const Case& c : cases) {
        TDemoTypes types;
        types.SetBig(c.value);
        EXPECT_TRUE(ComponentImage(types).contains(S("Big") + H(c.bytes))) << c.value;
    }

    struct Text
    {
        QString text;
        QByteArray bytes;
    };
    // 255 characters still fit a one-byte length; at 256 the string moves to a form with a
    // four-byte length.
    const Text texts[] = {
        {QString(255, u'a'), H("06FF") + QByteArray(255, 'a')},
        {QString(256, u'a'), H("0C00010000") + QByteArray(256, 'a')},
        {QStringLiteral("Caf\u00e9 \u20ac"), H("0606436166E92080")},
        // No Windows-1252 byte for these: a wide string keeps them.
        {QStringLiteral("\u0141\u00f3d\u017a"), H("12040000004101F30064007A01")},
    };
    for (const Text& t : texts) {
        TDemoLeaf leaf;
        leaf.SetText(t.text);
        EXPECT_TRUE(ComponentImage(leaf).contains(S("Text") + t.bytes)) << t.text.toStdString();
    }
}

// Builds an owner with two differently typed children, writes it, reads it into a new tree and
// writes that again.
TEST_F(ComponentStreamTest, ReadsBackWhatItWrote)
{
    TDemoOwner owner;
    owner.SetName(QStringLiteral("Form1"));
    owner.SetCaption(QStringLiteral("Démo"));
    owner.SetTag(42);
    auto* a = new TDemoLeaf(&owner);
    a->SetName(QStringLiteral("A"));
    a->SetText(QStringLiteral("\u0141\u00f3d\u017a"));
    a->SetNum(-70000);
    auto* b = new TDemoTypes(&owner);
    b->SetName(QStringLiteral("B"));
    b->SetBig(-5000000000);
    b->SetRatio(-0.1);
    b->SetColor(TDemoTypes::dcGreen);
    b->SetFlags(TDemoTypes::TDemoFlags(TDemoTypes::dfTwo) | TDemoTypes::dfThree);
    b->SetLevel(5);
    // The design position travels in the image and is checked on the copy as DesignLeft and
    // DesignTop.
    b->SetDesignPosition(10, -3);
    const QByteArray image = ComponentImage(owner);

    std::unique_ptr<TComponent> copy = read(image);
    auto* form = qobject_cast<TDemoOwner*>(copy.get());
    ASSERT_NE(form, nullptr);
    // A root read without a target has no owner; the returned unique_ptr holds the whole tree.
    EXPECT_EQ(form->Owner(), nullptr);
    EXPECT_EQ(form->Name(), QStringLiteral("Form1"));
    EXPECT_EQ(form->Caption(), QStringLiteral("Démo"));
    EXPECT_EQ(form->Tag(), 42);
    auto* leaf = form->findChild<TDemoLeaf*>(QStringLiteral("A"));
    auto* types = form->findChild<TDemoTypes*>(QStringLiteral("B"));
    ASSERT_TRUE(leaf && types);
    EXPECT_EQ(leaf->Text(), QStringLiteral("\u0141\u00f3d\u017a"));
    EXPECT_EQ(leaf->Num(), -70000);
    EXPECT_EQ(types->Big(), -5000000000);
    EXPECT_EQ(types->Ratio(), -0.1);
    EXPECT_EQ(types->Color(), TDemoTypes::dcGreen);
    EXPECT_EQ(types->Flags(), TDemoTypes::TDemoFlags(TDemoTypes::dfTwo) | TDemoTypes::dfThree);
    EXPECT_EQ(types->DesignLeft(), 10);
    EXPECT_EQ(types->DesignTop(), -3);
    // Writing the copy gives the same bytes, so nothing was lost, converted or reordered on the
    // way.
    EXPECT_EQ(ComponentImage(*form), image);
}

TEST_F(ComponentStreamTest, AcceptsEveryIntegerSizeAndEveryStringForm)
{
    // The value 7 in each of the four integer widths the reader accepts, every one landing in an
    // int property.
    const QByteArray numbers[] = {H("0207"), H("030700"), H("0407000000"), H("130700000000000000")};
    for (const QByteArray& number : numbers)
        EXPECT_EQ(qobject_cast<TDemoLeaf*>(read(leafImage("L", S("Num") + number)).get())->Num(), 7);

    // Five stored forms of "Café" that differ in tag, length width and bytes per character; all
    // must read as the same QString.
    const QByteArray texts[] = {H("0604436166E9"), H("0C04000000436166E9"), H("1204000000430061006600E900"),
                                H("1504000000430061006600E900"), H("1405000000436166C3A9")};
    for (const QByteArray& text : texts)
        EXPECT_EQ(qobject_cast<TDemoLeaf*>(read(leafImage("L", S("Text") + text)).get())->Text(),
                  QStringLiteral("Café"));
    // Names match without regard to case.
    EXPECT_EQ(qobject_cast<TDemoLeaf*>(read(leafImage("L", S("nUM") + H("0209"))).get())->Num(), 9);
    // The class is looked up by a lower-case name; the root has no properties, just its end
    // markers.
    EXPECT_NE(read("TPF0" + S("tdemoleaf") + S("L") + H("0000")), nullptr);
}

// Two images follow each other with trailing bytes; each ReadComponent must stop right after its
// image's end markers.
TEST_F(ComponentStreamTest, ReadsImagesBackToBackAndStopsAfterEach)
{
    QByteArray bytes =
        leafImage("One", S("Num") + H("0201")) + leafImage("Two", S("Num") + H("0202")) + "rest";
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(ReadComponent(buffer)->Name(), QStringLiteral("One"));
    EXPECT_EQ(ReadComponent(buffer)->Name(), QStringLiteral("Two"));
    EXPECT_EQ(buffer.read(4), QByteArray("rest"));
}

TEST_F(ComponentStreamTest, ReportsTheFrameworksErrors)
{
    const QByteArray good = leafImage("Log1", S("Num") + H("0201"));
    // An empty stream fails as a plain read error, not as a bad format.
    EXPECT_EQ(readError<EReadError>(""), QStringLiteral("Stream read error"));
    // Only the signature differs from a good image.
    EXPECT_EQ(readError<EReadError>("TPF1" + good.mid(4)), QStringLiteral("Invalid stream format"));
    EXPECT_EQ(readError<EReadError>(good.left(10)), QStringLiteral("Stream read error"));
    EXPECT_EQ(readError<EReadError>(good.chopped(1)), QStringLiteral("Stream read error"));
    EXPECT_EQ(readError<EClassNotFound>("TPF0" + S("TUnknownThing") + S("X") + H("0000")),
              QStringLiteral("Class \"TUnknownThing\" not found"));
    // An unknown property is wrapped with the component's name and the property's name.
    EXPECT_EQ(readError<EReadError>(leafImage("Log1", S("KeepOpex") + H("09"))),
              QStringLiteral("Error reading Log1.KeepOpex: Unknown property: \"KeepOpex\""));
    // A property without WRITE is not published.
    EXPECT_EQ(readError<EReadError>("TPF0" + S("TDemoTypes") + S("") + S("ReadOnly") + H("0207") + H("0000")),
              QStringLiteral("Error reading TDemoTypes.ReadOnly: Unknown property: \"ReadOnly\""));
    // Each value is refused while the property is being set, so the error comes wrapped with Log1
    // and the property name.
    const std::pair<QByteArray, const char*> invalid[] = {
        {S("Num") + H("0603616263"), "Num"},         // a string for an integer
        {S("Num") + H("130000008000000000"), "Num"}, // outside the int range
        {S("Text") + H("0201"), "Text"},             // an integer for a string
        {S("Tag") + H("08"), "Tag"},                 // a boolean for an integer
    };
    for (const auto& [property, name] : invalid)
        EXPECT_EQ(readError<EReadError>(leafImage("Log1", property)),
                  QStringLiteral("Error reading Log1.%1: Invalid property value").arg(QLatin1String(name)));
    // dcPink is not an identifier of TDemoColor.
    EXPECT_EQ(readError<EReadError>("TPF0" + S("TDemoTypes") + S("T") + S("Color") + H("07") + S("dcPink") +
                                    H("0000")),
              QStringLiteral("Error reading T.Color: Invalid property value"));
    // Cut inside a value: wrapped, since it happens while the property is read.
    EXPECT_EQ(readError<EReadError>(leafImage("Log1", S("Text") + H("0C00010000") + "abc").chopped(2)),
              QStringLiteral("Error reading Log1.Text: Stream read error"));
    // The unknown tag byte 0x17 is reported by its decimal value, 23.
    EXPECT_EQ(readError<EReadError>(leafImage("Log1", S("Num") + H("17"))),
              QStringLiteral("Error reading Log1.Num: Type de valeur inconnu : 23"));
}

// Four counted components exist before any read, so alive must stay at 4 whatever a failed read
// creates and abandons.
TEST_F(ComponentStreamTest, AFailedReadLeavesNothingAlive)
{
    TDemoOwner owner;
    owner.SetName(QStringLiteral("Form1"));
    for (const char* name : {"A", "B", "C"}) {
        auto* leaf = new TDemoLeaf(&owner);
        leaf->SetName(QLatin1String(name));
        leaf->SetText(QStringLiteral("some text"));
    }
    const QByteArray image = ComponentImage(owner);
    ASSERT_EQ(alive, 4);
    // Every cut, from zero bytes up to one short of the whole image, lands somewhere in a header,
    // a name, a value or an end marker.
    for (qsizetype length = 0; length < image.size(); ++length) {
        // contains rather than equality, because a cut inside a value comes wrapped as "Error
        // reading X.Text: ...".
        EXPECT_EQ(readError<EReadError>(image.left(length)).contains(QStringLiteral("Stream read error")),
                  true)
            << length;
        EXPECT_EQ(alive, 4) << length;
    }
    // A child of an unknown class, after two good ones.
    QByteArray unknown = image;
    // Both class names fit their one-byte length, so the image stays well formed up to the unknown
    // name, after A and B were read.
    unknown.replace(S("TDemoLeaf") + S("C"), S("TNoSuchLeaf") + S("C"));
    EXPECT_EQ(readError<EClassNotFound>(unknown), QStringLiteral("Class \"TNoSuchLeaf\" not found"));
    EXPECT_EQ(alive, 4);
}

TEST_F(ComponentStreamTest, ReadsIntoAnExistingComponent)
{
    // The inherited sample: Y and X exist in the ancestor, Z is new.
    const QByteArray inherited = sample("x_inherited.bin");
    ASSERT_FALSE(inherited.isEmpty());
    // The image refers to Y as a component that already exists, so reading it into a new root
    // fails.
    EXPECT_EQ(readError<EReadError>(inherited), QStringLiteral("Ancestor class for \"Y\" not found."));

    TDemoOwner form;
    auto* y = new TDemoLeaf(&form);
    y->SetName(QStringLiteral("Y"));
    auto* x = new TDemoLeaf(&form);
    x->SetName(QStringLiteral("X"));
    x->SetText(QStringLiteral("x1"));
    QByteArray bytes = inherited;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Fills form in place: existing children are matched by name and updated, and new ones are
    // created under form.
    ReadComponent(buffer, form);
    // The whole sample is consumed, and nothing is left behind it.
    EXPECT_TRUE(buffer.atEnd());
    EXPECT_EQ(form.Name(), QStringLiteral("Form1"));
    EXPECT_EQ(form.Caption(), QStringLiteral("Derived"));
    EXPECT_EQ(x->Text(), QStringLiteral("x2"));
    auto* z = form.findChild<TDemoLeaf*>(QStringLiteral("Z"));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->Text(), QStringLiteral("z"));
    EXPECT_EQ(z->Num(), 30);
    // SetChildOrder is called for every child in image order, for the existing ones and for the
    // new one alike.
    EXPECT_EQ(form.Orders, (std::vector<std::pair<QString, int>>{{"Y", 0}, {"X", 1}, {"Z", 2}}));

    // A second new child of the same name is refused and does not stay.
    QByteArray again = inherited;
    QBuffer second(&again);
    second.open(QIODevice::ReadOnly);
    // The second read would create another Z under form; the clash is refused and the new
    // component is destroyed, leaving Y, X and Z.
    EXPECT_THROW(ReadComponent(second, form), EReadError);
    EXPECT_EQ(form.findChildren<TDemoLeaf*>().size(), 3);
}

TEST_F(ComponentStreamTest, RefusesNestingDeeperThanTheLimit)
{
    // Children within children, and lists within lists.
    QByteArray deep = "TPF0" + S("TDemoOwner") + S("") + H("00");
    // The root plus 200 owners makes 201 levels; the trailing zeros supply enough end markers that
    // only the depth can fail.
    for (int i = 0; i < 200; ++i)
        deep += S("TDemoOwner") + S("") + H("00");
    EXPECT_EQ(readError<EReadError>(deep + QByteArray(201 * 2, '\0')),
              QStringLiteral("Flux de composants imbriqué trop profondément"));
    // Each of the 500 bytes opens another list inside Num's value, so the depth fails inside the
    // property and comes wrapped with L.Num.
    const QByteArray lists = leafImage("L", S("Num") + QByteArray(500, '\x01'));
    EXPECT_EQ(readError<EReadError>(lists),
              QStringLiteral("Error reading L.Num: Flux de composants imbriqué trop profondément"));
}

// The root counts as one level: an image exactly at the limit reads, through
// both readers, and one level more is refused.
TEST_F(ComponentStreamTest, ReadsAnImageExactlyAtTheNestingLimit)
{
    // A chain of levels owners, the root included, each with no properties, closed by one end
    // marker per level.
    auto nested = [](int levels) {
        QByteArray image = "TPF0";
        for (int i = 0; i < levels; ++i)
            image += S("TDemoOwner") + S("") + H("00");
        return image + QByteArray(levels, '\0');
    };
    auto imageError = [](QByteArray bytes) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        try {
            ReadImage(buffer);
        } catch (const EReadError& error) {
            return error.Message();
        }
        return QStringLiteral("no error");
    };
    const QString tooDeep = QStringLiteral("Flux de composants imbriqué trop profondément");

    const QByteArray atLimit = nested(kMaxStreamNesting);
    std::unique_ptr<TComponent> root = read(atLimit);
    // Everything below the root: one fewer than the limit.
    EXPECT_EQ(root->findChildren<TDemoOwner*>().size(), kMaxStreamNesting - 1);
    root.reset();
    EXPECT_EQ(imageError(atLimit), QStringLiteral("no error"));
    EXPECT_EQ(readError<EReadError>(nested(kMaxStreamNesting + 1)), tooDeep);
    EXPECT_EQ(imageError(nested(kMaxStreamNesting + 1)), tooDeep);

    // Lists inside a property of the root: the root's level and the lists'.
    auto lists = [](int depth) {
        return leafImage("L", S("Text") + QByteArray(depth, '\x01') + QByteArray(depth, '\0'));
    };
    // The root takes one level, so lists can go one level less deep than the limit; at the limit
    // they are refused.
    EXPECT_EQ(imageError(lists(kMaxStreamNesting - 1)), QStringLiteral("no error"));
    EXPECT_EQ(imageError(lists(kMaxStreamNesting)), QStringLiteral("Error reading L.Text: ") + tooDeep);
}

// Each claimed length exceeds what is left in the stream; the reader must fail with a wrapped read
// error rather than read or allocate that much.
TEST_F(ComponentStreamTest, RefusesLengthsPastTheEndWithoutReadingThem)
{
    // Claims of 2 GB, 4 GB and 8 GB in a stream of a few bytes.
    for (const char* value : {"0AFFFFFF7F", "0CFFFFFFFF", "12FFFFFFFF", "14FFFFFFFF"})
        EXPECT_EQ(readError<EReadError>(leafImage("L", S("Text") + H(value) + "abc")),
                  QStringLiteral("Error reading L.Text: Stream read error"));
}

TEST_F(ComponentStreamTest, AFailedWriteLeavesTheStreamUntouched)
{
    // A child whose property has no stream form, after a good one.
    TDemoOwner owner;
    // Both children are deleted with owner; TDemoLines is not counted in alive.
    new TDemoLeaf(&owner);
    new TDemoLines(&owner);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    try {
        WriteComponent(buffer, owner);
        ADD_FAILURE();
    } catch (const EWriteError& error) {
        EXPECT_EQ(
            error.Message(),
            QStringLiteral(
                "La propriété TDemoLines.Lines, de type QStringList, ne peut pas être écrite dans un flux"));
    }
    // The leaf comes before the failing child, yet the buffer must stay empty: nothing may reach
    // the device when a write fails.
    EXPECT_EQ(buffer.size(), 0);
}

TEST_F(ComponentStreamTest, FindsRegisteredClassesWithoutRegardToCase)
{
    // Registering the same class a second time must not throw.
    RegisterClass<TDemoLeaf>(); // the same class again: nothing happens
    try {
        // The name differs from TDemoLeaf's only in case, so under case-insensitive lookup it
        // counts as taken.
        RegisterClass<TDemoLEAF>();
        ADD_FAILURE() << "a second class under a taken name";
    } catch (const EFilerError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Une classe nommée « TDemoLEAF » est déjà enregistrée"));
    }
    EXPECT_EQ(GetClass(QStringLiteral("TDEMOLEAF")), &TDemoLeaf::staticMetaObject);
    EXPECT_EQ(GetClass(QStringLiteral("TNoSuchLeaf")), nullptr);
    TDemoOwner owner;
    // The component is owned by owner and is destroyed with it when the test ends.
    TComponent* created = CreateComponent(QStringLiteral("tdemoleaf"), &owner);
    EXPECT_EQ(created->Owner(), &owner);
    EXPECT_TRUE(qobject_cast<TDemoLeaf*>(created));
}

} // namespace

#include "componentstream_test.moc"
