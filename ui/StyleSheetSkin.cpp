#include "ui/StyleSheetSkin.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>
#include <QWidget>

const char* TStyleSheetSkin::ElementProperty = "skinElement";

namespace {

// Checks the shape of a fragment: declarations "name: value" separated by ';',
// and rules "<:state or ::part> { declarations }", braces never nested.
// Returns what is wrong, or nothing.
QString FragmentFault(const QString& fragment)
{
    const auto declarationsFault = [](const QString& block) -> QString {
        for (const QString& part : block.split(u';')) {
            const QString declaration = part.trimmed();
            if (declaration.isEmpty())
                continue;
            const qsizetype colon = declaration.indexOf(u':');
            if (colon <= 0 || declaration.left(colon).trimmed().contains(u' ') ||
                declaration.mid(colon + 1).trimmed().isEmpty())
                return QStringLiteral("déclaration mal formée « %1 »").arg(declaration);
        }
        return QString();
    };
    QString outside;
    qsizetype pos = 0;
    while (pos < fragment.size()) {
        const qsizetype open = fragment.indexOf(u'{', pos);
        const qsizetype close = fragment.indexOf(u'}', pos);
        if (open < 0) {
            if (close >= 0)
                return QStringLiteral("accolade fermante sans accolade ouvrante");
            outside += fragment.mid(pos);
            break;
        }
        if (close >= 0 && close < open)
            return QStringLiteral("accolade fermante sans accolade ouvrante");
        const qsizetype end = fragment.indexOf(u'}', open + 1);
        if (end < 0)
            return QStringLiteral("accolade ouvrante sans accolade fermante");
        if (fragment.indexOf(u'{', open + 1) >= 0 && fragment.indexOf(u'{', open + 1) < end)
            return QStringLiteral("accolades imbriquées");
        // The rule's head follows the last declaration before it.
        const QString before = fragment.mid(pos, open - pos);
        const qsizetype split = before.lastIndexOf(u';') + 1;
        outside += before.left(split);
        const QString head = before.mid(split).trimmed();
        if (!head.startsWith(u':') || head.size() < 2)
            return QStringLiteral("règle « %1 » : elle doit commencer par « : » ou « :: »").arg(head);
        if (const QString fault = declarationsFault(fragment.mid(open + 1, end - open - 1)); !fault.isEmpty())
            return fault;
        pos = end + 1;
    }
    return declarationsFault(outside);
}

// The fragment as a style sheet that matches the one window given the element:
// its declarations for the window itself, its rules for the window's states
// and parts.
QString SheetOf(const QString& elementName, const QString& fragment)
{
    QString escaped = elementName;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    const QString self =
        QStringLiteral("*[%1=\"%2\"]").arg(QLatin1String(TStyleSheetSkin::ElementProperty), escaped);
    QString sheet;
    QString declarations;
    qsizetype pos = 0;
    while (pos < fragment.size()) {
        const qsizetype open = fragment.indexOf(u'{', pos);
        if (open < 0) {
            declarations += fragment.mid(pos);
            break;
        }
        const qsizetype end = fragment.indexOf(u'}', open);
        const QString before = fragment.mid(pos, open - pos);
        const qsizetype split = before.lastIndexOf(u';') + 1;
        declarations += before.left(split);
        sheet += self + before.mid(split).trimmed() + QStringLiteral(" {") +
                 fragment.mid(open + 1, end - open - 1) + QStringLiteral("}\n");
        pos = end + 1;
    }
    if (!declarations.trimmed().isEmpty())
        sheet.prepend(self + QStringLiteral(" {") + declarations + QStringLiteral("}\n"));
    return sheet;
}

} // namespace

QString TStyleSheetSkin::ShippedSkinFile()
{
    return QStringLiteral(":/skins/Beige.skin");
}

TStyleSheetSkin::TStyleSheetSkin(const QString& fileName) : FFileName(fileName)
{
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
    if (utf8.hasError())
        fail(QStringLiteral("ce n'est pas un texte UTF-8"));

    std::array<bool, ElementCount> given{};
    std::array<int, ElementCount> startLine{};
    int current = -1;
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        const int number = i + 1;
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                fail(QStringLiteral("ligne %1 : en-tête d'élément mal formé « %2 »")
                         .arg(QString::number(number), line));
            const QString name = line.mid(1, line.size() - 2).trimmed();
            const std::optional<TSkinElement> element = SkinElements::Find(name);
            if (!element)
                fail(QStringLiteral("ligne %1 : élément inconnu « %2 »").arg(QString::number(number), name));
            current = int(*element);
            if (given[current])
                fail(QStringLiteral("ligne %1 : élément « %2 » déjà donné ligne %3")
                         .arg(QString::number(number), name, QString::number(startLine[current])));
            given[current] = true;
            startLine[current] = number;
            continue;
        }
        if (current < 0)
            fail(QStringLiteral("ligne %1 : texte hors d'un élément").arg(number));
        FFragments[current] += lines[i] + u'\n';
    }
    QStringList missing;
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
    if (!element)
        throw ESkinError(QStringLiteral("Élément d'habillage inconnu : « %1 »").arg(elementName));
    if (!window)
        throw ESkinError(
            QStringLiteral("Élément d'habillage « %1 » : aucune fenêtre à habiller").arg(elementName));
    window->setProperty(ElementProperty, elementName);
    window->setStyleSheet(StyleSheet(*element));
}
