/*
 * Runs the two built programs with --version, --help and -h, with every display variable removed,
 * and checks exit code, stdout and stderr. run() starts a program from under VCS_BUILD_DIR and
 * waits up to 60 seconds. The expected version is read from the top CMakeLists.txt under
 * VCS_SOURCE_DIR and compared with both ProgramVersion() and each program's output.
 */
#include "app/Version.h"
#include "files/WinPath.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

// --help and --version of both programs, run as built, with no display: they
// answer on stdout and touch nothing.
namespace {

struct Outcome
{
    // Stays -1 when the process did not start or finish in time; run() sets -2 for an abnormal
    // exit such as a crash.
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With these gone Qt finds no display, so a program that tried to open a window could not show
    // one.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    // The path is joined without a separator, which is why kWindow and kBatch begin with '/'.
    process.start(qEnvironmentVariable("VCS_BUILD_DIR") + program, arguments);
    Outcome result;
    if (!process.waitForStarted() || !process.waitForFinished(60000)) {
        ADD_FAILURE() << program.toStdString() << " did not run: " << process.errorString().toStdString();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

const QString kWindow = QStringLiteral("/app/main/CreationPortesMonnaies");
const QString kBatch = QStringLiteral("/app/batch/CreationPortesMonnaiesBatch");

// The version as the top CMakeLists.txt gives it: the one place it is written.
QString projectVersion()
{
    QFile file(qEnvironmentVariable("VCS_SOURCE_DIR") + QStringLiteral("/CMakeLists.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral(R"(project\(\w+ VERSION ([0-9.]+))"))
            .match(QString::fromUtf8(file.readAll()));
    // Without a match captured(1) is empty, which the test's ASSERT_FALSE turns into a failure.
    return match.captured(1);
}

} // namespace

TEST(CommandLine, BothProgramsTellTheirVersion)
{
    const QString version = projectVersion();
    ASSERT_FALSE(version.isEmpty());
    EXPECT_EQ(ProgramVersion(), version);
    for (const QString& program : {kWindow, kBatch}) {
        const Outcome r = run(program, {QStringLiteral("--version")});
        EXPECT_EQ(r.exitCode, 0) << program.toStdString();
        // section(u'/', -1) keeps the last path part, so version 1.2.0 expects
        // "CreationPortesMonnaiesBatch 1.2.0\n".
        EXPECT_EQ(r.out, program.section(u'/', -1) + u' ' + version + u'\n') << program.toStdString();
        EXPECT_EQ(r.err, QString()) << program.toStdString();
    }
}

TEST(CommandLine, TheWindowProgramExplainsItselfWithoutAWindow)
{
    for (const char* option : {"--help", "-h"}) {
        const Outcome r = run(kWindow, {QString::fromLatin1(option)});
        EXPECT_EQ(r.exitCode, 0) << option;
        for (const char* words : {"Usage : CreationPortesMonnaies", "Création des portes monnaies resto",
                                  "--version", "Code de sortie"})
            EXPECT_TRUE(r.out.contains(QString::fromUtf8(words))) << option << ": " << words;
        EXPECT_EQ(r.err, QString()) << option;
    }
    // Nothing ran: no configuration was read or written.
    EXPECT_FALSE(QFile::exists(WinPath::root() + QStringLiteral("/user.reg")));
}
