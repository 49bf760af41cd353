#include "controls/Form.h"

#include "base/Exception.h"
#include "controls/EventGuard.h"
#include "controls/ModalSeam.h"
#include "controls/WindowSystem.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <utility>

QSize TSizeConstraints::Apply(QSize outer) const
{
    int w = outer.width(), h = outer.height();
    if (MaxWidth > 0 && w > MaxWidth)
        w = MaxWidth;
    else if (MinWidth > 0 && w < MinWidth)
        w = MinWidth;
    if (MaxHeight > 0 && h > MaxHeight)
        h = MaxHeight;
    else if (MinHeight > 0 && h < MinHeight)
        h = MinHeight;
    return {w, h};
}

namespace {

// Windows owned by the application object. Qt tears its widget machinery down
// before the application object itself is gone, so these are destroyed in the
// application's own clean-up, while widgets can still be deleted.
QList<QPointer<TForm>>& ApplicationWindows()
{
    static QList<QPointer<TForm>> windows;
    return windows;
}

void DestroyApplicationWindows()
{
    const QList<QPointer<TForm>> windows = std::exchange(ApplicationWindows(), {});
    for (const QPointer<TForm>& w : windows)
        delete w.data();
}

} // namespace

TForm::TForm(QObject* owner, const QString& name)
    : QDialog(qobject_cast<QWidget*>(owner)), TControl(this, name)
{
    if (owner && owner == QCoreApplication::instance()) {
        static const bool registered = (qAddPostRoutine(DestroyApplicationWindows), true);
        Q_UNUSED(registered);
        ApplicationWindows().removeAll(QPointer<TForm>());
        ApplicationWindows() << QPointer<TForm>(this);
    } else if (owner && !owner->isWidgetType()) {
        connect(owner, &QObject::destroyed, this, [this] { delete this; });
    }
    ApplyWindowFlags();
}

TForm::~TForm() = default;

QSize TForm::FrameSize() const
{
    constexpr int caption = 19, toolCaption = 15;
    switch (FBorderStyle) {
    case bsNone:
        return {0, 0};
    case bsSingle:
    case bsDialog:
        return {6, 6 + caption};
    case bsSizeable:
        // A sizeable window's frame: 8 pixels each side and a 22-pixel caption
        // bar, so a 472 x 268 inner area is 488 x 306 outside.
        return {16, 38};
    case bsToolWindow:
        return {6, 6 + toolCaption};
    case bsSizeToolWin:
        return {8, 8 + toolCaption};
    }
    return {0, 0};
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    const QSize outer = FConstraints.Apply({width, height});
    const QSize frame = FrameSize();
    const QSize inner(std::max(0, outer.width() - frame.width()),
                      std::max(0, outer.height() - frame.height()));
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    move(left, top);
    resize(inner);
    ApplySizeLimits();
    AlignControls();
}

void TForm::ApplySizeLimits()
{
    const QSize frame = FrameSize();
    if (FBorderStyle == bsSingle || FBorderStyle == bsDialog || FBorderStyle == bsToolWindow ||
        FBorderStyle == bsNone) {
        setFixedSize(size());
        return;
    }
    setMinimumSize(std::max(0, FConstraints.MinWidth - frame.width()),
                   std::max(0, FConstraints.MinHeight - frame.height()));
    setMaximumSize(
        FConstraints.MaxWidth > 0 ? std::max(0, FConstraints.MaxWidth - frame.width()) : QWIDGETSIZE_MAX,
        FConstraints.MaxHeight > 0 ? std::max(0, FConstraints.MaxHeight - frame.height()) : QWIDGETSIZE_MAX);
}

void TForm::SetBorderStyle(TBorderStyle style)
{
    FBorderStyle = style;
    ApplyWindowFlags();
    ApplySizeLimits();
}

void TForm::SetBorderIcons(TBorderIcons icons)
{
    FBorderIcons = icons;
    ApplyWindowFlags();
}

void TForm::SetFormStyle(TFormStyle style)
{
    FFormStyle = style;
    ApplyWindowFlags();
}

void TForm::SetMainWindow(bool main)
{
    FMainWindow = main;
    ApplyWindowFlags();
}

void TForm::SetConstraints(const TSizeConstraints& constraints)
{
    FConstraints = constraints;
    SetBounds(Left(), Top(), Width(), Height());
}

void TForm::ApplyWindowFlags()
{
    Qt::WindowFlags flags = (FMainWindow ? Qt::Window : Qt::Dialog) | Qt::CustomizeWindowHint;
    if (FBorderStyle == bsNone) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::WindowTitleHint;
        if (FBorderIcons & biSystemMenu) {
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            // Dialog and tool frames never carry the minimise and maximise boxes.
            const bool plain = FBorderStyle == bsSingle || FBorderStyle == bsSizeable;
            if (plain && (FBorderIcons & biMinimize))
                flags |= Qt::WindowMinimizeButtonHint;
            if (plain && (FBorderIcons & biMaximize))
                flags |= Qt::WindowMaximizeButtonHint;
            if (FBorderIcons & biHelp)
                flags |= Qt::WindowContextHelpButtonHint;
        }
    }
    if (FFormStyle == fsStayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    if (flags == windowFlags())
        return;
    const bool shown = isVisible();
    setWindowFlags(flags);
    if (shown) {
        RequestFrame();
        show();
    }
}

void TForm::PlaceOnScreen()
{
    if (FPosition == poDesigned)
        return;
    QRect area;
    if (FPosition == poOwnerFormCenter && parentWidget())
        area = parentWidget()->window()->frameGeometry();
    else if (QScreen* s = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    if (area.isEmpty())
        return;
    move(area.x() + (area.width() - Width()) / 2, area.y() + (area.height() - Height()) / 2);
}

// Qt only guesses the frame from its flags: a dialog border would still allow
// resizing, and no border icon asks for a title bar alone. The window manager
// is told exactly what the border style and icons allow.
void TForm::RequestFrame()
{
    if (FBorderStyle == bsNone)
        return;
    using namespace WindowSystem;
    const bool sizeable = FBorderStyle == bsSizeable || FBorderStyle == bsSizeToolWin;
    const bool plain = FBorderStyle == bsSingle || FBorderStyle == bsSizeable;
    const bool menu = FBorderIcons & biSystemMenu;
    unsigned functions = ffMove;
    unsigned decorations = fdBorder | fdTitle;
    if (sizeable) {
        functions |= ffResize;
        decorations |= fdResizeHandles;
    }
    if (menu) {
        functions |= ffClose;
        decorations |= fdMenu;
    }
    if (menu && plain && (FBorderIcons & biMinimize)) {
        functions |= ffMinimize;
        decorations |= fdMinimize;
    }
    if (menu && plain && (FBorderIcons & biMaximize)) {
        functions |= ffMaximize;
        decorations |= fdMaximize;
    }
    WindowSystem::RequestFrame(this, functions, decorations);
}

void TForm::SetModalResult(int result)
{
    FModalResult = result;
    // While a close is being decided (FormClose may open a window of its own),
    // a new result is only recorded: a refusal clears it, as the framework's
    // modal loop would, instead of asking to close again from inside that window.
    if (!FModalShowing || result == mrNone || FCloseQueued || FClosing)
        return;
    // The framework's modal loop looks at the result after each message: the
    // handler that set it finishes first.
    FCloseQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FCloseQueued = false;
            if (FModalShowing && FModalResult != mrNone)
                EventGuard::Run([this] { CloseModal(); });
        },
        Qt::QueuedConnection);
}

int TForm::ShowModal()
{
    if (FModalShowing || isVisible())
        throw Exception(QStringLiteral("Cette fenêtre est déjà affichée : elle ne peut pas devenir modale"));
    FModalResult = mrNone;
    FormShow();
    PlaceOnScreen();
    RequestFrame();
    // As the platform's modal windows do, it belongs to the window that was
    // active when it opened and stays above it, even above one that stays on
    // top (the help of a message window would open behind it otherwise).
    QPointer<QWindow> opener;
    QWidget* active = QApplication::activeModalWidget();
    if (!active)
        active = QApplication::activeWindow();
    if (!parentWidget() && active && active != this) {
        winId();
        if (windowHandle() && active->windowHandle()) {
            opener = active->windowHandle();
            windowHandle()->setTransientParent(opener);
        }
    }
    FModalShowing = true;
    int result = mrNone;
    try {
        result = ModalSeam::exec(*this);
    } catch (...) {
        FModalShowing = false;
        if (opener && windowHandle())
            windowHandle()->setTransientParent(nullptr);
        throw;
    }
    FModalShowing = false;
    if (opener && windowHandle())
        windowHandle()->setTransientParent(nullptr);
    if (isVisible())
        hide();
    if (FModalResult == mrNone)
        FModalResult = result;
    return FModalResult;
}

void TForm::Show()
{
    if (!isVisible()) {
        FormShow();
        PlaceOnScreen();
        RequestFrame();
        show();
    }
    raise();
}

void TForm::DoClose(TCloseAction& action)
{
    if (!CloseQuery())
        action = caNone;
    else
        FormClose(action);
}

void TForm::CloseModal()
{
    TCloseAction action = caHide;
    FClosing = true;
    try {
        DoClose(action);
    } catch (...) {
        FClosing = false;
        throw;
    }
    FClosing = false;
    if (action == caNone) {
        FModalResult = mrNone;
        return;
    }
    QDialog::done(FModalResult);
    if (action == caFree)
        deleteLater();
}

void TForm::Close()
{
    if (FModalShowing) {
        SetModalResult(mrCancel);
        return;
    }
    TCloseAction action = caHide;
    DoClose(action);
    switch (action) {
    case caNone:
        break;
    case caHide:
        hide();
        break;
    case caFree:
        hide();
        deleteLater();
        break;
    case caMinimize:
        showMinimized();
        break;
    }
}

void TForm::closeEvent(QCloseEvent* event)
{
    // The close box, Alt+F4, the window manager: a close request like Close().
    event->ignore();
    EventGuard::Run([this] { Close(); });
}

void TForm::done(int result)
{
    if (FModalShowing)
        SetModalResult(result == QDialog::Rejected ? mrCancel : result);
    else
        EventGuard::Run([this] { Close(); });
}

void TForm::accept()
{
    done(mrOk);
}

void TForm::reject()
{
    done(mrCancel);
}

bool TForm::event(QEvent* event)
{
    ContainerEvent(event);
    return QDialog::event(event);
}

bool TForm::eventFilter(QObject* watched, QEvent* event)
{
    ContainerChildEvent(watched, event);
    return QDialog::eventFilter(watched, event);
}
