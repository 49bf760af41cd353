#pragma once

#include "controls/Control.h"

#include <QCloseEvent>
#include <QDialog>

// Modal results.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon : unsigned { biSystemMenu = 0x1, biMinimize = 0x2, biMaximize = 0x4, biHelp = 0x8 };
using TBorderIcons = unsigned;
enum TFormStyle { fsNormal, fsStayOnTop };
enum TPosition { poDesigned, poScreenCenter, poDesktopCenter, poOwnerFormCenter };

class TSizeConstraints
{
public:
    int MinWidth = 0;
    int MinHeight = 0;
    int MaxWidth = 0; // 0: no limit
    int MaxHeight = 0;

    QSize Apply(QSize outer) const;
};

// A window. Width, Height, Left and Top are the outer frame's, as the framework
// counts them; ClientWidth and ClientHeight the inner area. Qt's own size is the
// inner area, and the frame is a fixed allowance of the border style (the
// classic frame: 3 pixels for a fixed border and a 19-pixel caption bar, 15
// for a tool window; a sizeable window 8 pixels and a 22-pixel caption bar),
// so the numbers do not depend on the
// window manager. Constraints hold the outer size.
class TForm : public QDialog, public TControl
{
    Q_OBJECT
public:
    // The owner destroys the window with itself. A window owner is also the Qt
    // parent; a widget cannot have another kind of parent, so any other owner
    // (the application object, a module) holds the window without being its
    // QObject parent, and the application's windows go in its clean-up.
    explicit TForm(QObject* owner = nullptr, const QString& name = QString());
    ~TForm() override;

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& caption) { setWindowTitle(caption); }

    int Left() const override { return x(); }
    int Top() const override { return y(); }
    int Width() const override { return width() + FrameSize().width(); }
    int Height() const override { return height() + FrameSize().height(); }
    void SetBounds(int left, int top, int width, int height) override;
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }
    void SetClientWidth(int v) { SetWidth(v + FrameSize().width()); }
    void SetClientHeight(int v) { SetHeight(v + FrameSize().height()); }
    QSize FrameSize() const;

    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle style);
    TBorderIcons BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons icons);
    TFormStyle FormStyle() const { return FFormStyle; }
    void SetFormStyle(TFormStyle style);
    // The program's main window is an ordinary window of the desktop (its own
    // entry in a task bar), the other windows dialogs. With a dialog for main
    // window, Qt's X platform leaves a second window shown at a scale factor
    // other than 1 unpainted until it is moved.
    bool MainWindow() const { return FMainWindow; }
    void SetMainWindow(bool main);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition position) { FPosition = position; }
    const TSizeConstraints& Constraints() const { return FConstraints; }
    void SetConstraints(const TSizeConstraints& constraints);

    int ModalResult() const { return FModalResult; }
    // In a modal show, a non-zero result ends the show through the close
    // path once the current event has been handled.
    void SetModalResult(int result);
    bool Modal() const { return FModalShowing; }

    // Shows the window modally through ModalSeam and returns the modal result.
    int ShowModal();
    // Shows the window without waiting.
    void Show();
    // A close request: CloseQuery, then FormClose, which may refuse it.
    void Close();

protected:
    // OnShow: runs in Show and ShowModal before the window appears; an error
    // leaving it reaches the caller of Show or ShowModal.
    virtual void FormShow() {}
    // OnClose: set the action to caNone to refuse the close.
    virtual void FormClose(TCloseAction& Action) { Q_UNUSED(Action); }
    virtual bool CloseQuery() { return true; }

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    void done(int result) override;
    void accept() override;
    void reject() override;

private:
    void ApplyWindowFlags();
    void ApplySizeLimits();
    void PlaceOnScreen();
    void RequestFrame();
    void CloseModal();
    void DoClose(TCloseAction& action);

    TBorderStyle FBorderStyle = bsSizeable;
    TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
    TFormStyle FFormStyle = fsNormal;
    bool FMainWindow = false;
    TPosition FPosition = poDesigned;
    TSizeConstraints FConstraints;
    int FModalResult = mrNone;
    bool FModalShowing = false;
    bool FCloseQueued = false;
    bool FClosing = false;
};
