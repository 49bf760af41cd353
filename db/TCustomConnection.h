#pragma once

#include <QObject>
#include <functional>

// The common base of the two kinds of database connection. The owner of a
// connection is its QObject parent.
class TCustomConnection : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool Connected READ Connected WRITE SetConnected STORED false)

public:
    explicit TCustomConnection(QObject* owner = nullptr) : QObject(owner) {}

    virtual bool Connected() const = 0;
    void SetConnected(bool value);
    void Open();
    // The connection is closed afterwards whatever the server said (a link
    // already gone is simply dropped); only work that could not be committed
    // is reported (TIBDatabase).
    virtual void Close();

    // Called before each connection is made; an error it raises stops the
    // connection.
    std::function<void(QObject* sender)> BeforeConnect;
    // Runs right after each new attachment, before anything else is sent on
    // it (a run takes its mark again there, whatever statement opened the
    // connection). When it throws, the attachment is closed again and the
    // error reaches whoever needed the connection. Statements it sends itself
    // do not run it again. An empty function removes it.
    void SetAttachCheck(std::function<void()> check) { FAttachCheck = std::move(check); }

signals:
    void AfterConnect();
    void AfterDisconnect();

protected:
    virtual void DoConnect() = 0;
    virtual void DoDisconnect() = 0;

private:
    std::function<void()> FAttachCheck;
    bool FChecking = false;
};
