#include "app/WalletJob.h"

#include "db/TZorClientDataSet.h"

namespace {

// The two heads differ by the blank before "trimestre".
const QString InsertHead1 =
    QStringLiteral(" insert into PORTE_MONNAIE (ID,individu,service,sous_service, "
                   "trimestre,annee,respect_regime,prepaiement) values (gen_id(PORTE_MONNAIE,1),");
const QString InsertHead2 =
    QStringLiteral(" insert into PORTE_MONNAIE (ID,individu,service,sous_service,"
                   "trimestre,annee,respect_regime,prepaiement) values (gen_id(PORTE_MONNAIE,1),");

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

void CreateMissingWallets(QObject* owner, TCustomConnection* connection, TStrings& errorLines)
{
    CreateMissingWallets(owner, connection, errorLines, WalletJobHooks());
}

WalletJobRun CreateMissingWallets(QObject* owner, TCustomConnection* connection, TStrings& errorLines,
                                  const WalletJobHooks& hooks)
{
    auto* query = new TZorClientDataSet(owner, connection);
    auto* insert = new TZorClientDataSet(owner, connection);

    query->OpenSQL(ParametersQuery());
    const QString year = query->Fields(0)->AsString();
    const QString quarter = query->Fields(1)->AsString();
    query->Close();

    query->SetText(PersonsWithoutWalletQuery());
    query->Open();
    query->First();
    // Each insert has its own error trap: a failure becomes one line of the
    // list and the run goes on with the next insert.
    QString person;
    const auto attempt = [&](const QString& head, int subService) {
        person.clear();
        try {
            person = query->FieldByName(QStringLiteral("individu"))->AsString();
            const QString sql = head + person + QStringLiteral(",1,") + QString::number(subService) + u',' +
                                quarter + u',' + year + QStringLiteral(",1,1)");
            insert->ExecuteSQL(sql);
        } catch (const Exception& e) {
            errorLines.Add(e.Message());
            if (hooks.AttemptFailed)
                hooks.AttemptFailed(person, subService, e.Message());
        }
    };
    WalletJobRun run;
    while (!query->Eof()) {
        if (hooks.StopRequested && hooks.StopRequested()) {
            run.stopped = true;
            break;
        }
        attempt(InsertHead1, 1);
        attempt(InsertHead2, 2);
        ++run.persons;
        if (hooks.PersonDone)
            hooks.PersonDone(person);
        query->Next();
    }
    return run;
}
