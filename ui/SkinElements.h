#pragma once

#include <QString>
#include <optional>
#include <span>

// The skin's element vocabulary: every look the skin engine can give a window
// handle, by the name it knows it under. The styling passes and the show
// handlers name their elements through this table; a skin file gives one
// style for each of its names.
enum class TSkinElement {
    FormDialog,
    formEnfant,
    BackGroundFormEnfant,
    PanelInvisible,
    PanelCarreTitreBeige,
    PanelCarreNoTitreBeige,
    PanelRondNoTitreGris,
    Radio,
    Check,
    CheckRed,
    Label,
    Edit,
    Button,
    ButtonBeige,
    ButtonPremier,
    ButtonPrecedent,
    ButtonSuivant,
    ButtonDernier,
    ButtonAjouter,
    ButtonSupprimer,
    ButtonModifier,
    ButtonValider,
    ButtonAnnuler,
    ButtonRecherche,
    Tab,
    TabBas,
};

namespace SkinElements {

struct Entry
{
    TSkinElement element;
    const char* name;       // UTF-8, as the engine knows it
    const char* receivedBy; // what is given this look
};

// In the order of the enumeration.
std::span<const Entry> Table();
QString Name(TSkinElement element);
// The element of a name (exact, case-sensitive); nothing for a name outside the vocabulary.
std::optional<TSkinElement> Find(const QString& name);

} // namespace SkinElements
