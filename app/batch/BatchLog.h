#pragma once

#include <QString>
#include <memory>

class JournalFile;

// The run's journal (--log): stamped lines appended to a file through the
// suite's log component, plain or HTML after the file's name, archived beside
// it once larger than the limit. The journal is read on the machine that runs
// the job, with its own tools (cat, less, grep, a browser): UTF-8 with LF line
// ends, and an HTML journal starts with a head that says so. A journal of an
// earlier version (Windows-1252, CR LF) is archived as it is at the first run,
// so that no file mixes the two.
//
// A journal that cannot be written is reported once on stderr, with its full
// path, and then left alone: the run goes on and keeps its result.
class BatchLog
{
public:
    // An empty path: no journal, every call does nothing.
    BatchLog(const QString& hostPath, qint64 maxBytes);
    ~BatchLog();
    BatchLog(const BatchLog&) = delete;
    BatchLog& operator=(const BatchLog&) = delete;

    void Line(const QString& text);

private:
    void Report(const QString& what, const std::exception& error, const QString& then);

    QString FPath; // absolute
    bool FHtml = false;
    std::unique_ptr<JournalFile> FFile;
};
