#include "app/batch/BatchRun.h"

#include "app/Application.h"
#include "app/Interrupts.h"
#include "app/RunGuard.h"
#include "app/Startup.h"
#include "app/WalletJob.h"
#include "app/batch/Console.h"
#include "app/batch/FailureLine.h"
#include "app/batch/TerminalProgress.h"
#include "db/DBExpressConnection.h"
#include "db/TSQLConnection.h"
#include "db/TZorClientDataSet.h"

#include <atomic>

namespace {

TerminalProgress::Mode progressMode(const BatchOptions& options)
{
    if (Console::ErrIsTerminal())
        return options.progress ? TerminalProgress::Mode::Always : TerminalProgress::Mode::LongRuns;
    return options.progress ? TerminalProgress::Mode::Lines : TerminalProgress::Mode::Off;
}

// The end of a run stopped by a signal, on stderr.
void reportStop(int signal, int persons)
{
    Console::Err(
        QStringLiteral("Traitement interrompu par %1 : %2 individu(s) servi(s), chacun avec ses deux "
                       "insertions ; aucun autre n'a été commencé. Relancez le programme : il servira "
                       "les individus restants.")
            .arg(QString::fromLatin1(Interrupts::Name(signal)))
            .arg(persons));
}

int runJob(const BatchOptions& options, TSQLConnection* connection, QObject* owner)
{
    TStringList errors;
    std::atomic<int> failures{0};
    WalletJobHooks hooks;
    hooks.StopRequested = [] { return Interrupts::Received() != 0; };
    hooks.AttemptFailed = [&failures](const QString& person, int subService, const QString& message) {
        Console::Out(FailureLine(person, subService, message));
        ++failures;
    };
    TerminalProgress progress(connection->Params().Lines(), progressMode(options), failures);
    progress.Start();
    WalletJobRun run;
    try {
        RunGuard guard(connection);
        run = CreateMissingWallets(owner, connection, errors, hooks);
    } catch (...) {
        progress.Finish();
        connection->Close();
        Application->HandleException();
        return BatchCouldNotRun;
    }
    progress.Finish();
    // The database is free for the suite's other programs while the
    // configuration is written back.
    connection->Close();
    if (run.stopped) {
        reportStop(Interrupts::Received(), run.persons);
        return Interrupts::ExitCode(Interrupts::Received());
    }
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
            if (const int signal = Interrupts::Received()) {
                Console::Err(QStringLiteral("Liste interrompue par %1 après %2 individu(s).")
                                 .arg(QString::fromLatin1(Interrupts::Name(signal)))
                                 .arg(persons));
                return Interrupts::ExitCode(signal);
            }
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
