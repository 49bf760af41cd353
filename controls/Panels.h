/*
 * Declares the container controls. Each pairs a Qt frame or group box with TControl, reports
 * through AlignRect the area its aligned children use, and takes part in TControl's container
 * event handling. TRadioGroup also owns one radio button per item, keeps the checked item in
 * ItemIndex and lays the buttons out in columns itself.
 */
#pragma once

#include "controls/Buttons.h"
#include "controls/Control.h"

#include <QFrame>
#include <QGroupBox>
#include <QList>
#include <QStringList>

// The controls that hold others: panels, group boxes, and radio groups.

enum TBevelCut { bvNone, bvLowered, bvRaised };

// A framed container that paints its own caption centred over a filled background; the bevel
// decides both the frame and the one-pixel inset of AlignRect.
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
    // -1 means no item is checked; SetItems, SetItemIndex and clicks keep the value within
    // -1..item count-1.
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
    // Children of the group, rebuilt by SetItems; a pointer from Buttons does not survive the next
    // SetItems.
    QList<TRadioButton*> FButtons;
    // Kept within 1..16 by SetColumns.
    int FColumns = 1;
    int FItemIndex = -1;
};
