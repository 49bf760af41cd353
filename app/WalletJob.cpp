#include "app/WalletJob.h"

#include "db/TNetWorkDatabaseException.h"
#include "db/TSQLConnection.h"
#include "db/TZorClientDataSet.h"

namespace {

// The two heads differ by the blank before "trimestre".
const QString InsertHead1 =
    QStringLiteral(" insert into PORTE_MONNAIE (ID,individu,service,sous_service, "
                   "trimestre,annee,respect_regime,prepaiement) values (gen_id(PORTE_MONNAIE,1),");
const QString InsertHead2 =
    QStringLiteral(" insert into PORTE_MONNAIE (ID,individu,service,sous_service,"
                   "trimestre,annee,respect_regime,prepaiement) values (gen_id(PORTE_MONNAIE,1),");

QString InsertText(const QString& head, const QString& person, int subService, const QString& quarter,
                   const QString& year)
{
    return head + person + QStringLiteral(",1,") + QString::number(subService) + u',' + quarter + u',' +
           year + QStringLiteral(",1,1)");
}

// A text the insert would carry as a whole-number literal: the same value then
// goes as a parameter. Anything else keeps the text itself.
bool WholeNumber(const QString& text, qint64& value)
{
    static const auto digitsOnly = [](QStringView digits) {
        if (digits.isEmpty())
            return false;
        for (QChar c : digits)
            if (c < u'0' || c > u'9')
                return false;
        return true;
    };
    if (!digitsOnly(text.startsWith(u'-') ? QStringView(text).mid(1) : QStringView(text)))
        return false;
    bool ok = false;
    value = text.toLongLong(&ok);
    return ok;
}

// The database is out of reach, or the group's transaction is gone with the
// connection: nothing more of the group can be kept.
bool GroupGone(const TSQLConnection* connection, const Exception& error)
{
    if (connection->GroupLost() || dynamic_cast<const TNetWorkDatabaseException*>(&error))
        return true;
    const auto* database = dynamic_cast<const EDatabaseError*>(&error);
    return database && database->LinkLost();
}

bool CutNow(const WalletJobHooks& hooks)
{
    return hooks.CutRequested && hooks.CutRequested();
}

} // namespace

QString ParametersQuery()
{
    return QStringLiteral("select anneecourante, trimestrecourant from PARAMETRES_GENERAUX");
}

QString PersonsWithoutWalletQuery()
{
    return QStringLiteral(" select i.id as individu, p.id, p.sous_service from   INDIVIDU i left join "
                          "PORTE_MONNAIE p on p.individu = i.id  where (p.id is null)");
}

namespace {

WalletJobStart ReadParameters(TZorClientDataSet* query)
{
    WalletJobStart start;
    query->OpenSQL(ParametersQuery());
    start.year = query->Fields(0)->AsString();
    start.quarter = query->Fields(1)->AsString();
    query->Close();
    return start;
}

WalletJobStart OpenAfterParameters(TZorClientDataSet* query, const QString& persons)
{
    const WalletJobStart start = ReadParameters(query);
    query->SetText(persons);
    query->Open();
    query->First();
    return start;
}

// One insert of a run for the current row's person, in its own error trap: a
// failure becomes one line of the list (and of the hook) and the run goes on
// with the next insert. A stop of the whole run (EJobStop) leaves it, with the
// count of persons served before it.
class Attempts
{
public:
    Attempts(TZorClientDataSet* query, TZorClientDataSet* insert, const WalletJobStart& start,
             const WalletJobRun& run, TStrings& errorLines, const WalletJobHooks& hooks)
        : FQuery(query), FInsert(insert), FStart(start), FRun(run), FErrorLines(errorLines), FHooks(hooks)
    {
    }

    // The wallet of the sub-service (1 or 2), with the job's statement for it.
    bool Make(int subService)
    {
        FPerson.clear();
        try {
            FPerson = FQuery->FieldByName(QStringLiteral("individu"))->AsString();
            FInsert->ExecuteSQL(InsertText(subService == 1 ? InsertHead1 : InsertHead2, FPerson, subService,
                                           FStart.quarter, FStart.year));
            return true;
        } catch (const EJobStop& e) {
            throw EJobStop(QStringLiteral("%1\n%2 individu(s) servi(s) avant cet arrêt sont gardés.")
                               .arg(e.Message())
                               .arg(FRun.persons));
        } catch (const Exception& e) {
            FErrorLines.Add(e.Message());
            if (FHooks.AttemptFailed)
                FHooks.AttemptFailed(FPerson, subService, e.Message());
            return false;
        }
    }

    // The person of the last attempt, as read (empty when it could not be).
    const QString& Person() const { return FPerson; }

private:
    TZorClientDataSet* FQuery;
    TZorClientDataSet* FInsert;
    const WalletJobStart& FStart;
    const WalletJobRun& FRun;
    TStrings& FErrorLines;
    const WalletJobHooks& FHooks;
    QString FPerson;
};

bool StopNow(const WalletJobHooks& hooks)
{
    return hooks.StopRequested && hooks.StopRequested();
}

} // namespace

WalletJobStart OpenPersonsWithoutWallet(TZorClientDataSet* query)
{
    return OpenAfterParameters(query, PersonsWithoutWalletQuery());
}

WalletJobStart OpenIncompletePersons(TZorClientDataSet* query)
{
    return OpenAfterParameters(query, IncompletePersonsQuery());
}

void CreateMissingWallets(QObject* owner, TCustomConnection* connection, TStrings& errorLines)
{
    CreateMissingWallets(owner, connection, errorLines, WalletJobHooks());
}

WalletJobRun CreateMissingWallets(QObject* owner, TCustomConnection* connection, TStrings& errorLines,
                                  const WalletJobHooks& hooks)
{
    auto* query = new TZorClientDataSet(owner, connection);
    auto* insert = new TZorClientDataSet(owner, connection);
    const WalletJobStart start = OpenPersonsWithoutWallet(query);
    WalletJobRun run;
    Attempts attempts(query, insert, start, run, errorLines, hooks);
    while (!query->Eof()) {
        if (StopNow(hooks)) {
            run.stopped = true;
            break;
        }
        const bool first = attempts.Make(1);
        if (CutNow(hooks)) {
            run.stopped = run.cut = true;
            if (first)
                run.leftWithOne = attempts.Person();
            break;
        }
        const bool second = attempts.Make(2);
        if (CutNow(hooks) && first != second) {
            run.stopped = run.cut = true;
            run.leftWithOne = attempts.Person();
            break;
        }
        ++run.persons;
        if (hooks.PersonDone)
            hooks.PersonDone(attempts.Person());
        query->Next();
        if (CutNow(hooks)) {
            run.cut = true;
            run.stopped = !query->Eof();
            break;
        }
    }
    return run;
}

QString IncompletePersonsQuery()
{
    return QStringLiteral(
        "select i.id as individu, "
        "iif(exists (select 1 from PORTE_MONNAIE p where p.individu = i.id and p.sous_service = 1), 2, 1) "
        "as sous_service from INDIVIDU i where "
        "(exists (select 1 from PORTE_MONNAIE p where p.individu = i.id and p.sous_service = 1)) "
        "<> (exists (select 1 from PORTE_MONNAIE p where p.individu = i.id and p.sous_service = 2)) "
        "order by i.id");
}

WalletJobRun CompleteIncompletePersons(QObject* owner, TCustomConnection* connection, TStrings& errorLines,
                                       const WalletJobHooks& hooks)
{
    auto* query = new TZorClientDataSet(owner, connection);
    auto* insert = new TZorClientDataSet(owner, connection);
    const WalletJobStart start = OpenIncompletePersons(query);
    WalletJobRun run;
    Attempts attempts(query, insert, start, run, errorLines, hooks);
    while (!query->Eof()) {
        if (StopNow(hooks)) {
            run.stopped = true;
            break;
        }
        // One insert per person: a stop or a cut never leaves anyone worse off.
        attempts.Make(query->FieldByName(QStringLiteral("sous_service"))->AsInteger());
        ++run.persons;
        if (hooks.PersonDone)
            hooks.PersonDone(attempts.Person());
        query->Next();
        if (CutNow(hooks)) {
            run.cut = true;
            run.stopped = !query->Eof();
            break;
        }
    }
    return run;
}

WalletJobRun CreateMissingWalletsInGroups(QObject* owner, TSQLConnection* connection, int personsPerGroup,
                                          TStrings& errorLines, const WalletJobHooks& hooks)
{
    auto* query = new TZorClientDataSet(owner, connection);
    auto* insert = new TZorClientDataSet(owner, connection);
    const WalletJobStart start = OpenPersonsWithoutWallet(query);
    const QString& year = start.year;
    const QString& quarter = start.quarter;

    // The default run's texts with the person, the quarter and the year as
    // parameters: prepared once, they run as the texts would. The heads stay
    // as they are, so that an error pointing into the text points at the same
    // line and column.
    qint64 quarterValue = 0, yearValue = 0;
    bool parameters = WholeNumber(quarter, quarterValue) && WholeNumber(year, yearValue);
    const QString prepared[2] = {InsertHead1 + QStringLiteral("?,1,1,?,?,1,1)"),
                                 InsertHead2 + QStringLiteral("?,1,2,?,?,1,1)")};

    WalletJobRun run;
    int inGroup = 0;
    bool midPerson = false;
    // The group in progress is undone, by the database or here: the
    // connection may serve again.
    const auto undoGroup = [&] {
        try {
            connection->RollbackGroup();
        } catch (...) {
        }
        return inGroup + (midPerson ? 1 : 0);
    };
    const auto lost = [&](const QString& cause) {
        const int undone = undoGroup();
        return Exception(
            QStringLiteral(
                "Liaison perdue avec la base pendant un groupe : les %1 individu(s) du groupe en "
                "cours ne sont pas enregistrés, la base a annulé le groupe entier ; %2 individu(s) "
                "servi(s) et enregistré(s) avant lui, chacun avec ses deux insertions. Relancez le "
                "programme quand la base sera de nouveau joignable : il servira les individus "
                "restants.\n%3")
                .arg(undone)
                .arg(run.persons)
                .arg(cause));
    };
    // The link is there, the database said no to the commit itself (a
    // trigger of the commit, a check made at that moment): its own words.
    const auto refused = [&](const QString& cause) {
        const int undone = undoGroup();
        return Exception(
            QStringLiteral("La base a refusé de valider un groupe d'insertions : les %1 individu(s) "
                           "du groupe ne sont pas enregistrés, le groupe entier est annulé ; %2 "
                           "individu(s) servi(s) et enregistré(s) avant lui. Le traitement "
                           "s'arrête. Message de la base :\n%3")
                .arg(undone)
                .arg(run.persons)
                .arg(cause));
    };
    const auto stopped = [&](const EJobStop& e) {
        const int undone = undoGroup();
        return EJobStop(QStringLiteral("%1\n%2 individu(s) servi(s) et enregistré(s) avant cet arrêt sont "
                                       "gardés ; les %3 individu(s) du groupe en cours sont annulés.")
                            .arg(e.Message())
                            .arg(run.persons)
                            .arg(undone));
    };
    const auto commit = [&] {
        try {
            connection->CommitGroup();
        } catch (const EJobStop& e) {
            throw stopped(e);
        } catch (const Exception& e) {
            if (GroupGone(connection, e))
                throw lost(e.Message());
            throw refused(e.Message());
        }
        run.persons += inGroup;
        inGroup = 0;
    };
    const auto startGroup = [&] {
        try {
            connection->StartGroup();
        } catch (const EJobStop& e) {
            throw stopped(e);
        } catch (const Exception& e) {
            throw lost(e.Message());
        }
    };

    QString person;
    const auto attempt = [&](int subService) {
        person.clear();
        try {
            person = query->FieldByName(QStringLiteral("individu"))->AsString();
            qint64 personValue = 0;
            if (parameters && WholeNumber(person, personValue))
                connection->ExecutePrepared(prepared[subService - 1], {personValue, quarterValue, yearValue});
            else
                insert->ExecuteSQL(InsertText(subService == 1 ? InsertHead1 : InsertHead2, person, subService,
                                              quarter, year));
            return true;
        } catch (const EJobStop& e) {
            throw stopped(e);
        } catch (const Exception& e) {
            if (GroupGone(connection, e))
                throw lost(e.Message());
            errorLines.Add(e.Message());
            if (hooks.AttemptFailed)
                hooks.AttemptFailed(person, subService, e.Message());
            return false;
        }
    };

    startGroup();
    // A text the database cannot prepare (a missing table, a changed column)
    // is sent as text at each insert: each then fails with the default run's
    // own message.
    parameters = parameters && !query->Eof();
    for (const QString& text : prepared) {
        if (!parameters)
            break;
        try {
            connection->PrepareStatement(text);
        } catch (const Exception& e) {
            if (GroupGone(connection, e))
                throw lost(e.Message());
            parameters = false;
        }
    }
    while (!query->Eof()) {
        if (hooks.StopRequested && hooks.StopRequested()) {
            run.stopped = true;
            break;
        }
        midPerson = true;
        const bool first = attempt(1);
        if (CutNow(hooks)) {
            run.stopped = run.cut = true;
            if (first)
                run.leftWithOne = person;
            break;
        }
        const bool second = attempt(2);
        if (CutNow(hooks) && first != second) {
            run.stopped = run.cut = true;
            run.leftWithOne = person;
            break;
        }
        midPerson = false;
        ++inGroup;
        if (hooks.PersonDone)
            hooks.PersonDone(person);
        query->Next();
        if (CutNow(hooks)) {
            run.cut = true;
            run.stopped = !query->Eof();
            break;
        }
        if (inGroup == personsPerGroup && !query->Eof()) {
            commit();
            startGroup();
        }
    }
    // After a cut the persons served so far are kept: no late cut may undo
    // the commit that keeps them.
    if (run.cut)
        connection->EndCancels();
    commit();
    return run;
}
