/*
 * Holds the process-wide skin object and switch, and the passes that pick an element for each
 * control. SkinContainer styles a widget, then walks its child widgets, recursing into containers
 * and handing the others to SkinControl. SkinControl chooses the element by the control's type,
 * then by its name and tag. The passes do nothing unless a skin object is set and skinning is
 * enabled. ApplyElement skips that check and styles with whatever skin it is handed.
 */
#include "ui/SkinUnit.h"

#include "controls/Controls.h"
#include "tools/Utility.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace SkinUnit {

namespace {
// Not owned here; whoever sets it keeps it alive.
ISkin* FSkinObject = nullptr;
bool FSkinEnabled = false;

bool Active()
{
    return FSkinObject && FSkinEnabled;
}

int TagOf(const QWidget* w)
{
    // Widgets outside the TControl hierarchy count as tag 0.
    const auto* control = dynamic_cast<const TControl*>(w);
    return control ? control->Tag() : 0;
}

void Apply(QWidget* control, TSkinElement element)
{
    ApplyElement(FSkinObject, control, element);
}

// By the button's component name, exactly, never its caption.
TSkinElement ButtonElement(const QWidget* button, int variant)
{
    // Variant 1 gives the beige look whatever the name.
    if (variant == 1)
        return TSkinElement::ButtonBeige;
    using E = TSkinElement;
    static const struct
    {
        const char* name;
        TSkinElement element;
    } named[] = {
        {"Premier", E::ButtonPremier},   {"Precedent", E::ButtonPrecedent}, {"Suivant", E::ButtonSuivant},
        {"Dernier", E::ButtonDernier},   {"Ajouter", E::ButtonAjouter},     {"Supprimer", E::ButtonSupprimer},
        {"Modifier", E::ButtonModifier}, {"Valider", E::ButtonValider},     {"Rafraichir", E::ButtonValider},
        {"Annuler", E::ButtonAnnuler},   {"Recherche", E::ButtonRecherche}, {"Aide", E::ButtonBeige},
    };
    // Exact, case-sensitive match on the component name. Example: "btnAides" is not "Aide", so it
    // gets ButtonBeige only through a tag of 20 or -20, and Button otherwise.
    const QString name = button->objectName();
    for (const auto& n : named)
        if (name == QLatin1String(n.name))
            return n.element;
    const int tag = TagOf(button);
    return tag == 20 || tag == -20 ? E::ButtonBeige : E::Button;
}
} // namespace

void ApplyElement(ISkin* skin, QWidget* window, TSkinElement element)
{
    // The skin must be non-null; the element is passed to it by its engine name.
    skin->ApplySkinElement(window, SkinElements::Name(element));
}

ISkin* SkinObject()
{
    return FSkinObject;
}
void SetSkinObject(ISkin* skin)
{
    FSkinObject = skin;
}
bool SkinEnabled()
{
    return FSkinEnabled;
}
void SetSkinEnabled(bool enabled)
{
    FSkinEnabled = enabled;
}

void SkinControl(QWidget* control, int variant)
{
    if (!Active() || !control || TagOf(control) == -1)
        return;
    using E = TSkinElement;
    // The first matching type decides, so a class deriving from two listed types gets the earlier
    // branch's look. Widgets of none of these types are left unstyled.
    if (dynamic_cast<TGroupBox*>(control)) {
        Apply(control, E::PanelCarreTitreBeige);
    } else if (dynamic_cast<TPanel*>(control)) {
        Apply(control, E::PanelRondNoTitreGris);
    } else if (auto* group = dynamic_cast<TRadioGroup*>(control)) {
        // The group's buttons are styled before the group itself.
        SkinRadioButtons(group);
        Apply(control, E::PanelCarreTitreBeige);
    } else if (dynamic_cast<TRadioButton*>(control)) {
        Apply(control, E::Radio);
    } else if (dynamic_cast<TCheckBox*>(control)) {
        // A case-insensitive substring test, so "chkWarningDelete" gets CheckRed.
        const bool warning = control->objectName().toLower().contains(QStringLiteral("warning"));
        Apply(control, warning ? E::CheckRed : E::Check);
    } else if (dynamic_cast<TSkinLabel*>(control)) {
        Apply(control, E::Label);
    } else if (dynamic_cast<TEdit*>(control)) {
        Apply(control, E::Edit);
    } else if (dynamic_cast<TButton*>(control)) {
        Apply(control, ButtonElement(control, variant));
    }
}

void SkinContainer(QWidget* container, int variant)
{
    if (!Active() || !container)
        return;
    const int tag = TagOf(container);
    // Tag -1 or 99 skips the container together with its whole subtree. In SkinControl only -1
    // opts a control out.
    if (tag == -1 || tag == 99)
        return;
    // Only the container itself gets the caller's variant; its descendants always get variant 0.
    SkinControl(container, variant);
    // A copy of the children: the engine may add or destroy children while it
    // styles one. A child destroyed meanwhile is skipped, one added is not
    // walked.
    QList<QPointer<QWidget>> children;
    for (QObject* child : container->children())
        if (auto* widget = qobject_cast<QWidget*>(child))
            children << widget;
    for (const QPointer<QWidget>& widget : children) {
        // Child top-level windows, such as dialogs parented here, are left to their own styling.
        if (!widget || widget->isWindow())
            continue;
        if (IsContainerControl(widget))
            SkinContainer(widget, 0);
        else
            SkinControl(widget, 0);
    }
}

void SkinRadioButtons(TRadioGroup* group)
{
    if (!Active() || !group)
        return;
    // One button per item, by index.
    for (int i = 0; i < group->Items().size(); ++i)
        SkinControl(group->Buttons(i), 0);
}

} // namespace SkinUnit
