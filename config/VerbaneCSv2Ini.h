#pragma once

#include "base/Exception.h"
#include "config/IniKeyTable.h"

#include <QObject>
#include <QString>

class TIniFile;

// The configuration file is there but cannot be read: no permission, or a
// file that another user may have planted (a link in a shared folder). The
// message says which file (Windows form and host path) and why.
class EConfigurationUnreadable : public Exception
{
public:
    using Exception::Exception;
};

QString DefaultIniFileName();
QString DefaultInstallPath();
QString RegistryKeyPath();
QString DefaultDatabaseDirectory();
QString DefaultDatabaseFile();

// The suite's shared configuration: the install directory and the school-life
// flag from the current user's registry key, every key of VerbaneCSv2.ini read
// once at creation (missing ones written with their defaults), and the saved
// keys written back at destruction. Paths are Windows-form texts.
class TVerbaneCSv2Ini : public QObject
{
    Q_OBJECT

public:
    // Opens the store; fails with "le fichier <path> n'existe pas" when the
    // configuration file is missing, with EConfigurationUnreadable when it is
    // there but cannot be read, or with the ini layer's message when a key
    // that is not tolerant cannot be read.
    TVerbaneCSv2Ini(QObject* owner, const QString& directoryHint);
    // Saves, ignoring every failure.
    ~TVerbaneCSv2Ini() override;

    QString IniFilePath(const QString& directoryHint);
    QString DatabaseLocation() const;
    QString DatabaseDirectory() const;
    QString SourceScriptsPath() const;
    QString SourceEtatsPath() const;

    void SetDBConnect(const QString& value);
    virtual void SetVieScolaire(bool value);
    virtual void SetConsultationSeule(bool value);
    void WriteIniString(const QString& section, const QString& key, const QString& value);
    void SaveSettings();

    const QString& InstallPath() const { return FInstallPath; }
    void SetInstallPath(const QString& value) { FInstallPath = value; }
    bool VieScolaire() const { return FVieScolaire; }
    bool ConsultationSeule() const { return FSettings.ConsultationSeule; }
    const QString& DBConnect() const { return FSettings.DBConnect; }

    // clang-format off
#define VCS_INI_PROPERTY(type, name)                                                                        \
    type name() const { return FSettings.name; }                                                           \
    void Set##name(type value) { FSettings.name = value; }
    // clang-format on

    VCS_INI_PROPERTY(bool, debug)
    VCS_INI_PROPERTY(QString, BaseName)
    VCS_INI_PROPERTY(QString, SQLDialect)
    VCS_INI_PROPERTY(QString, BaseServer)
    VCS_INI_PROPERTY(QString, UserName)
    VCS_INI_PROPERTY(QString, Password)
    VCS_INI_PROPERTY(QString, DBAUserName)
    VCS_INI_PROPERTY(QString, DBAPassword)
    VCS_INI_PROPERTY(bool, MultiVerbaneCSv2)
    VCS_INI_PROPERTY(bool, Prox_Badge5_chiffres)
    VCS_INI_PROPERTY(QString, DBCopy)
    VCS_INI_PROPERTY(bool, CafeteriaMode)
    VCS_INI_PROPERTY(bool, LecteurChequeComConnected)
    VCS_INI_PROPERTY(int, LecteurChequeComNum)
    VCS_INI_PROPERTY(bool, VRBPrintVersion)
    VCS_INI_PROPERTY(bool, serviceAccesSeul)
    VCS_INI_PROPERTY(QString, Sourcepath)
    VCS_INI_PROPERTY(QString, DebugScriptPath)
    VCS_INI_PROPERTY(QString, DebugEtatPath)
    VCS_INI_PROPERTY(QString, BackupPath)
    VCS_INI_PROPERTY(bool, SauvegardeSimple)
    VCS_INI_PROPERTY(int, WaitSecondesBadgeForceRefus)
    VCS_INI_PROPERTY(bool, ArrondiVraiRemisePrincipe)
    VCS_INI_PROPERTY(bool, ArrondiVrai)
    VCS_INI_PROPERTY(bool, ActiverVisu_EtatCourrier)
    VCS_INI_PROPERTY(bool, affichePresencePrevue)
    VCS_INI_PROPERTY(bool, CheckMaxId)
    VCS_INI_PROPERTY(bool, debugLog)
    VCS_INI_PROPERTY(bool, LogPassages)
    VCS_INI_PROPERTY(QString, logPath)
    VCS_INI_PROPERTY(quint8, logLevel)
    VCS_INI_PROPERTY(bool, LogInDatabase)
    VCS_INI_PROPERTY(bool, NoShowImageAcces)
    VCS_INI_PROPERTY(bool, BadgeCartePuce)
    VCS_INI_PROPERTY(bool, BadgeCartePucePrioritaire)
    VCS_INI_PROPERTY(int, BadgeCartePuceDelaiMemeBadge_ms)
    VCS_INI_PROPERTY(bool, Scanning_EssaiBadge)
    VCS_INI_PROPERTY(bool, MultiScanning)
    VCS_INI_PROPERTY(bool, BadgeMalLuAfficher)
    VCS_INI_PROPERTY(QString, CompteurBase2_dbConnect)
    VCS_INI_PROPERTY(QString, PDAOutFileName)
    VCS_INI_PROPERTY(bool, ExportationFiches)
    VCS_INI_PROPERTY(bool, ImportationFiches)
    VCS_INI_PROPERTY(QString, FilenameExportFiches)
    VCS_INI_PROPERTY(bool, ExportBellarec)
    VCS_INI_PROPERTY(bool, ImportBellarec)
    VCS_INI_PROPERTY(int, EtabExporterBellarec)
    VCS_INI_PROPERTY(QString, ServerExePath)
    VCS_INI_PROPERTY(int, IDImprimantePassageRegularise)
    VCS_INI_PROPERTY(bool, PassageReguleForfaitAdmission)
    VCS_INI_PROPERTY(bool, BoutonsAccesRapide)
    VCS_INI_PROPERTY(bool, NoSkinOnMainForm)
    VCS_INI_PROPERTY(bool, SaveEtatsValue)
    VCS_INI_PROPERTY(bool, SaveCourrier)
    VCS_INI_PROPERTY(bool, DisplayIsBousier)
    VCS_INI_PROPERTY(bool, DisplayIsBousierMontant)
    VCS_INI_PROPERTY(bool, CheckDoublonImportPassage)
    VCS_INI_PROPERTY(bool, logResa)
    VCS_INI_PROPERTY(bool, AutoValideResaClavier)
    VCS_INI_PROPERTY(bool, SearchIndivOnPassBadge)
    VCS_INI_PROPERTY(bool, RemboursementAutoDisplayMode)
    VCS_INI_PROPERTY(bool, TraiterBoursesDeductibleSeparemment)
    VCS_INI_PROPERTY(QString, ForeignBaseConnection)
#undef VCS_INI_PROPERTY

private:
    void FindInstallPath();
    void ReadKeys(TIniFile& ini);
    void ReadKey(TIniFile& ini, const TIniKey& key);
    QString DefaultOf(const TIniKey& key) const;
    void WriteKey(TIniFile& ini, const TIniKey& key) const;

    QString FIniFilePath;
    QString FInstallPath;
    bool FVieScolaire = false;
    TIniSettings FSettings;
};
