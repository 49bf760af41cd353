#pragma once

#include "base/Strings.h"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

// The window framework's control kinds, as small Qt classes. Each keeps the
// framework's geometry model: Left/Top/Width/Height relative to the parent,
// Anchors and Align applied whenever the parent's size changes, and the
// kind tests the system relies on (a panel is a TPanel, not any QFrame).
//
// Geometry rules, as the framework applies them:
//  - aligned children (alTop, alBottom, alLeft, alRight, alClient) take bands
//    of the parent's client area in that order; hidden ones take none;
//  - other children follow their anchors: anchored left and right they stretch,
//    right only they keep their distance to the right edge, neither they keep
//    their centre in proportion (the same vertically);
//  - the anchor distances are those of the last explicit SetBounds, so a
//    parent gets its design size before its children are placed.

enum TAnchorKind : unsigned { akLeft = 0x1, akTop = 0x2, akRight = 0x4, akBottom = 0x8 };
using TAnchors = unsigned;
inline constexpr TAnchors akAll = akLeft | akTop | akRight | akBottom;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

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
enum TBevelCut { bvNone, bvLowered, bvRaised };

using TNotifyEvent = std::function<void(QObject* Sender)>;

// The part every control shares, mixed into each Qt class below.
class TControl
{
public:
    virtual ~TControl() = default;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    QWidget* Widget() const { return FWidget; }
    QString Name() const { return FWidget->objectName(); }

    virtual int Left() const { return FWidget->x(); }
    virtual int Top() const { return FWidget->y(); }
    virtual int Width() const { return FWidget->width(); }
    virtual int Height() const { return FWidget->height(); }
    virtual void SetBounds(int left, int top, int width, int height);
    void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
    void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
    void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
    void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }

    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors anchors);
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign align);
    int Tag() const { return FTag; }
    void SetTag(int tag) { FTag = tag; }

    // The control's own visibility flag (a control of a hidden window is still Visible).
    bool Visible() const { return !FWidget->isHidden(); }
    void SetVisible(bool visible) { FWidget->setVisible(visible); }
    bool Enabled() const { return FWidget->isEnabled(); }
    void SetEnabled(bool enabled) { FWidget->setEnabled(enabled); }

    // Places the children again for the control's present size.
    void AlignControls();
    // While a window is being built its children are placed once, at the end,
    // from their design positions (the framework does so when loading a form).
    void DisableAlign() { ++FAlignLevel; }
    void EnableAlign();

protected:
    TControl(QWidget* self, const QString& name);

    // The area that aligned children share.
    virtual QRect AlignRect() const { return FWidget->rect(); }
    // Runs after the generic placement (a radio group arranges its buttons).
    virtual void ArrangeChildren() {}

    // Containers call these from event() and eventFilter(): a resize, a child
    // shown or hidden, lays the children out again.
    void ContainerEvent(QEvent* event);
    void ContainerChildEvent(QObject* child, QEvent* event);
    void NotifyParent();

private:
    void RememberOrigin();
    void PlaceByAnchors();

    struct Origin
    {
        QRect bounds;
        QSize parentSize;
        bool set = false;
    };

    QWidget* FWidget;
    TAnchors FAnchors = akLeft | akTop;
    TAlign FAlign = alNone;
    int FTag = 0;
    Origin FOrigin;
    bool FAligning = false;
    int FAlignLevel = 0;
};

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

class TPanel : public QFrame, public TControl
{
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent, const QString& name = QString());

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut bevel);

protected:
    QRect AlignRect() const override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString FCaption;
    TBevelCut FBevelOuter = bvRaised;
};

class TGroupBox : public QGroupBox, public TControl
{
    Q_OBJECT
public:
    explicit TGroupBox(QWidget* parent, const QString& name = QString());

    QString Caption() const { return title(); }
    void SetCaption(const QString& caption) { setTitle(caption); }

protected:
    QRect AlignRect() const override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class TRadioButton : public QRadioButton, public TControl
{
    Q_OBJECT
public:
    explicit TRadioButton(QWidget* parent, const QString& name = QString());

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);

private:
    QString FCaption;
};

// A group box of radio buttons, one per item, arranged in columns. OnClick runs
// when the operator clicks an item.
class TRadioGroup : public QGroupBox, public TControl
{
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget* parent, const QString& name = QString());

    QString Caption() const { return title(); }
    void SetCaption(const QString& caption) { setTitle(caption); }
    QStringList Items() const { return FItems; }
    void SetItems(const QStringList& items);
    int Columns() const { return FColumns; }
    void SetColumns(int columns);
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int index);
    // The radio button of an item.
    TRadioButton* Buttons(int index) const { return FButtons.value(index); }

    TNotifyEvent OnClick;

protected:
    QRect AlignRect() const override;
    void ArrangeChildren() override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ButtonClick(int index);
    void UpdateChecks();

    QStringList FItems;
    QList<TRadioButton*> FButtons;
    int FColumns = 1;
    int FItemIndex = -1;
};

// A push button. A click first hands its ModalResult (when not mrNone) to its
// window, then runs OnClick.
class TButton : public QPushButton, public TControl
{
    Q_OBJECT
public:
    explicit TButton(QWidget* parent, const QString& name = QString());

    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int result) { FModalResult = result; }

    TNotifyEvent OnClick;

private:
    void Clicked();

    int FModalResult = mrNone;
};

class TCheckBox : public QCheckBox, public TControl
{
    Q_OBJECT
public:
    explicit TCheckBox(QWidget* parent, const QString& name = QString());

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);

private:
    QString FCaption;
};

// The single-line edit.
class TEdit : public QLineEdit, public TControl
{
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent, const QString& name = QString());

    QString Text() const { return text(); }
    void SetText(const QString& value) { setText(value); }
};

class TLabel : public QLabel, public TControl
{
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent, const QString& name = QString());

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);

private:
    QString FCaption;
};

// The skin engine's label: a text label of our own, wrapping its caption.
class TSkinLabel : public QLabel, public TControl
{
    Q_OBJECT
public:
    explicit TSkinLabel(QWidget* parent, const QString& name = QString());

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);

private:
    QString FCaption;
};

class TMemo;

// The lines of a memo, read and changed in place in the memo's text.
class TMemoStrings : public TStrings
{
public:
    explicit TMemoStrings(QPlainTextEdit* edit) : FEdit(edit) {}

    int Count() const override;
    QString Get(int index) const override;
    void Put(int index, const QString& text) override;
    void Insert(int index, const QString& text) override;
    void Delete(int index) override;
    void Clear() override;
    void SetText(const QString& text) override;

private:
    void CheckIndex(int index, int count) const;
    void KeepLines(int count);

    QPlainTextEdit* FEdit;
};

// The framework's memo: Tab and Shift+Tab move the focus on, as in any other
// control, and Alt with a key is left to the window (it types nothing).
class TMemo : public QPlainTextEdit, public TControl
{
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent, const QString& name = QString());

    TStrings& Lines() { return FLines; }
    const TStrings& Lines() const { return FLines; }
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool readOnly) { setReadOnly(readOnly); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TMemoStrings FLines;
};

// The progress bar keeps its position inside Min..Max, as the framework's does
// (Qt would ignore a value out of range), and never refuses a range: a
// minimum above the maximum moves the maximum with it.
class TProgressBar : public QProgressBar, public TControl
{
    Q_OBJECT
public:
    explicit TProgressBar(QWidget* parent, const QString& name = QString());

    int Min() const { return minimum(); }
    void SetMin(int value);
    int Max() const { return maximum(); }
    void SetMax(int value);
    int Position() const { return value(); }
    void SetPosition(int value);
};

// A timer with the framework's Enabled/Interval model; OnTimer runs on each tick.
// It is created disabled (every timer of the system is).
class TTimer : public QTimer
{
    Q_OBJECT
public:
    explicit TTimer(QObject* owner, const QString& name = QString());

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);
    int Interval() const { return interval(); }
    void SetInterval(int ms);

    TNotifyEvent OnTimer;

private:
    void Update();

    bool FEnabled = false;
};
