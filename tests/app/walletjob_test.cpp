/*
 * Tests the wallet jobs (CreateMissingWallets, CreateMissingWalletsInGroups,
 * CompleteIncompletePersons) against a real test database, with each test building its own
 * persons, wallets, triggers or constraints and then checking the PORTE_MONNAIE rows, the
 * generator's value and the error lines. The fixture sets the current year and quarter and puts
 * one line into the error list before any run. That lets the tests prove a run appends to the list
 * and leaves earlier lines alone. Triggers that read mon$statements capture the exact SQL text the
 * job sent, and the generator's value counts insert attempts, refused ones included. Hooks let
 * tests ask for a stop or a cut at a chosen attempt.
 */
#include "app/WalletJob.h"
#include "db/EDatabaseError.h"
#include "db/TZorClientDataSet.h"
#include "support/FbTestConnection.h"
#include "support/FbTestDatabase.h"

#include <gtest/gtest.h>

namespace {

// Persons with no wallet at all: the left join leaves p.id null only when no PORTE_MONNAIE row
// matches. The refusal test reads this query's order to check the order of the job's error lines.
const QString PersonsQuery = " select i.id as individu, p.id, p.sous_service from   INDIVIDU i left join "
                             "PORTE_MONNAIE p on p.individu = i.id  where (p.id is null)";

// A wallet row as db.Wallets() gives it, without the ID:
// person|service|sub-service|quarter|year|1|1. For example, wallet(5, 2) gives "5|1|2|2|2024|1|1";
// the defaults match the fixture's parameters.
QString wallet(int person, int subService, const QString& quarter = "2", const QString& year = "2024")
{
    return QStringLiteral("%1|1|%2|%3|%4|1|1").arg(person).arg(subService).arg(quarter, year);
}

// Shares its name with the test suite, so every TEST_F below gets this fixture.
class WalletJob : public ::testing::Test
{
protected:
    WalletJob()
    {
        db.SetParameters("2024", "2");
        // Seeded so a test can check that a run appends to the list: NewErrors() skips this line.
        errors.Add("earlier line");
    }

    // The datasets the job makes are children of owner, so tests can count them through it.
    void Run() { CreateMissingWallets(&owner, connection, errors); }
    QStringList NewErrors() const { return errors.Lines().mid(1); }

    FbTestDatabase db;
    QObject owner;
    // Depends on declaration order: db and owner are built before this initializer uses them.
    TSQLConnection* connection = NewTestConnection(&owner, db);
    TStringList errors;
};

} // namespace

// Persons 3 and 4 already own one wallet each, so the job leaves them alone; only persons 1, 2 and
// 5 get two wallets.
TEST_F(WalletJob, GivesTwoWalletsToEveryPersonWithoutAny)
{
    db.AddPersons(1, 5);
    db.Exec({"insert into PORTE_MONNAIE values (100, 3, 1, 2, 4, 2019, 0, 0)",
             "insert into PORTE_MONNAIE values (101, 4, 7, 1, 1, 2023, 0, 0)"});
    // Moves the generator far from the existing IDs, so the new wallets are easy to tell apart.
    db.Exec("set generator PORTE_MONNAIE to 500");

    Run();

    EXPECT_EQ(errors.Lines(), QStringList{"earlier line"});
    EXPECT_EQ(db.Wallets(),
              QStringList({wallet(1, 1), wallet(1, 2), wallet(2, 1), wallet(2, 2), "3|1|2|4|2019|0|0",
                           "4|7|1|1|2023|0|0", wallet(5, 1), wallet(5, 2)}));
    // Three persons × two wallets = 6 IDs, from 501 to 506.
    EXPECT_EQ(db.Rows("select min(ID), max(ID), count(*) from PORTE_MONNAIE where ID > 500"),
              QStringList{"501|506|6"})
        << "identifiers come from the generator, step 1";
    // Each run leaves two datasets with the owner, so after the second run there are four.
    EXPECT_EQ(owner.findChildren<TZorClientDataSet*>().size(), 2) << "the datasets are left to the owner";

    // a second run finds nobody
    Run();
    // The 2 wallets already there plus the 6 from the first run.
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 8);
    EXPECT_EQ(errors.Count(), 1);
    EXPECT_EQ(owner.findChildren<TZorClientDataSet*>().size(), 4);
}

// The two expected texts differ by one space after "sous_service,", so each sub-service has its
// own statement text.
TEST_F(WalletJob, SendsTheTwoStatementTextsExactly)
{
    // The running statement's text, as the database received it, kept by a trigger.
    db.Exec({"create table SENT (n integer, txt blob sub_type text)",
             "create trigger KEEP_TEXT for PORTE_MONNAIE before insert as begin "
             "insert into SENT select new.sous_service, mon$sql_text from mon$statements "
             "where mon$attachment_id = current_connection and mon$state = 1; end"});
    db.AddPersons(42, 1);
    // Changed after the fixture's constructor, so the insert's 3 and 2025 show the job reads the
    // parameters at run time.
    db.SetParameters("2025", "3");

    Run();

    EXPECT_EQ(
        db.Rows("select cast(txt as varchar(300)) from SENT order by n"),
        QStringList({" insert into PORTE_MONNAIE (ID,individu,service,sous_service, trimestre,annee,"
                     "respect_regime,prepaiement) values (gen_id(PORTE_MONNAIE,1),42,1,1,3,2025,1,1)",
                     " insert into PORTE_MONNAIE (ID,individu,service,sous_service,trimestre,annee,"
                     "respect_regime,prepaiement) values (gen_id(PORTE_MONNAIE,1),42,1,2,3,2025,1,1)"}));
}

// A person with even one wallet is not listed by the job's query.
TEST_F(WalletJob, NobodyWithoutWalletInsertsNothing)
{
    db.AddPersons(1, 1);
    db.Exec("insert into PORTE_MONNAIE values (1, 1, 1, 1, 1, 2024, 1, 1)");
    Run();
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 1);
    EXPECT_EQ(errors.Lines(), QStringList{"earlier line"});
}

// The fixture's 2024/2 row is returned first, so the added 1999/4 row must not show up in the
// wallets.
TEST_F(WalletJob, TheFirstParametersRowIsUsed)
{
    db.Exec("insert into PARAMETRES_GENERAUX values (1999, 4)");
    db.AddPersons(1, 1);
    Run();
    EXPECT_EQ(db.Wallets(), QStringList({wallet(1, 1), wallet(1, 2)}));
}

// The trigger refuses every insert and names the person and sub-service. Each person's second
// insert is still tried after the first is refused.
TEST_F(WalletJob, RefusedInsertsGiveTwoLinesPerPersonInOrder)
{
    db.AddPersons(1, 3);
    db.Exec({"create exception REFUS 'refus'",
             "create trigger NO_WALLET for PORTE_MONNAIE before insert as begin "
             "exception REFUS 'refus ' || new.individu || '/' || new.sous_service; end"});
    const QStringList order = db.Rows("select individu from (" + PersonsQuery + ")");
    ASSERT_EQ(order.size(), 3);

    Run();

    const QStringList lines = NewErrors();
    ASSERT_EQ(lines.size(), 6);
    for (int i = 0; i < 3; ++i)
        for (int s = 1; s <= 2; ++s) {
            // Two lines per person, in order: person i = 1 with sub-service s = 2 is at index 3.
            const QString& line = lines[i * 2 + s - 1];
            EXPECT_TRUE(line.contains(QStringLiteral("refus %1/%2").arg(order[i]).arg(s)))
                << line.toStdString();
            EXPECT_TRUE(line.startsWith("exception ")) << "the database's message, unchanged";
        }
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 0);
}

// Without usable parameters the insert text the job builds does not parse, so each of the 2
// persons × 2 inserts = 4 attempts gives one "Token unknown" line.
TEST_F(WalletJob, EmptyOrNullParametersMakeEveryInsertFail)
{
    db.AddPersons(1, 2);
    struct Case
    {
        const char* name;
        QStringList setup;
    };
    const Case cases[] = {
        {"no row", {"delete from PARAMETRES_GENERAUX"}},
        {"null year", {"update PARAMETRES_GENERAUX set anneecourante = null"}},
        {"null quarter", {"update PARAMETRES_GENERAUX set anneecourante = 2024, trimestrecourant = null"}},
    };
    for (const Case& c : cases) {
        db.Exec(c.setup);
        // Cleared before each case, so the count of 4 belongs to that case alone.
        errors.Clear();
        Run();
        EXPECT_EQ(errors.Count(), 4) << c.name;
        for (const QString& line : errors.Lines())
            EXPECT_TRUE(line.contains("Token unknown")) << c.name << ": " << line.toStdString();
        EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 0) << c.name;
    }
}

// The check constraint refuses only person 2's second wallet, so that person ends up with exactly
// one wallet.
TEST_F(WalletJob, APersonWithOneRefusedInsertKeepsOneWalletAndIsThenSkipped)
{
    db.AddPersons(1, 2);
    db.Exec(
        "alter table PORTE_MONNAIE add constraint NOT_2_2 check (not (individu = 2 and sous_service = 2))");

    Run();
    ASSERT_EQ(NewErrors().size(), 1);
    EXPECT_TRUE(NewErrors()[0].contains("NOT_2_2")) << NewErrors()[0].toStdString();
    EXPECT_EQ(db.Wallets(), QStringList({wallet(1, 1), wallet(1, 2), wallet(2, 1)}));

    // Person 2 now owns a wallet, so the job's query no longer lists them. The list still holds
    // only the first run's line because errors is not cleared.
    Run();
    EXPECT_EQ(NewErrors().size(), 1);
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 3);
}

// Every insert calls gen_id, so each of the 4 attempts fails on its own and gives its own line.
TEST_F(WalletJob, MissingGeneratorIsReportedPerInsert)
{
    db.AddPersons(1, 2);
    db.Exec("drop generator PORTE_MONNAIE");
    Run();
    ASSERT_EQ(NewErrors().size(), 4);
    for (const QString& line : NewErrors())
        EXPECT_TRUE(line.contains("generator PORTE_MONNAIE is not defined")) << line.toStdString();
}

// Unlike a refused insert, these failures leave the job as an EDatabaseError, the error list is
// left untouched and no insert is made.
TEST_F(WalletJob, FailuresOutsideTheInsertsLeaveTheJobBeforeAnyInsert)
{
    db.AddPersons(1, 2);
    struct Case
    {
        const char* name;
        std::function<void()> setup;
        const char* message;
    };
    const Case cases[] = {
        {"connection cannot be opened",
         [&] { connection->Params().SetValue("Database", "C:\\VerbaneCSv2\\database\\absent.gdb"); },
         "absent.gdb"},
        {"parameters query fails",
         [&] { db.Exec("alter table PARAMETRES_GENERAUX alter anneecourante to annee_courante"); },
         "ANNEECOURANTE"},
    };
    for (const Case& c : cases) {
        // Setups add up: the second case runs with the first case's database path already put
        // back.
        c.setup();
        try {
            Run();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(c.message)) << c.name << ": " << e.what();
        }
        EXPECT_EQ(errors.Lines(), QStringList{"earlier line"}) << c.name;
        EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 0) << c.name;
        // Closes and puts back the real database path, so the next case and the fixture's teardown
        // use a working connection.
        connection->Close();
        connection->Params().SetValue("Database", db.Location());
    }
}

// A cut (a second signal) ends a run at once, even between a person's two
// inserts: nothing is inserted after it, the persons served are kept (in
// groups too: committed), and the person left with one wallet is named.
TEST_F(WalletJob, ACutEndsTheRunAtOnceAndNamesThePersonLeftWithOneWallet)
{
    // Refusing person 2's first wallet places one failed attempt at number 3.
    db.AddPersons(1, 6);
    db.Exec({"create exception REFUS 'Individu refusé'",
             "create trigger REFUSE for PORTE_MONNAIE before insert as begin "
             "if (new.individu = 2 and new.sous_service = 1) then exception REFUS; end"});
    const struct
    {
        const char* name;
        // Trace for the first case, 5: attempts 1 and 2 serve person 1, attempt 3 is person 2's
        // refused insert, attempt 4 gives person 2 their second wallet, and attempt 5 is person
        // 3's first insert. The cut comes right after it, so person 3 is left with one wallet and
        // 4 rows remain.
        int afterInsert; // the cut comes after this many attempts
        QString leftWithOne;
        int persons;
        bool stopped;
    } cases[] = {
        {"between a person's two inserts", 5, "3", 2, true},
        {"after a person's second insert", 6, "", 3, true},
        {"after a person with a refused insert", 4, "2", 1, true},
        {"after the last person", 12, "", 6, false},
    };
    // A group size of 100 holds all 6 persons, so the grouped run covers them in one group.
    for (const bool grouped : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (grouped ? ", in groups" : ""));
            // Resets the generator so that its value counts this case's attempts from zero.
            db.Exec({"delete from PORTE_MONNAIE", "set generator PORTE_MONNAIE to 0"});
            // Each attempt takes a wallet number first, refused or not.
            const auto attempts = [&] {
                return db.Count("select gen_id(PORTE_MONNAIE, 0) from rdb$database");
            };
            WalletJobHooks hooks;
            // Stop and cut read the same count, so both are asked for at the same attempt.
            hooks.StopRequested = [&] { return attempts() >= c.afterInsert; };
            hooks.CutRequested = hooks.StopRequested;
            TStringList lines;
            const WalletJobRun run = grouped
                                         ? CreateMissingWalletsInGroups(&owner, connection, 100, lines, hooks)
                                         : CreateMissingWallets(&owner, connection, lines, hooks);
            connection->Close();

            EXPECT_TRUE(run.cut);
            EXPECT_EQ(run.stopped, c.stopped);
            EXPECT_EQ(run.leftWithOne, c.leftWithOne);
            EXPECT_EQ(run.persons, c.persons);
            EXPECT_EQ(attempts(), c.afterInsert) << "no insert after the cut";
            // Every case reaches attempt 3, the refused one, so the rows are one fewer than the
            // attempts.
            EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), c.afterInsert - 1)
                << "every insert made before the cut is kept (one was refused)";
        }
    }
}

// The incomplete persons get the wallet they miss, and that one only, through
// the job's own statement for its sub-service, stamped with the current year
// and quarter; a refused insert is one line, as in the job. Persons with two
// wallets, or none (the job's own), are left alone.
TEST_F(WalletJob, CompletingGivesEachIncompletePersonItsMissingWalletOnly)
{
    // Persons 1, 2, 5 and 6 are incomplete, person 3 is complete, and person 4 has no wallet at
    // all, which is the other job's case. The new IDs trace as 501 for person 1, 502 for person 2,
    // 503 taken by person 5's refused insert, and 504 for person 6.
    db.AddPersons(1, 6);
    db.Exec({"insert into PORTE_MONNAIE values (100, 1, 1, 1, 4, 2019, 0, 0)", // misses 2
             "insert into PORTE_MONNAIE values (101, 2, 1, 2, 4, 2019, 0, 0)", // misses 1
             "insert into PORTE_MONNAIE values (102, 3, 1, 1, 4, 2019, 0, 0)", // complete
             "insert into PORTE_MONNAIE values (103, 3, 1, 2, 4, 2019, 0, 0)",
             "insert into PORTE_MONNAIE values (104, 5, 1, 2, 4, 2019, 0, 0)", // misses 1, refused
             "insert into PORTE_MONNAIE values (105, 6, 7, 1, 4, 2019, 0, 0)", // misses 2, another service
             "set generator PORTE_MONNAIE to 500", "create exception REFUS 'Individu refusé'",
             "create trigger REFUSE for PORTE_MONNAIE before insert as begin "
             "if (new.individu = 5) then exception REFUS; end",
             "create table SENT (n integer, txt blob sub_type text)",
             "create trigger KEEP_TEXT for PORTE_MONNAIE before insert position 1 as begin "
             "insert into SENT select new.individu, mon$sql_text from mon$statements "
             "where mon$attachment_id = current_connection and mon$state = 1; end"});
    QStringList failed;
    QStringList done;
    WalletJobHooks hooks;
    // Called once for each refused insert with the database's message; here that happens only for
    // person 5's sub-service 1.
    hooks.AttemptFailed = [&](const QString& person, int subService, const QString& message) {
        failed << QStringLiteral("%1;%2").arg(person).arg(subService);
        EXPECT_TRUE(message.contains("Individu refusé")) << message.toStdString();
    };
    hooks.PersonDone = [&](const QString& person) { done << person; };

    const WalletJobRun run = CompleteIncompletePersons(&owner, connection, errors, hooks);

    EXPECT_EQ(run.persons, 4);
    EXPECT_FALSE(run.stopped);
    // Person 5 counts as done even though their insert was refused.
    EXPECT_EQ(done, QStringList({"1", "2", "5", "6"}));
    EXPECT_EQ(failed, QStringList{"5;1"});
    ASSERT_EQ(NewErrors().size(), 1);
    EXPECT_TRUE(NewErrors()[0].startsWith("exception ")) << "the database's message, unchanged";
    EXPECT_EQ(db.Wallets(), QStringList({"1|1|1|4|2019|0|0", wallet(1, 2), wallet(2, 1), "2|1|2|4|2019|0|0",
                                         "3|1|1|4|2019|0|0", "3|1|2|4|2019|0|0", "5|1|2|4|2019|0|0",
                                         "6|7|1|4|2019|0|0", wallet(6, 2)}));
    EXPECT_EQ(db.Rows("select individu, ID from PORTE_MONNAIE where ID > 500 order by ID"),
              QStringList({"1|501", "2|502", "6|504"}))
        << "identifiers from the generator, one taken by the refused insert";
    // Person 2's missing wallet is sub-service 1, and its text carries the extra space, like the
    // sub-service 1 statement of the job.
    EXPECT_EQ(db.Rows("select n, cast(txt as varchar(300)) from SENT where n <> 5 order by n"),
              QStringList({"1| insert into PORTE_MONNAIE (ID,individu,service,sous_service,trimestre,annee,"
                           "respect_regime,prepaiement) values (gen_id(PORTE_MONNAIE,1),1,1,2,2,2024,1,1)",
                           "2| insert into PORTE_MONNAIE (ID,individu,service,sous_service, trimestre,annee,"
                           "respect_regime,prepaiement) values (gen_id(PORTE_MONNAIE,1),2,1,1,2,2024,1,1)",
                           "6| insert into PORTE_MONNAIE (ID,individu,service,sous_service,trimestre,annee,"
                           "respect_regime,prepaiement) values (gen_id(PORTE_MONNAIE,1),6,1,2,2,2024,1,1)"}));

    // Completed, they are no longer listed; the refused one still is.
    EXPECT_EQ(db.Rows("select individu, sous_service from (" + IncompletePersonsQuery() + ")"),
              QStringList{"5|1"});
    // Only person 5 is still listed, so the second run tries one person, who is refused again.
    EXPECT_EQ(CompleteIncompletePersons(&owner, connection, errors, WalletJobHooks()).persons, 1);
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 9);
}

// A stop asked before a person, or a cut after an insert, ends the completion
// there: nothing inserted after it, nobody named as left with one wallet.
TEST_F(WalletJob, ACompletionStopsBetweenTwoPersons)
{
    // Every person keeps a sub-service 1 wallet. Each loop pass deletes the sub-service 2 wallets,
    // so all four persons start the pass incomplete.
    db.AddPersons(1, 4);
    db.Exec("insert into PORTE_MONNAIE select 100 + id, id, 1, 1, 4, 2019, 0, 0 from INDIVIDU");
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "stop");
        db.Exec({"delete from PORTE_MONNAIE where sous_service = 2", "set generator PORTE_MONNAIE to 0"});
        const auto inserts = [&] { return db.Count("select gen_id(PORTE_MONNAIE, 0) from rdb$database"); };
        WalletJobHooks hooks;
        (cut ? hooks.CutRequested : hooks.StopRequested) = [&] { return inserts() >= 2; };
        const WalletJobRun run = CompleteIncompletePersons(&owner, connection, errors, hooks);
        connection->Close();
        EXPECT_TRUE(run.stopped);
        EXPECT_EQ(run.cut, cut);
        EXPECT_EQ(run.persons, 2);
        EXPECT_EQ(run.leftWithOne, QString());
        EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE where sous_service = 2"), 2);
    }
}
