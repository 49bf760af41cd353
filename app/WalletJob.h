#pragma once

#include "platform/Strings.h"

#include <QObject>

class TCustomConnection;

// Creates the missing restaurant wallets: for every person without any
// PORTE_MONNAIE row, one wallet for sub-service 1 and one for sub-service 2,
// stamped with the current year and quarter of PARAMETRES_GENERAUX. Each
// insert that fails adds the database's message as one line to errorLines and
// the run goes on; the command datasets it makes are left to the owner.
void CreateMissingWallets(QObject* owner, TCustomConnection* connection, TStrings& errorLines);

// The job's two queries, exactly as it sends them, so that what another
// program lists or counts is what the job walks.
QString ParametersQuery();
QString PersonsWithoutWalletQuery();
