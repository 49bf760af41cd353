#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <sys/stat.h>

// The file layer under the registry and ini stand-ins, the log file and the
// saved memo. It works on host paths (see WinPath) and reports failures as
// errno values (or the two refusals below), so that each caller can raise its
// own error text.
//
// Writes replace a file atomically: the new bytes go to a temporary file in the
// same directory, reach the disk, and are renamed over the target, so a reader
// sees either the old file or the new one, never half of it. Writers of one
// directory serialise on a lock of that directory (see DirectoryLock), which
// covers the whole read-modify-write; readers of a store take the same lock
// shared, so that a file rewritten in place is never read half-written.
//
// Several users share some folders (an installation's group folder, /tmp).
// There a file is only ever reached from its folder, held open, and a link
// planted by another user is never followed: see Location.
namespace HostFile {

// Refusals of the file layer, beside the errno values (the system has no such
// numbers). A file is refused when it is a symbolic link, or has other names
// (hard links), in a folder that users other than this one may write: another
// user may have put it there to have this user's program write, or read, a
// file of this user's own elsewhere.
constexpr int kPlantedLink = 0x10001;
constexpr int kHardLinked = 0x10002;
bool isRefusal(int error);

// Where a file is: the folder that holds it, reached from the root without
// following a link that someone else could have planted, held open for as long
// as the location lives, and the file's name in it. A symbolic link is
// followed (its target reached the same way) only where nobody but this user
// and root can have made it: in a folder that no other user may write, or, in
// a folder with the sticky bit (/tmp), when this user or the folder's owner
// owns it. Any other link on the way fails the location with kPlantedLink; a
// link at the file's own name is kept as a refusal, which every operation on
// the location returns. Everything done at a location is done relative to the
// open folder, so a folder or a file swapped by someone else meanwhile is never
// written through. Links of the process file system (/dev/stderr) are the
// kernel's own and are followed.
class Location
{
public:
    explicit Location(const QString& hostPath);
    ~Location();
    Location(const Location&) = delete;
    Location& operator=(const Location&) = delete;

    // 0 when the folder was reached, else the errno (ENOENT, EACCES...) or
    // kPlantedLink.
    int error() const { return FError; }
    bool ok() const { return FError == 0; }
    // 0, or kPlantedLink when the file's own name is a link not to be followed.
    int refusal() const { return FRefusal; }
    int folder() const { return FFolder; }
    const QByteArray& name() const { return FName; }
    // The file's host path once links are followed, and its folder's.
    QString path() const;
    const QString& folderPath() const { return FFolderPath; }
    // Whether users other than this one (and root) may write the folder.
    bool shared() const { return FShared; }
    // Flags that open the file without following a link (none where the
    // kernel's own links are followed).
    int noFollow() const;

private:
    void Resolve(const QString& hostPath);

    int FFolder = -1;
    int FError = 0;
    int FRefusal = 0;
    QByteArray FName;
    QString FFolderPath;
    bool FShared = false;
    bool FKernelLinks = false;
};

enum class ReadStatus { Ok, Missing, Failed };

// Reads the whole file, its folder's lock taken shared meanwhile (waited for
// as DirectoryLock does; a lock still held at the end fails with EWOULDBLOCK).
// A missing file is not a failure of its own: the caller decides what it means.
ReadStatus read(const QString& hostPath, QByteArray& bytes, int* error = nullptr);
// The same at a location whose lock the caller holds (or needs not).
ReadStatus read(const Location& location, QByteArray& bytes, int* error = nullptr);

// What is at the path (lstat at its location): 0, or the errno (ENOENT when
// nothing is there), or a refusal.
int status(const QString& hostPath, struct stat* st);

// Opens a file for reading (O_RDONLY, not blocking, closed on exec) at its
// location. Returns the descriptor, or -1 with the errno or refusal in *error.
int openForReading(const QString& hostPath, int* error);
// Opens a file for writing at its end (O_WRONLY | O_APPEND, not blocking,
// closed on exec), creating it with newFileMode when `create` is true and it
// is missing. A file with other names in a shared folder is refused. Returns
// the descriptor, or -1 with the errno or refusal in *error.
int openForAppending(const QString& hostPath, bool create, unsigned newFileMode, int* error);

// Whether the file may be replaced (or, when it is missing, created) by this
// user. A file or directory without any write permission bit counts as
// read-only for every user, root included: an administrator who marks a file
// read-only means it. An existing file the user may write counts as writable in
// a directory the user may not write (see replace()). A refused file is not.
bool writable(const QString& hostPath, int* error = nullptr);
bool writable(const Location& location, int* error = nullptr);

// Replaces (or creates) the file with the bytes; keeps the permissions (and,
// for root, the owner) of the file it replaces, which the temporary file has
// before its first byte. A new file gets newFileMode through the umask (see
// newMode()). Returns 0 or the errno of the step that failed, or a refusal; on
// failure the old file is untouched.
//
// An existing file that the user may write in a directory the user may not
// write (an administrator's install folder) is rewritten in place, flushed to
// the disk, as the platform does: the space is reserved first and the old bytes
// are put back when a write fails, so a full disk leaves it as it was; readers
// that take the folder's lock shared never see it half-written.
//
// Temporary files that an interrupted write of the same target left behind
// (a name of ours, no process holding them, older than a minute) are removed.
int replace(const QString& hostPath, const QByteArray& bytes, unsigned newFileMode = 0666);
int replace(const Location& location, const QByteArray& bytes, unsigned newFileMode = 0666);

// Creates a file that must not exist yet (EEXIST otherwise), complete or not
// at all. Returns 0, an errno or a refusal.
int create(const QString& hostPath, const QByteArray& bytes, unsigned newFileMode = 0666);

// Copies a regular file through a temporary file beside the target, keeping
// the source's permissions. Without overwrite an existing target fails with
// EEXIST and stays as it was; a read-only target is not replaced either.
// Returns 0 or an errno.
int copy(const QString& sourceHostPath, const QString& targetHostPath, bool overwrite);

// Creates the directory with mode 0700 (its missing parents as mkdir -p would,
// through the user's umask), so that what is put in it stays the user's; an
// existing directory is left as it is. Returns 0 or an errno.
int makePrivateDirectory(const QString& hostPath);
// Creates the directory and its missing parents as mkdir -p would (see
// newMode()). Returns 0 or an errno.
int makeDirectory(const QString& hostPath);

// The mode a new file or folder of the given mode gets in a folder: through
// the user's umask, except in the shared places of a machine-wide installation
// (MachineLayout), where the group gets what the owner gets and others get
// nothing, whatever the umask.
unsigned newMode(const QString& hostFolder, unsigned mode);
// Gives an existing file or folder that the programs made in a shared place of
// a machine-wide installation its mode there (newMode()); elsewhere it stays
// as made. Returns 0 or an errno.
int shareIfInSharedPlace(const QString& hostPath, unsigned mode);

// How long DirectoryLock waits for another process to let go.
constexpr int kLockTimeoutMs = 5000;

// An inter-process lock on the directory that holds a file: exclusive for a
// writer, shared for a reader. Held from construction to destruction; ok() is
// false when the directory cannot be opened (missing, no access), with the
// errno in error(), or when another process held the lock for the whole
// timeout (error() is EWOULDBLOCK).
class DirectoryLock
{
public:
    enum class Mode { Exclusive, Shared };
    explicit DirectoryLock(const QString& hostFilePath, int timeoutMs = kLockTimeoutMs);
    explicit DirectoryLock(const Location& location, Mode mode = Mode::Exclusive,
                           int timeoutMs = kLockTimeoutMs);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    bool ok() const { return FFd >= 0; }
    int error() const { return FError; }

private:
    void Take(int folder, Mode mode, int timeoutMs);

    int FFd = -1;
    int FError = 0;
};

// The reason of a failure for the user, in French ("le disque est plein", "un
// autre programme tient le fichier verrouillé", ...).
QString errorText(int error);
// The system's own text for an errno (as strerror gives it, but safe from any
// thread), the French reason for a refusal. Every text of the system's errors
// comes from here.
QString systemErrorText(int error);

// Whether a failure says more than "cannot write there": anything but a refused
// access or a missing place (a full disk, a lock held by another program, an
// input/output error, a file refused as planted).
bool worthExplaining(int error);

// Appends the bytes of a regular file to the end of an existing regular file
// and has them reach the disk. A failure cuts the target back to its former
// size, so that it is either as it was or complete; a target without any
// write permission bit is not touched (see writable()). Callers serialise
// with the directory's lock. Returns 0 or an errno.
int append(const QString& sourceHostPath, const QString& targetHostPath);

// Fault injection for tests: when set, the injector is asked before each
// replace(), create(), copy() and append() with the target and may make it
// fail with the errno it returns (0 lets it run).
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
