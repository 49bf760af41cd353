#include "files/HostFile.h"

#include "files/MachineLayout.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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

int injected(const QString& hostPath)
{
    return injector() ? injector()(hostPath) : 0;
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr qsizetype kChunk = 1 << 16;
// As the kernel: a longer chain of links is a loop.
constexpr int kMaxLinks = 40;

// Whether a user other than this one, or root, may change what the folder
// holds: its owner, or anyone its mode lets write.
bool othersMayWrite(const struct stat& folder)
{
    return (folder.st_uid != ::geteuid() && folder.st_uid != 0) ||
           (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Whether a link may be followed: made where only this user and root write,
// or, in a folder with the sticky bit (where nobody else can remove or rename
// it), owned by this user or by the folder's owner, as the kernel's own
// protection of such folders has it.
bool followable(const struct stat& folder, const struct stat& link)
{
    if (!othersMayWrite(folder))
        return true;
    return (folder.st_mode & S_ISVTX) != 0 && link.st_nlink == 1 &&
           (link.st_uid == ::geteuid() || link.st_uid == folder.st_uid);
}

bool onProcessFileSystem(int fd)
{
    struct statfs fs;
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString parentOf(const QString& folder)
{
    const qsizetype slash = folder.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : folder.left(slash);
}

QByteArray linkText(int linkFd)
{
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlinkat(linkFd, "", target.data(), size_t(target.size()));
    if (n <= 0 || n >= target.size())
        return QByteArray();
    target.truncate(n);
    return target;
}

// Opens the file at its location without following a link; a link met there
// (put in place since the location was resolved) is refused in a shared
// folder. Returns the descriptor, or -1 with the error.
int openEntry(const Location& at, int flags, mode_t mode, int& error)
{
    if (!at.ok()) {
        error = at.error();
        return -1;
    }
    if (at.refusal()) {
        error = at.refusal();
        return -1;
    }
    const int fd = ::openat(at.folder(), at.name().constData(), flags | O_CLOEXEC | at.noFollow(), mode);
    if (fd < 0) {
        error = errno;
        if (error == ELOOP && at.noFollow() && at.shared())
            error = kPlantedLink;
        return -1;
    }
    return fd;
}

// What is at the file's name now, without following a link. Returns 0 or the
// errno; a link (put in place since the location was resolved) is refused.
int entryStatus(const Location& at, struct stat& st)
{
    if (!at.ok())
        return at.error();
    if (at.refusal())
        return at.refusal();
    if (::fstatat(at.folder(), at.name().constData(), &st, at.noFollow() ? AT_SYMLINK_NOFOLLOW : 0) != 0)
        return errno;
    if (S_ISLNK(st.st_mode))
        return at.shared() ? kPlantedLink : ELOOP;
    return 0;
}

// A file with other names, in a folder that others may write: one of them may
// be a file of this user's own that another user linked there.
bool hardLinkedInShared(const Location& at, const struct stat& st)
{
    return at.shared() && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

// The folder opened for reading (a lock, a listing, a sync), or -1.
int openFolder(const Location& at)
{
    return ::openat(at.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool folderWritable(const Location& at, int* error)
{
    struct stat st;
    if (::fstat(at.folder(), &st) != 0) {
        if (error)
            *error = errno;
        return false;
    }
    if ((st.st_mode & kWriteBits) == 0) {
        if (error)
            *error = EACCES;
        return false;
    }
    if (::faccessat(at.folder(), ".", W_OK | X_OK, 0) != 0) {
        if (error)
            *error = errno;
        return false;
    }
    return true;
}

// An existing regular file this user may write: not marked read-only by its
// mode, and open to this user.
bool fileWritable(const Location& at, const struct stat& st)
{
    return S_ISREG(st.st_mode) && (st.st_mode & kWriteBits) != 0 &&
           ::faccessat(at.folder(), at.name().constData(), W_OK, 0) == 0;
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
QString temporaryPrefix(const QByteArray& name)
{
    return QStringLiteral(".") + QFile::decodeName(name) + QStringLiteral(".");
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

void removeLeftovers(const Location& at)
{
    const QString prefix = temporaryPrefix(at.name());
    const int listing = openFolder(at);
    if (listing < 0)
        return;
    DIR* d = ::fdopendir(listing);
    if (!d) {
        ::close(listing);
        return;
    }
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

void syncFolder(const Location& at)
{
    const int dfd = openFolder(at);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// Fills a new temporary file beside the target and moves it into place, so
// the target is either untouched or complete. `fill` returns 0 or an errno;
// `like` (when given) is the file whose permissions (and, with `keepOwner`,
// owner) the new one takes before its first byte; without it the new file gets
// newFileMode (see newMode()). Without `replaceExisting`, an existing target
// is an EEXIST failure.
int placeNewFile(const Location& at, const struct stat* like, bool keepOwner, bool replaceExisting,
                 unsigned newFileMode, const std::function<int(int fd, const QString& tempPath)>& fill)
{
    removeLeftovers(at);
    const bool sharedPlace = MachineLayout::Shares(at.folderPath());
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = native(temporaryPrefix(at.name()) +
                      QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".tmp"));
        // Private from the start when it takes another mode: the mode is only
        // widened, if at all, once the file is ours and still empty.
        fd = ::openat(at.folder(), temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      like || sharedPlace ? 0600 : newFileMode);
        if (fd < 0 && errno != EEXIST)
            return errno;
    }
    if (fd < 0)
        return EEXIST;
    const QString tempPath = joined(at.folderPath(), QFile::decodeName(temp));

    auto fail = [&](int e) {
        ::unlinkat(at.folder(), temp.constData(), 0);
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
    } else if (sharedPlace && ::fchmod(fd, newMode(at.folderPath(), newFileMode)) != 0) {
        return fail(errno);
    }
    if (const int e = fill(fd, tempPath))
        return fail(e);
    if (::fdatasync(fd) != 0)
        return fail(errno);
    if (replaceExisting) {
        if (::renameat(at.folder(), temp.constData(), at.folder(), at.name().constData()) != 0)
            return fail(errno);
    } else if (::renameat2(at.folder(), temp.constData(), at.folder(), at.name().constData(),
                           RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            return fail(errno);
        // A file system without the no-replace rename: a hard link also refuses
        // an existing target.
        if (::linkat(at.folder(), temp.constData(), at.folder(), at.name().constData(), 0) != 0)
            return fail(errno);
        ::unlinkat(at.folder(), temp.constData(), 0);
    }
    ::close(fd); // the data reached the disk already (fdatasync)
    // The rename itself must reach the disk too.
    syncFolder(at);
    return 0;
}

// Rewrites an existing file where it stands. Space for the longer content is
// reserved before any byte changes; a write that fails all the same puts the
// old bytes back.
int rewriteInPlace(const Location& at, const QByteArray& bytes)
{
    int error = 0;
    const int fd = openEntry(at, O_RDWR | O_NONBLOCK, 0, error);
    if (fd < 0)
        return error;
    auto done = [fd](int e) {
        ::close(fd);
        return e;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return done(errno);
    if (!S_ISREG(st.st_mode))
        return done(EINVAL);
    if (hardLinkedInShared(at, st))
        return done(kHardLinked);
    const QString path = at.path();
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

int replaceAt(const Location& at, const QByteArray& bytes, unsigned newFileMode)
{
    if (!at.ok())
        return at.error();
    struct stat old;
    const int present = entryStatus(at, old);
    if (present != 0 && present != ENOENT)
        return present;
    const bool existed = present == 0;
    if (existed && hardLinkedInShared(at, old))
        return kHardLinked;
    const bool inPlace = existed && fileWritable(at, old);
    int dirError = 0;
    if (!folderWritable(at, &dirError))
        return inPlace && dirError != ENOENT && dirError != ENOTDIR ? rewriteInPlace(at, bytes) : dirError;
    const int e =
        placeNewFile(at, existed ? &old : nullptr, true, true, newFileMode, [&](int fd, const QString& temp) {
            return writeAt(fd, temp, bytes.constData(), bytes.size(), 0);
        });
    // A directory that refuses new files after all (an access list, a
    // restricted folder): the file itself may still be open to the user.
    if ((e == EACCES || e == EPERM) && inPlace)
        return rewriteInPlace(at, bytes);
    return e;
}

ReadStatus failed(int e, int* error)
{
    if (error)
        *error = e;
    return (e == ENOENT || e == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Failed;
}

} // namespace

bool isRefusal(int error)
{
    return error == kPlantedLink || error == kHardLinked;
}

Location::Location(const QString& hostPath)
{
    Resolve(hostPath);
}

void Location::Resolve(const QString& hostPath)
{
    if (hostPath.isEmpty()) {
        FError = ENOENT;
        return;
    }
    const QString absolute = hostPath.startsWith(u'/') ? hostPath : QDir::currentPath() + u'/' + hostPath;
    QStringList pending = absolute.split(u'/', Qt::SkipEmptyParts);
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat folder;
    if (fd < 0 || ::fstat(fd, &folder) != 0) {
        FError = errno;
        if (fd >= 0)
            ::close(fd);
        return;
    }
    QString at = QStringLiteral("/");
    int links = 0;
    auto fail = [&](int e) {
        ::close(fd);
        FError = e;
    };
    auto finish = [&](const QByteArray& name) {
        FFolder = fd;
        FName = name;
        FFolderPath = at;
        FShared = othersMayWrite(folder);
    };
    auto enter = [&](int next) {
        ::close(fd);
        fd = next;
        return ::fstat(fd, &folder) == 0;
    };
    for (;;) {
        if (pending.isEmpty()) // the path names the root itself
            return fail(EISDIR);
        const QString part = pending.takeFirst();
        if (part == u".")
            continue;
        const bool last = pending.isEmpty();
        if (part == u"..") {
            if (last)
                return fail(EISDIR);
            const int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (up < 0)
                return fail(errno);
            if (!enter(up))
                return fail(errno);
            at = parentOf(at);
            continue;
        }
        const QByteArray name = native(part);
        struct stat entry;
        if (last) {
            if (::fstatat(fd, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    return fail(errno);
                return finish(name); // a file to be made
            }
            if (!S_ISLNK(entry.st_mode))
                return finish(name);
        }
        const int entryFd = ::openat(fd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (entryFd < 0) {
            if (last && errno == ENOENT)
                return finish(name);
            return fail(errno);
        }
        if (::fstat(entryFd, &entry) != 0) {
            ::close(entryFd);
            return fail(errno);
        }
        if (!S_ISLNK(entry.st_mode)) {
            if (last) {
                ::close(entryFd);
                return finish(name);
            }
            if (!S_ISDIR(entry.st_mode)) {
                ::close(entryFd);
                return fail(ENOTDIR);
            }
            if (!enter(entryFd))
                return fail(errno);
            at = joined(at, part);
            continue;
        }
        if (!followable(folder, entry)) {
            ::close(entryFd);
            if (!last)
                return fail(kPlantedLink);
            FRefusal = kPlantedLink;
            return finish(name);
        }
        if (onProcessFileSystem(fd)) {
            // /proc/self/fd/N names an open file, not a path: the kernel
            // resolves it.
            ::close(entryFd);
            if (last) {
                FKernelLinks = true;
                return finish(name);
            }
            const int next = ::openat(fd, name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (next < 0)
                return fail(errno);
            if (!enter(next))
                return fail(errno);
            at = joined(at, part);
            continue;
        }
        const QByteArray target = linkText(entryFd);
        ::close(entryFd);
        if (++links > kMaxLinks)
            return fail(ELOOP);
        if (target.isEmpty())
            return fail(ENOENT);
        pending = QFile::decodeName(target).split(u'/', Qt::SkipEmptyParts) + pending;
        if (target.startsWith('/')) {
            const int top = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (top < 0)
                return fail(errno);
            if (!enter(top))
                return fail(errno);
            at = QStringLiteral("/");
        }
    }
}

Location::~Location()
{
    if (FFolder >= 0)
        ::close(FFolder);
}

QString Location::path() const
{
    return joined(FFolderPath, QFile::decodeName(FName));
}

int Location::noFollow() const
{
    return FKernelLinks ? 0 : O_NOFOLLOW;
}

ReadStatus read(const Location& at, QByteArray& bytes, int* error)
{
    bytes.clear();
    int e = 0;
    const int fd = openEntry(at, O_RDONLY | O_NONBLOCK, 0, e);
    if (fd < 0)
        return failed(e, error);
    struct stat st;
    const int statted = ::fstat(fd, &st);
    if (statted != 0 || !S_ISREG(st.st_mode)) {
        e = statted != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        if (error)
            *error = e;
        return ReadStatus::Failed;
    }
    bytes.reserve(qsizetype(st.st_size));
    e = readAll(fd, bytes);
    ::close(fd);
    if (e) {
        bytes.clear();
        if (error)
            *error = e;
        return ReadStatus::Failed;
    }
    return ReadStatus::Ok;
}

ReadStatus read(const QString& hostPath, QByteArray& bytes, int* error)
{
    bytes.clear();
    const Location at(hostPath);
    if (!at.ok())
        return failed(at.error(), error);
    // A folder this user may not list cannot be locked: it is read as it is.
    const DirectoryLock lock(at, DirectoryLock::Mode::Shared);
    if (!lock.ok() && lock.error() == EWOULDBLOCK)
        return failed(EWOULDBLOCK, error);
    return read(at, bytes, error);
}

int status(const QString& hostPath, struct stat* st)
{
    const Location at(hostPath);
    struct stat own;
    return entryStatus(at, st ? *st : own);
}

int openForReading(const QString& hostPath, int* error)
{
    const Location at(hostPath);
    int e = 0;
    const int fd = openEntry(at, O_RDONLY | O_NONBLOCK, 0, e);
    if (fd < 0 && error)
        *error = e;
    return fd;
}

int openForAppending(const QString& hostPath, bool create, unsigned newFileMode, int* error)
{
    const Location at(hostPath);
    int e = 0;
    const int flags = O_WRONLY | O_APPEND | O_NONBLOCK;
    if (create) {
        const bool sharedPlace = at.ok() && MachineLayout::Shares(at.folderPath());
        const int fd = openEntry(at, flags | O_CREAT | O_EXCL, sharedPlace ? 0600 : newFileMode, e);
        if (fd >= 0) {
            if (sharedPlace)
                ::fchmod(fd, newMode(at.folderPath(), newFileMode));
            return fd;
        }
        if (e != EEXIST) {
            if (error)
                *error = e;
            return -1;
        }
    }
    const int fd = openEntry(at, flags, 0, e);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && hardLinkedInShared(at, st)) {
        ::close(fd);
        e = kHardLinked;
    } else if (fd >= 0) {
        return fd;
    }
    if (error)
        *error = e;
    return -1;
}

bool writable(const Location& at, int* error)
{
    auto refuse = [error](int e) {
        if (error)
            *error = e;
        return false;
    };
    if (!at.ok())
        return refuse(at.error());
    struct stat st;
    const int present = entryStatus(at, st);
    if (present != 0 && present != ENOENT)
        return refuse(present);
    const bool exists = present == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode))
            return refuse(EISDIR);
        if (hardLinkedInShared(at, st))
            return refuse(kHardLinked);
        if ((st.st_mode & kWriteBits) == 0)
            return refuse(EACCES);
        if (::faccessat(at.folder(), at.name().constData(), W_OK, 0) != 0)
            return refuse(errno);
    }
    // The replacement is made and renamed in the directory; an existing
    // regular file can also be rewritten in place.
    int dirError = 0;
    if (folderWritable(at, &dirError))
        return true;
    if (exists && S_ISREG(st.st_mode) && dirError != ENOENT && dirError != ENOTDIR)
        return true;
    return refuse(dirError);
}

bool writable(const QString& hostPath, int* error)
{
    const Location at(hostPath);
    return writable(at, error);
}

int replace(const Location& at, const QByteArray& bytes, unsigned newFileMode)
{
    if (const int e = injected(at.path()))
        return e;
    return replaceAt(at, bytes, newFileMode);
}

int replace(const QString& hostPath, const QByteArray& bytes, unsigned newFileMode)
{
    if (const int e = injected(hostPath))
        return e;
    const Location at(hostPath);
    return replaceAt(at, bytes, newFileMode);
}

int create(const QString& hostPath, const QByteArray& bytes, unsigned newFileMode)
{
    if (const int e = injected(hostPath))
        return e;
    const Location at(hostPath);
    if (!at.ok())
        return at.error();
    struct stat st;
    const int present = entryStatus(at, st);
    if (present == 0)
        return EEXIST;
    if (present != ENOENT)
        return present;
    return placeNewFile(at, nullptr, false, false, newFileMode, [&](int fd, const QString& temp) {
        return writeAt(fd, temp, bytes.constData(), bytes.size(), 0);
    });
}

int copy(const QString& sourceHostPath, const QString& targetHostPath, bool overwrite)
{
    if (const int e = injected(targetHostPath))
        return e;
    int error = 0;
    const int in = openForReading(sourceHostPath, &error);
    if (in < 0)
        return error;
    struct stat source;
    const int statted = ::fstat(in, &source);
    if (statted != 0 || !S_ISREG(source.st_mode)) {
        const int e = statted != 0 ? errno : S_ISDIR(source.st_mode) ? EISDIR : EINVAL;
        ::close(in);
        return e;
    }
    const Location target(targetHostPath);
    struct stat existing;
    const int present = target.ok() ? entryStatus(target, existing) : target.error();
    if (!target.ok() || (present != 0 && present != ENOENT))
        error = present;
    else if (present == 0 && !overwrite)
        error = EEXIST;
    else if (!writable(target, &error) && !error)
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
    const Location target(targetHostPath);
    int error = 0;
    const int out = openEntry(target, O_WRONLY | O_APPEND | O_NONBLOCK, 0, error);
    if (out < 0)
        return error;
    struct stat before
    {
    };
    if (::fstat(out, &before) != 0)
        error = errno;
    else if (!S_ISREG(before.st_mode))
        error = S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
    else if (hardLinkedInShared(target, before))
        error = kHardLinked;
    else if ((before.st_mode & kWriteBits) == 0)
        error = EACCES;
    if (error) {
        ::close(out);
        return error;
    }
    const int in = openForReading(sourceHostPath, &error);
    if (in < 0) {
        ::close(out);
        return error;
    }
    struct stat source
    {
    };
    if (::fstat(in, &source) != 0)
        error = errno;
    else if (!S_ISREG(source.st_mode))
        error = S_ISDIR(source.st_mode) ? EISDIR : EINVAL;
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
    if (error) {
        [[maybe_unused]] const int restored = ::ftruncate(out, before.st_size);
    }
    if (::close(out) != 0 && !error)
        error = errno;
    ::close(in);
    return error;
}

namespace {

// mkdir -p: the missing parents through the umask (or as a shared place
// wants them), the last folder with its own mode.
int makeDirectories(const QString& hostPath, mode_t mode)
{
    struct stat st;
    const int present = status(hostPath, &st);
    if (present == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (present != ENOENT)
        return present;
    const QString parent = QFileInfo(hostPath).path();
    if (!parent.isEmpty() && parent != hostPath)
        if (const int e = makeDirectories(parent, 0777))
            return e;
    const Location at(hostPath);
    if (!at.ok())
        return at.error();
    if (at.refusal())
        return at.refusal();
    const bool sharedPlace = MachineLayout::Shares(at.folderPath());
    if (::mkdirat(at.folder(), at.name().constData(), sharedPlace ? 0700 : mode) != 0)
        return errno == EEXIST ? 0 : errno;
    if (sharedPlace) {
        // Opened without following a link: another member may have swapped
        // the new folder already.
        const int fd =
            ::openat(at.folder(), at.name().constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return errno;
        // The set-group bit came from the parent: it stays.
        const int e = ::fstat(fd, &st) == 0 &&
                              ::fchmod(fd, newMode(at.folderPath(), mode) | (st.st_mode & S_ISGID)) == 0
                          ? 0
                          : errno;
        ::close(fd);
        return e;
    }
    return 0;
}

} // namespace

int makePrivateDirectory(const QString& hostPath)
{
    return makeDirectories(QDir::cleanPath(hostPath), 0700);
}

int makeDirectory(const QString& hostPath)
{
    return makeDirectories(QDir::cleanPath(hostPath), 0777);
}

unsigned newMode(const QString& hostFolder, unsigned mode)
{
    if (MachineLayout::Shares(hostFolder))
        return MachineLayout::SharedMode(mode);
    return mode & ~MachineLayout::SessionUmask() & 07777;
}

int shareIfInSharedPlace(const QString& hostPath, unsigned mode)
{
    const Location at(hostPath);
    if (!at.ok())
        return at.error();
    if (!MachineLayout::Shares(at.folderPath()))
        return 0;
    int error = 0;
    const int fd = openEntry(at, O_RDONLY | O_NONBLOCK, 0, error);
    if (fd < 0)
        return error;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (hardLinkedInShared(at, st))
        error = kHardLinked;
    else if (::fchmod(fd,
                      newMode(at.folderPath(), mode) | (S_ISDIR(st.st_mode) ? st.st_mode & S_ISGID : 0)) != 0)
        error = errno;
    ::close(fd);
    return error;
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
    int operation = LOCK_EX;
    bool finished = false;
    bool abandoned = false;
    int error = 0;
};

void waitForLock(const std::shared_ptr<LockWait>& wait)
{
    int r;
    do
        r = ::flock(wait->fd, wait->operation);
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
    const Location at(hostFilePath);
    if (!at.ok()) {
        FError = at.error();
        return;
    }
    Take(at.folder(), Mode::Exclusive, timeoutMs);
}

DirectoryLock::DirectoryLock(const Location& at, Mode mode, int timeoutMs)
{
    if (!at.ok()) {
        FError = at.error();
        return;
    }
    Take(at.folder(), mode, timeoutMs);
}

void DirectoryLock::Take(int folder, Mode mode, int timeoutMs)
{
    // A description of its own: the lock belongs to this object alone.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        FError = errno;
        return;
    }
    const int operation = mode == Mode::Shared ? LOCK_SH : LOCK_EX;
    int r;
    do
        r = ::flock(fd, operation | LOCK_NB);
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
    wait->operation = operation;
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
    case EISDIR:
        return QStringLiteral("c'est un dossier");
    case ENAMETOOLONG:
        return QStringLiteral("nom trop long");
    case ELOOP:
        return QStringLiteral("trop de liens symboliques à suivre");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("trop de fichiers ouverts");
    case EFBIG:
        return QStringLiteral("fichier trop grand");
    case kPlantedLink:
        return QStringLiteral("c'est un lien symbolique dans un dossier où d'autres utilisateurs peuvent "
                              "écrire : il n'est pas suivi, rien n'est écrit");
    case kHardLinked:
        return QStringLiteral("le fichier a d'autres noms (liens physiques) alors que son dossier est "
                              "ouvert à d'autres utilisateurs : il n'est pas modifié");
    default:
        return QStringLiteral("erreur système %1").arg(error);
    }
}

QString systemErrorText(int error)
{
    if (isRefusal(error))
        return errorText(error);
    char buffer[256];
    return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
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
