#include "app/Interrupts.h"

#include "db/FbApi.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace Interrupts {

namespace {

std::atomic<int> received{0};
std::atomic<int> count{0};
std::atomic<bool> installed{false};
int wakePipe[2] = {-1, -1};

std::mutex listenerMutex;
std::function<void(int, int)> listener;

void record(int signal)
{
    // In this order: a second signal is seen as one before the listener cuts
    // the statement in progress (the job then ends instead of starting the
    // next one), and the listener speaks before the program acts on a first.
    const int now = ++count;
    {
        const std::lock_guard lock(listenerMutex);
        if (listener)
            listener(signal, now);
    }
    int none = 0;
    received.compare_exchange_strong(none, signal);
    if (wakePipe[1] >= 0) {
        const char byte = char(signal);
        [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
    }
}

// The engine saw a signal after all (sent to one of its threads by number):
// the shutdown is cancelled; which signal it was is not said, so it counts as
// a termination request.
void engineSawSignal()
{
    record(SIGTERM);
}

bool ignoredAtStart(int signal)
{
    struct sigaction current = {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

void Install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigset_t taken;
        sigemptyset(&taken);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&blocked, signal);
            if (!ignoredAtStart(signal))
                sigaddset(&taken, signal);
        }
        // Blocked even when ignored: the database library installs handlers of
        // its own at its first attachment, which would otherwise end the ignoring.
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
            wakePipe[0] = wakePipe[1] = -1;
        Fb::CancelShutdownOnSignal(engineSawSignal);
        std::thread([blocked, taken] {
            for (;;) {
                int signal = 0;
                if (sigwait(&blocked, &signal) != 0)
                    continue;
                if (sigismember(&taken, signal))
                    record(signal);
            }
        }).detach();
        installed = true;
    });
}

bool Installed()
{
    return installed;
}

int Received()
{
    return received;
}

int Count()
{
    return count;
}

bool Forced()
{
    return count >= 2;
}

Listener::Listener(std::function<void(int signal, int count)> action)
{
    const std::lock_guard lock(listenerMutex);
    listener = std::move(action);
}

Listener::~Listener()
{
    const std::lock_guard lock(listenerMutex);
    listener = nullptr;
}

void EndBySignal(int signal)
{
    // The database library goes first, as it would at a normal exit.
    Fb::ShutdownLibrary();
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    // Not reached: the default action of the three signals ends the process.
    std::_Exit(ExitCode(signal));
}

int WakeDescriptor()
{
    return wakePipe[0];
}

int ExitCode(int signal)
{
    return 128 + signal;
}

const char* Name(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal";
    }
}

} // namespace Interrupts
