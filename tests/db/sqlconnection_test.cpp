/*
 * Tests for the Firebird connection layer, each on its own FbTestDatabase, with a connection made
 * by NewTestConnection and owned by a local QObject. FbLocation parsing is checked on its own.
 * TSQLConnection attaches at its first statement, commits each statement by itself, and reattaches
 * after Close. Other tests cover how database errors reach the caller, dialect and password
 * parameters, Windows-1252 text, the database user, waits on row locks and cutting them from
 * another thread. The last tests cover groups, where StartGroup and CommitGroup hold statements in
 * one transaction that a Close loses as a whole.
 */
#include "db/EDatabaseError.h"
#include "db/FbAttachment.h"
#include "db/TIBDatabase.h"
#include "db/TIBTransaction.h"
#include "db/TSQLConnection.h"
#include "files/WinPath.h"
#include "support/FbTestConnection.h"
#include "support/FbTestDatabase.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QSignalSpy>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Runs the action and returns the message of any Exception it throws, so a test can check the text
// of an expected failure in one expression.
QString messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    // A text the expected messages do not contain, so a contains() check on an action that did not
    // fail comes out false.
    return QStringLiteral("<no error>");
}

} // namespace

TEST(FbLocation, ServerPartOnlyWhenNotAPath)
{
    struct Case
    {
        QString location, server, path;
    };
    const QString root = WinPath::root();
    // A prefix before the colon is the server only when it is more than a drive letter. With a
    // server the path is kept as written. Without one, a drive path is mapped under
    // WinPath::root(), for example "d:/x.fdb" to root + "/drive_d/x.fdb". Backslashes become
    // slashes in these local paths, including relative ones.
    const Case cases[] = {
        {"localhost:c:\\VerbaneCSv2\\database\\data.gdb", "localhost", "c:\\VerbaneCSv2\\database\\data.gdb"},
        {"db.example:/srv/x.fdb", "db.example", "/srv/x.fdb"},
        {"C:\\VerbaneCSv2\\database\\data.gdb", "", root + "/drive_c/VerbaneCSv2/database/data.gdb"},
        {"d:/x.fdb", "", root + "/drive_d/x.fdb"},
        {"/var/db/x.fdb", "", "/var/db/x.fdb"},
        {"data\\x.fdb", "", "data/x.fdb"},
    };
    for (const Case& c : cases) {
        const FbLocation l = FbLocation::parse(c.location);
        EXPECT_EQ(l.server, c.server) << c.location.toStdString();
        EXPECT_EQ(l.path, c.path) << c.location.toStdString();
    }
}

TEST(TSQLConnection, OpensAtFirstStatementAndStaysOpenUntilClosed)
{
    FbTestDatabase db;
    QObject owner;
    TSQLConnection* c = NewTestConnection(&owner, db);
    // Counts attaches: three statements must give one, and a statement after Close a second.
    QSignalSpy connects(c, &TCustomConnection::AfterConnect);
    EXPECT_FALSE(c->Connected());

    c->ExecuteStatement("insert into INDIVIDU (id) values (1)");
    c->ExecuteStatement("insert into INDIVIDU (id) values (2)");
    EXPECT_EQ(c->OpenRows("select count(*) from INDIVIDU").text(0, 0), "2");
    EXPECT_TRUE(c->Connected());
    EXPECT_EQ(connects.count(), 1);
    // each statement is committed on its own: another attachment sees them now
    EXPECT_EQ(db.Count("select count(*) from INDIVIDU"), 2);

    // After Close the next statement attaches again; the spy shows 2 at the end.
    c->Close();
    EXPECT_FALSE(c->Connected());
    c->Close(); // closing twice is harmless
    c->ExecuteStatement("insert into INDIVIDU (id) values (3)");
    EXPECT_TRUE(c->Connected());
    EXPECT_EQ(connects.count(), 2);
}

TEST(TSQLConnection, FailedStatementLeavesEarlierOnesCommitted)
{
    FbTestDatabase db;
    QObject owner;
    TSQLConnection* c = NewTestConnection(&owner, db);
    c->ExecuteStatement("insert into INDIVIDU (id) values (1)");
    // Repeats id 1 so the primary key refuses it; id 1 must stay committed and the connection must
    // still take id 2.
    try {
        c->ExecuteStatement("insert into INDIVIDU (id) values (1)");
        FAIL() << "duplicate key accepted";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().startsWith("violation of PRIMARY or UNIQUE KEY constraint")) << e.what();
        EXPECT_TRUE(e.Message().contains("\n")) << "every line of the status is kept";
        EXPECT_EQ(e.Code(), 335544665L); // isc_unique_key_violation
        EXPECT_EQ(e.SqlState(), "23000");
    }
    c->ExecuteStatement("insert into INDIVIDU (id) values (2)");
    EXPECT_EQ(db.Rows("select id from INDIVIDU order by id"), QStringList({"1", "2"}));
}

TEST(TSQLConnection, BadInputGivesTheDatabaseMessage)
{
    FbTestDatabase db;
    QObject owner;
    TSQLConnection* c = NewTestConnection(&owner, db);

    // The database's own text comes through, with status lines joined by "\n-" as in "Table
    // unknown\n-NO_SUCH_TABLE".
    EXPECT_TRUE(messageOf([&] {
                    c->ExecuteStatement("insert into NO_SUCH_TABLE (id) values (1)");
                }).contains("Table unknown\n-NO_SUCH_TABLE"));
    EXPECT_TRUE(messageOf([&] {
                    c->OpenRows("select gen_id(NO_SUCH_GENERATOR, 1) from rdb$database");
                }).contains("generator NO_SUCH_GENERATOR is not defined"));
    EXPECT_TRUE(c->Connected()) << "a refused statement keeps the connection";

    // Each faulty parameter gets its own connection, so c keeps its open attachment. An absent
    // file must be named in the message and leave nothing attached.
    TSQLConnection* missing = NewTestConnection(&owner, db);
    missing->Params().SetValue("Database", "C:\\VerbaneCSv2\\database\\absent.gdb");
    const QString m = messageOf([&] { missing->ExecuteStatement("delete from INDIVIDU"); });
    EXPECT_TRUE(m.contains("absent.gdb")) << m.toStdString();
    EXPECT_FALSE(missing->Connected());

    TSQLConnection* empty = NewTestConnection(&owner, db);
    empty->Params().SetValue("Database", "");
    EXPECT_TRUE(messageOf([&] { empty->ExecuteStatement("delete from INDIVIDU"); }).contains("Database"));

    TSQLConnection* badDialect = NewTestConnection(&owner, db);
    badDialect->Params().SetValue("SQLDialect", "2x");
    EXPECT_TRUE(messageOf([&] { badDialect->ExecuteStatement("delete from INDIVIDU"); }).contains("2x"));

    // The euro sign has a Windows-1252 byte but the CJK character has none, and the error names
    // that character set.
    EXPECT_TRUE(messageOf([&] {
                    c->ExecuteStatement(
                        QString::fromUtf8("insert into INDIVIDU (id) values (1) -- \u20ac\u4e2d"));
                }).contains("Windows-1252"));
}

// A database file of another Firebird version, as a Debian 12 database on a
// Debian 13 machine: the engine reads its version word in the header page
// (after the page's own 16-byte header and the page size) and refuses it.
TEST(TSQLConnection, AFileOfAnotherFirebirdVersionIsExplained)
{
    FbTestDatabase db("otherversion");
    QFile file(db.HostPath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Offset 18 is the 16-byte page header plus the 2-byte page size; the next two bytes hold the
    // version word, low byte first.
    ASSERT_TRUE(file.seek(18));
    const QByteArray own = file.read(2);
    // The mask drops the top bit and keeps the number, so bytes {0x0C, 0x80} give 0x800C & 0x7fff
    // = 12.
    const int ownVersion = (quint8(own[0]) | quint8(own[1]) << 8) & 0x7fff;
    ASSERT_TRUE(ownVersion == 12 || ownVersion == 13) << ownVersion;
    // Swaps 12 and 13 so the file claims the version this engine does not read.
    const int otherVersion = ownVersion == 12 ? 13 : 12;
    QByteArray other = own;
    // Only the low byte changes; the high byte, with its top bit, is kept as read.
    other[0] = char(otherVersion);
    ASSERT_TRUE(file.seek(18));
    ASSERT_EQ(file.write(other), 2);
    file.close();

    QObject owner;
    TSQLConnection* c = NewTestConnection(&owner, db);
    try {
        c->ExecuteStatement("delete from INDIVIDU");
        // ADD_FAILURE, unlike FAIL, does not return, so the header is still restored below.
        ADD_FAILURE() << "a file of another version was opened";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Code(), 335544379L); // isc_wrong_ods
        const QString m = e.Message();
        EXPECT_TRUE(m.startsWith(
            QStringLiteral("La base %1 a été faite par une autre version de Firebird").arg(db.Location())))
            << m.toStdString();
        // The expected text pairs ODS 12 with Firebird 3.0 and ODS 13 with 4.0 or 5.0, and gives
        // this engine's own ODS last.
        EXPECT_TRUE(m.contains(QStringLiteral("(ODS %1.0, Firebird %2 ; le moteur de ce poste lit l'ODS %3)")
                                   .arg(otherVersion)
                                   .arg(otherVersion == 12 ? "3.0" : "4.0 ou 5.0")
                                   .arg(ownVersion)))
            << m.toStdString();
        EXPECT_TRUE(m.contains("gbak")) << m.toStdString();
    }
    EXPECT_FALSE(c->Connected());

    // Its own version again, for the fixture to drop it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(18));
    ASSERT_EQ(file.write(own), 2);
}

TEST(TSQLConnection, DialectComesFromTheParameters)
{
    FbTestDatabase db;
    QObject owner;
    TSQLConnection* c = NewTestConnection(&owner, db);
    // dialect 3: double quotes name things; dialect 1: they quote strings
    EXPECT_EQ(c->OpenRows("select 1 as \"X\" from rdb$database").column(0).name, "X");
    // Closes so that the next statement attaches again, now with dialect 1, where "abc" is a
    // string.
    c->Close();
    c->Params().SetValue("SQLDialect", "1");
    EXPECT_EQ(c->OpenRows("select \"abc\" from rdb$database").text(0, 0), "abc");
}

TEST(TSQLConnection, PasswordNeverShown)
{
    FbTestDatabase db;
    QObject owner;
    TSQLConnection* c = NewTestConnection(&owner, db);
    c->Params().SetValue("Password", "s3cr3t-pw");
    c->Params().SetValue("Database", "C:\\nowhere\\x.fdb");
    // The display list masks the password as five stars; the check below also keeps it out of a
    // failed connection's message.
    const QStringList shown = c->ParamsForDisplay();
    EXPECT_TRUE(shown.contains("Password=*****"));
    EXPECT_FALSE(shown.join('\n').contains("s3cr3t-pw"));
    EXPECT_FALSE(messageOf([&] { c->ExecuteStatement("delete from INDIVIDU"); }).contains("s3cr3t-pw"));
}

TEST(TSQLConnection, TextCrossesAsWindows1252)
{
    FbTestDatabase db;
    db.Exec("create table T (s varchar(20), c char(6))");
    QObject owner;
    TSQLConnection* c = NewTestConnection(&owner, db);
    c->ExecuteStatement(QString::fromUtf8("insert into T (s, c) values ('Créée €', 'été')"));
    // Seven letters and seven bytes: é and € each take one byte in Windows-1252.
    const FbRowSet rows = c->OpenRows("select s, c, octet_length(s) from T");
    EXPECT_EQ(rows.text(0, 0), QString::fromUtf8("Créée €"));
    EXPECT_EQ(rows.text(0, 1), QString::fromUtf8("été   ")) << "CHAR keeps its padding";
    EXPECT_EQ(rows.text(0, 2), "7") << "one byte per letter";
}

// The embedded engine takes any user name, and none at all, without a
// password: the account is checked in the database itself, for both kinds of
// connection.
TEST(TSQLConnection, TheConfiguredUserIsTheDatabaseUser)
{
    FbTestDatabase db;
    QObject owner;
    TSQLConnection* c = NewTestConnection(&owner, db);
    // Only a user name is set, no password, yet current_user gives it back.
    c->Params().SetValue("User_Name", "CANTINE");
    EXPECT_EQ(c->OpenRows("select current_user from rdb$database").text(0, 0).trimmed(), "CANTINE");

    // The other kind of connection, TIBDatabase with an explicit TIBTransaction, must report its
    // own user in the same way.
    auto* database = new TIBDatabase(&owner);
    database->SetDatabaseName(db.Location());
    database->Params().SetValue("user_name", "GESTION");
    TIBTransaction transaction(&owner);
    transaction.SetDefaultDatabase(database);
    transaction.StartTransaction();
    EXPECT_EQ(transaction.OpenRows("select current_user from rdb$database").text(0, 0).trimmed(), "GESTION");
}

// A statement that meets a row another transaction holds waits until that
// transaction ends (WaitOnLocks=True, the connection module's setting), and
// fails at once only when told not to wait. Read committed, the row changed
// under the waiting update makes it fail once the holder commits, on an engine
// whose read committed transactions see each row as it was last committed
// (Firebird 3.0); one that reads each statement from one moment (Firebird
// 4.0's read consistency, its isolation mode 4, the default there) starts the
// waiting statement again on the committed row instead, and it succeeds.
TEST(TSQLConnection, ALockConflictWaitsForTheHolderUnlessToldNotTo)
{
    FbTestDatabase db;
    db.Exec({"create table T (id integer, v integer)", "insert into T values (1, 0)"});
    const QString conflict = QStringLiteral("update conflicts with concurrent update");
    QObject probeOwner;
    // Reads the isolation mode of a fresh read committed transaction to learn whether this engine
    // restarts an update that met a changed row (mode 4) or refuses it (mode 2).
    const QString isolation =
        NewTestConnection(&probeOwner, db)
            ->OpenRows("select mon$isolation_mode from mon$transactions where mon$transaction_id = "
                       "current_transaction")
            .text(0, 0)
            .trimmed();
    ASSERT_TRUE(isolation == "2" || isolation == "4") << "read committed, record version or read consistency";
    const bool restarts = isolation == "4";
    struct Case
    {
        const char* name;
        bool wait;
        bool holderCommits;
        QString error; // of the other update; empty: it succeeded
        QString value;
    };
    // Per case, the waiting update's error and the final v. If the holder commits, a restarting
    // engine lets the update succeed (v 2); otherwise it fails with the conflict and the holder's
    // 1 stays. A rollback lets it succeed (2). Without waiting it fails at once and the rollback
    // leaves 0.
    const Case cases[] = {
        {"waits, then the holder commits", true, true, restarts ? QString() : conflict, restarts ? "2" : "1"},
        {"waits, then the holder rolls back", true, false, "", "2"},
        {"told not to wait", false, false, conflict, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the row, since the previous case left 1 or 2 in it.
        db.Exec("update T set v = 0");
        QObject owner;
        auto* holderDatabase = new TIBDatabase(&owner);
        holderDatabase->SetDatabaseName(db.Location());
        holderDatabase->Params().SetValue("user_name", db.UserName());
        TIBTransaction holder(&owner);
        holder.SetDefaultDatabase(holderDatabase);
        holder.StartTransaction();
        // The holder's uncommitted update locks row 1 until it commits or rolls back.
        holder.Execute("update T set v = 1 where id = 1");

        std::atomic<bool> done{false};
        QString error;
        // The contending update runs on its own thread with its own connection, because a waiting
        // statement blocks its caller.
        std::thread other([&] {
            QObject threadOwner;
            TSQLConnection* connection = NewTestConnection(&threadOwner, db);
            connection->Params().SetValue("WaitOnLocks", c.wait ? "True" : "False");
            try {
                connection->ExecuteStatement("update T set v = 2 where id = 1");
            } catch (const Exception& e) {
                error = e.Message();
            }
            done = true;
        });
        // A waiting update is seen running in the database.
        const auto running = [&] {
            // Counts running statements of other attachments whose text starts with the contending
            // update, which is how a wait is seen from outside.
            return db.Count("select count(*) from mon$statements where mon$state = 1 and "
                            "mon$attachment_id <> current_connection and "
                            "mon$sql_text starting with 'update T set v = 2'") > 0;
        };
        // Returns once the thread has finished (the no-wait case) or its update is seen waiting. A
        // waiting update must not have returned yet, which the next check states.
        EXPECT_TRUE(WaitUntil([&] { return done || (c.wait && running()); }));
        EXPECT_EQ(bool(done), !c.wait) << error.toStdString();
        // Ending the holder releases the waiting update; join before reading error, which only the
        // thread writes.
        c.holderCommits ? holder.Commit() : holder.Rollback();
        other.join();
        if (c.error.isEmpty())
            EXPECT_EQ(error, "");
        else
            EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
        EXPECT_EQ(db.Rows("select v from T"), QStringList{c.value});
    }
}

// Another thread may cut a statement that waits on a lock: it fails with the
// database's own message and the connection serves on. After EndCancels
// nothing is cut any more (a group's last commit must go through).
TEST(TSQLConnection, AStatementWaitingOnALockCanBeCutFromAnotherThread)
{
    FbTestDatabase db;
    db.Exec({"create table T (id integer, v integer)", "insert into T values (1, 0)"});
    // One pass with cuts allowed and one after EndCancels.
    for (const bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "cuts ended" : "cuts allowed");
        db.Exec("update T set v = 0");
        QObject owner;
        auto* holderDatabase = new TIBDatabase(&owner);
        holderDatabase->SetDatabaseName(db.Location());
        holderDatabase->Params().SetValue("user_name", db.UserName());
        TIBTransaction holder(&owner);
        holder.SetDefaultDatabase(holderDatabase);
        holder.StartTransaction();
        holder.Execute("update T set v = 1 where id = 1");

        TSQLConnection* connection = NewTestConnection(&owner, db);
        // Matches no row but makes the connection attach before the waiting statement, so the cut
        // has an open attachment to act on.
        connection->ExecuteStatement("update T set v = v where id = 2"); // attached
        if (ended)
            connection->EndCancels();
        std::atomic<bool> done{false};
        QString error;
        std::thread other([&] {
            try {
                connection->ExecuteStatement("update T set v = 2 where id = 1");
            } catch (const Exception& e) {
                error = e.Message();
            }
            done = true;
        });
        const auto running = [&] {
            return db.Count("select count(*) from mon$statements where mon$state = 1 and "
                            "mon$attachment_id <> current_connection and "
                            "mon$sql_text starting with 'update T set v = 2'") > 0;
        };
        // The cut is sent only once the update is seen waiting, or it could come before the
        // statement starts.
        ASSERT_TRUE(WaitUntil(running));
        connection->CancelStatement();
        // With cuts allowed the statement returns while the lock is still held. After EndCancels
        // it waits on, and the rollback below lets it through.
        if (!ended) {
            EXPECT_TRUE(WaitUntil([&] { return bool(done); }))
                << "the cut statement returns, the lock still held";
        }
        holder.Rollback();
        other.join();
        // After EndCancels the update succeeded (v 2). Otherwise it was cancelled, v stayed 0, and
        // the same connection still updates to 3.
        if (ended) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(db.Rows("select v from T"), QStringList{"2"});
        } else {
            EXPECT_TRUE(error.startsWith("operation was cancelled")) << error.toStdString();
            EXPECT_EQ(db.Rows("select v from T"), QStringList{"0"});
            connection->ExecuteStatement("update T set v = 3 where id = 1");
            EXPECT_EQ(db.Rows("select v from T"), QStringList{"3"}) << "the connection serves on";
        }
    }
}

// A group keeps what the database accepted when it refuses a statement: the
// engine undoes the refused statement alone, whether a trigger or a check
// constraint refuses it, and whether the statement came as text or prepared.
TEST(TSQLConnectionGroup, ARefusedStatementIsUndoneAloneAndTheRestIsCommittedOnce)
{
    FbTestDatabase db("group");
    // The trigger refuses individu 7 and the check refuses any sous_service but 1 and 2, giving
    // two ways for the engine to refuse one statement inside the group.
    db.Exec({"create exception REFUS 'refusé par le déclencheur'",
             "create trigger REFUSE_7 for PORTE_MONNAIE before insert as begin "
             "if (new.individu = 7) then exception REFUS; end",
             "alter table PORTE_MONNAIE add constraint SOUS_SERVICE_CONNU check (sous_service in (1, 2))"});
    QObject owner;
    TSQLConnection* c = NewTestConnection(&owner, db);
    const QString prepared =
        "insert into PORTE_MONNAIE (ID, individu, sous_service) values (gen_id(PORTE_MONNAIE, 1), ?, ?)";
    const QString text =
        "insert into PORTE_MONNAIE (ID, individu, sous_service) values (gen_id(PORTE_MONNAIE, 1), %1, %2)";

    // From here the statements share one transaction, committed once by CommitGroup.
    c->StartGroup();
    EXPECT_TRUE(c->InGroup());
    c->ExecuteStatement(text.arg(1).arg(1));
    c->ExecutePrepared(prepared, {2, 1});
    // Each refusal is tried prepared and as text, by the trigger and then by the check.
    const QString byTrigger = messageOf([&] { c->ExecutePrepared(prepared, {7, 1}); });
    const QString byTriggerText = messageOf([&] { c->ExecuteStatement(text.arg(7).arg(2)); });
    const QString byCheck = messageOf([&] { c->ExecutePrepared(prepared, {3, 9}); });
    const QString byCheckText = messageOf([&] { c->ExecuteStatement(text.arg(3).arg(9)); });
    c->ExecutePrepared(prepared, {4, 2});
    // Another attachment sees no row, accepted ones included, until the group commits.
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 0) << "nothing is seen before the commit";
    c->CommitGroup();
    EXPECT_FALSE(c->InGroup());

    EXPECT_TRUE(byTrigger.contains("refusé par le déclencheur")) << byTrigger.toStdString();
    EXPECT_EQ(byTrigger, byTriggerText) << "the same message, prepared or as text";
    EXPECT_TRUE(byCheck.contains("SOUS_SERVICE_CONNU")) << byCheck.toStdString();
    EXPECT_EQ(byCheck, byCheckText);
    // The four refused inserts each used a generator value (3 to 6), so the last accepted insert
    // got ID 7.
    EXPECT_EQ(db.Rows("select ID, individu, sous_service from PORTE_MONNAIE order by ID"),
              QStringList({"1|1|1", "2|2|1", "7|4|2"}))
        << "the generator is not undone with a refused row, as outside a group";
    EXPECT_FALSE(c->GroupLost());
}

// A group whose connection closes is gone as a whole, and the connection
// does not quietly go on outside it.
TEST(TSQLConnectionGroup, AClosedGroupIsLostAndLaterStatementsFail)
{
    FbTestDatabase db("grouplost");
    QObject owner;
    TSQLConnection* c = NewTestConnection(&owner, db);
    // Close inside a group drops its uncommitted inserts 1 and 2 and marks the group lost.
    c->StartGroup();
    c->ExecuteStatement("insert into INDIVIDU (id) values (1)");
    c->ExecutePrepared("insert into INDIVIDU (id) values (?)", {2});
    c->Close();

    EXPECT_TRUE(c->GroupLost());
    EXPECT_FALSE(c->InGroup());
    // While the group is lost, a statement fails with a message naming the group instead of
    // running outside it, and CommitGroup throws too.
    const QString later = messageOf([&] { c->ExecuteStatement("insert into INDIVIDU (id) values (3)"); });
    EXPECT_TRUE(later.contains("groupe")) << later.toStdString();
    EXPECT_THROW(c->CommitGroup(), EDatabaseError);
    EXPECT_EQ(db.Count("select count(*) from INDIVIDU"), 0);

    // A new group starts afresh, on a new attachment; the statement prepared
    // on the old one is prepared again.
    c->StartGroup();
    c->ExecutePrepared("insert into INDIVIDU (id) values (?)", {4});
    c->CommitGroup();
    // After CommitGroup the connection is back to committing each statement by itself.
    c->ExecuteStatement("insert into INDIVIDU (id) values (5)");
    EXPECT_EQ(db.Rows("select id from INDIVIDU order by id"), QStringList({"4", "5"}));
}
