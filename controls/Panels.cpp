/*
 * Implements the containers. Each passes its own events to ContainerEvent and its children's
 * events to ContainerChildEvent before Qt handles them, and gives AlignControls its inner
 * rectangle through AlignRect. TPanel paints its caption itself. The group boxes start their area
 * one font line down, and TRadioGroup rebuilds its buttons on SetItems and places them in
 * ArrangeChildren.
 */
#include "controls/Panels.h"

#include "controls/EventGuard.h"

#include <QPainter>
#include <algorithm>

TPanel::TPanel(QWidget* parent, const QString& name) : QFrame(parent), TControl(this, name)
{
    setAutoFillBackground(true);
    SetBevelOuter(bvRaised);
}

void TPanel::SetCaption(const QString& caption)
{
    FCaption = caption;
    // The panel paints its caption itself: a screen reader reads it here.
    setAccessibleName(DisplayLines(caption));
    update();
}

void TPanel::SetBevelOuter(TBevelCut bevel)
{
    FBevelOuter = bevel;
    setFrameStyle(bevel == bvNone     ? QFrame::NoFrame
                  : bevel == bvRaised ? (QFrame::Panel | QFrame::Raised)
                                      : (QFrame::Panel | QFrame::Sunken));
    setLineWidth(1);
    // The bevel decides AlignRect's inset, so aligned children are placed again.
    AlignControls();
}

QRect TPanel::AlignRect() const
{
    const int inset = FBevelOuter == bvNone ? 0 : 1;
    return rect().adjusted(inset, inset, -inset, -inset);
}

bool TPanel::event(QEvent* event)
{
    // ContainerEvent's result is not used; QFrame's handling decides whether the event counts as
    // handled.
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
    painter.drawText(contentsRect().adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap,
                     DisplayLines(FCaption));
}

// ---------------------------------------------------------------- group boxes

namespace {
QRect GroupClientRect(const QWidget* box)
{
    QRect r = box->rect();
    // Leaves room for the title line: a 200x100 box with a 16-pixel font gives x 2..197 and y
    // 18..97, a 196x80 area.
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

TRadioGroup::TRadioGroup(QWidget* parent, const QString& name) : QGroupBox(parent), TControl(this, name) {}

QRect TRadioGroup::AlignRect() const
{
    return GroupClientRect(this);
}

void TRadioGroup::SetItems(const QStringList& items)
{
    // The old buttons are deleted here, so any pointer obtained from Buttons becomes invalid.
    qDeleteAll(FButtons);
    FButtons.clear();
    FItems = items;
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new TRadioButton(this);
        button->setText(items[i]);
        connect(button, &QAbstractButton::clicked, this, [this, i] { ButtonClick(i); });
        FButtons << button;
    }
    // A selection past the new list moves to the last item, or to -1 for an empty list: index 4
    // with three new items becomes 2.
    if (FItemIndex >= FButtons.size())
        FItemIndex = int(FButtons.size()) - 1;
    UpdateChecks();
    AlignControls();
}

void TRadioGroup::SetColumns(int columns)
{
    // At least one column, so ArrangeChildren never divides by zero.
    FColumns = std::clamp(columns, 1, 16);
    AlignControls();
}

void TRadioGroup::SetItemIndex(int index)
{
    // With no buttons the range is -1..-1, so any index gives -1.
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
    // Focus goes to the checked button, else the first; with no buttons value(0) is null and the
    // proxy is removed.
    setFocusProxy(FItemIndex >= 0 ? FButtons[FItemIndex] : FButtons.value(0));
}

void TRadioGroup::ButtonClick(int index)
{
    // Set directly without UpdateChecks, because the click has already checked this button.
    FItemIndex = index;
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
    // Worked case: 5 items in 2 columns in a 210x100 group with a 16-pixel font give perColumn 3,
    // buttonWidth 100, room 79, buttonHeight 26 and topMargin 17, so item 3 lands at (108, 17) and
    // item 4 at (108, 43).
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
