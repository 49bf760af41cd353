/*
 * Builds the module that holds the command dataset CDS and the connection Database. The
 * constructor creates both, fills Database's parameters from DBExpressStoredParams(), and then
 * calls DoCreate, which runs DataModuleCreate. DataModuleCreate reads the configuration store,
 * writes the account, database location and dialect into those parameters, and binds CDS to
 * Database. When the configuration cannot be read, every later connect attempt on Database fails
 * with a clear message.
 */
#include "db/DBExpressConnection.h"

#include "config/InstallationSettings.h"
#include "config/VerbaneCSv2Ini.h"
#include "db/TSQLConnection.h"
#include "db/TZorClientDataSet.h"

// Set elsewhere. The destructor clears it only when it still points to the instance being
// destroyed.
TDBExpressConnection* DBExpressConnection = nullptr;

QStringList DBExpressStoredParams()
{
    // The account of lines 4 and 5 is the installation's, as for the
    // configuration store's defaults.
    return {
        QStringLiteral("DriverName=Interbase"),
        QStringLiteral("Database=localhost:c:\\VerbaneCSv2\\database\\data.gdb"),
        QStringLiteral("RoleName=RoleName"),
        QStringLiteral("User_Name=") + InstallationSettings::DefaultUserName(),
        QStringLiteral("Password=") + InstallationSettings::DefaultPassword(),
        QStringLiteral("ServerCharSet="),
        QStringLiteral("SQLDialect=3"),
        QStringLiteral("BlobSize=-1"),
        QStringLiteral("CommitRetain=False"),
        QStringLiteral("WaitOnLocks=True"),
        QStringLiteral("ErrorResourceFile="),
        QStringLiteral("LocaleCode=0000"),
        QStringLiteral("Interbase TransIsolation=ReadCommited"),
        QStringLiteral("Trim Char=False"),
    };
}

TDBExpressConnection::TDBExpressConnection(QObject* owner) : TDataModule(owner)
{
    setObjectName(QStringLiteral("DBExpressConnection"));

    CDS = new TZorClientDataSet(this);
    CDS->setObjectName(QStringLiteral("CDS"));
    CDS->SetDefaultReconcileError(false);
    CDS->SetIdKeyOnly(false);
    CDS->SetCommitEachAction(true);
    // Sends every reconcile error of CDS to the member method, so the dialog chooses the action.
    CDS->OnReconcileError = [this](TDataSet* dataSet, const Exception& error, TUpdateKind kind,
                                   TReconcileAction& action) {
        ReconcileError(dataSet, error, kind, action);
    };

    Database = new TSQLConnection(this);
    Database->setObjectName(QStringLiteral("Database"));
    Database->setProperty("ConnectionName", QStringLiteral("TEST"));
    Database->setProperty("DriverName", QStringLiteral("Interbase"));
    Database->setProperty("GetDriverFunc", QStringLiteral("getSQLDriverINTERBASE"));
    Database->setProperty("LibraryName", QStringLiteral("dbexpint.dll"));
    Database->setProperty("VendorLib", QStringLiteral("gds32.dll"));
    Database->setProperty("LoginPrompt", false);
    Database->setProperty("KeepConnection", false);
    // The list is cleared first so that it holds exactly the stored lines and nothing else.
    Database->Params().Clear();
    for (const QString& line : DBExpressStoredParams())
        Database->Params().Add(line);

    // Called last because DataModuleCreate uses both Database and CDS, so both must exist already.
    DoCreate();
}

TDBExpressConnection::~TDBExpressConnection()
{
    if (DBExpressConnection == this)
        DBExpressConnection = nullptr;
}

void TDBExpressConnection::DataModuleCreate(QObject* /*sender*/)
{
    try {
        FIni = new TVerbaneCSv2Ini(this, QString());
    } catch (const EConfigurationUnreadable&) {
        // The stored settings name a server on this machine that the
        // configuration, being there, may not name at all: trying it would
        // only add the server's own error to the real cause.
        Database->BeforeConnect = [](QObject*) {
            // Nothing connects at creation, so this runs on the first connect attempt and replaces
            // the server's error with the real cause.
            throw Exception(QStringLiteral(
                "Aucune connexion à la base : le fichier de configuration n'a pas pu être lu"));
        };
        // DoCreate gets the error. With an application handler installed, the error box shows and
        // construction finishes with only the stored default parameters.
        throw;
    }
    // A field already set is kept. The fields start empty, so on a first creation all three values
    // come from the store.
    if (FDatabaseLocation.isEmpty())
        FDatabaseLocation = FIni->DatabaseLocation();
    if (FUserName.isEmpty())
        FUserName = FIni->UserName();
    if (FPassword.isEmpty())
        FPassword = FIni->Password();
    Database->Params().SetValue(QStringLiteral("User_Name"), FUserName);
    Database->Params().SetValue(QStringLiteral("Password"), FPassword);
    Database->Params().SetValue(QStringLiteral("Database"), FDatabaseLocation);
    // When the store's dialect is empty, the stored "SQLDialect=3" stays.
    if (!FIni->SQLDialect().isEmpty())
        Database->Params().SetValue(QStringLiteral("SQLDialect"), FIni->SQLDialect());
    // Bound only after the parameters are complete.
    CDS->BindConnection(Database);
}

void TDBExpressConnection::ReconcileError(TDataSet* DataSet, const Exception& E, TUpdateKind UpdateKind,
                                          TReconcileAction& Action)
{
    // The incoming Action goes in as the dialog's default, and the dialog's choice replaces it.
    Action = ReconcileErrorForm::HandleReconcileError(DataSet, UpdateKind, E, Action);
}
