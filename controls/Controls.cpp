/*
 * Implements the control set over Qt widgets: the shared geometry part, forms, panels, group
 * boxes, radio groups, the simple controls, a timer, and a memo whose lines map onto text blocks.
 * Geometry flows from SetBounds into a recorded origin, and from container events into
 * AlignControls, which places bands and then anchored children. A modal form runs through
 * ModalSeam::exec. SetModalResult queues a CloseModal, which asks CloseQuery and FormClose before
 * ending the dialog; Close, the close box, accept and reject all lead into that path when the form
 * is modal. User handlers run inside EventGuard::Run.
 */
#include "controls/Controls.h"

#include "base/Exception.h"
#include "controls/EventGuard.h"
#include "controls/ModalSeam.h"
#include "controls/WindowSystem.h"

#include <QApplication>
#include <QChildEvent>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWindow>
#include <algorithm>
#include <utility>

// Captions keep the framework's line ends (a lone CR separates the lines of
// the suite's messages); Qt only breaks lines at LF.
static QString DisplayLines(const QString& caption)
{
    QString text = caption;
    // CR LF becomes one LF before any lone CR is turned into LF, so "a\r\nb" does not become two
    // line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// ---------------------------------------------------------------- TControl

TControl::TControl(QWidget* self, const QString& name) : FWidget(self)
{
    if (!name.isEmpty())
        FWidget->setObjectName(name);
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    // Negative sizes are stored as zero. The new bounds become the anchor origin, and then the
    // control's own children are laid out.
    FWidget->setGeometry(left, top, std::max(0, width), std::max(0, height));
    RememberOrigin();
    AlignControls();
    // An aligned control's size decides its band, so its parent lays out all its bands again.
    if (FAlign != alNone)
        NotifyParent();
}

void TControl::SetAnchors(TAnchors anchors)
{
    FAnchors = anchors;
    RememberOrigin();
}

void TControl::SetAlign(TAlign align)
{
    // Setting the same alignment twice does nothing, not even a layout pass of the parent.
    if (align == FAlign)
        return;
    FAlign = align;
    // A control leaving its band is anchored from wherever the band put it.
    if (align == alNone)
        RememberOrigin();
    NotifyParent();
}

void TControl::RememberOrigin()
{
    const QWidget* parent = FWidget->parentWidget();
    FOrigin = {FWidget->geometry(), parent ? parent->size() : QSize(), true};
}

void TControl::NotifyParent()
{
    QWidget* parent = FWidget->parentWidget();
    // Nothing happens for a top-level window, or when the parent is not a TControl.
    if (!parent || FWidget->isWindow())
        return;
    if (auto* container = dynamic_cast<TControl*>(parent))
        container->AlignControls();
}

namespace {

// One axis of the anchor rules.
void Anchor(int pos, int len, int parentThen, int parentNow, bool low, bool high, int& newPos, int& newLen)
{
    // Worked example with the parent going from 400 to 600. Both anchors: length 200 becomes 400.
    // High anchor only: a position of 300 becomes 500. No anchor: position 100 with length 40
    // keeps its centre in proportion, 120 becomes 180, so the position becomes 160.
    newPos = pos;
    newLen = len;
    if (low && high)
        newLen = std::max(0, len + parentNow - parentThen);
    else if (high)
        newPos = pos + parentNow - parentThen;
    else if (!low && parentThen > 0)
        newPos = qRound(double(pos + len / 2) * parentNow / parentThen) - len / 2;
}

void Place(TControl* control, int x, int y, int w, int h)
{
    const QRect target(x, y, std::max(0, w), std::max(0, h));
    // Unchanged geometry is not set again, but the control's children are still laid out.
    if (control->Widget()->geometry() != target)
        control->Widget()->setGeometry(target);
    control->AlignControls();
}

} // namespace

void TControl::PlaceByAnchors()
{
    const QWidget* parent = FWidget->parentWidget();
    if (!parent)
        return;
    // Without a recorded origin the control stays put, and its present geometry becomes the
    // origin.
    if (!FOrigin.set) {
        RememberOrigin();
        return;
    }
    const QRect o = FOrigin.bounds;
    int x, y, w, h;
    // Always computed from the stored origin, so repeated resizes do not accumulate rounding.
    Anchor(o.x(), o.width(), FOrigin.parentSize.width(), parent->width(), FAnchors & akLeft,
           FAnchors & akRight, x, w);
    Anchor(o.y(), o.height(), FOrigin.parentSize.height(), parent->height(), FAnchors & akTop,
           FAnchors & akBottom, y, h);
    Place(this, x, y, w, h);
}

void TControl::EnableAlign()
{
    // Only the call that returns the counter to zero lays out.
    if (FAlignLevel > 0 && --FAlignLevel == 0)
        AlignControls();
}

void TControl::AlignControls()
{
    // Re-entry from the children's geometry changes, or a pass while DisableAlign is in force,
    // returns at once.
    if (FAligning || FAlignLevel > 0)
        return;
    FAligning = true;

    QList<TControl*> kids;
    for (QObject* child : FWidget->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isWindow())
            continue;
        // Only direct widget children that implement TControl are laid out; separate windows are
        // left out.
        if (auto* control = dynamic_cast<TControl*>(widget))
            kids << control;
    }

    // The bands, in the framework's order. Within a kind the list is built as
    // the framework builds it: each control, in child order, goes before the
    // first one it precedes by position (equal bottoms or rights: the later
    // child takes the outer place).
    const QRect r = AlignRect();
    int left = r.x(), top = r.y(), right = r.x() + r.width(), bottom = r.y() + r.height();
    // The ">=" in the bottom and right cases is what lets the later child of two with equal edges
    // take the outer place.
    const auto before = [](TAlign align, const TControl* a, const TControl* b) {
        switch (align) {
        case alTop:
            return a->Top() < b->Top();
        case alBottom:
            return a->Top() + a->Height() >= b->Top() + b->Height();
        case alLeft:
            return a->Left() < b->Left();
        case alRight:
            return a->Left() + a->Width() >= b->Left() + b->Width();
        default:
            return false;
        }
    };
    const auto band = [&](TAlign align) {
        QList<TControl*> list;
        for (TControl* c : kids) {
            if (c->FAlign != align || !c->Visible())
                continue;
            qsizetype j = 0;
            // Stable insertion: a control goes before the first listed one it precedes, otherwise
            // it goes at the end.
            while (j < list.size() && !before(align, c, list[j]))
                ++j;
            list.insert(j, c);
        }
        return list;
    };
    // Top and bottom bands span the remaining width and keep their height. Left and right bands
    // then share the height left between them.
    for (TControl* c : band(alTop)) {
        Place(c, left, top, right - left, c->Height());
        top += c->Height();
    }
    for (TControl* c : band(alBottom)) {
        Place(c, left, bottom - c->Height(), right - left, c->Height());
        bottom -= c->Height();
    }
    for (TControl* c : band(alLeft)) {
        Place(c, left, top, c->Width(), bottom - top);
        left += c->Width();
    }
    for (TControl* c : band(alRight)) {
        Place(c, right - c->Width(), top, c->Width(), bottom - top);
        right -= c->Width();
    }
    // Every visible alClient child gets the same leftover rectangle.
    for (TControl* c : band(alClient))
        Place(c, left, top, right - left, bottom - top);

    for (TControl* c : kids)
        if (c->FAlign == alNone)
            c->PlaceByAnchors();
    // The subclass arranges its children after the anchor pass, so its placement wins.
    ArrangeChildren();

    FAligning = false;
}

void TControl::ContainerEvent(QEvent* event)
{
    switch (event->type()) {
    // The filter on each new widget child forwards its show and hide events to
    // ContainerChildEvent.
    case QEvent::ChildAdded:
        if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType())
            child->installEventFilter(FWidget);
        break;
    // A removed child, or a new size, changes what the bands and anchors give.
    case QEvent::ChildRemoved:
    case QEvent::Resize:
        AlignControls();
        break;
    default:
        break;
    }
}

void TControl::ContainerChildEvent(QObject* child, QEvent* event)
{
    // Only the container's own non-window children count; the filter may still sit on a child that
    // was moved to another parent.
    if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) &&
        child->parent() == FWidget && !static_cast<QWidget*>(child)->isWindow())
        AlignControls();
}

// ---------------------------------------------------------------- TForm

QSize TSizeConstraints::Apply(QSize outer) const
{
    // Each axis is clamped by its maximum first, then by its minimum, and a limit of zero means
    // none. With MaxWidth 800 a width of 1000 gives 800; with MinWidth 300 a width of 200 gives
    // 300.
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
    // A function-local static, so the list exists before the first form owned by the application
    // registers.
    static QList<QPointer<TForm>> windows;
    return windows;
}

void DestroyApplicationWindows()
{
    // The list is emptied before deleting, and a pointer to a window that is already gone yields
    // null, which delete ignores.
    const QList<QPointer<TForm>> windows = std::exchange(ApplicationWindows(), {});
    for (const QPointer<TForm>& w : windows)
        delete w.data();
}

} // namespace

TForm::TForm(QObject* owner, const QString& name)
    : QDialog(qobject_cast<QWidget*>(owner)), TControl(this, name)
{
    // The post routine is registered once, guarded by the static initializer. Null pointers left
    // by destroyed forms are pruned before this form is added.
    if (owner && owner == QCoreApplication::instance()) {
        static const bool registered = (qAddPostRoutine(DestroyApplicationWindows), true);
        Q_UNUSED(registered);
        ApplicationWindows().removeAll(QPointer<TForm>());
        ApplicationWindows() << QPointer<TForm>(this);
    } else if (owner && !owner->isWidgetType()) {
        // A non-widget owner cannot be the Qt parent of a widget, so the form deletes itself when
        // that owner is destroyed.
        connect(owner, &QObject::destroyed, this, [this] { delete this; });
    }
    ApplyWindowFlags();
}

TForm::~TForm() = default;

QSize TForm::FrameSize() const
{
    // Outer minus inner size, per border style. bsSingle and bsDialog add 6 x 25, so a 400 x 300
    // outer window has a 394 x 275 inner area.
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
    // The width and height given are outer sizes: constraints apply to them, and the frame is
    // subtracted to get the widget's size.
    const QSize outer = FConstraints.Apply({width, height});
    const QSize frame = FrameSize();
    const QSize inner(std::max(0, outer.width() - frame.width()),
                      std::max(0, outer.height() - frame.height()));
    // Limits are lifted first; a fixed size from an earlier ApplySizeLimits would otherwise block
    // the resize.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    move(left, top);
    resize(inner);
    ApplySizeLimits();
    // A hidden widget only receives its Resize event when it is shown, so the children are laid
    // out now.
    AlignControls();
}

void TForm::ApplySizeLimits()
{
    const QSize frame = FrameSize();
    // Non-sizeable styles are fixed at the present inner size. Sizeable ones take the constraints
    // less the frame, where zero means no limit.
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
    // Flags go first, then limits, because the style decides whether the size becomes fixed.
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
    // The new limits apply to the present bounds at once.
    SetBounds(Left(), Top(), Width(), Height());
}

void TForm::ApplyWindowFlags()
{
    // CustomizeWindowHint makes Qt show only the hints added here, not its defaults for the window
    // type.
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
    // setWindowFlags hides a visible window, so it is only called on a real change, and a window
    // that was shown is shown again with its frame requested.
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
    // poDesigned keeps the window where it is. poOwnerFormCenter centres it on the owner's window
    // frame. Otherwise it is centred on the available area of the owner's screen, or the primary
    // screen. Example: an area of 1920 x 1040 at the origin and a 400 x 300 window give a move to
    // (760, 370).
    if (FPosition == poDesigned)
        return;
    QRect area;
    if (FPosition == poOwnerFormCenter && parentWidget())
        area = parentWidget()->window()->frameGeometry();
    else if (QScreen* s = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    // No screen and no usable owner frame: the window stays where it is.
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
    // Example: bsDialog with biSystemMenu gives move and close functions and border, title and
    // menu decorations, with no resizing and no minimise or maximise box.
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
    // The queued step checks again, because a refused close may have cleared the result, or the
    // run may have ended, before it runs. FCloseQueued keeps several results set in one handler to
    // a single close, which uses the last one.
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
    // A form already visible, or already running modally, cannot start a modal run.
    if (FModalShowing || isVisible())
        throw Exception(QStringLiteral("Cette fenêtre est déjà affichée : elle ne peut pas devenir modale"));
    // The result is cleared so that one left from the last run does not close the window as soon
    // as it opens.
    FModalResult = mrNone;
    // FormShow runs before placement, so sizes it sets are the ones centred.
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
    // Only a parentless window needs the opener as transient parent; a child widget's window
    // already has its owner.
    if (!parentWidget() && active && active != this) {
        // winId() creates the native window, so windowHandle() is available for the transient
        // parent.
        winId();
        if (windowHandle() && active->windowHandle()) {
            opener = active->windowHandle();
            windowHandle()->setTransientParent(opener);
        }
    }
    FModalShowing = true;
    int result = mrNone;
    // If the modal run throws, the modal flag and the transient parent are restored before the
    // exception continues.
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
    // A run that ended without a modal result reports exec's own return value instead.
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
    // An already visible window is just brought to the front.
    raise();
}

void TForm::DoClose(TCloseAction& action)
{
    // CloseQuery can veto the close; only when it agrees does FormClose get to choose the action.
    if (!CloseQuery())
        action = caNone;
    else
        FormClose(action);
}

void TForm::CloseModal()
{
    TCloseAction action = caHide;
    // FClosing makes SetModalResult only record results while FormClose or CloseQuery run,
    // including from a window they open.
    FClosing = true;
    try {
        DoClose(action);
    } catch (...) {
        FClosing = false;
        throw;
    }
    FClosing = false;
    // A refusal clears the result, so the modal loop keeps running until a new result is set.
    if (action == caNone) {
        FModalResult = mrNone;
        return;
    }
    // Ends exec with the recorded result; with caFree the deletion waits for the event loop, after
    // ShowModal has returned.
    QDialog::done(FModalResult);
    if (action == caFree)
        deleteLater();
}

void TForm::Close()
{
    if (FModalShowing) {
        // A modal form closes through the modal result path, as Cancel.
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
    // QDialog::Rejected maps to mrCancel; any other value becomes the modal result unchanged. A
    // form that is not modal treats done as Close.
    if (FModalShowing)
        SetModalResult(result == QDialog::Rejected ? mrCancel : result);
    else
        EventGuard::Run([this] { Close(); });
}

void TForm::accept()
{
    // accept and reject go through done, so the dialog shortcuts follow the same close path.
    done(mrOk);
}

void TForm::reject()
{
    done(mrCancel);
}

bool TForm::event(QEvent* event)
{
    // Layout sees the event first; Qt's own handling still runs and decides the return value.
    ContainerEvent(event);
    return QDialog::event(event);
}

bool TForm::eventFilter(QObject* watched, QEvent* event)
{
    ContainerChildEvent(watched, event);
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- TPanel

TPanel::TPanel(QWidget* parent, const QString& name) : QFrame(parent), TControl(this, name)
{
    // The panel fills its background itself before painting its caption.
    setAutoFillBackground(true);
    SetBevelOuter(bvRaised);
}

void TPanel::SetCaption(const QString& caption)
{
    FCaption = caption;
    // The panel paints its caption itself: a screen reader reads it here.
    setAccessibleName(DisplayLines(caption));
    // The caption is drawn in paintEvent, so a repaint is requested.
    update();
}

void TPanel::SetBevelOuter(TBevelCut bevel)
{
    FBevelOuter = bevel;
    // bvNone draws no frame, bvRaised a raised panel, and any other value a sunken one.
    setFrameStyle(bevel == bvNone     ? QFrame::NoFrame
                  : bevel == bvRaised ? (QFrame::Panel | QFrame::Raised)
                                      : (QFrame::Panel | QFrame::Sunken));
    setLineWidth(1);
    // The bevel changes the area bands get, so the children are laid out again.
    AlignControls();
}

QRect TPanel::AlignRect() const
{
    // The 1-pixel frame line is kept out of the band area when there is a bevel.
    const int inset = FBevelOuter == bvNone ? 0 : 1;
    return rect().adjusted(inset, inset, -inset, -inset);
}

bool TPanel::event(QEvent* event)
{
    ContainerEvent(event);
    return QFrame::event(event);
}

bool TPanel::eventFilter(QObject* watched, QEvent* event)
{
    ContainerChildEvent(watched, event);
    return QFrame::eventFilter(watched, event);
}

void TPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (FCaption.isEmpty())
        return;
    // A long caption wraps inside the panel instead of running off its edges.
    QPainter painter(this);
    // The caption is centred in the contents area, 2 pixels in from each side.
    painter.drawText(contentsRect().adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap,
                     DisplayLines(FCaption));
}

// ---------------------------------------------------------------- group boxes

namespace {
QRect GroupClientRect(const QWidget* box)
{
    // The client area starts one font height below the top, for the title, then sits 2 pixels
    // inside all round. With a 200 x 100 box and a font height of 13 it is 196 x 83 at (2, 15).
    QRect r = box->rect();
    r.setTop(r.top() + box->fontMetrics().height());
    return r.adjusted(2, 2, -2, -2);
}
} // namespace

TGroupBox::TGroupBox(QWidget* parent, const QString& name) : QGroupBox(parent), TControl(this, name) {}

QRect TGroupBox::AlignRect() const
{
    return GroupClientRect(this);
}

bool TGroupBox::event(QEvent* event)
{
    ContainerEvent(event);
    return QGroupBox::event(event);
}

bool TGroupBox::eventFilter(QObject* watched, QEvent* event)
{
    ContainerChildEvent(watched, event);
    return QGroupBox::eventFilter(watched, event);
}

TRadioButton::TRadioButton(QWidget* parent, const QString& name) : QRadioButton(parent), TControl(this, name)
{
}

TRadioGroup::TRadioGroup(QWidget* parent, const QString& name) : QGroupBox(parent), TControl(this, name) {}

QRect TRadioGroup::AlignRect() const
{
    return GroupClientRect(this);
}

void TRadioGroup::SetItems(const QStringList& items)
{
    // Old buttons are deleted and new ones created. Each click handler captures its own item
    // number.
    qDeleteAll(FButtons);
    FButtons.clear();
    FItems = items;
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new TRadioButton(this);
        button->setText(items[i]);
        connect(button, &QAbstractButton::clicked, this, [this, i] { ButtonClick(i); });
        FButtons << button;
    }
    // A selection beyond the new list moves to the last item, or to -1 when the list is empty.
    if (FItemIndex >= FButtons.size())
        FItemIndex = int(FButtons.size()) - 1;
    UpdateChecks();
    AlignControls();
}

void TRadioGroup::SetColumns(int columns)
{
    // Columns are clamped to 1 to 16; zero would divide by zero in ArrangeChildren.
    FColumns = std::clamp(columns, 1, 16);
    AlignControls();
}

void TRadioGroup::SetItemIndex(int index)
{
    // Out-of-range indexes are clamped: with no buttons any index gives -1.
    FItemIndex = std::clamp(index, -1, int(FButtons.size()) - 1);
    UpdateChecks();
}

void TRadioGroup::UpdateChecks()
{
    // Auto-exclusive buttons cannot all be unchecked; lift it while setting.
    for (int i = 0; i < FButtons.size(); ++i) {
        FButtons[i]->setAutoExclusive(false);
        FButtons[i]->setChecked(i == FItemIndex);
        FButtons[i]->setAutoExclusive(true);
    }
    // Focus goes to the checked button, else to the first one; with no buttons value(0) yields
    // null and the proxy is cleared.
    setFocusProxy(FItemIndex >= 0 ? FButtons[FItemIndex] : FButtons.value(0));
}

void TRadioGroup::ButtonClick(int index)
{
    FItemIndex = index;
    // The clicked button is already checked by Qt, so only the index and the focus proxy follow
    // it.
    setFocusProxy(FButtons[index]);
    EventGuard::Run([this] {
        if (OnClick)
            OnClick(this);
    });
}

void TRadioGroup::ArrangeChildren()
{
    // The framework's arrangement: equal columns, items filled down each column.
    if (FButtons.isEmpty())
        return;
    const int count = int(FButtons.size());
    // Example: 5 items in 2 columns on a 210 x 100 group with a font height of 13. perColumn is 3,
    // buttonWidth 100, room 82, buttonHeight 27 and topMargin 14, so item 3 starts column 2 at
    // (108, 14).
    const int perColumn = (count + FColumns - 1) / FColumns;
    const int buttonWidth = (width() - 10) / FColumns;
    const int textHeight = fontMetrics().height();
    const int room = height() - textHeight - 5;
    const int buttonHeight = room / perColumn;
    const int topMargin = textHeight + 1 + (room % perColumn) / 2;
    for (int i = 0; i < count; ++i)
        FButtons[i]->setGeometry((i / perColumn) * buttonWidth + 8,
                                 (i % perColumn) * buttonHeight + topMargin, std::max(0, buttonWidth),
                                 std::max(0, buttonHeight));
}

bool TRadioGroup::event(QEvent* event)
{
    ContainerEvent(event);
    return QGroupBox::event(event);
}

bool TRadioGroup::eventFilter(QObject* watched, QEvent* event)
{
    ContainerChildEvent(watched, event);
    return QGroupBox::eventFilter(watched, event);
}

// ---------------------------------------------------------------- simple controls

TButton::TButton(QWidget* parent, const QString& name) : QPushButton(parent), TControl(this, name)
{
    connect(this, &QPushButton::clicked, this, &TButton::Clicked);
}

void TButton::Clicked()
{
    // The modal result goes to the window before OnClick runs, so a handler can still change or
    // clear it before the queued close runs.
    if (FModalResult != mrNone)
        if (auto* form = dynamic_cast<TForm*>(window()))
            form->SetModalResult(FModalResult);
    EventGuard::Run([this] {
        if (OnClick)
            OnClick(this);
    });
}

TCheckBox::TCheckBox(QWidget* parent, const QString& name) : QCheckBox(parent), TControl(this, name) {}

void TCheckBox::SetCaption(const QString& caption)
{
    FCaption = caption;
    setText(DisplayLines(caption));
}

void TRadioButton::SetCaption(const QString& caption)
{
    FCaption = caption;
    setText(DisplayLines(caption));
}

TEdit::TEdit(QWidget* parent, const QString& name) : QLineEdit(parent), TControl(this, name) {}

TLabel::TLabel(QWidget* parent, const QString& name) : QLabel(parent), TControl(this, name)
{
    // A caption is text: a message holding '<' or '&' shows as it is.
    setTextFormat(Qt::PlainText);
    // Top-left alignment matches where the framework draws a label's text.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::SetCaption(const QString& caption)
{
    FCaption = caption;
    setText(DisplayLines(caption));
}

void TSkinLabel::SetCaption(const QString& caption)
{
    FCaption = caption;
    setText(DisplayLines(caption));
}

TSkinLabel::TSkinLabel(QWidget* parent, const QString& name) : QLabel(parent), TControl(this, name)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Unlike TLabel, a skin label wraps long captions.
    setWordWrap(true);
}

TProgressBar::TProgressBar(QWidget* parent, const QString& name) : QProgressBar(parent), TControl(this, name)
{
    // Starts at 0 to 100 at position 0, with no percentage text.
    setTextVisible(false);
    setRange(0, 100);
    setValue(0);
}

void TProgressBar::SetMin(int value)
{
    // The position is kept and then clamped to the new range. With 0 to 100 at 50, SetMin(70)
    // gives 70 to 100 at 70.
    const int position = Position();
    setRange(value, std::max(value, maximum()));
    SetPosition(position);
}

void TProgressBar::SetMax(int value)
{
    const int position = Position();
    // A maximum below the minimum lowers the minimum too: SetMax(-5) on 0 to 100 gives -5 to -5.
    setRange(std::min(value, minimum()), value);
    SetPosition(position);
}

void TProgressBar::SetPosition(int value)
{
    setValue(std::clamp(value, minimum(), maximum()));
}

TTimer::TTimer(QObject* owner, const QString& name) : QTimer(owner)
{
    setObjectName(name);
    setInterval(1000);
    connect(this, &QTimer::timeout, this, [this] {
        // OnTimer runs inside EventGuard::Run, like the other handlers.
        EventGuard::Run([this] {
            if (OnTimer)
                OnTimer(this);
        });
    });
}

void TTimer::SetEnabled(bool enabled)
{
    // Setting the same state does not restart a running timer.
    if (enabled == FEnabled)
        return;
    FEnabled = enabled;
    Update();
}

void TTimer::SetInterval(int ms)
{
    if (ms == interval())
        return;
    setInterval(ms);
    Update();
}

void TTimer::Update()
{
    // An interval of zero or less stops the timer even when it is enabled.
    if (FEnabled && interval() > 0)
        start();
    else
        stop();
}

// ---------------------------------------------------------------- TMemo

TMemo::TMemo(QWidget* parent, const QString& name)
    : QPlainTextEdit(parent), TControl(this, name), FLines(this)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves focus instead of typing a tab into the text.
    setTabChangesFocus(true);
}

void TMemo::keyPressEvent(QKeyEvent* event)
{
    // Ignored Alt combinations go on to the parent widgets instead of being used by the editor.
    if (event->modifiers() & Qt::AltModifier) {
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TMemoStrings::CheckIndex(int index, int count) const
{
    if (index < 0 || index >= count)
        throw Exception(QStringLiteral("Index de liste hors limites (%1)").arg(index));
}

// Each text block is one line, except a last block left empty by a final
// line break: it only holds the caret, so "a\nb\n" is two lines, as typing
// Return after the last line makes it, and a memo of one empty line is "\n".
// An empty memo holds no line.
int TMemoStrings::Count() const
{
    const QTextDocument* doc = FEdit->document();
    const int blocks = doc->blockCount();
    // A block's length counts its separator, so a length of 1 means an empty block. "a\nb\n" has 3
    // blocks and counts 2; an empty document has 1 block and counts 0.
    return doc->lastBlock().length() <= 1 ? blocks - 1 : blocks;
}

QString TMemoStrings::Get(int index) const
{
    CheckIndex(index, Count());
    return FEdit->document()->findBlockByNumber(index).text();
}

// An empty last line needs a line break after it, or it would not count.
void TMemoStrings::KeepLines(int count)
{
    // Only one block is added, enough for an edit that left the last line empty.
    if (Count() < count) {
        QTextCursor cursor(FEdit->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
    }
}

void TMemoStrings::Put(int index, const QString& text)
{
    const int count = Count();
    CheckIndex(index, count);
    QTextCursor cursor(FEdit->document()->findBlockByNumber(index));
    // Selects the block's text without its line break, so the text replaces the line in place.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(text);
    // Writing "" to the last line would drop it from Count without the extra break.
    KeepLines(count);
}

void TMemoStrings::Insert(int index, const QString& text)
{
    const int count = Count();
    CheckIndex(index, count + 1);
    QTextDocument* doc = FEdit->document();
    // In the middle the text goes at the start of the old line, and the new break pushes that line
    // down by one.
    if (index < count) {
        QTextCursor cursor(doc->findBlockByNumber(index));
        cursor.insertText(text);
        cursor.insertBlock();
    } else {
        // At the end: into the caret's empty block when a line break ends the
        // text, else on a block of its own.
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::End);
        // A block count equal to the line count means the text does not end in a break, so the new
        // line needs a block of its own.
        if (count > 0 && doc->blockCount() == count)
            cursor.insertBlock();
        cursor.insertText(text);
    }
    KeepLines(count + 1);
}

void TMemoStrings::Delete(int index)
{
    const int count = Count();
    CheckIndex(index, count);
    if (count == 1) {
        // Deleting the only line leaves an empty memo, with no line at all.
        FEdit->clear();
        return;
    }
    QTextCursor cursor(FEdit->document()->findBlockByNumber(index));
    if (index < count - 1) {
        // A line before the last is removed with its own line break.
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    } else {
        cursor.movePosition(QTextCursor::PreviousBlock);
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
    KeepLines(count - 1);
}

void TMemoStrings::Clear()
{
    FEdit->clear();
}

// One block per line, in one go; an empty last line keeps its line break.
void TMemoStrings::SetText(const QString& text)
{
    // Lines are joined by LF, and a trailing empty line gets one more break: ["a", ""] becomes
    // "a\n\n", which Count reads as 2 lines.
    const QStringList lines = SplitText(text);
    QString plain = lines.join(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        plain += u'\n';
    FEdit->setPlainText(plain);
}
