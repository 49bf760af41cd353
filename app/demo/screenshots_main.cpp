#include "app/Application.h"
#include "app/Form2.h"
#include "app/Startup.h"
#include "app/demo/DemoDatabase.h"
#include "app/demo/DemoInstallation.h"
#include "config/VerbaneCSv2Ini.h"
#include "platform/Controls.h"
#include "platform/EngineEnvironment.h"
#include "platform/ModalSeam.h"
#include "platform/Registry.h"
#include "platform/WinPath.h"
#include "platform/WindowSystem.h"
#include "ui/FMemoInfo.h"
#include "ui/Progress.h"
#include "ui/ShowMessageForm.h"
#include "ui/SkinUnit.h"
#include "ui/StyleSheetSkin.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>
#include <cstdio>
#include <memory>

// Pictures of every window of the kit, frame and title included, taken on a
// real run in a throw-away installation, once in the platform's look and once
// with the suite's skin attached: the message window (shown by the
// configuration store when the install directory in the registry has the wrong
// kind), the wait window while the job runs, the final message, the main window
// after a run with errors, and the information memo window (through the
// message window's help button). Run it on an X display with a window manager
// (tools/screenshots.sh does).
namespace {

QString outputDir;
QString suffix; // "" or "-habille"
QStringList saved;

QRect frameOf(QWidget* window)
{
    return window->frameGeometry();
}

void save(const QPixmap& picture, const QString& name)
{
    const QString path = QDir(outputDir).filePath(name + suffix + QStringLiteral(".png"));
    if (!picture.isNull() && picture.save(path))
        saved << path;
    else
        std::fprintf(stderr, "impossible d'enregistrer %s\n", qPrintable(path));
}

// The window as the screen shows it, with the frame the window manager drew.
// Grabbed from the screen itself, so what was never drawn shows as such.
void picture(QWidget* window, const QString& name, bool mayWait = true)
{
    if (!window)
        return;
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
    save(window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()), name);
}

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
    DemoDatabase::Population population;
    population.persons = 24;
    DemoInstallation::Prepare(population);
    // Some persons are refused by the database, so the error list fills.
    DemoDatabase::Exec(
        WinPath::toHost(DefaultDatabaseFile()),
        {QStringLiteral("create exception INDIVIDU_PARTI 'Individu parti : pas de porte monnaie'"),
         QStringLiteral("create trigger REFUSE_PARTIS for PORTE_MONNAIE before insert as begin "
                        "if (mod(new.individu, 7) = 0) then exception INDIVIDU_PARTI; end"),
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

    // The wait window while the job runs: when the job lists its first
    // refused insert. Nothing is processed during the job, so the screen
    // shows what the operator sees then.
    QMetaObject::Connection firstError;
    firstError = QObject::connect(form->Memo1->document(), &QTextDocument::contentsChanged, [&] {
        QObject::disconnect(firstError);
        picture(FProgress.data(), QStringLiteral("wait-window"), false);
    });
    ModalSeam::queue([](QDialog& dialog) { pictureAndAnswer(dialog, QStringLiteral("final-message")); });
    form->Button1->click();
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
    QCoreApplication::setApplicationName(QStringLiteral("CreationPortesMonnaies"));
    outputDir = QCoreApplication::arguments().value(1, QStringLiteral("."));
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
    return ok && saved.size() == 10 ? 0 : 1;
}
