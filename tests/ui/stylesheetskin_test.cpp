/*
 * Tests the style-sheet skin by loading a skin file, applying named elements to controls, and
 * checking the style sheet it builds, the pixels it renders, and the errors it raises for damaged
 * files or unknown elements. The skin file is either the shipped one or one written to the
 * temporary root. The helpers build a complete skin text from the element table, write it to disk,
 * grab widget pictures and count red pixels. A message handler collects Qt's warnings while
 * elements are applied and painted.
 */
#include "controls/Controls.h"
#include "support/TempRoot.h"
#include "ui/SkinElements.h"
#include "ui/StyleSheetSkin.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// A complete skin: every element of the vocabulary with a plain colour.
QByteArray CompleteSkin()
{
    // The skin opens with a "#" line that the parser accepts before the first element, since the
    // whole text loads without error further down.
    QByteArray text = "# essai\n";
    // Each table entry gets one "[name]" header and one declaration, so every element is given
    // exactly once; the damaged-file cases add to this text or cut from it.
    for (const SkinElements::Entry& entry : SkinElements::Table())
        text += QByteArray("\n[") + entry.name + "]\ncolor: #102030;\n";
    return text;
}

QString WriteSkin(const QByteArray& bytes)
{
    const QString path = TestFiles::root() + QStringLiteral("/essai.skin");
    // The old file goes first, so each call leaves a file with exactly these bytes, whatever an
    // earlier test wrote to the same path.
    QFile::remove(path);
    TestFiles::writeBytes(path, bytes);
    return path;
}

QImage Picture(QWidget* widget)
{
    // Converting to RGB32 drops alpha and gives every picture one format, so two grabs compare
    // pixel by pixel.
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int PixelsLike(const QImage& image, bool (*like)(QColor))
{
    // Each pixel the predicate accepts adds its bool, 1, to the count.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += like(image.pixelColor(x, y));
    return n;
}

bool Red(QColor c)
{
    // Pure #ff0000 (255, 0, 0) passes; the panel grey 0xdc (220, 220, 220) fails on green.
    return c.red() > 150 && c.green() < 80 && c.blue() < 80;
}

// Qt says in a warning when it cannot read a style sheet; none may come.
QStringList* Warnings = nullptr;
void KeepWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Debug and info messages pass unrecorded; warnings, criticals and fatals are kept while
    // Warnings points at a list.
    if (Warnings && type != QtDebugMsg && type != QtInfoMsg)
        *Warnings << message;
}

} // namespace

TEST(StyleSheetSkin, TheShippedSkinGivesEveryElementAStyleQtReads)
{
    TStyleSheetSkin skin(TStyleSheetSkin::ShippedSkinFile());
    QStringList warnings;
    Warnings = &warnings;
    // The handler goes in before any control is made, so warnings raised while style sheets are
    // parsed during painting reach the list.
    const QtMessageHandler previous = qInstallMessageHandler(KeepWarnings);
    TForm form;
    for (const SkinElements::Entry& entry : SkinElements::Table()) {
        // Every element of the shipped skin must have a non-blank fragment.
        EXPECT_FALSE(skin.Fragment(entry.element).trimmed().isEmpty()) << entry.name;
        // Every kind a skin element may be given, so each rule meets its control.
        QWidget* controls[] = {new TButton(&form),   new TPanel(&form),       new TGroupBox(&form),
                               new TCheckBox(&form), new TRadioButton(&form), new TEdit(&form),
                               new TSkinLabel(&form)};
        for (QWidget* control : controls) {
            skin.ApplySkinElement(control, QString::fromUtf8(entry.name));
            // Grabbing paints the control, and painting is when Qt parses the style sheet and
            // warns about what it cannot read.
            control->grab();
        }
        skin.ApplySkinElement(&form, QString::fromUtf8(entry.name));
        form.grab();
    }
    qInstallMessageHandler(previous);
    // Cleared before the local list goes out of scope, so a later message never writes to it.
    Warnings = nullptr;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

// The looks the skin promises, seen in the pixels: a warning check box turns
// red, a "Rond" panel has rounded corners, and a styled button no longer
// looks like an unstyled one.
TEST(StyleSheetSkin, AStyledControlRendersDifferentlyFromAnUnstyledOne)
{
    TStyleSheetSkin skin(TStyleSheetSkin::ShippedSkinFile());
    TForm form;
    form.SetBounds(0, 0, 300, 200);

    auto* check = new TCheckBox(&form, QStringLiteral("chkWarning"));
    check->SetBounds(10, 10, 120, 20);
    check->SetCaption(QStringLiteral("Attention"));
    check->setChecked(true);
    // The unstyled picture is the baseline for each comparison below.
    const QImage plainCheck = Picture(check);
    skin.ApplySkinElement(check, QStringLiteral("CheckRed"));
    const QImage redCheck = Picture(check);
    EXPECT_NE(plainCheck, redCheck);
    EXPECT_EQ(PixelsLike(plainCheck, Red), 0);
    // More than 20 red pixels, and none before, shows the red comes from the skin rather than a
    // stray pixel.
    EXPECT_GT(PixelsLike(redCheck, Red), 20);

    auto* panel = new TPanel(&form, QStringLiteral("Panel1"));
    panel->SetBounds(10, 40, 120, 60);
    const QImage plainPanel = Picture(panel);
    skin.ApplySkinElement(panel, QStringLiteral("PanelRondNoTitreGris"));
    EXPECT_NE(plainPanel, Picture(panel));
    // Grey in the middle; the window's own colour in the corner, outside the
    // rounded border.
    const QImage inWindow = Picture(&form);
    // The panel's centre in form coordinates: its origin (10, 40) plus half of 120 × 60 gives (70,
    // 70).
    EXPECT_EQ(inWindow.pixelColor(10 + 60, 40 + 30), QColor(0xdc, 0xdc, 0xdc));
    // (10, 40) is the panel's own top-left corner; with rounded corners it shows the same colour
    // as (5, 40), which lies outside the panel on the form.
    EXPECT_EQ(inWindow.pixelColor(10, 40), inWindow.pixelColor(5, 40));

    auto* button = new TButton(&form, QStringLiteral("Annuler"));
    button->SetBounds(10, 110, 90, 25);
    button->SetCaption(QStringLiteral("Annuler"));
    const QImage plainButton = Picture(button);
    skin.ApplySkinElement(button, QStringLiteral("Button annuler"));
    EXPECT_NE(plainButton, Picture(button));
}

// An element's fragment goes to the window it is applied to, for that window
// alone: a sibling and a child keep their own look.
TEST(StyleSheetSkin, TheElementsFragmentIsAppliedToTheGivenWindowOnly)
{
    // Only "Button annuler" changes, to a red background with a border plus a ":hover" state rule;
    // every other element stays as CompleteSkin writes it.
    TStyleSheetSkin skin(WriteSkin(CompleteSkin().replace("[Button annuler]\ncolor: #102030;",
                                                          "[Button annuler]\nbackground-color: #ff0000;\nborder: 1px solid #800000;\n"
                                                          ":hover { color: #00ff00; }")));
    TForm form;
    form.SetBounds(0, 0, 300, 200);
    auto* panel = new TPanel(&form, QStringLiteral("Panel1"));
    panel->SetBounds(0, 0, 300, 100);
    // Annuler sits inside the panel, child sits inside annuler, and sibling shares annuler's
    // parent.
    auto* annuler = new TButton(panel, QStringLiteral("Annuler"));
    annuler->SetBounds(10, 10, 80, 25);
    auto* child = new TButton(annuler, QStringLiteral("Dedans"));
    child->SetBounds(2, 2, 20, 10);
    auto* sibling = new TButton(panel, QStringLiteral("BtnOK"));
    sibling->SetBounds(100, 10, 80, 25);
    const QImage siblingBefore = Picture(sibling);
    const QImage childBefore = Picture(child);

    skin.ApplySkinElement(annuler, QStringLiteral("Button annuler"));
    // The element's name is stored as a dynamic property on the widget.
    EXPECT_EQ(annuler->property(TStyleSheetSkin::ElementProperty).toString(), "Button annuler");
    EXPECT_EQ(annuler->styleSheet(), skin.StyleSheet(TSkinElement::ButtonAnnuler));
    // Plain declarations are wrapped in a rule whose selector matches the skinElement property,
    // and the state rule gets the same selector before its state; the child has no such property,
    // so the sheet does not reach it.
    EXPECT_EQ(annuler->styleSheet(), "*[skinElement=\"Button annuler\"] {background-color: #ff0000;\nborder: 1px solid #800000;\n}\n"
                                     "*[skinElement=\"Button annuler\"]:hover { color: #00ff00; }\n");
    EXPECT_TRUE(sibling->styleSheet().isEmpty());
    EXPECT_FALSE(sibling->property(TStyleSheetSkin::ElementProperty).isValid());
    const QImage styled = Picture(annuler);
    // (40, 20) lies inside the 80 × 25 button, on its red background.
    EXPECT_TRUE(Red(styled.pixelColor(40, 20)));
    EXPECT_EQ(Picture(sibling), siblingBefore);
    // The child's centre (10, 5) within its 20 × 10 bounds stays unstyled.
    EXPECT_FALSE(Red(Picture(child).pixelColor(10, 5)));
    EXPECT_EQ(Picture(child), childBefore);
}

TEST(StyleSheetSkin, ADamagedSkinFileIsRefusedWithItsFault)
{
    QDir().mkpath(TestFiles::root());
    const QByteArray good = CompleteSkin();
    struct Case
    {
        const char* what;
        QByteArray bytes;
        const char* fault;
    };
    // Each case spoils the complete skin in one way; fault is a piece of text the error message
    // must contain.
    const Case cases[] = {
        {"not UTF-8", good + "\n# \xE9t\xE9\n", "ce n'est pas un texte UTF-8"},
        {"text before any element", "color: red;\n" + good, "ligne 1 : texte hors d'un élément"},
        {"header not closed", good + "[Button\n", "en-tête d'élément mal formé « [Button »"},
        {"unknown element", good + "[Bouton]\ncolor: red;\n", "élément inconnu « Bouton »"},
        {"element twice", good + "[Label]\ncolor: red;\n", "élément « Label » déjà donné ligne"},
        {"element missing", QByteArray(good).replace("\n[Tab bas]\ncolor: #102030;\n", "\n"),
         "il manque l'élément « Tab bas »"},
        {"brace not closed",
         QByteArray(good).replace("[Check]\ncolor: #102030;", "[Check]\n::indicator { color: red;"),
         "élément « Check » (ligne"},
        {"rule without a state",
         QByteArray(good).replace("[Edit]\ncolor: #102030;", "[Edit]\nQLineEdit { color: red; }"),
         "règle « QLineEdit »"},
        {"declaration without value",
         QByteArray(good).replace("[Radio]\ncolor: #102030;", "[Radio]\ncolor red;"),
         "déclaration mal formée « color red »"},
    };
    // The constructor must throw; reaching ADD_FAILURE means the file was accepted.
    for (const Case& c : cases) {
        const QString path = WriteSkin(c.bytes);
        try {
            TStyleSheetSkin skin(path);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const ESkinError& e) {
            // The message names the file as damaged, then the particular fault follows.
            EXPECT_TRUE(
                e.Message().startsWith(QStringLiteral("Fichier d'habillage « %1 » endommagé : ").arg(path)))
                << c.what << ": " << e.what();
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.fault))) << c.what << ": " << e.what();
        }
    }

    // A file never written fails at reading, with a different prefix from a damaged one.
    const QString missing = TestFiles::root() + QStringLiteral("/absent.skin");
    try {
        TStyleSheetSkin skin(missing);
        ADD_FAILURE() << "a missing file was accepted";
    } catch (const ESkinError& e) {
        EXPECT_TRUE(e.Message().startsWith(
            QStringLiteral("Impossible de lire le fichier d'habillage « %1 » : ").arg(missing)))
            << e.what();
    }
}

TEST(StyleSheetSkin, AnElementOutsideTheVocabularyIsAnError)
{
    QDir().mkpath(TestFiles::root());
    TStyleSheetSkin skin(WriteSkin(CompleteSkin()));
    // A button with no parent is enough, since only its style sheet is checked.
    TButton button(nullptr, QStringLiteral("BtnOK"));
    try {
        skin.ApplySkinElement(&button, QStringLiteral("Button rafraichir"));
        ADD_FAILURE() << "an unknown element was applied";
    } catch (const ESkinError& e) {
        EXPECT_EQ(e.Message(), "Élément d'habillage inconnu : « Button rafraichir »");
    }
    // The refusal comes before anything is applied, so the button keeps an empty style sheet.
    EXPECT_TRUE(button.styleSheet().isEmpty());
    // A null window is refused with the same exception type.
    EXPECT_THROW(skin.ApplySkinElement(nullptr, QStringLiteral("Button")), ESkinError);
}
