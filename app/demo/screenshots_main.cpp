#include "app/Application.h"
#include "app/DesktopIdentity.h"
#include "app/Form2.h"
#include "app/Startup.h"
#include "app/demo/DemoDatabase.h"
#include "app/demo/DemoInstallation.h"
#include "config/VerbaneCSv2Ini.h"
#include "controls/Controls.h"
#include "controls/ModalSeam.h"
#include "controls/WindowSystem.h"
#include "db/EngineEnvironment.h"
#include "files/Registry.h"
#include "files/WinPath.h"
#include "ui/FMemoInfo.h"
#include "ui/Progress.h"
#include "ui/ShowMessageForm.h"
#include "ui/SkinUnit.h"
#include "ui/StyleSheetSkin.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <memory>

// Pictures of every window of the kit, frame and title included, taken on a
// real run in a throw-away installation, once in the platform's look and once
// with the suite's skin attached: the message window (shown by the
// configuration store when the install directory in the registry has the wrong
// kind), the wait window while the job runs, and again after it was moved
// partly off the screen and back and after it was minimised and restored
// during the run (the job lets it repaint), the final message, the main window
// after a run with errors, and the information memo window (through the
// message window's help button). Run it on an X display with a window manager
// (tools/screenshots.sh does). On a Wayland compositor the pictures are of the
// whole screen, taken by weston-screenshooter, their names starting with
// "wayland-": a window there knows neither its place nor the screen.
namespace {

QString outputDir;
QString prefix; // "" or "wayland-"
QString suffix; // "" or "-habille"
QStringList saved;
QStringList wanted;

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QRect frameOf(QWidget* window)
{
    return window->frameGeometry();
}

void save(const QImage& picture, const QString& name)
{
    const QString path = QDir(outputDir).filePath(prefix + name + suffix + QStringLiteral(".png"));
    wanted << path;
    if (!picture.isNull() && picture.save(path))
        saved << path;
    else
        std::fprintf(stderr, "impossible d'enregistrer %s\n", qPrintable(path));
}

// The compositor's picture of the whole screen, once the window had the time
// to reach it.
QImage compositorPicture()
{
    const QDeadlineTimer settle(700);
    while (!settle.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(10);
    }
    QTemporaryDir folder;
    QProcess shooter;
    shooter.setWorkingDirectory(folder.path());
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(30000))
        return {};
    const QStringList pictures = QDir(folder.path()).entryList({QStringLiteral("*.png")});
    return pictures.isEmpty() ? QImage() : QImage(folder.filePath(pictures.first()));
}

// The window as the screen shows it, with the frame the window manager drew.
// Grabbed from the screen itself, so what was never drawn shows as such.
void picture(QWidget* window, const QString& name, bool mayWait = true)
{
    if (!window)
        return;
    if (onWayland()) {
        save(compositorPicture(), name);
        return;
    }
    if (mayWait) {
        WindowSystem::WaitUntilOnScreen(window, 3000);
        // The frame's size comes from the window manager a moment after the window appears.
        const QDeadlineTimer deadline(2000);
        while (frameOf(window) == window->geometry() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            QThread::msleep(10);
        }
    }
    const QRect frame = frameOf(window);
    save(window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
         name);
}

// What the operator may do to the wait window while the job runs, one step
// per tick of a timer: the job lets the timer run between two persons, and the
// pictures show what the job's own event processing painted meanwhile.
class WaitWindowTour : public QObject
{
public:
    WaitWindowTour()
    {
        FTimer.setInterval(50);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Step(); });
        FTimer.start();
    }

private:
    void Step()
    {
        QWidget* wait = FProgress.data();
        if (!wait || !wait->isVisible())
            return;
        if (FPause > 0) {
            --FPause;
            return;
        }
        switch (FStep) {
        case 0:
            picture(wait, QStringLiteral("wait-window"), false);
            if (onWayland()) // a Wayland window is placed by the compositor only
                FTimer.stop();
            FHome = wait->pos();
            wait->move(-150, -40);
            ++FStep;
            break;
        case 1:
            if (wait->pos() != FHome) {
                wait->move(FHome);
                ++FStep;
            }
            break;
        case 2:
            if (wait->pos() == FHome) {
                FPause = 10;
                ++FStep;
            }
            break;
        case 3:
            picture(wait, QStringLiteral("wait-window-moved"), false);
            wait->showMinimized();
            ++FStep;
            break;
        case 4:
            if (wait->isMinimized()) {
                wait->showNormal();
                ++FStep;
            }
            break;
        case 5:
            if (!wait->isMinimized() && wait->windowHandle()->isExposed()) {
                FPause = 10;
                ++FStep;
            }
            break;
        default:
            picture(wait, QStringLiteral("wait-window-restored"), false);
            FTimer.stop();
            break;
        }
    }

    QTimer FTimer;
    int FStep = 0;
    int FPause = 0;
    QPoint FHome;
};

// A modal window: pictured, then answered with its OK button.
void pictureAndAnswer(QDialog& dialog, const QString& name)
{
    picture(&dialog, name);
    if (auto* window = qobject_cast<TShowMessageForm*>(&dialog))
        window->BtnOK->click();
    else if (auto* box = qobject_cast<QMessageBox*>(&dialog))
        box->button(QMessageBox::Ok)->click();
    else
        dialog.accept();
}

void prepareInstallation()
{
    // Enough persons for a run of a few seconds, during which the wait window
    // is moved and minimised.
    DemoDatabase::Population population;
    population.persons = 3000;
    DemoInstallation::Prepare(population);
    // Some persons are refused by the database, so the error list fills.
    DemoDatabase::Exec(
        WinPath::toHost(DefaultDatabaseFile()),
        {QStringLiteral("create exception INDIVIDU_PARTI 'Individu parti : pas de porte monnaie'"),
         QStringLiteral(
             "create trigger REFUSE_PARTIS for PORTE_MONNAIE before insert as begin "
             "if (new.individu <= 24 and mod(new.individu, 7) = 0) then exception INDIVIDU_PARTI; end"),
         QStringLiteral("grant usage on exception INDIVIDU_PARTI to public")});
    // The install directory stored with the wrong kind: the store says so in
    // its message window and goes on with the default.
    TRegistry registry;
    registry.SetRootKey(TRootKey::CurrentUser);
    registry.OpenKey(RegistryKeyPath(), true);
    registry.WriteInteger(QStringLiteral("InstallPath"), 1);
    registry.CloseKey();
}

// One run of the program's windows in a fresh installation.
bool takePictures()
{
    QTemporaryDir root;
    if (!root.isValid())
        return false;
    qputenv("VERBANECSV2_ROOT", root.path().toLocal8Bit());
    try {
        prepareInstallation();
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return false;
    }

    TApplication application;
    application.SetTitle(QStringLiteral("Creationportesmonnaies")); // the window program's
    application.Initialize();
    ModalSeam::queue([](QDialog& dialog) { pictureAndAnswer(dialog, QStringLiteral("message-window")); });
    Startup::CreateConnectionModule(application);
    TForm2* form = Startup::CreateMainWindow(application);
    Startup::CreateProgressWindow(application);
    form->Show();
    WindowSystem::WaitUntilOnScreen(form, 3000);

    // The wait window while the job runs, moved and minimised meanwhile.
    std::unique_ptr<WaitWindowTour> tour = std::make_unique<WaitWindowTour>();
    ModalSeam::queue([](QDialog& dialog) { pictureAndAnswer(dialog, QStringLiteral("final-message")); });
    form->Button1->click();
    tour.reset();
    picture(form, QStringLiteral("main-window"));

    // The memo window, through a message window's help button.
    ModalSeam::queue([](QDialog& dialog) {
        auto& message = dynamic_cast<TShowMessageForm&>(dialog);
        ModalSeam::queue([](QDialog& memo) {
            picture(&memo, QStringLiteral("memo-window"));
            dynamic_cast<TFMemoInfo&>(memo).Button1->click();
        });
        message.btnAides->click();
        message.BtnOK->click();
    });
    TShowMessageForm message;
    message.SetMessageText(QStringLiteral("Les portes monnaies de l'année sont créés."));
    message.SetHelpText(QStringLiteral(
        "Création des portes monnaies resto\r\n\r\n"
        "Chaque individu sans porte monnaie en reçoit deux : un pour le sous-service 1 et un pour le "
        "sous-service 2, pour l'année et le trimestre en cours.\r\n"
        "Les insertions refusées par la base sont listées dans la fenêtre principale.\r\n"
        "Le bouton « Enregistrer dans un fichier » garde ce texte dans un fichier."));
    message.btnAides->SetVisible(true);
    message.SetSkin(SkinUnit::SkinObject());
    message.ShowModal();
    return ModalSeam::pending() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    EngineEnvironment::PrepareLockFolder();
    QApplication qapp(argc, argv);
    EngineEnvironment::UseUtf8Characters();
    DesktopIdentity::Apply();
    outputDir = QCoreApplication::arguments().value(1, QStringLiteral("."));
    if (onWayland())
        prefix = QStringLiteral("wayland-");
    QDir().mkpath(outputDir);

    bool ok = takePictures();

    // The same windows in the suite's skin.
    std::unique_ptr<TStyleSheetSkin> skin;
    try {
        skin = std::make_unique<TStyleSheetSkin>(TStyleSheetSkin::ShippedSkinFile());
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    SkinUnit::SetSkinObject(skin.get());
    SkinUnit::SetSkinEnabled(true);
    suffix = QStringLiteral("-habille");
    ok = takePictures() && ok;
    SkinUnit::SetSkinEnabled(false);
    SkinUnit::SetSkinObject(nullptr);

    for (const QString& path : saved)
        std::printf("%s\n", qPrintable(path));
    // Each window in both looks, and on X the wait window's tour too.
    const int expected = onWayland() ? 10 : 14;
    if (wanted.size() != expected)
        std::fprintf(stderr, "%lld images prises sur %d : la course a fini trop tôt ?\n",
                     qlonglong(wanted.size()), expected);
    return ok && saved.size() == expected && wanted.size() == expected ? 0 : 1;
}
