#pragma once

#include "db/DataModule.h"
#include "db/ReconcileError.h"

#include <QString>

class TDataSet;
class TSQLConnection;
class TZorClientDataSet;
class TVerbaneCSv2Ini;

// The connection module: the system's one database connection `Database`, a
// command dataset `CDS` bound to it, and the suite's configuration store, whose
// database location and account it puts into the connection's parameters when
// it is created. Nothing connects at creation.
class TDBExpressConnection : public TDataModule
{
    Q_OBJECT
public:
    explicit TDBExpressConnection(QObject* owner);
    ~TDBExpressConnection() override;

    TZorClientDataSet* CDS;
    TSQLConnection* Database;

    TVerbaneCSv2Ini* Ini() const { return FIni; }

    // The OnReconcileError handler of CDS: the action chosen in the reconcile
    // dialog "Erreur de mise à jour".
    void ReconcileError(TDataSet* DataSet, const Exception& E, TUpdateKind UpdateKind,
                        TReconcileAction& Action);

protected:
    void DataModuleCreate(QObject* sender) override;

private:
    TVerbaneCSv2Ini* FIni = nullptr;
    QString FUserName;
    QString FPassword;
    QString FDatabaseLocation;
};

extern TDBExpressConnection* DBExpressConnection;

// The parameter lines of `Database` as the module's stored form gives them.
QStringList DBExpressStoredParams();
