#pragma once

#include <QString>
#include <optional>

// The window program reads no command line of its own; only --help and
// --version are answered, on stdout and before any window or display is
// needed. Every other argument is ignored, as it always was.
namespace WindowCommandLine {

// The text of --help.
QString Usage(const QString& programName);

// The exit code when the arguments asked for the help or the version (printed
// already), nothing when the window program must start.
std::optional<int> Answer(int argc, char** argv);

} // namespace WindowCommandLine
