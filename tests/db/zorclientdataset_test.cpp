/*
 * Runs TZorClientDataSet against a Firebird test database through two bindings: a TSQLConnection
 * from NewTestConnection and a TIBDatabase for which the dataset makes its own TIBTransaction.
 * Gtest builds a new fixture object for each test, so db, owner and connection are made anew every
 * time. The tests check what OpenSQL, QueryValue, ExecuteSQL and text changes do to the dataset's
 * state, and that database errors reach the caller. They also check how the global
 * DetectNetworkLoss switch, read when a dataset is made, turns lost-link messages into
 * TNetWorkDatabaseException and closes the connection, and how reconcile errors reach an optional
 * dialog.
 */
#include "controls/ModalSeam.h"
#include "db/EDatabaseError.h"
#include "db/TIBDatabase.h"
#include "db/TIBTransaction.h"
#include "db/TNetWorkDatabaseException.h"
#include "db/TZorClientDataSet.h"
#include "support/FbTestConnection.h"
#include "support/FbTestDatabase.h"

#include <QDate>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A connection kind the dataset has no binding for. It never reports itself connected, and
// connecting or disconnecting does nothing.
class TOtherConnection : public TCustomConnection
{
public:
    using TCustomConnection::TCustomConnection;
    bool Connected() const override { return false; }

protected:
    void DoConnect() override {}
    void DoDisconnect() override {}
};

// Sets the global DetectNetworkLoss for one scope. The destructor always puts it back to false, so
// a failing assertion cannot leave detection on for later tests.
struct NetworkLossSwitch
{
    explicit NetworkLossSwitch(bool on) { DetectNetworkLoss = on; }
    ~NetworkLossSwitch() { DetectNetworkLoss = false; }
};

class ZorClientDataSet : public ::testing::Test
{
protected:
    FbTestDatabase db;
    QObject owner;
    // Members initialize in declaration order, so db and owner exist before NewTestConnection uses
    // them.
    TSQLConnection* connection = NewTestConnection(&owner, db);
};

} // namespace

TEST_F(ZorClientDataSet, OpenSQLHoldsEveryRowAndReadsFields)
{
    // Every column of the second row except id is null, so the loop below can check how nulls
    // read.
    db.Exec({"create table T (id integer, name varchar(10), code char(4), amount numeric(9,2), "
             "big numeric(18,3), jour date, note blob sub_type text)",
             "insert into T values (2, 'deux', 'ab', 12.5, -0.005, '2024-09-02', 'texte long')",
             "insert into T values (1, null, null, null, null, null, null)"});
    TZorClientDataSet ds(&owner, connection);
    // The descending order puts the row with values first.
    ds.OpenSQL("select id, name, code, amount, big, jour, note from T order by id desc");

    ASSERT_TRUE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.First();
    EXPECT_EQ(ds.Fields(0)->AsString(), "2");
    EXPECT_EQ(ds.FieldByName("name")->AsString(), "deux");
    // The lookup finds the column though the name is given in upper case. The char(4) padding is
    // kept, so 'ab' reads back as "ab  ".
    EXPECT_EQ(ds.FieldByName("CODE")->AsString(), "ab  ");
    // numeric(9,2) keeps its scale: 12.5 is read back as "12.50".
    EXPECT_EQ(ds.FieldByName("amount")->AsString(), "12.50");
    EXPECT_EQ(ds.FieldByName("big")->AsString(), "-0.005");
    EXPECT_EQ(ds.FieldByName("jour")->AsVariant().toDate(), QDate(2024, 9, 2));
    EXPECT_EQ(ds.FieldByName("note")->AsString(), "texte long");
    EXPECT_EQ(ds.Fields(0)->AsVariant(), QVariant(2));
    ds.Next();
    EXPECT_FALSE(ds.Eof());
    // Starts at 1 to skip id, the only non-null column of this row. A null reads as an empty
    // string and as a null variant.
    for (int i = 1; i < ds.FieldCount(); ++i) {
        EXPECT_EQ(ds.Fields(i)->AsString(), "") << i;
        EXPECT_TRUE(ds.Fields(i)->AsVariant().isNull()) << i;
    }
    ds.Next();
    EXPECT_TRUE(ds.Eof());
    EXPECT_THROW(ds.FieldByName("absent"), EDatabaseError);
    // The query has seven columns, 0 to 6, so index 7 is out of range.
    EXPECT_THROW(ds.Fields(7), EDatabaseError);

    // the rows stay in memory: later changes do not reach an open result
    connection->ExecuteStatement("delete from T");
    // Going back to the first row still shows the deleted data.
    ds.First();
    EXPECT_EQ(ds.Fields(0)->AsString(), "2");
}

TEST_F(ZorClientDataSet, QueryValueGivesFirstFieldOfFirstRowOrNull)
{
    db.AddPersons(1, 3);
    TZorClientDataSet ds(&owner, connection);
    // Only the first column of the first row counts. Ids 1 to 3 in descending order give 3, and
    // the dataset stays open afterwards.
    EXPECT_EQ(ds.QueryValue("select id, 0 from INDIVIDU order by id desc"), QVariant(3));
    EXPECT_TRUE(ds.Active());
    // An empty result gives a null variant, not an exception.
    EXPECT_TRUE(ds.QueryValue("select id from INDIVIDU where id > 10").isNull());
    EXPECT_TRUE(ds.Active());
}

TEST_F(ZorClientDataSet, ExecuteSQLClosesAndDropsFilterAndIndexSettings)
{
    TZorClientDataSet ds(&owner, connection);
    ds.OpenSQL("select id from INDIVIDU");
    ds.Filter = "id > 1";
    ds.Filtered = true;
    ds.IndexDefs.append(TIndexDef{"byId", "id"});
    ds.IndexName = "byId";

    // ExecuteSQL closes the dataset and clears the filter and index settings. Its statement stays
    // as the dataset's text.
    ds.ExecuteSQL("insert into INDIVIDU (id) values (7)");
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.Filter, "");
    EXPECT_FALSE(ds.Filtered);
    EXPECT_TRUE(ds.IndexDefs.isEmpty());
    EXPECT_EQ(ds.IndexName, "");
    EXPECT_EQ(ds.GetText(), "insert into INDIVIDU (id) values (7)");
    // Read through the test database rather than the dataset, so the insert is already visible
    // outside it.
    EXPECT_EQ(db.Rows("select id from INDIVIDU"), QStringList{"7"});
}

TEST_F(ZorClientDataSet, WritingTextClosesButKeepsSettings)
{
    TZorClientDataSet ds(&owner, connection);
    ds.OpenSQL("select id from INDIVIDU");
    ds.Filter = "id > 1";
    ds.IndexName = "byId";
    // Setting the text through the Qt property closes the dataset but, unlike ExecuteSQL, keeps
    // Filter and IndexName. The next Open runs the new text.
    ds.setProperty("text", "select 1 from rdb$database");
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.Filter, "id > 1");
    EXPECT_EQ(ds.IndexName, "byId");
    ds.Open();
    EXPECT_EQ(ds.Fields(0)->AsString(), "1");

    ds.ResetCommand();
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.GetText(), "select 1 from rdb$database") << "ResetCommand keeps the text";
}

TEST_F(ZorClientDataSet, UnboundDatasetKeepsSettingsButRefusesCommands)
{
    TOtherConnection other;
    TZorClientDataSet unbound(&owner);
    TZorClientDataSet otherKind(&owner, &other);
    // Both kinds have no provider. The text can still be set and survives ResetCommand, but both
    // commands throw and leave the dataset closed.
    for (TZorClientDataSet* ds : {&unbound, &otherKind}) {
        EXPECT_EQ(ds->InternalProvider(), nullptr);
        ds->SetText("select 1 from rdb$database");
        ds->ResetCommand();
        EXPECT_EQ(ds->GetText(), "select 1 from rdb$database");
        EXPECT_THROW(ds->ExecuteSQL("delete from INDIVIDU"), EDatabaseError);
        EXPECT_THROW(ds->OpenSQL("select 1 from rdb$database"), EDatabaseError);
        EXPECT_FALSE(ds->Active());
    }
}

TEST_F(ZorClientDataSet, DefaultsAndTheCommandInterface)
{
    TZorClientDataSet ds(&owner, connection);
    EXPECT_TRUE(ds.CommitEachAction());
    EXPECT_FALSE(ds.DefaultReconcileError());
    EXPECT_FALSE(ds.IdKeyOnly());
    EXPECT_FALSE(ds.NetworkLossDetection());
    // The later tests raise this text in mixed letter case and it is still recognized.
    EXPECT_EQ(ds.NetworkLossText, "unable to complete network");
    EXPECT_EQ(ds.InternalProvider()->Options, TProviderOptions(poAllowCommandText));
    EXPECT_EQ(ds.InternalSQLQuery()->SQLConnection(), connection);

    // The dataset is used through its ICommandDataSet interface. AsDataSet hands back the same
    // object.
    ICommandDataSet& command = ds;
    command.SetText("select count(*) from INDIVIDU");
    EXPECT_EQ(command.GetText(), "select count(*) from INDIVIDU");
    command.ExecuteSQL("insert into INDIVIDU (id) values (1)");
    EXPECT_EQ(command.QueryValue("select count(*) from INDIVIDU").toInt(), 1);
    EXPECT_EQ(command.AsDataSet(), &ds);
    command.ResetCommand();
    EXPECT_FALSE(ds.Active());
}

TEST_F(ZorClientDataSet, DatabaseErrorsReachTheCallerUnchanged)
{
    TZorClientDataSet ds(&owner, connection);
    try {
        ds.ExecuteSQL("insert into NO_TABLE values (1)");
        FAIL();
    } catch (const EDatabaseError& e) {
        // The database's own message and SQL state come through, and the connection stays open.
        EXPECT_TRUE(e.Message().contains("Table unknown\n-NO_TABLE")) << e.what();
        EXPECT_EQ(e.SqlState(), "42S02");
    }
    EXPECT_TRUE(connection->Connected());
}

// A real database error whose text tells of a lost link: an exception raised
// by the database with that message.
TEST_F(ZorClientDataSet, NetworkLossTextClosesTheConnectionOnlyWhenDetectionIsOn)
{
    // The exception is declared with a short text. The statements below raise it with their own
    // message.
    db.Exec("create exception E_NET 'x'");
    const QString raise =
        "execute block as begin exception E_NET 'UNABLE to complete NETWORK request to host \"far\".'; end";
    // This block hands back one row before raising, so the error comes through OpenSQL instead of
    // ExecuteSQL.
    const QString raiseInQuery = "execute block returns (x integer) as begin x = 1; suspend; "
                                 "exception E_NET 'Unable to complete network request to host \"far\".'; end";
    {
        TZorClientDataSet ds(&owner, connection);
        // Made while the switch is off: the error stays an EDatabaseError, the connection stays
        // open, and CheckNetworkLoss says no even for matching text.
        ASSERT_FALSE(ds.NetworkLossDetection());
        connection->Open();
        try {
            ds.ExecuteSQL(raise);
            FAIL();
        } catch (const TNetWorkDatabaseException&) {
            FAIL() << "converted while the switch is off";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains("UNABLE to complete NETWORK request")) << e.what();
        }
        EXPECT_TRUE(connection->Connected());
        EXPECT_FALSE(ds.CheckNetworkLoss("unable to complete network request"));
    }
    // Turned on before the next dataset is made, so that dataset takes detection on.
    NetworkLossSwitch on(true);
    TZorClientDataSet ds(&owner, connection);
    ASSERT_TRUE(ds.NetworkLossDetection());
    // Counts AfterDisconnect signals, so each case must close the connection exactly once.
    QSignalSpy closed(connection, &TCustomConnection::AfterDisconnect);
    struct Case
    {
        QString sql;
        bool open;
    };
    // One case goes through ExecuteSQL and one through OpenSQL. The connection is reopened and the
    // spy cleared before each case.
    for (const Case& c : {Case{raise, false}, Case{raiseInQuery, true}}) {
        connection->Open();
        closed.clear();
        try {
            c.open ? ds.OpenSQL(c.sql) : ds.ExecuteSQL(c.sql);
            FAIL();
        } catch (const TNetWorkDatabaseException& e) {
            EXPECT_EQ(e.Code, 1);
            EXPECT_EQ(e.HelpContext(), 0);
            EXPECT_TRUE(e.Message().contains("to complete NETWORK request") ||
                        e.Message().contains("to complete network request"))
                << e.what();
            // The message keeps the database's wording instead of being replaced by
            // NetworkLossText.
            EXPECT_TRUE(e.Message().startsWith("exception ")) << "the database's message, unchanged";
        }
        EXPECT_FALSE(connection->Connected()) << c.sql.toStdString();
        EXPECT_EQ(closed.count(), 1);
    }
    // other messages arrive unchanged and the connection stays
    connection->Open();
    // A message without the lost-link text stays an EDatabaseError and does not close the
    // connection.
    EXPECT_THROW(ds.ExecuteSQL("insert into NO_TABLE values (1)"), EDatabaseError);
    EXPECT_TRUE(connection->Connected());
    // and the next command simply opens it again
    EXPECT_EQ(ds.QueryValue("select 5 from rdb$database").toInt(), 5);
}

// Each dataset keeps the switch as it was when the dataset was made: turning
// it afterwards changes nothing for that dataset. With the switch off, an open
// connection stays the same open attachment.
TEST_F(ZorClientDataSet, TheNetworkLossSwitchIsTakenWhenTheDatasetIsMade)
{
    db.Exec("create exception E_NET 'Unable to complete network request to host \"far\".'");
    const QString raise = "execute block as begin exception E_NET; end";
    const QString attachmentId = "select current_connection from rdb$database";
    for (const bool atConstruction : {false, true}) {
        SCOPED_TRACE(atConstruction ? "made with the switch on" : "made with the switch off");
        NetworkLossSwitch made(atConstruction);
        TZorClientDataSet ds(&owner, connection);
        // Flipping the global switch after construction must not change what the dataset reports.
        DetectNetworkLoss = !atConstruction;
        EXPECT_EQ(ds.NetworkLossDetection(), atConstruction);

        // The current attachment id, compared later to show that an error with detection off did
        // not reconnect.
        const QVariant before = ds.QueryValue(attachmentId);
        ASSERT_TRUE(connection->Connected());
        try {
            ds.ExecuteSQL(raise);
            FAIL() << "no error";
        } catch (const TNetWorkDatabaseException& e) {
            EXPECT_TRUE(atConstruction) << "converted: " << e.what();
        } catch (const EDatabaseError& e) {
            EXPECT_FALSE(atConstruction) << "unchanged: " << e.what();
            EXPECT_TRUE(e.Message().startsWith("exception ")) << e.what();
        }
        // The connection is closed only for the dataset made with detection on.
        EXPECT_EQ(connection->Connected(), !atConstruction);
        if (!atConstruction) {
            EXPECT_EQ(ds.QueryValue(attachmentId), before) << "the same attachment";
        }
        EXPECT_EQ(ds.CheckNetworkLoss("Unable to complete network request"), atConstruction);
        // Closed so the next round starts unconnected. The switch is reset when made leaves scope.
        connection->Close();
    }
}

TEST_F(ZorClientDataSet, IdKeyOnlyMarksTheIdColumnOnOpen)
{
    TZorClientDataSet ds(&owner);
    // Set before binding: BindConnection then applies upWhereKeyOnly and installs the AfterOpen
    // hook that marks the ID field.
    ds.SetIdKeyOnly(true);
    ds.BindConnection(connection);
    EXPECT_EQ(ds.InternalProvider()->UpdateMode, upWhereKeyOnly);
    ASSERT_TRUE(bool(ds.InternalSQLQuery()->AfterOpen));

    connection->ExecuteStatement("insert into PORTE_MONNAIE (ID, individu) values (1, 1)");
    ds.OpenSQL("select individu, id from PORTE_MONNAIE");
    // Only the ID column gains pfInKey. Other columns keep the default update and where flags.
    EXPECT_EQ(ds.FieldByName("ID")->ProviderFlags, TProviderFlags({pfInUpdate, pfInWhere, pfInKey}));
    EXPECT_EQ(ds.FieldByName("INDIVIDU")->ProviderFlags, TProviderFlags({pfInUpdate, pfInWhere}));

    ds.OpenSQL("select individu from PORTE_MONNAIE"); // no ID: opens, nothing marked
    EXPECT_EQ(ds.RecordCount(), 1);

    // Turning the option off after binding leaves the update mode and the hook as they were.
    ds.SetIdKeyOnly(false);
    EXPECT_EQ(ds.InternalProvider()->UpdateMode, upWhereKeyOnly);
    EXPECT_TRUE(bool(ds.InternalSQLQuery()->AfterOpen));

    TZorClientDataSet plain(&owner, connection);
    plain.OpenSQL("select id from PORTE_MONNAIE");
    // Without the option, the default is upWhereAll and no field is marked as key.
    EXPECT_EQ(plain.InternalProvider()->UpdateMode, upWhereAll);
    EXPECT_EQ(plain.Fields(0)->ProviderFlags, TProviderFlags({pfInUpdate, pfInWhere}));
}

TEST_F(ZorClientDataSet, DefaultReconcileHandlerKeepsTheMessageAndAsksTheDialogWhenSet)
{
    TZorClientDataSet ds(&owner, connection);
    int asked = 0;
    // The installed dialog counts its calls and answers raCancel.
    ReconcileErrorForm::SetDialog([&](TDataSet* d, TUpdateKind kind, const Exception&, TReconcileAction) {
        ++asked;
        EXPECT_EQ(d, &ds);
        EXPECT_EQ(kind, ukInsert);
        return raCancel;
    });
    TReconcileAction action = raSkip;
    // With DefaultReconcileError off, the message is recorded, the proposed action stays, and the
    // dialog is not asked.
    ds.OnReconcileError(&ds, EDatabaseError("refus"), ukInsert, action);
    EXPECT_EQ(ds.LastReconcileError(), "refus");
    EXPECT_EQ(action, raSkip);
    EXPECT_EQ(asked, 0);

    // Turned on: the dialog is asked once and its answer replaces the action.
    ds.SetDefaultReconcileError(true);
    ds.OnReconcileError(&ds, EDatabaseError("encore"), ukInsert, action);
    EXPECT_EQ(ds.LastReconcileError(), "encore");
    EXPECT_EQ(action, raCancel);
    EXPECT_EQ(asked, 1);
    // Cleared so later tests run without a dialog.
    ReconcileErrorForm::SetDialog({});
}

// The data layer shows nothing itself: without an installed dialog the
// proposed action stands and no window opens.
TEST_F(ZorClientDataSet, WithoutAnInstalledDialogTheProposedActionStands)
{
    TZorClientDataSet ds(&owner, connection);
    ds.SetDefaultReconcileError(true);
    int windows = 0;
    // Counts any QDialog shown modally and rejects it.
    ModalSeam::setInterceptor([&](QDialog&) -> std::optional<int> {
        ++windows;
        return QDialog::Rejected;
    });
    TReconcileAction action = raMerge;
    // No dialog is set through ReconcileErrorForm here, so raMerge must remain and no window may
    // open.
    ds.OnReconcileError(&ds, EDatabaseError("refus"), ukModify, action);
    ModalSeam::setInterceptor({});
    EXPECT_EQ(action, raMerge);
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(ds.LastReconcileError(), "refus");
}

// The second binding: an explicit transaction object per dataset.
class IBBinding : public ::testing::Test
{
protected:
    FbTestDatabase db;
    QObject owner;
    // Builds a TIBDatabase owned by owner and pointed at the test database and its user.
    TIBDatabase* database = [this] {
        auto* d = new TIBDatabase(&owner);
        d->SetDatabaseName(db.Location());
        d->Params().SetValue("user_name", db.UserName());
        return d;
    }();
    // Counts through the test database, outside the dataset's transaction, so it sees only
    // committed rows.
    int persons() { return db.Count("select count(*) from INDIVIDU"); }
};

TEST_F(IBBinding, CommitEachActionCommitsEveryCommand)
{
    TZorClientDataSet ds(&owner, database);
    // A dataset bound to a TIBDatabase makes its own transaction on that database for its query.
    // The transaction is not active until a command runs.
    ASSERT_NE(ds.InternalTransaction(), nullptr);
    EXPECT_EQ(ds.InternalTransaction()->DefaultDatabase(), database);
    EXPECT_EQ(ds.InternalIBQuery()->Transaction(), ds.InternalTransaction());
    EXPECT_FALSE(ds.InternalTransaction()->Active());

    // With CommitEachAction on, each command commits, so the transaction is inactive afterwards.
    ds.ExecuteSQL("insert into INDIVIDU (id) values (1)");
    EXPECT_FALSE(ds.InternalTransaction()->Active());
    EXPECT_EQ(persons(), 1);
    EXPECT_EQ(ds.QueryValue("select count(*) from INDIVIDU").toInt(), 1);
    EXPECT_FALSE(ds.InternalTransaction()->Active());

    // a failure leaves the transaction active; the next command commits it first
    ds.ExecuteSQL("insert into INDIVIDU (id) values (2)");
    // The second insert of id 2 fails and leaves the transaction active. The next command commits
    // it first, so ids 1, 2 and 3 are all stored.
    EXPECT_THROW(ds.ExecuteSQL("insert into INDIVIDU (id) values (2)"), EDatabaseError);
    EXPECT_TRUE(ds.InternalTransaction()->Active());
    ds.ExecuteSQL("insert into INDIVIDU (id) values (3)");
    EXPECT_EQ(persons(), 3);
}

TEST_F(IBBinding, WithoutCommitEachActionOneTransactionLastsUntilTheDatasetGoes)
{
    // Made on the heap so the test can delete it midway.
    auto* ds = new TZorClientDataSet(&owner, database);
    ds->SetCommitEachAction(false);
    ds->ExecuteSQL("insert into INDIVIDU (id) values (1)");
    ds->ExecuteSQL("insert into INDIVIDU (id) values (2)");
    EXPECT_TRUE(ds->InternalTransaction()->Active());
    EXPECT_EQ(ds->QueryValue("select count(*) from INDIVIDU").toInt(), 2) << "its own transaction sees both";
    EXPECT_EQ(persons(), 0) << "nobody else sees them yet";
    // Deleting the dataset ends its transaction with a commit: both rows become visible.
    delete ds;
    EXPECT_EQ(persons(), 2);
}

TEST_F(IBBinding, ClosingTheDatabaseCommitsActiveTransactions)
{
    TIBTransaction transaction(&owner);
    transaction.SetDefaultDatabase(database);
    transaction.StartTransaction();
    EXPECT_TRUE(database->Connected());
    transaction.Execute("insert into INDIVIDU (id) values (1)");
    // Closing the database commits the active transaction. A later Commit throws because the
    // transaction is no longer active.
    database->Close();
    EXPECT_FALSE(transaction.Active());
    EXPECT_EQ(persons(), 1);
    EXPECT_THROW(transaction.Commit(), EDatabaseError);
}

TEST_F(IBBinding, NetworkLossClosesTheDatabaseAndTheNextCommandStartsAgain)
{
    db.Exec("create exception E_NET 'Unable to complete network request to host \"far\".'");
    db.AddPersons(1, 1);
    NetworkLossSwitch on(true);
    TZorClientDataSet ds(&owner, database);
    // The insert of id 2 stays uncommitted until the lost link closes the database, which commits
    // it.
    ds.SetCommitEachAction(false);
    ds.ExecuteSQL("insert into INDIVIDU (id) values (2)");
    try {
        ds.ExecuteSQL("execute block as begin exception E_NET; end");
        FAIL();
    } catch (const TNetWorkDatabaseException& e) {
        EXPECT_EQ(e.Code, 1);
        EXPECT_EQ(e.HelpContext(), 0);
    }
    EXPECT_FALSE(database->Connected());
    EXPECT_FALSE(ds.InternalTransaction()->Active());
    EXPECT_EQ(persons(), 2) << "closing the database committed the open work";
    // The next command reconnects the database and starts a new transaction.
    EXPECT_EQ(ds.QueryValue("select count(*) from INDIVIDU").toInt(), 2);
    EXPECT_TRUE(database->Connected());
}
