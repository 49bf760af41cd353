// Measures the wallet creation job against the floor of its own design and
// against the set-based limit, on fresh embedded databases:
//   (a) CreateMissingWallets through the command dataset and the connection;
//   (b) the same statements, one transaction and one commit each, through the
//       bare Firebird API;
//   (c) two INSERT ... SELECT in one transaction.
//   (d) the grouped mode, CreateMissingWalletsInGroups, one transaction per N
//       persons, for each N of --groups, against (c) and (a) at --group-sizes.
// Usage: wallet_bench [--small] [--dir DIR] [--sizes 1000,10000] [--repeats 3]
//                     [--no-forced-writes] [--memory 100000]
//                     [--groups 100,1000,10000] [--group-sizes 10000,100000]
//                     [--default-up-to N]   (a) in the grouped table only up to N persons
#include "app/WalletJob.h"
#include "db/FbApi.h"
#include "db/TSQLConnection.h"
#include "db/EngineEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <firebird/Interface.h>
#include <ibase.h>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Firebird;

namespace {

// Fetched once and kept for the process; every helper below takes its status objects, builders and
// provider from it.
IMaster* master()
{
    static IMaster* m = fb_get_master_interface();
    return m;
}

// Owns one status object for a scope: errors raised through w come out as FbException, and the
// status is disposed when the scope ends, by throw or not.
struct Status
{
    IStatus* raw = master()->getStatus();
    ThrowStatusWrapper w{raw};
    ~Status() { raw->dispose(); }
};

// Turns an engine error into a std::runtime_error carrying the engine's formatted text, so main's
// single catch prints it; text longer than the buffer is cut.
[[noreturn]] void fail(const FbException& e)
{
    char buffer[2048];
    master()->getUtilInterface()->formatStatus(buffer, sizeof buffer, e.getStatus());
    throw std::runtime_error(buffer);
}

// Creates or opens a database as SYSDBA through the embedded providers; dialect and forced writes
// are set only when creating.
IAttachment* attach(const std::string& path, bool create, bool forcedWrites)
{
    Status st;
    IXpbBuilder* dpb = master()->getUtilInterface()->getXpbBuilder(&st.w, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st.w, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&st.w, isc_dpb_config, Fb::embeddedProviders());
    if (create) {
        dpb->insertInt(&st.w, isc_dpb_sql_dialect, 3);
        dpb->insertInt(&st.w, isc_dpb_force_write, forcedWrites ? 1 : 0);
    }
    IProvider* provider = master()->getDispatcher();
    IAttachment* att = create ? provider->createDatabase(&st.w, path.c_str(), dpb->getBufferLength(&st.w),
                                                         dpb->getBuffer(&st.w))
                              : provider->attachDatabase(&st.w, path.c_str(), dpb->getBufferLength(&st.w),
                                                         dpb->getBuffer(&st.w));
    // The provider is released once the attachment exists; the attachment stays with the caller,
    // who detaches it.
    provider->release();
    dpb->dispose();
    return att;
}

// Writable, read-committed, record-version, waiting on lock conflicts: the transaction parameters
// of exec, (b) and (c).
const unsigned char Tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                             isc_tpb_wait};

// One statement in its own transaction, committed at once: the per-insert commit that (b)
// measures.
void exec(IAttachment* att, const std::string& sql)
{
    Status st;
    ITransaction* tra = att->startTransaction(&st.w, sizeof Tpb, Tpb);
    att->execute(&st.w, tra, 0, sql.c_str(), 3, nullptr, nullptr, nullptr, nullptr);
    tra->commit(&st.w);
}

// Every row of a query whose columns are all integers, row after row, read
// through a message of BIGINT columns (the engine converts).
std::vector<long long> fetchInts(IAttachment* att, ITransaction* tra, const std::string& sql,
                                 unsigned columns)
{
    Status st;
    IMetadataBuilder* builder = master()->getMetadataBuilder(&st.w, columns);
    for (unsigned i = 0; i < columns; ++i) {
        // Adding 1 to the type marks the column nullable, so one message layout describes any
        // integer column of the query.
        builder->setType(&st.w, i, SQL_INT64 + 1);
        builder->setLength(&st.w, i, sizeof(ISC_INT64));
        builder->setScale(&st.w, i, 0);
    }
    IMessageMetadata* meta = builder->getMetadata(&st.w);
    builder->release();
    // One buffer is reused for every fetched row; the offsets say where each column's eight bytes
    // lie in it.
    std::vector<unsigned char> row(meta->getMessageLength(&st.w));
    std::vector<unsigned> offsets;
    for (unsigned i = 0; i < columns; ++i)
        offsets.push_back(meta->getOffset(&st.w, i));
    IResultSet* rs = att->openCursor(&st.w, tra, 0, sql.c_str(), 3, nullptr, nullptr, meta, nullptr, 0);
    std::vector<long long> values;
    // Values come out flattened row by row: with two columns, rows (2024,2) and (2025,1) give
    // 2024, 2, 2025, 1.
    while (rs->fetchNext(&st.w, row.data()) == IStatus::RESULT_OK)
        for (unsigned o : offsets) {
            ISC_INT64 v;
            // memcpy reads the value without assuming anything of the buffer's alignment.
            std::memcpy(&v, &row[o], sizeof v);
            values.push_back(v);
        }
    rs->close(&st.w);
    meta->release();
    return values;
}

// A fresh database of n persons, every tenth of them already holding its two wallets.
void build(const std::string& path, int n, bool forcedWrites)
{
    // A file left by an earlier run is removed first, since creating a database over an existing
    // file fails.
    QFile::remove(QString::fromStdString(path));
    try {
        IAttachment* att = attach(path, true, forcedWrites);
        for (const char* sql :
             {"create table INDIVIDU (id integer not null primary key)",
              "create table PARAMETRES_GENERAUX (anneecourante integer, trimestrecourant integer)",
              "create table PORTE_MONNAIE (ID integer not null primary key, individu integer, service "
              "integer, "
              "sous_service integer, trimestre integer, annee integer, respect_regime integer, prepaiement "
              "integer)",
              "create index PORTE_MONNAIE_INDIVIDU on PORTE_MONNAIE (individu)",
              "create generator PORTE_MONNAIE", "insert into PARAMETRES_GENERAUX values (2024, 2)"})
            exec(att, sql);
        // Persons 1..n are inserted inside the engine by one statement; each tenth person (10, 20,
        // ...) also gets wallets of sous_service 1 and 2 for 2023. With n = 1000 that gives 100
        // served persons and 900 still needing two wallets each.
        exec(att,
             "execute block as declare i integer = 1; begin while (i <= " + std::to_string(n) +
                 ") do begin insert into INDIVIDU (id) values (:i); "
                 "if (mod(i, 10) = 0) then begin "
                 "insert into PORTE_MONNAIE values (gen_id(PORTE_MONNAIE, 1), :i, 1, 1, 1, 2023, 1, 1); "
                 "insert into PORTE_MONNAIE values (gen_id(PORTE_MONNAIE, 1), :i, 1, 2, 1, 2023, 1, 1); end "
                 "i = i + 1; end end");
        Status st;
        // Detaching closes the file, so the measured run opens it afresh.
        att->detach(&st.w);
    } catch (const FbException& e) {
        fail(e);
    }
}

// Counts every wallet row in a fresh attachment, once the measured run has returned.
int wallets(const std::string& path)
{
    Status st;
    try {
        IAttachment* att = attach(path, false, true);
        ITransaction* tra = att->startTransaction(&st.w, 0, nullptr);
        // count(*) comes back as the single value of the single row.
        const int n = int(fetchInts(att, tra, "select count(*) from PORTE_MONNAIE", 1).at(0));
        tra->commit(&st.w);
        att->detach(&st.w);
        return n;
    } catch (const FbException& e) {
        fail(e);
    }
}

// Settings for the program's own connection class, given through its name=value list; no password
// is set, as with the bare attachments.
TSQLConnection* newConnection(QObject* owner, const std::string& path)
{
    auto* connection = new TSQLConnection(owner);
    connection->Params().SetValue("Database", QString::fromStdString(path));
    connection->Params().SetValue("User_Name", "SYSDBA");
    connection->Params().SetValue("SQLDialect", "3");
    return connection;
}

// Mode (a): the job as the programs call it. The timer covers the whole call and nothing before
// it, so building the connection object is left out; the error lines the job appended are counted
// for the memory child's report.
double runJob(const std::string& path, int* errors = nullptr)
{
    QObject owner;
    TSQLConnection* connection = newConnection(&owner, path);
    TStringList lines;
    QElapsedTimer t;
    t.start();
    CreateMissingWallets(&owner, connection, lines);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (errors)
        *errors = lines.Count();
    return ms;
}

// Mode (d): the grouped job with personsPerGroup persons per transaction and default hooks, timed
// and counted like runJob.
double runGrouped(const std::string& path, int personsPerGroup, int* errors = nullptr)
{
    QObject owner;
    TSQLConnection* connection = newConnection(&owner, path);
    TStringList lines;
    QElapsedTimer t;
    t.start();
    CreateMissingWalletsInGroups(&owner, connection, personsPerGroup, lines, WalletJobHooks());
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (errors)
        *errors = lines.Count();
    return ms;
}

// The same statement texts, the same one-commit-per-statement, nothing else.
double runBare(const std::string& path)
{
    static const std::string head1 =
        " insert into PORTE_MONNAIE (ID,individu,service,sous_service, trimestre,annee,"
        "respect_regime,prepaiement) values (gen_id(PORTE_MONNAIE,1),";
    static const std::string head2 =
        " insert into PORTE_MONNAIE (ID,individu,service,sous_service,trimestre,annee,"
        "respect_regime,prepaiement) values (gen_id(PORTE_MONNAIE,1),";
    QElapsedTimer t;
    t.start();
    Status st;
    try {
        IAttachment* att = attach(path, false, true);
        ITransaction* tra = att->startTransaction(&st.w, sizeof Tpb, Tpb);
        const std::vector<long long> params =
            fetchInts(att, tra, "select anneecourante, trimestrecourant from PARAMETRES_GENERAUX", 2);
        // Year and quarter are read once and written as literals into every statement, so each
        // insert is a new statement text with its person's id inlined.
        const std::string year = std::to_string(params.at(0)), quarter = std::to_string(params.at(1));
        // Persons without any wallet: the left join keeps persons with no matching row, and p.id
        // is null selects exactly those.
        const std::vector<long long> ids =
            fetchInts(att, tra,
                      " select i.id as individu from   INDIVIDU i left join "
                      "PORTE_MONNAIE p on p.individu = i.id  where (p.id is null)",
                      1);
        // The reading transaction is committed before the inserts, each of which then runs in its
        // own transaction through exec.
        tra->commit(&st.w);
        for (long long id : ids) {
            // Two inserts per person, service 1 with sous_service 1 then 2; for n = 1000 that is
            // 900 persons and 1800 commits.
            exec(att, head1 + std::to_string(id) + ",1,1," + quarter + "," + year + ",1,1)");
            exec(att, head2 + std::to_string(id) + ",1,2," + quarter + "," + year + ",1,1)");
        }
        att->detach(&st.w);
    } catch (const FbException& e) {
        fail(e);
    }
    return double(t.nsecsElapsed()) / 1e6;
}

double runSetBased(const std::string& path)
{
    QElapsedTimer t;
    t.start();
    Status st;
    try {
        IAttachment* att = attach(path, false, true);
        ITransaction* tra = att->startTransaction(&st.w, sizeof Tpb, Tpb);
        // The generator's current value, read before inserting, marks the boundary: every row with
        // a higher ID is created by the first insert below.
        const std::string last =
            std::to_string(fetchInts(att, tra, "select gen_id(PORTE_MONNAIE, 0) from rdb$database", 1).at(0));
        // First insert: one sous_service 1 wallet for every person with no wallet, dated by the
        // first row of PARAMETRES_GENERAUX.
        att->execute(
            &st.w, tra, 0,
            "insert into PORTE_MONNAIE (ID,individu,service,sous_service,trimestre,annee,respect_regime,"
            "prepaiement) select gen_id(PORTE_MONNAIE,1), i.id, 1, 1, g.trimestrecourant, g.anneecourante, "
            "1, 1 from INDIVIDU i cross join (select first 1 anneecourante, trimestrecourant from "
            "PARAMETRES_GENERAUX) g where not exists (select 1 from PORTE_MONNAIE p where p.individu = i.id)",
            3, nullptr, nullptr, nullptr, nullptr);
        // Second insert: copies each row just made as its sous_service 2 twin, taking person,
        // quarter and year from it; IDs above last pick out exactly those rows.
        att->execute(
            &st.w, tra, 0,
            ("insert into PORTE_MONNAIE (ID,individu,service,sous_service,trimestre,annee,respect_regime,"
             "prepaiement) select gen_id(PORTE_MONNAIE,1), p.individu, 1, 2, p.trimestre, p.annee, 1, 1 "
             "from PORTE_MONNAIE p where p.ID > " +
             last)
                .c_str(),
            3, nullptr, nullptr, nullptr, nullptr);
        // One commit for both inserts: the set-based limit against which (a), (b) and (d) are
        // compared.
        tra->commit(&st.w);
        att->detach(&st.w);
    } catch (const FbException& e) {
        fail(e);
    }
    return double(t.nsecsElapsed()) / 1e6;
}

// Reads a kilobyte figure from a /proc/self/status line such as "VmHWM:    51200 kB", giving
// 51200; -1 when the file or the key is missing.
long statusKb(const char* key)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(strlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

// Processor time of the whole process (the embedded engine's threads
// included), less disturbed than the wall clock by a noisy disk.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    // Seconds and nanoseconds combined into milliseconds: 2 s and 500000000 ns give 2500.0.
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Takes the vector by value, so sorting leaves the caller's copy alone; with an even count it
// returns the upper middle, 4 for {1,2,4,9}; the vector must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void check(const std::string& path, int n)
{
    // Every person ends with two wallets: the tenth that had them keeps two, the rest gain two.
    // With n = 1000, 100*2 + 900*2 = 2000; n/10 rounds down on both sides, so any n works.
    const int expected = n / 10 * 2 + (n - n / 10) * 2;
    const int got = wallets(path);
    if (got != expected)
        throw std::runtime_error("wrong wallet count in " + path + ": " + std::to_string(got) +
                                 " instead of " + std::to_string(expected));
}

} // namespace

int main(int argc, char** argv)
{
    // As the programs do: any user's engine lock folder, UTF-8 file names.
    EngineEnvironment::PrepareLockFolder();
    QCoreApplication app(argc, argv);
    EngineEnvironment::UseUtf8Characters();
    QStringList args = app.arguments().mid(1);
    try {
        // Child of the memory measure: run (a) alone in a fresh process.
        if (args.value(0) == "--run-job" || args.value(0) == "--run-bare" || args.value(0) == "--run-grouped") {
            const long before = statusKb("VmHWM:");
            int errors = 0;
            // runBare counts no error lines, so errors stays 0 for --run-bare; the grouped child
            // always uses 1000 persons per group.
            const double ms = args.value(0) == "--run-job"       ? runJob(args.value(1).toStdString(), &errors)
                              : args.value(0) == "--run-grouped" ? runGrouped(args.value(1).toStdString(), 1000, &errors)
                                                                 : runBare(args.value(1).toStdString());
            std::printf("%.0f %ld %ld %d\n", ms, before, statusKb("VmHWM:"), errors);
            return 0;
        }

        QString dirArg, sizesArg = "1000,10000", groupsArg = "100,1000,10000", groupSizesArg = "10000,100000";
        int memoryN = 100000, repeats = 3, defaultUpTo = std::numeric_limits<int>::max();
        bool forcedWrites = true;
        // --small replaces all sizes at once for a quick run; options after it still override, so
        // "--small --sizes 50" measures 50 persons.
        for (int i = 0; i < args.size(); ++i) {
            if (args[i] == "--small") {
                sizesArg = "200";
                groupSizesArg = "500";
                groupsArg = "7,100";
                memoryN = 2000;
                repeats = 1;
            } else if (args[i] == "--groups" && i + 1 < args.size())
                groupsArg = args[++i];
            else if (args[i] == "--group-sizes" && i + 1 < args.size())
                groupSizesArg = args[++i];
            else if (args[i] == "--default-up-to" && i + 1 < args.size())
                defaultUpTo = args[++i].toInt(); else if (args[i] == "--dir" && i + 1 < args.size())
                dirArg = args[++i];
            else if (args[i] == "--sizes" && i + 1 < args.size())
                sizesArg = args[++i];
            else if (args[i] == "--no-forced-writes")
                forcedWrites = false;
            else if (args[i] == "--repeats" && i + 1 < args.size())
                repeats = std::max(1, args[++i].toInt());
            else if (args[i] == "--memory" && i + 1 < args.size())
                memoryN = args[++i].toInt();
            else {
                // Any unknown option, or an option that needs a value given last without one, ends
                // the run with exit code 2.
                std::fprintf(stderr, "usage: wallet_bench [--small] [--dir DIR] [--sizes N,N...] [--repeats "
                                     "R] [--no-forced-writes] "
                                     "[--memory N] [--groups N,N...] [--group-sizes N,N...] "
                                     "[--default-up-to N]\n");
                return 2;
            }
        }
        // The working directory and its databases are removed with the QTemporaryDir when main
        // returns.
        QTemporaryDir temp(dirArg.isEmpty() ? QDir::tempPath() + "/wallet_bench-XXXXXX"
                                            : dirArg + "/wallet_bench-XXXXXX");
        if (!temp.isValid())
            throw std::runtime_error("cannot make a working directory");
        const std::string dir = temp.path().toStdString();

        std::printf(
            "Wallet creation, embedded Firebird, forced writes %s, one commit per insert in (a) and (b)\n",
            forcedWrites ? "on" : "off");
        std::printf("%8s %9s | %10s %10s | %10s %10s | %10s %10s | %6s %7s | %9s\n", "persons", "inserts",
                    "(a) ms", "(a) ins/s", "(b) ms", "(b) ins/s", "(c) ms", "(c) ins/s", "a/b", "a/c",
                    "cpu a/b");
        for (const QString& s : sizesArg.split(',')) {
            const int n = s.toInt();
            // Only persons without wallets get inserts, 9 in 10 of them, two each: n = 200 gives
            // 360.
            const int inserts = (n - n / 10) * 2;
            std::vector<double> a, b, c, cpuA, cpuB;
            // (a) and (b) alternate so that a drift of the disk favours neither;
            // large sizes run once (each insert waits for the disk).
            const int runs = n > 2000 ? 1 : repeats;
            for (int r = 0; r < runs; ++r) {
                // Each mode builds its own file, so every run starts from the same database.
                build(dir + "/a.fdb", n, forcedWrites);
                double cpu = cpuMs();
                // Processor time is taken around (a) and (b) only; (c) is timed by the wall clock
                // alone.
                a.push_back(runJob(dir + "/a.fdb"));
                cpuA.push_back(cpuMs() - cpu);
                check(dir + "/a.fdb", n);
                build(dir + "/b.fdb", n, forcedWrites);
                cpu = cpuMs();
                b.push_back(runBare(dir + "/b.fdb"));
                cpuB.push_back(cpuMs() - cpu);
                check(dir + "/b.fdb", n);
                build(dir + "/c.fdb", n, forcedWrites);
                c.push_back(runSetBased(dir + "/c.fdb"));
                check(dir + "/c.fdb", n);
            }
            // Setting WALLET_BENCH_VERBOSE to any value prints each run before the medians.
            if (qEnvironmentVariableIsSet("WALLET_BENCH_VERBOSE"))
                for (size_t r = 0; r < a.size(); ++r)
                    std::printf("   run %zu: a %.1f b %.1f c %.1f (processor: a %.1f b %.1f)\n", r, a[r],
                                b[r], c[r], cpuA[r], cpuB[r]);
            // Rates are inserts per second from the median milliseconds: 1800 inserts in 900 ms
            // give 2000 ins/s; a/b above 1 means the job is slower than the bare API.
            const double ma = median(a), mb = median(b), mc = median(c);
            std::printf("%8d %9d | %10.1f %10.0f | %10.1f %10.0f | %10.1f %10.0f | %6.3f %7.1f | %9.3f%s\n",
                        n, inserts, ma, inserts / ma * 1000, mb, inserts / mb * 1000, mc, inserts / mc * 1000,
                        ma / mb, ma / mc, median(cpuA) / median(cpuB), runs > 1 ? "  (medians)" : "");
            std::fflush(stdout);
        }

        // Skipped when --group-sizes is empty or "0".
        if (!groupSizesArg.isEmpty() && groupSizesArg != "0") {
            // The grouped mode against the set-based limit (c) and the default
            // job (a), each on a fresh database, one run each (wall clock).
            const QStringList groups = groupsArg.split(',');
            std::printf("\nGrouped commits (--commit-every N), embedded Firebird, forced writes %s, ms:\n",
                        forcedWrites ? "on" : "off");
            std::printf("%8s | %10s %10s", "persons", "(c)", "default");
            for (const QString& g : groups)
                std::printf(" %10s", qPrintable("N=" + g));
            std::printf(" | %s\n", "each N: time / (c), default / time");
            for (const QString& s : groupSizesArg.split(',')) {
                const int n = s.toInt();
                build(dir + "/c.fdb", n, forcedWrites);
                const double c = runSetBased(dir + "/c.fdb");
                check(dir + "/c.fdb", n);
                // a stays -1 when n exceeds --default-up-to; the table then prints "-" and leaves
                // out the default-over-time ratio.
                double a = -1;
                if (n <= defaultUpTo) {
                    build(dir + "/a.fdb", n, forcedWrites);
                    a = runJob(dir + "/a.fdb");
                    check(dir + "/a.fdb", n);
                }
                std::vector<double> d;
                for (const QString& g : groups) {
                    build(dir + "/d.fdb", n, forcedWrites);
                    d.push_back(runGrouped(dir + "/d.fdb", g.toInt()));
                    check(dir + "/d.fdb", n);
                }
                std::printf("%8d | %10.1f ", n, c);
                if (a >= 0)
                    std::printf("%10.1f", a);
                else
                    std::printf("%10s", "-");
                for (double v : d)
                    std::printf(" %10.1f", v);
                std::printf(" |");
                for (size_t i = 0; i < d.size(); ++i) {
                    // Two ratios per group size: time over (c), how far from the set-based limit,
                    // and (a) over time, how many times faster than the default job; 700 ms
                    // against c = 350 gives 2.00x.
                    std::printf(" N=%s %.2fx", qPrintable(groups[int(i)]), d[i] / c);
                    if (a >= 0)
                        std::printf(" /%.0f", a / d[i]);
                }
                std::printf("\n");
                std::fflush(stdout);
            }
        }

        if (memoryN > 0) {
            // Memory does not depend on the disk: these databases skip forced
            // writes so that the runs take seconds, not minutes. Each run has a
            // process of its own; (b) is there for reference (the engine's own
            // share, its page cache first).
            std::printf("\nPeak memory, %d persons (%d inserts, forced writes off, one process per run):\n",
                        memoryN, (memoryN - memoryN / 10) * 2);
            for (const char* mode : {"--run-job", "--run-grouped", "--run-bare"}) {
                const std::string path = dir + "/m.fdb";
                // Each mode gets a freshly built database with forced writes off, and the wallet
                // count is checked after the child exits.
                build(path, memoryN, false);
                QProcess child;
                child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                // The child is this same program, so its peak is that of a process that only
                // started and ran one mode.
                child.start(QCoreApplication::applicationFilePath(), {mode, QString::fromStdString(path)});
                child.waitForFinished(-1);
                if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
                    throw std::runtime_error(std::string("memory run ") + mode +
                                             " failed: " + child.errorString().toStdString());
                // Fields by position: ms, VmHWM before, VmHWM after, error count; kB divided by
                // 1024 gives MB, ms divided by 1000 gives seconds.
                const QStringList out = QString::fromLatin1(child.readAllStandardOutput()).split(' ');
                check(path, memoryN);
                std::printf("  %s %6.1f MB peak (%.1f MB before the run), %.1f s, %s error lines\n",
                            mode == std::string("--run-job")       ? "(a) the job:     "
                            : mode == std::string("--run-grouped") ? "(d) N=1000:      "
                                                                   : "(b) bare API:    ",
                            out.value(2).toDouble() / 1024, out.value(1).toDouble() / 1024,
                            out.value(0).toDouble() / 1000, qPrintable(out.value(3).trimmed()));
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        // Every failure, the engine's included once fail has turned it into a runtime_error, ends
        // here with exit code 1.
        std::fprintf(stderr, "wallet_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
