#include "app/Form2.h"

#include "app/Application.h"
#include "app/FailureLine.h"
#include "app/Interrupts.h"
#include "app/RunGuard.h"
#include "app/WalletJob.h"
#include "db/DBExpressConnection.h"
#include "db/TSQLConnection.h"
#include "ui/Progress.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPalette>

TForm2* Form2 = nullptr;

namespace {

// A screen reader names the main window as the program's window, not as a
// dialog (Qt gives every dialog class the dialog role).
QAccessibleInterface* MainWindowAccessible(const QString&, QObject* object)
{
    if (auto* form = qobject_cast<TForm2*>(object))
        return new QAccessibleWidget(form, QAccessible::Window);
    return nullptr;
}

} // namespace

TForm2::TForm2(QObject* owner) : TForm(owner, QStringLiteral("Form2"))
{
    static const bool accessible = (QAccessible::installFactory(MainWindowAccessible), true);
    Q_UNUSED(accessible);
    SetCaption(QStringLiteral("Création des portes monnaies resto"));
    SetMainWindow(true);
    SetBorderStyle(bsSizeable);
    SetBounds(436, 203, Width(), Height());
    SetClientWidth(472);
    SetClientHeight(268);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    Button1 = new TButton(this, QStringLiteral("Button1"));
    Button1->SetBounds(120, 16, 233, 25);
    Button1->SetCaption(QStringLiteral("Création des portes monnaies resto"));
    Button1->OnClick = [this](QObject* Sender) { Button1Click(Sender); };

    Memo1 = new TMemo(this, QStringLiteral("Memo1"));
    Memo1->SetBounds(24, 72, 433, 185);
    Memo1->SetAnchors(akAll);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->Lines().Clear();
    Memo1->Lines().Add(QStringLiteral("Erreurs :"));
    Memo1->setAccessibleName(QStringLiteral("Erreurs"));

    setTabOrder(Button1, Memo1);
}

TForm2::~TForm2()
{
    if (Form2 == this)
        Form2 = nullptr;
}

// The main window has no cancel button: Escape must not close it (and end the
// program), as a dialog's Escape would.
void TForm2::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->ignore();
        return;
    }
    TForm::keyPressEvent(event);
}

void TForm2::Button1Click(QObject* /*Sender*/)
{
    // The wait window keeps the mouse and keyboard from this window during a
    // run, but not an assistive tool's press of the button.
    if (FRunning)
        return;
    // Showing the wait window already lets events through.
    FRunning = true;
    if (Application)
        Application->BeginJob();
    const auto end = [this] {
        FRunning = false;
        CloseProgress();
        if (Application)
            Application->EndJob();
    };
    try {
        Progress::ShowWaitMessageModal(0, QStringLiteral("Veuillez patienter..."));
    } catch (...) {
        end();
        throw;
    }
    // The connection is held for the run only: the embedded engine keeps the
    // file from every other program while it is open.
    TCustomConnection* connection = DBExpressConnection->Database;
    WalletJobHooks hooks;
    hooks.StopRequested = [] { return Interrupts::Received() != 0; };
    // A second signal cuts an insert that waits (on a lock) instead of
    // letting the stop hang on it.
    hooks.CutRequested = [] { return Interrupts::Forced(); };
    hooks.AttemptFailed = [this](const QString& person, int subService, const QString& message) {
        emit FailureListed(FailureLine(person, subService, message));
    };
    const Interrupts::Listener cutter([database = DBExpressConnection->Database](int, int count) {
        if (count >= 2)
            database->CancelStatement();
    });
    // Between two persons the windows repaint when uncovered and answer the
    // window manager, which would otherwise take the program for hung.
    hooks.PersonDone = [](const QString&) { QCoreApplication::processEvents(); };
    WalletJobRun run;
    try {
        RunGuard guard(connection);
        run = CreateMissingWallets(this, connection, Memo1->Lines(), hooks);
    } catch (...) {
        end();
        try {
            connection->Close();
        } catch (...) {
            // the job's own error is the one to show
        }
        throw;
    }
    end();
    connection->Close();
    // A termination signal: the program is ending, nobody would read the box.
    if (run.stopped || Interrupts::Received() != 0)
        return;
    Application->ShowMessage(QStringLiteral("Traitement terminé"));
}
