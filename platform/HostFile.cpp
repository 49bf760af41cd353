#include "platform/HostFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace HostFile {

namespace {

Injector& injector()
{
    static Injector current;
    return current;
}

WriteInjector& writeInjector()
{
    static WriteInjector current;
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
constexpr qsizetype kChunk = 1 << 16;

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

// Writes the bytes at the offset, asking the write injector before each chunk.
// Returns 0 or an errno.
int writeAt(int fd, const QString& writtenPath, const char* p, qsizetype size, qint64 offset,
            bool injectable = true)
{
    while (size > 0) {
        const qsizetype chunk = qMin(size, kChunk);
        if (injectable && writeInjector())
            if (const int e = writeInjector()(writtenPath, offset, chunk))
                return e;
        const ssize_t n = ::pwrite(fd, p, size_t(chunk), off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        size -= n;
        offset += n;
    }
    return 0;
}

// The whole content of an open file, from its start.
int readAll(int fd, QByteArray& bytes)
{
    bytes.clear();
    char buffer[kChunk];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, off_t(bytes.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        bytes.append(buffer, n);
    }
}

// Our temporary files: "." + the target's name + "." + a random base-36 tag + ".tmp".
QString temporaryPrefix(const QString& path)
{
    return QStringLiteral(".") + QFileInfo(path).fileName() + QStringLiteral(".");
}

bool isOurTemporary(const QString& name, const QString& prefix)
{
    if (name.size() <= prefix.size() + 4 || !name.startsWith(prefix) || !name.endsWith(QLatin1String(".tmp")))
        return false;
    const QStringView tag = QStringView(name).mid(prefix.size(), name.size() - prefix.size() - 4);
    for (QChar c : tag)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z')))
            return false;
    return true;
}

// A writer holds a lock on its temporary file from the moment it exists; one
// that nobody holds is a leftover of a write that died. The age covers the
// instant between the creation and the lock.
constexpr int kLeftoverAgeSeconds = 60;

void removeLeftovers(const QString& path)
{
    const QString dir = directoryOf(path);
    const QString prefix = temporaryPrefix(path);
    DIR* d = ::opendir(native(dir).constData());
    if (!d)
        return;
    const int dfd = ::dirfd(d);
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(d)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!isOurTemporary(name, prefix))
            continue;
        const int fd = ::openat(dfd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= kLeftoverAgeSeconds &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dfd, entry->d_name, 0);
        ::close(fd); // releases the lock
    }
    ::closedir(d);
}

void syncDirectory(const QString& dir)
{
    const int dfd = ::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// Fills a new temporary file beside the target and moves it into place, so
// the target is either untouched or complete. `fill` returns 0 or an errno;
// `like` (when given) is the file whose permissions (and, with `keepOwner`,
// owner) the new one takes before its first byte; without it the new file gets
// newFileMode through the umask. Without `replaceExisting`, an existing target
// is an EEXIST failure.
int placeNewFile(const QString& path, const struct stat* like, bool keepOwner, bool replaceExisting,
                 unsigned newFileMode, const std::function<int(int fd, const QString& tempPath)>& fill)
{
    removeLeftovers(path);
    const QString dir = directoryOf(path);
    QString tempName;
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempName = dir + u'/' + temporaryPrefix(path) +
                   QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".tmp");
        temp = native(tempName);
        // Private from the start when it takes another file's mode: the mode
        // is only widened, if at all, once the file is ours and still empty.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, like ? 0600 : newFileMode);
        if (fd < 0 && errno != EEXIST)
            return errno;
    }
    if (fd < 0)
        return EEXIST;

    auto fail = [&](int e) {
        ::unlink(temp.constData());
        if (fd >= 0)
            ::close(fd);
        return e;
    };
    // Held until the file is renamed or removed: a live write is never taken
    // for a leftover.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno);
    if (like) {
        // The owner first: a change of owner clears the set-id bits.
        if (keepOwner && ::geteuid() == 0 && ::fchown(fd, like->st_uid, like->st_gid) != 0)
            return fail(errno);
        if (::fchmod(fd, like->st_mode & 07777) != 0)
            return fail(errno);
    }
    if (const int e = fill(fd, tempName))
        return fail(e);
    if (::fdatasync(fd) != 0)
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
    ::close(fd); // the data reached the disk already (fdatasync)
    // The rename itself must reach the disk too.
    syncDirectory(dir);
    return 0;
}

// Rewrites an existing file where it stands. Space for the longer content is
// reserved before any byte changes; a write that fails all the same puts the
// old bytes back.
int rewriteInPlace(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(native(path).constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return errno;
    auto done = [fd](int e) {
        ::close(fd);
        return e;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return done(errno);
    if (!S_ISREG(st.st_mode))
        return done(EINVAL);
    QByteArray old;
    if (const int e = readAll(fd, old))
        return done(e);
    if (bytes.size() > old.size() && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return done(errno);
    int e = writeAt(fd, path, bytes.constData(), bytes.size(), 0);
    if (!e && bytes.size() < old.size() && ::ftruncate(fd, off_t(bytes.size())) != 0)
        e = errno;
    if (!e && ::fdatasync(fd) != 0)
        e = errno;
    if (e) {
        // The old bytes fit the space they had.
        writeAt(fd, path, old.constData(), old.size(), 0, false);
        if (::ftruncate(fd, off_t(old.size())) == 0)
            ::fdatasync(fd);
        return done(e);
    }
    return done(::close(fd) == 0 ? 0 : errno);
}

int injected(const QString& hostPath)
{
    return injector() ? injector()(hostPath) : 0;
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
    const int e = readAll(fd, bytes);
    ::close(fd);
    if (e) {
        bytes.clear();
        if (error)
            *error = e;
        return ReadStatus::Failed;
    }
    return ReadStatus::Ok;
}

bool writable(const QString& hostPath, int* error)
{
    const QString path = resolved(hostPath);
    struct stat st;
    const bool exists = ::stat(native(path).constData(), &st) == 0;
    if (exists) {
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
    // The replacement is made and renamed in the directory; an existing
    // regular file can also be rewritten in place.
    int dirError = 0;
    if (permitsWriting(native(directoryOf(path)), W_OK | X_OK, &dirError))
        return true;
    if (exists && S_ISREG(st.st_mode) && dirError != ENOENT && dirError != ENOTDIR)
        return true;
    if (error)
        *error = dirError;
    return false;
}

int replace(const QString& hostPath, const QByteArray& bytes, unsigned newFileMode)
{
    if (const int e = injected(hostPath))
        return e;
    const QString path = resolved(hostPath);
    struct stat old;
    const bool existed = ::stat(native(path).constData(), &old) == 0;
    const auto inPlace = [&] {
        return existed && S_ISREG(old.st_mode) && permitsWriting(native(path), W_OK, nullptr);
    };
    int dirError = 0;
    if (!permitsWriting(native(directoryOf(path)), W_OK | X_OK, &dirError))
        return inPlace() && dirError != ENOENT && dirError != ENOTDIR ? rewriteInPlace(path, bytes)
                                                                      : dirError;
    const int e = placeNewFile(
        path, existed ? &old : nullptr, true, true, newFileMode,
        [&](int fd, const QString& temp) { return writeAt(fd, temp, bytes.constData(), bytes.size(), 0); });
    // A directory that refuses new files after all (an access list, a
    // restricted folder): the file itself may still be open to the user.
    if ((e == EACCES || e == EPERM) && inPlace())
        return rewriteInPlace(path, bytes);
    return e;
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
        error = placeNewFile(target, &source, false, overwrite, 0, [&](int fd, const QString& temp) {
            char buffer[kChunk];
            qint64 offset = 0;
            for (;;) {
                const ssize_t n = ::read(in, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return errno;
                if (n == 0)
                    return 0;
                if (const int e = writeAt(fd, temp, buffer, n, offset))
                    return e;
                offset += n;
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
    // Taken back, so that the archive is as it was; should even that fail,
    // the error already reported is the one that matters.
    if (error && S_ISREG(before.st_mode)) {
        [[maybe_unused]] const int restored = ::ftruncate(out, before.st_size);
    }
    if (::close(out) != 0 && !error)
        error = errno;
    ::close(in);
    return error;
}

namespace {

// mkdir -p, the last folder with its own mode.
int makeDirectories(const QString& hostPath, mode_t mode)
{
    const QByteArray path = native(hostPath);
    struct stat st;
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const QString parent = QFileInfo(hostPath).path();
    if (!parent.isEmpty() && parent != hostPath)
        if (const int e = makeDirectories(parent, 0777))
            return e;
    if (::mkdir(path.constData(), mode) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

} // namespace

int makePrivateDirectory(const QString& hostPath)
{
    return makeDirectories(QDir::cleanPath(hostPath), 0700);
}

namespace {

// A wait for a lock that another process holds. flock has no timeout and
// polling would starve behind a busy writer, so a helper thread waits in the
// kernel's queue; if the caller gives up, the helper lets go of the lock as
// soon as it gets it.
struct LockWait
{
    std::mutex mutex;
    std::condition_variable changed;
    int fd = -1;
    bool finished = false;
    bool abandoned = false;
    int error = 0;
};

void waitForLock(const std::shared_ptr<LockWait>& wait)
{
    int r;
    do
        r = ::flock(wait->fd, LOCK_EX);
    while (r != 0 && errno == EINTR);
    const int e = r == 0 ? 0 : errno;
    std::lock_guard guard(wait->mutex);
    if (wait->abandoned) {
        ::close(wait->fd);
        return;
    }
    wait->error = e;
    wait->finished = true;
    wait->changed.notify_all();
}

} // namespace

DirectoryLock::DirectoryLock(const QString& hostFilePath, int timeoutMs)
{
    const QByteArray dir = native(directoryOf(resolved(hostFilePath)));
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        FError = errno;
        return;
    }
    int r;
    do
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r == 0) {
        FFd = fd;
        return;
    }
    if (errno != EWOULDBLOCK) {
        FError = errno;
        ::close(fd);
        return;
    }
    auto wait = std::make_shared<LockWait>();
    wait->fd = fd;
    {
        // The helper takes no signal meant for the program.
        sigset_t all, previous;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        std::thread(waitForLock, wait).detach();
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    std::unique_lock guard(wait->mutex);
    if (!wait->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                [&] { return wait->finished; })) {
        wait->abandoned = true;
        FError = EWOULDBLOCK;
        return;
    }
    if (wait->error) {
        FError = wait->error;
        ::close(fd);
        return;
    }
    FFd = fd;
}

DirectoryLock::~DirectoryLock()
{
    if (FFd >= 0)
        ::close(FFd); // releases the lock
}

QString errorText(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("le disque est plein");
    case EWOULDBLOCK:
        return QStringLiteral("un autre programme tient le fichier verrouillé");
    case EACCES:
    case EPERM:
        return QStringLiteral("accès refusé");
    case EROFS:
        return QStringLiteral("support en lecture seule");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("dossier introuvable");
    case EIO:
        return QStringLiteral("erreur d'entrée-sortie du disque");
    default:
        return QStringLiteral("erreur système %1").arg(error);
    }
}

bool worthExplaining(int error)
{
    return error != 0 && error != EACCES && error != EPERM && error != EROFS && error != ENOENT &&
           error != ENOTDIR;
}

void setInjector(Injector injector_)
{
    injector() = std::move(injector_);
}

void setWriteInjector(WriteInjector injector_)
{
    writeInjector() = std::move(injector_);
}

} // namespace HostFile
