#pragma once

#include <QString>

// The version of the programs, from the build (the top CMakeLists.txt).
QString ProgramVersion();

// The line both programs print for --version: "<program> <version>".
QString VersionLine(const QString& programName);
