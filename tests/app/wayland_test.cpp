#include "app/DesktopIdentity.h"
#include "base/Cp1252.h"
#include "files/WinPath.h"
#include "support/FbTestDatabase.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// The window program on a Wayland desktop: weston's headless back end, which
// places the windows itself and draws no frames (the program draws its own).
// The clicks and keys come from an input device of the test's own, a module
// loaded into weston (tests/weston/input_plugin.c): they reach the program
// through the compositor's seat, as a mouse's and a keyboard's do. Pictures
// come from weston-screenshooter, the windows and their places from the
// compositor's scene graph (weston-debug).
namespace {

QString windowProgram()
{
    return qEnvironmentVariable("VCS_BUILD_DIR") + QStringLiteral("/app/main/CreationPortesMonnaies");
}

QString inputModule()
{
    return qEnvironmentVariable("VCS_BUILD_DIR") + QStringLiteral("/tests/weston/vcs_weston_input.so");
}

// Linux input codes.
constexpr int KeyReturn = 28;

// A window as the compositor shows it: its whole surface (the frame the
// program draws included) and the window's own content.
struct View
{
    QString title;
    QString appId;
    QRect frame;
    QRect content;
};

bool Found(bool b)
{
    return b;
}
bool Found(const QImage& i)
{
    return !i.isNull();
}
bool Found(const std::optional<View>& v)
{
    return v.has_value();
}

// Polls until the function gives something, or the (generous) limit is reached.
template <class F> auto Poll(F f, int limitMs = 60000) -> decltype(f())
{
    const QDeadlineTimer deadline(limitMs);
    for (;;) {
        if (auto value = f(); Found(value))
            return value;
        if (deadline.hasExpired())
            return {};
        QThread::msleep(20);
    }
}

QRect Corners(const QRegularExpressionMatch& m, int first)
{
    const auto n = [&](int i) { return m.captured(first + i).toInt(); };
    return QRect(QPoint(n(0), n(1)), QPoint(n(2) - 1, n(3) - 1));
}

// The compositor's socket lives in its runtime folder, and a socket's path
// has at most 107 bytes: a long TMPDIR would leave weston unable to listen.
QString RuntimeTemplate()
{
    const QString preferred = QDir::tempPath() + QStringLiteral("/vcs-wl-XXXXXX");
    if (QFile::encodeName(preferred).size() + 40 <= 107)
        return preferred;
    return QStringLiteral("/tmp/vcs-wl-XXXXXX");
}

class Weston
{
public:
    ~Weston()
    {
        if (FServer.state() != QProcess::NotRunning) {
            FServer.terminate();
            if (!FServer.waitForFinished(5000))
                FServer.kill();
            FServer.waitForFinished(5000);
        }
    }

    // Empty when the compositor runs; otherwise what went wrong.
    QString Start()
    {
        if (!FRuntime.isValid())
            return QStringLiteral("pas de dossier d'exécution");
        FSocket = QStringLiteral("vcs-wayland-%1").arg(QCoreApplication::applicationPid());
        FInput = FRuntime.path() + QStringLiteral("/input");
        if (::mkfifo(QFile::encodeName(FInput).constData(), 0600) != 0)
            return QStringLiteral("mkfifo %1 : %2").arg(FInput).arg(errno);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRuntime.path());
        env.insert(QStringLiteral("VCS_WESTON_INPUT"), FInput);
        FServer.setProcessEnvironment(env);
        // Into a file, not a pipe: the test runs no event loop that would
        // read a pipe, and what weston said is wanted even after it ended.
        FLogFile = FRuntime.path() + QStringLiteral("/weston.log");
        FServer.setProcessChannelMode(QProcess::MergedChannels);
        FServer.setStandardOutputFile(FLogFile);
        FServer.start(QStringLiteral("weston"),
                      {"--backend=headless-backend.so", "--use-pixman", "--debug", "--no-config",
                       "--idle-time=0", "--width=1024", "--height=768", "--socket=" + FSocket,
                       "--modules=" + inputModule()});
        if (!FServer.waitForStarted())
            return QStringLiteral("weston ne démarre pas");
        // Ready once the desktop is shown and faded in: the shell starts with
        // a curtain of its own (a view of no client) over the whole output,
        // and fades it out in about a second; until it is gone, the curtain
        // takes the pointer's events.
        const bool ready = Poll([&] {
            const QString graph = SceneGraph();
            return graph.contains(QStringLiteral("background for output")) &&
                   !graph.contains(QStringLiteral(", PID 0, surface ID 0,"));
        });
        return ready ? QString() : QStringLiteral("weston ne montre pas son bureau :\n") + Log();
    }

    // What weston wrote so far.
    QString Log() const
    {
        QFile file(FLogFile);
        if (FLogFile.isEmpty() || !file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRuntime.path());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), FSocket);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.remove(QStringLiteral("DISPLAY"));
        return env;
    }

    QString Run(const char* tool, const QStringList& arguments, const QString& folder = QString()) const
    {
        QProcess p;
        p.setProcessEnvironment(Environment());
        if (!folder.isEmpty())
            p.setWorkingDirectory(folder);
        p.start(QString::fromLatin1(tool), arguments);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
        }
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QString SceneGraph() const { return Run("weston-debug", {"scene-graph"}); }

    // The top-level windows, topmost first.
    QList<View> Views() const
    {
        static const QRegularExpression window(QStringLiteral("top-level window '(.*)' of (.*), 0x"));
        static const QRegularExpression position(
            QStringLiteral("position: \\((-?\\d+), (-?\\d+)\\) -> \\((-?\\d+), (-?\\d+)\\)"));
        static const QRegularExpression opaque(
            QStringLiteral("opaque: \\((-?\\d+), (-?\\d+)\\) -> \\((-?\\d+), (-?\\d+)\\)"));
        QList<View> views;
        bool inWindow = false; // the lines below a top-level window's view
        for (const QString& line : SceneGraph().split(u'\n')) {
            if (line.trimmed().startsWith(QStringLiteral("View "))) {
                const auto m = window.match(line);
                inWindow = m.hasMatch();
                if (inWindow)
                    views.append({m.captured(1), m.captured(2), {}, {}});
            } else if (!inWindow) {
                continue;
            } else if (const auto m = position.match(line); m.hasMatch()) {
                views.back().frame = views.back().content = Corners(m, 1);
            } else if (const auto m = opaque.match(line); m.hasMatch()) {
                views.back().content = Corners(m, 1);
            }
        }
        return views;
    }

    std::optional<View> Find(const QString& title, int limitMs = 60000) const
    {
        return Poll(
            [&]() -> std::optional<View> {
                for (const View& v : Views())
                    if (v.title == title)
                        return v;
                return std::nullopt;
            },
            limitMs);
    }

    void Send(const QString& command) const
    {
        const int fd = ::open(QFile::encodeName(FInput).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        const QByteArray line = command.toLatin1() + '\n';
        [[maybe_unused]] const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
        ::close(fd);
    }
    void Click(QPoint at) const
    {
        Send(QStringLiteral("move %1 %2").arg(at.x()).arg(at.y()));
        Send(QStringLiteral("click"));
    }
    void Key(int code) const { Send(QStringLiteral("key %1").arg(code)); }

    // The whole output, as the compositor shows it.
    QImage Screen() const
    {
        QTemporaryDir folder;
        Run("weston-screenshooter", {}, folder.path());
        const QStringList pictures = QDir(folder.path()).entryList({QStringLiteral("*.png")});
        if (pictures.isEmpty())
            return {};
        return QImage(folder.filePath(pictures.first())).convertToFormat(QImage::Format_RGB32);
    }

private:
    QTemporaryDir FRuntime{RuntimeTemplate()}; // made private to the user, as a session's is
    QString FLogFile;
    QString FSocket;
    QString FInput;
    QProcess FServer;
};

void Keep(const QImage& image, const QString& name)
{
    const QString folder = qEnvironmentVariable("VCS_WM_TEST_PICTURES");
    if (!folder.isEmpty() && QDir().mkpath(folder))
        image.save(folder + QStringLiteral("/wayland-") + name + QStringLiteral(".png"));
}

int DarkPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.red() < 90 && c.green() < 90 && c.blue() < 90;
        }
    return n;
}

class OnWayland : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QStringList missing;
        for (const char* tool : {"weston", "weston-debug", "weston-screenshooter"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                missing << QString::fromLatin1(tool);
        if (!missing.isEmpty())
            GTEST_SKIP() << "outils absents : " << missing.join(QStringLiteral(", ")).toStdString();
        if (!QFileInfo::exists(inputModule()))
            GTEST_SKIP() << "module d'entrée pour weston non construit (ni libweston-14 ni libweston-10) : "
                         << inputModule().toStdString();
        if (!HasWaylandPlatform())
            GTEST_SKIP() << "Qt n'a pas sa plateforme Wayland (paquet qt6-wayland)";
        ASSERT_TRUE(QFileInfo(windowProgram()).isExecutable()) << windowProgram().toStdString();
        QDir(TestFiles::root()).removeRecursively();
        QDir().mkpath(TestFiles::root());
        const QString fault = FWeston.Start();
        ASSERT_TRUE(fault.isEmpty()) << fault.toStdString();
    }
    void TearDown() override
    {
        if (FProgram.state() != QProcess::NotRunning) {
            FProgram.kill();
            FProgram.waitForFinished(10000);
        }
        if (HasFailure()) {
            const QByteArray rest = FProgram.isOpen() ? FProgram.readAllStandardError() : QByteArray();
            std::cerr << "program's stderr:\n"
                      << FStderr.toStdString() << rest.toStdString() << "\nweston:\n"
                      << FWeston.Log().toStdString() << std::endl;
        }
    }

    static bool HasWaylandPlatform()
    {
        for (const QString& dir : QCoreApplication::libraryPaths())
            if (!QDir(dir + QStringLiteral("/platforms")).entryList({QStringLiteral("*wayland*")}).isEmpty())
                return true;
        return false;
    }

    Weston FWeston;
    QProcess FProgram;
    QString FStderr;
};

} // namespace

// Shown by the compositor, clicked and keyed through its seat: the main
// window, the wait window during the job, the final message closed with
// Return; closing the window ends the program with 0 and writes the
// configuration back. Nothing is said on stderr: the requests that only an X
// display knows (frame hints, centring) are left out without a warning.
TEST_F(OnWayland, TheProgramRunsAndEndsAsOnX)
{
    // Enough persons for the wait window to be looked at during the run.
    constexpr int persons = 100000;
    FbTestDatabase db("wayland");
    db.SetParameters("2024", "2");
    db.AddPersons(1, persons);
    const QString ini = WinPath::toHost(QStringLiteral("C:\\VerbaneCSv2\\VerbaneCSv2.ini"));
    TestFiles::writeBytes(
        ini,
        Cp1252::encode(
            QStringLiteral("[General]\r\nBaseName=%1\r\nUserName=%2\r\n").arg(db.Location(), db.UserName())));
    const QByteArray written = TestFiles::readBytes(ini);
    FProgram.setProcessEnvironment(FWeston.Environment());
    FProgram.start(windowProgram(), {});
    ASSERT_TRUE(FProgram.waitForStarted());

    const std::optional<View> main = FWeston.Find(QStringLiteral("Création des portes monnaies resto"));
    ASSERT_TRUE(main) << "no main window";
    EXPECT_EQ(main->content.size(), QSize(472, 268));
    // The task bar's group: the menu entry's name.
    EXPECT_EQ(main->appId, DesktopIdentity::DesktopFileName());
    const QImage mainShown = Poll([&] {
        const QImage s = FWeston.Screen();
        return DarkPixels(s.copy(main->content)) > 200 ? s : QImage();
    });
    ASSERT_FALSE(mainShown.isNull()) << "the main window shows no text";
    Keep(mainShown.copy(main->frame), QStringLiteral("main-window"));

    // Button1 is at 120,16, 233 x 25 in the window.
    FWeston.Click(main->content.topLeft() + QPoint(236, 28));
    const std::optional<View> wait = FWeston.Find(QStringLiteral("En cours"));
    ASSERT_TRUE(wait) << "no wait window";
    EXPECT_EQ(wait->content.size(), QSize(328, 105));
    const QImage waitShown = Poll([&] {
        const QImage s = FWeston.Screen();
        const QImage inside = s.copy(wait->content);
        return DarkPixels(inside.copy(0, 0, inside.width(), 40)) > 60 ? s : QImage();
    });
    ASSERT_FALSE(waitShown.isNull()) << "the wait window shows no text";
    EXPECT_EQ(DarkPixels(waitShown.copy(wait->content).copy(0, 45, wait->content.width(), 60)), 0);
    Keep(waitShown.copy(wait->frame), QStringLiteral("wait-window"));
    ASSERT_TRUE(FWeston.Find(QStringLiteral("En cours"), 0)) << "the run ended before the pictures";

    const std::optional<View> box = FWeston.Find(QStringLiteral("Creationportesmonnaies"), 600000);
    ASSERT_TRUE(box) << "no final message";
    EXPECT_FALSE(FWeston.Find(QStringLiteral("En cours"), 0));
    const QImage boxShown = Poll([&] {
        const QImage s = FWeston.Screen();
        return DarkPixels(s.copy(box->content)) > 60 ? s : QImage();
    });
    ASSERT_FALSE(boxShown.isNull()) << "the final message shows no text";
    Keep(boxShown.copy(box->frame), QStringLiteral("final-message"));
    FWeston.Key(KeyReturn);
    EXPECT_TRUE(Poll([&] { return !FWeston.Find(QStringLiteral("Creationportesmonnaies"), 0); }))
        << "Return leaves the final message open";

    // The close button of the frame the program draws, right of its title bar.
    // Clicked again while the window stays: under load, a click that comes
    // while the final message's loop is still ending is dropped, as the
    // window is still blocked then.
    bool ended = false;
    for (int attempt = 0; attempt < 6 && !ended; ++attempt) {
        const std::optional<View> shown = FWeston.Find(main->title, 10000);
        if (!shown) {
            // The window is gone: the engine may still be finishing its
            // work at the program's end, slowly on a loaded machine.
            ended = FProgram.waitForFinished(300000);
            break;
        }
        FWeston.Click(QPoint(shown->frame.right() - 17,
                             shown->frame.top() + (shown->content.top() - shown->frame.top()) / 2));
        ended = FProgram.waitForFinished(10000);
    }
    if (!ended) {
        QStringList windows;
        for (const View& v : FWeston.Views())
            windows << QStringLiteral("%1 (%2) at %3,%4 %5x%6")
                           .arg(v.title, v.appId)
                           .arg(v.frame.x())
                           .arg(v.frame.y())
                           .arg(v.frame.width())
                           .arg(v.frame.height());
        Keep(FWeston.Screen(), QStringLiteral("not-closed"));
        FAIL() << "closing the window does not end the program; windows: "
               << windows.join(QStringLiteral("; ")).toStdString();
    }
    FStderr = QString::fromUtf8(FProgram.readAllStandardError());
    EXPECT_EQ(FProgram.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FProgram.exitCode(), 0);
    EXPECT_EQ(FStderr, QString());
    const QByteArray saved = TestFiles::readBytes(ini);
    EXPECT_NE(saved, written) << "the configuration was not written back";
    EXPECT_TRUE(saved.startsWith(written.left(written.indexOf("\r\n") + 2)));
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 2 * persons);
}
