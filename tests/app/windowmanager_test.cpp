#include "app/WindowApplication.h"
#include "base/Cp1252.h"
#include "config/VerbaneCSv2Ini.h"
#include "files/Registry.h"
#include "files/WinPath.h"
#include "support/FbTestDatabase.h"
#include "support/TempRoot.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <ostream>
#include <utility>
#include <xcb/xcb.h>

void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// The window program as a person sees it: on a virtual X display run by a
// real window manager (openbox), clicked with xdotool, looked at with xwd,
// xprop and xwininfo. Offscreen tests cannot show a window that is never
// painted, a title bar's buttons or where a window opens.
namespace {

QString windowProgram()
{
    return qEnvironmentVariable("VCS_BUILD_DIR") + QStringLiteral("/app/main/CreationPortesMonnaies");
}

const QStringList XTools = {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "xwd"};

QString missingTools()
{
    QStringList missing;
    for (const QString& tool : XTools)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing << tool;
    return missing.join(QStringLiteral(", "));
}

bool Found(bool b)
{
    return b;
}
bool Found(const QString& s)
{
    return !s.isEmpty();
}
bool Found(const QByteArray& b)
{
    return !b.isEmpty();
}
bool Found(const QImage& i)
{
    return !i.isNull();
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

// A screen picture read from xwd's format.
QImage ReadXwd(const QByteArray& data)
{
    if (data.size() < 100)
        return {};
    const auto field = [&](int i) { return qFromBigEndian<quint32>(data.constData() + 4 * i); };
    const quint32 headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                  bitsPerPixel = field(11), bytesPerLine = field(12), red = field(14), green = field(15),
                  blue = field(16), colours = field(19);
    const qsizetype offset = headerSize + colours * 12;
    const int bytes = int(bitsPerPixel / 8);
    if (bytes < 3 || data.size() < offset + qsizetype(bytesPerLine) * height)
        return {};
    const auto channel = [](quint32 v, quint32 mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return int((v >> shift) & mask);
    };
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const uchar*>(data.constData() + offset + y * bytesPerLine);
        for (quint32 x = 0; x < width; ++x) {
            quint32 v = 0;
            for (int b = 0; b < bytes; ++b) {
                const uchar byte = line[x * bytes + b];
                v |= byteOrder == 0 ? quint32(byte) << (8 * b) : quint32(byte) << (8 * (bytes - 1 - b));
            }
            image.setPixel(int(x), int(y), qRgb(channel(v, red), channel(v, green), channel(v, blue)));
        }
    }
    return image;
}

// Xvfb on a free display number, with openbox managing its windows.
class XSession
{
public:
    ~XSession() { Stop(); }

    explicit XSession(QSize screen = {1024, 768}) : FScreen(screen) {}

    // Empty when the session runs; otherwise what went wrong. A session that
    // does not come up is started once more (the tools' start, not the
    // program, is what failed); the first fault is said on stderr.
    QString Start()
    {
        const QString fault = StartOnce();
        if (fault.isEmpty())
            return fault;
        std::cerr << "session X, premier essai : " << fault.toStdString() << std::endl;
        Stop();
        const QString again = StartOnce();
        return again.isEmpty() ? again : fault + QStringLiteral("\nsecond essai : ") + again;
    }

    void Stop()
    {
        for (QProcess* p : {&FWindowManager, &FServer}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(5000);
        }
    }

    QString StartOnce()
    {
        FServer.start(QStringLiteral("Xvfb"),
                      {"-displayfd", "1", "-screen", "0",
                       QStringLiteral("%1x%2x24").arg(FScreen.width()).arg(FScreen.height()), "-nolisten",
                       "tcp"});
        if (!FServer.waitForStarted())
            return QStringLiteral("Xvfb ne démarre pas");
        const QByteArray number = Poll([&]() -> QByteArray {
            FServer.waitForReadyRead(100);
            const QByteArray out = FServer.readAllStandardOutput().trimmed();
            return out;
        });
        if (number.isEmpty())
            return QStringLiteral("Xvfb ne donne pas de numéro d'affichage");
        FDisplay = QStringLiteral(":") + QString::fromLatin1(number);
        FWindowManager.setProcessEnvironment(Environment());
        // Into a file: nothing here reads a pipe, and what openbox said is
        // wanted when it does not come up.
        FWindowManager.setProcessChannelMode(QProcess::MergedChannels);
        FWindowManager.setStandardOutputFile(FLogs.filePath(QStringLiteral("openbox.log")));
        FWindowManager.start(QStringLiteral("openbox"), {});
        if (!FWindowManager.waitForStarted())
            return QStringLiteral("openbox ne démarre pas");
        QString root;
        const bool managed = Poll([&] {
            root = Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
            return root.contains("window id");
        });
        if (managed)
            return QString();
        const bool ended =
            FWindowManager.state() == QProcess::NotRunning || FWindowManager.waitForFinished(0);
        QFile log(FLogs.filePath(QStringLiteral("openbox.log")));
        const QString said = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        return QStringLiteral("openbox ne gère pas l'affichage %1 (%2) ; xprop : %3\nopenbox :\n%4")
            .arg(FDisplay,
                 ended ? QStringLiteral("openbox a fini, code %1").arg(FWindowManager.exitCode())
                       : QStringLiteral("openbox tourne"),
                 root, said);
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), FDisplay);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

    QString Run(const char* tool, const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(QString::fromLatin1(tool), arguments);
        if (!p.waitForFinished(30000))
            return QString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // The first shown window whose name matches, waited for.
    QString FindWindow(const QString& namePattern, int limitMs = 60000) const
    {
        return Poll(
            [&] {
                return Run("xdotool", {"search", "--onlyvisible", "--name", namePattern})
                    .section(u'\n', 0, 0);
            },
            limitMs);
    }

    // The window's frame on the screen: the client's place widened by the
    // extents the window manager gives its frame.
    QRect Frame(const QString& window) const
    {
        const QString info = Run("xwininfo", {"-id", window});
        const auto number = [&](const char* label) {
            const QRegularExpressionMatch m =
                QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        const QRect client(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                           number("Height"));
        const QStringList extents = Run("xprop", {"-id", window, "_NET_FRAME_EXTENTS"})
                                        .section(u'=', 1)
                                        .split(u',', Qt::SkipEmptyParts);
        if (extents.size() != 4)
            return client;
        return client.adjusted(-extents[0].trimmed().toInt(), -extents[2].trimmed().toInt(),
                               extents[1].trimmed().toInt(), extents[3].trimmed().toInt());
    }

    QRect Client(const QString& window) const
    {
        const QString info = Run("xwininfo", {"-id", window});
        const auto number = [&](const char* label) {
            const QRegularExpressionMatch m =
                QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                number("Height")};
    }

    QString Property(const QString& window, const char* name) const
    {
        return Run("xprop", {"-id", window, QString::fromLatin1(name)}).section(u'=', 1).trimmed();
    }

    QImage Screen() const
    {
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(QStringLiteral("xwd"), {"-root", "-silent"});
        if (!p.waitForFinished(30000))
            return {};
        return ReadXwd(p.readAllStandardOutput());
    }

    QSize ScreenSize() const { return FScreen; }
    const QString& Display() const { return FDisplay; }

private:
    QSize FScreen;
    QString FDisplay;
    QTemporaryDir FLogs;
    QProcess FServer;
    QProcess FWindowManager;
};

// A client of the display of its own, for what the command-line tools cannot
// do: the window manager's ping, and a window laid over others.
class XClient
{
public:
    explicit XClient(const QString& display)
    {
        FConnection = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(FConnection))
            return;
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        // The answers to a ping go to the root window, for the window manager.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, FRoot, XCB_CW_EVENT_MASK, &mask);
        FProtocols = Atom("WM_PROTOCOLS");
        FPing = Atom("_NET_WM_PING");
        xcb_flush(FConnection);
    }
    ~XClient() { xcb_disconnect(FConnection); }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool Connected() const { return !xcb_connection_has_error(FConnection); }

    // Pings the window as a window manager does; true when the program
    // answers as it should: the same message, sent back to the root window.
    bool Ping(const QString& window, uint32_t stamp, int limitMs = 20000)
    {
        const xcb_window_t target = xcb_window_t(window.toULong(nullptr, 0));
        xcb_client_message_event_t ping = {};
        ping.response_type = XCB_CLIENT_MESSAGE;
        ping.format = 32;
        ping.window = target;
        ping.type = FProtocols;
        ping.data.data32[0] = FPing;
        ping.data.data32[1] = stamp;
        ping.data.data32[2] = target;
        xcb_send_event(FConnection, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
        xcb_flush(FConnection);
        return Poll(
            [&] {
                while (xcb_generic_event_t* event = xcb_poll_for_event(FConnection)) {
                    const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
                    const bool answer = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                                        m->window == FRoot && m->type == FProtocols &&
                                        m->data.data32[0] == FPing && m->data.data32[1] == stamp &&
                                        m->data.data32[2] == target;
                    std::free(event);
                    if (answer)
                        return true;
                }
                return false;
            },
            limitMs);
    }

    // A plain window of one colour over the area, above every managed window
    // (the window manager leaves it alone), until Uncover.
    void Cover(const QRect& area, uint32_t colour)
    {
        FCover = xcb_generate_id(FConnection);
        const uint32_t values[] = {colour, 1};
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, FCover, FRoot, int16_t(area.x()),
                          int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(FConnection, FCover);
        xcb_flush(FConnection);
    }
    void Uncover()
    {
        xcb_destroy_window(FConnection, FCover);
        xcb_flush(FConnection);
    }

    // The icons the window offers the desktop (_NET_WM_ICON), each size.
    QList<QImage> Icons(const QString& window)
    {
        QList<QImage> icons;
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(FConnection, 0, xcb_window_t(window.toULong(nullptr, 0)), Atom("_NET_WM_ICON"),
                             XCB_ATOM_CARDINAL, 0, 1 << 24);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(FConnection, cookie, nullptr);
        if (!reply)
            return icons;
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        const int length = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i + 2 <= length;) {
            const int w = int(data[i]), h = int(data[i + 1]);
            i += 2;
            if (w <= 0 || h <= 0 || i + w * h > length)
                break;
            QImage icon(w, h, QImage::Format_ARGB32);
            for (int p = 0; p < w * h; ++p)
                icon.setPixel(p % w, p / w, data[i + p]);
            icons << icon;
            i += w * h;
        }
        std::free(reply);
        return icons;
    }

private:
    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            FConnection, xcb_intern_atom(FConnection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    xcb_connection_t* FConnection = nullptr;
    xcb_window_t FRoot = 0;
    xcb_window_t FCover = 0;
    xcb_atom_t FProtocols = 0;
    xcb_atom_t FPing = 0;
};

// Kept when VCS_WM_TEST_PICTURES names a folder, to look at what the test saw.
void Keep(const QImage& image, const QString& name)
{
    const QString folder = qEnvironmentVariable("VCS_WM_TEST_PICTURES");
    if (!folder.isEmpty() && QDir().mkpath(folder))
        image.save(folder + u'/' + name + QStringLiteral(".png"));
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

bool Uniform(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}

// Within a few pixels of the screen's centre: the frame the window manager
// draws differs a little from the one the window reckons with.
void ExpectCentred(const QRect& frame, const QSize& screen, const char* what)
{
    EXPECT_LE(std::abs(frame.center().x() - screen.width() / 2), 4) << what << " frame x " << frame.x();
    EXPECT_LE(std::abs(frame.center().y() - screen.height() / 2), 4) << what << " frame y " << frame.y();
}

// A title bar alone: the window may only be moved, and shows no button.
const QString TitleBarAlone = QStringLiteral("0x3, 0x4, 0xa, 0x0, 0x0");

class RealWindowManager : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Missing = new QString(missingTools());
        SessionFault = new QString;
        if (!Missing->isEmpty())
            return;
        Session = new XSession;
        *SessionFault = Session->Start();
    }
    static void TearDownTestSuite()
    {
        delete Session;
        Session = nullptr;
        delete Missing;
        Missing = nullptr;
        delete SessionFault;
        SessionFault = nullptr;
    }

    void SetUp() override
    {
        // The project's scripts install the tools; a plain ctest elsewhere may lack them.
        if (!Missing->isEmpty())
            GTEST_SKIP() << "outils absents : " << Missing->toStdString();
        ASSERT_TRUE(SessionFault->isEmpty()) << SessionFault->toStdString();
        ASSERT_TRUE(QFileInfo(windowProgram()).isExecutable()) << windowProgram().toStdString();
        QDir(TestFiles::root()).removeRecursively();
        QDir().mkpath(TestFiles::root());
    }
    void TearDown() override
    {
        if (FProgram.state() != QProcess::NotRunning) {
            FProgram.kill();
            FProgram.waitForFinished(10000);
        }
        // What the program said tells why a window never came.
        if (HasFailure())
            std::cerr << "program's stderr:\n" << FProgram.readAllStandardError().toStdString() << std::endl;
    }

    void Configure(const FbTestDatabase& db)
    {
        TestFiles::writeBytes(WinPath::toHost(QStringLiteral("C:\\VerbaneCSv2\\VerbaneCSv2.ini")),
                              Cp1252::encode(QStringLiteral("[General]\r\nBaseName=%1\r\nUserName=%2\r\n")
                                                 .arg(db.Location(), db.UserName())));
    }

    void StartProgram()
    {
        FProgram.setProcessEnvironment(Session->Environment());
        FProgram.start(windowProgram(), {});
        ASSERT_TRUE(FProgram.waitForStarted());
    }

    // Closes the main window as the operator would (Alt+F4 through the
    // window manager); the program ends normally.
    void CloseMainWindow(const QString& window)
    {
        // A window just mapped may not hold the window manager's focus yet
        // when the key arrives, and the key then closes nothing: pressed
        // again while the program runs.
        bool finished = false;
        for (int attempt = 0; attempt < 12 && !finished; ++attempt) {
            PressKey(window, "alt+F4");
            finished = FProgram.waitForFinished(5000);
        }
        EXPECT_TRUE(finished);
        EXPECT_EQ(FProgram.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(FProgram.exitCode(), 0) << FProgram.readAllStandardError().toStdString();
    }

    // Ends a run in progress as a termination signal does: the person being
    // served is done, no other is started, and the program ends (with 0, or
    // with the signal's code). Nobody is left with one wallet.
    void StopRun(FbTestDatabase& db, int persons)
    {
        ASSERT_EQ(::kill(pid_t(FProgram.processId()), SIGTERM), 0);
        EXPECT_TRUE(FProgram.waitForFinished(120000));
        EXPECT_EQ(FProgram.exitStatus(), QProcess::NormalExit);
        EXPECT_TRUE(FProgram.exitCode() == 0 || FProgram.exitCode() == 128 + SIGTERM) << FProgram.exitCode();
        const int wallets = db.Count("select count(*) from PORTE_MONNAIE");
        EXPECT_GT(wallets, 0);
        EXPECT_LT(wallets, 2 * persons);
        EXPECT_EQ(db.Count("select count(*) from (select individu from PORTE_MONNAIE group by individu "
                           "having count(*) <> 2)"),
                  0);
    }

    // A key pressed on the keyboard while the window has the focus.
    static void PressKey(const QString& window, const char* key)
    {
        Session->Run("xdotool", {"windowactivate", "--sync", window});
        Session->Run("xdotool", {"key", QString::fromLatin1(key)});
    }

    static inline XSession* Session = nullptr;
    static inline QString* Missing = nullptr;
    static inline QString* SessionFault = nullptr;
    QProcess FProgram;
};

} // namespace

// A click runs the job on thousands of persons. While it runs, the wait window
// stands centred on the screen with its text drawn, above the others, with a
// title bar alone; then the final message, centred and wide enough for its
// caption.
TEST_F(RealWindowManager, TheWaitWindowShowsItsTextWhileTheJobRuns)
{
    FbTestDatabase db("attente");
    db.SetParameters("2024", "2");
    db.AddPersons(1, 10000);
    Configure(db);
    StartProgram();

    const QString main = Session->FindWindow(QStringLiteral("^Création des portes monnaies resto$"));
    ASSERT_FALSE(main.isEmpty());
    // Button1 is at 120,16, 233 x 25 in the window.
    Session->Run("xdotool", {"mousemove", "--window", main, "236", "28", "click", "1"});

    const QString wait = Session->FindWindow(QStringLiteral("^En cours$"));
    ASSERT_FALSE(wait.isEmpty());
    // The program is held where it is, inside the job (the window exists only
    // while it runs), to be looked at; nothing it does can paint meanwhile.
    ASSERT_EQ(::kill(pid_t(FProgram.processId()), SIGSTOP), 0);
    const QImage screen = Session->Screen();
    const QRect client = Session->Client(wait);
    const QRect frame = Session->Frame(wait);
    ASSERT_EQ(Session->FindWindow(QStringLiteral("^En cours$"), 0), wait) << "the job ended too soon";
    ASSERT_FALSE(screen.isNull());
    const QImage inside = screen.copy(client);
    Keep(screen.copy(frame), QStringLiteral("wait-window"));
    EXPECT_FALSE(Uniform(inside)) << "the wait window is an empty frame";
    // Its text in the label's band at the top, the plain window below: what
    // was never drawn shows black or what lay behind it.
    EXPECT_GT(DarkPixels(inside.copy(0, 0, inside.width(), 40)), 60) << "no text in the wait window";
    EXPECT_EQ(DarkPixels(inside.copy(0, 45, inside.width(), inside.height() - 45)), 0)
        << "the wait window is not drawn";
    EXPECT_EQ(client.size(), QSize(328, 105));
    ExpectCentred(frame, Session->ScreenSize(), "wait window");
    EXPECT_EQ(Session->Property(wait, "_MOTIF_WM_HINTS"), TitleBarAlone);
    EXPECT_TRUE(Session->Property(wait, "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"));
    const QString allowed = Session->Property(wait, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_FALSE(allowed.contains("_NET_WM_ACTION_RESIZE")) << allowed.toStdString();
    EXPECT_FALSE(allowed.contains("_NET_WM_ACTION_MAXIMIZE")) << allowed.toStdString();
    ASSERT_EQ(::kill(pid_t(FProgram.processId()), SIGCONT), 0);

    const QString box = Session->FindWindow(QStringLiteral("^Creationportesmonnaies$"), 300000);
    ASSERT_FALSE(box.isEmpty()) << "no final message";
    EXPECT_TRUE(Session->FindWindow(QStringLiteral("^En cours$"), 0).isEmpty());
    const QRect boxFrame = Session->Frame(box);
    Keep(Session->Screen().copy(boxFrame), QStringLiteral("final-message"));
    ExpectCentred(boxFrame, Session->ScreenSize(), "final message");
    QFont titleFont;
    titleFont.setBold(true);
    EXPECT_GE(boxFrame.width(), QFontMetrics(titleFont).horizontalAdvance("Creationportesmonnaies") + 80)
        << "the caption is cut";
    PressKey(box, "Return");
    EXPECT_TRUE(
        Poll([&] { return Session->FindWindow(QStringLiteral("^Creationportesmonnaies$"), 0).isEmpty(); }));
    CloseMainWindow(main);
    EXPECT_EQ(db.Count("select count(*) from PORTE_MONNAIE"), 20000);
}

// While the job runs, its windows repaint whatever happens to them (moved
// partly off the screen and back, minimised and restored, covered and
// uncovered, another workspace and back), and the program answers the window
// manager's pings as it does between runs. The job's outcome is unchanged.
TEST_F(RealWindowManager, TheWindowsStayAliveDuringARun)
{
    // Far more persons than the checks need: the run is stopped once they
    // are done.
    constexpr int persons = 100000;
    FbTestDatabase db("vivante");
    db.SetParameters("2024", "2");
    db.AddPersons(1, persons);
    Configure(db);
    StartProgram();
    XClient x(Session->Display());
    ASSERT_TRUE(x.Connected());

    const QString main = Session->FindWindow(QStringLiteral("^Création des portes monnaies resto$"));
    ASSERT_FALSE(main.isEmpty());
    uint32_t stamp = 1000;
    EXPECT_TRUE(x.Ping(main, ++stamp)) << "no answer to a ping between runs";
    Session->Run("xdotool", {"mousemove", "--window", main, "236", "28", "click", "1"});
    const QString wait = Session->FindWindow(QStringLiteral("^En cours$"));
    ASSERT_FALSE(wait.isEmpty());

    // What the operator sees once the wait window is up: its text, and the
    // top of the error list above it (the button's look follows the focus).
    const QRect waitClient = Session->Client(wait);
    const QRect waitFrame = Session->Frame(wait);
    const QRect mainClient = Session->Client(main);
    const QRect mainTop(mainClient.left() + 24, mainClient.top() + 72, 433,
                        waitFrame.top() - mainClient.top() - 72);
    ASSERT_GT(mainTop.height(), 15);
    const auto drawn = [](const QImage& inside) {
        return DarkPixels(inside.copy(0, 0, inside.width(), 40)) > 60 &&
               DarkPixels(inside.copy(0, 45, inside.width(), inside.height() - 45)) == 0;
    };
    const QImage waitShown = Poll([&] {
        const QImage picture = Session->Screen().copy(waitClient);
        return drawn(picture) ? picture : QImage();
    });
    ASSERT_FALSE(waitShown.isNull()) << "the wait window never showed its text";
    const QImage mainShown = Session->Screen().copy(mainTop);
    ASSERT_GT(DarkPixels(mainShown), 20) << "the error list shows no text";

    // After each event both windows show again what they showed, and pings
    // are answered.
    const auto shownAgain = [&](const char* after) {
        QImage screen;
        const bool same = Poll([&] {
            screen = Session->Screen();
            return screen.copy(waitClient) == waitShown && screen.copy(mainTop) == mainShown;
        });
        Keep(screen, QStringLiteral("alive-") + QString::fromLatin1(after));
        EXPECT_TRUE(same) << "not repainted after: " << after;
        EXPECT_TRUE(x.Ping(wait, ++stamp)) << "the wait window does not answer a ping after: " << after;
        EXPECT_TRUE(x.Ping(main, ++stamp)) << "the main window does not answer a ping after: " << after;
    };
    shownAgain("start");

    // Partly off the screen, then back where it was.
    const QPoint home = waitClient.topLeft();
    const auto moveClient = [&](QPoint to) {
        // xdotool places the frame or the window inside it, as the window
        // manager reads the request: the second try corrects by the offset.
        QPoint request = to;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QPoint before = Session->Client(wait).topLeft();
            Session->Run("xdotool",
                         {"windowmove", wait, QString::number(request.x()), QString::number(request.y())});
            if (Poll([&] { return Session->Client(wait).topLeft() != before; }, 5000) &&
                Session->Client(wait).topLeft() == to)
                return true;
            request += to - Session->Client(wait).topLeft();
        }
        return Session->Client(wait).topLeft() == to;
    };
    ASSERT_TRUE(moveClient(QPoint(-200, -60)))
        << Session->Client(wait).x() << "," << Session->Client(wait).y();
    ASSERT_TRUE(moveClient(home));
    shownAgain("moved");

    // Minimised and restored.
    Session->Run("xdotool", {"windowminimize", "--sync", wait});
    ASSERT_TRUE(Poll([&] {
        return Session->Property(wait, "_NET_WM_STATE").contains("_NET_WM_STATE_HIDDEN");
    })) << "the window manager does not minimise the wait window";
    Session->Run("xdotool", {"windowactivate", "--sync", wait});
    shownAgain("restored");

    // Covered by another window, then uncovered.
    const QRect both = waitFrame.united(mainClient);
    x.Cover(both, 0xff00ff);
    ASSERT_TRUE(Poll([&] {
        const QImage covered = Session->Screen().copy(both);
        return Uniform(covered) && covered.pixel(0, 0) == qRgb(255, 0, 255);
    })) << "the covering window never showed";
    x.Uncover();
    shownAgain("uncovered");

    // Another workspace, and back.
    Session->Run("xdotool", {"set_desktop", "1"});
    ASSERT_TRUE(Poll([&] { return Session->FindWindow(QStringLiteral("^En cours$"), 0).isEmpty(); }));
    Session->Run("xdotool", {"set_desktop", "0"});
    shownAgain("workspace");

    ASSERT_EQ(Session->FindWindow(QStringLiteral("^En cours$"), 0), wait)
        << "the run ended before the checks: give it more persons";
    StopRun(db, persons);
}

// The store's message window at start-up (the install directory stored with
// the wrong kind): centred, drawn, with a title bar alone; its OK button
// closes it and the main window opens.
TEST_F(RealWindowManager, TheMessageWindowIsCentredWithATitleBarAlone)
{
    TRegistry registry;
    registry.SetRootKey(TRootKey::CurrentUser);
    ASSERT_TRUE(registry.OpenKey(RegistryKeyPath(), true));
    registry.WriteInteger(QStringLiteral("InstallPath"), 1);
    registry.CloseKey();
    FbTestDatabase db("message");
    Configure(db);
    StartProgram();

    const QString window = Session->FindWindow(QStringLiteral("^VerbaneCSv2$"));
    ASSERT_FALSE(window.isEmpty());
    const QRect client = Session->Client(window);
    const QRect frame = Session->Frame(window);
    const QImage picture = Poll([&] {
        const QImage s = Session->Screen().copy(client);
        return DarkPixels(s) > 100 ? s : QImage();
    });
    Keep(Session->Screen().copy(frame), QStringLiteral("message-window"));
    EXPECT_FALSE(picture.isNull()) << "the message window shows no text";
    EXPECT_EQ(client.size(), QSize(390, 207));
    ExpectCentred(frame, Session->ScreenSize(), "message window");
    EXPECT_EQ(Session->Property(window, "_MOTIF_WM_HINTS"), TitleBarAlone);

    // BtnOK: at 145,174, 75 x 25.
    Session->Run("xdotool", {"mousemove", "--window", window, "182", "186", "click", "1"});
    const QString main = Session->FindWindow(QStringLiteral("^Création des portes monnaies resto$"));
    ASSERT_FALSE(main.isEmpty());
    CloseMainWindow(main);
}

// At a scale factor of 2 (a high-density screen) each window is laid out as
// at 1 with twice the pixels, drawn whole: the message window at start-up,
// the main window, the wait window during the run.
TEST_F(RealWindowManager, AtScaleTwoEachWindowHasTwiceThePixels)
{
    // A screen of 1024 x 768 at 1: the main window's stored place stays on it.
    XSession large(QSize(2048, 1536));
    const QString fault = large.Start();
    ASSERT_TRUE(fault.isEmpty()) << fault.toStdString();
    struct Swap
    {
        XSession* shared;
        ~Swap() { Session = shared; }
    } swap{std::exchange(Session, &large)};

    TRegistry registry;
    registry.SetRootKey(TRootKey::CurrentUser);
    ASSERT_TRUE(registry.OpenKey(RegistryKeyPath(), true));
    registry.WriteInteger(QStringLiteral("InstallPath"), 1);
    registry.CloseKey();
    constexpr int persons = 100000; // the run is stopped once looked at
    FbTestDatabase db("echelle");
    db.SetParameters("2024", "2");
    db.AddPersons(1, persons);
    Configure(db);
    QProcessEnvironment env = Session->Environment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    FProgram.setProcessEnvironment(env);
    FProgram.start(windowProgram(), {});
    ASSERT_TRUE(FProgram.waitForStarted());

    // Its pixels once drawn: text, but not a window left black.
    const auto shown = [&](const QString& window, const char* name) {
        const QRect client = Session->Client(window);
        const QImage picture = Poll([&] {
            const QImage inside = Session->Screen().copy(client);
            const int dark = DarkPixels(inside);
            return dark > 100 && dark < inside.width() * inside.height() / 4 ? inside : QImage();
        });
        Keep(Session->Screen().copy(Session->Frame(window)),
             QStringLiteral("scale2-") + QString::fromLatin1(name));
        EXPECT_FALSE(picture.isNull()) << name << " shows no text";
        return client;
    };

    const QString message = Session->FindWindow(QStringLiteral("^VerbaneCSv2$"));
    ASSERT_FALSE(message.isEmpty());
    EXPECT_EQ(shown(message, "message-window").size(), QSize(780, 414));
    Session->Run("xdotool", {"mousemove", "--window", message, "364", "372", "click", "1"});

    const QString main = Session->FindWindow(QStringLiteral("^Création des portes monnaies resto$"));
    ASSERT_FALSE(main.isEmpty());
    EXPECT_EQ(shown(main, "main-window").size(), QSize(944, 536));
    Session->Run("xdotool", {"mousemove", "--window", main, "472", "56", "click", "1"});

    const QString wait = Session->FindWindow(QStringLiteral("^En cours$"));
    ASSERT_FALSE(wait.isEmpty());
    const QRect waitClient = shown(wait, "wait-window");
    EXPECT_EQ(waitClient.size(), QSize(656, 210));
    const QImage inside = Session->Screen().copy(waitClient);
    EXPECT_EQ(DarkPixels(inside.copy(0, 90, inside.width(), inside.height() - 90)), 0)
        << "the wait window is not drawn whole";
    ASSERT_FALSE(Session->FindWindow(QStringLiteral("^En cours$"), 0).isEmpty())
        << "the run ended before the checks: give it more persons";
    StopRun(db, persons);
}

// What a screen reader reads, through the desktop's accessibility bus: each
// window and control with its role and a name. The message window at
// start-up, the main window, and the wait window while the job runs (read
// during the run, which answers between two persons).
TEST_F(RealWindowManager, AScreenReaderReadsEachWindow)
{
    const QString walker =
        qEnvironmentVariable("VCS_SOURCE_DIR") + QStringLiteral("/tests/app/accessible_tree.py");
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {"-c", "import pyatspi"});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0 ||
        QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "pas de bus d'accessibilité ici (paquets dbus, at-spi2-core, python3-pyatspi)";

    // A session bus of the test's own; the accessibility bus starts from it.
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus.waitForStarted());
    const QString address = Poll([&] {
        bus.waitForReadyRead(100);
        return QString::fromUtf8(bus.readLine()).trimmed();
    });
    ASSERT_FALSE(address.isEmpty());
    struct BusEnd
    {
        QProcess& bus;
        ~BusEnd()
        {
            bus.terminate();
            bus.waitForFinished(5000);
        }
    } busEnd{bus};
    QProcessEnvironment env = Session->Environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    const auto tree = [&] {
        QProcess reader;
        reader.setProcessEnvironment(env);
        reader.start(QStringLiteral("/usr/bin/python3"), {walker, QStringLiteral("CreationPortesMonnaies")});
        if (!reader.waitForFinished(120000)) {
            reader.kill();
            reader.waitForFinished();
        }
        return QString::fromUtf8(reader.readAllStandardOutput());
    };
    const auto readsWith = [&](const QStringList& lines) {
        return Poll([&] {
            const QString seen = tree();
            for (const QString& line : lines)
                if (!seen.contains(line))
                    return QString();
            return seen;
        });
    };

    TRegistry registry;
    registry.SetRootKey(TRootKey::CurrentUser);
    ASSERT_TRUE(registry.OpenKey(RegistryKeyPath(), true));
    registry.WriteInteger(QStringLiteral("InstallPath"), 1);
    registry.CloseKey();
    constexpr int persons = 100000; // the run is stopped once read
    FbTestDatabase db("lecteur");
    db.SetParameters("2024", "2");
    db.AddPersons(1, persons);
    Configure(db);
    FProgram.setProcessEnvironment(env);
    FProgram.start(windowProgram(), {});
    ASSERT_TRUE(FProgram.waitForStarted());

    const QString message = Session->FindWindow(QStringLiteral("^VerbaneCSv2$"));
    ASSERT_FALSE(message.isEmpty());
    const QString messageTree = readsWith({"dialog | VerbaneCSv2", "push button | OK"});
    EXPECT_TRUE(QRegularExpression(QStringLiteral("label \\| \\S")).match(messageTree).hasMatch())
        << messageTree.toStdString();
    // BtnOK: at 145,174, 75 x 25.
    Session->Run("xdotool", {"mousemove", "--window", message, "182", "186", "click", "1"});

    const QString main = Session->FindWindow(QStringLiteral("^Création des portes monnaies resto$"));
    ASSERT_FALSE(main.isEmpty());
    const QString mainTree =
        readsWith({"frame | Création des portes monnaies resto",
                   "push button | Création des portes monnaies resto", "text | Erreurs"});
    EXPECT_FALSE(mainTree.isEmpty()) << tree().toStdString();

    Session->Run("xdotool", {"mousemove", "--window", main, "236", "28", "click", "1"});
    ASSERT_FALSE(Session->FindWindow(QStringLiteral("^En cours$")).isEmpty());
    const QString waitTree = readsWith({"dialog | En cours", "label | Veuillez patienter..."});
    EXPECT_FALSE(waitTree.isEmpty()) << tree().toStdString();
    ASSERT_FALSE(Session->FindWindow(QStringLiteral("^En cours$"), 0).isEmpty())
        << "the run ended before the wait window was read: give it more persons";
    StopRun(db, persons);
}

// The windows carry the program's own icon, and the program and its menu
// entry name each other: the entry's StartupWMClass is the windows' class.
TEST_F(RealWindowManager, TheWindowsCarryTheProgramsIconAndItsMenuEntrysClass)
{
    TRegistry registry;
    registry.SetRootKey(TRootKey::CurrentUser);
    ASSERT_TRUE(registry.OpenKey(RegistryKeyPath(), true));
    registry.WriteInteger(QStringLiteral("InstallPath"), 1);
    registry.CloseKey();
    FbTestDatabase db("icone");
    Configure(db);
    StartProgram();
    XClient x(Session->Display());
    ASSERT_TRUE(x.Connected());
    const QImage drawn = QImage(qEnvironmentVariable("VCS_BUILD_DIR") + QStringLiteral("/app/icons/48.png"))
                             .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(drawn.isNull());
    // The same picture, up to the rounding of a premultiplied copy on the way.
    const auto carriesTheIcon = [&](const QString& window) {
        const QImage expected = drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (const QImage& icon : x.Icons(window)) {
            if (icon.size() != drawn.size())
                continue;
            const QImage offered = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < offered.height(); ++y)
                for (int x = 0; x < offered.width(); ++x) {
                    const QRgb a = offered.pixel(x, y), b = expected.pixel(x, y);
                    if (std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2 ||
                        std::abs(qBlue(a) - qBlue(b)) > 2 || std::abs(qAlpha(a) - qAlpha(b)) > 2)
                        return false;
                }
            return true;
        }
        return false;
    };
    const QString entry = QString::fromUtf8(
        TestFiles::readBytes(qEnvironmentVariable("VCS_SOURCE_DIR") +
                             QStringLiteral("/packaging/verbanecsv2-portes-monnaies.desktop")));
    const QRegularExpressionMatch wmClass =
        QRegularExpression(QStringLiteral("(?m)^StartupWMClass=(.+)$")).match(entry);
    ASSERT_TRUE(wmClass.hasMatch()) << entry.toStdString();

    const QString message = Session->FindWindow(QStringLiteral("^VerbaneCSv2$"));
    ASSERT_FALSE(message.isEmpty());
    EXPECT_TRUE(carriesTheIcon(message));
    Session->Run("xdotool", {"mousemove", "--window", message, "182", "186", "click", "1"});
    const QString main = Session->FindWindow(QStringLiteral("^Création des portes monnaies resto$"));
    ASSERT_FALSE(main.isEmpty());
    EXPECT_TRUE(carriesTheIcon(main));
    // WM_CLASS = "instance", "class"
    const QStringList names = Session->Property(main, "WM_CLASS").remove(u'"').split(QStringLiteral(", "));
    ASSERT_EQ(names.size(), 2) << Session->Property(main, "WM_CLASS").toStdString();
    EXPECT_EQ(names[1], wmClass.captured(1).trimmed());
    CloseMainWindow(main);
}

// Without any display the program says so in French, names the program that
// runs without windows, and ends with 2 instead of aborting.
TEST(WindowProgram, WithoutADisplayItSaysSoAndExitsWithTwo)
{
    ASSERT_TRUE(QFileInfo(windowProgram()).isExecutable()) << windowProgram().toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(windowProgram(), {});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 2);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(err.contains(NoDisplayMessage("CreationPortesMonnaies"))) << err.toStdString();
    EXPECT_FALSE(err.contains("qt.qpa")) << err.toStdString();
}
