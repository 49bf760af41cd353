#pragma once

#include <QString>

// The job's persons query, as the job sends it, so that what the headless
// program lists or counts is exactly what the job walks.
inline QString PersonsWithoutWalletQuery()
{
    return QStringLiteral(
        " select i.id as individu, p.id, p.sous_service from   INDIVIDU i left join PORTE_MONNAIE p "
        "on p.individu = i.id  where (p.id is null)");
}

inline QString ParametersQuery()
{
    return QStringLiteral("select anneecourante, trimestrecourant from PARAMETRES_GENERAUX");
}
