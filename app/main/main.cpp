#include "app/DesktopIdentity.h"
#include "app/Interrupts.h"
#include "app/Startup.h"
#include "app/WindowApplication.h"
#include "app/main/WindowCommandLine.h"
#include "db/EngineEnvironment.h"

// The window program reads no command line (--help and --version aside): Qt
// gets the program name only.
int main(int argCount, char** argv)
{
    if (const std::optional<int> answered = WindowCommandLine::Answer(argCount, argv))
        return *answered;
    // Before any thread: both change what every later thread inherits.
    EngineEnvironment::PrepareLockFolder();
    Interrupts::Install();
    int argc = 1;
    char* args[] = {argv[0], nullptr};
    const auto qapp = OpenWindowApplication(argc, args);
    EngineEnvironment::UseUtf8Characters();
    DesktopIdentity::Apply();
    return Startup::RunWindowProgram();
}
