#include <QApplication>
#include <QFileInfo>

#include "app/batch/BatchOptions.h"
#include "app/batch/BatchRun.h"
#include "app/batch/Console.h"
#include "app/batch/ModalPrinter.h"

// The wallet job without windows, for scheduled and remote runs.
int main(int argc, char** argv)
{
    // The message windows are widgets even when nobody sees them; they need a
    // platform, never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);

    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const BatchOptions options = BatchOptions::Parse(QCoreApplication::arguments().mid(1));
    if (!options.error.isEmpty()) {
        Console::Err(options.error);
        Console::Err(QStringLiteral("« %1 --help » pour l'aide.").arg(program));
        return BatchCouldNotRun;
    }
    if (options.help) {
        Console::Out(BatchUsage(program).chopped(1));
        return BatchAllInserted;
    }
    ModalPrinter::Install();
    return RunBatch(options);
}
