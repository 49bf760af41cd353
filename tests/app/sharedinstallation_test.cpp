#include "config/IniKeyTable.h"
#include "support/ProgramRun.h"
#include "support/SharedInstallation.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

// One installation, several staff members: two members of one group share
// the installation's folder, as a machine-wide installation's group does. One
// of them puts links there to a file of the other's own; the other's runs
// (and root's) never write through them. A user outside the group is told
// why the configuration cannot be read.
namespace {

using namespace SharedInstallation;

QString quoted(const QString& path)
{
    return u'\'' + path + u'\'';
}

class SharedInstallationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString why = Ensure();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        place = std::make_unique<Place>();
        ASSERT_TRUE(place->ok());
        place->CopyPrograms();
        victim = Get(Victim);
        intruder = Get(Intruder);
        bashrc = place->Home(victim) + QStringLiteral("/.bashrc");
        TestFiles::writeBytes(bashrc, precious);
        Own(bashrc, victim.uid, victim.gid, 0644);
    }

    // A shell command as the account; its exit code.
    int Shell(const Account& account, const QString& command)
    {
        QProcess process;
        place->Start(process, account, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        const ProgramRun::Output run = ProgramRun::Finish(process);
        EXPECT_EQ(run.exitCode, 0) << command.toStdString() << ": " << run.err.join('\n').toStdString();
        return run.exitCode;
    }

    ProgramRun::Output Run(const Account& account, const QString& program, const QStringList& arguments = {})
    {
        QProcess process;
        place->Start(process, account, program, arguments);
        return ProgramRun::Finish(process);
    }

    // The victim's file, and that nothing else appeared beside it.
    void ExpectUntouched()
    {
        EXPECT_EQ(TestFiles::readBytes(bashrc), precious);
        EXPECT_EQ(QDir(place->Home(victim)).entryList(QDir::Files | QDir::Hidden), QStringList{".bashrc"});
    }

    std::unique_ptr<Place> place;
    Account victim, intruder;
    const Account root{QStringLiteral("root"), 0, 0, {0}};
    QString bashrc;
    const QByteArray precious = "alias ll='ls -l'\n";
};

} // namespace

// The intruder replaces the shared configuration by a link to the victim's
// file: the victim's run, and root's, refuse it and say why.
TEST_F(SharedInstallationTest, AConfigurationPlantedAsALinkIsNeverWrittenThrough)
{
    Shell(intruder, QStringLiteral("ln -s %1 %2").arg(quoted(bashrc), quoted(place->SharedIni())));

    for (const Account& runner : {victim, root}) {
        SCOPED_TRACE(runner.name.toStdString());
        const ProgramRun::Output run = Run(runner, QStringLiteral("CreationPortesMonnaiesBatch"));
        EXPECT_EQ(run.exitCode, 2);
        const QString err = run.err.join('\n');
        EXPECT_TRUE(err.contains(place->SharedIni()) && err.contains(QStringLiteral("lien symbolique")))
            << err.toStdString();
        ExpectUntouched();
        EXPECT_TRUE(QFileInfo(place->SharedIni()).isSymLink());
    }
}

// The window program is open for a whole session: the intruder swaps the
// configuration for a link between its start and its end.
TEST_F(SharedInstallationTest, AConfigurationSwappedDuringAWindowRunIsNotWrittenThrough)
{
    TestFiles::writeBytes(place->SharedIni(), QByteArray());
    Own(place->SharedIni(), intruder.uid, GroupId(), 0660);
    QProcess window;
    place->Start(window, victim, QStringLiteral("CreationPortesMonnaies"));
    ASSERT_TRUE(window.waitForStarted());
    // The opening writes every missing key, the last one last; then the store
    // leaves the file alone until the end.
    const QByteArray lastKey = QByteArray(IniKeyTable().back().Key) + '=';
    while (!TestFiles::readBytes(place->SharedIni()).contains(lastKey)) {
        ASSERT_EQ(window.state(), QProcess::Running) << window.readAllStandardError().toStdString();
        window.waitForFinished(20);
    }
    Shell(intruder, QStringLiteral("cd %1 && mv VerbaneCSv2.ini before.ini && ln -s %2 VerbaneCSv2.ini")
                        .arg(quoted(place->Shared()), quoted(bashrc)));

    ::kill(pid_t(window.processId()), SIGTERM);
    const ProgramRun::Output run = ProgramRun::Finish(window);
    EXPECT_EQ(run.exitCode, 0);
    const QString err = run.err.join('\n');
    EXPECT_TRUE(err.contains(QStringLiteral("Impossible d'écrire dans Z:")) &&
                err.contains(QStringLiteral("lien symbolique")))
        << err.toStdString();
    ExpectUntouched();
}

// The journal a run is asked to keep in the shared folder, and the archive it
// makes of it, planted as links by the intruder.
TEST_F(SharedInstallationTest, AJournalOrItsArchivePlantedAsALinkIsNeverWritten)
{
    TestFiles::writeBytes(place->SharedIni(), QByteArray());
    Own(place->SharedIni(), 0, GroupId(), 0660);
    const QString journal = place->Shared() + QStringLiteral("/journal.log");
    Shell(intruder, QStringLiteral("ln -s %1 %2").arg(quoted(bashrc), quoted(journal)));
    ProgramRun::Output run = Run(victim, QStringLiteral("CreationPortesMonnaiesBatch"), {"--log", journal});
    QString err = run.err.join('\n');
    EXPECT_TRUE(err.contains(QStringLiteral("Journal « %1 »").arg(journal)) &&
                err.contains(QStringLiteral("lien symbolique")) &&
                err.contains(QStringLiteral("sans journal")))
        << err.toStdString();
    ExpectUntouched();

    // A real journal past its limit, and links where its archive goes (this
    // minute and the next ones, should the run start a little later).
    QStringList plants{
        QStringLiteral("rm %1 && printf 'une ligne\\r\\n' >%1 && chmod 660 %1").arg(quoted(journal))};
    const QDateTime now = QDateTime::currentDateTime();
    for (int minute = 0; minute < 3; ++minute)
        plants << QStringLiteral("ln -s %1 %2/Save_%3_journal.log")
                      .arg(quoted(bashrc), quoted(place->Shared()),
                           now.addSecs(60 * minute).toString(QStringLiteral("ddMMyy_hh'H'mm")));
    Shell(intruder, plants.join(QStringLiteral(" && ")));
    run = Run(victim, QStringLiteral("CreationPortesMonnaiesBatch"), {"--log", journal, "--log-max", "5"});
    err = run.err.join('\n');
    EXPECT_TRUE(err.contains(QStringLiteral("Journal « %1 » : impossible de l'archiver").arg(journal)) &&
                err.contains(QStringLiteral("lien symbolique")))
        << err.toStdString();
    const QByteArray kept = TestFiles::readBytes(journal);
    EXPECT_TRUE(kept.startsWith("une ligne\r\n")) << "not emptied when its archive is refused";
    EXPECT_TRUE(kept.contains("Début : ")) << "the journal goes on in the same file";
    ExpectUntouched();
}

// A user outside the group reads the real cause, in French: the file, that
// it cannot be read, and nothing of a fallback server the user never asked for.
TEST_F(SharedInstallationTest, AUserOutsideTheGroupIsToldWhyTheConfigurationCannotBeRead)
{
    const QByteArray configuration = "[General]\r\nBaseName=C:\\VerbaneCSv2\\database\\data.gdb\r\n";
    TestFiles::writeBytes(place->SharedIni(), configuration);
    Own(place->SharedIni(), 0, GroupId(), 0660);
    const Account outsider = Get(Outsider);

    const ProgramRun::Output run = Run(outsider, QStringLiteral("CreationPortesMonnaiesBatch"));

    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, QStringList{});
    ASSERT_FALSE(run.err.isEmpty());
    const QString installPath = QStringLiteral("Z:") + QString(place->Shared()).replace(u'/', u'\\');
    EXPECT_EQ(run.err.first().toStdString(),
              QStringLiteral(
                  "le fichier %1\\VerbaneCSv2.ini (%2) ne peut pas être lu : l'utilisateur %3 n'a pas la "
                  "permission de lire ce fichier ou d'entrer dans son dossier.")
                  .arg(installPath, place->SharedIni(), Outsider)
                  .toStdString());
    const QString err = run.err.join('\n');
    for (const char* foreign : {"localhost", "Unable", "network", "n'existe pas"})
        EXPECT_FALSE(err.contains(QLatin1String(foreign))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Aucune connexion à la base"))) << err.toStdString();
    EXPECT_EQ(TestFiles::readBytes(place->SharedIni()), configuration);
}
