#include "app/demo/DemoInstallation.h"

#include "config/InstallationSettings.h"
#include "config/VerbaneCSv2Ini.h"
#include "files/HostFile.h"
#include "files/MachineLayout.h"
#include "files/Registry.h"
#include "files/WinPath.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <sys/stat.h>

namespace DemoInstallation {

namespace {

// The install folder the programs use: the one the registry names, else the
// default. Empty, with the reason in `unreadable`, when the registry cannot be
// read.
QString installPath(QString* unreadable)
{
    try {
        TRegistry registry(TRegistry::Access::Read);
        registry.SetRootKey(TRootKey::CurrentUser);
        if (registry.OpenKey(RegistryKeyPath(), false)) {
            const QString named = registry.ReadString(QStringLiteral("InstallPath"));
            if (!named.isEmpty())
                return named;
        }
    } catch (const Exception& e) {
        *unreadable = e.Message();
        return QString();
    }
    return DefaultInstallPath();
}

QString iniPathIn(const QString& folder)
{
    return (folder.endsWith(u'\\') ? folder : folder + u'\\') + DefaultIniFileName();
}

// What is at a host path, as a finding: empty when nothing is there.
QString finding(const QString& what, const QString& hostPath)
{
    struct stat st;
    const int present = HostFile::status(hostPath, &st);
    if (present == ENOENT || present == ENOTDIR)
        return QString();
    if (present == 0)
        return QStringLiteral("%1 %2 existe").arg(what, hostPath);
    return QStringLiteral("%1 %2 n'a pas pu être vérifié (%3)")
        .arg(what, hostPath, HostFile::errorText(present));
}

// Writes the account settings that are not there yet; an administrator's
// values stay. The embedded engine checks no password, so the demo's one is
// random and never shown.
void writeInstallationSettings()
{
    const QString store = TRegistry::StoreFile(TRootKey::LocalMachine);
    // The store holds passwords: the installing user's alone, from its first
    // byte (a rewrite keeps the file's mode). A machine-wide store is the
    // package's, made for its group: its mode stays.
    if (!MachineLayout::InUse()) {
        HostFile::makePrivateDirectory(WinPath::root());
        // An existing store is made private too, unless it is a link another
        // user may have planted (the registry then refuses it).
        struct stat st;
        if (HostFile::create(store, "REGEDIT4\r\n\r\n", 0600) == EEXIST && HostFile::status(store, &st) == 0)
            QFile::setPermissions(store, QFile::ReadOwner | QFile::WriteOwner);
    }
    TRegistry registry(TRegistry::Access::Full);
    registry.SetRootKey(TRootKey::LocalMachine);
    if (!registry.OpenKey(InstallationSettings::KeyPath(), true))
        throw Exception(
            QStringLiteral("Impossible d'écrire les paramètres d'installation dans %1").arg(store));
    const auto secret = [] {
        QString text;
        for (int i = 0; i < 4; ++i)
            text += QString::number(QRandomGenerator::system()->generate(), 36);
        return text;
    };
    if (registry.ReadString(QStringLiteral("DefaultUserName")).isEmpty())
        registry.WriteString(QStringLiteral("DefaultUserName"), QStringLiteral("RESTO"));
    if (registry.ReadString(QStringLiteral("DefaultPassword")).isEmpty())
        registry.WriteString(QStringLiteral("DefaultPassword"), secret());
    if (registry.ReadString(QStringLiteral("DBAPassword")).isEmpty())
        registry.WriteString(QStringLiteral("DBAPassword"), secret());
    registry.CloseKey();
}

} // namespace

QString ExistingInstallation()
{
    QString unreadable;
    const QString folder = installPath(&unreadable);
    if (folder.isEmpty())
        return QStringLiteral("la base de registre %1 n'a pas pu être lue (%2)")
            .arg(TRegistry::StoreFile(TRootKey::CurrentUser), unreadable);
    QStringList found;
    for (const QString& f :
         {finding(QStringLiteral("le fichier de configuration"), WinPath::toHost(iniPathIn(folder))),
          finding(QStringLiteral("la base"), WinPath::toHost(DefaultDatabaseFile()))})
        if (!f.isEmpty())
            found << f;
    return found.join(QStringLiteral(", "));
}

QString PreparedFiles()
{
    QString unreadable;
    const QString folder = installPath(&unreadable);
    return QStringLiteral("%1 et %2")
        .arg(WinPath::toHost(iniPathIn(folder.isEmpty() ? DefaultInstallPath() : folder)),
             WinPath::toHost(DefaultDatabaseFile()));
}

Outcome Prepare(const DemoDatabase::Population& population)
{
    if (!ExistingInstallation().isEmpty())
        return Outcome::AlreadyThere;

    QString unreadable;
    const QString ini = WinPath::toHost(iniPathIn(installPath(&unreadable)));
    const QString database = WinPath::toHost(DefaultDatabaseFile());
    // <root> holds the machine store's passwords: the user's alone.
    HostFile::makePrivateDirectory(WinPath::root());
    for (const QString& folder : {QFileInfo(database).path(), QFileInfo(ini).path()})
        if (const int e = HostFile::makeDirectory(folder))
            throw Exception(
                QStringLiteral("Impossible de créer le dossier %1 (%2)").arg(folder, HostFile::errorText(e)));
    writeInstallationSettings();
    try {
        DemoDatabase::Create(database);
        DemoDatabase::SetCurrentPeriod(database);
        DemoDatabase::Populate(database, population);
        DemoDatabase::GrantJobRights(database, InstallationSettings::DefaultUserName());
        // The engine made it through the umask: in the shared places it is the group's.
        if (const int e = HostFile::shareIfInSharedPlace(database, 0666))
            throw Exception(QStringLiteral("Impossible de donner la base %1 au groupe (%2)")
                                .arg(database, HostFile::errorText(e)));
    } catch (...) {
        // A half-made database would pass for an installation next time.
        QFile::remove(database);
        throw;
    }
    // Last, so that a failure above leaves no configuration pointing at nothing.
    if (const int e = HostFile::create(ini, QByteArray()))
        throw Exception(QStringLiteral("Impossible de créer %1 (%2)").arg(ini, HostFile::errorText(e)));
    return Outcome::Prepared;
}

QString Summary()
{
    const QString database = WinPath::toHost(DefaultDatabaseFile());
    const QStringList counts = DemoDatabase::Column(
        database,
        QStringLiteral("select (select count(*) from INDIVIDU) || '|' || "
                       "(select count(*) from PORTE_MONNAIE) || '|' || "
                       "(select count(*) from INDIVIDU i where not exists "
                       "(select 1 from PORTE_MONNAIE p where p.individu = i.id)) from rdb$database"));
    const QStringList parts = counts.value(0).split(u'|');
    return QStringLiteral("%1 individus, %2 portes monnaies, %3 individus sans porte monnaie")
        .arg(parts.value(0), parts.value(1), parts.value(2));
}

} // namespace DemoInstallation
