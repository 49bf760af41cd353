/*
 * Pairs each skin element with the name the skin engine knows it by and a description of which
 * controls receive it. A compile-time check requires the table to hold exactly one entry per
 * enumerator, in enumeration order. Because of that, Name indexes the table by the enumerator's
 * value directly. Find goes the other way by a linear search.
 */
#include "ui/SkinElements.h"

#include <iterator>

namespace SkinElements {

namespace {

using E = TSkinElement;

// clang-format off
constexpr Entry Elements[] = {
    {E::FormDialog,             "FormDialog",             "the progress and message windows"},
    {E::formEnfant,             "formEnfant",             "the information memo window"},
    {E::BackGroundFormEnfant,   "BackGroundFormEnfant",   "the memo window's top band"},
    {E::PanelInvisible,         "PanelInvisible",         "panels and labels that only hold others"},
    {E::PanelCarreTitreBeige,   "PanelCarréTitreBeige",   "group boxes and radio groups"},
    {E::PanelCarreNoTitreBeige, "PanelCarréNoTitreBeige", "no control of the system"},
    {E::PanelRondNoTitreGris,   "PanelRondNoTitreGris",   "panels"},
    {E::Radio,                  "Radio",                  "radio buttons"},
    {E::Check,                  "Check",                  "check boxes"},
    {E::CheckRed,               "CheckRed",               "check boxes named for a warning"},
    {E::Label,                  "Label",                  "skin labels"},
    {E::Edit,                   "Edit",                   "single-line edits"},
    {E::Button,                 "Button",                 "push buttons"},
    {E::ButtonBeige,            "ButtonBeige",            "push buttons Aide, tagged 20 or -20, or alternative"},
    {E::ButtonPremier,          "Button premier",         "push buttons named Premier"},
    {E::ButtonPrecedent,        "Button precedent",       "push buttons named Precedent"},
    {E::ButtonSuivant,          "Button suivant",         "push buttons named Suivant"},
    {E::ButtonDernier,          "Button dernier",         "push buttons named Dernier"},
    {E::ButtonAjouter,          "Button ajouter",         "push buttons named Ajouter"},
    {E::ButtonSupprimer,        "Button supprimer",       "push buttons named Supprimer"},
    {E::ButtonModifier,         "Button modifier",        "push buttons named Modifier"},
    {E::ButtonValider,          "Button valider",         "push buttons named Valider or Rafraichir"},
    {E::ButtonAnnuler,          "Button annuler",         "push buttons named Annuler"},
    {E::ButtonRecherche,        "Button recherche",       "push buttons named Recherche"},
    {E::Tab,                    "Tab",                    "no control of the system"},
    {E::TabBas,                 "Tab bas",                "no control of the system"},
};
// clang-format on

constexpr bool InEnumerationOrder()
{
    // Entry i must hold enumerator i.
    for (std::size_t i = 0; i < std::size(Elements); ++i)
        if (Elements[i].element != E(i))
            return false;
    return true;
}
// An enumerator added without a table entry, or an entry out of place, stops compilation.
static_assert(std::size(Elements) == std::size_t(E::TabBas) + 1 && InEnumerationOrder());

} // namespace

std::span<const Entry> Table()
{
    return Elements;
}

QString Name(TSkinElement element)
{
    // Direct indexing, valid because of the static_assert above.
    return QString::fromUtf8(Elements[std::size_t(element)].name);
}

std::optional<TSkinElement> Find(const QString& name)
{
    // The names are decoded from UTF-8 before comparison, so an accented name such as
    // "PanelCarréTitreBeige" matches exactly while its enumerator is spelled without the accent.
    for (const Entry& entry : Elements)
        if (name == QString::fromUtf8(entry.name))
            return entry.element;
    return std::nullopt;
}

} // namespace SkinElements
