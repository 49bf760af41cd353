#include "app/demo/DemoInstallation.h"

#include "config/InstallationSettings.h"
#include "config/VerbaneCSv2Ini.h"
#include "platform/HostFile.h"
#include "platform/MachineLayout.h"
#include "platform/Registry.h"
#include "platform/WinPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace DemoInstallation {

namespace {

QString iniPath()
{
    return DefaultInstallPath() + u'\\' + DefaultIniFileName();
}

QString registeredInstallPath()
{
    try {
        TRegistry registry(TRegistry::Access::Read);
        registry.SetRootKey(TRootKey::CurrentUser);
        if (!registry.OpenKey(RegistryKeyPath(), false))
            return QString();
        return registry.ReadString(QStringLiteral("InstallPath"));
    } catch (const Exception&) {
        return QStringLiteral("?");
    }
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
        if (!QFileInfo::exists(store)) {
            QFile created(store);
            if (created.open(QIODevice::WriteOnly)) {
                created.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
                created.write("REGEDIT4\r\n\r\n");
            }
        }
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
    const QString ini = WinPath::toHost(iniPath());
    if (QFileInfo::exists(ini))
        return QStringLiteral("le fichier %1 existe").arg(ini);
    const QString database = WinPath::toHost(DefaultDatabaseFile());
    if (QFileInfo::exists(database))
        return QStringLiteral("la base %1 existe").arg(database);
    const QString installPath = registeredInstallPath();
    if (!installPath.isEmpty())
        return QStringLiteral("la base de registre nomme le répertoire d'installation %1").arg(installPath);
    return QString();
}

Outcome Prepare(const DemoDatabase::Population& population)
{
    if (!ExistingInstallation().isEmpty())
        return Outcome::AlreadyThere;

    const QString database = WinPath::toHost(DefaultDatabaseFile());
    // <root> holds the machine store's passwords: the user's alone.
    HostFile::makePrivateDirectory(WinPath::root());
    QDir().mkpath(QFileInfo(database).absolutePath());
    writeInstallationSettings();
    try {
        DemoDatabase::Create(database);
        DemoDatabase::SetCurrentPeriod(database);
        DemoDatabase::Populate(database, population);
        DemoDatabase::GrantJobRights(database, InstallationSettings::DefaultUserName());
    } catch (...) {
        // A half-made database would pass for an installation next time.
        QFile::remove(database);
        throw;
    }
    // Last, so that a failure above leaves no configuration pointing at nothing.
    QFile ini(WinPath::toHost(iniPath()));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Exception(QStringLiteral("Impossible de créer %1").arg(ini.fileName()));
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
