#pragma once

#include <QEvent>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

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

using TNotifyEvent = std::function<void(QObject* Sender)>;

// The part every control shares, mixed into each control's Qt class.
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

    // Captions keep the framework's line ends (a lone CR separates the lines of
    // the suite's messages); Qt only breaks lines at LF.
    static QString DisplayLines(const QString& caption);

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
