/*
 * Tests the window program's start-up path: the connection module, the main window and the
 * progress window are created in that order on a TApplication. Every modal box is caught by the
 * ModalSeam interceptor and recorded instead of shown. The three tests cover a server that cannot
 * be reached, a missing configuration file, and closing the window. For the close, they check the
 * teardown order and what is written back to disk.
 */
#include "app/Application.h"
#include "app/Form2.h"
#include "app/Startup.h"
#include "controls/ModalSeam.h"
#include "db/DBExpressConnection.h"
#include "db/TSQLConnection.h"
#include "files/WinPath.h"
#include "support/TempRoot.h"
#include "ui/Progress.h"

#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Windows-style path; the test reaches the real file through WinPath::toHost.
const QString IniPath = QStringLiteral("C:\\VerbaneCSv2\\VerbaneCSv2.ini");

// One caught dialog: its object name, its window title, and its message text, which stays empty
// when the dialog is not a QMessageBox.
struct Shown
{
    QString objectName;
    QString caption;
    QString text;
};

// Records every modal window instead of showing it, as a headless run would.
class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Emptying and recreating the root keeps one test's configuration and registry files from
        // reaching the next.
        QDir(TestFiles::root()).removeRecursively();
        QDir().mkpath(TestFiles::root());
        // Answering Ok for every dialog lets code that waits on a box go on as if the user had
        // pressed it.
        ModalSeam::setInterceptor([this](QDialog& dialog) -> std::optional<int> {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            FShown.push_back({dialog.objectName(), dialog.windowTitle(), box ? box->text() : QString()});
            return QMessageBox::Ok;
        });
    }
    // The interceptor captures this fixture, so it must not outlive the FShown it writes to.
    void TearDown() override { ModalSeam::setInterceptor(nullptr); }

    static void WriteIni(const QByteArray& text) { TestFiles::writeBytes(WinPath::toHost(IniPath), text); }

    std::vector<Shown> FShown;
};

} // namespace

TEST_F(StartupTest, UnreachableServerOpensTheWindowWithoutErrorAndFailsOnTheFirstClick)
{
    // Port 1 on the loopback: nothing listens there.
    WriteIni("[General]\r\nDBConnect=localhost/1:C:\\VerbaneCSv2\\database\\data.gdb\r\n");
    TApplication application;
    application.SetTitle(QStringLiteral("Creationportesmonnaies"));
    application.Initialize();
    Startup::CreateConnectionModule(application);
    TForm2* form = Startup::CreateMainWindow(application);
    Startup::CreateProgressWindow(application);
    form->show();
    // No box at start: the connection is only tried on the first click, as the Connected check
    // below shows.
    EXPECT_TRUE(FShown.empty());
    EXPECT_EQ(application.MainForm(), form);
    EXPECT_EQ(DBExpressConnection->Database->Params().Values(QStringLiteral("Database")),
              QStringLiteral("localhost/1:C:\\VerbaneCSv2\\database\\data.gdb"));
    EXPECT_FALSE(DBExpressConnection->Database->Connected());

    form->Button1->click();
    // One failed click gives exactly one box, and the memo keeps only its heading line.
    ASSERT_EQ(FShown.size(), 1u);
    EXPECT_EQ(FShown[0].objectName, QStringLiteral("ErrorBox"));
    EXPECT_EQ(FShown[0].caption, QStringLiteral("Creationportesmonnaies"));
    EXPECT_TRUE(FShown[0].text.contains(QStringLiteral("localhost"))) << FShown[0].text.toStdString();
    EXPECT_EQ(form->Memo1->Lines().ToList(), QStringList{QStringLiteral("Erreurs :")});
    EXPECT_TRUE(FProgress.isNull());
}

TEST_F(StartupTest, MissingConfigurationFileIsShownAndStartUpGoesOn)
{
    QDir().mkpath(WinPath::toHost(QStringLiteral("C:\\VerbaneCSv2")));
    TApplication application;
    application.SetTitle(QStringLiteral("Creationportesmonnaies"));
    application.Initialize();
    Startup::CreateConnectionModule(application);
    // The missing file is reported while the connection module is built, before any window exists,
    // and start-up still continues.
    ASSERT_EQ(FShown.size(), 1u);
    EXPECT_EQ(FShown[0].objectName, QStringLiteral("ErrorBox"));
    EXPECT_EQ(FShown[0].caption, QStringLiteral("Creationportesmonnaies"));
    EXPECT_EQ(FShown[0].text, QStringLiteral("le fichier ") + IniPath + QStringLiteral(" n'existe pas."));
    TForm2* form = Startup::CreateMainWindow(application);
    Startup::CreateProgressWindow(application);
    EXPECT_NE(form, nullptr);
    EXPECT_FALSE(FProgress.isNull());
    EXPECT_FALSE(FProgress->isVisible());
    EXPECT_EQ(DBExpressConnection->Database->Params().Values(QStringLiteral("Database")),
              QStringLiteral("localhost:c:\\VerbaneCSv2\\database\\data.gdb"));
    // The store's failed opening left the file with its saved keys.
    EXPECT_TRUE(QFile::exists(WinPath::toHost(IniPath)));
}

TEST_F(StartupTest, ClosingTheMainWindowEndsTheLoopAndWritesTheConfigurationBack)
{
    WriteIni("");
    QStringList destroyed;
    {
        TApplication application;
        application.Initialize();
        auto* module = Startup::CreateConnectionModule(application);
        auto* form = Startup::CreateMainWindow(application);
        Startup::CreateProgressWindow(application);
        for (QObject* o : std::initializer_list<QObject*>{module, form, FProgress})
            QObject::connect(o, &QObject::destroyed, [&destroyed, n = o->objectName()] { destroyed << n; });
        // Removing user.reg first means the later check proves that closing wrote it anew.
        QFile::remove(WinPath::root() + QStringLiteral("/user.reg"));
        // Written with debug=1 after start-up, so finding debug=0 at the end shows the close wrote
        // its own values over the file.
        WriteIni("[General]\r\ndebug=1\r\n");
        // A zero-delay timer fires only once Run has started the event loop, so the close happens
        // inside the loop.
        QTimer::singleShot(0, form, [form] {
            EXPECT_TRUE(form->isVisible());
            form->Close();
        });
        EXPECT_EQ(application.Run(), 0);
        EXPECT_TRUE(application.Terminated());
        EXPECT_EQ(DBExpressConnection, nullptr);
        EXPECT_EQ(Form2, nullptr);
        EXPECT_TRUE(FProgress.isNull());
    }
    // Destruction runs in the reverse of creation order: progress window, main form, then
    // connection module.
    EXPECT_EQ(destroyed, (QStringList{"FProgress", "Form2", "DBExpressConnection"}));
    EXPECT_TRUE(TestFiles::readBytes(WinPath::toHost(IniPath)).startsWith("[General]\r\ndebug=0\r\n"));
    EXPECT_TRUE(TestFiles::readBytes(WinPath::root() + QStringLiteral("/user.reg")).contains("InstallPath"));
    EXPECT_TRUE(FShown.empty());
}
