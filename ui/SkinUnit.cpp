#include "ui/SkinUnit.h"

#include "platform/Controls.h"
#include "tools/Utility.h"

#include <QWidget>

namespace SkinUnit {

namespace {
ISkin* FSkinObject = nullptr;
bool FSkinEnabled = false;

bool Active()
{
    return FSkinObject && FSkinEnabled;
}

int TagOf(const QWidget* w)
{
    const auto* control = dynamic_cast<const TControl*>(w);
    return control ? control->Tag() : 0;
}

QString ButtonElement(const QWidget* button, int variant)
{
    if (variant == 1)
        return QStringLiteral("ButtonBeige");
    static const struct
    {
        const char* name;
        const char* element;
    } named[] = {
        {"Premier", "Button premier"},   {"Precedent", "Button precedent"}, {"Suivant", "Button suivant"},
        {"Dernier", "Button dernier"},   {"Ajouter", "Button ajouter"},     {"Supprimer", "Button supprimer"},
        {"Modifier", "Button modifier"}, {"Valider", "Button valider"},     {"Rafraichir", "Button valider"},
        {"Annuler", "Button annuler"},   {"Recherche", "Button recherche"}, {"Aide", "ButtonBeige"},
    };
    const QString name = button->objectName();
    for (const auto& n : named)
        if (name == QLatin1String(n.name))
            return QString::fromUtf8(n.element);
    const int tag = TagOf(button);
    return tag == 20 || tag == -20 ? QStringLiteral("ButtonBeige") : QStringLiteral("Button");
}
} // namespace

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
    if (dynamic_cast<TGroupBox*>(control)) {
        FSkinObject->ApplySkinElement(control, QStringLiteral("PanelCarréTitreBeige"));
    } else if (dynamic_cast<TPanel*>(control)) {
        FSkinObject->ApplySkinElement(control, QStringLiteral("PanelRondNoTitreGris"));
    } else if (auto* group = dynamic_cast<TRadioGroup*>(control)) {
        SkinRadioButtons(group);
        FSkinObject->ApplySkinElement(control, QStringLiteral("PanelCarréTitreBeige"));
    } else if (dynamic_cast<TRadioButton*>(control)) {
        FSkinObject->ApplySkinElement(control, QStringLiteral("Radio"));
    } else if (dynamic_cast<TCheckBox*>(control)) {
        const bool warning = control->objectName().toLower().contains(QStringLiteral("warning"));
        FSkinObject->ApplySkinElement(control,
                                      warning ? QStringLiteral("CheckRed") : QStringLiteral("Check"));
    } else if (dynamic_cast<TSkinLabel*>(control)) {
        FSkinObject->ApplySkinElement(control, QStringLiteral("Label"));
    } else if (dynamic_cast<TEdit*>(control)) {
        FSkinObject->ApplySkinElement(control, QStringLiteral("Edit"));
    } else if (dynamic_cast<TButton*>(control)) {
        FSkinObject->ApplySkinElement(control, ButtonElement(control, variant));
    }
}

void SkinContainer(QWidget* container, int variant)
{
    if (!Active() || !container)
        return;
    const int tag = TagOf(container);
    if (tag == -1 || tag == 99)
        return;
    SkinControl(container, variant);
    for (QObject* child : container->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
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
    for (int i = 0; i < group->Items().size(); ++i)
        SkinControl(group->Buttons(i), 0);
}

} // namespace SkinUnit
