#pragma once

#include <QString>
#include <QtGlobal>
#include <span>
#include <variant>

// Every setting of VerbaneCSv2.ini, as the store holds it. Members are named
// after their keys, except "Disque dur" (BackupPath) and "connection"
// (ForeignBaseConnection). Start values: false, 0 or empty, and "3" for the
// dialect.
struct TIniSettings
{
    bool debug = false;
    QString BaseName;
    QString SQLDialect = QStringLiteral("3");
    QString BaseServer;
    QString UserName;
    QString Password;
    QString DBAUserName;
    QString DBAPassword;
    bool MultiVerbaneCSv2 = false;
    bool Prox_Badge5_chiffres = false;
    QString DBConnect;
    QString DBCopy;
    bool CafeteriaMode = false;
    bool LecteurChequeComConnected = false;
    int LecteurChequeComNum = 0;
    bool VRBPrintVersion = false;
    bool serviceAccesSeul = false;
    QString Sourcepath;
    QString DebugScriptPath;
    QString DebugEtatPath;
    QString BackupPath;
    bool SauvegardeSimple = false;
    int WaitSecondesBadgeForceRefus = 0;
    bool ArrondiVraiRemisePrincipe = false;
    bool ArrondiVrai = false;
    bool ActiverVisu_EtatCourrier = false;
    bool affichePresencePrevue = false;
    bool CheckMaxId = false;
    bool debugLog = false;
    bool LogPassages = false;
    QString logPath;
    quint8 logLevel = 0;
    bool LogInDatabase = false;
    bool NoShowImageAcces = false;
    bool ConsultationSeule = false;
    bool BadgeCartePuce = false;
    bool BadgeCartePucePrioritaire = false;
    int BadgeCartePuceDelaiMemeBadge_ms = 0;
    bool Scanning_EssaiBadge = false;
    bool MultiScanning = false;
    bool BadgeMalLuAfficher = false;
    QString CompteurBase2_dbConnect;
    QString PDAOutFileName;
    bool ExportationFiches = false;
    bool ImportationFiches = false;
    QString FilenameExportFiches;
    bool ExportBellarec = false;
    bool ImportBellarec = false;
    int EtabExporterBellarec = 0;
    QString ServerExePath;
    int IDImprimantePassageRegularise = 0;
    bool PassageReguleForfaitAdmission = false;
    bool BoutonsAccesRapide = false;
    bool NoSkinOnMainForm = false;
    bool SaveEtatsValue = false;
    bool SaveCourrier = false;
    bool DisplayIsBousier = false;
    bool DisplayIsBousierMontant = false;
    bool CheckDoublonImportPassage = false;
    bool logResa = false;
    bool AutoValideResaClavier = false;
    bool SearchIndivOnPassBadge = false;
    bool RemboursementAutoDisplayMode = false;
    bool TraiterBoursesDeductibleSeparemment = false;
    QString ForeignBaseConnection;
};

// How a key is read. Boolean, Text, Integer and Byte go through
// IniReadOrInit (a missing key is written with its default); IniInteger,
// IniFlag and SecretText are only read, the default serving for the run.
enum class TIniKeyType { Boolean, Text, Integer, Byte, IniInteger, IniFlag, SecretText };

// Where the default comes from when it is not the fixed text of the row.
enum class TIniDefault {
    Fixed,
    CurrentValue,    // the member's start value
    DatabaseFile,    // DefaultDatabaseFile
    InstallUserName, // installation settings
    InstallPassword,
    InstallDBAPassword,
    SourceScripts, // from the Sourcepath just read
    SourceEtats,
    BackupDirectory, // from the BaseName just read
    ServerDirectory, // the database server's directory in the machine store
};

enum class TIniKeyNote {
    None,
    Dialect,             // trimmed, then anything but "1" or "3" is empty
    ThroughSetDBConnect, // stored by SetDBConnect, which may fill BaseServer
    ZeroGivesDefault,    // 0, also after a failure, becomes the default
    FailureGivesDefault, // a failure gives the default instead of the old value
};

using TIniMember =
    std::variant<bool TIniSettings::*, QString TIniSettings::*, int TIniSettings::*, quint8 TIniSettings::*>;

struct TIniKey
{
    const char* Section;
    const char* Key;
    TIniMember Member;
    TIniKeyType Type;
    const char* Default;
    TIniDefault DefaultRule;
    bool Tolerant;
    int Saved;                // place in the saving order, 0 when never saved
    const char* SavedSection; // section spelling used by the saving, or null
    TIniKeyNote Note;
};

// The keys in reading order, which is also the order in which missing keys
// are added to the file.
std::span<const TIniKey> IniKeyTable();
// The saved keys in saving order.
std::span<const TIniKey* const> IniSavedKeys();
