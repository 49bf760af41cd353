/*
 * Returns the build's VCS_VERSION text and prefixes it with a program name.
 */
#include "app/Version.h"

QString ProgramVersion()
{
    return QStringLiteral(VCS_VERSION);
}

QString VersionLine(const QString& programName)
{
    return programName + u' ' + ProgramVersion();
}
