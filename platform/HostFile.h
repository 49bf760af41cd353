#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// The file layer under the registry and ini stand-ins. It works on host paths
// (see WinPath) and reports failures as errno values, so that each caller can
// raise its own error text.
//
// Writes replace a file atomically: the new bytes go to a temporary file in the
// same directory, reach the disk, and are renamed over the target, so a reader
// sees either the old file or the new one, never half of it. Writers of one
// directory serialise on a lock of that directory (see DirectoryLock), which
// covers the whole read-modify-write.
namespace HostFile {

enum class ReadStatus { Ok, Missing, Failed };

// Reads the whole file. A missing file is not a failure of its own: the caller
// decides what it means.
ReadStatus read(const QString& hostPath, QByteArray& bytes, int* error = nullptr);

// Whether the file may be replaced (or, when it is missing, created) by this
// user. A file or directory without any write permission bit counts as
// read-only for every user, root included: an administrator who marks a file
// read-only means it. An existing file the user may write counts as writable in
// a directory the user may not write (see replace()).
bool writable(const QString& hostPath, int* error = nullptr);

// Replaces (or creates) the file with the bytes; keeps the permissions (and,
// for root, the owner) of the file it replaces, which the temporary file has
// before its first byte. A new file gets newFileMode through the umask. Returns
// 0 or the errno of the step that failed; on failure the old file is untouched.
//
// An existing file that the user may write in a directory the user may not
// write (an administrator's install folder) is rewritten in place, flushed to
// the disk, as the platform does: the space is reserved first and the old bytes
// are put back when a write fails, so a full disk leaves it as it was, but a
// reader may see it half-written.
//
// Temporary files that an interrupted write of the same target left behind
// (a name of ours, no process holding them, older than a minute) are removed.
int replace(const QString& hostPath, const QByteArray& bytes, unsigned newFileMode = 0666);

// Copies a regular file through a temporary file beside the target, keeping
// the source's permissions. Without overwrite an existing target fails with
// EEXIST and stays as it was; a read-only target is not replaced either.
// Returns 0 or an errno.
int copy(const QString& sourceHostPath, const QString& targetHostPath, bool overwrite);

// Creates the directory with mode 0700 (its missing parents as mkdir -p would),
// so that what is put in it stays the user's; an existing directory is left as
// it is. Returns 0 or an errno.
int makePrivateDirectory(const QString& hostPath);

// How long DirectoryLock waits for another process to let go.
constexpr int kLockTimeoutMs = 5000;

// An exclusive, inter-process lock on the directory that holds a file. Held
// from construction to destruction; ok() is false when the directory cannot be
// opened (missing, no access), with the errno in error(), or when another
// process held the lock for the whole timeout (error() is EWOULDBLOCK).
class DirectoryLock
{
public:
    explicit DirectoryLock(const QString& hostFilePath, int timeoutMs = kLockTimeoutMs);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    bool ok() const { return FFd >= 0; }
    int error() const { return FError; }

private:
    int FFd = -1;
    int FError = 0;
};

// The reason of a failure for the user, in French ("le disque est plein", "un
// autre programme tient le fichier verrouillé", ...).
QString errorText(int error);

// Whether a failure says more than "cannot write there": anything but a refused
// access or a missing place (a full disk, a lock held by another program, an
// input/output error).
bool worthExplaining(int error);

// Appends the bytes of a regular file to the end of an existing regular file
// and has them reach the disk. A failure cuts the target back to its former
// size, so that it is either as it was or complete; a target without any
// write permission bit is not touched (see writable()). Callers serialise
// with the directory's lock. Returns 0 or an errno.
int append(const QString& sourceHostPath, const QString& targetHostPath);

// Fault injection for tests: when set, the injector is asked before each
// replace(), copy() and append() with the target and may make it fail with the errno it returns (0 lets it
// run).
using Injector = std::function<int(const QString& hostPath)>;
void setInjector(Injector injector);

// Fault injection for tests: when set, asked before each chunk (64 KiB at most)
// of new bytes that replace() and copy() write, with the file being written
// (the temporary file, or the target when rewritten in place), the offset and
// the size; it may make that write fail with the errno it returns (ENOSPC for a
// disk that fills up half-way).
using WriteInjector = std::function<int(const QString& writtenHostPath, qint64 offset, qint64 size)>;
void setWriteInjector(WriteInjector injector);

} // namespace HostFile
