#include "app/Application.h"
#include "app/Form2.h"
#include "app/Startup.h"
#include "db/DBExpressConnection.h"
#include "db/TSQLConnection.h"
#include "platform/Controls.h"
#include "platform/ModalSeam.h"
#include "support/FbTestDatabase.h"
#include "support/ProgramRun.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <gtest/gtest.h>

// Two runs on one embedded database: the engine keeps the file to the first
// process, and the second says so plainly instead of the engine's I/O error.
namespace {

using namespace ProgramRun;

const QString InUse = QStringLiteral("est déjà ouverte par un autre programme de ce poste");

// Starts a headless run and waits until it has done a part of its inserts.
bool StartRunning(QProcess& process)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(BatchProgram(), {QStringLiteral("--progress")});
    if (!process.waitForStarted())
        return false;
    static const QRegularExpression started(QStringLiteral("Insertions : [1-9]\\d* / "));
    QByteArray err;
    process.setReadChannel(QProcess::StandardError);
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(50);
        err += process.readAllStandardError();
        if (started.match(QString::fromUtf8(err)).hasMatch())
            return true;
    }
    return false;
}

class TwoRuns : public ::testing::Test
{
protected:
    TwoRuns()
    {
        db.SetParameters("2024", "2");
        db.AddPersons(1, persons);
        SlowInserts(db); // the first run is still at work when the second comes
        Configure(db);
    }
    ~TwoRuns() override
    {
        ModalSeam::clear();
        QFile::remove(IniHostPath());
    }

    void ExpectEveryoneServedOnce()
    {
        EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 2 * persons);
        EXPECT_EQ(db.Count("select count(*) from (select individu from PORTE_MONNAIE group by individu "
                           "having count(*) <> 2)"),
                  0);
    }

    const int persons = 2000;
    FbTestDatabase db{"tworuns"};
};

} // namespace

TEST_F(TwoRuns, TheSecondHeadlessRunRefusesToStart)
{
    QProcess first;
    ASSERT_TRUE(StartRunning(first));

    const Output second = RunBatch();
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_EQ(second.out, QStringList{});
    ASSERT_FALSE(second.err.isEmpty());
    EXPECT_TRUE(second.err.last().contains(InUse)) << second.err.join('\n').toStdString();
    EXPECT_TRUE(second.err.last().contains(db.Location())) << second.err.last().toStdString();
    EXPECT_FALSE(second.err.join('\n').contains("I/O error")) << "the engine's own words stay out";

    const Output firstRun = Finish(first);
    EXPECT_EQ(firstRun.exitCode, 0);
    ExpectEveryoneServedOnce();
}

TEST_F(TwoRuns, TheWindowShowsTheRefusalInItsErrorBox)
{
    QProcess headless;
    ASSERT_TRUE(StartRunning(headless));

    QString shown;
    {
        TApplication application;
        application.Initialize();
        Startup::CreateConnectionModule(application);
        TForm2* form = Startup::CreateMainWindow(application);
        Startup::CreateProgressWindow(application);
        form->show();
        ModalSeam::queue([&](QDialog& box) {
            shown = box.objectName() + QStringLiteral(": ") + static_cast<QMessageBox&>(box).text();
            box.done(QMessageBox::Ok);
        });
        form->Button1->click();
        EXPECT_EQ(form->Memo1->Lines().ToList(), QStringList{QStringLiteral("Erreurs :")});
        EXPECT_FALSE(DBExpressConnection->Database->Connected());
    }
    EXPECT_TRUE(shown.startsWith(QStringLiteral("ErrorBox: La base "))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(InUse)) << shown.toStdString();

    EXPECT_EQ(Finish(headless).exitCode, 0);
    ExpectEveryoneServedOnce();
}
