#include "app/WindowApplication.h"
#include "config/VerbaneCSv2Ini.h"
#include "platform/Cp1252.h"
#include "platform/Registry.h"
#include "platform/WinPath.h"
#include "support/FbTestDatabase.h"
#include "support/TempRoot.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <ostream>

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
    ~XSession()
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

    // Empty when the session runs; otherwise what went wrong.
    QString Start()
    {
        FServer.start(QStringLiteral("Xvfb"),
                      {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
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
        FWindowManager.start(QStringLiteral("openbox"), {});
        if (!FWindowManager.waitForStarted())
            return QStringLiteral("openbox ne démarre pas");
        const bool managed = Poll([&] {
            return Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
        });
        return managed ? QString() : QStringLiteral("openbox ne gère pas l'affichage");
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

    QSize ScreenSize() const { return {1024, 768}; }

private:
    QString FDisplay;
    QProcess FServer;
    QProcess FWindowManager;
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
        PressKey(window, "alt+F4");
        EXPECT_TRUE(FProgram.waitForFinished(60000));
        EXPECT_EQ(FProgram.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(FProgram.exitCode(), 0) << FProgram.readAllStandardError().toStdString();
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
