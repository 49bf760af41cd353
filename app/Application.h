#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>

// The application object: the title shown on the system's message boxes, the
// components it owns (destroyed last created first when it goes), the default
// error box and the message loop. It sits on the QApplication the program made;
// there is one per process, reached through `Application`.
class TApplication : public QObject
{
    Q_OBJECT
public:
    TApplication();
    ~TApplication() override;

    // Hooks the error box into the places where the framework reports errors it
    // catches itself (event handlers, a module's creation handler), and puts
    // the window kit's dialogs behind the seams of the data and configuration
    // layers (KitDialogs).
    void Initialize();

    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& title) { FTitle = title; }

    // Takes ownership: the component is destroyed with the application, after
    // every component added later. The first window added becomes the main form.
    void AddOwned(QObject* component);
    QWidget* MainForm() const { return FMainForm; }

    // Shows the main form and dispatches events until it is closed; the owned
    // components are destroyed on return, as the program ends.
    int Run();
    bool Terminated() const { return FTerminated; }
    // Ends the program as closing its main form does (a termination signal):
    // an open modal window is closed as its close box would, then the main
    // form; the loop ends and the owned components go, writing the
    // configuration back. Before the loop runs, the loop is not started.
    void Terminate();
    // A job runs on the window's thread and lets events through between its
    // steps (the windows repaint, the window manager gets its answers): a
    // termination asked meanwhile waits for its end, the job itself stopping
    // at its next step on a signal. The end of the last job then terminates.
    void BeginJob() { ++FJobs; }
    void EndJob();

    // The default error box: error icon, the title as caption, an OK button.
    void ShowException(const std::exception& error);
    void ShowErrorMessage(const QString& message);
    // Reports the exception being handled (call inside a catch block).
    void HandleException();
    // A plain modal message with an OK button, captioned with the title.
    void ShowMessage(const QString& text);

    void ProcessMessages();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DestroyComponents();

    QString FTitle;
    QList<QPointer<QObject>> FComponents;
    QPointer<QWidget> FMainForm;
    bool FTerminated = false;
    int FJobs = 0;
    bool FTerminateHeld = false;
};

extern TApplication* Application;

// The framework's default title: the executable's file name up to its first
// full stop, every character after the first in lower case.
QString TitleFromExeName(const QString& exeFileName);

// The error box's text: a full stop is added when the message is not empty
// and its last character sorts after the full stop.
QString ErrorBoxText(const QString& message);
