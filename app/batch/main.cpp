#include "app/Interrupts.h"
#include "app/Version.h"
#include "app/batch/BatchOptions.h"
#include "app/batch/BatchRun.h"
#include "app/batch/Console.h"
#include "app/batch/ModalPrinter.h"
#include "db/EngineEnvironment.h"
#include "tools/ToolClasses.h"

#include <QApplication>
#include <QFileInfo>
#include <csignal>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

// Qt's own notes about the session (a runtime directory a scheduled task never
// has) would be taken for the job's messages; only real warnings pass.
void filterQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg || message.startsWith(QLatin1String("QStandardPaths: ")))
        return;
    // Under a locale that is not UTF-8 (LC_ALL=C, an empty environment) Qt
    // switches to C.UTF-8 and says so (Qt 6.8): the program works in any
    // locale, names files in UTF-8 itself, and has nothing to ask of the user.
    if (message.startsWith(QLatin1String("Detected locale ")))
        return;
    Console::Err(message);
}

} // namespace

// The wallet job without windows, for scheduled and remote runs.
int main(int argc, char** argv)
{
    // Before any thread: these change what every later thread inherits.
    // A job started with an empty environment has no HOME: the libraries
    // below (the fonts of the message windows) would look for their files
    // under / instead of the account's home.
    if (qEnvironmentVariableIsEmpty("HOME"))
        if (const struct passwd* account = ::getpwuid(::geteuid()); account && account->pw_dir)
            ::setenv("HOME", account->pw_dir, 1);
    EngineEnvironment::PrepareLockFolder();
    Interrupts::Install();
    RegisterToolClasses();
    qInstallMessageHandler(filterQtMessages);
    // The message windows are widgets even when nobody sees them; they need a
    // platform, never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    EngineEnvironment::UseUtf8Characters();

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
    if (options.version) {
        Console::Out(VersionLine(program));
        return BatchAllInserted;
    }
    ModalPrinter::Install();
    const int code = RunBatch(options);
    // Everything is done (the person in progress finished, the summary
    // printed, the configuration written back): a shell script that ran the
    // program now sees it end by Ctrl-C and stops too.
    if (Interrupts::Received() == SIGINT)
        Interrupts::EndBySignal(SIGINT);
    return code;
}
