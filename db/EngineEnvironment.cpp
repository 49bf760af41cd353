#include "db/EngineEnvironment.h"

#include "files/HostFile.h"

#include <QByteArray>
#include <QList>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <mutex>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace EngineEnvironment {

namespace {

QString folder;
QString failure;
bool chosenByUser = false;

QString text(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

// A folder only this user can enter: made 0700, or already there, owned by the
// user, a real folder (lstat: a link planted in /tmp is refused).
QString makePrivate(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        return QStringLiteral(
                   "Impossible de créer le dossier de verrous %1 du moteur de base de données : %2")
            .arg(text(path), HostFile::systemErrorText(error));
    }
    struct stat info;
    if (::lstat(path.constData(), &info) != 0) {
        const int error = errno;
        return QStringLiteral("Impossible de lire le dossier de verrous %1 du moteur de base de données : %2")
            .arg(text(path), HostFile::systemErrorText(error));
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return QStringLiteral("Le dossier de verrous %1 du moteur de base de données n'est pas un dossier de "
                              "l'utilisateur (un autre en est propriétaire, ou c'est un lien) : indiquez un "
                              "dossier à vous dans la variable FIREBIRD_LOCK")
            .arg(text(path));
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        const int error = errno;
        return QStringLiteral(
                   "Impossible de réserver le dossier de verrous %1 du moteur de base de données : %2")
            .arg(text(path), HostFile::systemErrorText(error));
    }
    return QString();
}

// The session's runtime folder, when it is what it should be: absolute, the
// user's own, closed to others.
QByteArray runtimeFolder()
{
    const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
    if (!dir.startsWith('/'))
        return QByteArray();
    struct stat info;
    if (::lstat(dir.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0)
        return QByteArray();
    return dir;
}

// The end of a folder of this run's own: "firebird-<uid>-" and six letters of mkdtemp.
constexpr int kRunTag = 6;
const char kInUse[] = ".en-cours";

// Folders of earlier runs that nobody holds any more (their marker's lock is
// free, or they never got one and are a minute old) are removed: they are
// this user's own, made 0700, and hold the engine's plain files only.
void removeOldRunFolders(const QByteArray& temp, const QByteArray& prefix)
{
    DIR* d = ::opendir(temp.constData());
    if (!d)
        return;
    const int tempFd = ::dirfd(d);
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(d)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(prefix) || name.size() != prefix.size() + kRunTag)
            continue;
        const int fd = ::openat(tempFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info;
        bool unused = false;
        if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0) {
            const int marker = ::openat(fd, kInUse, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            unused = marker >= 0 ? ::flock(marker, LOCK_EX | LOCK_NB) == 0 : now - info.st_mtime >= 60;
            if (unused)
                if (DIR* inside = ::fdopendir(::dup(fd))) {
                    while (const dirent* file = ::readdir(inside))
                        if (std::strcmp(file->d_name, ".") != 0 && std::strcmp(file->d_name, "..") != 0)
                            ::unlinkat(::dirfd(inside), file->d_name, 0);
                    ::closedir(inside);
                }
            if (marker >= 0)
                ::close(marker);
        }
        ::close(fd);
        if (unused)
            ::unlinkat(tempFd, entry->d_name, AT_REMOVEDIR);
    }
    ::closedir(d);
}

// A private folder for this run alone, marked as in use for as long as the
// process lives. Returns its path, or nothing.
QByteArray makeRunFolder(const QByteArray& temp, const QByteArray& prefix)
{
    removeOldRunFolders(temp, prefix);
    QByteArray path = temp + '/' + prefix + QByteArray(kRunTag, 'X');
    if (!::mkdtemp(path.data()))
        return QByteArray();
    const int marker =
        ::open((path + '/' + kInUse).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Held, never closed: the lock goes with the process.
    if (marker >= 0)
        ::flock(marker, LOCK_SH);
    return path;
}

void prepare()
{
    const QByteArray given = qgetenv("FIREBIRD_LOCK");
    if (!given.isEmpty()) {
        folder = text(given);
        chosenByUser = true;
        return;
    }
    QList<QByteArray> candidates;
    if (const QByteArray runtime = runtimeFolder(); !runtime.isEmpty())
        candidates << runtime + "/firebird";
    QByteArray temp = qgetenv("TMPDIR");
    if (!temp.startsWith('/'))
        temp = "/tmp";
    while (temp.size() > 1 && temp.endsWith('/'))
        temp.chop(1);
    const QByteArray own = "firebird-" + QByteArray::number(qulonglong(::geteuid()));
    candidates << temp + '/' + own;
    for (const QByteArray& candidate : candidates) {
        failure = makePrivate(candidate);
        if (failure.isEmpty()) {
            ::setenv("FIREBIRD_LOCK", candidate.constData(), 1);
            folder = text(candidate);
            return;
        }
    }
    // The usual folder is taken (another user made it first, or put a link
    // there): a folder of this run's own keeps the run going, and the note
    // tells whoever reads the run's messages.
    const QByteArray run = makeRunFolder(temp, own + '-');
    if (run.isEmpty())
        return;
    QString why = failure.left(failure.indexOf(QStringLiteral(" : indiquez")));
    if (!why.isEmpty())
        why[0] = why[0].toLower();
    std::fprintf(stderr, "%s\n",
                 QStringLiteral("Remarque : %1 ; ce lancement utilise le dossier %2.")
                     .arg(why, text(run))
                     .toUtf8()
                     .constData());
    failure.clear();
    ::setenv("FIREBIRD_LOCK", run.constData(), 1);
    folder = text(run);
}

} // namespace

void PrepareLockFolder()
{
    static std::once_flag once;
    std::call_once(once, prepare);
}

QString LockFolder()
{
    return folder;
}

QString LockFolderError()
{
    return failure;
}

bool LockFolderGiven()
{
    return chosenByUser;
}

void UseUtf8Characters()
{
    const char* codeset = ::nl_langinfo(CODESET);
    if (codeset && (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "utf8") == 0))
        return;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (std::setlocale(LC_CTYPE, name))
            return;
}

} // namespace EngineEnvironment
