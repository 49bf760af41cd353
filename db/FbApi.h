#pragma once

#include "db/EDatabaseError.h"

#include <QByteArray>
#include <QString>
#include <firebird/Interface.h>
#include <utility>
#include <vector>

// Thin layer over Firebird's object-oriented client API: one status wrapper
// that turns every error into EDatabaseError, and owners for the handles.
namespace Fb {

Firebird::IMaster* master();
Firebird::IUtil* util();

// The database's message for an error status: every line, as formatted by the
// client library.
EDatabaseError errorFrom(const Firebird::IStatus* status);

// The client library shuts its engine down when the process gets SIGINT or
// SIGTERM, failing every statement after. A program that stops on its own
// terms asks it not to: from this call on, such a shutdown is cancelled and
// onSignal runs instead (on the library's shutdown thread: keep it short,
// an atomic store). A shutdown for the process's exit goes ahead.
void CancelShutdownOnSignal(void (*onSignal)());

// The engine's server mode as its configuration (firebird.conf under its root
// folder) sets it, with that root folder; an empty mode when it is not set
// (the default, Super).
struct ServerModeSetting
{
    QString mode;
    QString rootDirectory;
};
ServerModeSetting EngineServerMode();
// Whether a server mode lets several processes open one database, each with
// its own engine, coordinated through the lock folder only.
bool IsSharedServerMode(const QString& mode);
// Shuts the library and its engine down, as it does itself when the process
// exits normally: for a program about to end in another way.
void ShutdownLibrary();
// The attachment setting that sends a database file to the engine in this
// process: the engine of the client library's own series (3.0: Engine12,
// files of on-disk structure 12; 4.0 and later: Engine13, structure 13).
const char* embeddedProviders();

// Whether the status holds the error code anywhere in its vector.
bool hasCode(const Firebird::IStatus* status, intptr_t code);

// The numbers that come with the error code in the status vector, in order
// (empty when the code is not there).
std::vector<intptr_t> numbersOf(const Firebird::IStatus* status, intptr_t code);

// Throws EDatabaseError after any API call that reports an error. Owns the
// status object it wraps.
class Status : public Firebird::BaseStatusWrapper<Status>
{
public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    static void checkException(Status* status)
    {
        if (status->dirty && (status->getState() & Firebird::IStatus::STATE_ERRORS))
            throw errorFrom(status);
    }
};

// Owner of a reference-counted handle (attachment, transaction, statement,
// cursor, metadata): release() at the end. An attachment or transaction that
// was detached, committed or rolled back is reset by its user before that.
template <typename T> class Ref
{
public:
    Ref() = default;
    explicit Ref(T* p) : FPtr(p) {}
    ~Ref() { reset(); }
    Ref(Ref&& other) noexcept : FPtr(std::exchange(other.FPtr, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept
    {
        if (this != &other) {
            reset();
            FPtr = std::exchange(other.FPtr, nullptr);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    T* get() const { return FPtr; }
    T* operator->() const { return FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }
    void reset(T* p = nullptr)
    {
        if (FPtr)
            FPtr->release();
        FPtr = p;
    }
    // After a successful detach/commit/close the interface is already gone.
    void forget() { FPtr = nullptr; }

private:
    T* FPtr = nullptr;
};

// Owner of a disposable object (parameter block builder).
template <typename T> class Disposable
{
public:
    explicit Disposable(T* p) : FPtr(p) {}
    ~Disposable()
    {
        if (FPtr)
            FPtr->dispose();
    }
    Disposable(const Disposable&) = delete;
    Disposable& operator=(const Disposable&) = delete;
    T* get() const { return FPtr; }
    T* operator->() const { return FPtr; }

private:
    T* FPtr;
};

} // namespace Fb
