#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The one base type of the system's errors: a message text and a help context
// (the number of a help topic, 0 when there is none). Code that can go on after
// a failure catches this type and keeps the message; everything else lets it
// reach the application's error box.
class Exception : public std::exception
{
public:
    explicit Exception(QString message, int helpContext = 0)
        : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()), FHelpContext(helpContext)
    {
    }
    ~Exception() override = default;

    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }
    int HelpContext() const noexcept { return FHelpContext; }
    void SetHelpContext(int helpContext) noexcept { FHelpContext = helpContext; }

private:
    QString FMessage;
    QByteArray FUtf8;
    int FHelpContext;
};

// Input/output failures of the file layer (file not found, access denied...).
// The system's error number comes with the text (an errno, or a refusal of
// the file layer such as HostFile::kPlantedLink; 0 when there is none), so
// that a caller tells the cases apart without reading a message written in
// the C library's language.
class EInOutError : public Exception
{
public:
    explicit EInOutError(QString message, int errorCode = 0)
        : Exception(std::move(message)), FErrorCode(errorCode)
    {
    }

    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};
