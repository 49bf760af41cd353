#include "files/TextFile.h"

#include "base/Cp1252.h"
#include "base/Exception.h"
#include "files/HostFile.h"
#include "files/WinPath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

TTextFile::Injector& injector()
{
    static TTextFile::Injector current;
    return current;
}

// Takes the Windows-form path: it is mapped only when an injector is set,
// not at every write-out.
int injected(TTextFile::Operation operation, const QString& windowsPath)
{
    const TTextFile::Injector& i = injector();
    return i ? i(operation, WinPath::toHost(windowsPath)) : 0;
}

[[noreturn]] void raise(int error)
{
    throw EInOutError(HostFile::systemErrorText(error), error);
}

// The shared lock that keeps exclusive openers out. An exclusive holder (a
// size measurement) keeps it only for an instant, so wait a little for it
// before giving up; a file system without flock gets no lock at all.
int lockShared(int fd)
{
    for (int attempt = 0;; ++attempt) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return 0;
        if (attempt == 200)
            return EWOULDBLOCK;
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
}

// A buffer grown by one large write is not kept for ever.
constexpr qsizetype kKeptCapacity = 1 << 20;

void empty(QByteArray& buffer)
{
    if (buffer.capacity() > kKeptCapacity)
        buffer = QByteArray();
    else
        buffer.resize(0);
}

} // namespace

TTextFile::~TTextFile()
{
    if (FState == State::Output) {
        try {
            Close();
        } catch (const EInOutError&) {
        }
    }
}

void TTextFile::Assign(const QString& windowsPath)
{
    if (FState == State::Output) {
        try {
            Close();
        } catch (const EInOutError&) {
        }
    }
    FFileName = windowsPath;
    FState = State::Closed;
}

void TTextFile::Rewrite()
{
    Open(true);
}

void TTextFile::Append()
{
    Open(false);
}

void TTextFile::Open(bool truncate)
{
    if (FState == State::Unbound)
        raise(ENOENT);
    if (FState == State::Output)
        Close();
    const QString hostPath = WinPath::toHost(FFileName);
    if (const int e = injected(Operation::Open, FFileName))
        raise(e);
    // Not blocking, so that a FIFO without a reader cannot hang the open; a
    // regular file ignores the flag, and the write-out waits on anything else.
    // A file another user may have planted is refused (HostFile::Location).
    int error = 0;
    const int fd = HostFile::openForAppending(hostPath, truncate, 0666, &error);
    if (fd < 0)
        raise(error);
    auto fail = [fd](int e) {
        ::close(fd);
        raise(e);
    };
    if (const int e = lockShared(fd))
        fail(e);
    // Emptied only once the lock shows that nobody holds the file
    // exclusively. A device or a FIFO cannot be emptied (EINVAL) and needs not.
    if (truncate && ::ftruncate(fd, 0) != 0 && errno != EINVAL)
        fail(errno);
    FFd = fd;
    FState = State::Output;
    empty(FBuffer);
}

void TTextFile::RequireOutput() const
{
    if (FState != State::Output)
        raise(EBADF);
}

void TTextFile::Put(QStringView text)
{
    if (FFormat == Format::Utf8)
        FBuffer.append(text.toUtf8());
    else
        Cp1252::append(FBuffer, text);
}

void TTextFile::Write(QStringView text)
{
    RequireOutput();
    Put(text);
}

void TTextFile::WriteLn(QStringView text)
{
    RequireOutput();
    Put(text);
    if (FFormat == Format::Utf8)
        FBuffer.append('\n');
    else
        FBuffer.append("\r\n", 2);
}

int TTextFile::WriteOut()
{
    int error = 0;
    if (!FBuffer.isEmpty())
        error = injected(Operation::WriteOut, FFileName);
    const char* p = FBuffer.constData();
    qsizetype left = error ? 0 : FBuffer.size();
    // Where the bytes of this write-out lie in the file, while they lie in
    // one piece (appending: each write goes to the end of the file, and
    // another handle may append between two of them).
    off_t start = -1;
    off_t end = -1;
    bool onePiece = true;
    while (left > 0) {
        const ssize_t n = ::write(FFd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd ready{FFd, POLLOUT, 0};
                ::poll(&ready, 1, -1);
                continue;
            }
            error = errno;
            break;
        }
        p += n;
        left -= n;
        const off_t at = ::lseek(FFd, 0, SEEK_CUR);
        if (at < 0 || (end >= 0 && at - n != end))
            onePiece = false;
        if (start < 0)
            start = at - n;
        end = at;
    }
    if (error && start >= 0 && onePiece)
        TakeBack(start, end);
    empty(FBuffer);
    return error;
}

// A write-out that failed half-way is taken back, so that a text reported as
// failed leaves no cut line in the file. Only when nothing was appended after
// it meanwhile (another handle on the same file): bytes of others are never
// cut, and this text then stays as far as it got.
void TTextFile::TakeBack(off_t start, off_t end)
{
    struct stat st;
    if (::fstat(FFd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == end) {
        // Cutting never needs room; the write-out's own error is what counts.
        [[maybe_unused]] const int cut = ::ftruncate(FFd, start);
    }
}

void TTextFile::Flush()
{
    RequireOutput();
    if (const int e = WriteOut())
        raise(e);
}

void TTextFile::Close()
{
    RequireOutput();
    int error = WriteOut();
    if (::close(FFd) != 0 && !error)
        error = errno;
    FFd = -1;
    FState = State::Closed;
    if (error)
        raise(error);
}

void TTextFile::setInjector(Injector injector_)
{
    injector() = std::move(injector_);
}
