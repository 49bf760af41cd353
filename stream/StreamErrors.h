#pragma once

#include "base/Exception.h"

// The component stream's error kinds, as the framework names them. Callers
// that only need the text catch Exception.
class EStreamError : public Exception
{
public:
    using Exception::Exception;
};

class EFilerError : public EStreamError
{
public:
    using EStreamError::EStreamError;
};

// Bad or missing bytes, unknown properties, invalid values; errors raised while
// one property is read come wrapped as "Error reading Name.Prop: ...".
class EReadError : public EFilerError
{
public:
    using EFilerError::EFilerError;
};

class EWriteError : public EFilerError
{
public:
    using EFilerError::EFilerError;
};

// An image names a class that the registry does not know.
class EClassNotFound : public EFilerError
{
public:
    using EFilerError::EFilerError;
};

// A text form that does not describe an image.
class EParserError : public Exception
{
public:
    using Exception::Exception;
};

namespace StreamErrorText {
inline QString ReadError()
{
    return QStringLiteral("Stream read error");
}
inline QString InvalidFormat()
{
    return QStringLiteral("Invalid stream format");
}
inline QString InvalidPropertyValue()
{
    return QStringLiteral("Invalid property value");
}
} // namespace StreamErrorText

// The kind of a stream error by its class, for messages such as "EReadError: ...".
inline QString StreamErrorKind(const Exception& error)
{
    if (dynamic_cast<const EClassNotFound*>(&error))
        return QStringLiteral("EClassNotFound");
    if (dynamic_cast<const EReadError*>(&error))
        return QStringLiteral("EReadError");
    if (dynamic_cast<const EWriteError*>(&error))
        return QStringLiteral("EWriteError");
    if (dynamic_cast<const EFilerError*>(&error))
        return QStringLiteral("EFilerError");
    if (dynamic_cast<const EParserError*>(&error))
        return QStringLiteral("EParserError");
    if (dynamic_cast<const EInOutError*>(&error))
        return QStringLiteral("EInOutError");
    return QStringLiteral("Exception");
}
