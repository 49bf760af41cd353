#include "app/Application.h"

#include "app/KitDialogs.h"
#include "base/Exception.h"
#include "controls/Controls.h"
#include "controls/EventGuard.h"
#include "controls/ModalSeam.h"
#include "db/DataModule.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

TApplication* Application = nullptr;

namespace {

// The system's message boxes. They open in the middle of the screen, as the
// platform's own boxes do (Qt would centre them over the active window), and
// a short message never makes a box narrower than its caption: the title bar
// would cut the application's title to a few letters.
class TMessageBox : public QMessageBox
{
public:
    TMessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons)
        : QMessageBox(icon, title, text, buttons)
    {
        // Room for the title in the window manager's bold font, its icon and
        // buttons; on Wayland the title bar is Qt's own, in a larger font.
        QFont titleFont = font();
        titleFont.setBold(true);
        const bool ownTitleBar = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
        if (ownTitleBar)
            titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
        const int needed = QFontMetrics(titleFont).horizontalAdvance(title) + (ownTitleBar ? 160 : 120);
        if (auto* grid = qobject_cast<QGridLayout*>(layout()))
            grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event); // the box takes its final size here
        if (const QScreen* screen = this->screen()) {
            // The frame of a dialog as the system's windows reckon it: 3-pixel
            // borders and a 19-pixel caption bar. The box now has a window of
            // its own, so it is placed by its inside.
            constexpr int border = 3, caption = 19;
            const QRect area = screen->availableGeometry();
            const int frameLeft = area.x() + (area.width() - width() - 2 * border) / 2;
            const int frameTop = area.y() + (area.height() - height() - 2 * border - caption) / 2;
            move(frameLeft + border, frameTop + border + caption);
        }
    }
};

} // namespace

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
    KitDialogs::Uninstall();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize()
{
    ApplicationHandleException = [this] { HandleException(); };
    EventGuard::SetHandler([this](const QString& message) { ShowErrorMessage(message); });
    KitDialogs::Install();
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
    if (FJobs > 0) {
        FTerminateHeld = true;
        return;
    }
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

void TApplication::EndJob()
{
    if (FJobs > 0 && --FJobs == 0 && FTerminateHeld) {
        FTerminateHeld = false;
        // Once the job's caller is done: an error box it shows meanwhile is
        // then closed like any other modal window.
        QMetaObject::invokeMethod(this, &TApplication::Terminate, Qt::QueuedConnection);
    }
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
    TMessageBox box(QMessageBox::Critical, FTitle, ErrorBoxText(message), QMessageBox::Ok);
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
    TMessageBox box(QMessageBox::NoIcon, FTitle, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QStringLiteral("MessageBox"));
    ModalSeam::exec(box);
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents();
}
