/*
 * Execute and GetRecords both go through Prepare, which checks the query and the option, closes
 * the query and sets the command text. GetRecords then opens the query, keeps its rows with the
 * provider flags of each field in field order, and closes it again.
 */
#include "db/TDataSetProvider.h"

#include "db/EDatabaseError.h"
#include "db/TCustomQuery.h"

TCustomQuery* TDataSetProvider::Prepare(const QString& commandText) const
{
    if (!FDataSet)
        throw EDatabaseError(QStringLiteral("Le fournisseur de données n'a pas de requête (DataSet)."));
    // Empty text passes whatever the options say, and it leaves the query's current SQL in place.
    if (!commandText.isEmpty() && !(Options & poAllowCommandText))
        throw EDatabaseError(QStringLiteral("Le fournisseur de données n'accepte pas de texte de commande."));
    FDataSet->Close();
    if (!commandText.isEmpty())
        FDataSet->SQL = commandText;
    return FDataSet;
}

void TDataSetProvider::Execute(const QString& commandText)
{
    Prepare(commandText)->ExecSQL();
}

TDataPacket TDataSetProvider::GetRecords(const QString& commandText)
{
    TCustomQuery* query = Prepare(commandText);
    query->Open();
    TDataPacket packet;
    packet.rows = query->SharedRows();
    for (int i = 0; i < query->FieldCount(); ++i)
        packet.flags.push_back(query->Fields(i)->ProviderFlags);
    query->Close();
    return packet;
}
