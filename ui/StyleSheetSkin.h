#pragma once

#include "base/Exception.h"
#include "ui/SkinElements.h"
#include "ui/SkinUnit.h"

#include <QString>
#include <array>

// A skin or one of its elements that cannot serve.
class ESkinError : public Exception
{
public:
    using Exception::Exception;
};

// A skin engine on Qt style sheets. A skin file gives, for every element of
// the vocabulary (ui/SkinElements.h), a style sheet fragment; applying an
// element gives the window that fragment, for itself alone (its children keep
// their own looks).
//
// Skin file: UTF-8 text. A line "[name]" starts the fragment of the element
// of that name; the lines up to the next element are its fragment. Lines
// starting with '#' are comments. In a fragment, "property: value;"
// declarations style the control itself, and a rule that starts with ':'
// styles one of its states or parts:
//
//     [CheckRed]
//     color: #a01010;
//     ::indicator:checked { background: #d02020; }
class TStyleSheetSkin : public ISkin
{
public:
    // Loads the skin; a missing, unreadable or damaged file raises ESkinError.
    explicit TStyleSheetSkin(const QString& fileName);

    // The skin that comes with the program (beige and grey panels).
    static QString ShippedSkinFile();
    // The dynamic property through which a window knows its element.
    static const char* ElementProperty;

    const QString& FileName() const { return FFileName; }
    // The element's fragment as the file gives it.
    QString Fragment(TSkinElement element) const;
    // The style sheet a window receives for the element.
    QString StyleSheet(TSkinElement element) const;

    // An element outside the vocabulary or no window raises ESkinError.
    void ApplySkinElement(QWidget* window, const QString& elementName) override;

private:
    static constexpr std::size_t ElementCount = std::size_t(TSkinElement::TabBas) + 1;

    QString FFileName;
    std::array<QString, ElementCount> FFragments;
};
