#pragma once

#include "base/Exception.h"
#include "base/Strings.h"

#include <QObject>
#include <functional>

class TCustomConnection;
class TSQLConnection;
class TZorClientDataSet;

// What a caller may add to a run of the job. None of it changes what the run
// sends to the database; an empty member is not called.
struct WalletJobHooks
{
    // Asked before each person: true ends the run there, before that person's
    // first insert, so no person is ever left with one wallet by a stop.
    std::function<bool()> StopRequested;
    // Asked after each insert: true ends the run at once, even between a
    // person's two inserts (a second signal, which also cut the statement
    // in progress). The run says which person it left with one wallet.
    std::function<bool()> CutRequested;
    // After each failed attempt, once its line is in the error list: the
    // person's identifier as read (empty when it could not be read), the
    // sub-service (1 or 2) and the message.
    std::function<void(const QString& person, int subService, const QString& message)> AttemptFailed;
    // After both attempts of a person, whatever they gave.
    std::function<void(const QString& person)> PersonDone;
};

// How a run with hooks ended (a run that leaves by an error gives nothing).
struct WalletJobRun
{
    int persons = 0;      // persons whose two attempts were made (leftWithOne not counted)
    bool stopped = false; // StopRequested or CutRequested ended it with persons left
    bool cut = false;     // CutRequested ended it
    // The person in progress when the run was cut, when that person holds
    // one of its two wallets only.
    QString leftWithOne;
};

// An error that ends the run where it stands, raised under an insert (the run
// lost its claim on the database to another run): the insert traps let it
// through, with the count of persons served before it added to its message.
class EJobStop : public Exception
{
public:
    using Exception::Exception;
};

// Creates the missing restaurant wallets: for every person without any
// PORTE_MONNAIE row, one wallet for sub-service 1 and one for sub-service 2,
// stamped with the current year and quarter of PARAMETRES_GENERAUX. Each
// insert that fails adds the database's message as one line to errorLines and
// the run goes on; the command datasets it makes are left to the owner.
void CreateMissingWallets(QObject* owner, TCustomConnection* connection, TStrings& errorLines);
WalletJobRun CreateMissingWallets(QObject* owner, TCustomConnection* connection, TStrings& errorLines,
                                  const WalletJobHooks& hooks);

// The same job in groups, for large databases: the persons are served in
// transactions of personsPerGroup persons (the last one shorter), committed at
// the end of each group and of the run. Each insert is still attempted, and
// refused, on its own: the same rows (wallet identifiers included) and the same
// error lines as the run above. A stop asked between two persons commits the
// persons served so far, and so does a cut. When the connection is lost, or
// the database refuses a group's commit, the group in progress is undone by
// the database, and the run ends with an Exception that says so: nobody is
// left with one wallet by it.
WalletJobRun CreateMissingWalletsInGroups(QObject* owner, TSQLConnection* connection, int personsPerGroup,
                                          TStrings& errorLines, const WalletJobHooks& hooks);

// The persons who hold a wallet of one of the two sub-services and none of the
// other (a refused insert leaves them so), whom the job never completes: it
// only serves persons without any wallet. Columns "individu" and
// "sous_service", the sub-service the person misses (1 or 2); ordered by
// identifier.
QString IncompletePersonsQuery();

// Completes the persons whom the job left with one wallet (those of the query
// above): for each, the wallet of the missing sub-service only, with the job's
// statement for that sub-service, stamped with the current year and quarter.
// Failures, stops and cuts as in CreateMissingWallets; with one insert per
// person, nobody is ever left worse off than before, and leftWithOne stays
// empty.
WalletJobRun CompleteIncompletePersons(QObject* owner, TCustomConnection* connection, TStrings& errorLines,
                                       const WalletJobHooks& hooks);

// The job's reads, as it makes them: the current year and quarter (as text),
// then the persons without any wallet, the query left on its first row.
struct WalletJobStart
{
    QString year;
    QString quarter;
};
WalletJobStart OpenPersonsWithoutWallet(TZorClientDataSet* query);
// The same, then the incomplete persons (IncompletePersonsQuery).
WalletJobStart OpenIncompletePersons(TZorClientDataSet* query);

// The job's two queries, exactly as it sends them, so that what another
// program lists or counts is what the job walks.
QString ParametersQuery();
QString PersonsWithoutWalletQuery();
