#pragma once

#include "db/FbApi.h"
#include "db/FbRowSet.h"

#include <QByteArray>
#include <QString>
#include <vector>

// What an attachment needs, gathered from the connection's settings.
struct FbConnectOptions
{
    QString location; // "server:path", a drive-letter path or a host path
    QString userName;
    QString password;
    QString roleName;
    int dialect = 3;
    bool waitOnLocks = true;
    bool readCommitted = true; // else snapshot ("repeatable read")
};

// Where a location goes: a server part before the first colon, unless the
// text is a drive-letter path (C:\x is a file, never a server named C) or a
// host path.
struct FbLocation
{
    QString server; // empty: the embedded engine
    QString path;   // the server's path (untouched) or the mapped host path

    static FbLocation parse(const QString& location);
};

class FbTransaction
{
public:
    FbTransaction() = default;
    explicit FbTransaction(Firebird::ITransaction* t) : FHandle(t) {}
    FbTransaction(FbTransaction&&) noexcept = default;
    FbTransaction& operator=(FbTransaction&& other) noexcept;
    ~FbTransaction(); // an unfinished transaction rolls back

    bool active() const { return bool(FHandle); }
    Firebird::ITransaction* get() const { return FHandle.get(); }
    void commit();
    void rollback();
    // Drops the handle without a word to the server (the link is gone).
    void abandon() { FHandle.reset(); }

private:
    Fb::Ref<Firebird::ITransaction> FHandle;
};

// A statement prepared once on an attachment and executed many times with
// whole-number parameters (sent as BIGINT; the engine converts each to its
// column's type as it converts a literal). Released before its attachment.
class FbStatement
{
public:
    FbStatement() = default;
    FbStatement(FbStatement&&) noexcept = default;
    FbStatement& operator=(FbStatement&&) noexcept = default;

    bool prepared() const { return bool(FHandle); }
    int parameterCount() const { return FCount; }
    void execute(FbTransaction& transaction, const qint64* values);

private:
    friend class FbAttachment;
    Fb::Ref<Firebird::IStatement> FHandle;
    Fb::Ref<Firebird::IMessageMetadata> FInput;
    QByteArray FBuffer;
    std::vector<unsigned> FOffsets;
    std::vector<unsigned> FNullOffsets;
    int FCount = 0;
};

// One attachment to a database, owned; detached at destruction.
class FbAttachment
{
public:
    FbAttachment() = default;
    ~FbAttachment() { detach(); }
    FbAttachment(const FbAttachment&) = delete;
    FbAttachment& operator=(const FbAttachment&) = delete;

    void attach(const FbConnectOptions& options);
    // Creates the database (it must not exist) and stays attached to it.
    void create(const FbConnectOptions& options);
    // Never throws: when the link is already gone the handle is just dropped.
    void detach() noexcept;
    bool attached() const { return bool(FHandle); }
    int dialect() const { return FDialect; }
    Firebird::IAttachment* get() const { return FHandle.get(); }

    FbTransaction startTransaction();
    void execute(FbTransaction& transaction, const QByteArray& sql);
    FbRowSet openRows(FbTransaction& transaction, const QByteArray& sql);
    // A statement whose parameters ('?') are all whole numbers.
    FbStatement prepare(FbTransaction& transaction, const QByteArray& sql);

    // May be called from another thread while a statement runs on this one
    // (the caller keeps the attachment from going meanwhile): fb_cancel_raise
    // cuts the statement in progress with the database's "operation was
    // cancelled" error, fb_cancel_disable refuses any further cut. False when
    // the database refused it (nothing in progress to cut).
    bool cancelOperation(int option) noexcept;

private:
    void open(const FbConnectOptions& options, bool create);

    Fb::Ref<Firebird::IAttachment> FHandle;
    int FDialect = 3;
    QByteArray FTpb;
};

// SQL text crosses to the database as Windows-1252 bytes; a character that
// has none is refused rather than silently sent as '?'.
QByteArray sqlBytes(const QString& sql);
