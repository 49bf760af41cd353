/*
 * Describes every setting as one constant row (section, key, settings member, read type, default
 * and where it comes from, tolerance, saving place, saving section and note), so that reading and
 * saving walk rows instead of running code written for each key. IniKeyTable hands out the rows in
 * table order, and the reader walks them top to bottom. IniSavedKeys hands out pointers to the
 * rows that have a saving place, sorted by that place, for the saver. Compile-time checks pin the
 * row count and prove that the saving places run from 1 to their count with no gap or repeat,
 * which the saved-order array relies on. Some defaults are computed from members read by earlier
 * rows, so row order is part of the contract.
 */
#include "config/IniKeyTable.h"

#include <algorithm>
#include <array>

namespace {

using S = TIniSettings;
using T = TIniKeyType;
using D = TIniDefault;
using N = TIniKeyNote;
// Yes and No fill the tolerant column. When reading a tolerant row throws, the failure is
// swallowed and the member keeps what it held (its start value on the first read), unless the
// row's note asks for the default. When a row with No fails, the exception goes on and ends the
// whole read.
constexpr bool Yes = true;
constexpr bool No = false;
// Same in the saved-under column makes the saving use the row's own section, because WriteKey
// falls back to Section when this pointer is null.
constexpr const char* Same = nullptr;
// The three Affichage rows that carry Lower are read from "Affichage" but written under this
// spelling, so reading and saving name their section differently.
constexpr const char* Lower = "affichage";

// clang-format off
constexpr TIniKey Keys[] = {
    // section          key                                    member                                 type           default            rule                 tolerant saved saved under note
    {"General",       "debug",                               &S::debug,                             T::Boolean,    "0",               D::Fixed,             No,   1,  Same,  N::None},
    {"General",       "BaseName",                            &S::BaseName,                          T::Text,       "",                D::DatabaseFile,      No,   0,  Same,  N::None},
    {"General",       "SQLDialect",                          &S::SQLDialect,                        T::Text,       "",                D::CurrentValue,      No,   0,  Same,  N::Dialect},
    {"General",       "BaseServer",                          &S::BaseServer,                        T::Text,       "",                D::Fixed,             No,   0,  Same,  N::None},
    {"General",       "UserName",                            &S::UserName,                          T::Text,       "",                D::InstallUserName,   No,   0,  Same,  N::None},
    {"General",       "Password",                            &S::Password,                          T::SecretText, "",                D::InstallPassword,   No,   0,  Same,  N::None},
    {"General",       "DBAUserName",                         &S::DBAUserName,                       T::Text,       "SYSDBA",          D::Fixed,             No,   0,  Same,  N::None},
    {"General",       "DBAPassword",                         &S::DBAPassword,                       T::SecretText, "",                D::InstallDBAPassword, No,  0,  Same,  N::None},
    {"General",       "MultiVerbaneCSv2",                    &S::MultiVerbaneCSv2,                  T::Boolean,    "0",               D::Fixed,             No,   0,  Same,  N::None},
    {"Options",       "Prox_Badge5_chiffres",                &S::Prox_Badge5_chiffres,              T::IniFlag,    "0",               D::Fixed,             Yes,  0,  Same,  N::None},
    {"General",       "DBConnect",                           &S::DBConnect,                         T::Text,       "",                D::Fixed,             No,   0,  Same,  N::ThroughSetDBConnect},
    {"General",       "DBCopy",                              &S::DBCopy,                            T::Text,       "",                D::Fixed,             No,   0,  Same,  N::None},
    {"General",       "CafeteriaMode",                       &S::CafeteriaMode,                     T::Boolean,    "0",               D::Fixed,             No,   0,  Same,  N::None},
    {"Options",       "LecteurChequeComConnected",           &S::LecteurChequeComConnected,         T::IniFlag,    "0",               D::Fixed,             No,   0,  Same,  N::None},
    {"Options",       "LecteurChequeComNum",                 &S::LecteurChequeComNum,               T::IniInteger, "1",               D::Fixed,             No,   0,  Same,  N::None},
    {"General",       "VRBPrintVersion",                     &S::VRBPrintVersion,                   T::Boolean,    "0",               D::Fixed,             Yes,  0,  Same,  N::None},
    {"General",       "serviceAccesSeul",                    &S::serviceAccesSeul,                  T::Boolean,    "0",               D::Fixed,             Yes,  0,  Same,  N::None},
    {"Debug",         "Sourcepath",                          &S::Sourcepath,                        T::Text,       "D:\\SOURCES\\VRBv2", D::Fixed,          No,   0,  Same,  N::None},
    {"Debug",         "DebugScriptPath",                     &S::DebugScriptPath,                   T::Text,       "",                D::SourceScripts,     No,   2,  Same,  N::None},
    {"Debug",         "DebugEtatPath",                       &S::DebugEtatPath,                     T::Text,       "",                D::SourceEtats,       No,   3,  Same,  N::None},
    {"Backup",        "Disque dur",                          &S::BackupPath,                        T::Text,       "",                D::BackupDirectory,   No,   4,  Same,  N::None},
    {"General",       "SauvegardeSimple",                    &S::SauvegardeSimple,                  T::Boolean,    "0",               D::Fixed,             No,   5,  Same,  N::None},
    {"ControleAcces", "WaitSecondesBadgeForceRefus",         &S::WaitSecondesBadgeForceRefus,       T::Integer,    "60",              D::Fixed,             Yes,  0,  Same,  N::ZeroGivesDefault},
    {"General",       "ArrondiVraiRemisePrincipe",           &S::ArrondiVraiRemisePrincipe,         T::Boolean,    "0",               D::Fixed,             No,   6,  Same,  N::None},
    {"General",       "ArrondiVrai",                         &S::ArrondiVrai,                       T::Boolean,    "0",               D::Fixed,             No,   7,  Same,  N::None},
    {"Options",       "ActiverVisu_EtatCourrier",            &S::ActiverVisu_EtatCourrier,          T::Boolean,    "0",               D::Fixed,             No,   8,  Same,  N::None},
    {"Options",       "affichePresencePrevue",               &S::affichePresencePrevue,             T::Boolean,    "0",               D::Fixed,             No,   9,  Same,  N::None},
    {"Options",       "CheckMaxId",                          &S::CheckMaxId,                        T::Boolean,    "0",               D::Fixed,             No,   10, Same,  N::None},
    {"Options",       "debugLog",                            &S::debugLog,                          T::Boolean,    "0",               D::Fixed,             No,   11, Same,  N::None},
    {"Options",       "LogPassages",                         &S::LogPassages,                       T::Boolean,    "0",               D::Fixed,             No,   0,  Same,  N::None},
    {"Options",       "logPath",                             &S::logPath,                           T::Text,       "",                D::Fixed,             No,   0,  Same,  N::None},
    {"Options",       "logLevel",                            &S::logLevel,                          T::Byte,       "0",               D::Fixed,             Yes,  0,  Same,  N::None},
    {"Options",       "LogInDatabase",                       &S::LogInDatabase,                     T::Boolean,    "0",               D::Fixed,             No,   0,  Same,  N::None},
    {"Options",       "NoShowImageAcces",                    &S::NoShowImageAcces,                  T::Boolean,    "0",               D::Fixed,             No,   12, Same,  N::None},
    {"Options",       "ConsultationSeule",                   &S::ConsultationSeule,                 T::Boolean,    "0",               D::Fixed,             No,   0,  Same,  N::None},
    {"CartePuce",     "BadgeCartePuce",                      &S::BadgeCartePuce,                    T::Boolean,    "0",               D::Fixed,             No,   13, Same,  N::None},
    {"CartePuce",     "BadgeCartePucePrioritaire",           &S::BadgeCartePucePrioritaire,         T::Boolean,    "0",               D::Fixed,             No,   14, Same,  N::None},
    {"CartePuce",     "BadgeCartePuceDelaiMemeBadge_ms",     &S::BadgeCartePuceDelaiMemeBadge_ms,   T::Integer,    "3000",            D::Fixed,             Yes,  15, Same,  N::FailureGivesDefault},
    {"Scanning",      "Scanning_EssaiBadge",                 &S::Scanning_EssaiBadge,               T::Boolean,    "0",               D::Fixed,             No,   16, Same,  N::None},
    {"Scanning",      "MultiScanning",                       &S::MultiScanning,                     T::Boolean,    "0",               D::Fixed,             No,   0,  Same,  N::None},
    {"Scanning",      "BadgeMalLuAfficher",                  &S::BadgeMalLuAfficher,                T::Boolean,    "0",               D::Fixed,             No,   0,  Same,  N::None},
    {"Scanning",      "CompteurBase2_dbConnect",             &S::CompteurBase2_dbConnect,           T::Text,       "",                D::Fixed,             No,   0,  Same,  N::None},
    {"ExportPDA",     "PDAOutFileName",                      &S::PDAOutFileName,                    T::Text,       "\\Program Files\\VerbaneCSv2Pocket\\VerbaneCSv2Pocket.out", D::Fixed, No, 17, Same, N::None},
    {"Options",       "ExportationFiches",                   &S::ExportationFiches,                 T::Boolean,    "0",               D::Fixed,             No,   18, Same,  N::None},
    {"Options",       "ImportationFiches",                   &S::ImportationFiches,                 T::Boolean,    "0",               D::Fixed,             No,   19, Same,  N::None},
    {"Options",       "FilenameExportFiches",                &S::FilenameExportFiches,              T::Text,       "a:\\ExportFiches.txt", D::Fixed,        No,   20, Same,  N::None},
    {"Options",       "ExportBellarec",                      &S::ExportBellarec,                    T::Boolean,    "0",               D::Fixed,             No,   0,  Same,  N::None},
    {"Options",       "ImportBellarec",                      &S::ImportBellarec,                    T::Boolean,    "0",               D::Fixed,             No,   0,  Same,  N::None},
    {"Options",       "EtabExporterBellarec",                &S::EtabExporterBellarec,              T::Integer,    "0",               D::Fixed,             Yes,  22, Same,  N::None},
    {"General",       "ServerExePath",                       &S::ServerExePath,                     T::Text,       "",                D::ServerDirectory,   No,   21, Same,  N::None},
    {"Options",       "IDImprimantePassageRegularise",       &S::IDImprimantePassageRegularise,     T::Integer,    "0",               D::Fixed,             Yes,  0,  Same,  N::None},
    {"Options",       "PassageReguleForfaitAdmission",       &S::PassageReguleForfaitAdmission,     T::Boolean,    "0",               D::Fixed,             Yes,  0,  Same,  N::None},
    {"Affichage",     "BoutonsAccesRapide",                  &S::BoutonsAccesRapide,                T::Boolean,    "0",               D::Fixed,             Yes,  0,  Same,  N::None},
    {"Affichage",     "NoSkinOnMainForm",                    &S::NoSkinOnMainForm,                  T::Boolean,    "0",               D::Fixed,             Yes,  25, Lower, N::None},
    {"Etats",         "SaveEtatsValue",                      &S::SaveEtatsValue,                    T::Boolean,    "0",               D::Fixed,             Yes,  23, Same,  N::None},
    {"Etats",         "SaveCourrier",                        &S::SaveCourrier,                      T::Boolean,    "0",               D::Fixed,             Yes,  24, Same,  N::None},
    {"Affichage",     "DisplayIsBousier",                    &S::DisplayIsBousier,                  T::Boolean,    "1",               D::Fixed,             Yes,  26, Lower, N::None},
    {"Affichage",     "DisplayIsBousierMontant",             &S::DisplayIsBousierMontant,           T::Boolean,    "0",               D::Fixed,             Yes,  27, Lower, N::None},
    {"Options",       "CheckDoublonImportPassage",           &S::CheckDoublonImportPassage,         T::Boolean,    "0",               D::Fixed,             Yes,  0,  Same,  N::None},
    {"log",           "logResa",                             &S::logResa,                           T::Boolean,    "0",               D::Fixed,             Yes,  0,  Same,  N::None},
    {"Reservation",   "AutoValideResaClavier",               &S::AutoValideResaClavier,             T::Boolean,    "0",               D::Fixed,             Yes,  0,  Same,  N::None},
    {"Options",       "SearchIndivOnPassBadge",              &S::SearchIndivOnPassBadge,            T::Boolean,    "1",               D::Fixed,             Yes,  28, Same,  N::None},
    {"Affichage",     "RemboursementAutoDisplayMode",        &S::RemboursementAutoDisplayMode,      T::Boolean,    "0",               D::Fixed,             Yes,  0,  Same,  N::None},
    {"Affichage",     "TraiterBoursesDeductibleSeparemment", &S::TraiterBoursesDeductibleSeparemment, T::Boolean,  "0",               D::Fixed,             Yes,  0,  Same,  N::None},
    {"foreignBase",   "connection",                          &S::ForeignBaseConnection,             T::Text,       "",                D::Fixed,             No,   0,  Same,  N::None},
};
// clang-format on

constexpr int SavedCount =
    int(std::count_if(std::begin(Keys), std::end(Keys), [](const TIniKey& k) { return k.Saved > 0; }));
// Every place of the saving order is taken exactly once.
constexpr bool SavedOrderIsComplete()
{
    // Counts, for each place from 1 to SavedCount, the rows holding it, and any count other than
    // one fails. This catches a repeated place, and also a place beyond the count: with 28 saved
    // rows, a row at place 30 leaves one of places 1 to 28 with no row.
    for (int place = 1; place <= SavedCount; ++place)
        if (std::count_if(std::begin(Keys), std::end(Keys),
                          [place](const TIniKey& k) { return k.Saved == place; }) != 1)
            return false;
    return true;
}
// The same number as TIniSettings has members. The compiler does not tie rows to members, so
// adding a setting means adding a member, adding a row and raising this number.
static_assert(std::size(Keys) == 65);
// SavedCount sizes the array built by IniSavedKeys. With the completeness check, every slot of
// that array gets exactly one row and no index k.Saved - 1 falls outside it. Giving a new row a
// saving place means using 29 and raising 28 here, otherwise the build stops.
static_assert(SavedCount == 28 && SavedOrderIsComplete());

} // namespace

// Returns the rows in declaration order, and the reader depends on that order. SQLDialect's
// default is the member as it stands, "3" on the first read. DebugScriptPath and DebugEtatPath
// take their defaults from Sourcepath, and the "Disque dur" backup path from BaseName's directory,
// so those rows must stay below the rows they draw on. DBConnect comes after BaseServer, so
// SetDBConnect fills the server only when the file left it empty. Moving a row can change a
// default without any error.
std::span<const TIniKey> IniKeyTable()
{
    // The span views the constexpr table itself, so every caller sees the same rows for the whole
    // run.
    return Keys;
}

// The saving order differs from the reading order. For example, ServerExePath (place 21) is
// written before EtabExporterBellarec (place 22), although the table lists them the other way
// round.
std::span<const TIniKey* const> IniSavedKeys()
{
    // Built once, on the first call, and kept for the run; the language runs this initialiser only
    // once even if two threads make the first call together. The pointers refer into the static
    // Keys array, so they never dangle.
    static const std::array<const TIniKey*, SavedCount> saved = [] {
        std::array<const TIniKey*, SavedCount> order{};
        for (const TIniKey& k : Keys)
            if (k.Saved > 0)
                order[k.Saved - 1] = &k;
        return order;
    }();
    return saved;
}
