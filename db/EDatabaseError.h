#pragma once

#include "base/Exception.h"

#include <QString>

// Every error of the database layer: what Firebird said (its formatted status,
// every line of it), the ISC error code and the SQLSTATE. Errors of the layer
// itself (a dataset without provider, a missing field) carry code 0 and no
// SQLSTATE.
class EDatabaseError : public Exception
{
public:
    explicit EDatabaseError(QString message, long code = 0, QString sqlState = QString(),
                            bool linkLost = false)
        : Exception(std::move(message)), FCode(code), FSqlState(std::move(sqlState)), FLinkLost(linkLost)
    {
    }

    long Code() const noexcept { return FCode; }
    const QString& SqlState() const noexcept { return FSqlState; }
    // The link to the server or the attachment itself is gone (network error,
    // lost connection, shutdown): the attachment cannot serve again.
    bool LinkLost() const noexcept { return FLinkLost; }

private:
    long FCode;
    QString FSqlState;
    bool FLinkLost;
};
