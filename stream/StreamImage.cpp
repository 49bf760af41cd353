/*
 * Reads and writes the binary image grammar: a signature, then one component whose header,
 * properties and children are read recursively. The reader hands each piece to an ImageBuilder, so
 * one reader serves any builder. StreamComponentBuilder keeps the bytes as a tree of
 * StreamComponent and uses a stack of open components, so its calls must arrive in the grammar's
 * order. Writing walks the same tree back into bytes with the same header layout and zero
 * terminators.
 */
#include "stream/StreamImage.h"

#include "base/Cp1252.h"
#include "stream/StreamErrors.h"

const QByteArray kStreamSignature("TPF0", 4);

QString StreamHeader::DisplayName() const
{
    // Errors and paths name a component by its object name, or by its class name when the object
    // name is empty; both are stored as CP-1252 bytes.
    return Cp1252::decode(name.isEmpty() ? className : name);
}

void WriteComponentHeader(QByteArray& out, const StreamHeader& header)
{
    // A zero prefix writes nothing before the class name, which matches readHeader, where only a
    // first byte of F0..FF counts as a prefix.
    if (header.prefix != 0) {
        out.append(char(header.prefix));
        // The child position follows the prefix byte only when ffChildPos is set, which is where
        // readHeader looks for it.
        if (header.Flags() & ffChildPos)
            for (const StreamValue& position : header.childPosition)
                WriteValue(out, position);
    }
    WriteShortString(out, header.className);
    WriteShortString(out, header.name);
}

namespace {

void readSignature(ByteReader& reader)
{
    // Any four bytes other than the signature make the whole image invalid.
    if (reader.ReadBytes(4) != kStreamSignature)
        throw EReadError(StreamErrorText::InvalidFormat());
}

// The header whose first byte (prefix or class-name length) is already read.
StreamHeader readHeader(ByteReader& reader, quint8 firstByte)
{
    StreamHeader header;
    quint8 length = firstByte;
    // A first byte with a high nibble of F is always taken as a prefix. For example, F2 is a
    // prefix carrying ffChildPos, while 06 is the length of a six-character class name.
    if ((firstByte & 0xF0) == 0xF0) {
        header.prefix = firstByte;
        if (header.Flags() & ffChildPos) {
            const quint8 type = reader.ReadByte();
            // The child position must be an 8-, 16- or 32-bit integer; its type byte is checked
            // here and only its payload is left to ReadValuePayload.
            if (type != quint8(TValueType::vaInt8) && type != quint8(TValueType::vaInt16) &&
                type != quint8(TValueType::vaInt32))
                throw EReadError(StreamErrorText::InvalidFormat());
            header.childPosition.push_back(ReadValuePayload(reader, type));
        }
        // After a prefix, the class-name length is the next byte.
        length = reader.ReadByte();
    }
    header.className = reader.ReadShortString(length);
    header.name = reader.ReadShortString();
    return header;
}

// component = header property* 00 child* 00; the caller holds its nesting.
void readComponent(ByteReader& bytes, ImageBuilder& builder, quint8 firstByte)
{
    builder.BeginComponent(readHeader(bytes, firstByte));
    // Properties run until a zero length byte, so a property name can never be empty.
    for (quint8 length = bytes.ReadByte(); length != 0; length = bytes.ReadByte()) {
        const QByteArray name = bytes.ReadShortString(length);
        try {
            builder.Property(name, bytes);
        } catch (const Exception& error) {
            throw EReadError(QStringLiteral("Error reading %1.%2: %3")
                                 .arg(builder.ComponentName(), Cp1252::decode(name), error.Message()));
        }
    }
    // Children run until a zero byte. Each child's first byte is already consumed by this test,
    // which is why readHeader takes it as a parameter.
    for (quint8 first = bytes.ReadByte(); first != 0; first = bytes.ReadByte()) {
        // The guard lives for the whole of the child's read, so each level of children counts
        // against the nesting limit.
        const StreamNesting nesting;
        readComponent(bytes, builder, first);
    }
    builder.EndComponent();
}

// The image as its bytes describe it.
class StreamComponentBuilder : public ImageBuilder
{
public:
    void BeginComponent(const StreamHeader& header) override
    {
        // The first BeginComponent fills FRoot; each later one appends a child to the innermost
        // open component.
        StreamComponent* component = &FRoot;
        if (!FOpen.empty()) {
            // A parent's children grow only while none of them is open.
            FOpen.back()->children.emplace_back();
            component = &FOpen.back()->children.back();
        }
        component->header = header;
        FOpen.push_back(component);
    }
    void Property(const QByteArray& name, ByteReader& bytes) override
    {
        FOpen.back()->properties.push_back({name, ReadValue(bytes)});
    }
    QString ComponentName() const override { return FOpen.back()->header.DisplayName(); }
    void EndComponent() override { FOpen.pop_back(); }

    StreamComponent FRoot;

private:
    // Pointers into FRoot's tree, innermost last; EndComponent pops one per component.
    std::vector<StreamComponent*> FOpen;
};

void writeComponent(QByteArray& out, const StreamComponent& component)
{
    WriteComponentHeader(out, component.header);
    for (const StreamProperty& property : component.properties) {
        WriteShortString(out, property.name);
        WriteValue(out, property.value);
    }
    out.append('\0');
    for (const StreamComponent& child : component.children)
        writeComponent(out, child);
    // The first zero ends the properties, and this one ends the children.
    out.append('\0');
}

} // namespace

void ReadImage(ByteReader& bytes, ImageBuilder& builder)
{
    // The root counts as one nesting level, just as each child does in readComponent.
    const StreamNesting nesting;
    readSignature(bytes);
    readComponent(bytes, builder, bytes.ReadByte());
}

StreamComponent ReadImage(QIODevice& device)
{
    ByteReader bytes(device);
    StreamComponentBuilder builder;
    ReadImage(bytes, builder);
    // The builder is dropped after the read, so its tree is moved out.
    return std::move(builder.FRoot);
}

QByteArray ImageBytes(const StreamComponent& component)
{
    QByteArray out = kStreamSignature;
    writeComponent(out, component);
    return out;
}
