/*
 * Sets up the process for the embedded database engine: a private lock folder named through
 * FIREBIRD_LOCK, and a UTF-8 character type for the C locale. PrepareLockFolder runs prepare once;
 * prepare stores its outcome in folder and failure, which LockFolder and LockFolderError return.
 * prepare tries the runtime-folder candidate first, then the temporary one, checking each with
 * makePrivate and exporting the first that passes.
 */
#include "platform/EngineEnvironment.h"

#include <QByteArray>
#include <QList>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace EngineEnvironment {

namespace {

// Empty when every candidate was refused. failure holds the message of the last candidate tried;
// it is empty on success or when FIREBIRD_LOCK was already set.
QString folder;
QString failure;

QString text(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A folder only this user can enter: made 0700, or already there, owned by the
// user, a real folder (lstat: a link planted in /tmp is refused).
QString makePrivate(const QByteArray& path)
{
    // An existing path is not an error here; the checks below decide whether it is usable.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        return QStringLiteral(
                   "Impossible de créer le dossier de verrous %1 du moteur de base de données : %2")
            .arg(text(path), systemError(error));
    }
    struct stat info;
    // lstat rather than stat, so a symbolic link is seen as a link and refused below instead of
    // being followed.
    if (::lstat(path.constData(), &info) != 0) {
        const int error = errno;
        return QStringLiteral("Impossible de lire le dossier de verrous %1 du moteur de base de données : %2")
            .arg(text(path), systemError(error));
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return QStringLiteral("Le dossier de verrous %1 du moteur de base de données n'est pas un dossier de "
                              "l'utilisateur (un autre en est propriétaire, ou c'est un lien) : indiquez un "
                              "dossier à vous dans la variable FIREBIRD_LOCK")
            .arg(text(path));
    // A folder of the user's that is open to group or others is narrowed to 0700 rather than
    // refused.
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        const int error = errno;
        return QStringLiteral(
                   "Impossible de réserver le dossier de verrous %1 du moteur de base de données : %2")
            .arg(text(path), systemError(error));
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
    // Any fault just drops this candidate, leaving only the temporary folder; nothing is created
    // or changed here.
    if (::lstat(dir.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0)
        return QByteArray();
    return dir;
}

void prepare()
{
    const QByteArray given = qgetenv("FIREBIRD_LOCK");
    // The user's own value is taken as is, without checks, and failure stays empty.
    if (!given.isEmpty()) {
        folder = text(given);
        return;
    }
    QList<QByteArray> candidates;
    if (const QByteArray runtime = runtimeFolder(); !runtime.isEmpty())
        candidates << runtime + "/firebird";
    QByteArray temp = qgetenv("TMPDIR");
    if (!temp.startsWith('/'))
        temp = "/tmp";
    // Example: TMPDIR="/var/tmp//" with euid 1000 gives "/var/tmp/firebird-1000".
    while (temp.size() > 1 && temp.endsWith('/'))
        temp.chop(1);
    candidates << temp + "/firebird-" + QByteArray::number(qulonglong(::geteuid()));
    for (const QByteArray& candidate : candidates) {
        failure = makePrivate(candidate);
        if (failure.isEmpty()) {
            ::setenv("FIREBIRD_LOCK", candidate.constData(), 1);
            folder = text(candidate);
            return;
        }
    }
}

} // namespace

void PrepareLockFolder()
{
    // Later calls return at once, even when the first one found no usable folder.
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

void UseUtf8Characters()
{
    // The codeset of the current LC_CTYPE; if it is already UTF-8, the locale is left alone.
    // Otherwise the first name the system accepts is kept, and if none is accepted the locale
    // stays unchanged.
    const char* codeset = ::nl_langinfo(CODESET);
    if (codeset && (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "utf8") == 0))
        return;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (std::setlocale(LC_CTYPE, name))
            return;
}

} // namespace EngineEnvironment
