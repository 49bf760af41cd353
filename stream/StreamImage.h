#pragma once

#include "stream/StreamValue.h"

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

void WriteComponentHeader(QByteArray& out, const StreamHeader& header);

// What the reader of the image grammar hands over as it goes, so that the
// byte-level form (ReadImage) and the live components (ReadComponent) are
// built by one reader. Calls come in the grammar's order: a component's
// header, each of its properties, its children (each a component of its own),
// its end.
class ImageBuilder
{
public:
    virtual ~ImageBuilder() = default;
    virtual void BeginComponent(const StreamHeader& header) = 0;
    // Reads the value of the current component's property from the bytes.
    // An error it raises comes back as "Error reading Name.Prop: ...".
    virtual void Property(const QByteArray& name, ByteReader& bytes) = 0;
    // The name that errors in the current component's properties give.
    virtual QString ComponentName() const = 0;
    virtual void EndComponent() = 0;
};

// Reads one image, signature included, from the reader's position and leaves
// it on the byte after the image. Raises EReadError "Stream read error" when
// the bytes end, "Invalid stream format" for another signature; nesting is
// limited (StreamNesting).
void ReadImage(ByteReader& bytes, ImageBuilder& builder);

// Reads one image from the device's position and leaves the device on the
// byte after it. Errors as the framework's reader gives them (EReadError).
StreamComponent ReadImage(QIODevice& device);
// The bytes of one image, signature included.
QByteArray ImageBytes(const StreamComponent& component);
