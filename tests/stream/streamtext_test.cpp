/*
 * Tests the image model that holds a component stream as its bytes describe it, rather than as
 * live components: ReadImage parses bytes into a StreamComponent, ImageBytes writes it back, and
 * ImageToText and TextToImage convert to and from the text form. The sample files must survive
 * bytes, text and bytes again unchanged. Hand-built images cover value types the text cannot show
 * directly, which the text records in trailing notes. Bad text must fail with line-numbered parser
 * errors, truncated samples with read errors, and random damage with either an error or an image
 * that writes back to exactly the bytes it consumed.
 */
#include "stream/StreamErrors.h"
#include "stream/StreamImage.h"
#include "stream/StreamText.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

// Images as their bytes describe them, and their text form: the samples of
// the format read, print and convert back byte for byte; damaged images fail
// with the reader's errors.
namespace {

// Empty when the file is missing; callers assert non-empty.
QByteArray sampleFile(const QString& name)
{
    QFile file(qEnvironmentVariable("VCS_SOURCE_DIR") + QStringLiteral("/tests/data/component-stream/") +
               name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// end, when given, receives the buffer position after the read, so a test can see how many bytes
// one image took.
StreamComponent readImage(QByteArray bytes, qint64* end = nullptr)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    StreamComponent image = ReadImage(buffer);
    if (end)
        *end = buffer.pos();
    return image;
}

// Each name has a .bin image and a .txt text beside it.
const char* const samples[] = {"x_children", "x_empty_path", "x_inherited", "x_valuetypes"};

// The sample's text stops where the other converter gave up; ours goes on.
const QString valueTypesEnd = QStringLiteral("  SingleValue = 1.5s\n"
                                             "  CurrencyValue = 12.3456c\n"
                                             "  DateValue = 45293.5d\n"
                                             "end\n"
                                             "\n"
                                             "# All.Wide is stored as value type 15 (UTF-16 string)\n"
                                             "# All.Uni is stored as value type 15 (UTF-16 string)\n"
                                             "# All.WideValue is stored as value type 12 (wide string)\n"
                                             "# All.Utf8Value is stored as value type 14 (UTF-8 string)\n");

TEST(StreamTextTest, SamplesPrintAsTheirTextAndConvertBackByteForByte)
{
    for (const char* name : samples) {
        SCOPED_TRACE(name);
        const QByteArray bytes = sampleFile(QLatin1String(name) + QStringLiteral(".bin"));
        QString expected = QString::fromUtf8(sampleFile(QLatin1String(name) + QStringLiteral(".txt")));
        ASSERT_FALSE(bytes.isEmpty() || expected.isEmpty());
        qint64 end = 0;
        const StreamComponent image = readImage(bytes, &end);
        // The reader consumed the whole file and nothing more.
        EXPECT_EQ(end, bytes.size());
        EXPECT_EQ(ImageBytes(image), bytes);

        const QString text = ImageToText(image);
        // For text such as "...\n  SingleValue = \n!! ...", stopped finds the newline before "!!";
        // lastIndexOf then finds the newline before "  SingleValue = ", so truncation drops that
        // unfinished line and valueTypesEnd supplies it completed.
        const qsizetype stopped = expected.indexOf(QStringLiteral("\n!! "));
        if (stopped >= 0) {
            expected.truncate(expected.lastIndexOf(u'\n', stopped - 1) + 1);
            expected += valueTypesEnd;
        }
        EXPECT_EQ(text.toStdString(), expected.toStdString());
        // Text back to image must give the original bytes, so the text loses nothing.
        EXPECT_EQ(ImageBytes(TextToImage(text)), bytes);
    }
}

TEST(StreamTextTest, TextKeepsValueTypesThatItCannotShow)
{
    // Integers wider than needed, strings in each form, identifiers that read
    // like keywords, a qword, special floats, an indexed collection item.
    StreamComponent image;
    image.header.className = "TThing";
    image.properties = {
        {"Narrow", StreamValue::Integer(5)},
        {"Wide", StreamValue::Of(TValueType::vaInt32)},
        {"Text", StreamValue::Utf8(QStringLiteral("x"))},
        {"Long", StreamValue::Of(TValueType::vaLString)},
        {"Ident", StreamValue::Ident("True")},
        {"Huge", StreamValue::UnsignedInteger(18446744073709551615ULL)},
        {"Inf", StreamValue::Extended(-std::numeric_limits<long double>::infinity())},
        {"Money", StreamValue::Currency(-1234567)},
        {"Null", StreamValue::Of(TValueType::vaNull)},
        {"Nested", StreamValue::Of(TValueType::vaList)},
        {"Items", StreamValue::Of(TValueType::vaCollection)},
        {"Quote", StreamValue::String(QStringLiteral("it's\r\n\u20ac"))},
    };
    // Wide's value is 5 held in four bytes, wider than Narrow's smallest form; the text has to
    // keep that width.
    image.properties[1].value.data = QByteArray::fromHex("05000000");
    image.properties[3].value.data = "abc";
    // Nested holds an integer and a list that contains one UTF-16 string, the path the note below
    // names as Nested[1][0].
    image.properties[9].value.items = {StreamValue::Integer(1), StreamValue::Of(TValueType::vaList)};
    image.properties[9].value.items[1].items = {
        StreamValue::Wide(TValueType::vaUString, QStringLiteral("u"))};
    CollectionItem item;
    item.index = {StreamValue::Integer(3)};
    item.properties = {{"A", StreamValue::Of(TValueType::vaNil)}};
    // One collection item with an index and a property, and one empty item.
    image.properties[10].value.collection = {item, CollectionItem()};
    image.children.resize(1);
    // The child's header carries an index of 1, which the text shows as [1] after the class name.
    image.children[0].header = {0xF2, {StreamValue::Integer(1)}, "TChild", ""};

    const QByteArray bytes = ImageBytes(image);
    const QString text = ImageToText(readImage(bytes));
    EXPECT_EQ(ImageBytes(TextToImage(text)), bytes) << text.toStdString();
    // A quote is doubled, and characters with no printable form become #code with their decimal
    // code point.
    EXPECT_TRUE(text.contains(QStringLiteral("  Quote = 'it''s'#13#10#8364\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("  Money = -123.4567c\n")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("# TThing.Nested[1][0] is stored as value type 15 (UTF-16 string)")));
    EXPECT_TRUE(text.contains(QStringLiteral("  object TChild[1]\n")));
}

TEST(StreamTextTest, ReadsHandWrittenText)
{
    const QString text = QStringLiteral("object List1: VexListComponents\n"
                                        "  count = 1\n"
                                        "  Caption = 'two ' +\n"
                                        "    'lines'#33\n"
                                        "  Ratio = -2.5\n"
                                        "  Flags = []\n"
                                        "  ListCompo = {\n"
                                        "    0a0B\n"
                                        "  }\n"
                                        "end\n");
    const StreamComponent image = TextToImage(text);
    ASSERT_EQ(image.properties.size(), 5u);
    EXPECT_EQ(image.header.name, "List1");
    // The adjacent quoted pieces and #33 join into one string.
    EXPECT_EQ(image.properties[1].value.ToText(), QStringLiteral("two lines!"));
    EXPECT_EQ(double(image.properties[2].value.ToExtended()), -2.5);
    EXPECT_TRUE(image.properties[3].value.members.empty());
    // Hex digits inside braces are accepted in either case.
    EXPECT_EQ(image.properties[4].value.data, QByteArray("\x0a\x0b"));
}

TEST(StreamTextTest, ReportsTheLineOfABadText)
{
    const std::pair<const char*, const char*> cases[] = {
        {"object A: TA\n  X = )\nend\n", "Ligne 2 : on attendait une valeur et non « ) »"},
        {"object A: TA\n  X = 'open\nend\n", "Ligne 2 : chaîne sans son apostrophe fermante"},
        {"object A: TA\n  X = {\n  0G }\nend\n", "Ligne 3 : « G » dans des données binaires"},
        {"object A: TA\n  X = 99999999999999999999999\nend\n",
         "Ligne 2 : « 99999999999999999999999 » n'est pas un nombre"},
        {"object A: TA\nend\nobject B: TB\nend\n", "Ligne 3 : texte après la fin de l'objet"},
        {"object A: TA\n  SingleValue = \n!! stopped\n", "Ligne 3 : on attendait une valeur et non « ! »"},
        {"", "Ligne 1 : on attendait « object » et non la fin du texte"},
        {"object A: TA\n  X = (((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
         "((((((((((((((((((((((((((((((((((((((\nend\n",
         "Ligne 2 : Flux de composants imbriqué trop profondément"},
    };
    for (const auto& [text, message] : cases) {
        try {
            TextToImage(QString::fromUtf8(text));
            ADD_FAILURE() << text;
        } catch (const EParserError& error) {
            EXPECT_EQ(error.Message().toStdString(), message);
        }
    }
}

// A note may ask for an integer type that the number does not fit: refused,
// never cut to fit.
TEST(StreamTextTest, AnIntegerTypeAskedForMustHoldTheNumber)
{
    struct Case
    {
        const char* type;
        const char* number;
        const char* bytes; // the value as stored, or nothing when refused
    };
    // With type 02 the number must fit from -128 to 127, and with 03 from -32768 to 32767; a null
    // bytes entry means the note must be refused.
    const Case cases[] = {
        {"02", "127", "027F"},      {"02", "128", nullptr},      {"02", "-128", "0280"},
        {"02", "-129", nullptr},    {"03", "32767", "03FF7F"},   {"03", "32768", nullptr},
        {"03", "-32768", "030080"}, {"04", "128", "0480000000"}, {"04", "2147483648", nullptr},
    };
    for (const Case& c : cases) {
        const QString text =
            QStringLiteral("object A: TA\n  X = %1\nend\n\n# A.X is stored as value type %2\n")
                .arg(QLatin1String(c.number), QLatin1String(c.type));
        try {
            const StreamComponent image = TextToImage(text);
            ASSERT_EQ(image.properties.size(), 1u);
            QByteArray stored;
            // Writes the value alone, so the check sees the tag and width the note asked for.
            WriteValue(stored, image.properties[0].value);
            EXPECT_EQ(stored.toHex().toUpper().toStdString(), c.bytes ? c.bytes : "refused") << c.number;
        } catch (const EParserError& error) {
            EXPECT_EQ(c.bytes, nullptr) << c.number << ": " << error.Message().toStdString();
            EXPECT_EQ(error.Message(),
                      QStringLiteral("Ligne 2 : A.X ne peut pas être enregistré sous le type de valeur %1")
                          .arg(QLatin1String(c.type)));
        }
    }
}

TEST(StreamTextTest, DamagedImagesFailWithTheReadersErrors)
{
    for (const char* name : samples) {
        const QByteArray bytes = sampleFile(QLatin1String(name) + QStringLiteral(".bin"));
        // Every cut of every sample, from empty up to one byte short, must fail as EReadError.
        for (qsizetype length = 0; length < bytes.size(); ++length)
            EXPECT_THROW(readImage(bytes.left(length)), EReadError) << name << " cut at " << length;
    }
    // A ListCompo cut short fails inside the property, as the framework says.
    const QByteArray children = sampleFile(QStringLiteral("x_children.bin"));
    try {
        // Removing the last 20 bytes cuts inside Child2's ListCompo value, so the error comes
        // wrapped with that property.
        readImage(children.left(children.size() - 20));
        ADD_FAILURE();
    } catch (const EReadError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Error reading Child2.ListCompo: Stream read error"));
    }
    // Random bytes behind a signature, and flipped bytes in a sample: an
    // error or an image, never a crash; an image writes back to its bytes.
    QRandomGenerator random(20261215);
    for (int round = 0; round < 2000; ++round) {
        // Odd rounds change three bytes of the children sample from index 4 on, keeping the
        // signature; even rounds append up to 63 random bytes after the signature.
        QByteArray bytes = round % 2 ? children : QByteArray("TPF0");
        if (round % 2) {
            for (int flips = 0; flips < 3; ++flips)
                bytes[random.bounded(4, int(bytes.size()))] = char(random.bounded(256));
        } else {
            for (int i = random.bounded(64); i > 0; --i)
                bytes += char(random.bounded(256));
        }
        try {
            qint64 end = 0;
            const StreamComponent image = readImage(bytes, &end);
            // A successful read must write back exactly the bytes it consumed, and the text
            // conversion must not throw.
            EXPECT_EQ(ImageBytes(image), bytes.left(end));
            ImageToText(image);
        } catch (const EReadError&) {
        }
    }
}

} // namespace
