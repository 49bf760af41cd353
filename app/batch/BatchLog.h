#pragma once

#include <QString>
#include <memory>

class VexTextFile;

// The run's journal (--log): stamped lines appended to a file through the
// suite's log component, plain or HTML after the file's name, archived beside
// it once larger than the limit. A journal that cannot be written is reported
// once on stderr and then left alone: the run goes on and keeps its result.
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
    void Broken(const QString& message);

    QString FPath;
    bool FHtml = false;
    std::unique_ptr<VexTextFile> FFile;
};
