#pragma once

#include <QByteArray>
#include <QString>
#include <cstdlib>

// Drives the test server through scripts/firebird-server.sh (stop, kill,
// start), with the port and pid file the test command exported.
namespace FbTestServer {

inline QString SkipReason()
{
    if (qEnvironmentVariableIsEmpty("VERBANECSV2_TEST_SERVER") ||
        qEnvironmentVariableIsEmpty("VERBANECSV2_TEST_SERVER_DIR"))
        return QStringLiteral(
            "no test server: run scripts/test.sh, which starts one and sets VERBANECSV2_TEST_SERVER*");
    if (qEnvironmentVariableIsEmpty("VCS_SOURCE_DIR"))
        return QStringLiteral("VCS_SOURCE_DIR is not set (run through ctest)");
    return QString();
}

// Runs one function of the script (fb_server_stop, fb_server_kill,
// fb_server_start); true when it succeeded.
inline bool Run(const char* function)
{
    const QByteArray script = qgetenv("VCS_SOURCE_DIR") + "/scripts/firebird-server.sh";
    QByteArray quoted = script;
    quoted.replace('\'', "'\\''");
    const QByteArray command =
        "bash -c '. \"$0\" >/dev/null && " + QByteArray(function) + " >/dev/null' '" + quoted + "'";
    return std::system(command.constData()) == 0;
}

// Starts the server again at the end of a test, whatever happened in it.
struct RunningAtEnd
{
    ~RunningAtEnd() { Run("fb_server_start"); }
};

} // namespace FbTestServer
