/*
 * Tests for TVerbaneCSv2Ini, which finds an ini file, fills in the keys it lacks when the store
 * opens, reads each key by its own rule, and saves its keys when it is destroyed. Each test starts
 * from an empty temporary root, so files and registry values do not carry over from earlier tests.
 * Tests use Windows-style paths, and the helpers below map them to host files. The fixture routes
 * each message window into lists the test asked for, or records it as unexpected. Files are
 * compared byte for byte against the exact text that a first opening writes.
 */
#include "config/InstallationSettings.h"
#include "config/MessageWindow.h"
#include "config/VerbaneCSv2Ini.h"
#include "files/IniFile.h"
#include "files/Registry.h"
#include "files/WinPath.h"
#include "support/TempRoot.h"
#include "tools/Utility.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <deque>
#include <gtest/gtest.h>

namespace {

// The file used when neither a hint directory nor the program's directory holds a VerbaneCSv2.ini;
// it sits in the default install directory.
const QString DefaultIni = QStringLiteral("C:\\VerbaneCSv2\\VerbaneCSv2.ini");

// Ends every line with CR LF, the last one included, so Lines({"a","b"}) gives "a\r\nb\r\n". This
// matches the bytes the store writes and lets whole files be compared.
QByteArray Lines(std::initializer_list<const char*> lines)
{
    QByteArray bytes;
    for (const char* line : lines)
        bytes += QByteArray(line) + "\r\n";
    return bytes;
}

// An empty file after its first opening, the install directory aside.
QByteArray FirstOpening(const char* userName)
{
    // The user name is the only line that varies: it is empty with no installation default, and
    // "usrtst" when the installation supplies one.
    const QByteArray user = QByteArray("UserName=") + userName;
    // The keys, their order and their sections are exactly what an opening writes into an empty
    // file, so reordering or renaming a key in the store breaks every comparison built on this
    // text.
    return Lines({"[General]",
                  "debug=0",
                  "BaseName=C:\\VerbaneCSv2\\database\\data.gdb",
                  "SQLDialect=3",
                  "BaseServer=",
                  user.constData(),
                  "DBAUserName=SYSDBA",
                  "MultiVerbaneCSv2=0",
                  "DBConnect=",
                  "DBCopy=",
                  "CafeteriaMode=0",
                  "VRBPrintVersion=0",
                  "serviceAccesSeul=0",
                  "SauvegardeSimple=0",
                  "ArrondiVraiRemisePrincipe=0",
                  "ArrondiVrai=0",
                  "ServerExePath=C:\\Program Files\\Borland\\InterBase\\bin",
                  "[Debug]",
                  "Sourcepath=D:\\SOURCES\\VRBv2",
                  "DebugScriptPath=D:\\SOURCES\\VRBv2\\Scripts",
                  "DebugEtatPath=D:\\SOURCES\\VRBv2\\Etats",
                  "[Backup]",
                  "Disque dur=C:\\VerbaneCSv2\\database\\BackUp",
                  "[ControleAcces]",
                  "WaitSecondesBadgeForceRefus=60",
                  "[Options]",
                  "ActiverVisu_EtatCourrier=0",
                  "affichePresencePrevue=0",
                  "CheckMaxId=0",
                  "debugLog=0",
                  "LogPassages=0",
                  "logPath=",
                  "logLevel=0",
                  "LogInDatabase=0",
                  "NoShowImageAcces=0",
                  "ConsultationSeule=0",
                  "ExportationFiches=0",
                  "ImportationFiches=0",
                  "FilenameExportFiches=a:\\ExportFiches.txt",
                  "ExportBellarec=0",
                  "ImportBellarec=0",
                  "EtabExporterBellarec=0",
                  "IDImprimantePassageRegularise=0",
                  "PassageReguleForfaitAdmission=0",
                  "CheckDoublonImportPassage=0",
                  "SearchIndivOnPassBadge=1",
                  "[CartePuce]",
                  "BadgeCartePuce=0",
                  "BadgeCartePucePrioritaire=0",
                  "BadgeCartePuceDelaiMemeBadge_ms=3000",
                  "[Scanning]",
                  "Scanning_EssaiBadge=0",
                  "MultiScanning=0",
                  "BadgeMalLuAfficher=0",
                  "CompteurBase2_dbConnect=",
                  "[ExportPDA]",
                  "PDAOutFileName=\\Program Files\\VerbaneCSv2Pocket\\VerbaneCSv2Pocket.out",
                  "[Affichage]",
                  "BoutonsAccesRapide=0",
                  "NoSkinOnMainForm=0",
                  "DisplayIsBousier=1",
                  "DisplayIsBousierMontant=0",
                  "RemboursementAutoDisplayMode=0",
                  "TraiterBoursesDeductibleSeparemment=0",
                  "[Etats]",
                  "SaveEtatsValue=0",
                  "SaveCourrier=0",
                  "[log]",
                  "logResa=0",
                  "[Reservation]",
                  "AutoValideResaClavier=0",
                  "[foreignBase]",
                  "connection="});
}

// What the saving of a store that read nothing leaves in a new file.
const QByteArray SavedOnly = Lines({"[General]",
                                    "debug=0",
                                    "SauvegardeSimple=0",
                                    "ArrondiVraiRemisePrincipe=0",
                                    "ArrondiVrai=0",
                                    "ServerExePath=",
                                    "[Debug]",
                                    "DebugScriptPath=",
                                    "DebugEtatPath=",
                                    "[Backup]",
                                    "Disque dur=",
                                    "[Options]",
                                    "ActiverVisu_EtatCourrier=0",
                                    "affichePresencePrevue=0",
                                    "CheckMaxId=0",
                                    "debugLog=0",
                                    "NoShowImageAcces=0",
                                    "ExportationFiches=0",
                                    "ImportationFiches=0",
                                    "FilenameExportFiches=",
                                    "EtabExporterBellarec=0",
                                    "SearchIndivOnPassBadge=0",
                                    "[CartePuce]",
                                    "BadgeCartePuce=0",
                                    "BadgeCartePucePrioritaire=0",
                                    "BadgeCartePuceDelaiMemeBadge_ms=0",
                                    "[Scanning]",
                                    "Scanning_EssaiBadge=0",
                                    "[ExportPDA]",
                                    "PDAOutFileName=",
                                    "[Etats]",
                                    "SaveEtatsValue=0",
                                    "SaveCourrier=0",
                                    "[affichage]",
                                    "NoSkinOnMainForm=0",
                                    "DisplayIsBousier=0",
                                    "DisplayIsBousierMontant=0"});

// Maps a Windows-style path, as the store sees it, to the host file under the test root.
QString Host(const QString& windowsPath)
{
    return WinPath::toHost(windowsPath);
}
// Raw bytes, so line endings and the encoding of accented letters take part in the comparison.
QByteArray Bytes(const QString& windowsPath)
{
    return TestFiles::readBytes(Host(windowsPath));
}
void Put(const QString& windowsPath, const QByteArray& bytes)
{
    TestFiles::writeBytes(Host(windowsPath), bytes);
}

// Read-only drops the owner's write bit; clearing it restores that bit. A test that sets it must
// clear it before CompleteFile or Put writes the file again.
void SetReadOnly(const QString& windowsPath, bool readOnly)
{
    QFile::setPermissions(Host(windowsPath), readOnly
                                                 ? QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther
                                                 : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}

// Writes under the current user's key, creating the key if needed; ASSERT_TRUE only ends this
// helper, not the calling test.
void WriteUserString(const QString& name, const QString& value)
{
    TRegistry reg;
    reg.SetRootKey(TRootKey::CurrentUser);
    ASSERT_TRUE(reg.OpenKey(RegistryKeyPath(), true));
    reg.WriteString(name, value);
}

// Each test gets a fresh root and a message window that sorts texts between expected lists and
// FUnexpected.
class ConfigStore : public ::testing::Test
{
protected:
    // The user registry store lives under this root (see user.reg further down), so wiping the
    // root clears registry values too.
    void SetUp() override
    {
        QDir root(WinPath::root());
        root.removeRecursively();
        // Recreates the root itself, which the removal took away.
        root.mkpath(QStringLiteral("."));
        // A message nobody expected is recorded, never left unseen.
        MessageWindow::SetWindow([this](const QString& text) {
            // With no list waiting, the text is kept for TearDown to report rather than dropped.
            if (FExpected.empty()) {
                FUnexpected << text;
                return;
            }
            *FExpected.front() << text;
            // Lists are filled in the order ExpectMessage queued them, one message each; queuing
            // the same list twice collects two texts in it.
            FExpected.pop_front();
        });
    }
    void TearDown() override
    {
        // The callback captures this fixture, so it is cleared before the fixture's lists go away.
        MessageWindow::SetWindow({});
        EXPECT_TRUE(FUnexpected.isEmpty()) << FUnexpected.join(QLatin1Char('\n')).toStdString();
        // A list still queued means a message the test waited for was never shown.
        EXPECT_TRUE(FExpected.empty()) << "a message window that was expected never came";
    }
    // Takes the next message window's text.
    void ExpectMessage(QStringList& texts) { FExpected.push_back(&texts); }
    // A file as a first opening leaves it, then edited through the ini layer.
    void CompleteFile(std::initializer_list<std::array<const char*, 3>> edits = {})
    {
        // A null value deletes the key, while an empty string writes "key=". The store treats
        // these differently: a present empty key is never rewritten by the opening.
        Put(DefaultIni, FirstOpening(""));
        TIniFile ini(DefaultIni);
        for (const auto& [section, key, value] : edits) {
            if (value)
                ini.WriteString(section, key, value);
            else
                ini.DeleteKey(section, key);
        }
    }

    // Texts shown while no list was queued; it must be empty at TearDown.
    QStringList FUnexpected;
    // Pointers to the test's own lists, which must outlive the store that shows the messages.
    std::deque<QStringList*> FExpected;
};

TEST_F(ConfigStore, AnEmptyFileIsFilledInTableOrderAndAStoreThatChangedNothingLeavesItAlone)
{
    // The install directory comes from the user registry, so the empty file is looked for there
    // rather than at the default path.
    WriteUserString(QStringLiteral("InstallPath"), QStringLiteral("D:\\Suite"));
    Put(QStringLiteral("D:\\Suite\\VerbaneCSv2.ini"), "");
    {
        // A null owner and an empty hint: the store searches beside the program, then in the
        // install directory.
        TVerbaneCSv2Ini store(nullptr, QString());
        EXPECT_EQ(store.InstallPath(), "D:\\Suite");
        EXPECT_EQ(store.IniFilePath(QString()), "D:\\Suite\\VerbaneCSv2.ini");
        // The opening has already written every missing key before any saving takes place.
        EXPECT_EQ(Bytes(QStringLiteral("D:\\Suite\\VerbaneCSv2.ini")), FirstOpening(""));
        EXPECT_EQ(store.DatabaseLocation(), "C:\\VerbaneCSv2\\database\\data.gdb");
        EXPECT_EQ(store.SQLDialect(), "3");
        // LecteurChequeComNum is absent from the file yet reads 1.
        EXPECT_EQ(store.LecteurChequeComNum(), 1);
        EXPECT_TRUE(store.DisplayIsBousier());
        EXPECT_TRUE(store.SearchIndivOnPassBadge());
        EXPECT_EQ(store.WaitSecondesBadgeForceRefus(), 60);
        EXPECT_EQ(store.BadgeCartePuceDelaiMemeBadge_ms(), 3000);
        EXPECT_FALSE(store.VieScolaire());
    }
    // Saving at destruction writes the same values the opening put there, so the bytes do not
    // change.
    EXPECT_EQ(Bytes(QStringLiteral("D:\\Suite\\VerbaneCSv2.ini")), FirstOpening(""));

    // The missing school-life flag was created as the integer 0.
    TRegistry reg;
    reg.SetRootKey(TRootKey::CurrentUser);
    ASSERT_TRUE(reg.OpenKey(RegistryKeyPath(), false));
    // The flag that was absent was written as an integer, not as a string.
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("VieScolaire")), 0);
    EXPECT_EQ(reg.ReadString(QStringLiteral("InstallPath")), "D:\\Suite");
}

TEST_F(ConfigStore, AccountDefaultsComeFromTheInstallationAndNoPasswordReachesTheFile)
{
    // Nothing is set under the machine key yet, since the root was wiped.
    EXPECT_EQ(InstallationSettings::DefaultUserName(), "");
    EXPECT_EQ(InstallationSettings::DefaultPassword(), "");
    {
        TRegistry machine;
        machine.SetRootKey(TRootKey::LocalMachine);
        ASSERT_TRUE(machine.OpenKey(InstallationSettings::KeyPath(), true));
        machine.WriteString(QStringLiteral("DefaultUserName"), QStringLiteral("usrtst"));
        machine.WriteString(QStringLiteral("DefaultPassword"), QStringLiteral("pw4test"));
        // The accounts live under the machine root, apart from the user key that holds
        // InstallPath.
        machine.WriteString(QStringLiteral("DBAPassword"), QStringLiteral("dba4test"));
    }
    // No InstallPath is set, so the store uses the default directory.
    Put(DefaultIni, "");
    {
        TVerbaneCSv2Ini store(nullptr, QString());
        EXPECT_EQ(store.UserName(), "usrtst");
        EXPECT_EQ(store.Password(), "pw4test");
        EXPECT_EQ(store.DBAPassword(), "dba4test");
    }
    // Only the user name reaches the file; neither password gets a line, and DBAUserName stays
    // SYSDBA.
    EXPECT_EQ(Bytes(DefaultIni), FirstOpening("usrtst"));

    // A value of another kind reads as empty, like a missing one.
    {
        TRegistry machine;
        machine.SetRootKey(TRootKey::LocalMachine);
        ASSERT_TRUE(machine.OpenKey(InstallationSettings::KeyPath(), false));
        // An integer replaces the string of the same name.
        machine.WriteInteger(QStringLiteral("DBAPassword"), 7);
    }
    EXPECT_EQ(InstallationSettings::DBAPassword(), "");
    // The other values under the key are unaffected.
    EXPECT_EQ(InstallationSettings::DefaultUserName(), "usrtst");

    // A password kept in the file wins over the installation's for the run.
    TIniFile(DefaultIni)
        .WriteString(QStringLiteral("General"), QStringLiteral("Password"), QStringLiteral("mine"));
    TVerbaneCSv2Ini store(nullptr, QString());
    // The file's General/Password is read in preference to the machine default "pw4test".
    EXPECT_EQ(store.Password(), "mine");
}

TEST_F(ConfigStore, TheFileIsTakenFromTheHintThenBesideTheProgramThenTheInstallDirectory)
{
    // The default file also exists, to show that a hint holding a file is preferred to it.
    Put(DefaultIni, "");
    Put(QStringLiteral("E:\\Hint\\VerbaneCSv2.ini"), "");
    // A directory that holds no ini file.
    QDir().mkpath(Host(QStringLiteral("E:\\Empty")));

    TVerbaneCSv2Ini hinted(nullptr, QStringLiteral("E:\\Hint"));
    EXPECT_EQ(hinted.IniFilePath(QString()), "E:\\Hint\\VerbaneCSv2.ini");
    // The path found at opening is returned; the argument, a directory without a file, does not
    // change it.
    EXPECT_EQ(hinted.IniFilePath(QStringLiteral("E:\\Empty")), "E:\\Hint\\VerbaneCSv2.ini");

    // The hint has a trailing backslash and no file, so the search falls through to the default
    // directory.
    TVerbaneCSv2Ini passedOver(nullptr, QStringLiteral("E:\\Empty\\"));
    // Even an argument naming a directory that holds a file does not change the path chosen at
    // opening.
    EXPECT_EQ(passedOver.IniFilePath(QStringLiteral("E:\\Hint")), DefaultIni);
    EXPECT_EQ(Bytes(QStringLiteral("E:\\Hint\\VerbaneCSv2.ini")), FirstOpening(""));

    // The program's own directory is checked by a copy of this program, so
    // that no file is ever put beside the build's executables.
    const QString binDir = WinPath::root() + QStringLiteral("/bin");
    // The copy keeps the test program's file name inside a bin directory under the test root.
    const QString copy =
        binDir + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    ASSERT_TRUE(QDir().mkpath(binDir));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    // An empty ini beside the copy; the child must fill it.
    TestFiles::writeBytes(binDir + QStringLiteral("/VerbaneCSv2.ini"), "");
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter selects only the disabled test, and the extra flag lets gtest run it.
    child.start(copy, {QStringLiteral("--gtest_also_run_disabled_tests"),
                       QStringLiteral("--gtest_filter=ConfigStore.DISABLED_BesideTheProgram")});
    // Allows the child up to two minutes.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An exit code of 0 alone would also pass if the filter matched no test, so the summary line
    // is checked as well.
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
    // The child wrote its first opening beside its own executable, not into the default file.
    EXPECT_EQ(TestFiles::readBytes(binDir + QStringLiteral("/VerbaneCSv2.ini")), FirstOpening(""));
}

// Run by the test above inside a copy of this program whose directory holds a
// VerbaneCSv2.ini.
TEST_F(ConfigStore, DISABLED_BesideTheProgram)
{
    Put(DefaultIni, "");
    // Precondition: the parent put a file beside this program's executable.
    ASSERT_TRUE(QFileInfo(Host(ExePathOf(DefaultIniFileName()))).isFile());
    TVerbaneCSv2Ini store(nullptr, QString());
    EXPECT_EQ(store.IniFilePath(QString()), ExePathOf(DefaultIniFileName()));
    // The default file was left empty, so the store did not open it.
    EXPECT_EQ(Bytes(DefaultIni), "");

    Put(QStringLiteral("E:\\Hint\\VerbaneCSv2.ini"), "");
    TVerbaneCSv2Ini hinted(nullptr, QStringLiteral("E:\\Hint"));
    // A hint holding a file still wins over the program's directory.
    EXPECT_EQ(hinted.IniFilePath(QString()), "E:\\Hint\\VerbaneCSv2.ini");
}

TEST_F(ConfigStore, EachTypeReadsByItsOwnRule)
{
    struct Case
    {
        const char* section;
        const char* key;
        // A null value deletes the key from the complete file, which is a different case from an
        // empty value.
        const char* stored; // null: the key is missing
        // Turns each property into a QVariant so that booleans, integers and strings share one
        // table.
        std::function<QVariant(const TVerbaneCSv2Ini&)> property;
        QVariant expected;
    };
    // Worked cases: for debug, "1" reads true while "true" and "2" read false; an empty
    // DisplayIsBousier reads its default, true. logLevel keeps eight bits, so 300−256 gives 44 and
    // −1 gives 255. "$1F" reads as hexadecimal 31. A zero wait falls back to 60, yet a zero delay
    // stays 0. "12abc" is rejected whole. Values outside 32 bits read 0, and 0xFFFFFFFF gives −1.
    // SQLDialect "2" reads empty, quoted " 3 " reads "3", and a missing one reads "3".
    const Case cases[] = {
        {"General", "debug", "true", [](auto& s) { return QVariant(s.debug()); }, false},
        {"General", "debug", "1", [](auto& s) { return QVariant(s.debug()); }, true},
        {"General", "debug", "2", [](auto& s) { return QVariant(s.debug()); }, false},
        {"Affichage", "DisplayIsBousier", "", [](auto& s) { return QVariant(s.DisplayIsBousier()); }, true},
        {"Options", "logLevel", "300", [](auto& s) { return QVariant(int(s.logLevel())); }, 44},
        {"Options", "logLevel", "-1", [](auto& s) { return QVariant(int(s.logLevel())); }, 255},
        {"Options", "logLevel", "abc", [](auto& s) { return QVariant(int(s.logLevel())); }, 0},
        {"ControleAcces", "WaitSecondesBadgeForceRefus", "0",
         [](auto& s) { return QVariant(s.WaitSecondesBadgeForceRefus()); }, 60},
        {"ControleAcces", "WaitSecondesBadgeForceRefus", "vingt",
         [](auto& s) { return QVariant(s.WaitSecondesBadgeForceRefus()); }, 60},
        {"ControleAcces", "WaitSecondesBadgeForceRefus", "$1F",
         [](auto& s) { return QVariant(s.WaitSecondesBadgeForceRefus()); }, 31},
        {"CartePuce", "BadgeCartePuceDelaiMemeBadge_ms", "mille",
         [](auto& s) { return QVariant(s.BadgeCartePuceDelaiMemeBadge_ms()); }, 3000},
        {"CartePuce", "BadgeCartePuceDelaiMemeBadge_ms", "0",
         [](auto& s) { return QVariant(s.BadgeCartePuceDelaiMemeBadge_ms()); }, 0},
        {"CartePuce", "BadgeCartePuceDelaiMemeBadge_ms", "12abc",
         [](auto& s) { return QVariant(s.BadgeCartePuceDelaiMemeBadge_ms()); }, 3000},
        {"Options", "EtabExporterBellarec", "99999999999",
         [](auto& s) { return QVariant(s.EtabExporterBellarec()); }, 0},
        {"Options", "EtabExporterBellarec", "-2147483648",
         [](auto& s) { return QVariant(s.EtabExporterBellarec()); }, INT32_MIN},
        {"Options", "EtabExporterBellarec", "2147483648",
         [](auto& s) { return QVariant(s.EtabExporterBellarec()); }, 0},
        {"Options", "EtabExporterBellarec", "-$10",
         [](auto& s) { return QVariant(s.EtabExporterBellarec()); }, -16},
        {"Options", "EtabExporterBellarec", "0xFFFFFFFF",
         [](auto& s) { return QVariant(s.EtabExporterBellarec()); }, -1},
        {"General", "SQLDialect", "2", [](auto& s) { return QVariant(s.SQLDialect()); }, ""},
        {"General", "SQLDialect", "\" 3 \"", [](auto& s) { return QVariant(s.SQLDialect()); }, "3"},
        {"General", "SQLDialect", "1", [](auto& s) { return QVariant(s.SQLDialect()); }, "1"},
        {"General", "SQLDialect", nullptr, [](auto& s) { return QVariant(s.SQLDialect()); }, "3"},
        {"Options", "LecteurChequeComNum", nullptr, [](auto& s) { return QVariant(s.LecteurChequeComNum()); },
         1},
        {"Options", "LecteurChequeComNum", "4", [](auto& s) { return QVariant(s.LecteurChequeComNum()); }, 4},
        {"Options", "LecteurChequeComConnected", "2",
         [](auto& s) { return QVariant(s.LecteurChequeComConnected()); }, false},
        {"Options", "Prox_Badge5_chiffres", "1", [](auto& s) { return QVariant(s.Prox_Badge5_chiffres()); },
         true},
        {"General", "BaseName", "", [](auto& s) { return QVariant(s.BaseName()); },
         "C:\\VerbaneCSv2\\database\\data.gdb"},
        {"Backup", "Disque dur", "F:\\Sauve", [](auto& s) { return QVariant(s.BackupPath()); }, "F:\\Sauve"},
        {"foreignBase", "Connection", "srv:x.gdb",
         [](auto& s) { return QVariant(s.ForeignBaseConnection()); }, "srv:x.gdb"},
    };
    for (const Case& c : cases) {
        // Names the key and stored value in any failure, since one loop runs every case.
        SCOPED_TRACE(std::string(c.key) + "=" + (c.stored ? c.stored : "<missing>"));
        // Each case starts from a complete file with only this one key changed.
        CompleteFile({{c.section, c.key, c.stored}});
        // Taken before opening, so the comparison below checks only what the opening itself
        // writes.
        const QByteArray before = Bytes(DefaultIni);
        TVerbaneCSv2Ini store(nullptr, QString());
        // The property is read while the store is open, before any saving.
        EXPECT_EQ(c.property(store), c.expected);
        // A key present, even empty or unreadable, is never rewritten by the opening.
        if (c.stored) {
            EXPECT_EQ(Bytes(DefaultIni), before);
        }
    }
    // Of the missing keys, those read by the ini layer alone stay missing.
    CompleteFile({{"General", "SQLDialect", nullptr},
                  {"Options", "LecteurChequeComNum", nullptr},
                  {"General", "Password", nullptr}});
    // SQLDialect is one of the keys an opening writes, while the other two are not.
    TVerbaneCSv2Ini store(nullptr, QString());
    TIniFile ini(DefaultIni);
    // The missing dialect comes back as "3", written by the opening.
    EXPECT_EQ(ini.ReadString("General", "SQLDialect", "?"), "3");
    EXPECT_FALSE(ini.ValueExists("Options", "LecteurChequeComNum"));
    EXPECT_FALSE(ini.ValueExists("General", "Password"));
}

TEST_F(ConfigStore, DefaultsThatDependOnOtherKeysUseWhatWasJustRead)
{
    // Sourcepath and BaseName are set; DebugScriptPath is missing, DebugEtatPath is empty, and the
    // backup path is missing.
    CompleteFile({{"Debug", "Sourcepath", "E:\\src"},
                  {"Debug", "DebugScriptPath", nullptr},
                  {"Debug", "DebugEtatPath", ""},
                  {"General", "BaseName", "G:\\db\\base.gdb"},
                  {"Backup", "Disque dur", nullptr}});
    {
        TVerbaneCSv2Ini store(nullptr, QString());
        // The missing path is derived from the Sourcepath just read: "E:\src" + "\Scripts".
        EXPECT_EQ(store.DebugScriptPath(), "E:\\src\\Scripts");
        // An empty value also takes the derived default for reading.
        EXPECT_EQ(store.DebugEtatPath(), "E:\\src\\Etats");
        // The backup default is the database directory plus "BackUp": "G:\db\" + "BackUp".
        EXPECT_EQ(store.BackupPath(), "G:\\db\\BackUp");
        EXPECT_EQ(store.DatabaseDirectory(), "G:\\db\\");
        EXPECT_EQ(store.SourceScriptsPath(), "E:\\src\\Scripts");
        TIniFile ini(DefaultIni);
        // The empty key stays empty through the opening, even though the store reads a default for
        // it.
        EXPECT_EQ(ini.ReadString("Debug", "DebugEtatPath", "?"), "");
    }
    // The saving writes the default into the saved key that was empty.
    EXPECT_EQ(TIniFile(DefaultIni).ReadString("Debug", "DebugEtatPath", "?"), "E:\\src\\Etats");
}

TEST_F(ConfigStore, TheDatabaseLocationFollowsDBConnectThenBaseServer)
{
    struct Case
    {
        const char* baseServer;
        const char* dbConnect;
        const char* baseName;
        const char* server;
        const char* location;
    };
    // DBConnect, when not empty, is the location. Otherwise a server gives SRV + ":" + BaseName,
    // and with no server the location is BaseName alone. An empty BaseServer takes the text before
    // DBConnect's colon, except when that text is empty or, as with "C:", a single letter. A
    // BaseServer that is set is kept even when DBConnect names another host.
    const Case cases[] = {
        {"", "SRV:C:\\base.gdb", "", "SRV", "SRV:C:\\base.gdb"},
        {"", "C:\\base.gdb", "", "", "C:\\base.gdb"},
        {"SRV", nullptr, nullptr, "SRV", "SRV:C:\\VerbaneCSv2\\database\\data.gdb"},
        {"MAIN", "OTHER:/x.fdb", "", "MAIN", "OTHER:/x.fdb"},
        {"", ":x", "", "", ":x"},
        {"", "", "D:\\b.gdb", "", "D:\\b.gdb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.baseServer) + "|" + (c.dbConnect ? c.dbConnect : "-"));
        // A null field removes the key, while "" writes it empty.
        CompleteFile({{"General", "BaseServer", c.baseServer},
                      {"General", "DBConnect", c.dbConnect},
                      {"General", "BaseName", c.baseName}});
        TVerbaneCSv2Ini store(nullptr, QString());
        EXPECT_EQ(store.BaseServer(), c.server);
        EXPECT_EQ(store.DatabaseLocation(), c.location);
    }

    // Opened on the file left by the last case, which has an empty BaseServer.
    TVerbaneCSv2Ini store(nullptr, QString());
    store.SetBaseServer(QString());
    // A drive-letter path gives no server.
    store.SetDBConnect(QStringLiteral("Z:\\tmp\\x.fdb"));
    EXPECT_EQ(store.BaseServer(), "");
    store.SetDBConnect(QStringLiteral("db1:/srv/x.fdb"));
    EXPECT_EQ(store.BaseServer(), "db1");
    // Once a server is set, a new DBConnect does not replace it, though the location follows
    // DBConnect.
    store.SetDBConnect(QStringLiteral("db2:/srv/x.fdb"));
    EXPECT_EQ(store.BaseServer(), "db1");
    EXPECT_EQ(store.DatabaseLocation(), "db2:/srv/x.fdb");

    // The directory runs up to and including the last backslash or, failing that, the colon;
    // "b.gdb" has neither and gives "".
    for (const auto& [baseName, directory] : {std::pair{"C:\\a\\b.gdb", "C:\\a\\"},
                                              {"C:b.gdb", "C:"},
                                              {"b.gdb", ""},
                                              {"srv:\\x\\b.gdb", "srv:\\x\\"}}) {
        store.SetBaseName(baseName);
        EXPECT_EQ(store.DatabaseDirectory(), directory) << baseName;
    }
}

TEST_F(ConfigStore, AMissingFileFailsTheOpeningAfterASaveThatCreatesIt)
{
    // The directory exists but the file does not, so saving can create it.
    QDir().mkpath(Host(QStringLiteral("C:\\VerbaneCSv2")));
    try {
        TVerbaneCSv2Ini store(nullptr, QString());
        FAIL() << "the opening succeeded";
    } catch (const Exception& e) {
        // The exception message names the full Windows path.
        EXPECT_EQ(e.Message(), "le fichier C:\\VerbaneCSv2\\VerbaneCSv2.ini n'existe pas");
    }
    // The failed opening still saved first, creating the file from values never read: zeros and
    // empty strings, with [affichage] written in lower case as the last section.
    EXPECT_EQ(Bytes(DefaultIni), SavedOnly);

    {
        TVerbaneCSv2Ini store(nullptr, QString());
        // "0" is now present, so the default true no longer applies.
        EXPECT_FALSE(store.DisplayIsBousier());
        EXPECT_FALSE(store.SearchIndivOnPassBadge());
        // A present "0" is kept, unlike the 3000 used for a missing delay.
        EXPECT_EQ(store.BadgeCartePuceDelaiMemeBadge_ms(), 0);
        // The empty stored name reads as its default, and the file keeps "" until the store saves.
        EXPECT_EQ(store.PDAOutFileName(), "\\Program Files\\VerbaneCSv2Pocket\\VerbaneCSv2Pocket.out");
        EXPECT_EQ(TIniFile(DefaultIni).ReadString("ExportPDA", "PDAOutFileName", "?"), "");
    }
    TIniFile ini(DefaultIni);
    // After saving, the default that was read is in the file.
    EXPECT_EQ(ini.ReadString("ExportPDA", "PDAOutFileName", "?"),
              "\\Program Files\\VerbaneCSv2Pocket\\VerbaneCSv2Pocket.out");
    EXPECT_EQ(ini.ReadString("affichage", "DisplayIsBousier", "?"), "0");
    // The empty path is saved as the Sourcepath default plus "\Scripts".
    EXPECT_EQ(ini.ReadString("Debug", "DebugScriptPath", "?"), "D:\\SOURCES\\VRBv2\\Scripts");

    // Without its directory nothing can be created; the failure is the same.
    QDir(WinPath::root()).removeRecursively();
    // Removing the root takes C:\VerbaneCSv2 with it, so the saving cannot create the file and the
    // opening throws as before.
    EXPECT_THROW(TVerbaneCSv2Ini(nullptr, QString()), Exception);
    EXPECT_FALSE(QFileInfo::exists(Host(DefaultIni)));
}

TEST_F(ConfigStore, SavingWritesTheSavedKeysOnlyAndTheSettersWriteAtOnce)
{
    // Two values the boolean rule reads as false, so saving writes them back as "0".
    CompleteFile({{"Affichage", "DisplayIsBousier", "true"}, {"Options", "CheckMaxId", "oui"}});
    {
        TVerbaneCSv2Ini store(nullptr, QString());
        store.Setdebug(true);
        store.SetEtabExporterBellarec(-12);
        // DBAUserName is not among the saved keys; the expected bytes keep SYSDBA.
        store.SetDBAUserName(QStringLiteral("NOT_SAVED"));
        store.SetPDAOutFileName(QStringLiteral("\\Poche\\é.out"));
        store.SetConsultationSeule(true);
        // This setter writes at once, without waiting for saving.
        EXPECT_EQ(TIniFile(DefaultIni).ReadString("Options", "ConsultationSeule", "?"), "1");
        // This flag goes to the user registry as an integer, not to the file.
        store.SetVieScolaire(true);
        TRegistry reg;
        reg.SetRootKey(TRootKey::CurrentUser);
        ASSERT_TRUE(reg.OpenKey(RegistryKeyPath(), false));
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("VieScolaire")), 1);
    }
    QByteArray expected = FirstOpening("");
    // Each replace patches one line of a first opening into what this store saves.
    expected.replace("debug=0", "debug=1");
    expected.replace("EtabExporterBellarec=0", "EtabExporterBellarec=-12");
    expected.replace("ConsultationSeule=0", "ConsultationSeule=1");
    expected.replace("PDAOutFileName=\\Program Files\\VerbaneCSv2Pocket\\VerbaneCSv2Pocket.out",
                     "PDAOutFileName=\\Poche\\\xe9.out");
    // The "true" written by CompleteFile was read as false, so it is saved as "0". "oui" in
    // CheckMaxId also saves as "0", which FirstOpening already holds.
    expected.replace("DisplayIsBousier=1", "DisplayIsBousier=0");
    EXPECT_EQ(Bytes(DefaultIni), expected);

    TVerbaneCSv2Ini store(nullptr, QString());
    EXPECT_TRUE(store.VieScolaire());
    EXPECT_TRUE(store.ConsultationSeule());
    // Reading the file back turns the Latin-1 byte into é again.
    EXPECT_EQ(store.PDAOutFileName(), QString::fromUtf8("\\Poche\\é.out"));
}

TEST_F(ConfigStore, TheLastStoreDestroyedDecidesTheSavedKeys)
{
    CompleteFile();
    // Both destruction orders: each store saves every saved key, so the one destroyed last wins.
    for (bool firstLast : {true, false}) {
        auto* first = new TVerbaneCSv2Ini(nullptr, QString());
        auto* second = new TVerbaneCSv2Ini(nullptr, QString());
        // Each store keeps its own values in memory; neither sees the other's.
        first->SetArrondiVrai(true);
        second->SetArrondiVrai(false);
        second->SetCheckMaxId(true);
        // firstLast destroys first last, so its ArrondiVrai 1 and its untouched CheckMaxId 0 are
        // what remain.
        if (firstLast) {
            delete second;
            delete first;
        } else {
            delete first;
            delete second;
        }
        TIniFile ini(DefaultIni);
        EXPECT_EQ(ini.ReadString("General", "ArrondiVrai", "?"), firstLast ? "1" : "0");
        // The last one writes every saved key, not only those it changed.
        EXPECT_EQ(ini.ReadString("Options", "CheckMaxId", "?"), firstLast ? "0" : "1");
    }

    // The owner takes the store with it, and the store saves on the way.
    auto* owner = new QObject;
    (new TVerbaneCSv2Ini(owner, QString()))->SetSauvegardeSimple(true);
    // The store was created with this QObject as its owner, so deleting the owner destroys the
    // store, which saves.
    delete owner;
    EXPECT_EQ(TIniFile(DefaultIni).ReadString("General", "SauvegardeSimple", "?"), "1");
}

TEST_F(ConfigStore, AReadOnlyFileFailsOnlyTheKeysThatAreNotTolerant)
{
    // Only tolerant keys are removed, so the opening can succeed although it cannot write them.
    CompleteFile({{"Options", "logLevel", nullptr},
                  {"Affichage", "DisplayIsBousier", nullptr},
                  {"Options", "SearchIndivOnPassBadge", nullptr},
                  {"CartePuce", "BadgeCartePuceDelaiMemeBadge_ms", nullptr},
                  {"ControleAcces", "WaitSecondesBadgeForceRefus", nullptr}});
    // Kept to show that nothing below changes the file.
    const QByteArray before = Bytes(DefaultIni);
    SetReadOnly(DefaultIni, true);
    {
        TVerbaneCSv2Ini store(nullptr, QString());
        EXPECT_EQ(store.logLevel(), 0);
        // Missing and unwritable, it reads false here, not the true an empty value gives.
        EXPECT_FALSE(store.DisplayIsBousier());
        EXPECT_FALSE(store.SearchIndivOnPassBadge());
        EXPECT_EQ(store.BadgeCartePuceDelaiMemeBadge_ms(), 3000);
        EXPECT_EQ(store.WaitSecondesBadgeForceRefus(), 60);
        // The immediate write fails with the ini layer's exception.
        EXPECT_THROW(store.SetConsultationSeule(true), EIniFileException);
        // The value in memory changed even though the write failed.
        EXPECT_TRUE(store.ConsultationSeule());
        // This setter only changes memory, so it cannot fail yet.
        store.Setdebug(true);
        try {
            // The explicit save reports the same failure an opening would.
            store.SaveSettings();
            ADD_FAILURE() << "the saving succeeded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Impossible d'écrire dans C:\\VerbaneCSv2\\VerbaneCSv2.ini");
        }
    }
    // Neither the failed save nor the destruction changed a byte.
    EXPECT_EQ(Bytes(DefaultIni), before);

    SetReadOnly(DefaultIni, false);
    // MultiScanning is not tolerant, so its absence forces the opening to write.
    TIniFile(DefaultIni).DeleteKey("Scanning", "MultiScanning");
    const QByteArray missingOne = Bytes(DefaultIni);
    SetReadOnly(DefaultIni, true);
    try {
        TVerbaneCSv2Ini store(nullptr, QString());
        ADD_FAILURE() << "the opening succeeded";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Impossible d'écrire dans C:\\VerbaneCSv2\\VerbaneCSv2.ini");
    }
    // The failed opening left the file as it was.
    EXPECT_EQ(Bytes(DefaultIni), missingOne);
    // Restored so the next test's SetUp and writes can succeed.
    SetReadOnly(DefaultIni, false);
}

// Every key the opening writes when it is missing, one at a time: in a file
// that cannot be written, only the tolerant keys let the opening go on.
TEST_F(ConfigStore, EachKeyMissingFromAReadOnlyFileFailsTheOpeningUnlessTolerant)
{
    // The keys whose absence from a read-only file still lets the opening succeed; the test checks
    // every other key fails it.
    const QStringList tolerant = {
        "General/VRBPrintVersion",
        "General/serviceAccesSeul",
        "ControleAcces/WaitSecondesBadgeForceRefus",
        "Options/logLevel",
        "CartePuce/BadgeCartePuceDelaiMemeBadge_ms",
        "Options/EtabExporterBellarec",
        "Options/IDImprimantePassageRegularise",
        "Options/PassageReguleForfaitAdmission",
        "Affichage/BoutonsAccesRapide",
        "Affichage/NoSkinOnMainForm",
        "Etats/SaveEtatsValue",
        "Etats/SaveCourrier",
        "Affichage/DisplayIsBousier",
        "Affichage/DisplayIsBousierMontant",
        "Options/CheckDoublonImportPassage",
        "log/logResa",
        "Reservation/AutoValideResaClavier",
        "Options/SearchIndivOnPassBadge",
        "Affichage/RemboursementAutoDisplayMode",
        "Affichage/TraiterBoursesDeductibleSeparemment",
    };
    // Counts the keys tried, which is checked against the total at the end.
    int keys = 0;
    QByteArray section;
    // Splitting at LF leaves a CR on each line, which trimmed() removes.
    for (const QByteArray& line : FirstOpening("").split('\n')) {
        const QByteArray text = line.trimmed();
        if (text.startsWith('[')) {
            // The text between the brackets becomes the section for the lines that follow.
            section = text.mid(1, text.size() - 2);
            continue;
        }
        // The final CR LF leaves an empty last element.
        if (text.isEmpty())
            continue;
        // The key is everything before the first '='.
        const QByteArray key = text.left(text.indexOf('='));
        const QString name = QString::fromLatin1(section + '/' + key);
        SCOPED_TRACE(name.toStdString());
        ++keys;
        // Only this one key is missing from an otherwise complete file.
        CompleteFile({{section.constData(), key.constData(), nullptr}});
        const QByteArray before = Bytes(DefaultIni);
        SetReadOnly(DefaultIni, true);
        QString failure;
        // A failure is recorded as its message, so one loop can expect either outcome.
        try {
            TVerbaneCSv2Ini store(nullptr, QString());
        } catch (const Exception& e) {
            failure = e.Message();
        }
        // Made writable again before CompleteFile rewrites the file on the next pass.
        SetReadOnly(DefaultIni, false);
        if (tolerant.contains(name))
            EXPECT_EQ(failure, "");
        else
            EXPECT_EQ(failure, "Impossible d'écrire dans C:\\VerbaneCSv2\\VerbaneCSv2.ini");
        // Whether the opening failed or succeeded, it wrote nothing into the read-only file.
        EXPECT_EQ(Bytes(DefaultIni), before);
    }
    EXPECT_EQ(keys, 60) << "every key but the five that are only ever read";
}

TEST_F(ConfigStore, RegistryFailuresAreShownAndTheDefaultInstallDirectoryServes)
{
    Put(DefaultIni, "");
    {
        TRegistry reg;
        reg.SetRootKey(TRootKey::CurrentUser);
        ASSERT_TRUE(reg.OpenKey(RegistryKeyPath(), true));
        // A value of the wrong kind for InstallPath.
        reg.WriteInteger(QStringLiteral("InstallPath"), 42);
        // VieScolaire is stored as a string, though it is written as an integer elsewhere.
        reg.WriteString(QStringLiteral("VieScolaire"), QStringLiteral("1"));
    }
    QStringList shown;
    // Exactly one message is expected from this opening.
    ExpectMessage(shown);
    {
        TVerbaneCSv2Ini store(nullptr, QString());
        ASSERT_EQ(shown.size(), 1);
        // The parts of the message are separated by a lone CR.
        EXPECT_EQ(shown[0], "Impossible de lire la valeur du chemin d'installation dans la base de registre\r"
                            "La valeur par défaut est fixée à C:\\VerbaneCSv2\r"
                            "\r"
                            "(Erreur : Type de données incorrect pour 'InstallPath')");
        EXPECT_EQ(store.InstallPath(), DefaultInstallPath());
        // A string-typed flag reads as false and shows no message.
        EXPECT_FALSE(store.VieScolaire());
    }
    // The saving put both values back with their own kinds.
    {
        TRegistry reg;
        reg.SetRootKey(TRootKey::CurrentUser);
        ASSERT_TRUE(reg.OpenKey(RegistryKeyPath(), false));
        // Saving rewrote InstallPath as a string and VieScolaire as the integer 0, replacing the
        // wrong kinds.
        EXPECT_EQ(reg.ReadString(QStringLiteral("InstallPath")), DefaultInstallPath());
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("VieScolaire")), 0);
    }

    // A damaged store cannot be opened: the access message at opening, the
    // write message at saving, and the store is never overwritten.
    const QByteArray damaged = "this is not a registry file\r\n";
    // Overwrites the user registry store with text it cannot parse.
    TestFiles::writeBytes(WinPath::root() + QStringLiteral("/user.reg"), damaged);
    shown.clear();
    ExpectMessage(shown);
    // Queued twice: the opening's message and the saving's both land in the same list, in that
    // order.
    ExpectMessage(shown);
    {
        TVerbaneCSv2Ini store(nullptr, QString());
        // The default install directory serves when the registry cannot be read.
        EXPECT_EQ(store.InstallPath(), DefaultInstallPath());
    }
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], "Impossible d'acceder au chemin d'installation défini dans la base de registre.  "
                        "Le chemin sera le chemin par défaut C:\\VerbaneCSv2");
    // The error detail inside the parentheses is not fixed, so only its frame is checked.
    EXPECT_TRUE(shown[1].startsWith("Impossible d'écrire la valeur du chemin d'installation dans la base de "
                                    "registre\r(Erreur : "))
        << shown[1].toStdString();
    EXPECT_TRUE(shown[1].endsWith(")"));
    // The damaged store is left exactly as written.
    EXPECT_EQ(TestFiles::readBytes(WinPath::root() + QStringLiteral("/user.reg")), damaged);
    // The ini in the default directory was filled as in any first opening.
    EXPECT_EQ(Bytes(DefaultIni), FirstOpening(""));
}

} // namespace
