#pragma once

#include "platform/Exception.h"

#include <QString>

// Every error of the database layer: what Firebird said (its formatted status,
// every line of it), the ISC error code and the SQLSTATE. Errors of the layer
// itself (a dataset without provider, a missing field) carry code 0 and no
// SQLSTATE.
class EDatabaseError : public Exception
{
public:
    explicit EDatabaseError(QString message, long code = 0, QString sqlState = QString())
        : Exception(std::move(message)), FCode(code), FSqlState(std::move(sqlState))
    {
    }

    long Code() const noexcept { return FCode; }
    const QString& SqlState() const noexcept { return FSqlState; }

private:
    long FCode;
    QString FSqlState;
};
