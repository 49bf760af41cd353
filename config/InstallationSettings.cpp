#include "config/InstallationSettings.h"

#include "files/Registry.h"

namespace InstallationSettings {

namespace {
QString ReadValue(const QString& name)
{
    try {
        TRegistry reg(TRegistry::Access::Read);
        reg.SetRootKey(TRootKey::LocalMachine);
        if (!reg.OpenKey(KeyPath(), false))
            return QString();
        const QString value = reg.ReadString(name);
        reg.CloseKey();
        return value;
    } catch (const Exception&) {
        // The value may be a secret: its absence is reported by the login
        // that fails, never by a text that could carry it.
        return QString();
    }
}
} // namespace

QString KeyPath()
{
    return QStringLiteral("SOFTWARE\\VerbaneCSv2\\Installation");
}
QString DefaultUserName()
{
    return ReadValue(QStringLiteral("DefaultUserName"));
}
QString DefaultPassword()
{
    return ReadValue(QStringLiteral("DefaultPassword"));
}
QString DBAPassword()
{
    return ReadValue(QStringLiteral("DBAPassword"));
}

} // namespace InstallationSettings
