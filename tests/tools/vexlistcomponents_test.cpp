/*
 * Tests VexListComponents as a streamed component, with some images built by hand so every byte is
 * under the test's control. A list image carries count, OwnsObject and ListCompo, and ListCompo is
 * a length-prefixed run of whole component images. The tests cover read order, appending on a read
 * into an existing list, reading only the streamed count of images, the framework's error
 * messages, fixed ownership, and the removal of destroyed items. The alive counter of TDemoLeaf is
 * checked in TearDown, so every leaf made or read in a test must be gone after it, failed reads
 * included.
 */
#include "stream/ClassRegistry.h"
#include "stream/ComponentStream.h"
#include "stream/StreamErrors.h"
#include "tools/ToolClasses.h"
#include "tools/VexListComponents.h"

#include <QBuffer>
#include <QPointer>
#include <QtEndian>
#include <gtest/gtest.h>

// The component list streamed whole: its images inside "ListCompo", read back
// through the class registry, with the framework's errors and nothing left
// alive after a failed read.
namespace {

// Number of TDemoLeaf objects now alive; each constructor adds one and each destructor takes one
// away.
int alive = 0;

// A small component with one string and one int property, so the images hold streamed values of
// both kinds.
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

// A short string as streamed: one length byte, then the text. For example, S("Num") is the byte 3
// followed by N, u, m, four bytes in all.
QByteArray S(const QByteArray& text)
{
    return char(text.size()) + text;
}

QByteArray H(const char* hex)
{
    return QByteArray::fromHex(hex);
}

TDemoLeaf* leaf(const QString& name, int num)
{
    auto* made = new TDemoLeaf;
    made->SetName(name);
    made->SetText(name.toLower() + QStringLiteral(".log"));
    made->SetNum(num);
    return made;
}

// A hand-built TDemoLeaf image: header, class, name, Num with the bytes given, then the zero pair
// that ends each component. Text is not written, so it keeps its empty default on read.
QByteArray leafImage(const QByteArray& name)
{
    return "TPF0" + S("TDemoLeaf") + S(name) + S("Num") + H("0201") + H("0000");
}

// A list image around the given ListCompo data, whatever its count says.
QByteArray listImage(int count, const QByteArray& data, const QByteArray& name = "List1")
{
    // The ListCompo length is four little-endian bytes holding the data's size, taken from the
    // data and not from count. For empty data it is four zero bytes, which the empty-list test
    // finds after the 0A byte.
    QByteArray length(4, '\0');
    qToLittleEndian<quint32>(quint32(data.size()), length.data());
    return "TPF0" + S("VexListComponents") + S(name) + S("count") + H("02") + char(count) + S("OwnsObject") +
           H("09") + S("ListCompo") + H("0A") + length + data + H("0000");
}

// Reads one component and keeps it only if it is a VexListComponents; any other class is deleted
// when component goes out of scope, and null is returned.
std::unique_ptr<VexListComponents> read(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    std::unique_ptr<TComponent> component = ReadComponent(buffer);
    auto* list = qobject_cast<VexListComponents*>(component.get());
    if (list)
        (void)component.release();
    return std::unique_ptr<VexListComponents>(list);
}

// Reads an image into an existing instance instead of creating a new one.
void readInto(QByteArray bytes, TComponent& instance)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ReadComponent(buffer, instance);
}

// Returns the message of an Error, prefixes any other Exception with "wrong kind: ", and returns
// "no error" when nothing is thrown, so one EXPECT_EQ checks both the kind and the text.
template <typename Error, typename Call> QString errorOf(Call call)
{
    try {
        call();
    } catch (const Error& error) {
        return error.Message();
    } catch (const Exception& error) {
        return QStringLiteral("wrong kind: ") + error.Message();
    }
    return QStringLiteral("no error");
}

class VexListComponentsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        RegisterToolClasses();
        // The second call checks that registering the same classes again does not fail.
        RegisterToolClasses();
        RegisterClass<TDemoLeaf>();
    }
    // Runs after every test, failed or not, so a leak of leaves shows up in the test that caused
    // it.
    void TearDown() override { EXPECT_EQ(alive, 0) << "components left alive"; }
};

TEST_F(VexListComponentsTest, EmptyListStreamsAnEmptyListCompo)
{
    VexListComponents list;
    list.SetName(QStringLiteral("List1"));
    const QByteArray image = ComponentImage(list);
    // An empty list streams count 0, the default OwnsObject and a ListCompo of length zero.
    EXPECT_EQ(image, listImage(0, QByteArray()));
    EXPECT_TRUE(image.contains(S("ListCompo") + H("0A00000000")));
    std::unique_ptr<VexListComponents> copy = read(image);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->count(), 0);
    EXPECT_EQ(copy->ItemCount(), 0);
    EXPECT_TRUE(copy->OwnsObject());
}

TEST_F(VexListComponentsTest, ListedComponentsComeBackInOrder)
{
    VexListComponents list;
    list.SetName(QStringLiteral("List1"));
    // AddComponent returns the new item's index, counting from 0.
    EXPECT_EQ(list.AddComponent(leaf(QStringLiteral("A"), 1)), 0);
    auto* inner = new VexListComponents(nullptr, true);
    inner->SetName(QStringLiteral("Inner"));
    inner->AddComponent(leaf(QStringLiteral("B"), 300));
    EXPECT_EQ(list.AddComponent(leaf(QStringLiteral("C"), -5)), 1);
    // The inner list is added after leaf C, so it gets index 2, though it was made before C.
    EXPECT_EQ(list.AddComponent(inner), 2);
    EXPECT_EQ(list.count(), 3);
    const QByteArray image = ComponentImage(list);
    // The last leaf's pair, the inner list's pair, the outer list's pair.
    EXPECT_TRUE(image.endsWith(QByteArray(6, '\0')));

    std::unique_ptr<VexListComponents> copy = read(image);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Name(), QStringLiteral("List1"));
    EXPECT_EQ(copy->count(), 3);
    ASSERT_EQ(copy->ItemCount(), 3);
    // A list read from a stream owns the items it reads.
    EXPECT_TRUE(copy->ListOwnsObjects());
    const char* names[] = {"A", "C", "Inner"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(copy->Items(i)->Name(), QLatin1String(names[i]));
        // The read items have no owner and are new objects, not those of the source list.
        EXPECT_EQ(copy->Items(i)->Owner(), nullptr);
        EXPECT_NE(copy->Items(i), list.Items(i));
    }
    auto* c = qobject_cast<TDemoLeaf*>(copy->Items(1));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Text(), QStringLiteral("c.log"));
    EXPECT_EQ(c->Num(), -5);
    auto* innerCopy = qobject_cast<VexListComponents*>(copy->Items(2));
    ASSERT_NE(innerCopy, nullptr);
    ASSERT_EQ(innerCopy->ItemCount(), 1);
    EXPECT_EQ(qobject_cast<TDemoLeaf*>(innerCopy->Items(0))->Num(), 300);
    // Writing the copy again gives the same bytes, nested list included.
    EXPECT_EQ(ComponentImage(*copy), image);
}

TEST_F(VexListComponentsTest, ReadingIntoAListAppendsAndTakesTheStreamedCount)
{
    VexListComponents list;
    list.AddComponent(leaf(QStringLiteral("Old"), 0));
    // Three leaf images are read into a list that already holds Old. They are appended after it,
    // and count takes the streamed 3, while ItemCount is 4.
    readInto(listImage(3, leafImage("A") + leafImage("B") + leafImage("C")), list);
    EXPECT_EQ(list.count(), 3);
    ASSERT_EQ(list.ItemCount(), 4);
    EXPECT_EQ(list.Items(0)->Name(), QStringLiteral("Old"));
    EXPECT_EQ(list.Items(3)->Name(), QStringLiteral("C"));
}

TEST_F(VexListComponentsTest, SmallerCountReadsTheFirstImagesAndSkipsTheRest)
{
    // Two lists back to back: the first holds three images but counts two.
    QByteArray bytes = listImage(2, leafImage("A") + leafImage("B") + leafImage("C")) +
                       listImage(1, leafImage("D"), "List2");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // The first read must skip C and stop exactly at the end of its ListCompo, or the second read
    // would start at the wrong byte.
    std::unique_ptr<TComponent> first = ReadComponent(buffer);
    std::unique_ptr<TComponent> second = ReadComponent(buffer);
    EXPECT_TRUE(buffer.atEnd());
    auto* one = qobject_cast<VexListComponents*>(first.get());
    auto* two = qobject_cast<VexListComponents*>(second.get());
    ASSERT_TRUE(one && two);
    ASSERT_EQ(one->ItemCount(), 2);
    EXPECT_EQ(one->Items(1)->Name(), QStringLiteral("B"));
    ASSERT_EQ(two->ItemCount(), 1);
    EXPECT_EQ(two->Items(0)->Name(), QStringLiteral("D"));
}

TEST_F(VexListComponentsTest, BadListDataFailsWithTheFrameworksErrors)
{
    const QByteArray three = leafImage("A") + leafImage("B") + leafImage("C");
    const QByteArray unknown = leafImage("A") + "TPF0" + S("TUnknownThing") + S("X") + H("0000");
    // Count 4 over three images fails with a read error that the framework wraps with the
    // List1.ListCompo name.
    EXPECT_EQ(errorOf<EReadError>([&] { read(listImage(4, three)); }),
              QStringLiteral("Error reading List1.ListCompo: Stream read error"));
    // Leaf A reads, then the unknown class fails the read, again wrapped with the list's name.
    EXPECT_EQ(errorOf<EReadError>([&] { read(listImage(2, unknown)); }),
              QStringLiteral("Error reading List1.ListCompo: Class \"TUnknownThing\" not found"));
    // A ListCompo length past the end of the stream.
    EXPECT_EQ(errorOf<EReadError>([&] { read(listImage(1, leafImage("A")).chopped(3)); }),
              QStringLiteral("Error reading List1.ListCompo: Stream read error"));
    // The leaves read before each failure have all been destroyed.
    EXPECT_EQ(alive, 0);

    // Read directly, the list's own read shows the registry's error.
    VexListComponents direct;
    // With count 2 the list reads A and then meets the unknown class. The registry's own error
    // comes through unwrapped, and A stays in the list.
    direct.SetCount(2);
    QByteArray data = unknown;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(errorOf<EClassNotFound>([&] { direct.ReadListCompo(buffer); }),
              QStringLiteral("Class \"TUnknownThing\" not found"));
    EXPECT_EQ(direct.ItemCount(), 1);

    // Into an existing list: what was read before the error stays.
    VexListComponents shorter;
    EXPECT_THROW(readInto(listImage(4, three), shorter), EReadError);
    // count keeps the streamed 4 and 2, while ItemCount shows how many images were read before the
    // failure, 3 and 1.
    EXPECT_EQ(shorter.count(), 4);
    EXPECT_EQ(shorter.ItemCount(), 3);
    VexListComponents stopped;
    EXPECT_THROW(readInto(listImage(2, unknown), stopped), EReadError);
    EXPECT_EQ(stopped.count(), 2);
    EXPECT_EQ(stopped.ItemCount(), 1);
}

TEST_F(VexListComponentsTest, OwnershipIsFixedWhenTheListIsMade)
{
    QPointer<TComponent> owned = leaf(QStringLiteral("A"), 0);
    QPointer<TComponent> kept = leaf(QStringLiteral("B"), 0);
    {
        VexListComponents owning;
        owning.SetOwnsObject(false); // recorded, but the list still owns
        owning.AddComponent(owned);
        // Made with false, the list does not own its items; setting OwnsObject later changes only
        // the property, and ListOwnsObjects stays false.
        VexListComponents borrowing(nullptr, false);
        EXPECT_FALSE(borrowing.OwnsObject());
        borrowing.SetOwnsObject(true);
        borrowing.AddComponent(kept);
        EXPECT_TRUE(borrowing.OwnsObject());
        EXPECT_FALSE(borrowing.ListOwnsObjects());
    }
    // Leaving the scope deleted the owned leaf but not the borrowed one, which is deleted by hand
    // so alive returns to zero.
    EXPECT_TRUE(owned.isNull());
    ASSERT_FALSE(kept.isNull());
    delete kept.data();

    // A streamed list owns what it reads, whatever OwnsObject says.
    QByteArray image = listImage(1, leafImage("A"));
    image.replace(S("OwnsObject") + H("09"), S("OwnsObject") + H("08"));
    std::unique_ptr<VexListComponents> copy = read(image);
    // The image was edited so that it streams OwnsObject as false.
    EXPECT_FALSE(copy->OwnsObject());
    EXPECT_TRUE(copy->ListOwnsObjects());
}

TEST_F(VexListComponentsTest, ComponentDestroyedElsewhereLeavesTheListAndItsCount)
{
    // A non-owning list, so the test deletes the leaves itself.
    VexListComponents list(nullptr, false);
    list.SetName(QStringLiteral("List1"));
    TDemoLeaf* a = leaf(QStringLiteral("A"), 1);
    TDemoLeaf* b = leaf(QStringLiteral("B"), 2);
    list.AddComponent(a);
    list.AddComponent(b);
    // Deleting a listed component drops it from the list and lowers count to match, leaving B at
    // index 0.
    delete a;
    EXPECT_EQ(list.ItemCount(), 1);
    EXPECT_EQ(list.Items(0), b);
    EXPECT_EQ(list.count(), 1);
    // What is written now reads back whole.
    std::unique_ptr<VexListComponents> copy = read(ComponentImage(list));
    ASSERT_EQ(copy->ItemCount(), 1);
    EXPECT_EQ(copy->Items(0)->Name(), QStringLiteral("B"));
    delete b;
    // Deleting B empties the list, and count follows it down to 0.
    EXPECT_EQ(list.count(), 0);
}

TEST_F(VexListComponentsTest, RegisteredForCreationByName)
{
    // Created from a lower-case class name, the list owns its items and has no owner.
    std::unique_ptr<TComponent> made(CreateComponent(QStringLiteral("vexlistcomponents")));
    auto* list = qobject_cast<VexListComponents*>(made.get());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->OwnsObject());
    EXPECT_EQ(list->Owner(), nullptr);
}

} // namespace

#include "vexlistcomponents_test.moc"
