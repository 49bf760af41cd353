/*
 * Tests the SkinUnit passes, which choose a skin element name for each control and hand it to the
 * attached skin object. RecordingSkin logs each call as "objectName:element" and can throw on a
 * chosen element. The fixture attaches the skin and enables the global flag before each test, then
 * clears both, because the passes read that shared state. The tests cover the element chosen for
 * each control kind, container walks with tag exclusions, stopping on an engine error, walking a
 * snapshot of the children, and round trips through the element name table.
 */
#include "RecordingSkin.h"
#include "controls/Controls.h"
#include "ui/SkinUnit.h"

#include <gtest/gtest.h>

namespace {

class SkinPasses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SkinUnit::SetSkinObject(&Skin);
        SkinUnit::SetSkinEnabled(true);
    }
    void TearDown() override
    {
        SkinUnit::SetSkinEnabled(false);
        SkinUnit::SetSkinObject(nullptr);
    }
    RecordingSkin Skin;
};

} // namespace

TEST_F(SkinPasses, ElementOfEachControlKind)
{
    TForm form;
    struct Case
    {
        QWidget* control;
        int variant;
        const char* element; // nullptr: nothing applied
    };
    // Creates a named button on the form with the given tag, so the cases below can vary name and
    // tag.
    const auto button = [&](const char* name, int tag = 0) {
        auto* b = new TButton(&form, name);
        b->SetTag(tag);
        return b;
    };
    // The cases pin the choices: a checkbox whose name contains "warning" in any letter case gets
    // CheckRed, and "Aide" gets ButtonBeige but "aide" does not. For BtnOK, tag -1 applies
    // nothing, tags -20 and 99 and variant 1 change the element, and a memo, a plain label, a
    // progress bar and the form get nothing.
    const Case cases[] = {
        {new TGroupBox(&form, "g"), 0, "PanelCarréTitreBeige"},
        {new TPanel(&form, "p"), 0, "PanelRondNoTitreGris"},
        {new TRadioButton(&form, "r"), 0, "Radio"},
        {new TCheckBox(&form, "chkWarning"), 0, "CheckRed"},
        {new TCheckBox(&form, "AvecWARNINGs"), 0, "CheckRed"},
        {new TCheckBox(&form, "chkAvertir"), 0, "Check"},
        {new TSkinLabel(&form, "s"), 0, "Label"},
        {new TEdit(&form, "e"), 0, "Edit"},
        {new TMemo(&form, "m"), 0, nullptr},
        {new TLabel(&form, "l"), 0, nullptr},
        {new TProgressBar(&form, "pb"), 0, nullptr},
        {&form, 0, nullptr},
        {button("Aide"), 0, "ButtonBeige"},
        {button("aide"), 0, "Button"},
        {button("Rafraichir"), 0, "Button valider"},
        {button("Annuler"), 0, "Button annuler"},
        {button("BtnOK", -20), 0, "ButtonBeige"},
        {button("BtnOK"), 1, "ButtonBeige"},
        {button("BtnOK", 99), 0, "Button"},
        {button("BtnOK", -1), 0, nullptr},
    };
    // The log is cleared for each case, so each expectation sees only one control's calls.
    for (const Case& c : cases) {
        Skin.Calls.clear();
        SkinUnit::SkinControl(c.control, c.variant);
        const QStringList want =
            c.element ? QStringList{c.control->objectName() + ":" + QString::fromUtf8(c.element)}
                      : QStringList{};
        EXPECT_EQ(Skin.Calls, want) << c.control->objectName().toStdString();
    }
}

TEST_F(SkinPasses, ContainersAreWalkedUnlessTaggedOut)
{
    TForm form;
    form.setObjectName("form");
    auto* outer = new TPanel(&form, "outer");
    new TButton(outer, "inOuter");
    auto* skipped = new TPanel(outer, "skipped");
    // Tag 99 on a panel and tag -1 on a group box keep the walk out of both, together with their
    // children.
    skipped->SetTag(99);
    new TButton(skipped, "hidden");
    auto* never = new TGroupBox(&form, "never");
    never->SetTag(-1);
    new TEdit(never, "neverEdit");
    auto* group = new TRadioGroup(&form, "group");
    group->SetItems({"a", "b"});
    new TMemo(&form, "memo");

    SkinUnit::SkinContainer(&form, 0);
    // The group's unnamed radio buttons appear on both sides of the group's own element, and the
    // memo adds nothing.
    EXPECT_EQ(Skin.Calls, QStringList({"outer:PanelRondNoTitreGris", "inOuter:Button", ":Radio", ":Radio",
                                       "group:PanelCarréTitreBeige", ":Radio", ":Radio"}));

    // Without the flag, or without a skin object, the passes reach nothing.
    Skin.Calls.clear();
    SkinUnit::SetSkinEnabled(false);
    SkinUnit::SkinContainer(&form, 0);
    SkinUnit::SkinControl(outer, 0);
    SkinUnit::SkinRadioButtons(group);
    SkinUnit::SetSkinEnabled(true);
    SkinUnit::SetSkinObject(nullptr);
    SkinUnit::SkinContainer(&form, 0);
    SkinUnit::SkinControl(outer, 0);
    SkinUnit::SkinRadioButtons(group);
    EXPECT_TRUE(Skin.Calls.isEmpty());
}

// An engine error leaves the pass at once: what follows is not styled.
TEST_F(SkinPasses, AnEngineErrorLeavesThePass)
{
    TForm form;
    auto* panel = new TPanel(&form, "panel");
    new TSkinLabel(panel, "label");
    new TButton(panel, "after");
    new TButton(&form, "last");
    // The failure hits the label inside the panel; "after" and "last" are never styled.
    Skin.FailOn = QStringLiteral("Label");
    EXPECT_THROW(SkinUnit::SkinContainer(&form, 0), Exception);
    EXPECT_EQ(Skin.Calls, QStringList({"panel:PanelRondNoTitreGris", "label:Label"}));
}

// An engine that changes the children of a container while it styles one of
// them: the pass walks the children the container had when it began, skips
// one destroyed meanwhile and does not walk one added.
TEST_F(SkinPasses, AContainerIsWalkedAsItsChildrenWereWhenThePassBegan)
{
    class ReshapingSkin : public RecordingSkin
    {
    public:
        // While "first" is styled, the engine deletes its sibling "second" and adds "added" to the
        // same parent.
        void ApplySkinElement(QWidget* window, const QString& element) override
        {
            RecordingSkin::ApplySkinElement(window, element);
            if (window->objectName() == u"first") {
                delete window->parentWidget()->findChild<QWidget*>(QStringLiteral("second"));
                new TButton(window->parentWidget(), "added");
            }
        }
    } reshaping;
    SkinUnit::SetSkinObject(&reshaping);
    TForm form;
    auto* panel = new TPanel(&form, "panel");
    new TButton(panel, "first");
    new TButton(panel, "second");
    new TButton(panel, "third");
    SkinUnit::SkinContainer(&form, 0);
    EXPECT_EQ(reshaping.Calls, QStringList({"panel:PanelRondNoTitreGris", "first:Button", "third:Button"}));
    // The fixture's skin is attached again before the local reshaping engine goes out of scope.
    SkinUnit::SetSkinObject(&Skin);
}

// The names the passes hand to the engine are those of the vocabulary.
TEST(SkinVocabulary, EveryElementHasItsOwnName)
{
    QStringList names;
    // Each table entry must round-trip: its name finds its element, and its element gives back its
    // name.
    for (const SkinElements::Entry& entry : SkinElements::Table()) {
        const QString name = QString::fromUtf8(entry.name);
        EXPECT_EQ(SkinElements::Find(name), entry.element) << entry.name;
        EXPECT_EQ(SkinElements::Name(entry.element), name);
        names << name;
    }
    names.removeDuplicates();
    // After duplicates are removed the size is unchanged, so no two entries share a name.
    EXPECT_EQ(names.size(), qsizetype(SkinElements::Table().size()));
    // The enum value has no accent, but the name given to the engine has one.
    EXPECT_EQ(SkinElements::Name(TSkinElement::PanelCarreTitreBeige), "PanelCarréTitreBeige");
    // Find is case-sensitive, and an unknown name finds nothing.
    EXPECT_FALSE(SkinElements::Find("panelcarrétitrebeige"));
    EXPECT_FALSE(SkinElements::Find("Button rafraichir"));
}
