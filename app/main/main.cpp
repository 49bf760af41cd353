#include "app/Startup.h"
#include "app/WindowApplication.h"

// The window program reads no command line: Qt gets the program name only.
int main(int, char** argv)
{
    int argc = 1;
    char* args[] = {argv[0], nullptr};
    const auto qapp = OpenWindowApplication(argc, args);
    return Startup::RunWindowProgram();
}
