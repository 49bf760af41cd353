/*
 * Checks WinPath's mapping of Windows-style paths onto host paths under a root taken from the
 * environment, its splitting of a path into directory, name and extension, and Cp1252's byte round
 * trip. Tests that change environment variables put the saved values back afterwards.
 */
#include "base/Cp1252.h"
#include "files/WinPath.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

TEST(WinPath, MapsWindowsFormsToHostPaths)
{
    const QString r = WinPath::root();
    struct Case
    {
        QString in, out;
    };
    // Drive letters in either case map to drive_ plus the lowercase letter under the root, and Z:
    // maps to the host's own root. Backslashes become slashes even in host-style or relative
    // paths, and a trailing separator is kept.
    const Case cases[] = {
        {"C:\\VerbaneCSv2\\VerbaneCSv2.ini", r + "/drive_c/VerbaneCSv2/VerbaneCSv2.ini"},
        {"d:\\SOURCES\\VRBv2", r + "/drive_d/SOURCES/VRBv2"},
        {"Z:\\usr\\bin\\", "/usr/bin/"},
        {"z:\\", "/"},
        {"/tmp/x\\y", "/tmp/x/y"},
        {"rel\\dir\\f.txt", "rel/dir/f.txt"},
        {"C:", r + "/drive_c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WinPath::toHost(c.in), c.out) << c.in.toStdString();
}

// The directory keeps its separator only when it is a root; a colon counts
// only after a drive letter; the extension starts at the last dot of the name.
TEST(WinPath, SplitsAPathIntoItsParts)
{
    struct Case
    {
        QString path, directory, name, extension;
    };
    // In "1:x.y" a colon after a digit is no drive, so the whole path is the name. In "C:\\a.d/b"
    // the dot belongs to the directory, so the name "b" has no extension.
    const Case cases[] = {
        {"C:\\logs\\app.log", "C:\\logs", "app.log", ".log"},
        {"C:\\app.log", "C:\\", "app.log", ".log"},
        {"C:app.log", "C:", "app.log", ".log"},
        {"\\app.log", "\\", "app.log", ".log"},
        {"app.log", "", "app.log", ".log"},
        {"/var/log/app.html.bak", "/var/log", "app.html.bak", ".bak"},
        {"C:\\a.d/b", "C:\\a.d", "b", ""},
        {"a\\b\\", "a\\b", "", ""},
        {"1:x.y", "", "1:x.y", ".y"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WinPath::directoryOf(c.path), c.directory) << c.path.toStdString();
        EXPECT_EQ(WinPath::fileNameOf(c.path), c.name) << c.path.toStdString();
        EXPECT_EQ(WinPath::extensionOf(c.path), c.extension) << c.path.toStdString();
    }
}

TEST(WinPath, RootFollowsTheEnvironment)
{
    const QByteArray saved = qgetenv("VERBANECSV2_ROOT");
    // The trailing slash is dropped. Without this variable, the root falls back to XDG_DATA_HOME
    // plus "/VerbaneCSv2".
    qputenv("VERBANECSV2_ROOT", "/some/where/");
    EXPECT_EQ(WinPath::root(), "/some/where");
    qunsetenv("VERBANECSV2_ROOT");
    qputenv("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(WinPath::root(), "/xdg/VerbaneCSv2");
    qputenv("VERBANECSV2_ROOT", saved);
}

// A job started with an empty environment has no HOME: the account's home
// stands in for it, never the file system's root.
TEST(WinPath, RootWithoutHomeIsTheAccountsHome)
{
    const QByteArray saved[] = {qgetenv("VERBANECSV2_ROOT"), qgetenv("XDG_DATA_HOME"), qgetenv("HOME")};
    qunsetenv("VERBANECSV2_ROOT");
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("HOME");
    // With no variable set, the expected root is built from the effective user's password entry.
    const struct passwd* account = ::getpwuid(::geteuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(WinPath::root(),
              QDir::cleanPath(QFile::decodeName(account->pw_dir) + "/.local/share/VerbaneCSv2"));
    qputenv("VERBANECSV2_ROOT", saved[0]);
    // An empty saved value is left unset rather than set to an empty string.
    if (!saved[1].isEmpty())
        qputenv("XDG_DATA_HOME", saved[1]);
    qputenv("HOME", saved[2]);
}

TEST(WinPath, HostPathsGetTheZDrive)
{
    EXPECT_EQ(WinPath::fromHost("/usr/bin/"), "Z:\\usr\\bin\\");
}

TEST(Cp1252, EveryByteSurvivesARoundTrip)
{
    QByteArray all;
    // Starting at 1 leaves NUL out, so 255 bytes are checked.
    for (int b = 1; b < 256; ++b)
        all.append(char(b));
    const QString text = Cp1252::decode(all);
    EXPECT_EQ(text.size(), 255);
    bool ok = false;
    EXPECT_EQ(Cp1252::encode(text, &ok), all);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Cp1252::decode("\x80\xe9"), QString::fromUtf8("€é"));
}

TEST(Cp1252, CharactersOutsideTheCodePageAreReported)
{
    bool ok = true;
    // Ж is outside the code page: it becomes '?' and clears ok.
    EXPECT_EQ(Cp1252::encode(QString::fromUtf8("a€Жb"), &ok), QByteArray("a\x80?b"));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(Cp1252::canEncode(QString::fromUtf8("Ж")));
}
