#include "app/batch/BatchLog.h"

#include "app/batch/Console.h"
#include "base/Exception.h"
#include "files/HostFile.h"
#include "files/WinPath.h"
#include "tools/VexTextFile.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <limits>
#include <optional>
#include <unistd.h>

// The log component writing the journal's own format. An HTML journal starts
// with its head, also each time the component starts it again after an
// archive.
class JournalFile : public VexTextFile
{
public:
    explicit JournalFile(bool html) : FHtml(html)
    {
        SetTextFormat(TTextFile::Format::Utf8);
        SetaddDateTime(true);
    }

    void ArchiveAndRestart() override
    {
        VexTextFile::ArchiveAndRestart();
        Head();
    }

    void Head()
    {
        if (!FHtml)
            return;
        SetaddDateTime(false);
        try {
            WriteText(QStringLiteral("<!DOCTYPE html>\n<html lang=\"fr\">\n<meta charset=\"utf-8\">\n"
                                     "<title>Journal de CreationPortesMonnaiesBatch</title>\n"),
                      false);
        } catch (...) {
            SetaddDateTime(true);
            throw;
        }
        SetaddDateTime(true);
    }

private:
    bool FHtml;
};

namespace {

// The first bytes of the journal, read through the file layer (which refuses
// a link another user planted); nothing when it cannot be read.
std::optional<QByteArray> firstBytes(const QString& hostPath)
{
    const int fd = HostFile::openForReading(hostPath, nullptr);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes(512, Qt::Uninitialized);
    ssize_t n;
    do
        n = ::read(fd, bytes.data(), size_t(bytes.size()));
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0)
        return std::nullopt;
    bytes.resize(n);
    return bytes;
}

// Whether a journal's first bytes are of this format: an HTML head, or a
// first line that ends in LF alone (the earlier journals ended theirs in CR LF).
bool ownFormat(const QByteArray& start, bool html)
{
    if (html)
        return start.startsWith("<!DOCTYPE html>");
    const qsizetype end = start.indexOf('\n');
    return end <= 0 || start[end - 1] != '\r';
}

const QString WithoutJournal = QStringLiteral("le traitement continue sans journal");

} // namespace

BatchLog::BatchLog(const QString& hostPath, qint64 maxBytes)
{
    if (hostPath.isEmpty())
        return;
    FPath = QDir::cleanPath(QFileInfo(hostPath).absoluteFilePath());
    const QString suffix = QFileInfo(FPath).suffix().toLower();
    FHtml = suffix == u"htm" || suffix == u"html";
    FFile = std::make_unique<JournalFile>(FHtml);
    // The component's limit is an int: a larger one is as good as none.
    FFile->ApplyMaxLines(int(std::min<qint64>(maxBytes, std::numeric_limits<int>::max())));
    try {
        FFile->ApplyPathFileName(WinPath::fromHost(FPath));
    } catch (const std::exception& error) {
        Report(QStringLiteral("impossible de l'ouvrir"), error, WithoutJournal);
        FFile.reset();
        return;
    }
    const std::optional<QByteArray> start = firstBytes(FPath);
    try {
        // The component measures the file every few hundred texts; a run
        // writes a few lines only, so the journal is measured at each start.
        if (!start || start->isEmpty() || ownFormat(*start, FHtml))
            FFile->CheckFileSize();
        else
            FFile->ArchiveAndRestart();
    } catch (const std::exception& error) {
        // The journal keeps its lines and goes on growing; nothing is lost.
        Report(QStringLiteral("impossible de l'archiver"), error,
               QStringLiteral("il continue dans le même fichier"));
    }
    try {
        if (start && start->isEmpty())
            FFile->Head();
    } catch (const std::exception& error) {
        Report(QStringLiteral("impossible d'y écrire"), error, WithoutJournal);
        FFile.reset();
    }
}

BatchLog::~BatchLog() = default;

void BatchLog::Line(const QString& text)
{
    if (!FFile)
        return;
    try {
        // The component writes an HTML journal's texts as markup: a database
        // message holding '<' or '&' must stay text. Each line of an HTML
        // journal keeps a line of the file, for grep.
        if (FHtml)
            FFile->WriteText(text.toHtmlEscaped() + u'\n', true);
        else
            FFile->WriteText(text, true);
    } catch (const std::exception& error) {
        Report(QStringLiteral("impossible d'y écrire"), error, WithoutJournal);
        FFile.reset(); // closes quietly
    }
}

// The file layer's failures in French; the others (an archive the system
// refused to copy) in the words they came with.
void BatchLog::Report(const QString& what, const std::exception& error, const QString& then)
{
    QString reason;
    if (const auto* io = dynamic_cast<const EInOutError*>(&error); io && io->ErrorCode() != 0)
        reason = HostFile::errorText(io->ErrorCode());
    else if (const auto* own = dynamic_cast<const Exception*>(&error))
        reason = own->Message();
    else
        reason = QString::fromUtf8(error.what());
    Console::Err(QStringLiteral("Journal « %1 » : %2 (%3) ; %4.").arg(FPath, what, reason, then));
}
