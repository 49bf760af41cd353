/*
 * Makes and manages the Firebird database behind each test: the constructor builds a fresh
 * database file, either embedded at a host path or on the server named by the
 * VERBANECSV2_TEST_SERVER* variables, and then creates the wallet schema. Exec and Rows each open
 * their own attachment through Attach, do their work and detach, so no connection stays open
 * between calls. Every client error is caught as FbException and rethrown by fail as
 * std::runtime_error with the formatted Firebird text. The destructor attaches once more to drop
 * the database.
 */
#include "FbTestDatabase.h"

#include "base/Cp1252.h"
#include "files/WinPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <firebird/Interface.h>
#include <ibase.h>
#include <stdexcept>

using namespace Firebird;

namespace {

IMaster* master()
{
    // The function-local static fetches the master interface only once, on first use.
    static IMaster* m = fb_get_master_interface();
    return m;
}

// The engine of the client library's series, as the programs choose it
// (db/FbApi.h; this support library stands below the data layer).
const char* embeddedProviders()
{
    // getClientVersion packs major*256+minor, so a 4.0 client gives 1024 and picks Engine13, while
    // 3.0 gives 768 and picks Engine12.
    return master()->getUtilInterface()->getClientVersion() >= (4u << 8) ? "Providers=Engine13"
                                                                         : "Providers=Engine12";
}

// The fixture's own errors: a std::runtime_error with Firebird's text.
struct Status
{
    // Each Status owns its own status vector and disposes it on scope exit; the wrapper throws
    // FbException whenever a call reports an error.
    IStatus* raw = master()->getStatus();
    ThrowStatusWrapper wrapped{raw};
    ~Status() { raw->dispose(); }
};

[[noreturn]] void fail(const FbException& e)
{
    // formatStatus cuts the text to fit the buffer, so longer messages are clipped at 2048 bytes.
    char buffer[2048];
    master()->getUtilInterface()->formatStatus(buffer, sizeof buffer, e.getStatus());
    throw std::runtime_error(buffer);
}

QString fieldText(IMessageMetadata* meta, const unsigned char* row, unsigned i, ThrowStatusWrapper* st)
{
    // A non-zero null indicator at getNullOffset marks the field as null.
    if (*reinterpret_cast<const short*>(row + meta->getNullOffset(st, i)))
        return QStringLiteral("<null>");
    const unsigned char* p = row + meta->getOffset(st, i);
    // Clearing the low bit folds nullable types onto their base type, so SQL_LONG+1 is handled
    // like SQL_LONG.
    switch (meta->getType(st, i) & ~1u) {
    case SQL_SHORT:
        return QString::number(*reinterpret_cast<const short*>(p));
    case SQL_LONG:
        return QString::number(*reinterpret_cast<const ISC_LONG*>(p));
    case SQL_INT64:
        return QString::number(*reinterpret_cast<const ISC_INT64*>(p));
    // CHAR fields keep their blank padding up to the declared length.
    case SQL_TEXT:
        return Cp1252::decode(QByteArray(reinterpret_cast<const char*>(p), meta->getLength(st, i)));
    case SQL_VARYING:
        // VARCHAR data is a 2-byte length followed by that many bytes.
        return Cp1252::decode(
            QByteArray(reinterpret_cast<const char*>(p) + 2, *reinterpret_cast<const unsigned short*>(p)));
    // Dates, floats, blobs and other types show only their numeric type code.
    default:
        return QStringLiteral("<type %1>").arg(meta->getType(st, i));
    }
}

} // namespace

FbTestDatabase::FbTestDatabase(const QString& name) : FEmbedded(true)
{
    // The embedded engine opens the host file directly, so the attach name is the host path while
    // Location keeps the drive-letter form.
    FLocation = QStringLiteral("C:\\VerbaneCSv2\\database\\%1.fdb").arg(name);
    FHostPath = WinPath::toHost(FLocation);
    FAttachName = FHostPath;
    FUser = QStringLiteral("SYSDBA");
    QDir().mkpath(QFileInfo(FHostPath).absolutePath());
    // Removing a leftover file from an earlier run stops createDatabase from failing on an
    // existing file.
    QFile::remove(FHostPath);
    Create();
}

FbTestDatabase::FbTestDatabase(QString location, QString attachName, QString user, QString password,
                               bool embedded)
    : FLocation(std::move(location)), FAttachName(std::move(attachName)), FUser(std::move(user)),
      FPassword(std::move(password)), FEmbedded(embedded)
{
    Create();
}

bool FbTestDatabase::ServerConfigured()
{
    return !qEnvironmentVariableIsEmpty("VERBANECSV2_TEST_SERVER") &&
           !qEnvironmentVariableIsEmpty("VERBANECSV2_TEST_SERVER_DIR");
}

std::unique_ptr<FbTestDatabase> FbTestDatabase::OnServer(const QString& name)
{
    if (!ServerConfigured())
        return nullptr;
    // With server "localhost", directory "/srv/db", name Foo and pid 4321 this gives
    // "localhost:/srv/db/Foo_4321.fdb"; the pid keeps parallel test processes apart.
    const QString location = qEnvironmentVariable("VERBANECSV2_TEST_SERVER") + u':' +
                             qEnvironmentVariable("VERBANECSV2_TEST_SERVER_DIR") + u'/' + name + u'_' +
                             QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".fdb");
    // The constructor is private, so the pointer is built with new rather than make_unique.
    return std::unique_ptr<FbTestDatabase>(
        new FbTestDatabase(location, location, qEnvironmentVariable("VERBANECSV2_TEST_SERVER_USER"),
                           qEnvironmentVariable("VERBANECSV2_TEST_SERVER_PASSWORD"), false));
}

IAttachment* FbTestDatabase::Attach()
{
    Status st;
    try {
        IXpbBuilder* dpb =
            master()->getUtilInterface()->getXpbBuilder(&st.wrapped, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st.wrapped, isc_dpb_user_name, FUser.toUtf8().constData());
        // The password is sent only when set, so an embedded SYSDBA attaches without one.
        if (!FPassword.isEmpty())
            dpb->insertString(&st.wrapped, isc_dpb_password, FPassword.toUtf8().constData());
        dpb->insertString(&st.wrapped, isc_dpb_config, FEmbedded ? embeddedProviders() : "Providers=Remote");
        IProvider* provider = master()->getDispatcher();
        IAttachment* att =
            provider->attachDatabase(&st.wrapped, FAttachName.toLocal8Bit().constData(),
                                     dpb->getBufferLength(&st.wrapped), dpb->getBuffer(&st.wrapped));
        provider->release();
        dpb->dispose();
        return att;
    } catch (const FbException& e) {
        // fail never returns, so no return value is needed after it.
        fail(e);
    }
}

void FbTestDatabase::Create()
{
    Status st;
    try {
        IXpbBuilder* dpb =
            master()->getUtilInterface()->getXpbBuilder(&st.wrapped, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st.wrapped, isc_dpb_user_name, FUser.toUtf8().constData());
        if (!FPassword.isEmpty())
            dpb->insertString(&st.wrapped, isc_dpb_password, FPassword.toUtf8().constData());
        // Dialect 3 matches the dialect that Exec and Rows pass to execute and openCursor.
        dpb->insertInt(&st.wrapped, isc_dpb_sql_dialect, 3);
        // Tests do not need each commit on the disk platter.
        dpb->insertInt(&st.wrapped, isc_dpb_force_write, 0);
        dpb->insertString(&st.wrapped, isc_dpb_config, FEmbedded ? embeddedProviders() : "Providers=Remote");
        IProvider* provider = master()->getDispatcher();
        IAttachment* att =
            provider->createDatabase(&st.wrapped, FAttachName.toLocal8Bit().constData(),
                                     dpb->getBufferLength(&st.wrapped), dpb->getBuffer(&st.wrapped));
        provider->release();
        dpb->dispose();
        // The creating attachment is closed at once; the schema goes in through Exec, which
        // attaches on its own.
        att->detach(&st.wrapped);
    } catch (const FbException& e) {
        fail(e);
    }
    // Exec commits each statement separately, so the index and the generator are created after
    // their table is committed.
    Exec(QStringList{
        QStringLiteral("create table INDIVIDU (id integer not null primary key)"),
        QStringLiteral("create table PARAMETRES_GENERAUX (anneecourante integer, trimestrecourant integer)"),
        QStringLiteral("create table PORTE_MONNAIE (ID integer not null primary key, individu integer, "
                       "service integer, sous_service integer, trimestre integer, annee integer, "
                       "respect_regime integer, prepaiement integer)"),
        QStringLiteral("create index PORTE_MONNAIE_INDIVIDU on PORTE_MONNAIE (individu)"),
        QStringLiteral("create generator PORTE_MONNAIE"),
    });
}

FbTestDatabase::~FbTestDatabase()
{
    Status st;
    try {
        IAttachment* att = Attach();
        att->dropDatabase(&st.wrapped);
    } catch (...) {
        // Still held by a connection the test left open: the file stays (the
        // per-process root goes with the process).
    }
}

void FbTestDatabase::Exec(const QString& sql)
{
    Exec(QStringList{sql});
}

void FbTestDatabase::Exec(const QStringList& statements)
{
    // Attach sits outside the try, so an attach failure comes out as its own runtime_error and
    // there is no attachment to release.
    IAttachment* att = Attach();
    Status st;
    try {
        for (const QString& sql : statements) {
            // One transaction per statement: the statements before a failing one stay committed.
            ITransaction* tra = att->startTransaction(&st.wrapped, 0, nullptr);
            att->execute(&st.wrapped, tra, 0, Cp1252::encode(sql).constData(), 3, nullptr, nullptr, nullptr,
                         nullptr);
            tra->commit(&st.wrapped);
        }
        att->detach(&st.wrapped);
    } catch (const FbException& e) {
        // The attachment is released before rethrowing, so its handle is not leaked.
        att->release();
        fail(e);
    }
}

QStringList FbTestDatabase::Rows(const QString& sql)
{
    IAttachment* att = Attach();
    Status st;
    QStringList out;
    try {
        ITransaction* tra = att->startTransaction(&st.wrapped, 0, nullptr);
        IResultSet* rs = att->openCursor(&st.wrapped, tra, 0, Cp1252::encode(sql).constData(), 3, nullptr,
                                         nullptr, nullptr, nullptr, 0);
        IMessageMetadata* meta = rs->getMetadata(&st.wrapped);
        // The buffer is sized to the whole output message; fetchNext overwrites it for each row.
        std::vector<unsigned char> row(meta->getMessageLength(&st.wrapped));
        while (rs->fetchNext(&st.wrapped, row.data()) == IStatus::RESULT_OK) {
            QStringList fields;
            for (unsigned i = 0; i < meta->getCount(&st.wrapped); ++i)
                fields << fieldText(meta, row.data(), i, &st.wrapped);
            // A row (3, null, 'A') becomes "3|<null>|A".
            out << fields.join(u'|');
        }
        meta->release();
        rs->close(&st.wrapped);
        tra->commit(&st.wrapped);
        att->detach(&st.wrapped);
    } catch (const FbException& e) {
        att->release();
        fail(e);
    }
    return out;
}

int FbTestDatabase::Count(const QString& sql)
{
    const QStringList rows = Rows(sql);
    // A query that returns no rows gives -1; otherwise the first row's text is converted, so "12"
    // gives 12 and any non-numeric text gives 0.
    return rows.isEmpty() ? -1 : rows.first().toInt();
}

void FbTestDatabase::AddPersons(int first, int count)
{
    // A single execute block inserts the ids first through first+count-1, so first 10 and count 3
    // insert 10, 11 and 12, and a count of 0 or less inserts nothing.
    Exec(QStringLiteral("execute block as declare i integer = %1; begin while (i < %2) do begin "
                        "insert into INDIVIDU (id) values (:i); i = i + 1; end end")
             .arg(first)
             .arg(first + count));
}

void FbTestDatabase::SetParameters(const QString& year, const QString& quarter)
{
    // Deleting first leaves exactly one parameters row; year and quarter are spliced in as SQL
    // literals.
    Exec(QStringList{
        QStringLiteral("delete from PARAMETRES_GENERAUX"),
        QStringLiteral("insert into PARAMETRES_GENERAUX (anneecourante, trimestrecourant) values (%1, %2)")
            .arg(year, quarter)});
}

QStringList FbTestDatabase::Wallets()
{
    return Rows(QStringLiteral("select individu, service, sous_service, trimestre, annee, respect_regime, "
                               "prepaiement from PORTE_MONNAIE order by individu, sous_service, ID"));
}
