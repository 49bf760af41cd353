#pragma once

#include "base/Cp1252.h"
#include "files/WinPath.h"
#include "support/FbTestDatabase.h"
#include "support/TempRoot.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

// The built programs run as real processes, as a scheduler or an operator runs
// them, on the test's <root>. Header only: compiled into the tests that
// include it.
namespace ProgramRun {

inline QString BatchProgram()
{
    return qEnvironmentVariable("VCS_BUILD_DIR") + QStringLiteral("/app/batch/CreationPortesMonnaiesBatch");
}

inline QString WindowProgram()
{
    return qEnvironmentVariable("VCS_BUILD_DIR") + QStringLiteral("/app/main/CreationPortesMonnaies");
}

// The suite's configuration file in the default install directory.
inline QString IniHostPath()
{
    return WinPath::toHost(QStringLiteral("C:\\VerbaneCSv2\\VerbaneCSv2.ini"));
}

// The suite's configuration pointing at a database location.
inline void Configure(const QString& location, const QString& userName, const QString& password = QString(),
                      const QString& iniHostPath = IniHostPath())
{
    QString text = QStringLiteral("[General]\r\nBaseName=%1\r\nUserName=%2\r\n").arg(location, userName);
    if (!password.isEmpty())
        text += QStringLiteral("Password=%1\r\n").arg(password);
    TestFiles::writeBytes(iniHostPath, Cp1252::encode(text));
}

inline void Configure(const FbTestDatabase& db)
{
    Configure(db.Location(), db.UserName(), db.Password());
}

inline QStringList Lines(const QByteArray& bytes)
{
    QStringList out = QString::fromUtf8(bytes).split(u'\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

struct Output
{
    int exitCode = -1; // -2: ended by a signal
    int signal = 0;    // the signal that ended it
    QStringList out;
    QStringList err;

    // What a shell sees ($?): the exit code, or 128 plus the ending signal.
    int ShellStatus() const { return signal ? 128 + signal : exitCode; }
};

// Waits for a started process and gathers what it printed.
inline Output Finish(QProcess& process, int limitMs = 300000)
{
    Output run;
    if (!process.waitForFinished(limitMs)) {
        ADD_FAILURE() << "the program did not end: " << process.errorString().toStdString();
        process.kill();
        process.waitForFinished();
        return run;
    }
    // After a crash QProcess gives the signal as the exit code.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.signal = process.exitStatus() == QProcess::NormalExit ? 0 : process.exitCode();
    run.out = Lines(process.readAllStandardOutput());
    run.err = Lines(process.readAllStandardError());
    return run;
}

// Reads what a running program prints on one channel, as it comes, into
// `bytes`, until `found` holds for all that was read: true, or false when the
// program ended first.
template <class Found>
bool ReadUntil(QProcess& process, QProcess::ProcessChannel channel, QByteArray& bytes, Found found,
               int limitMs = 120000)
{
    const QDeadlineTimer deadline(limitMs);
    process.setReadChannel(channel);
    for (;;) {
        if (found(QString::fromUtf8(bytes)))
            return true;
        if (process.state() == QProcess::NotRunning || deadline.hasExpired())
            return false;
        process.waitForReadyRead(50);
        bytes += channel == QProcess::StandardError ? process.readAllStandardError()
                                                    : process.readAllStandardOutput();
    }
}

// The share of the inserts done that a headless run's last progress line
// ("Insertions : n / N (p %)", --progress) gives; -1 before the first one.
inline int ProgressPercent(const QString& err)
{
    static const QRegularExpression line(QStringLiteral("Insertions : \\d+ / \\d+ \\((\\d+) %\\)"));
    int percent = -1;
    for (QRegularExpressionMatchIterator i = line.globalMatch(err); i.hasNext();)
        percent = i.next().captured(1).toInt();
    return percent;
}

inline Output Run(const QString& program, const QStringList& arguments = {},
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "the program did not start: " << process.errorString().toStdString();
        return Output();
    }
    return Finish(process);
}

inline Output RunBatch(const QStringList& arguments = {},
                       const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    return Run(BatchProgram(), arguments, environment);
}

// A busy database: each wallet insert takes a moment (about a millisecond),
// so that a run of some thousands of persons lasts seconds, long enough to be
// watched, interrupted or met by another run on any machine.
inline void SlowInserts(FbTestDatabase& db)
{
    db.Exec(QStringLiteral("create trigger BUSY for PORTE_MONNAIE before insert as declare i integer = 0; "
                           "begin while (i < 20000) do i = i + 1; end"));
}

// Persons holding two wallets of one sub-service: never any, whatever
// happened to a run.
inline int ServedTwice(FbTestDatabase& db)
{
    return db.Count(
        "select count(*) from (select individu from PORTE_MONNAIE group by individu, sous_service "
        "having count(*) > 1)");
}

// Persons holding a number of wallets other than two.
inline int HalfServed(FbTestDatabase& db)
{
    return db.Count("select count(*) from (select individu from PORTE_MONNAIE group by individu "
                    "having count(*) <> 2)");
}

// A failed insert's line as the headless program prints it, for a message
// without ';' or '"'.
inline QString FailureLine(const QString& person, int subService, QString message)
{
    message.replace(QStringLiteral("\n-"), QStringLiteral(" | "));
    message.replace(u'\n', QStringLiteral(" | "));
    return person + u';' + QString::number(subService) + u';' + message;
}

} // namespace ProgramRun
