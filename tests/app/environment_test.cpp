#include "base/Cp1252.h"
#include "db/FbApi.h"
#include "support/FbTestDatabase.h"
#include "support/ProgramRun.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

// The headless program in the environments it meets outside a desktop session:
// any user, no locale, no environment at all, accented folders.
namespace {

using namespace ProgramRun;

// The test's environment without what decides the engine's lock folder.
QProcessEnvironment withoutLockSettings()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"FIREBIRD_LOCK", "XDG_RUNTIME_DIR", "TMPDIR"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

QString makeFolder(const QString& path, QFile::Permissions permissions)
{
    QDir().mkpath(path);
    QFile::setPermissions(path, permissions);
    return path;
}

// A folder's files copied (links followed), its folders likewise.
bool CopyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        const QString target = to + u'/' + entry.fileName();
        if (entry.isDir() ? !CopyFolder(entry.absoluteFilePath(), target)
                          : !QFile::copy(entry.absoluteFilePath(), target))
            return false;
    }
    return true;
}

const QFile::Permissions Private = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

struct stat statOf(const QString& path)
{
    struct stat info = {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

class Environment : public ::testing::Test
{
protected:
    ~Environment() override { QFile::remove(IniHostPath()); }
};

} // namespace

// Each user's engine gets a lock folder of its own, private, made where the
// session keeps such things; a folder that is not the user's is refused.
TEST_F(Environment, TheEngineLockFolderIsTheUsersOwn)
{
    FbTestDatabase db("lockfolder");
    db.SetParameters("2024", "2");
    Configure(db);
    const QString base = TestFiles::root() + QStringLiteral("/lock");
    const QString uid = QString::number(::geteuid());
    int persons = 0;
    const auto runsThere = [&](const QProcessEnvironment& environment, const QString& folder) {
        db.AddPersons(++persons, 1);
        const Output run = RunBatch({}, environment);
        EXPECT_EQ(run.exitCode, 0) << folder.toStdString() << ": " << run.err.join('\n').toStdString();
        const struct stat info = statOf(folder);
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder.toStdString();
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder.toStdString();
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/fb_init"))) << "the engine used it";
        EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 2 * persons);
    };

    // The session's private runtime folder.
    QProcessEnvironment session = withoutLockSettings();
    session.insert("XDG_RUNTIME_DIR", makeFolder(base + QStringLiteral("/run"), Private));
    runsThere(session, base + QStringLiteral("/run/firebird"));

    // No session (a scheduled job): the temporary folder, a folder per user;
    // one of the user's own left open to others is closed.
    QProcessEnvironment job = withoutLockSettings();
    job.insert("TMPDIR", makeFolder(base + QStringLiteral("/tmp"), Private));
    makeFolder(base + QStringLiteral("/tmp/firebird-") + uid, Private | QFile::ReadOther | QFile::ExeOther);
    runsThere(job, base + QStringLiteral("/tmp/firebird-") + uid);

    // A lock folder the user chose stays.
    QProcessEnvironment chosen = withoutLockSettings();
    chosen.insert("FIREBIRD_LOCK", makeFolder(base + QStringLiteral("/chosen"), Private));
    runsThere(chosen, base + QStringLiteral("/chosen"));

    // A link planted where the folder goes (or, for root, a folder of another
    // user) is not used: each run takes a folder of its own beside it and says
    // so; the next run removes the previous one. Nothing reaches the link's
    // target.
    QProcessEnvironment planted = withoutLockSettings();
    planted.insert("TMPDIR", makeFolder(base + QStringLiteral("/planted"), Private));
    const QString target = makeFolder(base + QStringLiteral("/elsewhere"), Private);
    ASSERT_TRUE(QFile::link(target, base + QStringLiteral("/planted/firebird-") + uid));
    QStringList taken{base + QStringLiteral("/planted")};
    if (::geteuid() == 0) {
        makeFolder(base + QStringLiteral("/foreign"), Private);
        const QString folder = makeFolder(base + QStringLiteral("/foreign/firebird-0"), Private);
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        taken << base + QStringLiteral("/foreign");
    }
    for (const QString& temp : taken) {
        QProcessEnvironment environment = withoutLockSettings();
        environment.insert("TMPDIR", temp);
        const QString own = QStringLiteral("firebird-%1-").arg(uid);
        for (int run = 1; run <= 2; ++run) {
            db.AddPersons(++persons, 1);
            const Output output = RunBatch({}, environment);
            EXPECT_EQ(output.exitCode, 0)
                << temp.toStdString() << ": " << output.err.join('\n').toStdString();
            EXPECT_EQ(output.out, QStringList{"Traitement terminé"});
            const QStringList runFolders =
                QDir(temp).entryList({own + QStringLiteral("*")}, QDir::Dirs | QDir::Hidden);
            ASSERT_EQ(runFolders.size(), 1) << "the previous run's folder is gone";
            const QString used = temp + u'/' + runFolders[0];
            EXPECT_EQ(output.err,
                      QStringList{
                          QStringLiteral("Remarque : le dossier de verrous %1/firebird-%2 du moteur de base "
                                         "de données n'est pas un dossier de l'utilisateur (un autre en est "
                                         "propriétaire, ou c'est un lien) ; ce lancement utilise le dossier "
                                         "%3.")
                              .arg(temp, temp.endsWith("foreign") ? QStringLiteral("0") : uid, used)});
            EXPECT_EQ(statOf(used).st_mode & 0777, 0700u);
            EXPECT_EQ(statOf(used).st_uid, ::geteuid());
        }
    }
    EXPECT_EQ(QDir(target).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 2 * persons);
}

// In the engine's shared modes, processes that open one database coordinate
// through their lock folder alone: a folder the program chose for its user
// only is refused there, with the way out; a folder the user names is used.
// The engine reads another configuration from a root folder of the test's
// own (FIREBIRD), the machine's own being left alone.
TEST_F(Environment, ASharedServerModeNeedsALockFolderTheUserNames)
{
    FbTestDatabase db("servermode");
    db.SetParameters("2024", "2");
    db.AddPersons(1, 1);
    Configure(db);
    const QString realRoot = Fb::EngineServerMode().rootDirectory;
    ASSERT_FALSE(realRoot.isEmpty());
    const QString engineRoot = TestFiles::root() + QStringLiteral("/engine");
    QDir().mkpath(engineRoot);
    // Links to the real root, but the plugins are copied: an engine may check
    // that a plugin module is found under the very name it was asked for.
    for (const QFileInfo& entry : QDir(realRoot).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        const QString copy = engineRoot + u'/' + entry.fileName();
        if (entry.fileName() == QStringLiteral("plugins")) {
            ASSERT_TRUE(CopyFolder(entry.absoluteFilePath(), copy));
        } else if (entry.fileName() != QStringLiteral("firebird.conf")) {
            ASSERT_TRUE(QFile::link(entry.absoluteFilePath(), copy));
        }
    }
    QByteArray configuration = TestFiles::readBytes(realRoot + QStringLiteral("/firebird.conf"));
    ASSERT_FALSE(configuration.isEmpty());

    for (const char* mode : {"Classic", "SuperClassic", "ThreadedShared"}) {
        TestFiles::writeBytes(engineRoot + QStringLiteral("/firebird.conf"),
                              configuration + "\nServerMode = " + mode + "\n");
        QProcessEnvironment environment = withoutLockSettings();
        environment.insert("FIREBIRD", engineRoot);
        environment.insert("TMPDIR", makeFolder(TestFiles::root() + QStringLiteral("/tmp-") + mode, Private));
        const Output refused = RunBatch({}, environment);
        EXPECT_EQ(refused.exitCode, 2) << mode;
        const QString err = refused.err.join('\n');
        EXPECT_TRUE(err.contains(QStringLiteral("mode partagé (ServerMode = %1 dans %2/firebird.conf)")
                                     .arg(QLatin1String(mode), engineRoot)))
            << err.toStdString();
        EXPECT_TRUE(err.contains("FIREBIRD_LOCK")) << err.toStdString();
        EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 0) << mode;
    }
    QProcessEnvironment named = withoutLockSettings();
    named.insert("FIREBIRD", engineRoot);
    named.insert("FIREBIRD_LOCK", makeFolder(TestFiles::root() + QStringLiteral("/named"), Private));
    const Output run = RunBatch({}, named);
    EXPECT_EQ(run.exitCode, 0) << run.err.join('\n').toStdString();
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 2);
}

// An installation and a database in folders with accented names, run under
// every locale a scheduled job may have, down to no environment at all.
TEST_F(Environment, AccentedPathsWorkWhateverTheLocale)
{
    FbTestDatabase db("Bases élèves été");
    db.SetParameters("2024", "2");
    // The installation: the program in a folder of its own with the suite's
    // configuration beside it, under a <root> whose name is accented too.
    const QString accentedRoot = TestFiles::root() + QStringLiteral("/Racine à été");
    ASSERT_TRUE(QFile::link(TestFiles::root(), accentedRoot));
    const QString installation = TestFiles::root() + QStringLiteral("/Logiciels scolarité");
    QDir().mkpath(installation);
    const QString program = installation + QStringLiteral("/CreationPortesMonnaiesBatch");
    ASSERT_TRUE(QFile::copy(BatchProgram(), program));
    const QString ini = installation + QStringLiteral("/VerbaneCSv2.ini");

    QProcessEnvironment withoutLocale = QProcessEnvironment::systemEnvironment();
    for (const QString& name : withoutLocale.keys())
        if (name == "LANG" || name == "LANGUAGE" || name.startsWith("LC_"))
            withoutLocale.remove(name);
    withoutLocale.insert("VERBANECSV2_ROOT", accentedRoot);
    struct
    {
        const char* name;
        QProcessEnvironment environment;
    } cases[] = {
        {"LC_ALL=C", withoutLocale},
        {"LC_ALL=POSIX", withoutLocale},
        {"LC_ALL=C.UTF-8", withoutLocale},
        {"env -i", QProcessEnvironment()},
    };
    // A sanitized build's settings go even into the empty environment: they
    // are the test run's, not the program's.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (qEnvironmentVariableIsSet(name))
            cases[3].environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    int person = 0;
    for (auto c : cases) {
        const QString name = QString::fromLatin1(c.name);
        if (name.startsWith("LC_ALL="))
            c.environment.insert("LC_ALL", name.mid(7));
        else
            c.environment.insert("VERBANECSV2_ROOT", accentedRoot);
        TestFiles::writeBytes(ini,
                              Cp1252::encode(QStringLiteral("[General]\r\nBaseName=%1\r\nUserName=%2\r\n")
                                                 .arg(db.Location(), db.UserName())));
        QFile::remove(TestFiles::root() + QStringLiteral("/user.reg"));
        db.AddPersons(++person, 1);

        const Output run = ProgramRun::Run(program, {}, c.environment);

        EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err.join('\n').toStdString();
        EXPECT_EQ(run.out, QStringList{"Traitement terminé"}) << c.name;
        EXPECT_EQ(run.err, QStringList{}) << c.name;
        EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 2 * person) << c.name;
        EXPECT_TRUE(Cp1252::decode(TestFiles::readBytes(ini)).contains("SQLDialect=3\r\n"))
            << c.name << ": the configuration beside the program is written back";
        EXPECT_TRUE(
            TestFiles::readBytes(TestFiles::root() + QStringLiteral("/user.reg")).contains("InstallPath"))
            << c.name << ": the registry under the accented <root>";
    }
}
