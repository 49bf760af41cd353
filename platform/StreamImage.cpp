/*
 * Converts between the binary component stream and a StreamComponent tree without creating any
 * component classes. ReadImage checks the four-byte signature, then readComponent reads one
 * header, a run of name/value properties ended by a zero byte, and child components ended by
 * another zero byte, recursing for each child. ImageBytes writes the same shape back after the
 * signature. ReadComponentHeader expects the header's first byte to be consumed already, which is
 * how readComponent hands on the byte that told it a child follows.
 */
#include "platform/StreamImage.h"

#include "platform/Cp1252.h"
#include "platform/StreamErrors.h"

const QByteArray kStreamSignature("TPF0", 4);

QString StreamHeader::DisplayName() const
{
    // Names are decoded from CP-1252, so each stream byte becomes one character.
    return Cp1252::decode(name.isEmpty() ? className : name);
}

void ReadSignature(ByteReader& reader)
{
    if (reader.ReadBytes(4) != kStreamSignature)
        throw EReadError(StreamErrorText::InvalidFormat());
}

StreamHeader ReadComponentHeader(ByteReader& reader, quint8 firstByte)
{
    StreamHeader header;
    quint8 length = firstByte;
    // A first byte in F0..FF is always taken as a prefix, never as a length. For example 0xF2
    // carries ffChildPos, so an integer value comes before the real class-name length byte, while
    // 0x06 is a length and six class-name bytes follow at once.
    if ((firstByte & 0xF0) == 0xF0) {
        header.prefix = firstByte;
        if (header.Flags() & ffChildPos) {
            const quint8 type = reader.ReadByte();
            // Only the three signed integer types are accepted for the child position; any other
            // type byte raises an invalid-format error before a payload is read.
            if (type != quint8(TValueType::vaInt8) && type != quint8(TValueType::vaInt16) &&
                type != quint8(TValueType::vaInt32))
                throw EReadError(StreamErrorText::InvalidFormat());
            header.childPosition.push_back(ReadValuePayload(reader, type));
        }
        length = reader.ReadByte();
    }
    header.className = reader.ReadShortString(length);
    // The object name carries its own length byte, unlike the class name, whose length may already
    // have been read as the first byte.
    header.name = reader.ReadShortString();
    return header;
}

void WriteComponentHeader(QByteArray& out, const StreamHeader& header)
{
    // With no prefix, the child position is not written even if the vector holds values; with a
    // prefix but no ffChildPos flag it is skipped as well.
    if (header.prefix != 0) {
        out.append(char(header.prefix));
        if (header.Flags() & ffChildPos)
            for (const StreamValue& position : header.childPosition)
                WriteValue(out, position);
    }
    WriteShortString(out, header.className);
    WriteShortString(out, header.name);
}

QString PropertyErrorText(const QString& componentName, const QByteArray& propertyName,
                          const QString& message)
{
    return QStringLiteral("Error reading %1.%2: %3")
        .arg(componentName, Cp1252::decode(propertyName), message);
}

namespace {

StreamComponent readComponent(ByteReader& reader, quint8 firstByte)
{
    StreamNesting nesting;
    StreamComponent component;
    component.header = ReadComponentHeader(reader, firstByte);
    // A zero length byte ends the property list, so a streamed property name is never empty.
    for (quint8 length = reader.ReadByte(); length != 0; length = reader.ReadByte()) {
        StreamProperty property;
        property.name = reader.ReadShortString(length);
        try {
            property.value = ReadValue(reader);
        } catch (const Exception& error) {
            throw EReadError(
                PropertyErrorText(component.header.DisplayName(), property.name, error.Message()));
        }
        component.properties.push_back(std::move(property));
    }
    // After the properties, each nonzero byte starts a child header and is passed on as that
    // header's first byte; a zero byte ends the children.
    for (quint8 first = reader.ReadByte(); first != 0; first = reader.ReadByte())
        component.children.push_back(readComponent(reader, first));
    return component;
}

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
    out.append('\0');
}

} // namespace

StreamComponent ReadImage(QIODevice& device)
{
    ByteReader reader(device);
    ReadSignature(reader);
    // The byte after the signature is the root's first header byte.
    return readComponent(reader, reader.ReadByte());
}

QByteArray ImageBytes(const StreamComponent& component)
{
    QByteArray out = kStreamSignature;
    writeComponent(out, component);
    return out;
}
