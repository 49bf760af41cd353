#pragma once

#include <QApplication>
#include <memory>

// The window program's QApplication. Qt aborts the process when it cannot
// reach a display; here the program says so in French instead, names the
// program that runs without windows, and exits with 2 (the job could not run).
std::unique_ptr<QApplication> OpenWindowApplication(int& argc, char** argv);

// What the operator reads when no display can be reached.
QString NoDisplayMessage(const QString& program);
