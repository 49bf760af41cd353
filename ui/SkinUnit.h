#pragma once

#include "ui/SkinElements.h"

#include <QString>

class QWidget;
class TRadioGroup;

// The skin engine's object: gives one window the look of a named element.
// Nothing in the system attaches one, so the windows keep the platform's look;
// the styling below only acts once something has.
class ISkin
{
public:
    virtual ~ISkin() = default;
    // An error of the engine is raised as an exception.
    virtual void ApplySkinElement(QWidget* window, const QString& elementName) = 0;
};

namespace SkinUnit {

// Gives the window the element's look through the skin object (the show
// handlers' direct styling; the passes below decide for themselves).
void ApplyElement(ISkin* skin, QWidget* window, TSkinElement element);

ISkin* SkinObject();
void SetSkinObject(ISkin* skin);
bool SkinEnabled();
void SetSkinEnabled(bool enabled);

// The styling passes; they act only when SkinEnabled is true and a skin
// object is attached. Variant 0 normal, 1 alternative.
void SkinControl(QWidget* control, int variant);
void SkinContainer(QWidget* container, int variant);
void SkinRadioButtons(TRadioGroup* group);

} // namespace SkinUnit
