/*
 * Joins a name onto a directory and, on host paths converted with WinPath::toHost, copies a file
 * (raising Exception on failure) or reads its size. The copy and the size read never let an error
 * escape as a return code: the copy throws and the size read reports 0.
 */
#include "tools/ZorTools.h"

#include "base/Exception.h"
#include "files/HostFile.h"
#include "files/WinPath.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

QString JoinPath(const QString& directory, const QString& name)
{
    if (directory.isEmpty())
        return name;
    QChar separator = u'\\';
    // Backslash wins unless the directory holds only slashes: "C:\logs" gives "C:\logs\a.txt",
    // "/var/log" gives "/var/log/a.txt", and "/var/log/" gives "/var/log/a.txt" with no doubled
    // separator.
    if (!directory.contains(u'\\') && directory.contains(u'/'))
        separator = u'/';
    return directory.endsWith(separator) ? directory + name : directory + separator + name;
}

void CopyFileOrRaise(const QString& source, const QString& target, bool overwrite)
{
    // Identical strings are treated as nothing to do, so no copy onto itself is attempted.
    if (source == target)
        return;
    if (const int e = HostFile::copy(WinPath::toHost(source), WinPath::toHost(target), overwrite))
        throw Exception(HostFile::systemErrorText(e));
}

qint64 FileSizeOf(const QString& path)
{
    // A link another user planted is not measured (see HostFile::Location).
    const int fd = HostFile::openForReading(WinPath::toHost(path), nullptr);
    if (fd < 0)
        return 0;
    qint64 size = 0;
    struct stat st;
    // Not shared: a file that another handle holds locked is not measured.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        size = qint64(st.st_size);
    ::close(fd);
    return size;
}
