/*
 * Maps Windows-form paths to host paths and back, and splits paths into directory, name and
 * extension. toHost turns a drive letter into a folder under the drives folder, Z: into the host
 * root, and every backslash into a slash; fromHost prefixes Z: to an absolute host path. The part
 * functions share lastDelimiter, which counts both slashes as separators and also counts the colon
 * of a leading drive letter.
 */
#include "files/WinPath.h"

#include "files/MachineLayout.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <pwd.h>
#include <unistd.h>

namespace WinPath {

// $HOME, else the account's home: a service or a job started with an empty
// environment has no HOME, and Qt would then give "/".
static QString home()
{
    const QByteArray variable = qgetenv("HOME");
    if (!variable.isEmpty())
        return QFile::decodeName(variable);
    const struct passwd* account = ::getpwuid(::geteuid());
    if (account && account->pw_dir && *account->pw_dir)
        return QFile::decodeName(account->pw_dir);
    return QDir::homePath();
}

QString root()
{
    const QString configured = qEnvironmentVariable("VERBANECSV2_ROOT");
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = home() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome + QStringLiteral("/VerbaneCSv2"));
}

bool hasDrive(const QString& path)
{
    // isLetter also accepts non-ASCII letters, so the code-point test keeps a path such as "é:x"
    // from counting as a drive.
    return path.size() >= 2 && path[1] == u':' && path[0].isLetter() && path[0].unicode() < 128;
}

bool isSeparator(QChar c)
{
    return c == u'\\' || c == u'/';
}

// The last separator, or the drive's colon; -1 when there is neither.
static qsizetype lastDelimiter(const QString& path)
{
    // lastIndexOf gives -1 when a separator is absent. For "C:name" both give -1, so the colon at
    // 1 is used; for "C:\a" the backslash at 2 stays.
    qsizetype i = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    if (i < 1 && hasDrive(path))
        i = 1;
    return i;
}

static bool isDelimiter(const QString& path, qsizetype i)
{
    return isSeparator(path[i]) || (i == 1 && hasDrive(path));
}

QString directoryOf(const QString& path)
{
    qsizetype i = lastDelimiter(path);
    // The separator is dropped unless the character before it is itself a delimiter. "C:\a\b"
    // gives "C:\a", "C:\a" keeps "C:\", "\a" keeps "\", "C:name" gives "C:" and "name" gives "".
    if (i >= 1 && isSeparator(path[i]) && !isDelimiter(path, i - 1))
        --i;
    return path.left(i + 1);
}

QString fileNameOf(const QString& path)
{
    return path.mid(lastDelimiter(path) + 1);
}

QString extensionOf(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot before the last delimiter belongs to a folder: "a.b\c" has no extension.
    return dot > lastDelimiter(path) ? path.mid(dot) : QString();
}

QString toHost(const QString& windowsPath)
{
    QString rest = windowsPath;
    QString prefix;
    if (hasDrive(windowsPath)) {
        const QChar drive = windowsPath[0].toLower();
        rest = windowsPath.mid(2);
        if (drive == u'z') {
            prefix = QString();
            // "Z:a" becomes "/a", so a Z: path is always absolute on the host.
            if (!rest.startsWith(u'\\') && !rest.startsWith(u'/'))
                rest.prepend(u'/');
        } else {
            prefix = MachineLayout::DrivesFolder() + QStringLiteral("/drive_") + drive;
            // A bare "C:" maps to the drive folder itself, with no slash appended.
            if (!rest.isEmpty() && !rest.startsWith(u'\\') && !rest.startsWith(u'/'))
                rest.prepend(u'/');
        }
    }
    rest.replace(u'\\', u'/');
    return prefix + rest;
}

QString fromHost(const QString& hostPath)
{
    QString p = hostPath;
    p.replace(u'/', u'\\');
    // A relative path keeps no drive and comes back with backslashes only.
    if (!p.startsWith(u'\\'))
        return p;
    return QStringLiteral("Z:") + p;
}

} // namespace WinPath
