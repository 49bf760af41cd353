#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The one base type of the system's errors: a message text. Code that can go on
// after a failure catches this type and keeps the message; everything else lets
// it reach the application's error box.
class Exception : public std::exception
{
public:
    explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
    ~Exception() override = default;

    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// Input/output failures of the file layer (file not found, access denied...).
class EInOutError : public Exception
{
public:
    using Exception::Exception;
};
