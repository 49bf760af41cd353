/*
 * Loads a skin file into one style sheet fragment per vocabulary element and applies them through
 * Qt style sheets. The constructor splits the file at "[name]" headers. It then checks each
 * fragment's shape and that no element is missing, throwing ESkinError with the file name and the
 * line of the fault. SplitFragment is the only parser of a fragment, so the checker and the sheet
 * builder agree on its parts. ApplySkinElement tags the window with the element name as a dynamic
 * property and gives it a sheet whose selectors match only that tag.
 */
#include "ui/StyleSheetSkin.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>
#include <QWidget>
#include <vector>

// The selectors SheetOf writes match on this property, so ApplySkinElement sets both the property
// and the sheet.
const char* TStyleSheetSkin::ElementProperty = "skinElement";

namespace {

// A fragment read once: its declarations for the control itself, and its
// rules "<:state or ::part> { declarations }", braces never nested.
struct FragmentParts
{
    struct Rule
    {
        QString head; // as written, trimmed
        QString body; // between the braces
    };
    QString declarations;
    std::vector<Rule> rules;
    QString braceFault; // what stopped the reading, or nothing
};

// The one reader of the fragment syntax. A rule's head follows the last
// declaration before it. A fault in the braces stops the reading there.
FragmentParts SplitFragment(const QString& fragment)
{
    // Example: "color: red; ::indicator { a: b; }" yields declarations "color: red;" and one rule,
    // head "::indicator", body " a: b; ".
    FragmentParts parts;
    qsizetype pos = 0;
    while (pos < fragment.size()) {
        const qsizetype open = fragment.indexOf(u'{', pos);
        const qsizetype close = fragment.indexOf(u'}', pos);
        // With no '{' left, a stray '}' is a fault; otherwise the rest is declarations.
        if (open < 0) {
            if (close >= 0)
                parts.braceFault = QStringLiteral("accolade fermante sans accolade ouvrante");
            else
                parts.declarations += fragment.mid(pos);
            break;
        }
        if (close >= 0 && close < open) {
            parts.braceFault = QStringLiteral("accolade fermante sans accolade ouvrante");
            break;
        }
        const qsizetype end = fragment.indexOf(u'}', open + 1);
        if (end < 0) {
            parts.braceFault = QStringLiteral("accolade ouvrante sans accolade fermante");
            break;
        }
        const qsizetype nested = fragment.indexOf(u'{', open + 1);
        if (nested >= 0 && nested < end) {
            parts.braceFault = QStringLiteral("accolades imbriquées");
            break;
        }
        const QString before = fragment.mid(pos, open - pos);
        // With no ';' in front, lastIndexOf gives -1 and split is 0, so all the text becomes the
        // head. "color: red ::x {…}" thus has the head "color: red ::x", which FragmentFault
        // rejects.
        const qsizetype split = before.lastIndexOf(u';') + 1;
        parts.declarations += before.left(split);
        parts.rules.push_back({before.mid(split).trimmed(), fragment.mid(open + 1, end - open - 1)});
        // After a fault, the parts read so far are kept.
        pos = end + 1;
    }
    return parts;
}

// Declarations "name: value" separated by ';'. Returns what is wrong, or
// nothing.
QString DeclarationsFault(const QString& block)
{
    // Empty pieces, from a trailing ';' or from ";;", are skipped.
    for (const QString& part : block.split(u';')) {
        const QString declaration = part.trimmed();
        if (declaration.isEmpty())
            continue;
        const qsizetype colon = declaration.indexOf(u':');
        // Only the first colon splits a declaration, so values may contain colons. "font size:
        // 9pt" fails on the space in the name, ": red" fails on the empty name, and "color:" fails
        // on the empty value.
        if (colon <= 0 || declaration.left(colon).trimmed().contains(u' ') ||
            declaration.mid(colon + 1).trimmed().isEmpty())
            return QStringLiteral("déclaration mal formée « %1 »").arg(declaration);
    }
    return QString();
}

// Checks the shape of a fragment, in the order it is written. Returns what is
// wrong, or nothing.
QString FragmentFault(const QString& fragment)
{
    const FragmentParts parts = SplitFragment(fragment);
    for (const FragmentParts::Rule& rule : parts.rules) {
        // A head needs ':' and at least one more character, so ":" alone is rejected.
        if (!rule.head.startsWith(u':') || rule.head.size() < 2)
            return QStringLiteral("règle « %1 » : elle doit commencer par « : » ou « :: »").arg(rule.head);
        if (const QString fault = DeclarationsFault(rule.body); !fault.isEmpty())
            return fault;
    }
    // Rules are checked before the brace fault, so a bad rule written before the fault is reported
    // first.
    if (!parts.braceFault.isEmpty())
        return parts.braceFault;
    return DeclarationsFault(parts.declarations);
}

// The fragment as a style sheet that matches the one window given the element:
// its declarations for the window itself, its rules for the window's states
// and parts. The fragment has passed FragmentFault.
QString SheetOf(const QString& elementName, const QString& fragment)
{
    QString escaped = elementName;
    // Backslashes are escaped before quotes, so the backslashes added for quotes are not doubled.
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    // The selector has the form *[skinElement="CheckRed"]. Children lack the property, so they do
    // not match the window's sheet.
    const QString self =
        QStringLiteral("*[%1=\"%2\"]").arg(QLatin1String(TStyleSheetSkin::ElementProperty), escaped);
    const FragmentParts parts = SplitFragment(fragment);
    QString sheet;
    // Whitespace-only declarations produce no rule for the window itself.
    if (!parts.declarations.trimmed().isEmpty())
        sheet += self + QStringLiteral(" {") + parts.declarations + QStringLiteral("}\n");
    // The head follows the selector directly, giving *[skinElement="CheckRed"]::indicator:checked
    // { … }.
    for (const FragmentParts::Rule& rule : parts.rules)
        sheet += self + rule.head + QStringLiteral(" {") + rule.body + QStringLiteral("}\n");
    return sheet;
}

} // namespace

QString TStyleSheetSkin::ShippedSkinFile()
{
    // A Qt resource path, built into the program.
    return QStringLiteral(":/skins/Beige.skin");
}

TStyleSheetSkin::TStyleSheetSkin(const QString& fileName) : FFileName(fileName)
{
    // fail always throws, so nothing after a call to it runs for that input.
    const auto fail = [&](const QString& why) {
        throw ESkinError(QStringLiteral("Fichier d'habillage « %1 » endommagé : %2").arg(fileName, why));
    };
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ESkinError(QStringLiteral("Impossible de lire le fichier d'habillage « %1 » : %2")
                             .arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    // Invalid UTF-8 anywhere rejects the whole file.
    if (utf8.hasError())
        fail(QStringLiteral("ce n'est pas un texte UTF-8"));

    std::array<bool, ElementCount> given{};
    std::array<int, ElementCount> startLine{};
    // -1 until the first header; any text before it is a fault.
    int current = -1;
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        const int number = i + 1;
        // The test is on the trimmed line, so an indented '#' line is a comment too, and no
        // fragment line can start with '#'.
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                fail(QStringLiteral("ligne %1 : en-tête d'élément mal formé « %2 »")
                         .arg(QString::number(number), line));
            // The name is trimmed, so "[ CheckRed ]" is accepted; it must still match the
            // vocabulary exactly.
            const QString name = line.mid(1, line.size() - 2).trimmed();
            const std::optional<TSkinElement> element = SkinElements::Find(name);
            if (!element)
                fail(QStringLiteral("ligne %1 : élément inconnu « %2 »").arg(QString::number(number), name));
            current = int(*element);
            // A repeated element reports the line where it was first given.
            if (given[current])
                fail(QStringLiteral("ligne %1 : élément « %2 » déjà donné ligne %3")
                         .arg(QString::number(number), name, QString::number(startLine[current])));
            given[current] = true;
            startLine[current] = number;
            continue;
        }
        if (current < 0)
            fail(QStringLiteral("ligne %1 : texte hors d'un élément").arg(number));
        // The untrimmed line is kept, so the fragment keeps the file's layout.
        FFragments[current] += lines[i] + u'\n';
    }
    QStringList missing;
    // Present fragments are checked in enumeration order, and the first fault throws. Missing
    // elements are reported all together, and only when every present fragment has passed, e.g.
    // "il manque l'élément « Tab »".
    for (const SkinElements::Entry& entry : SkinElements::Table()) {
        const auto index = std::size_t(entry.element);
        if (!given[index]) {
            missing << QStringLiteral("« %1 »").arg(QString::fromUtf8(entry.name));
            continue;
        }
        if (const QString fault = FragmentFault(FFragments[index]); !fault.isEmpty())
            fail(QStringLiteral("élément « %1 » (ligne %2) : %3")
                     .arg(QString::fromUtf8(entry.name), QString::number(startLine[index]), fault));
    }
    if (!missing.isEmpty())
        fail(QStringLiteral("il manque %1 %2")
                 .arg(missing.size() == 1 ? QStringLiteral("l'élément") : QStringLiteral("les éléments"),
                      missing.join(QStringLiteral(", "))));
}

QString TStyleSheetSkin::Fragment(TSkinElement element) const
{
    return FFragments[std::size_t(element)];
}

QString TStyleSheetSkin::StyleSheet(TSkinElement element) const
{
    return SheetOf(SkinElements::Name(element), Fragment(element));
}

void TStyleSheetSkin::ApplySkinElement(QWidget* window, const QString& elementName)
{
    const std::optional<TSkinElement> element = SkinElements::Find(elementName);
    // The name is checked before the window.
    if (!element)
        throw ESkinError(QStringLiteral("Élément d'habillage inconnu : « %1 »").arg(elementName));
    if (!window)
        throw ESkinError(
            QStringLiteral("Élément d'habillage « %1 » : aucune fenêtre à habiller").arg(elementName));
    // The property is set before the sheet, because Qt matches property selectors when the sheet
    // is polished and does not redo this on a later property change by itself.
    window->setProperty(ElementProperty, elementName);
    window->setStyleSheet(StyleSheet(*element));
}
