#pragma once

#include <functional>

// SIGINT, SIGTERM and SIGHUP stop the programs on their own terms: a run ends
// at a person boundary, the configuration is written back, and the database
// library never shuts its engine down under a run.
//
// The three signals are blocked in every thread and taken by one thread of
// their own (sigwait), which records the first one and wakes the program
// through a pipe. No handler runs inside a database call, and no call is cut
// short by EINTR.
namespace Interrupts {

// First thing in main, before any thread starts: threads made later inherit
// the blocked signals. A signal ignored when the program starts (nohup, a
// background job of a script) stays ignored.
void Install();
bool Installed();

// The first signal received, 0 while none came.
int Received();
// How many signals were received so far.
int Count();
// A second signal came: the run ends at once, the statement in progress cut.
bool Forced();

// While it lives, its action runs on the signals' thread after each signal
// received, with the signal and the count so far: it may print, or cut a
// statement that does not return. One listener at a time; its destruction
// waits for an action in progress.
class Listener
{
public:
    explicit Listener(std::function<void(int signal, int count)> action);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
};

// Ends the process by the signal itself, its default action restored, once
// the program has done its own clean-up: a shell that started the program
// sees it die by the signal and stops as well (it goes on after a program
// that merely exits with 128 plus the signal's number). Unblocked in the
// calling thread only, so no other thread takes it first.
[[noreturn]] void EndBySignal(int signal);

// A descriptor that becomes readable at each signal received (one byte per
// signal): the window program watches it from its event loop.
int WakeDescriptor();

// The exit code of a program ended by the signal: 128 plus its number (130
// for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
int ExitCode(int signal);
// "SIGINT", "SIGTERM", "SIGHUP".
const char* Name(int signal);

} // namespace Interrupts
