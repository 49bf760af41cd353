#include "app/Startup.h"

#include "app/Application.h"
#include "app/Form2.h"
#include "app/Interrupts.h"
#include "db/DBExpressConnection.h"
#include "tools/ToolClasses.h"
#include "ui/Progress.h"

#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace Startup {

TDBExpressConnection* CreateConnectionModule(TApplication& application)
{
    auto* module = new TDBExpressConnection(&application);
    application.AddOwned(module);
    DBExpressConnection = module;
    return module;
}

TForm2* CreateMainWindow(TApplication& application)
{
    auto* form = new TForm2(&application);
    application.AddOwned(form);
    Form2 = form;
    return form;
}

void CreateProgressWindow(TApplication& application)
{
    auto* progress = new TFProgress(&application);
    application.AddOwned(progress);
    FProgress = progress;
}

int RunWindowProgram()
{
    RegisterToolClasses();
    TApplication application;
    application.Initialize();
    // A termination signal ends the program as closing its window does; one
    // that comes during start-up is seen as soon as the first loop runs.
    std::unique_ptr<QSocketNotifier> signalWatch;
    if (Interrupts::Installed()) {
        signalWatch = std::make_unique<QSocketNotifier>(Interrupts::WakeDescriptor(), QSocketNotifier::Read);
        QObject::connect(signalWatch.get(), &QSocketNotifier::activated, &application, [&application] {
            char bytes[16];
            while (::read(Interrupts::WakeDescriptor(), bytes, sizeof bytes) > 0) {
            }
            application.Terminate();
        });
    }
    CreateConnectionModule(application);
    // The error list goes with the window; a program ended by a signal
    // leaves it on stderr, as the headless program prints it.
    QStringList listed;
    QObject::connect(CreateMainWindow(application), &TForm2::FailureListed, &application,
                     [&listed](const QString& line) { listed << line; });
    CreateProgressWindow(application);
    if (Interrupts::Received())
        application.Terminate();
    const int code = application.Run();
    if (Interrupts::Received()) {
        for (const QString& line : std::as_const(listed))
            std::fputs(qUtf8Printable(line + u'\n'), stderr);
        std::fflush(stderr);
    }
    return code;
}

} // namespace Startup
