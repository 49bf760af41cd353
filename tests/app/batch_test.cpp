#include "app/Application.h"
#include "app/Form2.h"
#include "app/Startup.h"
#include "base/Cp1252.h"
#include "controls/Controls.h"
#include "controls/ModalSeam.h"
#include "files/Registry.h"
#include "files/WinPath.h"
#include "support/FbTestDatabase.h"
#include "support/ProgramRun.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <tuple>

// The headless program, run as the operator's scheduler runs it, on real
// embedded databases under this test's <root>.
namespace {

using namespace ProgramRun;

// Refuses the sub-service 2 wallet of person 2 with a message of the database.
void RefuseOneWallet(FbTestDatabase& db)
{
    db.Exec({"create exception PAS_DE_PORTE_MONNAIE 'Individu 2 refusé'",
             "create trigger REFUSE_2 for PORTE_MONNAIE before insert as begin "
             "if (new.individu = 2 and new.sous_service = 2) then exception PAS_DE_PORTE_MONNAIE; end"});
}

class Batch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(BatchProgram()).isExecutable()) << BatchProgram().toStdString();
    }
    void TearDown() override { QFile::remove(IniHostPath()); }
};

} // namespace

TEST_F(Batch, CreatesEveryWalletAndWritesTheConfigurationBack)
{
    FbTestDatabase db("allgood");
    db.SetParameters("2024", "2");
    db.AddPersons(1, 3);
    db.Exec("insert into PORTE_MONNAIE values (100, 3, 1, 1, 1, 2023, 0, 0)");
    Configure(db);

    const Output run = RunBatch();

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, QStringList{"Traitement terminé"});
    EXPECT_EQ(run.err, QStringList{});
    EXPECT_EQ(db.Wallets(), QStringList({"1|1|1|2|2024|1|1", "1|1|2|2|2024|1|1", "2|1|1|2|2024|1|1",
                                         "2|1|2|2|2024|1|1", "3|1|1|1|2023|0|0"}));
    const QString ini = Cp1252::decode(TestFiles::readBytes(IniHostPath()));
    EXPECT_TRUE(ini.contains("SQLDialect=3\r\n")) << "the saved keys are written back at the end";
    EXPECT_TRUE(ini.contains("BaseName=" + db.Location() + "\r\n"));

    const Output again = RunBatch();
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, QStringList{"Traitement terminé"});
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 5);
}

// One line per failed insert: person;sub-service;message on one line, the
// message quoted as a spreadsheet expects when it holds a ';' or a '"'.
TEST_F(Batch, PrintsOneLinePerFailedInsertAndExitsWithOne)
{
    FbTestDatabase db("somefail");
    db.SetParameters("2024", "2");
    db.AddPersons(1, 4);
    RefuseOneWallet(db);
    db.Exec({"create exception REFUS_3 'Individu 3 refusé ; dossier \"archivé\"'",
             "create trigger REFUSE_3 for PORTE_MONNAIE before insert as begin "
             "if (new.individu = 3 and new.sous_service = 1) then exception REFUS_3; end"});
    Configure(db);

    const Output run = RunBatch();

    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.out.size(), 3) << run.out.join('\n').toStdString();
    EXPECT_EQ(run.out.last(), "Traitement terminé");
    QStringList failures = run.out.mid(0, 2);
    failures.sort();
    const QString plain = failures[0];
    EXPECT_TRUE(plain.startsWith("2;2;exception ")) << plain.toStdString();
    EXPECT_TRUE(plain.contains(" | PAS_DE_PORTE_MONNAIE | Individu 2 refusé")) << plain.toStdString();
    EXPECT_FALSE(plain.contains('"'));
    const QString quoted = failures[1];
    EXPECT_TRUE(quoted.startsWith("3;1;\"exception ")) << quoted.toStdString();
    EXPECT_TRUE(quoted.contains(" | REFUS_3 | Individu 3 refusé ; dossier \"\"archivé\"\""))
        << quoted.toStdString();
    EXPECT_TRUE(quoted.endsWith('"'));
    // The two first fields as cut -d';' -f1,2 gives them, the message whole after them.
    EXPECT_EQ(quoted.section(';', 0, 1), "3;1");
    EXPECT_EQ(quoted.section(';', 2).count(';'), 1);
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 6) << "the other inserts went on";
}

TEST_F(Batch, ExitsWithTwoWhenTheJobCannotRun)
{
    {
        FbTestDatabase db("noparams");
        db.AddPersons(1, 2);
        db.Exec("drop table PARAMETRES_GENERAUX");
        Configure(db);

        const Output run = RunBatch();

        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, QStringList{}) << "no final message";
        ASSERT_FALSE(run.err.isEmpty());
        EXPECT_TRUE(run.err.join('\n').contains("PARAMETRES_GENERAUX")) << run.err.join('\n').toStdString();
        EXPECT_TRUE(run.err.last().endsWith('.')) << "the error box's full stop rule";
        EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 0);
    }
    {
        // No configuration file: the store's message is printed, the stored
        // settings (a server on this machine) are tried and fail.
        QFile::remove(IniHostPath());
        const Output run = RunBatch();
        EXPECT_EQ(run.exitCode, 2);
        ASSERT_FALSE(run.err.isEmpty());
        EXPECT_EQ(run.err.first(), "le fichier C:\\VerbaneCSv2\\VerbaneCSv2.ini n'existe pas.");
        EXPECT_TRUE(QFileInfo::exists(IniHostPath())) << "the store's saving made the file";
    }
}

TEST_F(Batch, DryRunListsThePersonsTheJobServesAndInsertsNothing)
{
    FbTestDatabase db("dryrun");
    db.SetParameters("2025", "1");
    db.AddPersons(10, 5);
    db.Exec({"insert into PORTE_MONNAIE values (1, 11, 1, 2, 1, 2024, 1, 1)",
             "insert into PORTE_MONNAIE values (2, 13, 1, 1, 1, 2024, 1, 1)",
             "set generator PORTE_MONNAIE to 2"});
    Configure(db);

    for (const char* option : {"--dry-run", "-n"}) {
        const Output run = RunBatch({option});
        EXPECT_EQ(run.exitCode, 0);
        QStringList listed = run.out;
        listed.sort();
        EXPECT_EQ(listed, QStringList({"10", "12", "14"}));
        EXPECT_TRUE(run.err.join('\n').contains("3 individu(s)")) << run.err.join('\n').toStdString();
        EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 2);
    }

    // The listing is exactly who the job serves.
    const Output listing = RunBatch({"--dry-run"});
    ASSERT_EQ(RunBatch().exitCode, 0);
    QStringList served = db.Rows("select distinct individu from PORTE_MONNAIE where annee = 2025");
    QStringList listed = listing.out;
    served.sort();
    listed.sort();
    EXPECT_EQ(listed, served);
}

TEST_F(Batch, ExplainsItselfAndRefusesWhatItDoesNotKnow)
{
    const Output help = RunBatch({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    const QString text = help.out.join('\n');
    for (const char* word : {"--dry-run", "--progress", "0", "1", "2", "individu;sous-service;message", "130",
                             "143", "129", "--commit-every N", "--incomplete", "--complete [--dry-run]",
                             "--log FICHIER", "--log-max OCTETS", "--version", "UTF-8"})
        EXPECT_TRUE(text.contains(word)) << word;
    EXPECT_FALSE(QFileInfo::exists(IniHostPath())) << "--help runs nothing";

    const struct
    {
        QStringList arguments;
        const char* said;
    } wrongs[] = {
        {{"--bogus"}, "--bogus"},
        {{"extra"}, "extra"},
        {{"--commit-every"}, "--commit-every"},
        {{"--commit-every", "0"}, "« 0 »"},
        {{"--commit-every=dix"}, "« dix »"},
        {{"--commit-every", "99999999999"}, "« 99999999999 »"},
        {{"--log"}, "--log"},
        {{"--log", "j.log", "--log-max", "-5"}, "« -5 »"},
        {{"--log", "j.log", "--log-max", "0"}, "« 0 »"},
        {{"--dry-run", "--incomplete"}, "--incomplete"},
        {{"--incomplete", "--commit-every", "10"}, "--commit-every"},
        {{"--complete", "--incomplete"}, "--complete et --incomplete"},
        {{"--complete", "--commit-every", "10"}, "--commit-every ne s'emploie pas avec --complete"},
    };
    for (const auto& wrong : wrongs) {
        const Output run = RunBatch(wrong.arguments);
        const std::string what = wrong.arguments.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, 2) << what;
        EXPECT_TRUE(run.err.join('\n').contains(QString::fromUtf8(wrong.said)))
            << what << ": " << run.err.join('\n').toStdString();
        EXPECT_EQ(run.out, QStringList{}) << what;
    }
    EXPECT_FALSE(QFileInfo::exists(IniHostPath())) << "a wrong command line runs nothing";
}

TEST_F(Batch, ShowsTheProgressWhenAsked)
{
    FbTestDatabase db("progress");
    db.SetParameters("2024", "2");
    db.AddPersons(1, 4);
    RefuseOneWallet(db);
    Configure(db);

    const Output run = RunBatch({"--progress"});

    EXPECT_EQ(run.exitCode, 1);
    ASSERT_FALSE(run.err.isEmpty());
    EXPECT_EQ(run.err.first(), "Insertions : 0 / 8 (0 %)");
    EXPECT_EQ(run.err.last(), "Insertions : 8 / 8 (100 %)") << "failed attempts count as done";
    EXPECT_EQ(RunBatch().err, QStringList{}) << "not a terminal, not asked: no progress";
}

// The window program's click and the headless program must leave the same
// rows and report the same errors on two copies of one database.
TEST_F(Batch, LeavesTheSameRowsAsAClickInTheWindowProgram)
{
    const auto prepare = [](FbTestDatabase& db) {
        db.SetParameters("2024", "3");
        db.AddPersons(1, 6);
        db.Exec({"insert into PORTE_MONNAIE values (1, 4, 1, 2, 1, 2023, 1, 1)",
                 "set generator PORTE_MONNAIE to 40"});
        RefuseOneWallet(db);
    };
    FbTestDatabase windowDb("window");
    FbTestDatabase batchDb("headless");
    prepare(windowDb);
    prepare(batchDb);

    QStringList memo;
    QString finalMessage;
    {
        Configure(windowDb);
        TApplication application;
        application.Initialize();
        Startup::CreateConnectionModule(application);
        TForm2* form = Startup::CreateMainWindow(application);
        Startup::CreateProgressWindow(application);
        form->show();
        ModalSeam::queue([&](QDialog& box) {
            finalMessage = static_cast<QMessageBox&>(box).text();
            box.done(QMessageBox::Ok);
        });
        form->Button1->click();
        memo = form->Memo1->Lines().ToList();
    }
    Configure(batchDb);
    const Output run = RunBatch();

    EXPECT_EQ(finalMessage, "Traitement terminé");
    const QString walletRows =
        "select ID, individu, service, sous_service, trimestre, annee, respect_regime, "
        "prepaiement from PORTE_MONNAIE order by ID";
    EXPECT_EQ(batchDb.Rows(walletRows), windowDb.Rows(walletRows));
    EXPECT_EQ(windowDb.Count("select count(*) from PORTE_MONNAIE"), 10);
    ASSERT_FALSE(memo.isEmpty());
    EXPECT_EQ(memo.first(), "Erreurs :");
    // The list keeps the database's message as it stands; the headless line
    // names the person and the sub-service before it.
    ASSERT_GE(memo.size(), 3) << "a message of several lines";
    EXPECT_EQ(run.out, QStringList({FailureLine("2", 2, memo.mid(1).join('\n')), "Traitement terminé"}));
    EXPECT_EQ(run.exitCode, 1);
}

// The demonstration: prepared once under <root>, served by the headless
// program, then left alone.
TEST_F(Batch, DemonstrationInstallationEndsWithEveryoneServed)
{
    const QString setup = qEnvironmentVariable("VCS_BUILD_DIR") + QStringLiteral("/app/demo/vcs_demo_setup");
    const auto runSetup = [&](const QStringList& arguments) {
        QProcess process;
        process.start(setup, arguments);
        EXPECT_TRUE(process.waitForFinished(300000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };

    runSetup({});
    EXPECT_TRUE(QFileInfo::exists(IniHostPath()));
    EXPECT_EQ(QFileInfo(IniHostPath()).size(), 0);
    EXPECT_EQ(runSetup({"--summary"}),
              "300 individus, 220 portes monnaies, 180 individus sans porte monnaie");
    const QString systemStore = WinPath::root() + "/system.reg";
    EXPECT_EQ(QFile::permissions(systemStore) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions{});

    const Output run = RunBatch();
    EXPECT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    EXPECT_EQ(run.out, QStringList{"Traitement terminé"});
    EXPECT_EQ(runSetup({"--summary"}), "300 individus, 580 portes monnaies, 0 individus sans porte monnaie");

    const QByteArray settings = TestFiles::readBytes(systemStore);
    EXPECT_TRUE(runSetup({}).contains("rien n'est préparé"));
    EXPECT_EQ(TestFiles::readBytes(systemStore), settings) << "the account settings stay as they were";
    EXPECT_EQ(runSetup({"--summary"}), "300 individus, 580 portes monnaies, 0 individus sans porte monnaie");
}

// Any run writes the install folder into the user's registry: the set-up
// looks in the folder named there (and at the default database), prepares
// the demonstration when nothing is there, and otherwise says what it found.
TEST_F(Batch, TheDemonstrationIsPreparedWhereTheRegistryPointsUnlessSomethingIsThere)
{
    const QString setup = qEnvironmentVariable("VCS_BUILD_DIR") + QStringLiteral("/app/demo/vcs_demo_setup");
    const auto runSetup = [&](const QStringList& arguments = {}) {
        QProcess process;
        process.start(setup, arguments);
        EXPECT_TRUE(process.waitForFinished(300000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    const auto clean = [] {
        QDir(WinPath::root() + "/drive_c").removeRecursively();
        for (const char* store : {"/user.reg", "/system.reg"})
            QFile::remove(WinPath::root() + QLatin1String(store));
    };
    clean();
    EXPECT_EQ(RunBatch().exitCode, 2) << "no installation yet";
    ASSERT_TRUE(TestFiles::readBytes(WinPath::root() + "/user.reg")
                    .contains("\"InstallPath\"=\"C:\\\\VerbaneCSv2\""));

    const QString database = WinPath::toHost("C:\\VerbaneCSv2\\database\\data.gdb");
    EXPECT_EQ(
        runSetup(),
        QStringLiteral("Installation de démonstration préparée : %1 et %2").arg(IniHostPath(), database));
    EXPECT_EQ(runSetup({"--summary"}),
              "300 individus, 220 portes monnaies, 180 individus sans porte monnaie");
    EXPECT_EQ(runSetup(),
              QStringLiteral("Installation présente (le fichier de configuration %1 existe, la base %2 "
                             "existe) : rien n'est préparé.")
                  .arg(IniHostPath(), database));

    // Another install folder, holding nothing, and no database: prepared there.
    {
        TRegistry registry;
        registry.SetRootKey(TRootKey::CurrentUser);
        ASSERT_TRUE(registry.OpenKey("\\software\\VerbaneCSv2", false));
        registry.WriteString("InstallPath", "C:\\Autre dossier");
    }
    ASSERT_TRUE(QFile::remove(database));
    const QString other = WinPath::toHost("C:\\Autre dossier\\VerbaneCSv2.ini");
    EXPECT_EQ(runSetup(),
              QStringLiteral("Installation de démonstration préparée : %1 et %2").arg(other, database));
    EXPECT_TRUE(QFileInfo::exists(other));
    const Output run = RunBatch();
    EXPECT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    EXPECT_EQ(runSetup({"--summary"}), "300 individus, 580 portes monnaies, 0 individus sans porte monnaie");
    clean();
}

TEST_F(Batch, PrintsWhatAWindowWouldShowAndGoesOn)
{
    FbTestDatabase db("messages");
    db.SetParameters("2024", "2");
    db.AddPersons(1, 1);
    Configure(db);
    {
        // The install directory stored with the wrong kind: the configuration
        // store shows its message window, then uses the default directory.
        TRegistry registry;
        registry.SetRootKey(TRootKey::CurrentUser);
        ASSERT_TRUE(registry.OpenKey("\\software\\VerbaneCSv2", true));
        registry.WriteInteger("InstallPath", 7);
    }

    const Output run = RunBatch();

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err,
              QStringList({"Impossible de lire la valeur du chemin d'installation dans la base de registre",
                           "La valeur par défaut est fixée à C:\\VerbaneCSv2", "",
                           "(Erreur : Type de données incorrect pour 'InstallPath')"}));
    EXPECT_EQ(run.out, QStringList{"Traitement terminé"});
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 2);
}

namespace {

// Persons with and without wallets, inserts refused by a trigger and by a check
// constraint, a message to quote: the same scenario for every mode compared.
void MixedScenario(FbTestDatabase& db, const QString& year)
{
    db.SetParameters(year, "2");
    db.AddPersons(1, 40);
    db.Exec(
        {"insert into PORTE_MONNAIE values (gen_id(PORTE_MONNAIE, 1), 5, 1, 1, 1, 2023, 0, 0)",
         "insert into PORTE_MONNAIE values (gen_id(PORTE_MONNAIE, 1), 6, 1, 2, 1, 2023, 0, 0)",
         "create exception REFUS 'Individu refusé ; dossier \"archivé\"'",
         "create trigger REFUSE for PORTE_MONNAIE before insert as begin "
         "if (mod(new.individu, 9) = 0 and new.sous_service = 2) then exception REFUS; end",
         "alter table PORTE_MONNAIE add constraint PAS_LE_13 check (individu <> 13 or sous_service <> 1)"});
}

} // namespace

// --commit-every N gives what the default run gives: the rows, wallet
// identifiers included, and every error line, in the same order; also when
// the parameters cannot go as numbers (a year left empty).
TEST_F(Batch, GroupedRunsLeaveTheDefaultRunsRowsAndLines)
{
    for (const QString year : {"2024", "null"}) {
        const auto runMode = [&](const QString& tag, const QStringList& arguments) {
            FbTestDatabase db("same_" + tag);
            MixedScenario(db, year);
            Configure(db);
            const Output run = RunBatch(arguments);
            return std::make_tuple(run, db.Rows("select * from PORTE_MONNAIE order by ID"));
        };
        const auto [reference, referenceRows] = runMode("default", {});
        EXPECT_EQ(reference.exitCode, 1) << year.toStdString();
        EXPECT_EQ(reference.out.last(), "Traitement terminé");
        if (year == "2024") {
            EXPECT_EQ(reference.out.size(), 6) << reference.out.join('\n').toStdString();
            EXPECT_EQ(referenceRows.size(), 2 + 2 * 38 - 5);
        } else {
            EXPECT_EQ(reference.out.size(), 2 * 38 + 1) << "every insert refused";
            EXPECT_TRUE(reference.out.first().contains("Token unknown"))
                << reference.out.first().toStdString();
        }
        for (const char* every : {"1", "7", "1000"}) {
            const auto [run, rows] = runMode(QStringLiteral("n%1").arg(every), {"--commit-every", every});
            EXPECT_EQ(run.exitCode, reference.exitCode) << every;
            EXPECT_EQ(run.out, reference.out) << "year " << year.toStdString() << ", every " << every;
            EXPECT_EQ(run.err, reference.err) << every;
            EXPECT_EQ(rows, referenceRows) << "year " << year.toStdString() << ", every " << every;
        }
    }
}

// --incomplete lists, read only, the persons whom a refused insert left with
// one wallet: the job never completes them.
TEST_F(Batch, IncompleteListsThePersonsLeftWithOneWallet)
{
    FbTestDatabase db("incomplete");
    MixedScenario(db, "2024");
    Configure(db);
    ASSERT_EQ(RunBatch().exitCode, 1);
    const QStringList before = db.Rows("select * from PORTE_MONNAIE order by ID");

    const Output run = RunBatch({"--incomplete"});

    EXPECT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    // 5 and 6 came with one wallet; 9, 18, 27, 36 lost their second; 13 its first.
    EXPECT_EQ(run.out, QStringList({"5", "6", "9", "13", "18", "27", "36"}));
    ASSERT_EQ(run.err.size(), 1);
    EXPECT_TRUE(run.err.first().startsWith("7 individu(s) ")) << run.err.first().toStdString();
    EXPECT_EQ(db.Rows("select * from PORTE_MONNAIE order by ID"), before) << "nothing is changed";
    EXPECT_EQ(RunBatch({"--dry-run"}).out, QStringList{}) << "the job itself has nobody left to serve";
}

// --complete gives the incomplete persons their missing wallet, with the
// job's lines for refusals and its exit codes; --dry-run shows what it would
// insert. The job's own persons (without any wallet) are not its business.
TEST_F(Batch, CompleteGivesTheIncompletePersonsTheirMissingWallet)
{
    FbTestDatabase db("complete");
    MixedScenario(db, "2024");
    Configure(db);
    ASSERT_EQ(RunBatch().exitCode, 1);
    db.AddPersons(41, 2); // without any wallet: the job's, not --complete's
    // 13's first wallet may come now; the trigger still refuses 9, 18, 27, 36.
    db.Exec("alter table PORTE_MONNAIE drop constraint PAS_LE_13");
    const QStringList before = db.Rows("select * from PORTE_MONNAIE order by ID");

    const Output dry = RunBatch({"--complete", "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err.join('\n').toStdString();
    EXPECT_EQ(dry.out, QStringList({"5;2", "6;1", "9;2", "13;1", "18;2", "27;2", "36;2"}));
    EXPECT_EQ(dry.err, QStringList{"7 individu(s) à compléter, 7 insertion(s) prévue(s) (année « 2024 », "
                                   "trimestre « 2 »), rien n'est inséré"});
    EXPECT_EQ(db.Rows("select * from PORTE_MONNAIE order by ID"), before) << "nothing is inserted";

    const QString journal = TestFiles::root() + "/complément.log";
    const Output run = RunBatch({"--complete", "--log", journal});

    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.out.size(), 5) << run.out.join('\n').toStdString();
    for (int i = 0; i < 4; ++i) {
        const QString person = QString::number(9 * (i + 1));
        EXPECT_TRUE(run.out[i].startsWith(person + ";2;\"exception ")) << run.out[i].toStdString();
        EXPECT_TRUE(run.out[i].contains(" | REFUS | Individu refusé ; dossier \"\"archivé\"\"")) << i;
    }
    EXPECT_EQ(run.out.last(), "Traitement terminé");
    EXPECT_EQ(
        db.Rows("select individu, sous_service, trimestre, annee from PORTE_MONNAIE where individu in "
                "(5, 6, 13) order by individu, sous_service"),
        QStringList({"5|1|1|2023", "5|2|2|2024", "6|1|2|2024", "6|2|1|2023", "13|1|2|2024", "13|2|2|2024"}));
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE where individu > 40"), 0);
    EXPECT_EQ(ServedTwice(db), 0);
    EXPECT_EQ(RunBatch({"--incomplete"}).out, QStringList({"9", "18", "27", "36"}));
    const QStringList logged =
        QString::fromUtf8(TestFiles::readBytes(journal)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(logged.size(), 6);
    EXPECT_TRUE(logged.first().endsWith("complément des individus incomplets, une validation par insertion"))
        << logged.first().toStdString();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(logged[i + 1].endsWith(" " + run.out[i])) << "the failure line as on stdout";
    EXPECT_TRUE(
        logged.last().endsWith("Fin : 7 individu(s) servi(s), 4 insertion(s) refusée(s), code de sortie 1"))
        << logged.last().toStdString();

    db.Exec("alter trigger REFUSE inactive");
    const Output last = RunBatch({"--complete"});
    EXPECT_EQ(last.exitCode, 0) << last.err.join('\n').toStdString();
    EXPECT_EQ(last.out, QStringList{"Traitement terminé"});
    EXPECT_EQ(RunBatch({"--incomplete"}).out, QStringList{});
    EXPECT_EQ(db.Count("select count(*) from (select individu from PORTE_MONNAIE group by individu "
                       "having count(*) <> 2)"),
              0);
    EXPECT_EQ(RunBatch({"--complete"}).out, QStringList{"Traitement terminé"})
        << "nobody left: nothing to do";
}

// --log appends a stamped journal of each run: a start line, the failure lines
// as on stdout, an end line with the counts and the exit code; HTML after the
// file's name; a journal that cannot be written never changes the run's result.
// It is read on this machine with its own tools: UTF-8 with LF line ends, an
// HTML journal saying so in its head.
TEST_F(Batch, KeepsAJournalOfEachRun)
{
    FbTestDatabase db("journal");
    db.SetParameters("2024", "2");
    db.AddPersons(1, 3);
    RefuseOneWallet(db);
    Configure(db);
    const QString folder = TestFiles::root() + "/journaux";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString plain = folder + "/création.log";

    const Output first = RunBatch({"--log", plain});
    ASSERT_EQ(first.exitCode, 1);
    const Output second = RunBatch({"--log=" + plain, "--commit-every", "2"});
    ASSERT_EQ(second.exitCode, 0);

    const QByteArray bytes = TestFiles::readBytes(plain);
    EXPECT_TRUE(bytes.endsWith("\n"));
    EXPECT_FALSE(bytes.contains('\r'));
    EXPECT_TRUE(bytes.contains("Début : ")) << "UTF-8";
    const QStringList lines = QString::fromUtf8(bytes).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
    // Each line starts with the stamp: the date, a blank, the time.
    static const QRegularExpression stamped(
        QStringLiteral("^\\S+.* \\d{1,2}:\\d{2}:\\d{2}.*? (Début|Fin|2;2;)"));
    for (const QString& line : lines)
        EXPECT_TRUE(stamped.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(lines[0].contains("Début : CreationPortesMonnaiesBatch ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("« " + db.Location() + " », une validation par insertion"));
    EXPECT_TRUE(lines[1].endsWith(" " + first.out.first())) << "the failure line as on stdout";
    EXPECT_TRUE(
        lines[2].endsWith("Fin : 3 individu(s) servi(s), 1 insertion(s) refusée(s), code de sortie 1"))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[3].endsWith("une validation tous les 2 individus")) << lines[3].toStdString();
    EXPECT_TRUE(
        lines[4].endsWith("Fin : 0 individu(s) servi(s), 0 insertion(s) refusée(s), code de sortie 0"))
        << lines[4].toStdString();

    // HTML: a head that declares UTF-8, then "<br>" before each text, one
    // line each, the database's texts kept as text.
    const QString Head = "<!DOCTYPE html>\n<html lang=\"fr\">\n<meta charset=\"utf-8\">\n"
                         "<title>Journal de CreationPortesMonnaiesBatch</title>\n";
    const QString html = folder + "/journal.HTML";
    db.Exec({"delete from PORTE_MONNAIE where individu = 2",
             "alter exception PAS_DE_PORTE_MONNAIE '<b>refusé</b> & co'"});
    ASSERT_EQ(RunBatch({"--log", html}).exitCode, 1);
    ASSERT_EQ(RunBatch({"--log", html, "--dry-run"}).exitCode, 0);
    const QString htmlText = QString::fromUtf8(TestFiles::readBytes(html));
    ASSERT_TRUE(htmlText.startsWith(Head)) << htmlText.toStdString();
    EXPECT_EQ(htmlText.count("<!DOCTYPE"), 1) << "one head, when the journal starts";
    const QStringList htmlLines = htmlText.mid(Head.size()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(htmlLines.size(), 5) << htmlText.toStdString();
    for (const QString& line : htmlLines)
        EXPECT_TRUE(line.startsWith("<br>") && !line.mid(4).contains("<br>")) << line.toStdString();
    EXPECT_TRUE(htmlLines[1].contains(" | PAS_DE_PORTE_MONNAIE | &lt;b&gt;refusé&lt;/b&gt; &amp; co |"))
        << htmlLines[1].toStdString();
    EXPECT_TRUE(
        htmlLines[2].endsWith("Fin : 1 individu(s) servi(s), 1 insertion(s) refusée(s), code de sortie 1"));

    // Past the limit the journal is archived beside itself at the next start;
    // an HTML journal starts again with its head.
    const Output archived = RunBatch({"--log", plain, "--log-max", "100", "--dry-run"});
    ASSERT_EQ(archived.exitCode, 0) << archived.err.join('\n').toStdString();
    const QStringList saves = QDir(folder).entryList({"Save_*_création.log"});
    ASSERT_EQ(saves.size(), 1) << QDir(folder).entryList().join(' ').toStdString();
    EXPECT_EQ(TestFiles::readBytes(folder + "/" + saves.first()), bytes);
    EXPECT_EQ(TestFiles::readBytes(plain).count('\n'), 2) << "started again";
    ASSERT_EQ(RunBatch({"--log", html, "--log-max", "100", "--dry-run"}).exitCode, 0);
    const QStringList htmlSaves = QDir(folder).entryList({"Save_*_journal.HTML"});
    ASSERT_EQ(htmlSaves.size(), 1) << QDir(folder).entryList().join(' ').toStdString();
    EXPECT_EQ(QString::fromUtf8(TestFiles::readBytes(folder + "/" + htmlSaves.first())), htmlText);
    const QString restarted = QString::fromUtf8(TestFiles::readBytes(html));
    EXPECT_TRUE(restarted.startsWith(Head + "<br>")) << restarted.toStdString();
    EXPECT_EQ(restarted.count("<br>"), 2);

    // A journal of an earlier version (Windows-1252, CR LF, HTML without a
    // head) is archived as it is, so that no file mixes the two.
    for (const QString name : {"ancien.log", "ancien.htm"}) {
        const QByteArray earlier = name.endsWith(".htm")
                                       ? QByteArray("<br>01/02/2025 10:00:00 D\xE9"
                                                    "but : ...<br>01/02/2025 10:00:01 Fin")
                                       : QByteArray("01/02/2025 10:00:00 D\xE9"
                                                    "but : ...\r\n01/02/2025 10:00:01 Fin\r\n");
        TestFiles::writeBytes(folder + "/" + name, earlier);
        ASSERT_EQ(RunBatch({"--log", folder + "/" + name, "--dry-run"}).exitCode, 0);
        const QStringList kept = QDir(folder).entryList({"Save_*_" + name});
        ASSERT_EQ(kept.size(), 1) << QDir(folder).entryList().join(' ').toStdString();
        EXPECT_EQ(TestFiles::readBytes(folder + "/" + kept.first()), earlier);
        const QString now = QString::fromUtf8(TestFiles::readBytes(folder + "/" + name));
        EXPECT_TRUE(now.startsWith(name.endsWith(".htm") ? Head + "<br>" : QString())) << now.toStdString();
        EXPECT_EQ(now.count("Début : "), 1) << now.toStdString();
        EXPECT_FALSE(now.contains('\r'));
    }

    // A journal that cannot be opened: said once on stderr, in French, with
    // its full path; the job goes on.
    const struct
    {
        QString given;
        QString full;
        QString reason;
    } unwritables[] = {
        {"absent/j.log", folder + "/absent/j.log", "dossier introuvable"},
        {"../journaux", folder, "c'est un dossier"},
    };
    for (const auto& u : unwritables) {
        db.Exec("delete from PORTE_MONNAIE where individu = 3");
        QProcess process;
        process.setWorkingDirectory(folder);
        process.start(BatchProgram(), {"--log", u.given});
        ASSERT_TRUE(process.waitForStarted());
        const Output unwritable = Finish(process);
        EXPECT_EQ(unwritable.exitCode, 0) << unwritable.err.join('\n').toStdString();
        EXPECT_EQ(unwritable.out, QStringList{"Traitement terminé"});
        EXPECT_EQ(unwritable.err, QStringList{"Journal « " + u.full + " » : impossible de l'ouvrir (" +
                                              u.reason + ") ; le traitement continue sans journal."});
        EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE where individu = 3"), 2);
    }
}

// A quote alone is enough for the message to be quoted: a spreadsheet reading
// the line would otherwise take the quote for the start of a field.
TEST_F(Batch, QuotesAMessageWithAQuoteAndNoSemicolon)
{
    FbTestDatabase db("quote");
    db.SetParameters("2024", "2");
    db.AddPersons(1, 2);
    db.Exec({"create exception REFUS_Q 'Dossier \"archivé\"'",
             "create trigger REFUSE_Q for PORTE_MONNAIE before insert as begin "
             "if (new.individu = 1 and new.sous_service = 1) then exception REFUS_Q; end"});
    Configure(db);

    const Output run = RunBatch();

    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.out.size(), 2) << run.out.join('\n').toStdString();
    const QString line = run.out.first();
    EXPECT_EQ(line.count(';'), 2) << "the two separators only";
    EXPECT_TRUE(line.startsWith("1;1;\"exception ")) << line.toStdString();
    EXPECT_TRUE(line.contains(" | REFUS_Q | Dossier \"\"archivé\"\"")) << line.toStdString();
    EXPECT_TRUE(line.endsWith('"')) << line.toStdString();
}

// A group whose commit the database refuses for its own reasons (here a
// trigger of the commit): the run says so in the database's words and what
// was undone, not that the link was lost; the groups before it are kept.
TEST_F(Batch, AGroupCommitRefusedSaysWhyAndWhatWasUndone)
{
    FbTestDatabase db("commitrefused");
    db.SetParameters("2024", "2");
    db.AddPersons(1, 10);
    db.Exec(
        {"create exception PAS_CE_GROUPE 'Groupe refusé par la base'",
         "create trigger REFUSE_COMMIT on transaction commit as begin "
         "if (exists(select 1 from PORTE_MONNAIE where individu = 7)) then exception PAS_CE_GROUPE; end"});
    Configure(db);

    const Output run = RunBatch({"--commit-every", "4"});

    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, QStringList{}) << "no insert was refused";
    const QString err = run.err.join('\n');
    EXPECT_TRUE(
        err.startsWith("La base a refusé de valider un groupe d'insertions : les 4 individu(s) du groupe "
                       "ne sont pas enregistrés, le groupe entier est annulé ; 4 individu(s) servi(s) et "
                       "enregistré(s) avant lui."))
        << err.toStdString();
    EXPECT_TRUE(err.contains("Groupe refusé par la base")) << err.toStdString();
    EXPECT_FALSE(err.contains("Liaison perdue")) << err.toStdString();
    EXPECT_EQ(db.Rows("select individu, count(*) from PORTE_MONNAIE group by individu"),
              QStringList({"1|2", "2|2", "3|2", "4|2"}));
}
