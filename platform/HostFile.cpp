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

int replace(const QString& hostPath, const QByteArray& bytes)
{
    if (injector()) {
        if (const int e = injector()(hostPath))
            return e;
    }
    const QString path = resolved(hostPath);
    const QString dir = directoryOf(path);

    struct stat old;
    const bool existed = ::stat(native(path).constData(), &old) == 0;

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
    if (!writeAll(fd, bytes))
        return fail(errno);
    if (existed) {
        if (::fchmod(fd, old.st_mode & 07777) != 0)
            return fail(errno);
        if (::geteuid() == 0 && ::fchown(fd, old.st_uid, old.st_gid) != 0)
            return fail(errno);
    }
    if (::fdatasync(fd) != 0)
        return fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail(errno);
    if (::rename(temp.constData(), native(path).constData()) != 0)
        return fail(errno);
    // The rename itself must reach the disk too.
    const int dfd = ::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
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
