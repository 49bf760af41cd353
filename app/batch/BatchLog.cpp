#include "app/batch/BatchLog.h"

#include "app/batch/Console.h"
#include "base/Exception.h"
#include "files/WinPath.h"
#include "tools/VexTextFile.h"

#include <QFileInfo>
#include <limits>

BatchLog::BatchLog(const QString& hostPath, qint64 maxBytes) : FPath(hostPath)
{
    if (hostPath.isEmpty())
        return;
    const QString suffix = QFileInfo(hostPath).suffix().toLower();
    FHtml = suffix == u"htm" || suffix == u"html";
    try {
        FFile = std::make_unique<VexTextFile>();
        FFile->SetaddDateTime(true);
        // The component's limit is an int: a larger one is as good as none.
        FFile->ApplyMaxLines(int(std::min<qint64>(maxBytes, std::numeric_limits<int>::max())));
        FFile->ApplyPathFileName(WinPath::fromHost(QFileInfo(hostPath).absoluteFilePath()));
        // The component measures the file every few hundred texts; a run
        // writes a few lines only, so the journal is measured at each start.
        FFile->CheckFileSize();
    } catch (const std::exception& error) {
        const auto* own = dynamic_cast<const Exception*>(&error);
        Broken(own ? own->Message() : QString::fromUtf8(error.what()));
    }
}

BatchLog::~BatchLog() = default;

void BatchLog::Line(const QString& text)
{
    if (!FFile)
        return;
    try {
        // The component writes an HTML journal's texts as markup: a database
        // message holding '<' or '&' must stay text.
        FFile->WriteText(FHtml ? text.toHtmlEscaped() : text, true);
    } catch (const std::exception& error) {
        const auto* own = dynamic_cast<const Exception*>(&error);
        Broken(own ? own->Message() : QString::fromUtf8(error.what()));
    }
}

void BatchLog::Broken(const QString& message)
{
    Console::Err(QStringLiteral("Journal « %1 » : %2 ; le traitement continue sans journal.").arg(FPath, message));
    FFile.reset(); // closes quietly
}
