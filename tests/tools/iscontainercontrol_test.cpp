/*
 * Checks IsContainerControl against a table of controls, one per case with the expected answer.
 * Forms, panels, group boxes and radio groups count as containers, subclasses included. Buttons,
 * labels, memos, progress bars, radio buttons, Qt's own frame, group box and dialog, a plain
 * QObject and null do not.
 */
#include "controls/Controls.h"
#include "tools/Utility.h"

#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <gtest/gtest.h>
#include <memory>

namespace {
// A window class of the application's own; deriving from TForm must be enough for it to count as a
// container.
class TSomeWindow : public TForm
{
public:
    using TForm::TForm;
};
class TFancyPanel : public TPanel
{
public:
    using TPanel::TPanel;
};
} // namespace

TEST(IsContainerControl, OnlyTheFourKindsAndTheirDescendants)
{
    TSomeWindow window;
    struct Case
    {
        const char* what;
        QObject* control;
        bool container;
    };
    // The window is itself a case, and it is passed to the constructor of every other control in
    // the table.
    const Case cases[] = {
        {"form-derived window", &window, true},
        {"plain form", new TForm(&window), true},
        {"panel", new TPanel(&window), true},
        {"panel subclass", new TFancyPanel(&window), true},
        {"group box", new TGroupBox(&window), true},
        {"radio group", new TRadioGroup(&window), true},
        {"button", new TButton(&window), false},
        {"label", new TLabel(&window), false},
        {"skin label", new TSkinLabel(&window), false},
        {"memo", new TMemo(&window), false},
        {"progress bar", new TProgressBar(&window), false},
        {"radio button", new TRadioButton(&window), false},
        {"Qt frame", new QFrame(&window), false},
        {"Qt group box", new QGroupBox(&window), false},
        {"Qt dialog", new QDialog(&window), false},
        {"plain object", new QObject(&window), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsContainerControl(c.control), c.container) << c.what;
    EXPECT_FALSE(IsContainerControl(nullptr));
}
