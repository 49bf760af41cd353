#include "app/Application.h"

#include "db/DataModule.h"
#include "platform/Controls.h"
#include "platform/EventGuard.h"
#include "platform/Exception.h"
#include "platform/ModalSeam.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

TApplication* Application = nullptr;

QString TitleFromExeName(const QString& exeFileName)
{
    QString name = exeFileName;
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString ErrorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

TApplication::TApplication()
    : FTitle(TitleFromExeName(QFileInfo(QCoreApplication::applicationFilePath()).fileName()))
{
    Application = this;
}

TApplication::~TApplication()
{
    DestroyComponents();
    ApplicationHandleException = nullptr;
    EventGuard::SetHandler(nullptr);
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize()
{
    ApplicationHandleException = [this] { HandleException(); };
    EventGuard::SetHandler([this](const QString& message) { ShowErrorMessage(message); });
}

void TApplication::AddOwned(QObject* component)
{
    if (!component)
        return;
    FComponents.append(QPointer<QObject>(component));
    if (!FMainForm && component->isWidgetType())
        FMainForm = static_cast<QWidget*>(component);
}

void TApplication::DestroyComponents()
{
    while (!FComponents.isEmpty()) {
        QPointer<QObject> component = FComponents.takeLast();
        delete component.data();
    }
}

int TApplication::Run()
{
    int result = 0;
    if (FMainForm) {
        // The loop ends with the main form, not with the last visible window:
        // the hidden progress window must not keep the program alive, nor a
        // message box closing end it.
        const bool quitOnLast = QGuiApplication::quitOnLastWindowClosed();
        QGuiApplication::setQuitOnLastWindowClosed(false);
        FMainForm->installEventFilter(this);
        if (!FTerminated) {
            if (auto* form = qobject_cast<TForm*>(FMainForm.data()))
                form->Show();
            else
                FMainForm->show();
        }
        if (!FTerminated)
            result = QCoreApplication::exec();
        if (FMainForm)
            FMainForm->removeEventFilter(this);
        QGuiApplication::setQuitOnLastWindowClosed(quitOnLast);
    }
    DestroyComponents();
    return result;
}

void TApplication::Terminate()
{
    FTerminated = true;
    // Each close ends one modal loop; a window that refuses its close is left
    // to the loop's end below.
    for (QWidget* modal = QApplication::activeModalWidget(); modal;) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        QWidget* next = QApplication::activeModalWidget();
        if (next == modal)
            break;
        modal = next;
    }
    if (auto* form = qobject_cast<TForm*>(FMainForm.data()))
        EventGuard::Run([form] { form->Close(); });
    else if (FMainForm)
        FMainForm->close();
    QCoreApplication::quit();
}

bool TApplication::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FMainForm && event->type() == QEvent::Hide && !event->spontaneous()) {
        FTerminated = true;
        QCoreApplication::quit();
    }
    return QObject::eventFilter(watched, event);
}

void TApplication::ShowException(const std::exception& error)
{
    const auto* own = dynamic_cast<const Exception*>(&error);
    ShowErrorMessage(own ? own->Message() : QString::fromUtf8(error.what()));
}

void TApplication::ShowErrorMessage(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, FTitle, ErrorBoxText(message), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText); // a database message may hold '<'
    box.setObjectName(QStringLiteral("ErrorBox"));
    ModalSeam::exec(box);
}

void TApplication::HandleException()
{
    try {
        throw;
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(Exception(QStringLiteral("Erreur inconnue")));
    }
}

void TApplication::ShowMessage(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, FTitle, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QStringLiteral("MessageBox"));
    ModalSeam::exec(box);
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents();
}
