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
// read-only means it.
bool writable(const QString& hostPath, int* error = nullptr);

// Replaces (or creates) the file with the bytes; keeps the permissions of the
// file it replaces. Returns 0 or the errno of the step that failed; on failure
// the old file is untouched.
int replace(const QString& hostPath, const QByteArray& bytes);

// Copies a regular file through a temporary file beside the target, keeping
// the source's permissions. Without overwrite an existing target fails with
// EEXIST and stays as it was; a read-only target is not replaced either.
// Returns 0 or an errno.
int copy(const QString& sourceHostPath, const QString& targetHostPath, bool overwrite);

// An exclusive, inter-process lock on the directory that holds a file. Held
// from construction to destruction; ok() is false when the directory cannot be
// opened (missing, no access), with the errno in error().
class DirectoryLock
{
public:
    explicit DirectoryLock(const QString& hostFilePath);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    bool ok() const { return FFd >= 0; }
    int error() const { return FError; }

private:
    int FFd = -1;
    int FError = 0;
};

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

} // namespace HostFile
