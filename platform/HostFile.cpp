#include "platform/HostFile.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HostFile {

namespace {

Injector& injector()
{
    static Injector current;
    return current;
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// A link is followed, so that a write replaces the file it names rather than
// the link itself.
QString resolved(const QString& hostPath)
{
    const QFileInfo info(hostPath);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            return target;
    }
    return hostPath;
}

QString directoryOf(const QString& path)
{
    const QString dir = QFileInfo(path).path();
    return dir.isEmpty() ? QStringLiteral(".") : dir;
}

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

bool permitsWriting(const QByteArray& path, int mode, int* error)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0) {
        if (error)
            *error = errno;
        return false;
    }
    if ((st.st_mode & kWriteBits) == 0) {
        if (error)
            *error = EACCES;
        return false;
    }
    if (::access(path.constData(), mode) != 0) {
        if (error)
            *error = errno;
        return false;
    }
    return true;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

ReadStatus read(const QString& hostPath, QByteArray& bytes, int* error)
{
    bytes.clear();
    const int fd = ::open(native(hostPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int e = errno;
        if (error)
            *error = e;
        return (e == ENOENT || e == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Failed;
    }
    struct stat st;
    const int statted = ::fstat(fd, &st);
    if (statted != 0 || !S_ISREG(st.st_mode)) {
        const int e = statted != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        if (error)
            *error = e;
        return ReadStatus::Failed;
    }
    bytes.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int e = errno;
            ::close(fd);
            bytes.clear();
            if (error)
                *error = e;
            return ReadStatus::Failed;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return ReadStatus::Ok;
}

bool writable(const QString& hostPath, int* error)
{
    const QString path = resolved(hostPath);
    struct stat st;
    if (::stat(native(path).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            if (error)
                *error = EISDIR;
            return false;
        }
        if (!permitsWriting(native(path), W_OK, error))
            return false;
    } else if (errno != ENOENT) {
        if (error)
            *error = errno;
        return false;
    }
    // The replacement is made and renamed in the directory.
    return permitsWriting(native(directoryOf(path)), W_OK | X_OK, error);
}

namespace {

// Fills a new temporary file beside the target and moves it into place, so
// the target is either untouched or complete. `fill` returns 0 or an errno;
// `like` (when given) is the file whose permissions (and, with `keepOwner`,
// owner) the new one takes. Without `replaceExisting`, an existing target is an EEXIST failure.
int placeNewFile(const QString& path, const struct stat* like, bool keepOwner, bool replaceExisting,
                 const std::function<int(int fd)>& fill)
{
    const QString dir = directoryOf(path);
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = native(dir + QStringLiteral("/.") + QFileInfo(path).fileName() + QStringLiteral(".") +
                      QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".tmp"));
        // 0666 through the umask, as a new file would get.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return errno;
    }
    if (fd < 0)
        return EEXIST;

    auto fail = [&](int e) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.constData());
        return e;
    };
    if (const int e = fill(fd))
        return fail(e);
    if (like) {
        if (::fchmod(fd, like->st_mode & 07777) != 0)
            return fail(errno);
        if (keepOwner && ::geteuid() == 0 && ::fchown(fd, like->st_uid, like->st_gid) != 0)
            return fail(errno);
    }
    if (::fdatasync(fd) != 0)
        return fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail(errno);
    const QByteArray target = native(path);
    if (replaceExisting) {
        if (::rename(temp.constData(), target.constData()) != 0)
            return fail(errno);
    } else if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            return fail(errno);
        // A file system without the no-replace rename: a hard link also refuses
        // an existing target.
        if (::link(temp.constData(), target.constData()) != 0)
            return fail(errno);
        ::unlink(temp.constData());
    }
    // The rename itself must reach the disk too.
    const int dfd = ::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

int injected(const QString& hostPath)
{
    return injector() ? injector()(hostPath) : 0;
}

} // namespace

int replace(const QString& hostPath, const QByteArray& bytes)
{
    if (const int e = injected(hostPath))
        return e;
    const QString path = resolved(hostPath);
    struct stat old;
    const bool existed = ::stat(native(path).constData(), &old) == 0;
    return placeNewFile(path, existed ? &old : nullptr, true, true,
                        [&](int fd) { return writeAll(fd, bytes) ? 0 : errno; });
}

int copy(const QString& sourceHostPath, const QString& targetHostPath, bool overwrite)
{
    if (const int e = injected(targetHostPath))
        return e;
    const int in = ::open(native(sourceHostPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return errno;
    struct stat source;
    const int statted = ::fstat(in, &source);
    if (statted != 0 || !S_ISREG(source.st_mode)) {
        const int e = statted != 0 ? errno : S_ISDIR(source.st_mode) ? EISDIR : EINVAL;
        ::close(in);
        return e;
    }
    const QString target = resolved(targetHostPath);
    int error = 0;
    struct stat existing;
    if (::stat(native(target).constData(), &existing) == 0 && !overwrite)
        error = EEXIST;
    if (!error && !writable(target, &error) && !error)
        error = EACCES;
    if (!error)
        error = placeNewFile(target, &source, false, overwrite, [&](int fd) {
            char buffer[1 << 16];
            for (;;) {
                const ssize_t n = ::read(in, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return errno;
                if (n == 0)
                    return 0;
                if (!writeAll(fd, QByteArray::fromRawData(buffer, n)))
                    return errno;
            }
        });
    ::close(in);
    return error;
}

int append(const QString& sourceHostPath, const QString& targetHostPath)
{
    if (const int e = injected(targetHostPath))
        return e;
    const QByteArray target = native(resolved(targetHostPath));
    int error = 0;
    if (!permitsWriting(target, W_OK, &error))
        return error;
    const int in = ::open(native(sourceHostPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return errno;
    const int out = ::open(target.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK);
    if (out < 0) {
        error = errno;
        ::close(in);
        return error;
    }
    struct stat source
    {
    }, before{};
    if (::fstat(in, &source) != 0 || ::fstat(out, &before) != 0)
        error = errno;
    else if (!S_ISREG(source.st_mode) || !S_ISREG(before.st_mode))
        error = S_ISDIR(source.st_mode) || S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
    char buffer[1 << 16];
    while (!error) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            break;
        }
        for (const char* p = buffer; n > 0 && !error;) {
            const ssize_t w = ::write(out, p, size_t(n));
            if (w < 0 && errno != EINTR)
                error = errno;
            else if (w > 0) {
                p += w;
                n -= w;
            }
        }
    }
    if (!error && ::fdatasync(out) != 0)
        error = errno;
    // Taken back, so that the archive is as it was.
    if (error && S_ISREG(before.st_mode))
        (void)::ftruncate(out, before.st_size);
    if (::close(out) != 0 && !error)
        error = errno;
    ::close(in);
    return error;
}

DirectoryLock::DirectoryLock(const QString& hostFilePath)
{
    const QByteArray dir = native(directoryOf(resolved(hostFilePath)));
    FFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFd < 0) {
        FError = errno;
        return;
    }
    while (::flock(FFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            FError = errno;
            ::close(FFd);
            FFd = -1;
            return;
        }
    }
}

DirectoryLock::~DirectoryLock()
{
    if (FFd >= 0)
        ::close(FFd); // releases the lock
}

void setInjector(Injector injector_)
{
    injector() = std::move(injector_);
}

} // namespace HostFile
