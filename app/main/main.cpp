#include "app/Startup.h"
#include "app/main/WindowCommandLine.h"

#include <QApplication>

// The window program reads no command line (--help and --version aside): Qt
// gets the program name only.
int main(int argCount, char** argv)
{
    if (const std::optional<int> answered = WindowCommandLine::Answer(argCount, argv))
        return *answered;
    int argc = 1;
    char* args[] = {argv[0], nullptr};
    QApplication qapp(argc, args);
    return Startup::RunWindowProgram();
}
