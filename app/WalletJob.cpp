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
    auto* query = new TZorClientDataSet(owner, connection);
    auto* insert = new TZorClientDataSet(owner, connection);

    query->OpenSQL(ParametersQuery());
    const QString year = query->Fields(0)->AsString();
    const QString quarter = query->Fields(1)->AsString();
    query->Close();

    query->SetText(PersonsWithoutWalletQuery());
    query->Open();
    query->First();
    while (!query->Eof()) {
        try {
            const QString sql = InsertHead1 + query->FieldByName(QStringLiteral("individu"))->AsString() +
                                QStringLiteral(",1,1,") + quarter + u',' + year + QStringLiteral(",1,1)");
            insert->ExecuteSQL(sql);
        } catch (const Exception& e) {
            errorLines.Add(e.Message());
        }
        try {
            const QString sql = InsertHead2 + query->FieldByName(QStringLiteral("individu"))->AsString() +
                                QStringLiteral(",1,2,") + quarter + u',' + year + QStringLiteral(",1,1)");
            insert->ExecuteSQL(sql);
        } catch (const Exception& e) {
            errorLines.Add(e.Message());
        }
        query->Next();
    }
}
