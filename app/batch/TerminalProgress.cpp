/*
 * Start opens its own connection, sets the total to persons times insertsPerPerson, and records
 * the wallet generator's value. It then runs Follow on a thread that polls and renders every Tick.
 * Finish stops and joins that thread, renders the final count and closes the connection.
 */
#include "app/batch/TerminalProgress.h"

#include "app/batch/Console.h"
#include "db/TSQLConnection.h"

using namespace std::chrono_literals;

namespace {

// How long a run goes on before a terminal shows its progress uninvited, and
// how often the count is taken.
constexpr auto LongRun = 1s;
constexpr auto Tick = 250ms;

int firstNumber(TSQLConnection& connection, const QString& sql)
{
    const FbRowSet rows = connection.OpenRows(sql);
    // No row, or text that is not a number, yields 0.
    return rows.rowCount() > 0 ? rows.text(0, 0).toInt() : 0;
}

} // namespace

TerminalProgress::TerminalProgress(QStringList connectionParams, Mode mode, const std::atomic<int>& failures,
                                   QString personsQuery, int insertsPerPerson)
    : FParams(std::move(connectionParams)), FMode(mode), FFailures(failures),
      FPersonsQuery(std::move(personsQuery)), FInsertsPerPerson(insertsPerPerson)
{
}

TerminalProgress::~TerminalProgress()
{
    Finish();
}

void TerminalProgress::Start()
{
    if (FMode == Mode::Off)
        return;
    try {
        FConnection = std::make_unique<TSQLConnection>();
        FConnection->Params() = TStringList(FParams);
        // Example: 120 persons at 2 inserts each gives a total of 240.
        FTotal = FInsertsPerPerson *
                 firstNumber(*FConnection, QStringLiteral("select count(*) from (%1)").arg(FPersonsQuery));
        // Nothing to follow: FRunning stays false, so Finish does nothing.
        if (FTotal == 0) {
            FConnection.reset();
            return;
        }
        try {
            const FbRowSet generator =
                FConnection->OpenRows(QStringLiteral("select gen_id(PORTE_MONNAIE, 0) from rdb$database"));
            FCountSql =
                QStringLiteral("select count(*) from PORTE_MONNAIE where ID > %1").arg(generator.text(0, 0));
            // Rows already above the start value are subtracted in Poll, so only this run's
            // commits count.
            FBase = firstNumber(*FConnection, FCountSql);
        } catch (const Exception&) {
            // No generator: every insert will fail, the error lines tell the progress.
            FCountSql.clear();
        }
    } catch (const Exception&) {
        FConnection.reset();
        return;
    }
    FStart = std::chrono::steady_clock::now();
    FRunning = true;
    // In LongRuns the first render waits in Follow until LongRun has passed.
    if (FMode != Mode::LongRuns)
        Render(0, false);
    FThread = std::thread([this] { Follow(); });
}

int TerminalProgress::Poll()
{
    int done = FFailures.load();
    if (!FCountSql.isEmpty())
        done += firstNumber(*FConnection, FCountSql) - FBase;
    return std::min(done, FTotal);
}

void TerminalProgress::Follow()
{
    std::unique_lock guard(FMutex);
    // The predicate turns true once FStop is set, ending the loop; each timeout runs one poll. The
    // mutex is held during Poll, so Finish waits for it before setting FStop.
    while (!FWake.wait_for(guard, Tick, [this] { return FStop; })) {
        if (FMode == Mode::LongRuns && std::chrono::steady_clock::now() - FStart < LongRun)
            continue;
        try {
            Render(Poll(), false);
        } catch (const Exception&) {
            // The link is gone: the job will say so; the last count stays.
            return;
        }
    }
}

void TerminalProgress::Finish()
{
    if (!FRunning)
        return;
    {
        std::lock_guard guard(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
    FRunning = false;
    // In LongRuns, a run that ended before anything was shown prints nothing.
    if (FShown || FMode != Mode::LongRuns) {
        try {
            Render(Poll(), true);
        } catch (const Exception&) {
        }
        Console::EndStatus();
    }
    try {
        FConnection->Close();
    } catch (...) {
    }
    FConnection.reset();
}

void TerminalProgress::Render(int done, bool final)
{
    // Example: 37 of 240 gives 3700 / 240 = 15 %; qint64 keeps done * 100 from overflowing.
    const int percent = FTotal > 0 ? int(qint64(done) * 100 / FTotal) : 100;
    const QString text = QStringLiteral("Insertions : %1 / %2 (%3 %)").arg(done).arg(FTotal).arg(percent);
    if (FMode == Mode::Lines) {
        const int tenth = percent / 10;
        // Prints at each new tenth (15 % prints, 18 % does not, 20 % does), and at the end unless
        // that same text was already printed.
        if (tenth > FLastTenth || (final && text != FLastLine)) {
            Console::Err(text);
            FLastTenth = tenth;
            FLastLine = text;
        }
    } else {
        Console::Status(text);
    }
    FShown = true;
}
