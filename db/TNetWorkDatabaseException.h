#pragma once

#include "base/Exception.h"

#include <cstdint>

// Raised by a command dataset in place of a database error that tells of a
// lost network link: the database's message, unchanged, no help context (0),
// and a code.
class TNetWorkDatabaseException : public Exception
{
public:
    TNetWorkDatabaseException(QString message, std::uint8_t code) : Exception(std::move(message)), Code(code)
    {
    }

    std::uint8_t Code;
};
