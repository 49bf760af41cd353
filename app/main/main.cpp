#include "app/Interrupts.h"
#include "app/Startup.h"
#include "app/WindowApplication.h"
#include "platform/EngineEnvironment.h"

// The window program reads no command line: Qt gets the program name only.
int main(int, char** argv)
{
    // Before any thread: both change what every later thread inherits.
    EngineEnvironment::PrepareLockFolder();
    Interrupts::Install();
    int argc = 1;
    char* args[] = {argv[0], nullptr};
    const auto qapp = OpenWindowApplication(argc, args);
    EngineEnvironment::UseUtf8Characters();
    return Startup::RunWindowProgram();
}
