/*
 * Unit tests of the application object: how it derives its title from the executable's name, how
 * it words and shows the error box, in what order it destroys the components it owns, and how
 * Initialize puts the kit's message and reconcile windows behind the seams of the configuration
 * store and the datasets. Each modal window is answered by a handler queued on ModalSeam before
 * the call that opens it, and `ModalSeam::pending()` falling to 0 shows that the window did open
 * and was answered.
 */
#include "app/Application.h"
#include "base/Exception.h"
#include "config/MessageWindow.h"
#include "controls/ModalSeam.h"
#include "db/ReconcileError.h"
#include "db/TClientDataSet.h"
#include "db/TDataSetProvider.h"
#include "ui/ReconcileErrorForm.h"
#include "ui/ShowMessageForm.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <gtest/gtest.h>

// The title is the name up to its first full stop, with only the first character kept as is:
// "PM.Resto.exe" becomes "Pm", and ".hidden", whose full stop comes first, becomes empty.
TEST(ApplicationTitle, FileNameUpToFirstFullStopRestLowerCased)
{
    const struct
    {
        const char* exe;
        const char* title;
    } cases[] = {
        {"CreationPortesMonnaies", "Creationportesmonnaies"},
        {"CreationPortesMonnaies.exe", "Creationportesmonnaies"},
        {"PM.Resto.exe", "Pm"},
        {"éCOLE", "école"},
        {"x", "x"},
        {".hidden", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TitleFromExeName(QString::fromUtf8(c.exe)), QString::fromUtf8(c.title)) << c.exe;
}

// A full stop is added only when the last character sorts after '.': '!' (0x21), ')' (0x29) and
// '\n' come before it and stay as they are, while '3' and 'é' come after it and get one; an empty
// message stays empty.
TEST(ApplicationErrorBox, FullStopAddedOnlyAfterCharactersSortingAfterIt)
{
    const struct
    {
        const char* message;
        const char* shown;
    } cases[] = {
        {"", ""},
        {"Erreur", "Erreur."},
        {"Erreur.", "Erreur."},
        {"Fini !", "Fini !"},
        {"Valeur 3", "Valeur 3."},
        {"Ligne\n", "Ligne\n"},
        {"le fichier C:\\VerbaneCSv2\\VerbaneCSv2.ini n'existe pas",
         "le fichier C:\\VerbaneCSv2\\VerbaneCSv2.ini n'existe pas."},
        {"terminé", "terminé."},
        {"(a,b)", "(a,b)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
}

TEST(ApplicationErrorBox, ModalCriticalBoxCaptionedWithTheTitle)
{
    TApplication app;
    app.SetTitle(QStringLiteral("Creationportesmonnaies"));
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool modal = false;
    // The handler reads the box while it is shown modal, then clicks Ok so that HandleException
    // can return.
    ModalSeam::queue([&](QDialog& dialog) {
        auto& box = static_cast<QMessageBox&>(dialog);
        caption = box.windowTitle();
        text = box.text();
        icon = box.icon();
        modal = box.isModal() && box.isVisible();
        box.button(QMessageBox::Ok)->click();
    });
    // HandleException is called inside the catch handler, where the thrown Exception is still
    // active.
    try {
        throw Exception(QStringLiteral("Connexion refusée"));
    } catch (...) {
        app.HandleException();
    }
    EXPECT_EQ(ModalSeam::pending(), 0);
    EXPECT_EQ(caption, QStringLiteral("Creationportesmonnaies"));
    EXPECT_EQ(text, QStringLiteral("Connexion refusée."));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_TRUE(modal);
}

TEST(Application, DestroysOwnedComponentsLastCreatedFirst)
{
    QStringList destroyed;
    {
        TApplication app;
        for (const char* name : {"module", "form", "progress"}) {
            auto* component = new QObject;
            component->setObjectName(QString::fromLatin1(name));
            QObject::connect(component, &QObject::destroyed,
                             [&destroyed, n = component->objectName()] { destroyed << n; });
            app.AddOwned(component);
        }
    }
    EXPECT_EQ(destroyed, (QStringList{"progress", "form", "module"}));
}

// The configuration store and the datasets show no window of their own; the
// application puts the kit's windows behind their seams, and takes them away
// when it goes.
TEST(Application, InitializeShowsTheLayersRequestsInTheKitWindows)
{
    QString message, caption, dataSet, error;
    TReconcileAction action = raSkip;
    {
        TApplication app;
        app.Initialize();
        ModalSeam::queue([&](QDialog& dialog) {
            auto& window = dynamic_cast<TShowMessageForm&>(dialog);
            message = window.MessageText();
            window.BtnOK->click();
        });
        MessageWindow::Show(QStringLiteral("Impossible de lire la clé"));

        TClientDataSet ds;
        ds.setObjectName(QStringLiteral("Porte"));
        ModalSeam::queue([&](QDialog& dialog) {
            auto& form = dynamic_cast<TReconcileErrorForm&>(dialog);
            caption = form.Caption();
            dataSet = form.DataSetName->Caption();
            error = form.ErrorMessage->toPlainText();
            // The Merge radio item must come back from HandleReconcileError as raMerge.
            form.ActionGroup->SetItemIndex(TReconcileErrorForm::Merge);
            form.BtnOK->click();
        });
        action = ReconcileErrorForm::HandleReconcileError(&ds, ukModify, Exception(QStringLiteral("refus")),
                                                          raSkip);
        EXPECT_EQ(ModalSeam::pending(), 0);
    }
    EXPECT_EQ(message, QStringLiteral("Impossible de lire la clé"));
    EXPECT_EQ(caption, QStringLiteral("Erreur de mise à jour"));
    EXPECT_EQ(dataSet, QStringLiteral("Porte"));
    EXPECT_EQ(error, QStringLiteral("refus"));
    EXPECT_EQ(action, raMerge);

    int windows = 0;
    // The interceptor counts every window that opens; after the application is gone, a call with
    // no dataset must open none and return the action it was given.
    ModalSeam::setInterceptor([&](QDialog&) -> std::optional<int> {
        ++windows;
        return QDialog::Accepted;
    });
    EXPECT_EQ(
        ReconcileErrorForm::HandleReconcileError(nullptr, ukInsert, Exception(QStringLiteral("x")), raCancel),
        raCancel);
    // The interceptor is cleared so that modal windows in later tests are not answered by it.
    ModalSeam::setInterceptor({});
    EXPECT_EQ(windows, 0);
}
