#pragma once

#include <QByteArray>
#include <memory>

class QIODevice;
class TComponent;

// Live components in and out of the binary component stream.
//
// A read takes exactly the bytes of one image from the stream's position and
// leaves the stream on the byte after it, so several images can be read back
// to back. Errors are the framework's: EReadError ("Stream read error",
// "Invalid stream format", and "Error reading Name.Prop: ..." around anything
// that fails while one property is read), EClassNotFound for a class the
// registry does not know.

// Creates the component the image names through the class registry, with no
// owner. A read that fails destroys everything it created and raises.
std::unique_ptr<TComponent> ReadComponent(QIODevice& stream);

// Reads the image into an existing component. On failure the component keeps
// the properties read before the error; a child whose read failed is
// destroyed.
void ReadComponent(QIODevice& stream, TComponent& instance);

// Writes the component's image: its published properties, the extra data it
// defines, its children. The image is built whole before it reaches the
// stream, so a failed write (EWriteError) leaves the stream untouched.
void WriteComponent(QIODevice& stream, TComponent& component);
QByteArray ComponentImage(TComponent& component);
