#include "base/Clock.h"
#include "base/Cp1252.h"
#include "base/Exception.h"
#include "base/Strings.h"
#include "files/HostFile.h"
#include "files/TextFile.h"
#include "files/WinPath.h"
#include "support/FileSizeLimit.h"
#include "support/TempRoot.h"
#include "tools/VexTextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace {

const QString Dir = QStringLiteral("C:\\logs");
const QString Log = QStringLiteral("C:\\logs\\app.log");

QString host(const QString& windowsPath)
{
    return WinPath::toHost(windowsPath);
}

QByteArray bytes(const QString& windowsPath)
{
    return TestFiles::readBytes(host(windowsPath));
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

template <typename F> QString raised(F f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("nothing raised");
}

// Whether some handle keeps others from taking the file exclusively, as the
// log file does while it is open.
bool heldOpen(const QString& windowsPath)
{
    const int fd = ::open(QFile::encodeName(host(windowsPath)).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

qint64 localMSecs(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch();
}

QStringList archivesIn(const QString& hostDir)
{
    return QDir(hostDir).entryList({QStringLiteral("Save_*")}, QDir::Files, QDir::Name);
}

void writeLines(VexTextFile& log, int count, const QString& text = QStringLiteral("line"))
{
    for (int i = 0; i < count; ++i)
        log.WriteText(text, true);
}

struct LogFiles : ::testing::Test
{
    qint64 now = localMSecs(2024, 3, 5, 14, 7, 9);

    void SetUp() override
    {
        QDir(host(Dir)).removeRecursively();
        QDir().mkpath(host(Dir));
        Clock::SetSource([this] { return now; });
    }
    void TearDown() override
    {
        Clock::SetSource(nullptr);
        HostFile::setInjector(nullptr);
        TTextFile::setInjector(nullptr);
        QFile::setPermissions(host(Dir), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

} // namespace

TEST_F(LogFiles, PublishesItsPropertiesInOrderAndIsDestroyedByItsOwner)
{
    auto owner = std::make_unique<QObject>();
    auto* log = new VexTextFile(owner.get());
    log->SetName(QStringLiteral("Journal"));
    EXPECT_EQ(log->Owner(), owner.get());

    const QMetaObject* meta = log->metaObject();
    QStringList names;
    QVariantList values;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        names << meta->property(i).name();
        values << meta->property(i).read(log);
        EXPECT_TRUE(meta->property(i).isWritable()) << meta->property(i).name();
    }
    EXPECT_EQ(names, QStringList({"pathFileName", "KeepOpen", "OpenOnFirstLine", "MaxLines", "addDateTime"}));
    EXPECT_EQ(values, QVariantList({QString(), true, false, 0, false}));

    // Through the property, as the component stream sets it.
    ASSERT_TRUE(log->setProperty("pathFileName", Log));
    EXPECT_EQ(log->pathFileName(), Log);
    EXPECT_TRUE(heldOpen(Log));
    owner.reset();
    EXPECT_FALSE(heldOpen(Log));
    EXPECT_EQ(bytes(Log), "");
}

TEST_F(LogFiles, TheLogFileIsUnboundThenClosedOrOpen)
{
    VexTextFile log;
    // Unbound: nothing to reopen.
    EXPECT_EQ(raised([&] { log.WriteText(QStringLiteral("x"), true); }), systemText(ENOENT));
    TStringList list(QStringList{QStringLiteral("x")});
    EXPECT_EQ(raised([&] { log.WriteStrings(&list, true); }), systemText(ENOENT));
    EXPECT_NO_THROW(log.WriteStrings(nullptr, true));

    // A missing file is created empty and held open.
    log.ApplyPathFileName(Log);
    EXPECT_EQ(bytes(Log), "");
    EXPECT_TRUE(heldOpen(Log));
    log.WriteText(QStringLiteral("one"), true);
    EXPECT_TRUE(heldOpen(Log));
    EXPECT_EQ(bytes(Log), "one\r\n"); // written out at once, readable while held

    // An existing file is left closed and untouched; the first write appends.
    const QString other = QStringLiteral("C:\\logs\\other.log");
    TestFiles::writeBytes(host(other), "earlier\r\n");
    log.ApplyPathFileName(other);
    EXPECT_FALSE(heldOpen(Log)); // the previous file was closed
    EXPECT_FALSE(heldOpen(other));
    EXPECT_EQ(bytes(other), "earlier\r\n");
    log.WriteText(QStringLiteral("two"), true);
    EXPECT_TRUE(heldOpen(other));
    EXPECT_EQ(bytes(other), "earlier\r\ntwo\r\n");

    // Deleted while closed: appending does not create it again.
    log.ApplyPathFileName(Log);
    ASSERT_TRUE(QFile::remove(host(Log)));
    EXPECT_EQ(raised([&] { log.WriteText(QStringLiteral("three"), true); }), systemText(ENOENT));
    EXPECT_FALSE(QFile::exists(host(Log)));
}

// What the properties and the writes set, read from outside.
TEST_F(LogFiles, TheStateBehindThePropertiesCanBeRead)
{
    VexTextFile log;
    EXPECT_EQ(log.LogFileState(), TTextFile::State::Unbound);
    EXPECT_EQ(log.CheckInterval(), 0);
    EXPECT_EQ(log.WritesSinceCheck(), 0);
    EXPECT_FALSE(log.HtmlOutput());

    const std::pair<int, int> intervals[] = {{5000, 30},     {99999, 30}, {100000, 10}, {300000, 30},
                                             {1000000, 100}, {-1, 30},    {0, 30}};
    for (const auto& [limit, interval] : intervals) {
        log.ApplyMaxLines(limit);
        EXPECT_EQ(log.CheckInterval(), interval) << limit;
    }

    const std::pair<const char*, bool> names[] = {{"LOG.HTM", true},       {"a.Html", true},
                                                  {"app.html.bak", false}, {"app.xhtml", false},
                                                  {"page.htm", true},      {"app.log", false}};
    for (const auto& [name, html] : names) {
        log.ApplyPathFileName(Dir + u'\\' + QLatin1String(name));
        EXPECT_EQ(log.HtmlOutput(), html) << name;
        EXPECT_EQ(log.LogFileState(), TTextFile::State::Output) << name; // made, held open
    }

    // Counted per text; the check at the 31st resets the count and closes.
    log.ApplyMaxLines(5000);
    writeLines(log, 3);
    EXPECT_EQ(log.WritesSinceCheck(), 3);
    TStringList ten(QStringList(10, QStringLiteral("t")));
    log.WriteStrings(&ten, true);
    EXPECT_EQ(log.WritesSinceCheck(), 13);
    writeLines(log, 18);
    EXPECT_EQ(log.WritesSinceCheck(), 0);
    EXPECT_EQ(log.LogFileState(), TTextFile::State::Closed);
    log.WriteText(QStringLiteral("again"), true);
    EXPECT_EQ(log.LogFileState(), TTextFile::State::Output);
    log.SetKeepOpen(false);
    log.WriteText(QStringLiteral("closed"), true);
    EXPECT_EQ(log.LogFileState(), TTextFile::State::Closed);
}

TEST_F(LogFiles, WithoutKeepOpenEveryWriteOpensAppendsAndCloses)
{
    VexTextFile log;
    log.SetKeepOpen(false);
    log.ApplyPathFileName(Log);
    EXPECT_TRUE(QFile::exists(host(Log)));
    EXPECT_FALSE(heldOpen(Log));
    log.WriteText(QStringLiteral("a"), true);
    EXPECT_FALSE(heldOpen(Log));
    TStringList list(QStringList{QStringLiteral("b"), QStringLiteral("c")});
    log.WriteStrings(&list, true);
    EXPECT_FALSE(heldOpen(Log));
    EXPECT_EQ(bytes(Log), "a\r\nb\r\nc\r\n");
}

TEST_F(LogFiles, AMissingDirectoryIsRaisedAndTheModeKept)
{
    VexTextFile log;
    log.ApplyPathFileName(QStringLiteral("C:\\logs\\page.htm"));
    const QString lost = QStringLiteral("C:\\logs\\missing\\app.log");
    EXPECT_EQ(raised([&] { log.ApplyPathFileName(lost); }), systemText(ENOENT));
    EXPECT_EQ(log.pathFileName(), lost);
    // Once the file appears, writes go to it, still in the HTML mode.
    TestFiles::writeBytes(host(lost), "");
    log.WriteText(QStringLiteral("x"), true);
    EXPECT_EQ(bytes(lost), "<br>x");
}

TEST_F(LogFiles, TheBytesOfPlainAndHtmlLogs)
{
    struct Case
    {
        QString name;
        QByteArray expected;
    };
    // A line, a bare text, three lines of a list, two bare texts of a list.
    const Case cases[] = {
        {"app.log", "\xC9l\xE8ve \x80\r\nbare"
                    "a\r\nb\r\n\r\n"
                    "cd"},
        {"LOG.HTM", "<br>\xC9l\xE8ve \x80"
                    "bare"
                    "<br>a<br>b<br>"
                    "cd"},
        {"a.Html", "<br>\xC9l\xE8ve \x80"
                   "bare"
                   "<br>a<br>b<br>"
                   "cd"},
        {"app.html.bak", "\xC9l\xE8ve \x80\r\nbare"
                         "a\r\nb\r\n\r\n"
                         "cd"},
        {"app.xhtml", "\xC9l\xE8ve \x80\r\nbare"
                      "a\r\nb\r\n\r\n"
                      "cd"},
        {"site.htm\\app", "\xC9l\xE8ve \x80\r\nbare"
                          "a\r\nb\r\n\r\n"
                          "cd"},
    };
    QDir().mkpath(host(Dir + "\\site.htm"));
    for (const Case& c : cases) {
        const QString path = Dir + u'\\' + c.name;
        {
            VexTextFile log;
            log.ApplyPathFileName(path);
            log.WriteText(QString::fromUtf8("Élève €"), true);
            log.WriteText(QStringLiteral("bare"), false);
            TStringList lines(QStringList{"a", "b", ""});
            log.WriteStrings(&lines, true);
            TStringList bare(QStringList{"c", "d"});
            log.WriteStrings(&bare, false);
        }
        EXPECT_EQ(bytes(path), c.expected) << c.name.toStdString();
    }
    // Characters that Windows-1252 cannot hold become '?'.
    VexTextFile log;
    log.ApplyPathFileName(QStringLiteral("C:\\logs\\q.log"));
    log.WriteText(QString::fromUtf8("ok ✓"), true);
    EXPECT_EQ(bytes(QStringLiteral("C:\\logs\\q.log")), "ok ?\r\n");
}

namespace {

// A log of the system's own, read on Linux with its own tools.
class Utf8Log : public VexTextFile
{
public:
    Utf8Log() { SetTextFormat(TTextFile::Format::Utf8); }
};

} // namespace

// The same writes in UTF-8 with LF line ends, for a subclass that asks: the
// lines, the stamp line of a list, and the file started again by an archive.
TEST_F(LogFiles, ASubclassMayWriteUtf8WithLfLineEnds)
{
    for (const QString name : {"u.log", "u.htm"}) {
        const bool html = name.endsWith(".htm");
        const QString path = Dir + u'\\' + name;
        Utf8Log log;
        log.ApplyPathFileName(path);
        log.WriteText(QString::fromUtf8("Élève € ✓"), true);
        log.WriteText(QStringLiteral("bare"), false);
        TStringList lines(QStringList{"a", "b"});
        log.WriteStrings(&lines, true);
        EXPECT_EQ(bytes(path),
                  QString::fromUtf8(html ? "<br>Élève € ✓bare<br>a<br>b" : "Élève € ✓\nbarea\nb\n").toUtf8())
            << name.toStdString();

        log.ArchiveAndRestart();
        log.SetaddDateTime(true);
        const TStringList none;
        log.WriteStrings(&none, true); // the stamp line alone
        const QByteArray stamped = bytes(path);
        EXPECT_TRUE(stamped.endsWith('\n') && stamped.count('\n') == 1 && !stamped.contains('\r'))
            << stamped.toStdString();
    }
}

// The stamp follows the locale and time zone of the process's environment,
// read through Qt's locale, and names no time zone, as a Windows long time
// does not: each case runs the test below in a process of its own with that
// environment.
TEST(VexTextFileStamp, FollowsTheEnvironmentsLocale)
{
    struct Case
    {
        const char* locale;
        const char* stamp;    // at 2024-03-05 14:07:09
        const char* midnight; // at 2024-03-06 00:00:00
        const char* second;   // at 2024-03-06 00:00:01
    };
    const Case cases[] = {
        {"fr_FR.UTF-8", "05/03/2024 14:07:09", "06/03/2024", "06/03/2024 00:00:01"},
        {"en_US.UTF-8", "3/5/24 2:07:09 PM", "3/6/24", "3/6/24 12:00:01 AM"},
        {"de_DE.UTF-8", "05.03.24 14:07:09", "06.03.24", "06.03.24 00:00:01"},
    };
    for (const Case& c : cases) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LANG"));
        env.remove(QStringLiteral("LC_TIME"));
        env.insert(QStringLiteral("LC_ALL"), c.locale);
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        env.insert(QStringLiteral("VCS_STAMP"), c.stamp);
        env.insert(QStringLiteral("VCS_STAMP_MIDNIGHT"), c.midnight);
        env.insert(QStringLiteral("VCS_STAMP_SECOND"), c.second);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=VexTextFileStamp.DISABLED_InThisProcess")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << c.locale << "\n" << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}

// Run by the test above.
TEST(VexTextFileStamp, DISABLED_InThisProcess)
{
    const QByteArray stamp = Cp1252::encode(qEnvironmentVariable("VCS_STAMP"));
    const QByteArray midnight = Cp1252::encode(qEnvironmentVariable("VCS_STAMP_MIDNIGHT"));
    const QByteArray second = Cp1252::encode(qEnvironmentVariable("VCS_STAMP_SECOND"));
    ASSERT_FALSE(stamp.isEmpty());
    qint64 now = localMSecs(2024, 3, 5, 14, 7, 9);
    Clock::SetSource([&] { return now; });
    const QString plain = QStringLiteral("C:\\logs\\stamp.log");
    const QString html = QStringLiteral("C:\\logs\\stamp.html");
    QDir().mkpath(host(QStringLiteral("C:\\logs")));
    {
        VexTextFile log;
        log.SetaddDateTime(true);
        log.ApplyPathFileName(plain);
        log.WriteText(QString::fromUtf8("Élève"), true);
        TStringList list(QStringList{"a", "b"});
        log.WriteStrings(&list, true);
        TStringList none;
        log.WriteStrings(&none, true);
        now = localMSecs(2024, 3, 6, 0, 0, 0) + 999; // midnight to the second
        log.WriteText(QStringLiteral("minuit"), false);
        now = localMSecs(2024, 3, 6, 0, 0, 1);
        log.WriteText(QStringLiteral(""), true);

        log.ApplyPathFileName(html);
        now = localMSecs(2024, 3, 5, 14, 7, 9);
        log.WriteStrings(&list, true);
        log.WriteText(QStringLiteral("x"), true);
    }
    Clock::SetSource(nullptr);
    EXPECT_EQ(bytes(plain), stamp + " \xC9l\xE8ve\r\n" + stamp + "\r\na\r\nb\r\n" + stamp + "\r\n" +
                                midnight + " minuit" + second + " \r\n");
    EXPECT_EQ(bytes(html), stamp + "\r\n<br>a<br>b<br>" + stamp + " x");
}

TEST_F(LogFiles, TheSizeIsMeasuredEveryIntervalAndTheFileLeftClosed)
{
    struct Case
    {
        int limit, interval;
    };
    // The check closes the file: that shows when it ran.
    const Case cases[] = {{5000, 30}, {99999, 30}, {100000, 10}, {300000, 30}, {1000000, 100}, {-1, 30}};
    for (const Case& c : cases) {
        QFile::remove(host(Log));
        VexTextFile log;
        log.ApplyPathFileName(Log);
        log.ApplyMaxLines(c.limit);
        EXPECT_EQ(log.MaxLines(), c.limit);
        writeLines(log, c.interval);
        EXPECT_TRUE(heldOpen(Log)) << c.limit;
        log.WriteText(QString(), false);
        EXPECT_EQ(heldOpen(Log), c.limit < 0) << c.limit; // an archive opens it again
        log.WriteText(QStringLiteral("next"), true);      // reopened for appending
        EXPECT_TRUE(heldOpen(Log)) << c.limit;
    }
    EXPECT_EQ(archivesIn(host(Dir)), QStringList{"Save_050324_14H07_app.log"}); // only the negative limit

    // A negative limit archives even an empty file.
    VexTextFile empty;
    empty.ApplyPathFileName(QStringLiteral("C:\\logs\\empty.log"));
    empty.ApplyMaxLines(-5);
    for (int i = 0; i < 31; ++i)
        empty.WriteText(QString(), false);
    EXPECT_TRUE(QFileInfo::exists(host(QStringLiteral("C:\\logs\\Save_050324_14H07_empty.log"))));

    // No limit: nothing is counted, nothing closed.
    VexTextFile unlimited;
    unlimited.ApplyPathFileName(QStringLiteral("C:\\logs\\big.log"));
    writeLines(unlimited, 200);
    EXPECT_TRUE(heldOpen(QStringLiteral("C:\\logs\\big.log")));

    // The texts of a list count one each; its stamp line and an empty list
    // count nothing.
    VexTextFile lists;
    lists.SetaddDateTime(true);
    lists.ApplyPathFileName(QStringLiteral("C:\\logs\\lists.log"));
    lists.ApplyMaxLines(5000);
    TStringList ten(QStringList(10, QStringLiteral("t"))), none;
    for (int i = 0; i < 3; ++i)
        lists.WriteStrings(&ten, true);
    for (int i = 0; i < 5; ++i)
        lists.WriteStrings(&none, true);
    EXPECT_TRUE(heldOpen(QStringLiteral("C:\\logs\\lists.log")));
    lists.WriteText(QStringLiteral("31st"), true);
    EXPECT_FALSE(heldOpen(QStringLiteral("C:\\logs\\lists.log")));
}

TEST_F(LogFiles, AFileLargerThanTheLimitIsArchivedBesideItAndEmptied)
{
    const QByteArray line(98, 'x');
    for (const bool keepOpen : {true, false}) {
        QDir(host(Dir)).removeRecursively();
        QDir().mkpath(host(Dir));
        VexTextFile log;
        log.SetKeepOpen(keepOpen);
        log.ApplyPathFileName(Log);
        log.ApplyMaxLines(5000);
        // 50 lines of 100 bytes: exactly the limit, left alone.
        writeLines(log, 30, QString::fromLatin1(line));
        TestFiles::writeBytes(host(Log), QByteArray(5000 - 100, 'y'));
        log.WriteText(QString::fromLatin1(line), true);
        EXPECT_EQ(bytes(Log).size(), 5000);
        EXPECT_EQ(archivesIn(host(Dir)), QStringList());
        // One byte more at the next check: archived, emptied.
        writeLines(log, 30, QString::fromLatin1(line));
        TestFiles::writeBytes(host(Log), QByteArray(5001, 'z'));
        log.WriteText(QString(), false);
        EXPECT_EQ(archivesIn(host(Dir)), QStringList{"Save_050324_14H07_app.log"});
        EXPECT_EQ(bytes(Dir + "\\Save_050324_14H07_app.log"), QByteArray(5001, 'z'));
        EXPECT_EQ(bytes(Log), "");
        EXPECT_EQ(heldOpen(Log), keepOpen) << keepOpen;
        log.WriteText(QStringLiteral("after"), true);
        EXPECT_EQ(bytes(Log), "after\r\n");
    }
}

TEST_F(LogFiles, TheArchiveIsNamedAfterTheMomentAndTheFile)
{
    struct Case
    {
        QString path;
        qint64 moment;
        QString archive; // host path
    };
    const QString root = WinPath::root();
    const QString hostDir = host(Dir);
    const Case cases[] = {
        {Log, localMSecs(2024, 3, 5, 14, 7, 59), hostDir + "/Save_050324_14H07_app.log"},
        {Log, localMSecs(2031, 12, 31, 23, 59, 0), hostDir + "/Save_311231_23H59_app.log"},
        {QStringLiteral("C:\\logs\\LOG.HTM"), localMSecs(2000, 1, 1, 0, 0, 0),
         hostDir + "/Save_010100_00H00_LOG.HTM"},
        {QStringLiteral("C:\\top.log"), localMSecs(2024, 3, 5, 9, 5, 0),
         root + "/drive_c/Save_050324_09H05_top.log"},
        {hostDir + "/slash.log", localMSecs(2024, 3, 5, 9, 5, 0), hostDir + "/Save_050324_09H05_slash.log"},
    };
    for (const Case& c : cases) {
        now = c.moment;
        VexTextFile log;
        log.ApplyPathFileName(c.path);
        log.WriteText(QStringLiteral("content"), false);
        log.ArchiveAndRestart();
        EXPECT_EQ(TestFiles::readBytes(c.archive), "content") << c.archive.toStdString();
        EXPECT_EQ(bytes(c.path), "");
        EXPECT_TRUE(heldOpen(c.path));
    }

    // Without a directory: into the working directory, under the name alone.
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    {
        VexTextFile log;
        log.ApplyPathFileName(QStringLiteral("here.log"));
        log.WriteText(QStringLiteral("here"), true);
        log.ArchiveAndRestart();
    }
    QDir::setCurrent(previous);
    EXPECT_EQ(TestFiles::readBytes(work.path() + "/Save_050324_09H05_here.log"), "here\r\n");
}

TEST_F(LogFiles, TwoArchivesInOneMinuteLoseNothing)
{
    VexTextFile log;
    log.ApplyPathFileName(Log);
    log.ApplyMaxLines(-1);
    writeLines(log, 31, QStringLiteral("first"));
    now += 50 * 1000; // 14:07:59, the same minute
    writeLines(log, 31, QStringLiteral("second"));
    const QString archive = Dir + "\\Save_050324_14H07_app.log";
    EXPECT_EQ(archivesIn(host(Dir)), QStringList{"Save_050324_14H07_app.log"});
    EXPECT_EQ(bytes(archive), QByteArray("first\r\n").repeated(31) + QByteArray("second\r\n").repeated(31));
    EXPECT_EQ(bytes(Log), "");
    now += 1000; // 14:08:00
    writeLines(log, 31, QStringLiteral("third"));
    EXPECT_EQ(archivesIn(host(Dir)), QStringList({"Save_050324_14H07_app.log", "Save_050324_14H08_app.log"}));
    EXPECT_EQ(bytes(Dir + "\\Save_050324_14H08_app.log"), QByteArray("third\r\n").repeated(31));

    // An archive that cannot take the addition stays as it was.
    HostFile::setInjector([](const QString&) { return ENOSPC; });
    writeLines(log, 31, QStringLiteral("fourth"));
    EXPECT_EQ(bytes(Dir + "\\Save_050324_14H08_app.log"), QByteArray("third\r\n").repeated(31));
    EXPECT_EQ(bytes(Log), QByteArray("fourth\r\n").repeated(31));
}

TEST_F(LogFiles, ARefusedArchiveKeepsTheLogAndLaterWritesAppend)
{
    VexTextFile log;
    log.ApplyPathFileName(Log);
    log.ApplyMaxLines(100);
    writeLines(log, 30, QStringLiteral("kept"));
    // A directory without write permission: refused for root as well.
    ASSERT_TRUE(QFile::setPermissions(host(Dir), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                     QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    EXPECT_NO_THROW(log.WriteText(QStringLiteral("kept"), true)); // the check fails quietly
    EXPECT_EQ(archivesIn(host(Dir)), QStringList());
    writeLines(log, 5, QStringLiteral("more"));
    EXPECT_EQ(bytes(Log), QByteArray("kept\r\n").repeated(31) + QByteArray("more\r\n").repeated(5));

    // Called directly, the refusal is raised and the file is left closed.
    EXPECT_EQ(raised([&] { log.ArchiveAndRestart(); }), systemText(EACCES));
    EXPECT_FALSE(heldOpen(Log));
    EXPECT_EQ(bytes(Log).size(), 31 * 6 + 5 * 6);

    // Allowed again: the next check archives everything.
    QFile::setPermissions(host(Dir), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeLines(log, 26, QStringLiteral("last")); // 5 + 26 since the last check
    EXPECT_EQ(bytes(Dir + "\\Save_050324_14H07_app.log"), QByteArray("kept\r\n").repeated(31) +
                                                              QByteArray("more\r\n").repeated(5) +
                                                              QByteArray("last\r\n").repeated(26));
    EXPECT_EQ(bytes(Log), "");
}

// Whatever the size check raises, and not only the system's own errors (the
// lock's helper thread may fail to start, say), the log goes on.
TEST_F(LogFiles, AnyFailureOfTheSizeCheckLeavesTheLogGoingOn)
{
    VexTextFile log;
    log.ApplyPathFileName(Log);
    log.ApplyMaxLines(100);
    writeLines(log, 30, QStringLiteral("kept"));
    HostFile::setInjector(
        [](const QString&) -> int { throw std::system_error(EAGAIN, std::generic_category(), "no thread"); });
    EXPECT_NO_THROW(log.WriteText(QStringLiteral("kept"), true)); // the check's archive fails
    EXPECT_EQ(log.WritesSinceCheck(), 0);
    EXPECT_EQ(archivesIn(host(Dir)), QStringList());
    HostFile::setInjector(nullptr);
    writeLines(log, 5, QStringLiteral("more"));
    EXPECT_EQ(bytes(Log), QByteArray("kept\r\n").repeated(31) + QByteArray("more\r\n").repeated(5));
}

// Archivers of one folder take turns; one that cannot have its turn within
// the lock's few seconds archives nothing and says so.
TEST_F(LogFiles, AnArchiveThatCannotHaveItsTurnIsRefused)
{
    VexTextFile log;
    log.ApplyPathFileName(Log);
    writeLines(log, 3, QStringLiteral("kept"));
    const int folder = ::open(QFile::encodeName(host(Dir)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0); // another archiver at work
    EXPECT_EQ(raised([&] { log.ArchiveAndRestart(); }),
              QStringLiteral("un autre programme tient le fichier verrouillé"));
    ::close(folder);
    EXPECT_EQ(archivesIn(host(Dir)), QStringList());
    EXPECT_EQ(bytes(Log), QByteArray("kept\r\n").repeated(3));
    EXPECT_EQ(log.LogFileState(), TTextFile::State::Closed);
    log.ArchiveAndRestart();
    EXPECT_EQ(bytes(Dir + "\\Save_050324_14H07_app.log"), QByteArray("kept\r\n").repeated(3));
}

// A write that fails half-way (the file may grow no further) is reported and
// leaves the log as it was: no cut line, and the next text follows the last
// whole one.
TEST_F(LogFiles, AWriteThatFailsHalfWayLeavesNoCutLine)
{
    VexTextFile log;
    log.ApplyPathFileName(Log);
    log.WriteText(QStringLiteral("first"), true);
    {
        const FileSizeLimit limit(12);
        ASSERT_TRUE(limit.set());
        EXPECT_EQ(raised([&] { log.WriteText(QStringLiteral("second line"), true); }), systemText(EFBIG));
        TStringList list(QStringList{QStringLiteral("a"), QStringLiteral("list too long")});
        EXPECT_EQ(raised([&] { log.WriteStrings(&list, true); }), systemText(EFBIG));
        EXPECT_EQ(bytes(Log), "first\r\n");
    }
    log.WriteText(QStringLiteral("third"), true);
    EXPECT_EQ(bytes(Log), "first\r\nthird\r\n");
}

TEST_F(LogFiles, OpenOnFirstLineWritesOnlyIntoAFileItOpenedItself)
{
    // Created on setting the path, open until the size check closes it.
    VexTextFile log;
    log.SetOpenOnFirstLine(true);
    log.ApplyPathFileName(Log);
    log.ApplyMaxLines(100000);
    writeLines(log, 11, QStringLiteral("a")); // the 11th write checks: 33 bytes, kept, closed
    EXPECT_EQ(raised([&] { log.WriteText(QStringLiteral("b"), true); }), systemText(EBADF));
    TStringList list(QStringList{"b"});
    EXPECT_EQ(raised([&] { log.WriteStrings(&list, true); }), systemText(EBADF));
    // An archive opens it again.
    log.ArchiveAndRestart();
    log.WriteText(QStringLiteral("c"), true);
    EXPECT_EQ(bytes(Log), "c\r\n");

    // An existing file, and a file closed after each write.
    VexTextFile existing;
    existing.SetOpenOnFirstLine(true);
    existing.ApplyPathFileName(Log);
    EXPECT_EQ(raised([&] { existing.WriteText(QStringLiteral("d"), true); }), systemText(EBADF));
    VexTextFile closing;
    closing.SetOpenOnFirstLine(true);
    closing.SetKeepOpen(false);
    closing.ApplyPathFileName(QStringLiteral("C:\\logs\\new.log"));
    EXPECT_EQ(raised([&] { closing.WriteText(QStringLiteral("e"), true); }), systemText(EBADF));
    EXPECT_EQ(bytes(Log), "c\r\n");
}

// A write that did not reach the file is reported; nothing of it turns up
// later, and nothing is written twice.
TEST_F(LogFiles, AFailedWriteOutIsRaised)
{
    int failures = 0;
    TTextFile::setInjector([&](TTextFile::Operation op, const QString&) {
        return op == TTextFile::Operation::WriteOut && failures-- > 0 ? ENOSPC : 0;
    });
    for (const bool keepOpen : {true, false}) {
        QFile::remove(host(Log));
        VexTextFile log;
        log.SetKeepOpen(keepOpen);
        log.ApplyPathFileName(Log);
        log.ApplyMaxLines(5000);
        log.WriteText(QStringLiteral("one"), true);
        failures = 1;
        EXPECT_EQ(raised([&] { log.WriteText(QStringLiteral("lost"), true); }), systemText(ENOSPC));
        EXPECT_EQ(heldOpen(Log), keepOpen);
        failures = 1;
        TStringList list(QStringList{"lost", "too"});
        EXPECT_EQ(raised([&] { log.WriteStrings(&list, true); }), systemText(ENOSPC));
        EXPECT_EQ(heldOpen(Log), keepOpen);
        TStringList two(QStringList{"two", "three"});
        log.WriteStrings(&two, true);
        EXPECT_EQ(bytes(Log), "one\r\ntwo\r\nthree\r\n") << keepOpen;
        // The failed writes were not counted: the check comes at the 31st
        // text that was written.
        writeLines(log, 27, QStringLiteral("n"));
        EXPECT_EQ(heldOpen(Log), keepOpen);
    }

    // A real full device.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), host(QStringLiteral("C:\\logs\\full.log"))));
    VexTextFile full;
    full.ApplyPathFileName(QStringLiteral("C:\\logs\\full.log"));
    EXPECT_EQ(raised([&] { full.WriteText(QStringLiteral("x"), true); }), systemText(ENOSPC));
    TStringList list(QStringList{"x"});
    EXPECT_EQ(raised([&] { full.WriteStrings(&list, true); }), systemText(ENOSPC));
}

TEST_F(LogFiles, WriteStringsRecoversWritingEachTextOnce)
{
    TestFiles::writeBytes(host(Log), "old\r\n");
    VexTextFile log;
    log.SetaddDateTime(true);
    log.ApplyPathFileName(Log); // existing: closed, the first write reopens it
    QStringList many;
    for (int i = 0; i < 20000; ++i)
        many << QStringLiteral("text %1").arg(i);
    TStringList list(many);
    log.WriteStrings(&list, true);
    const QList<QByteArray> lines = bytes(Log).split('\n');
    ASSERT_EQ(lines.size(), 1 + 1 + 20000 + 1);
    EXPECT_EQ(lines[0], "old\r");
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(lines[2 + i], QStringLiteral("text %1\r").arg(i).toLatin1());
}

namespace {

// A small tmpfs of its own, when this process may mount one.
struct SmallDisk
{
    QTemporaryDir dir;
    bool mounted = false;

    SmallDisk()
    {
        mounted = dir.isValid() && ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs",
                                           MS_NOSUID | MS_NODEV, "size=64k,mode=0755") == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }
    qint64 freeBytes() const
    {
        struct statvfs st;
        return ::statvfs(QFile::encodeName(dir.path()).constData(), &st) == 0
                   ? qint64(st.f_bavail) * st.f_bsize
                   : -1;
    }
};

} // namespace

TEST_F(LogFiles, AFullDiskRefusesTheArchiveAndThenTheWrites)
{
    SmallDisk disk;
    if (!disk.mounted)
        GTEST_SKIP() << "mounting a small tmpfs needs root: " << std::strerror(errno);
    const QString log = WinPath::fromHost(disk.dir.path() + "/app.log");
    const QString archive = disk.dir.path() + "/Save_050324_14H07_app.log";
    auto fillUpToOnePage = [&](const QString& name) {
        TestFiles::writeBytes(disk.dir.path() + name, QByteArray(disk.freeBytes() - 4096, 'f'));
        ASSERT_EQ(disk.freeBytes(), 4096);
    };
    // Lines of 128 bytes: 32 to a page.
    const QString text(126, u'l');
    auto lines = [](int n) { return QByteArray(126, 'l').append("\r\n").repeated(n); };

    // One page of room: 31 lines fit, their archive does not.
    fillUpToOnePage("/filler");
    VexTextFile writer;
    writer.ApplyPathFileName(log);
    writer.ApplyMaxLines(1000);
    writeLines(writer, 31, text);
    EXPECT_EQ(archivesIn(disk.dir.path()), QStringList());
    EXPECT_EQ(bytes(log), lines(31));
    // The page fills up: the write that finds no room is raised.
    writer.WriteText(text, true);
    EXPECT_EQ(raised([&] { writer.WriteText(text, true); }), systemText(ENOSPC));
    EXPECT_EQ(bytes(log), lines(32));

    // Room again: the next check (one write counted since the last one, the
    // refused one not) archives all of it.
    QFile::remove(disk.dir.path() + "/filler");
    writeLines(writer, 30, text);
    EXPECT_EQ(archivesIn(disk.dir.path()), QStringList{"Save_050324_14H07_app.log"});
    EXPECT_EQ(TestFiles::readBytes(archive), lines(62));
    EXPECT_EQ(bytes(log), "");

    // Full again, in the same minute: the addition to the archive runs out of
    // room half-way and is taken back; the log keeps its lines.
    fillUpToOnePage("/filler2");
    writeLines(writer, 31, text);
    EXPECT_EQ(TestFiles::readBytes(archive), lines(62));
    EXPECT_EQ(bytes(log), lines(31));
}

// Two components in two processes on one file: while one holds it open, the
// other's size check cannot take it exclusively, measures 0 and never
// archives; both append without overwriting each other.
TEST_F(LogFiles, TwoProcessesOnOneFile)
{
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VCS_LOG_HOLDER_FILE"), host(Log));
    holder.setProcessEnvironment(env);
    holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"),
                  QStringLiteral("--gtest_filter=LogFileHolder.DISABLED_HoldsTheLogOpen")});
    QByteArray output;
    while (!output.contains("holding\n") && holder.waitForReadyRead(60000))
        output += holder.readAllStandardOutput();
    ASSERT_TRUE(output.contains("holding\n")) << output.toStdString();
    EXPECT_TRUE(heldOpen(Log));

    VexTextFile log;
    log.ApplyPathFileName(Log);
    log.ApplyMaxLines(10);
    writeLines(log, 62, QStringLiteral("parent"));
    EXPECT_EQ(archivesIn(host(Dir)), QStringList());
    EXPECT_EQ(bytes(Log), "holder\r\n" + QByteArray("parent\r\n").repeated(62));

    holder.closeWriteChannel(); // the holder writes once more and ends
    ASSERT_TRUE(holder.waitForFinished(60000));
    output += holder.readAll();
    EXPECT_EQ(holder.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(heldOpen(Log));
    writeLines(log, 31, QStringLiteral("alone"));
    EXPECT_EQ(archivesIn(host(Dir)), QStringList{"Save_050324_14H07_app.log"});
    EXPECT_EQ(bytes(Dir + "\\Save_050324_14H07_app.log"),
              "holder\r\n" + QByteArray("parent\r\n").repeated(62) + "holder again\r\n" +
                  QByteArray("alone\r\n").repeated(31));
}

// Run by the test above.
TEST(LogFileHolder, DISABLED_HoldsTheLogOpen)
{
    const QString file = qEnvironmentVariable("VCS_LOG_HOLDER_FILE");
    ASSERT_FALSE(file.isEmpty());
    VexTextFile log;
    log.ApplyPathFileName(WinPath::fromHost(file));
    log.ApplyMaxLines(10);
    log.WriteText(QStringLiteral("holder"), true);
    std::fputs("holding\n", stdout);
    std::fflush(stdout);
    QFile in;
    ASSERT_TRUE(in.open(stdin, QIODevice::ReadOnly));
    in.readAll(); // until the parent closes our input
    log.WriteText(QStringLiteral("holder again"), true);
}
