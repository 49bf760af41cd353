#pragma once

#include "platform/StreamValue.h"

#include <QByteArray>
#include <QString>
#include <vector>

class QIODevice;

// An image of the binary component stream as its bytes describe it, without
// any class behind it: what tools print, convert and check.
//
//   image     = "TPF0" component
//   component = [prefix] class-name object-name property* 00 child* 00
//   property  = name value

// The filer flags in the low nibble of a header's prefix byte (F0..FF).
enum TFilerFlag : quint8 {
    ffInherited = 0x01,
    ffChildPos = 0x02, // an integer value follows the prefix
    ffInline = 0x04,
};

extern const QByteArray kStreamSignature; // "TPF0"

struct StreamHeader
{
    quint8 prefix = 0;                      // 0 when the header has none
    std::vector<StreamValue> childPosition; // one integer with ffChildPos
    QByteArray className;
    QByteArray name;

    quint8 Flags() const { return prefix & 0x0F; }
    // The name, or the class name when the name is empty, as errors give it.
    QString DisplayName() const;
};

struct StreamComponent
{
    StreamHeader header;
    std::vector<StreamProperty> properties;
    std::vector<StreamComponent> children;
};

// Raises EReadError "Stream read error" when the stream ends, "Invalid stream
// format" for another signature.
void ReadSignature(ByteReader& reader);
// The header whose first byte (prefix or class-name length) is already read.
StreamHeader ReadComponentHeader(ByteReader& reader, quint8 firstByte);
void WriteComponentHeader(QByteArray& out, const StreamHeader& header);

// The text that replaces an error raised while one property is read.
QString PropertyErrorText(const QString& componentName, const QByteArray& propertyName,
                          const QString& message);

// Reads one image from the device's position and leaves the device on the
// byte after it. Errors as the framework's reader gives them (EReadError).
StreamComponent ReadImage(QIODevice& device);
// The bytes of one image, signature included.
QByteArray ImageBytes(const StreamComponent& component);
