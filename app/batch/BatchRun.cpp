#include "app/batch/BatchRun.h"

#include "app/Application.h"
#include "app/Startup.h"
#include "app/WalletJob.h"
#include "app/batch/Console.h"
#include "app/batch/PrintedErrorLines.h"
#include "app/batch/TerminalProgress.h"
#include "db/DBExpressConnection.h"
#include "db/TSQLConnection.h"
#include "db/TZorClientDataSet.h"

namespace {

TerminalProgress::Mode progressMode(const BatchOptions& options)
{
    if (Console::ErrIsTerminal())
        return options.progress ? TerminalProgress::Mode::Always : TerminalProgress::Mode::LongRuns;
    return options.progress ? TerminalProgress::Mode::Lines : TerminalProgress::Mode::Off;
}

int runJob(const BatchOptions& options, TSQLConnection* connection, QObject* owner)
{
    PrintedErrorLines errors;
    TerminalProgress progress(connection->Params().Lines(), progressMode(options), errors.Added());
    progress.Start();
    try {
        CreateMissingWallets(owner, connection, errors);
    } catch (...) {
        progress.Finish();
        Application->HandleException();
        return BatchCouldNotRun;
    }
    progress.Finish();
    Console::Out(QStringLiteral("Traitement terminé"));
    return errors.Count() > 0 ? BatchSomeFailed : BatchAllInserted;
}

// The persons the job would give wallets to, read as the job reads them.
int listPersons(TSQLConnection* connection, QObject* owner)
{
    try {
        auto* query = new TZorClientDataSet(owner, connection);
        query->OpenSQL(ParametersQuery());
        const QString year = query->Fields(0)->AsString();
        const QString quarter = query->Fields(1)->AsString();
        query->Close();
        query->SetText(PersonsWithoutWalletQuery());
        query->Open();
        query->First();
        int persons = 0;
        while (!query->Eof()) {
            Console::Out(query->FieldByName(QStringLiteral("individu"))->AsString());
            ++persons;
            query->Next();
        }
        Console::Err(QStringLiteral("%1 individu(s) sans porte monnaie, %2 insertion(s) prévue(s) "
                                    "(année « %3 », trimestre « %4 »), rien n'est inséré")
                         .arg(persons)
                         .arg(2 * persons)
                         .arg(year, quarter));
        return BatchAllInserted;
    } catch (...) {
        Application->HandleException();
        return BatchCouldNotRun;
    }
}

} // namespace

int RunBatch(const BatchOptions& options)
{
    // Start-up without its windows: steps 2 and 3, the job, then step 7.
    TApplication application;
    application.Initialize();
    TDBExpressConnection* module = Startup::CreateConnectionModule(application);
    int code = BatchCouldNotRun;
    {
        // Owns the job's datasets; they go before the module and its connection.
        QObject owner;
        if (options.dryRun)
            code = listPersons(module->Database, &owner);
        else
            code = runJob(options, module->Database, &owner);
    }
    return code;
}
