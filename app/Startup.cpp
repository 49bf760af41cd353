#include "app/Startup.h"

#include "app/Application.h"
#include "app/Form2.h"
#include "db/DBExpressConnection.h"
#include "tools/ToolClasses.h"
#include "ui/Progress.h"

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
    CreateConnectionModule(application);
    CreateMainWindow(application);
    CreateProgressWindow(application);
    return application.Run();
}

} // namespace Startup
