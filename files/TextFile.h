#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <functional>
#include <sys/types.h>

// The framework's buffered text file, for writing: bound to a Windows-form
// path without opening it, created or opened for appending, written into a
// buffer as Windows-1252 text with CR LF line ends (or, when asked, as UTF-8
// with LF line ends), and written out on demand.
//
// Writes into the buffer fail only when the file is not open for writing, and
// then before anything is buffered; they never write out on their own. So a
// sequence of writes either buffers all of its text or none of it, and only
// Flush() and Close() touch the file.
//
// While the file is open it holds a shared advisory lock (flock): other
// handles may read it and may open it the same way (two writers append without
// overwriting each other), but an exclusive lock, as FileSizeOf takes, is
// refused until it is closed.
//
// In a folder that other users may write, a link or a file with other names
// put there is never opened (see HostFile::Location): the open fails with the
// reason in French.
//
// Every failure raises EInOutError with the system's text for the error and
// its number.
class TTextFile
{
public:
    enum class State { Unbound, Closed, Output };
    // How texts become bytes: the framework's Windows-1252 with CR LF line
    // ends, or UTF-8 with LF line ends for a file read with a Linux system's
    // own tools.
    enum class Format { Windows1252, Utf8 };

    TTextFile() = default;
    ~TTextFile(); // closes quietly
    TTextFile(const TTextFile&) = delete;
    TTextFile& operator=(const TTextFile&) = delete;

    // Binds the file to a path; nothing is opened or checked. A file still
    // open is closed first, quietly.
    void Assign(const QString& windowsPath);
    // Creates the file, or empties an existing one, and opens it for writing.
    // Closes it first when it is open.
    void Rewrite();
    // Opens an existing file for writing at its end; a missing file fails.
    // Closes it first when it is open.
    void Append();
    void Write(QStringView text);
    void WriteLn(QStringView text); // the text, then CR LF
    // Writes the buffer out to the file (to the system, not to the disk).
    // What a failed write-out could not write is dropped, so that a text
    // reported as failed never reaches the file later, and what it wrote
    // before the failure is taken back out of the file.
    void Flush();
    // Writes the buffer out, then closes. The file is closed even when the
    // write-out fails; that failure is raised afterwards.
    void Close();

    // For the texts written from now on; kept across Assign, Rewrite and Append.
    void SetFormat(Format format) { FFormat = format; }
    Format format() const { return FFormat; }

    State state() const { return FState; }
    const QString& FileName() const { return FFileName; }

    // Fault injection for tests: asked before each open and each write-out
    // with the host path; a non-zero errno makes that step fail with it.
    enum class Operation { Open, WriteOut };
    using Injector = std::function<int(Operation operation, const QString& hostPath)>;
    static void setInjector(Injector injector);

private:
    void Open(bool truncate);
    void RequireOutput() const;
    void Put(QStringView text);
    int WriteOut(); // 0 or the errno; the buffer is empty afterwards
    void TakeBack(off_t start, off_t end);

    QString FFileName;
    State FState = State::Unbound;
    Format FFormat = Format::Windows1252;
    int FFd = -1;
    QByteArray FBuffer;
};
