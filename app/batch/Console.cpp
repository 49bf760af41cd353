/*
 * Serialises all console output behind one process-wide mutex, so that whole lines from any thread
 * and the rewritable status line on stderr never interleave. The statusShown flag, touched only
 * under that mutex, tells each printed line whether a status text must be wiped first. EndStatus
 * keeps the last status on screen by ending its line.
 */
#include "app/batch/Console.h"

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace Console {

namespace {

std::mutex& lock()
{
    static std::mutex m;
    return m;
}

bool statusShown = false;

// Caller must hold lock(); the carriage return and erase-line sequence clears the status text so
// the next line starts at column zero.
void wipeStatus()
{
    if (statusShown) {
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        statusShown = false;
    }
}

void write(std::FILE* stream, const QString& line)
{
    std::lock_guard guard(lock());
    wipeStatus();
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

void Out(const QString& line)
{
    write(stdout, line);
}
void Err(const QString& line)
{
    write(stderr, line);
}

bool ErrIsTerminal()
{
    return isatty(fileno(stderr)) == 1;
}

void Status(const QString& text)
{
    std::lock_guard guard(lock());
    const QByteArray bytes = ("\r\x1b[K" + text).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    statusShown = true;
}

void EndStatus()
{
    std::lock_guard guard(lock());
    if (statusShown) {
        std::fputs("\n", stderr);
        std::fflush(stderr);
        statusShown = false;
    }
}

} // namespace Console
