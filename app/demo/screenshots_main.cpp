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
#include "ui/Progress.h"
#include "ui/ShowMessageForm.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

// Pictures of the program's windows, taken on a real run in a throw-away
// installation: the message window (shown by the configuration store when the
// install directory in the registry has the wrong kind), the wait window during
// the click, the final message, and the main window after a run with errors.
namespace {

QString outputDir;
QStringList saved;

void save(QWidget* window, const QString& name)
{
    if (!window)
        return;
    window->repaint();
    QCoreApplication::processEvents();
    const QString path = QDir(outputDir).filePath(name);
    if (window->grab().save(path))
        saved << path;
    else
        std::fprintf(stderr, "impossible d'enregistrer %s\n", qPrintable(path));
}

// A modal window: pictured, then answered with its OK button.
void pictureAndAnswer(QDialog& dialog, const QString& name)
{
    save(&dialog, name);
    if (auto* window = qobject_cast<TShowMessageForm*>(&dialog))
        window->BtnOK->click();
    else if (qobject_cast<QMessageBox*>(&dialog))
        dialog.done(QMessageBox::Ok);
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

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    qputenv("VERBANECSV2_ROOT", root.path().toLocal8Bit());
    EngineEnvironment::PrepareLockFolder();
    QApplication qapp(argc, argv);
    EngineEnvironment::UseUtf8Characters();
    outputDir = QCoreApplication::arguments().value(1, QStringLiteral("."));
    QDir().mkpath(outputDir);

    try {
        prepareInstallation();
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }

    TApplication application;
    application.Initialize();
    ModalSeam::queue([](QDialog& dialog) { pictureAndAnswer(dialog, QStringLiteral("message-window.png")); });
    Startup::CreateConnectionModule(application);
    TForm2* form = Startup::CreateMainWindow(application);
    Startup::CreateProgressWindow(application);
    form->show();
    QCoreApplication::processEvents();

    // The wait window processes events once when it appears: this zero timer
    // runs then, while the job is about to start.
    QTimer::singleShot(0, [] { save(FProgress.data(), QStringLiteral("wait-window.png")); });
    ModalSeam::queue([](QDialog& dialog) { pictureAndAnswer(dialog, QStringLiteral("final-message.png")); });
    form->Button1->click();
    QCoreApplication::processEvents();
    save(form, QStringLiteral("main-window.png"));

    for (const QString& path : saved)
        std::printf("%s\n", qPrintable(path));
    return saved.size() == 4 ? 0 : 1;
}
