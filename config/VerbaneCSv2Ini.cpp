/*
 * Loads the suite's settings from its INI file into FSettings and writes them back, keeping the
 * install path and a flag in the current user's registry key. The constructor reads the registry
 * first (FindInstallPath) and then fixes the file path once (IniFilePath caches it). It then
 * checks that the file can be read and walks the key table through ReadKey, whose defaults come
 * from DefaultOf. A missing file is written from the current values and then reported as an error.
 * SaveSettings writes the registry values and then every saved row through WriteKey; the
 * destructor calls it, so settings changed during the run reach the file when the object goes
 * away.
 */
#include "config/VerbaneCSv2Ini.h"

#include "config/InstallationSettings.h"
#include "config/MessageWindow.h"
#include "files/HostFile.h"
#include "files/IniFile.h"
#include "files/MachineLayout.h"
#include "files/Registry.h"
#include "files/WinPath.h"
#include "tools/Utility.h"

#include <QDebug>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <pwd.h>
#include <unistd.h>

QString DefaultIniFileName()
{
    return QStringLiteral("VerbaneCSv2.ini");
}
QString DefaultInstallPath()
{
    return QStringLiteral("C:\\VerbaneCSv2");
}
QString RegistryKeyPath()
{
    return QStringLiteral("\\software\\VerbaneCSv2");
}
QString DefaultDatabaseDirectory()
{
    return DefaultInstallPath() + QStringLiteral("\\database");
}
QString DefaultDatabaseFile()
{
    return DefaultDatabaseDirectory() + QStringLiteral("\\data.gdb");
}

namespace {

const QString InstallPathValue = QStringLiteral("InstallPath");
const QString VieScolaireValue = QStringLiteral("VieScolaire");

QString WithTrailingBackslash(const QString& path)
{
    return path.endsWith(QLatin1Char('\\')) ? path : path + QLatin1Char('\\');
}

// A file another user may have planted in a shared folder is not taken for
// the configuration (HostFile::Location).
bool FileExists(const QString& path)
{
    struct stat st;
    // Only a regular file counts, so a directory bearing the file's name makes IniFilePath move on
    // to its next candidate.
    return HostFile::status(WinPath::toHost(path), &st) == 0 && S_ISREG(st.st_mode);
}

// Blanks and control characters around the text go, as the suite's Trim does.
QString Trimmed(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // Everything at or below a space is cut from both ends, so "\t 3 \r" becomes "3".
    while (first < last && text.at(first) <= QLatin1Char(' '))
        ++first;
    while (last > first && text.at(last - 1) <= QLatin1Char(' '))
        --last;
    return text.mid(first, last - first);
}

// The whole text must be a signed 32-bit integer: optional leading blanks,
// optional sign, then decimal digits, or hexadecimal ones after "$" or "0x".
int StrToInt(const QString& text)
{
    QStringView rest(text);
    // Only spaces are skipped in front. A trailing blank or any other stray character fails the
    // digit test below and throws, so "  12" gives 12 while "12 " is refused.
    while (rest.startsWith(QLatin1Char(' ')))
        rest = rest.mid(1);
    bool negative = false;
    if (rest.startsWith(QLatin1Char('+')) || rest.startsWith(QLatin1Char('-'))) {
        negative = rest.front() == QLatin1Char('-');
        rest = rest.mid(1);
    }
    int base = 10;
    if (rest.startsWith(QLatin1Char('$'))) {
        base = 16;
        rest = rest.mid(1);
    } else if (rest.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        rest = rest.mid(2);
    }
    // A text left empty after sign and prefix, such as "-" or "$", counts as having no digits and
    // throws.
    const bool digitsOnly = !rest.isEmpty() && std::all_of(rest.begin(), rest.end(), [base](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               (base == 16 && ((c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                               (c >= QLatin1Char('A') && c <= QLatin1Char('F'))));
    });
    bool ok = false;
    const qulonglong magnitude = digitsOnly ? rest.toULongLong(&ok, base) : 0;
    // Hexadecimal texts name the 32 bits themselves ($FFFFFFFF is -1).
    const qulonglong limit = base == 16 ? 0xFFFFFFFFULL : 0x80000000ULL;
    // In decimal, a magnitude up to 2^31 passes so that "-2147483648" works; "2147483648" also
    // gets this far and is refused by the INT32_MAX test below. Hexadecimal is taken as raw 32
    // bits, so "$FFFFFFFF" gives -1 and "-$FFFFFFFF" gives 1.
    const qint64 value =
        ok && magnitude <= limit ? (base == 16 ? qint64(qint32(quint32(magnitude))) : qint64(magnitude)) : 0;
    const qint64 result = negative ? -value : value;
    if (!ok || magnitude > limit || result < INT32_MIN || result > INT32_MAX)
        throw Exception(QStringLiteral("'%1' n'est pas une valeur entière correcte").arg(text));
    return int(result);
}

// Why a configuration file that is there cannot be used, with the way out
// when it is a matter of permissions.
QString UnreadableMessage(const QString& path, const QString& hostPath, int error)
{
    QString message = QStringLiteral("le fichier %1 (%2) ne peut pas être lu : ").arg(path, hostPath);
    // Only permission errors get the account and group advice; any other errno is reported with
    // the host file layer's text for it.
    if (error != EACCES && error != EPERM)
        return message + HostFile::errorText(error);
    const struct passwd* account = ::getpwuid(::geteuid());
    // Names the effective user, falling back to the numeric id when the account database has no
    // entry.
    const QString user =
        account && account->pw_name ? QString::fromLocal8Bit(account->pw_name) : QString::number(::geteuid());
    message += QStringLiteral("l'utilisateur %1 n'a pas la permission de lire ce fichier ou d'entrer dans "
                              "son dossier")
                   .arg(user);
    const QString group = MachineLayout::Group();
    // The group advice is added only when the machine layout names a group.
    if (!group.isEmpty())
        message += QStringLiteral(". L'installation est partagée par les membres du groupe %1 : un "
                                  "administrateur vous y ajoute par « adduser %2 %1 », effectif à votre "
                                  "prochaine connexion")
                       .arg(group, user);
    return message;
}

} // namespace

TVerbaneCSv2Ini::TVerbaneCSv2Ini(QObject* owner, const QString& directoryHint) : QObject(owner)
{
    // The registry must be read first, because the install path is IniFilePath's last candidate.
    FindInstallPath();
    const QString path = IniFilePath(directoryHint);
    const QString host = WinPath::toHost(path);
    QByteArray bytes;
    int error = 0;
    const HostFile::ReadStatus status = HostFile::read(host, bytes, &error);
    // A missing file, or a directory standing where it should be, leads SaveSettings to write the
    // registry values and the start values of FSettings to that path, with any failure ignored.
    // Construction still throws, and a later construction can find the written file.
    if (status == HostFile::ReadStatus::Missing ||
        (status == HostFile::ReadStatus::Failed && error == EISDIR)) {
        try {
            SaveSettings();
        } catch (const Exception&) {
        }
        throw Exception(QStringLiteral("le fichier ") + path + QStringLiteral(" n'existe pas"));
    }
    // A file that is there but cannot be read is no missing file: nothing is
    // written, and the reason is told as it is.
    if (status == HostFile::ReadStatus::Failed)
        throw EConfigurationUnreadable(UnreadableMessage(path, host, error));
    // If ReadKeys throws on a non-tolerant row, the object is never completed. The destructor does
    // not run for it, so nothing is saved.
    TIniFile ini(path);
    ReadKeys(ini);
}

TVerbaneCSv2Ini::~TVerbaneCSv2Ini()
{
    // An exception leaving a destructor would end the program, so every failure of the save stops
    // here.
    try {
        SaveSettings();
    } catch (const EIniFileRefused& e) {
        // Saving fails quietly, but a file another user may have planted is
        // worth knowing of.
        qWarning().noquote() << e.Message();
    } catch (...) {
    }
}

void TVerbaneCSv2Ini::FindInstallPath()
{
    try {
        TRegistry reg;
        reg.SetRootKey(TRootKey::CurrentUser);
        // OpenKey with true creates the key when it is missing. A failed open jumps to the outer
        // handler, which shows a message and uses the default path.
        if (!reg.OpenKey(RegistryKeyPath(), true))
            throw ERegistryException(QStringLiteral("Impossible d'ouvrir la clé ") + RegistryKeyPath());
        try {
            FInstallPath = reg.ReadString(InstallPathValue);
        } catch (const Exception& e) {
            MessageWindow::Show(
                QStringLiteral("Impossible de lire la valeur du chemin d'installation dans la "
                               "base de registre\rLa valeur par défaut est fixée à ") +
                DefaultInstallPath() + QStringLiteral("\r\r(Erreur : ") + e.Message() + QStringLiteral(")"));
            // Cleared after the message so that the empty test after CloseKey puts in the default.
            FInstallPath.clear();
        }
        try {
            FVieScolaire = reg.ReadBool(VieScolaireValue);
        } catch (const Exception&) {
            // A missing or unreadable flag is written back as false, while FVieScolaire keeps what
            // it held.
            try {
                reg.WriteBool(VieScolaireValue, false);
            } catch (const Exception&) {
            }
        }
        reg.CloseKey();
        if (FInstallPath.isEmpty())
            FInstallPath = DefaultInstallPath();
    } catch (const Exception&) {
        MessageWindow::Show(
            QStringLiteral("Impossible d'acceder au chemin d'installation défini dans la base de "
                           "registre.  Le chemin sera le chemin par défaut ") +
            DefaultInstallPath());
        FInstallPath = DefaultInstallPath();
    }
}

QString TVerbaneCSv2Ini::IniFilePath(const QString& directoryHint)
{
    // The first path found is kept for the object's life. Later calls from WriteIniString and
    // SaveSettings use that file, and the empty hint they pass plays no part.
    if (!FIniFilePath.isEmpty())
        return FIniFilePath;
    QString path;
    // Candidates, in order: the hinted directory, the path from ExePathOf, then the install path.
    // The first two must hold a regular file; the install path is taken even when nothing is
    // there, which lets the constructor report the file as missing.
    if (!directoryHint.isEmpty() && FileExists(WithTrailingBackslash(directoryHint) + DefaultIniFileName()))
        path = WithTrailingBackslash(directoryHint) + DefaultIniFileName();
    else if (FileExists(ExePathOf(DefaultIniFileName())))
        path = ExePathOf(DefaultIniFileName());
    else
        path = WithTrailingBackslash(FInstallPath) + DefaultIniFileName();
    FIniFilePath = path;
    return FIniFilePath;
}

void TVerbaneCSv2Ini::ReadKeys(TIniFile& ini)
{
    for (const TIniKey& key : IniKeyTable()) {
        try {
            ReadKey(ini, key);
        } catch (const Exception&) {
            if (!key.Tolerant)
                throw;
            // BadgeCartePuceDelaiMemeBadge_ms holding "abc" therefore becomes 3000 instead of
            // keeping its earlier value.
            if (key.Note == TIniKeyNote::FailureGivesDefault)
                FSettings.*std::get<int TIniSettings::*>(key.Member) =
                    QString::fromLatin1(key.Default).toInt();
        }
        // Applied after the try, so a 0 from the file and a failed read that left 0 are treated
        // alike. WaitSecondesBadgeForceRefus holding "0" or "abc" ends at 60.
        if (key.Note == TIniKeyNote::ZeroGivesDefault) {
            int& value = FSettings.*std::get<int TIniSettings::*>(key.Member);
            if (value == 0)
                value = QString::fromLatin1(key.Default).toInt();
        }
    }
}

void TVerbaneCSv2Ini::ReadKey(TIniFile& ini, const TIniKey& key)
{
    const QString section = QString::fromLatin1(key.Section);
    const QString name = QString::fromLatin1(key.Key);
    // Computed before the read, so DefaultOf sees the members set by earlier rows.
    const QString def = DefaultOf(key);
    switch (key.Type) {
    case TIniKeyType::Boolean:
        // Only a value equal to "1" is true, so "true" or "2" read as false.
        FSettings.*std::get<bool TIniSettings::*>(key.Member) = IniReadOrInit(ini, section, name, def) == "1";
        break;
    case TIniKeyType::Text: {
        QString value = IniReadOrInit(ini, section, name, def);
        if (key.Note == TIniKeyNote::Dialect) {
            value = Trimmed(value);
            // A value of " 3 " keeps "3", while "2" leaves the dialect empty.
            if (value != QLatin1String("1") && value != QLatin1String("3"))
                value.clear();
        }
        if (key.Note == TIniKeyNote::ThroughSetDBConnect)
            SetDBConnect(value);
        else
            FSettings.*std::get<QString TIniSettings::*>(key.Member) = value;
        break;
    }
    case TIniKeyType::Integer:
        FSettings.*std::get<int TIniSettings::*>(key.Member) =
            StrToInt(IniReadOrInit(ini, section, name, def));
        break;
    case TIniKeyType::Byte:
        FSettings.*std::get<quint8 TIniSettings::*>(key.Member) =
            quint8(StrToInt(IniReadOrInit(ini, section, name, def)) & 0xFF);
        break;
    case TIniKeyType::IniInteger:
        // The file layer's own integer read is used, and a missing key gives the row default (1
        // for LecteurChequeComNum) without being written.
        FSettings.*std::get<int TIniSettings::*>(key.Member) = ini.ReadInteger(section, name, def.toInt());
        break;
    case TIniKeyType::IniFlag:
        // Only 1 is true; a missing key reads as 0, which is false.
        FSettings.*std::get<bool TIniSettings::*>(key.Member) = ini.ReadInteger(section, name, 0) == 1;
        break;
    case TIniKeyType::SecretText: {
        const QString value = ini.ReadString(section, name, def);
        // An empty value in the file counts as a missing one, and both give the default, such as
        // the password from the installation settings.
        FSettings.*std::get<QString TIniSettings::*>(key.Member) = value.isEmpty() ? def : value;
        break;
    }
    }
}

QString TVerbaneCSv2Ini::DefaultOf(const TIniKey& key) const
{
    switch (key.DefaultRule) {
    case TIniDefault::Fixed:
        return QString::fromLatin1(key.Default);
    case TIniDefault::CurrentValue:
        // The member as it stands, which for SQLDialect on the first read is its start value "3".
        return FSettings.*std::get<QString TIniSettings::*>(key.Member);
    case TIniDefault::DatabaseFile:
        return DefaultDatabaseFile();
    case TIniDefault::InstallUserName:
        return InstallationSettings::DefaultUserName();
    case TIniDefault::InstallPassword:
        return InstallationSettings::DefaultPassword();
    case TIniDefault::InstallDBAPassword:
        return InstallationSettings::DBAPassword();
    case TIniDefault::SourceScripts:
        return SourceScriptsPath();
    case TIniDefault::SourceEtats:
        return SourceEtatsPath();
    case TIniDefault::BackupDirectory:
        // With BaseName "C:\data\base.gdb", DatabaseDirectory gives "C:\data\", which is combined
        // with "BackUp".
        return CombinePath(DatabaseDirectory(), QStringLiteral("BackUp"));
    case TIniDefault::ServerDirectory:
        // Read from the local-machine store, with the fixed path when the value cannot be read.
        return ReadRegistryString(
            TRootKey::LocalMachine, QStringLiteral("SOFTWARE\\Borland\\InterBase\\CurrentVersion"),
            QStringLiteral("ServerDirectory"), QStringLiteral("C:\\Program Files\\Borland\\InterBase\\bin"));
    }
    return QString();
}

QString TVerbaneCSv2Ini::DatabaseLocation() const
{
    // DBConnect wins. Otherwise a server gives server:file, so "srv" with "C:\db\a.gdb" gives
    // "srv:C:\db\a.gdb". Otherwise the file name stands alone.
    if (!FSettings.DBConnect.isEmpty())
        return FSettings.DBConnect;
    if (!FSettings.BaseServer.isEmpty())
        return FSettings.BaseServer + QLatin1Char(':') + FSettings.BaseName;
    return FSettings.BaseName;
}

QString TVerbaneCSv2Ini::DatabaseDirectory() const
{
    // Keeps everything up to the last backslash or colon, so "srv:data.gdb" gives "srv:". A name
    // with neither has last -1 and gives empty.
    const qsizetype last = qMax(FSettings.BaseName.lastIndexOf(QLatin1Char('\\')),
                                FSettings.BaseName.lastIndexOf(QLatin1Char(':')));
    return FSettings.BaseName.left(last + 1);
}

QString TVerbaneCSv2Ini::SourceScriptsPath() const
{
    return CombinePath(FSettings.Sourcepath, QStringLiteral("Scripts"));
}

QString TVerbaneCSv2Ini::SourceEtatsPath() const
{
    return CombinePath(FSettings.Sourcepath, QStringLiteral("Etats"));
}

void TVerbaneCSv2Ini::SetDBConnect(const QString& value)
{
    FSettings.DBConnect = value;
    if (FSettings.BaseServer.isEmpty()) {
        // A colon in second place is a drive letter, not a server.
        const qsizetype colon = value.indexOf(QLatin1Char(':')) + 1;
        if (colon > 2)
            FSettings.BaseServer = value.left(colon - 1);
    }
}

void TVerbaneCSv2Ini::SetVieScolaire(bool value)
{
    FVieScolaire = value;
    // The in-memory flag changes even when the registry write fails or the key cannot be opened.
    try {
        TRegistry reg;
        reg.SetRootKey(TRootKey::CurrentUser);
        if (reg.OpenKey(RegistryKeyPath(), true)) {
            reg.WriteBool(VieScolaireValue, value);
            reg.CloseKey();
        }
    } catch (const Exception&) {
    }
}

void TVerbaneCSv2Ini::SetConsultationSeule(bool value)
{
    FSettings.ConsultationSeule = value;
    // Only this key is written, straight to the file, without waiting for SaveSettings.
    WriteIniString(QStringLiteral("Options"), QStringLiteral("ConsultationSeule"),
                   value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TVerbaneCSv2Ini::WriteIniString(const QString& section, const QString& key, const QString& value)
{
    TIniFile ini(IniFilePath(QString()));
    ini.WriteString(section, key, value);
}

void TVerbaneCSv2Ini::SaveSettings()
{
    {
        TRegistry reg;
        reg.SetRootKey(TRootKey::CurrentUser);
        // The flag write and CloseKey are tried only after a successful open, while a failure to
        // write the install path is still shown.
        bool opened = false;
        try {
            opened = reg.OpenKey(RegistryKeyPath(), true);
            if (!opened)
                throw ERegistryException(
                    QStringLiteral("Echec à la définition des données pour '%1'").arg(InstallPathValue));
            reg.WriteString(InstallPathValue, FInstallPath);
        } catch (const Exception& e) {
            MessageWindow::Show(
                QStringLiteral("Impossible d'écrire la valeur du chemin d'installation dans la base "
                               "de registre\r(Erreur : ") +
                e.Message() + QStringLiteral(")"));
        }
        if (opened) {
            try {
                reg.WriteBool(VieScolaireValue, FVieScolaire);
            } catch (const Exception&) {
            }
            reg.CloseKey();
        }
    }
    // The file is written even when the registry part failed, each key in saving order under its
    // saving section.
    TIniFile ini(IniFilePath(QString()));
    for (const TIniKey* key : IniSavedKeys())
        WriteKey(ini, *key);
}

void TVerbaneCSv2Ini::WriteKey(TIniFile& ini, const TIniKey& key) const
{
    const QString section = QString::fromLatin1(key.SavedSection ? key.SavedSection : key.Section);
    const QString name = QString::fromLatin1(key.Key);
    std::visit(
        [&](auto member) {
            // int and quint8 members both go through WriteInteger, so a logLevel of 200 is written
            // as 200.
            const auto& value = FSettings.*member;
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, bool>)
                ini.WriteBool(section, name, value);
            else if constexpr (std::is_same_v<V, QString>)
                ini.WriteString(section, name, value);
            else
                ini.WriteInteger(section, name, int(value));
        },
        key.Member);
}
