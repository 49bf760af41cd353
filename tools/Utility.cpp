/*
 * Helpers that build Windows-form paths with backslashes, read registry and ini values falling
 * back to a default, and tell whether a tracer is attached to the process.
 */
#include "tools/Utility.h"

#include "files/IniFile.h"
#include "files/WinPath.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// For example, ("C:\\x", "a") gives "C:\\x\\a", ("C:\\x\\", "a") gives no doubled backslash, and
// an empty part returns the other part unchanged.
QString CombinePath(const QString& directory, const QString& name)
{
    if (directory.isEmpty())
        return name;
    if (name.isEmpty())
        return directory;
    return directory.endsWith(u'\\') ? directory + name : directory + u'\\' + name;
}

QString ExeDirectory()
{
    // When the /proc link cannot be read, the application's directory is used if an application
    // object exists; otherwise the result is empty.
    QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    QString dir = exe.isEmpty()
                      ? (QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString())
                      : QFileInfo(exe).path();
    if (dir.isEmpty())
        return QString();
    dir = WinPath::fromHost(dir);
    // The trailing backslash lets ExePathOf join a name without CombinePath adding one.
    return dir.endsWith(u'\\') ? dir : dir + u'\\';
}

QString ExePathOf(const QString& name)
{
    return CombinePath(ExeDirectory(), name);
}

QString ReadRegistryString(TRootKey root, const QString& keyPath, const QString& valueName,
                           const QString& def)
{
    QString result;
    try {
        // Full access on purpose: a key the user may only read gives the default.
        TRegistry registry(TRegistry::Access::Full);
        registry.SetRootKey(root);
        if (registry.OpenKey(keyPath, false))
            result = registry.ReadString(valueName);
        // A missing key, a missing value and an empty value all give the default.
        if (result.isEmpty())
            result = def;
        registry.CloseKey();
    } catch (...) {
        result = def;
    }
    return result;
}

QString IniReadOrInit(TIniFile& ini, const QString& section, const QString& key, const QString& def)
{
    QString result = def;
    if (ini.ValueExists(section, key))
        result = ini.ReadString(section, key, def);
    else if (const std::optional<QString> written = ini.WriteStringIfMissing(section, key, def))
        result = *written; // another program wrote it since the test above
    if (result.isEmpty())
        result = def;
    return result;
}

bool DebuggerPresent()
{
    // Only the first read is used, at most 4095 bytes, retried when a signal interrupts it.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    ssize_t n;
    do
        n = ::read(fd, buffer, sizeof buffer - 1);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return false;
    // The terminator stops strstr at the bytes actually read.
    buffer[n] = 0;
    const char* line = ::strstr(buffer, "TracerPid:");
    if (!line)
        return false;
    // The value starts 10 characters later, past "TracerPid:"; strtol skips the blanks, and any
    // non-zero value means a tracer is attached.
    return ::strtol(line + 10, nullptr, 10) != 0;
}
