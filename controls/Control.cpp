/*
 * Geometry engine behind every control. SetBounds records an origin, meaning the bounds and the
 * parent size at that moment, and anchored children are later placed from that origin.
 * AlignControls gives aligned children their bands, then places the other children by their
 * anchors, then lets a subclass arrange its own children. Containers route their own events and
 * their children's show or hide events here, so a resize, a removal or a visibility change lays
 * the children out again. DisableAlign and EnableAlign nest a counter that holds all layout back
 * until the outermost EnableAlign.
 */
#include "controls/Control.h"

#include <QChildEvent>
#include <algorithm>

QString TControl::DisplayLines(const QString& caption)
{
    QString text = caption;
    // CR LF is replaced first, so a Windows line end becomes one LF and not two: "a\r\nb" gives
    // "a\nb", and "a\rb" then gives "a\nb" in the second step.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

TControl::TControl(QWidget* self, const QString& name) : FWidget(self)
{
    if (!name.isEmpty())
        FWidget->setObjectName(name);
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    // A negative width or height is stored as zero.
    FWidget->setGeometry(left, top, std::max(0, width), std::max(0, height));
    // The bounds just set become the anchor reference, so later resizes of the parent measure from
    // them and not from wherever layout last moved the control.
    RememberOrigin();
    AlignControls();
    // An aligned control's height or width decides its band, so the parent has to lay out all its
    // bands again.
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
    // Setting the same alignment again returns early, which skips a layout pass of the parent.
    if (align == FAlign)
        return;
    FAlign = align;
    // When a control leaves a band, the geometry the band gave it becomes its anchor origin.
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
    // A top-level window, or a parent that is not a TControl, has no band layout to redo.
    if (!parent || FWidget->isWindow())
        return;
    if (auto* container = dynamic_cast<TControl*>(parent))
        container->AlignControls();
}

namespace {

// One axis of the anchor rules.
void Anchor(int pos, int len, int parentThen, int parentNow, bool low, bool high, int& newPos, int& newLen)
{
    // Worked example on one axis with a parent that grows from 400 to 500. Anchored low only, a
    // control at 300 stays at 300. Anchored high only, it moves to 400. Anchored both, a length of
    // 200 becomes 300. Anchored neither, at 100 with length 40 in a parent going from 400 to 600,
    // its centre 120 scales to 180, so its position becomes 160.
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
    // setGeometry is skipped when nothing changed, which avoids a redundant move and resize. The
    // control's own children are still laid out again.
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
    // The first placement has no origin yet: the present geometry is recorded and the control is
    // left where it is.
    if (!FOrigin.set) {
        RememberOrigin();
        return;
    }
    const QRect o = FOrigin.bounds;
    int x, y, w, h;
    // Both axes are computed from the stored origin and not from the current geometry, so a series
    // of resizes never adds up rounding from the centred case.
    Anchor(o.x(), o.width(), FOrigin.parentSize.width(), parent->width(), FAnchors & akLeft,
           FAnchors & akRight, x, w);
    Anchor(o.y(), o.height(), FOrigin.parentSize.height(), parent->height(), FAnchors & akTop,
           FAnchors & akBottom, y, h);
    Place(this, x, y, w, h);
}

void TControl::EnableAlign()
{
    // Only the call that brings the counter back to zero lays out. A call made while the counter
    // is already zero does nothing.
    if (FAlignLevel > 0 && --FAlignLevel == 0)
        AlignControls();
}

void TControl::AlignControls()
{
    // A pass is skipped while layout is disabled or a pass is already running. Place calls
    // AlignControls on each child, and the child's geometry changes can come back here.
    if (FAligning || FAlignLevel > 0)
        return;
    FAligning = true;

    QList<TControl*> kids;
    // Only direct widget children that are also TControl take part; a child that is a window of
    // its own is left out.
    for (QObject* child : FWidget->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isWindow())
            continue;
        if (auto* control = dynamic_cast<TControl*>(widget))
            kids << control;
    }

    // The bands, in the framework's order. Within a kind the list is built as
    // the framework builds it: each control, in child order, goes before the
    // first one it precedes by position (equal bottoms or rights: the later
    // child takes the outer place).
    const QRect r = AlignRect();
    int left = r.x(), top = r.y(), right = r.x() + r.width(), bottom = r.y() + r.height();
    // Ordering rule for a band. For alBottom, a child whose bottom is 300 goes before one whose
    // bottom is 280, so it is placed first and takes the bottom edge. For alTop, a child at top 10
    // goes before one at top 40.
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
            // Insertion in child order: c goes just before the first listed control it precedes,
            // otherwise it goes at the end.
            while (j < list.size() && !before(align, c, list[j]))
                ++j;
            list.insert(j, c);
        }
        return list;
    };
    // Top bands use the full width left and keep their own height. Each one pushes the free top
    // edge down.
    for (TControl* c : band(alTop)) {
        Place(c, left, top, right - left, c->Height());
        top += c->Height();
    }
    for (TControl* c : band(alBottom)) {
        Place(c, left, bottom - c->Height(), right - left, c->Height());
        bottom -= c->Height();
    }
    // Left and right bands take the height that remains between the top and bottom bands.
    for (TControl* c : band(alLeft)) {
        Place(c, left, top, c->Width(), bottom - top);
        left += c->Width();
    }
    for (TControl* c : band(alRight)) {
        Place(c, right - c->Width(), top, c->Width(), bottom - top);
        right -= c->Width();
    }
    // Every visible alClient child gets the same remaining rectangle, which may have zero size.
    for (TControl* c : band(alClient))
        Place(c, left, top, right - left, bottom - top);

    // Unaligned children are placed after the bands. Their anchors only depend on the parent's
    // size, not on the bands.
    for (TControl* c : kids)
        if (c->FAlign == alNone)
            c->PlaceByAnchors();
    // Runs last, so a subclass's own arrangement replaces whatever the anchor pass just gave those
    // children.
    ArrangeChildren();

    FAligning = false;
}

void TControl::ContainerEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        // Each new widget child gets the container as its event filter. That is how its
        // ShowToParent and HideToParent events reach ContainerChildEvent.
        if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType())
            child->installEventFilter(FWidget);
        break;
    // A removed child may have held a band, so the remaining children are laid out again.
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
    // The filter stays on a widget that has moved to another parent, so only the container's own
    // non-window children trigger a layout.
    if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) &&
        child->parent() == FWidget && !static_cast<QWidget*>(child)->isWindow())
        AlignControls();
}
