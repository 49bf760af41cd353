#include "app/Startup.h"

#include <QApplication>

// The window program reads no command line: Qt gets the program name only.
int main(int, char** argv)
{
    int argc = 1;
    char* args[] = {argv[0], nullptr};
    QApplication qapp(argc, args);
    return Startup::RunWindowProgram();
}
