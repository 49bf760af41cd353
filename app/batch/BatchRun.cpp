/*
 * Runs the headless program once its options are parsed. RunBatch opens the journal, starts the
 * application and its connection module, and logs a start line. It then runs one of four modes and
 * logs an end line with the summary that mode filled in. The three listing modes print one query
 * row per line. The job mode wraps one of three wallet jobs with hooks for signals and refused
 * inserts, a progress display and a signal listener. Signals are polled between rows or persons,
 * not acted on at once.
 */
#include "app/batch/BatchRun.h"

#include "app/Application.h"
#include "app/FailureLine.h"
#include "app/Interrupts.h"
#include "app/RunGuard.h"
#include "app/Startup.h"
#include "app/Version.h"
#include "app/WalletJob.h"
#include "app/batch/BatchLog.h"
#include "app/batch/Console.h"
#include "app/batch/TerminalProgress.h"
#include "db/DBExpressConnection.h"
#include "db/TSQLConnection.h"
#include "db/TZorClientDataSet.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <atomic>
#include <csignal>
#include <functional>

namespace {

// On a terminal, --progress gives Always and its absence LongRuns. Elsewhere, --progress gives
// Lines and its absence Off, so a redirected stderr carries no progress unless asked for.
TerminalProgress::Mode progressMode(const BatchOptions& options)
{
    if (Console::ErrIsTerminal())
        return options.progress ? TerminalProgress::Mode::Always : TerminalProgress::Mode::LongRuns;
    return options.progress ? TerminalProgress::Mode::Lines : TerminalProgress::Mode::Off;
}

// The executable's file name without its directory. It is used in the rerun advice of the messages
// and in the journal's start line.
QString programName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// The end of a run stopped by a signal, on stderr.
void reportStop(int signal, int persons, bool completing)
{
    const QString name = QString::fromLatin1(Interrupts::Name(signal));
    // A completing run gives each person a single insert, so its message does not speak of two
    // inserts each, and its rerun advice names --complete.
    if (completing)
        Console::Err(QStringLiteral("Complément interrompu par %1 : %2 individu(s) servi(s) ; aucun autre "
                                    "n'a été commencé. Relancez « %3 --complete » : il complétera les "
                                    "individus restants.")
                         .arg(name)
                         .arg(persons)
                         .arg(programName()));
    else
        Console::Err(QStringLiteral("Traitement interrompu par %1 : %2 individu(s) servi(s), chacun avec ses "
                                    "deux insertions ; aucun autre n'a été commencé. Relancez le programme : "
                                    "il servira les individus restants.")
                         .arg(name)
                         .arg(persons));
}

// The end of a run cut by a second signal, on stderr.
void reportCut(int signal, const WalletJobRun& run, bool completing)
{
    const QString name = QString::fromLatin1(Interrupts::Name(signal));
    if (completing) {
        Console::Err(
            QStringLiteral("Complément arrêté par un second signal après %1 : l'insertion en cours a "
                           "été annulée ; %2 individu(s) servi(s) avant elle. Relancez « %3 "
                           "--complete » : il complétera les individus restants.")
                .arg(name)
                .arg(run.persons)
                .arg(programName()));
        return;
    }
    // The two-argument arg fills %1 with the person and both occurrences of %2 with the program
    // name.
    const QString left =
        run.leftWithOne.isEmpty()
            ? QStringLiteral("aucun individu n'est resté avec un seul porte monnaie")
            : QStringLiteral("l'individu %1 n'a qu'un de ses deux portes monnaies : « %2 --incomplete » le "
                             "liste, « %2 --complete » le complète")
                  .arg(run.leftWithOne, programName());
    Console::Err(
        QStringLiteral("Traitement arrêté par un second signal après %1 : l'insertion en cours a été "
                       "annulée ; %2 individu(s) servi(s) avant elle ; %3. Relancez le programme : il "
                       "servira les individus restants.")
            .arg(name)
            .arg(run.persons)
            .arg(left));
}

// What the signals' thread says and does while the job runs: the first
// signal lets the person in progress finish, a second one cuts the insert in
// progress (one that waits on a lock held by another program would hold the
// stop for as long as that program keeps it).
void onSignal(TSQLConnection* connection, int signal, int count)
{
    // Only the first two signals act. The first only warns, since the job polls Interrupts through
    // its hooks and finishes the current person. The second cancels the running statement on the
    // connection. A third or later signal does nothing more.
    if (count == 1)
        Console::Err(
            QStringLiteral("Arrêt demandé par %1 : l'individu en cours est achevé, aucun autre n'est "
                           "commencé. Un second signal arrête tout de suite, en annulant l'insertion "
                           "en cours.")
                .arg(QString::fromLatin1(Interrupts::Name(signal))));
    else if (count == 2)
        connection->CancelStatement();
}

// The message of the exception being handled (inside a catch block).
QString currentErrorText()
{
    // Rethrows the exception in flight so each kind can be caught. Called with no exception being
    // handled, "throw;" ends the program.
    try {
        throw;
    } catch (const Exception& error) {
        return error.Message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Erreur inconnue");
    }
}

int runJob(const BatchOptions& options, TSQLConnection* connection, QObject* owner, BatchLog& log,
           QString& summary)
{
    TStringList errors;
    // An atomic cannot be copied, so the progress display is handed this very counter and sees
    // refusals as the hook counts them. The catch below also reports it, because run is left
    // unassigned when the job throws.
    std::atomic<int> failures{0};
    WalletJobHooks hooks;
    hooks.StopRequested = [] { return Interrupts::Received() != 0; };
    hooks.CutRequested = [] { return Interrupts::Forced(); };
    // Each refused insert goes to stdout and to the journal as the same line, then raises the live
    // count.
    hooks.AttemptFailed = [&failures, &log](const QString& person, int subService, const QString& message) {
        const QString line = FailureLine(person, subService, message);
        Console::Out(line);
        log.Line(line);
        ++failures;
    };
    // The progress is given the query that selects the job's persons, and the inserts each person
    // gets: one for --complete, two otherwise.
    TerminalProgress progress(connection->Params().Lines(), progressMode(options), failures,
                              options.complete ? IncompletePersonsQuery() : PersonsWithoutWalletQuery(),
                              options.complete ? 1 : 2);
    progress.Start();
    // The listener lives until runJob returns, so signals reach onSignal during the job, the close
    // and the reports. The connection it captures belongs to the module, which outlives this
    // function.
    const Interrupts::Listener listener(
        [connection](int signal, int count) { onSignal(connection, signal, count); });
    WalletJobRun run;
    try {
        // The guard is built inside the try, so a failure to take it ends as a could-not-run exit.
        // It is destroyed at the end of the try, before the connection is closed.
        RunGuard guard(connection);
        if (options.complete)
            run = CompleteIncompletePersons(owner, connection, errors, hooks);
        else if (options.commitEvery > 0)
            run = CreateMissingWalletsInGroups(owner, connection, options.commitEvery, errors, hooks);
        else
            run = CreateMissingWallets(owner, connection, errors, hooks);
    } catch (...) {
        // On this path the progress is finished and the connection closed before HandleException
        // reports the error, the same order as the normal path below.
        summary = QStringLiteral("le traitement n'a pas pu se faire (%1), %2 insertion(s) refusée(s) avant")
                      .arg(OneLine(currentErrorText()))
                      .arg(failures.load());
        progress.Finish();
        connection->Close();
        Application->HandleException();
        return BatchCouldNotRun;
    }
    progress.Finish();
    // The database is free for the suite's other programs while the
    // configuration is written back.
    connection->Close();
    summary = QStringLiteral("%1 individu(s) servi(s), %2 insertion(s) refusée(s)")
                  .arg(run.persons)
                  .arg(errors.Count());
    // A refused insert, or a person left with one wallet, is never hidden
    // behind the code of a stop that a service manager counts as a success.
    const bool failed = errors.Count() > 0 || !run.leftWithOne.isEmpty();
    // A stop by signal returns the signal's own exit code only when nothing failed. SIGTERM with
    // no refusal returns Interrupts::ExitCode(SIGTERM); one refusal turns it into BatchSomeFailed.
    // cut picks the message: a second signal that cancelled an insert, or a stop between persons.
    if (run.stopped) {
        const int signal = Interrupts::Received();
        summary += QStringLiteral(", interrompu par %1").arg(QString::fromLatin1(Interrupts::Name(signal)));
        if (!run.leftWithOne.isEmpty())
            summary += QStringLiteral(", l'individu %1 avec un seul porte monnaie").arg(run.leftWithOne);
        if (run.cut)
            reportCut(signal, run, options.complete);
        else
            reportStop(signal, run.persons, options.complete);
        return failed ? BatchSomeFailed : Interrupts::ExitCode(signal);
    }
    // (A cut after the last person's inserts changes nothing: the run is complete.)
    Console::Out(QStringLiteral("Traitement terminé"));
    return failed ? BatchSomeFailed : BatchAllInserted;
}

// Prints one line per row (the first column, or what `line` makes of the
// row), until the end of the query (-1) or a signal (its exit code, said on
// stderr).
int printRows(TZorClientDataSet* query, int& rows, QString& summary,
              const std::function<QString()>& line = nullptr)
{
    // rows is reset and counts only printed rows. The signal is polled before each row, so a stop
    // never prints half a listing line. Any result of 0 or more is a signal's exit code, which is
    // why callers compare with >= 0.
    rows = 0;
    while (!query->Eof()) {
        if (const int signal = Interrupts::Received()) {
            summary = QStringLiteral("liste interrompue après %1 individu(s)").arg(rows);
            Console::Err(QStringLiteral("Liste interrompue par %1 après %2 individu(s).")
                             .arg(QString::fromLatin1(Interrupts::Name(signal)))
                             .arg(rows));
            return Interrupts::ExitCode(signal);
        }
        // Without line, the first column's text is printed.
        Console::Out(line ? line() : query->Fields(0)->AsString());
        ++rows;
        query->Next();
    }
    return -1;
}

// The persons whom the job leaves with one wallet: read only.
int listIncomplete(TSQLConnection* connection, QObject* owner, QString& summary)
{
    try {
        // The dataset is given owner, whose scope in RunBatch ends before the connection module.
        // The early returns below therefore need no cleanup of their own.
        auto* query = new TZorClientDataSet(owner, connection);
        query->SetText(IncompletePersonsQuery());
        query->Open();
        query->First();
        int persons = 0;
        if (const int stopped = printRows(query, persons, summary); stopped >= 0)
            return stopped;
        Console::Err(QStringLiteral("%1 individu(s) avec un porte monnaie d'un seul des deux sous-services ; "
                                    "le traitement ne les complète pas, rien n'est modifié")
                         .arg(persons));
        summary = QStringLiteral("%1 individu(s) incomplet(s) listé(s)").arg(persons);
        // A completed listing reuses the all-inserted code as its success code.
        return BatchAllInserted;
    } catch (...) {
        summary = QStringLiteral("la liste n'a pas pu se faire (%1)").arg(OneLine(currentErrorText()));
        Application->HandleException();
        return BatchCouldNotRun;
    }
}

// What --complete would insert, read as it reads it: person;sub-service.
int listCompletions(TSQLConnection* connection, QObject* owner, QString& summary)
{
    try {
        auto* query = new TZorClientDataSet(owner, connection);
        const auto [year, quarter] = OpenIncompletePersons(query);
        int persons = 0;
        const auto line = [query] {
            return query->FieldByName(QStringLiteral("individu"))->AsString() + u';' +
                   query->FieldByName(QStringLiteral("sous_service"))->AsString();
        };
        if (const int stopped = printRows(query, persons, summary, line); stopped >= 0)
            return stopped;
        // Each incomplete person gets one insert, so the same count fills %1 twice: 3 persons
        // announce 3 inserts. The single-call arg fills %2 with the year and %3 with the quarter.
        Console::Err(QStringLiteral("%1 individu(s) à compléter, %1 insertion(s) prévue(s) (année « %2 », "
                                    "trimestre « %3 »), rien n'est inséré")
                         .arg(persons)
                         .arg(year, quarter));
        summary = QStringLiteral("%1 individu(s) à compléter listé(s)").arg(persons);
        return BatchAllInserted;
    } catch (...) {
        summary = QStringLiteral("la liste n'a pas pu se faire (%1)").arg(OneLine(currentErrorText()));
        Application->HandleException();
        return BatchCouldNotRun;
    }
}

// The persons the job would give wallets to, read as the job reads them.
int listPersons(TSQLConnection* connection, QObject* owner, QString& summary)
{
    try {
        auto* query = new TZorClientDataSet(owner, connection);
        const auto [year, quarter] = OpenPersonsWithoutWallet(query);
        int persons = 0;
        if (const int stopped = printRows(query, persons, summary); stopped >= 0)
            return stopped;
        // Each person gets one wallet per sub-service, so 5 persons announce 10 inserts.
        Console::Err(QStringLiteral("%1 individu(s) sans porte monnaie, %2 insertion(s) prévue(s) "
                                    "(année « %3 », trimestre « %4 »), rien n'est inséré")
                         .arg(persons)
                         .arg(2 * persons)
                         .arg(year, quarter));
        summary = QStringLiteral("%1 individu(s) sans porte monnaie listé(s)").arg(persons);
        return BatchAllInserted;
    } catch (...) {
        summary = QStringLiteral("la liste n'a pas pu se faire (%1)").arg(OneLine(currentErrorText()));
        Application->HandleException();
        return BatchCouldNotRun;
    }
}

} // namespace

int RunBatch(const BatchOptions& options)
{
    // Start-up without its windows: steps 2 and 3, the job, then step 7.
    BatchLog log(options.logFile, options.logMaxBytes);
    TApplication application;
    application.Initialize();
    TDBExpressConnection* module = Startup::CreateConnectionModule(application);
    // Modes are tested in this order, so --complete with --dry-run is named as a listing of
    // completions before --complete alone. Parse has already refused the other mixed pairs. The
    // same order picks the mode below.
    const QString what = options.complete && options.dryRun
                             ? QStringLiteral("liste des portes monnaies qui compléteraient les individus "
                                              "incomplets")
                         : options.complete   ? QStringLiteral("complément des individus incomplets, une "
                                                                 "validation par insertion")
                         : options.dryRun     ? QStringLiteral("liste des individus sans porte monnaie")
                         : options.incomplete ? QStringLiteral("liste des individus incomplets")
                         : options.commitEvery > 0
                             ? QStringLiteral("une validation tous les %1 individus").arg(options.commitEvery)
                             : QStringLiteral("une validation par insertion");
    // The start line names the version, the connection's Database parameter and the mode. With no
    // --log, the journal drops it.
    log.Line(QStringLiteral("Début : %1, base « %2 », %3")
                 .arg(VersionLine(programName()),
                      module->Database->Params().Values(QStringLiteral("Database")), what));
    // code starts as the could-not-run value and summary empty, and every path of every mode
    // overwrites both.
    int code = BatchCouldNotRun;
    QString summary;
    {
        // Owns the job's datasets; they go before the module and its connection.
        QObject owner;
        if (options.complete && options.dryRun)
            code = listCompletions(module->Database, &owner, summary);
        else if (options.dryRun)
            code = listPersons(module->Database, &owner, summary);
        else if (options.incomplete)
            code = listIncomplete(module->Database, &owner, summary);
        else
            code = runJob(options, module->Database, &owner, log, summary);
    }
    // A Ctrl-C ends the program by the signal itself (main).
    if (Interrupts::Received() == SIGINT)
        log.Line(QStringLiteral("Fin : %1, fin par SIGINT (code %2)")
                     .arg(summary)
                     .arg(Interrupts::ExitCode(SIGINT)));
    else
        log.Line(QStringLiteral("Fin : %1, code de sortie %2").arg(summary).arg(code));
    // After SIGINT the journal has recorded Interrupts::ExitCode(SIGINT) rather than code. Either
    // way the mode's own code is returned.
    return code;
}
