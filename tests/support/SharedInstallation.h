#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Real accounts for the tests of an installation that several users share:
// the group vcs17-staff with two members (vcs17-victim and vcs17-intruder)
// and one user outside it (vcs17-outsider). Only root can make them and run
// programs as them: the tests that need them skip otherwise. They are made
// when missing and kept, as scripts/test-as-user.sh keeps its user.
//
// A Place is a folder of the test's own under /tmp that every account can
// reach: the programs copied into bin/ (a build tree under a private folder
// is out of the accounts' reach), a home for each account, and a folder of
// the group, as a machine-wide installation has one. Header only: compiled
// into the tests that include it.
namespace SharedInstallation {

inline const QString Group = QStringLiteral("vcs17-staff");
inline const QString Victim = QStringLiteral("vcs17-victim");
inline const QString Intruder = QStringLiteral("vcs17-intruder");
inline const QString Outsider = QStringLiteral("vcs17-outsider");

struct Account
{
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

inline bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Makes the group and the accounts when missing. Empty, or why not.
inline QString Ensure()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root to make accounts and to run programs as them");
    // Another test process may be making them at the same time: what exists
    // afterwards is what counts.
    if (!::getgrnam(Group.toLocal8Bit().constData()))
        run(QStringLiteral("groupadd"), {Group});
    if (!::getgrnam(Group.toLocal8Bit().constData()))
        return QStringLiteral("groupadd %1 failed").arg(Group);
    for (const QString& name : {Victim, Intruder, Outsider}) {
        if (::getpwnam(name.toLocal8Bit().constData()))
            continue;
        QStringList arguments{"--no-create-home", "--shell", "/usr/sbin/nologin"};
        if (name != Outsider)
            arguments << "--groups" << Group;
        run(QStringLiteral("useradd"), arguments << name);
        if (!::getpwnam(name.toLocal8Bit().constData()))
            return QStringLiteral("useradd %1 failed").arg(name);
    }
    return QString();
}

inline Account Get(const QString& name)
{
    Account account;
    account.name = name;
    const QByteArray n = name.toLocal8Bit();
    if (const struct passwd* pw = ::getpwnam(n.constData())) {
        account.uid = pw->pw_uid;
        account.gid = pw->pw_gid;
        int count = 64;
        account.groups.resize(size_t(count));
        if (::getgrouplist(n.constData(), pw->pw_gid, account.groups.data(), &count) < 0)
            count = 0;
        account.groups.resize(size_t(count));
    }
    return account;
}

inline gid_t GroupId()
{
    const struct group* gr = ::getgrnam(Group.toLocal8Bit().constData());
    return gr ? gr->gr_gid : gid_t(-1);
}

inline QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

inline void Own(const QString& path, uid_t uid, gid_t gid, mode_t mode)
{
    EXPECT_EQ(::chown(native(path).constData(), uid, gid), 0) << path.toStdString();
    EXPECT_EQ(::chmod(native(path).constData(), mode), 0) << path.toStdString();
}

// Runs the process as the account: its groups, then its ids, in the child
// between fork and exec.
inline void RunAs(QProcess& process, const Account& account)
{
    const Account a = account;
    process.setChildProcessModifier([a] {
        if (::setgroups(a.groups.size(), a.groups.data()) != 0 || ::setgid(a.gid) != 0 ||
            ::setuid(a.uid) != 0)
            ::_exit(127);
    });
}

class Place
{
public:
    Place()
    {
        QByteArray templ = QByteArrayLiteral("/tmp/vcs17-XXXXXX");
        if (!::mkdtemp(templ.data()))
            return;
        FBase = QString::fromLocal8Bit(templ);
        ::chmod(templ.constData(), 0755);
        QDir().mkpath(Bin());
        Copy(QCoreApplication::applicationFilePath(), QStringLiteral("this_test"));
        // The group's folder: set-group, written by every member, closed to others.
        QDir().mkpath(Shared());
        Own(Shared(), 0, GroupId(), 02770);
    }
    ~Place()
    {
        if (!FBase.isEmpty())
            QDir(FBase).removeRecursively();
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    // The two programs, into bin/.
    void CopyPrograms()
    {
        for (const char* program :
             {"app/batch/CreationPortesMonnaiesBatch", "app/main/CreationPortesMonnaies"})
            Copy(qEnvironmentVariable("VCS_BUILD_DIR") + u'/' + QLatin1String(program),
                 QFileInfo(QLatin1String(program)).fileName());
    }

    bool ok() const { return !FBase.isEmpty(); }
    const QString& Base() const { return FBase; }
    QString Bin() const { return FBase + QStringLiteral("/bin"); }
    QString Shared() const { return FBase + QStringLiteral("/shared"); }
    QString SharedIni() const { return Shared() + QStringLiteral("/VerbaneCSv2.ini"); }

    static QString RootOf(const QString& home) { return home + QStringLiteral("/vcs-root"); }

    // The account's home: private, with its own <root> whose registry names
    // the group's folder as the install folder, and a temporary folder.
    QString Home(const Account& account)
    {
        const QString home = FBase + QStringLiteral("/home-") + account.name;
        const QString root = RootOf(home);
        if (!QFileInfo::exists(home)) {
            QDir().mkpath(root);
            QDir().mkpath(home + QStringLiteral("/tmp"));
            // "Z:\tmp\...\shared", each backslash doubled in the store.
            QString installPath = QStringLiteral("Z:") + Shared();
            installPath.replace(u'/', QStringLiteral("\\\\"));
            QFile store(root + QStringLiteral("/user.reg"));
            if (store.open(QIODevice::WriteOnly))
                store.write(
                    "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\software\\VerbaneCSv2]\r\n\"InstallPath\"=\"" +
                    installPath.toLocal8Bit() + "\"\r\n\"VieScolaire\"=dword:00000000\r\n");
            store.close();
            for (const QString& path :
                 {home, root, home + QStringLiteral("/tmp"), root + QStringLiteral("/user.reg")})
                Own(path, account.uid, account.gid, QFileInfo(path).isDir() ? 0700 : 0600);
        }
        return home;
    }

    // A login's clean environment for the account, on its own <root>.
    QProcessEnvironment Environment(const Account& account)
    {
        const QString home = Home(account);
        QProcessEnvironment environment;
        environment.insert("HOME", home);
        environment.insert("USER", account.name);
        environment.insert("LOGNAME", account.name);
        environment.insert("PATH", "/usr/local/bin:/usr/bin:/bin");
        environment.insert("LANG", "C.UTF-8");
        environment.insert("VERBANECSV2_ROOT", RootOf(home));
        environment.insert("TMPDIR", home + QStringLiteral("/tmp"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // A sanitized build's settings are the test run's.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (qEnvironmentVariableIsSet(name))
                environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        return environment;
    }

    // Starts a program of bin/ (or any program) as the account.
    void Start(QProcess& process, const Account& account, const QString& program,
               const QStringList& arguments = {})
    {
        process.setProcessEnvironment(Environment(account));
        process.setWorkingDirectory(Home(account));
        if (account.uid != ::geteuid())
            RunAs(process, account);
        process.start(program.startsWith(u'/') ? program : Bin() + u'/' + program, arguments);
    }

private:
    void Copy(const QString& from, const QString& name)
    {
        const QString to = Bin() + u'/' + name;
        EXPECT_TRUE(QFile::copy(from, to)) << from.toStdString();
        ::chmod(native(to).constData(), 0755);
    }

    QString FBase;
};

} // namespace SharedInstallation
