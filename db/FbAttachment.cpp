#include "db/FbAttachment.h"

#include "base/Cp1252.h"
#include "db/EngineEnvironment.h"
#include "files/WinPath.h"

#include <QDir>
#include <cstring>
#include <ibase.h>

using namespace Firebird;

FbLocation FbLocation::parse(const QString& location)
{
    const bool driveLetter =
        location.size() >= 2 && location[1] == u':' && location[0].unicode() < 128 && location[0].isLetter();
    const qsizetype colon = location.indexOf(u':');
    if (driveLetter || location.startsWith(u'/') || location.startsWith(u'\\') || colon <= 0)
        return {QString(), WinPath::toHost(location)};
    return {location.left(colon), location.mid(colon + 1)};
}

namespace {

// The on-disk structure (ODS) a Firebird version writes, for the message of a
// file of another version: 12 is Firebird 3.0's, 13 that of 4.0 and 5.0.
QString odsName(intptr_t major, intptr_t minor)
{
    const QString ods = QStringLiteral("ODS %1.%2").arg(major).arg(minor);
    if (major == 12)
        return ods + QStringLiteral(", Firebird 3.0");
    if (major == 13)
        return ods + QStringLiteral(", Firebird 4.0 ou 5.0");
    if (major == 11)
        return ods + QStringLiteral(", Firebird 2");
    return ods;
}

// found: the file's major and minor, then the engine's (the engine's message
// arguments after the file name).
QString otherStructureMessage(const QString& location, const std::vector<intptr_t>& found)
{
    QString versions;
    if (found.size() >= 4)
        versions = QStringLiteral(" (%1 ; le moteur de ce poste lit l'ODS %2)")
                       .arg(odsName(found[0], found[1]))
                       .arg(found[2]);
    return QStringLiteral(
               "La base %1 a été faite par une autre version de Firebird que celle de ce poste%2. "
               "Convertissez-la une fois (sauvegarde avec gbak de sa version, restauration avec gbak "
               "de ce poste) ou faites-la servir par un serveur Firebird de sa version "
               "(serveur:chemin dans la configuration).")
        .arg(location, versions);
}

} // namespace

FbTransaction& FbTransaction::operator=(FbTransaction&& other) noexcept
{
    if (this != &other) {
        if (FHandle) {
            try {
                rollback();
            } catch (...) {
            }
        }
        FHandle = std::move(other.FHandle);
    }
    return *this;
}

FbTransaction::~FbTransaction()
{
    if (FHandle) {
        try {
            rollback();
        } catch (...) {
        }
    }
}

void FbTransaction::commit()
{
    Fb::Status st;
    FHandle->commit(&st);
    FHandle.forget();
}

void FbTransaction::rollback()
{
    Fb::Status st;
    try {
        FHandle->rollback(&st);
        FHandle.forget();
    } catch (...) {
        FHandle.reset();
        throw;
    }
}

void FbAttachment::attach(const FbConnectOptions& options)
{
    open(options, false);
}

void FbAttachment::create(const FbConnectOptions& options)
{
    open(options, true);
}

namespace {

// In the engine's shared modes every process that opens a database works on
// the file itself and keeps out of the others' way through the lock folder
// alone: processes with folders of their own (one per user, per session, per
// run) would write the same pages blindly. The folder the programs choose is
// only sound in the default mode, where a process holds the file alone.
void RefuseSharedModeInOwnLockFolder()
{
    if (EngineEnvironment::LockFolderGiven())
        return;
    const Fb::ServerModeSetting setting = Fb::EngineServerMode();
    if (!Fb::IsSharedServerMode(setting.mode))
        return;
    throw EDatabaseError(
        QStringLiteral(
            "Le moteur de base de données intégré est réglé en mode partagé (ServerMode = %1 dans %2) : "
            "plusieurs programmes ouvrent alors une même base et ne s'accordent que par leur dossier de "
            "verrous, alors que celui que ce programme s'est choisi (%3) n'est qu'à cet utilisateur. Rien "
            "n'est ouvert. Donnez à tous les programmes qui ouvrent la base le même dossier dans la variable "
            "FIREBIRD_LOCK, ou revenez au mode par défaut (ServerMode = Super).")
            .arg(setting.mode, QDir(setting.rootDirectory).filePath(QStringLiteral("firebird.conf")),
                 EngineEnvironment::LockFolder()));
}

} // namespace

void FbAttachment::open(const FbConnectOptions& options, bool create)
{
    detach();
    if (options.location.trimmed().isEmpty())
        throw EDatabaseError(
            QStringLiteral("Aucune base de données n'est indiquée (paramètre Database vide)."));
    if (options.dialect != 1 && options.dialect != 3)
        throw EDatabaseError(
            QStringLiteral("Dialecte SQL non pris en charge : %1 (1 ou 3 attendu).").arg(options.dialect));

    const FbLocation where = FbLocation::parse(options.location);
    const bool embedded = where.server.isEmpty();
    if (embedded) {
        EngineEnvironment::PrepareLockFolder();
        if (const QString failure = EngineEnvironment::LockFolderError(); !failure.isEmpty())
            throw EDatabaseError(failure + u'.');
        RefuseSharedModeInOwnLockFolder();
    }
    Fb::Status st;
    Fb::Disposable<IXpbBuilder> dpb(Fb::util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0));
    if (!options.userName.isEmpty())
        dpb->insertString(&st, isc_dpb_user_name, Cp1252::encode(options.userName).constData());
    if (!options.password.isEmpty())
        dpb->insertString(&st, isc_dpb_password, Cp1252::encode(options.password).constData());
    if (!options.roleName.isEmpty())
        dpb->insertString(&st, isc_dpb_sql_role_name, Cp1252::encode(options.roleName).constData());
    dpb->insertInt(&st, isc_dpb_sql_dialect, options.dialect);
    dpb->insertString(&st, isc_dpb_lc_ctype, "NONE");
    // A local file always goes to the engine in this process: without this the
    // client would quietly try a server first when ISC_USER/ISC_PASSWORD are set.
    dpb->insertString(&st, isc_dpb_config, embedded ? Fb::embeddedProviders() : "Providers=Remote");
    // File names go in UTF-8, as Qt names files, whatever the process locale:
    // without this tag the library reads them in the locale's character set.
    dpb->insertTag(&st, isc_dpb_utf8_filename);

    const QByteArray name = (embedded ? where.path : where.server + u':' + where.path).toUtf8();
    Fb::Ref<IProvider> provider(Fb::master()->getDispatcher());
    try {
        if (create)
            FHandle.reset(provider->createDatabase(&st, name.constData(), dpb->getBufferLength(&st),
                                                   dpb->getBuffer(&st)));
        else
            FHandle.reset(provider->attachDatabase(&st, name.constData(), dpb->getBufferLength(&st),
                                                   dpb->getBuffer(&st)));
    } catch (const EDatabaseError& error) {
        // The engine in this process cannot share the file with the engine of
        // another process (ServerMode Super): say so plainly.
        if (Fb::hasCode(&st, isc_already_opened))
            throw EDatabaseError(
                QStringLiteral("La base %1 est déjà ouverte par un autre programme de ce poste (un autre "
                               "traitement, un outil de la suite) ; le moteur intégré ne la partage pas. "
                               "Réessayez quand ce programme l'aura fermée.")
                    .arg(options.location),
                isc_already_opened, error.SqlState());
        // A file of another Firebird version (a database brought from a
        // machine of another release): say what it is and what to do.
        if (Fb::hasCode(&st, isc_wrong_ods))
            throw EDatabaseError(otherStructureMessage(options.location, Fb::numbersOf(&st, isc_wrong_ods)),
                                 isc_wrong_ods, error.SqlState());
        throw;
    }
    FDialect = options.dialect;

    FTpb.clear();
    FTpb.append(char(isc_tpb_version3)).append(char(isc_tpb_write));
    if (options.readCommitted)
        FTpb.append(char(isc_tpb_read_committed)).append(char(isc_tpb_rec_version));
    else
        FTpb.append(char(isc_tpb_concurrency));
    FTpb.append(char(options.waitOnLocks ? isc_tpb_wait : isc_tpb_nowait));
}

void FbAttachment::detach() noexcept
{
    if (!FHandle)
        return;
    try {
        Fb::Status st;
        FHandle->detach(&st);
        FHandle.forget();
    } catch (...) {
        FHandle.reset();
    }
}

bool FbAttachment::cancelOperation(int option) noexcept
{
    if (!FHandle)
        return false;
    try {
        Fb::Status st;
        FHandle->cancelOperation(&st, option);
        return true;
    } catch (...) {
        return false;
    }
}

FbTransaction FbAttachment::startTransaction()
{
    Fb::Status st;
    return FbTransaction(FHandle->startTransaction(&st, unsigned(FTpb.size()),
                                                   reinterpret_cast<const unsigned char*>(FTpb.constData())));
}

void FbAttachment::execute(FbTransaction& transaction, const QByteArray& sql)
{
    Fb::Status st;
    FHandle->execute(&st, transaction.get(), unsigned(sql.size()), sql.constData(), unsigned(FDialect),
                     nullptr, nullptr, nullptr, nullptr);
}

FbRowSet FbAttachment::openRows(FbTransaction& transaction, const QByteArray& sql)
{
    Fb::Status st;
    Fb::Ref<IResultSet> cursor(FHandle->openCursor(&st, transaction.get(), unsigned(sql.size()),
                                                   sql.constData(), unsigned(FDialect), nullptr, nullptr,
                                                   nullptr, nullptr, 0));
    FbRowSet rows = FbRowSet::fetchAll(FHandle.get(), transaction.get(), cursor.get());
    cursor->close(&st);
    cursor.forget();
    return rows;
}

FbStatement FbAttachment::prepare(FbTransaction& transaction, const QByteArray& sql)
{
    Fb::Status st;
    FbStatement statement;
    statement.FHandle.reset(FHandle->prepare(&st, transaction.get(), unsigned(sql.size()), sql.constData(),
                                             unsigned(FDialect), IStatement::PREPARE_PREFETCH_METADATA));
    Fb::Ref<IMessageMetadata> described(statement.FHandle->getInputMetadata(&st));
    const unsigned count = described->getCount(&st);
    Fb::Ref<IMetadataBuilder> builder(Fb::master()->getMetadataBuilder(&st, count));
    for (unsigned i = 0; i < count; ++i) {
        builder->setType(&st, i, SQL_INT64 + 1);
        builder->setLength(&st, i, sizeof(ISC_INT64));
        builder->setScale(&st, i, 0);
    }
    statement.FInput.reset(builder->getMetadata(&st));
    statement.FBuffer = QByteArray(int(statement.FInput->getMessageLength(&st)), '\0');
    for (unsigned i = 0; i < count; ++i) {
        statement.FOffsets.push_back(statement.FInput->getOffset(&st, i));
        statement.FNullOffsets.push_back(statement.FInput->getNullOffset(&st, i));
    }
    statement.FCount = int(count);
    return statement;
}

void FbStatement::execute(FbTransaction& transaction, const qint64* values)
{
    char* buffer = FBuffer.data();
    for (int i = 0; i < FCount; ++i) {
        const ISC_INT64 value = values[i];
        std::memcpy(buffer + FOffsets[size_t(i)], &value, sizeof value);
        const ISC_SHORT notNull = 0;
        std::memcpy(buffer + FNullOffsets[size_t(i)], &notNull, sizeof notNull);
    }
    Fb::Status st;
    FHandle->execute(&st, transaction.get(), FInput.get(), buffer, nullptr, nullptr);
}

QByteArray sqlBytes(const QString& sql)
{
    // Plain ASCII is the same in every code page: no converter needed for it.
    bool ascii = true;
    for (QChar c : sql)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return sql.toLatin1();
    bool ok = true;
    QByteArray bytes = Cp1252::encode(sql, &ok);
    if (!ok)
        throw EDatabaseError(
            QStringLiteral("Le texte SQL contient un caractère que la base ne peut pas recevoir "
                           "(hors de Windows-1252)."));
    return bytes;
}
