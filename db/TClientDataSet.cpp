/*
 * Sends the command text to the provider: Execute runs it, while InternalOpen fetches its rows and
 * copies the provider's flags onto the fields. Both throw EDatabaseError when no provider is set.
 */
#include "db/TClientDataSet.h"

#include "db/EDatabaseError.h"
#include "db/TDataSetProvider.h"

TDataSetProvider* TClientDataSet::CheckProvider() const
{
    if (!FProvider)
        throw EDatabaseError(QStringLiteral("Fournisseur de données absent : le jeu de données n'est lié à "
                                            "aucune connexion prise en charge."));
    return FProvider;
}

void TClientDataSet::Execute()
{
    CheckProvider()->Execute(CommandText);
}

void TClientDataSet::InternalOpen()
{
    TDataPacket packet = CheckProvider()->GetRecords(CommandText);
    // A packet without rows is an error, so the dataset never opens with no result.
    if (!packet.rows)
        throw EDatabaseError(QStringLiteral("Le fournisseur de données n'a renvoyé aucun résultat."));
    SetRows(std::move(packet.rows));
    // Flags are matched to fields by position; surplus flags are ignored, and fields with no flag
    // keep their current ProviderFlags.
    for (int i = 0; i < FieldCount() && size_t(i) < packet.flags.size(); ++i)
        Fields(i)->ProviderFlags = packet.flags[size_t(i)];
}
