/*
 * Tests the message window: its design values, how SetMessageText places the text and sizes the
 * window, and its modal behaviour driven by ModalSeam callbacks and interceptors.
 * ShowMessageWindow builds, shows and disposes a form, while ShowModal on a form the test owns
 * exercises each way of closing. With AnswerRequired on, a close request made before a button is
 * clicked is refused and opens a nested reminder window; with AutoClose on, a timer sends close
 * requests. SkinUnit styling runs at show time and only with a skin object attached, and is
 * checked through the call list of a RecordingSkin.
 */
#include "RecordingSkin.h"
#include "controls/ModalSeam.h"
#include "support/WaitUntil.h"
#include "ui/FMemoInfo.h"
#include "ui/ShowMessageForm.h"
#include "ui/SkinUnit.h"

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>

// Defined at global scope, where QRect lives, so gtest finds it and prints a failing rectangle as
// "x,y wxh" instead of raw bytes.
void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

// Builds the rectangle from the control's own accessors, so one expectation can compare position
// and size together.
QRect Bounds(const TControl* c)
{
    return {c->Left(), c->Top(), c->Width(), c->Height()};
}

class MessageWindow : public ::testing::Test
{
protected:
    void TearDown() override
    {
        EXPECT_EQ(ModalSeam::pending(), 0) << "a modal window that was expected never came";
        ModalSeam::clear();
    }
};

} // namespace

TEST_F(MessageWindow, DesignOfTheWindowAndItsControls)
{
    TShowMessageForm form;
    EXPECT_EQ(form.Caption(), "VerbaneCSv2");
    EXPECT_EQ(form.ClientWidth(), 390);
    EXPECT_EQ(form.ClientHeight(), 207);
    EXPECT_EQ(form.BorderStyle(), bsSingle);
    // No border icons, matched by the missing close-button hint below, so the title bar offers no
    // way to close.
    EXPECT_EQ(form.BorderIcons(), 0u);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(form.Position(), poScreenCenter);
    EXPECT_EQ(form.Constraints().MinWidth, 380);
    EXPECT_EQ(form.Constraints().MaxWidth, 600);
    EXPECT_EQ(form.Constraints().MinHeight, 190);
    EXPECT_EQ(form.Constraints().MaxHeight, 400);

    struct Case
    {
        TControl* control;
        const char* name;
        QRect bounds;
        TAnchors anchors;
        bool visible;
    };
    // At design time only BtnOK and SkinLabel1 are visible. Callers or SetMessageText turn on the
    // rest.
    const Case cases[] = {
        {form.BtnOK, "BtnOK", {12, 174, 75, 25}, akLeft | akBottom, true},
        {form.SkinLabel1, "SkinLabel1", {11, 16, 369, 114}, akLeft | akTop | akRight, true},
        {form.BtnNo, "BtnNo", {96, 174, 75, 25}, akLeft | akBottom, false},
        {form.BtnCancel, "BtnCancel", {180, 174, 75, 25}, akLeft | akBottom, false},
        {form.Panel1, "Panel1", {6, 8, 374, 113}, akLeft | akTop | akRight, false},
        {form.RadioGroup, "RadioGroup", {112, 121, 153, 46}, akLeft | akBottom, false},
        {form.btnAides, "btnAides", {288, 172, 75, 25}, akLeft | akBottom, false},
        {form.RadioGroupChoose, "RadioGroupChoose", {8, 69, 97, 100}, akLeft | akTop | akBottom, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.control->Name(), c.name);
        EXPECT_EQ(Bounds(c.control), c.bounds) << c.name;
        EXPECT_EQ(c.control->Anchors(), c.anchors) << c.name;
        EXPECT_EQ(c.control->Visible(), c.visible) << c.name;
    }
    EXPECT_EQ(form.BtnOK->Caption(), "OK");
    EXPECT_EQ(form.BtnOK->ModalResult(), mrOk);
    EXPECT_EQ(form.BtnNo->Caption(), "Non");
    EXPECT_EQ(form.BtnNo->ModalResult(), mrNo);
    EXPECT_EQ(form.BtnCancel->Caption(), "Annuler");
    EXPECT_EQ(form.BtnCancel->ModalResult(), mrCancel);
    EXPECT_EQ(form.btnAides->Caption(), "Aide");
    EXPECT_EQ(form.btnAides->ModalResult(), mrNone);
    EXPECT_EQ(form.SkinLabel1->Caption(), "");
    EXPECT_EQ(form.RadioGroup->Items(), QStringList({"oui", "non"}));
    EXPECT_EQ(form.RadioGroup->Columns(), 2);
    // Index 1 is "non", so the yes/no group starts on no.
    EXPECT_EQ(form.RadioGroup->ItemIndex(), 1);
    EXPECT_TRUE(form.RadioGroupChoose->Items().isEmpty());
    EXPECT_EQ(form.Timer1->Interval(), 2000);
    EXPECT_FALSE(form.Timer1->Enabled());
    EXPECT_EQ(form.TimerMsg->Interval(), 10);
    EXPECT_FALSE(form.TimerMsg->Enabled());
    // All four behaviour flags start off. Tests that need one set it explicitly.
    EXPECT_FALSE(form.AutoClose() || form.AnswerRequired() || form.FocusYesNo() || form.ButtonClicked());
}

TEST_F(MessageWindow, LayoutFollowsTheLengthOfTheText)
{
    struct Case
    {
        int length;
        bool panel;
        int width, height, panelWidth, panelHeight;
    };
    // Outer sizes: the design inner area 390 x 207 in a fixed frame is 396 x 232.
    const Case cases[] = {
        {0, false, 396, 232, 374, 113},   {300, false, 396, 232, 374, 113},  {301, true, 396, 232, 386, 113},
        {400, true, 396, 232, 386, 113},  {402, true, 396, 233, 386, 148},   {1000, true, 500, 400, 490, 315},
        {1500, true, 600, 400, 590, 315}, {20000, true, 600, 400, 590, 315},
    };
    // Up to 300 characters the text stays in the label; from 301 it moves to Panel1, whose width
    // grows from 374 to 386. The 396 x 232 outer size holds through 400 characters, grows past
    // that, reaches 500 x 400 at 1000 and stops at the 600 x 400 maximum from 1500 on. Once the
    // panel is in use, its width is the window width minus 10.
    for (const Case& c : cases) {
        TShowMessageForm form;
        // A non-ASCII character repeated length times, so the thresholds count QString characters
        // and accented text is handled.
        const QString text(c.length, QChar(u'é'));
        form.SetMessageText(text);
        EXPECT_EQ(form.MessageText(), text);
        EXPECT_EQ(form.Panel1->Visible(), c.panel) << c.length;
        // Exactly one of the label and the panel carries the text; the other is left empty.
        EXPECT_EQ(form.SkinLabel1->Caption(), c.panel ? QString() : text) << c.length;
        EXPECT_EQ(form.Panel1->Caption(), c.panel ? text : QString()) << c.length;
        EXPECT_EQ(form.Width(), c.width) << c.length;
        EXPECT_EQ(form.Height(), c.height) << c.length;
        EXPECT_EQ(form.Panel1->Width(), c.panelWidth) << c.length;
        EXPECT_EQ(form.Panel1->Height(), c.panelHeight) << c.length;
        // The buttons anchored to the bottom stay in the bottom band.
        EXPECT_EQ(form.ClientHeight() - form.BtnOK->Top(), 207 - 174) << c.length;
    }
}

TEST_F(MessageWindow, ShowMessageWindowShowsTheTextAndClosesOnOK)
{
    bool inspected = false;
    ModalSeam::queue([&](QDialog& dialog) {
        auto& form = dynamic_cast<TShowMessageForm&>(dialog);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.SkinLabel1->Caption(), "Impossible de lire la clé");
        EXPECT_EQ(form.Panel1->Caption(), "Impossible de lire la clé"); // set on show, whatever the length
        // With the other buttons hidden, showing the form moves OK from its design left of 12 to
        // 145.
        EXPECT_EQ(form.BtnOK->Left(), 145);
        EXPECT_TRUE(form.BtnOK->isVisible());
        EXPECT_EQ(form.Skin(), nullptr);
        const QRect area = form.screen()->availableGeometry();
        // The form is centred horizontally within the available area of its own screen.
        EXPECT_EQ(form.Left(), area.x() + (area.width() - form.Width()) / 2);
        inspected = true;
        form.BtnOK->click();
    });
    ShowMessageWindow("Impossible de lire la clé");
    EXPECT_TRUE(inspected);
    // Once ShowMessageWindow returns, no message form is left among the top-level widgets, so the
    // function disposes of the form it created.
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return dynamic_cast<TShowMessageForm*>(w); }));
}

TEST_F(MessageWindow, WithTheOptionsOffAnyCloseRequestCloses)
{
    // Three close paths: the window manager, CloseForm and Escape. With both options off, each one
    // ends the modal loop with mrCancel.
    for (int how = 0; how < 3; ++how) {
        ModalSeam::queue([how](QDialog& dialog) {
            auto& form = dynamic_cast<TShowMessageForm&>(dialog);
            if (how == 0)
                form.close(); // from the window manager
            else if (how == 1)
                form.CloseForm();
            else
                form.reject(); // Escape
        });
        TShowMessageForm form;
        EXPECT_EQ(form.ShowModal(), mrCancel) << how;
    }
}

// The keys do what the buttons say: Return presses OK, the button with the
// focus; Escape is a close request. A long text, painted by its panel, is
// what a screen reader reads there.
TEST_F(MessageWindow, ReturnPressesOKAndEscapeCloses)
{
    const struct
    {
        Qt::Key key;
        int result;
    } cases[] = {{Qt::Key_Return, mrOk}, {Qt::Key_Enter, mrOk}, {Qt::Key_Escape, mrCancel}};
    for (const auto& c : cases) {
        bool focusOnOK = false;
        ModalSeam::queue([&](QDialog& dialog) {
            auto& form = dynamic_cast<TShowMessageForm&>(dialog);
            form.activateWindow();
            // If the window never becomes active, reject ends the modal loop instead of hanging
            // the test, and the focus expectation below then fails.
            if (!QTest::qWaitForWindowActive(&form))
                return form.reject();
            focusOnOK = QApplication::focusWidget() == form.BtnOK;
            QTest::keyClick(QApplication::focusWidget(), c.key);
        });
        TShowMessageForm form;
        // 400 characters is over the 300 limit, so the text sits in Panel1, and that panel's
        // accessible name is what gets checked.
        form.SetMessageText(QString(400, u'x'));
        EXPECT_EQ(form.ShowModal(), c.result) << c.key;
        EXPECT_TRUE(focusOnOK);
        EXPECT_EQ(form.Panel1->accessibleName(), QString(400, u'x'));
    }
}

TEST_F(MessageWindow, AnswerRequiredRefusesToCloseUntilAButtonIsClicked)
{
    TShowMessageForm form;
    form.SetAnswerRequired(true);
    form.BtnNo->SetVisible(true);
    QString nestedText;
    bool nestedOptionsOff = false;
    // The reminder's callback is queued before CloseForm, so it is waiting when the refused close
    // opens the nested window.
    ModalSeam::queue([&](QDialog& dialog) {
        ModalSeam::queue([&](QDialog& second) {
            auto& reminder = dynamic_cast<TShowMessageForm&>(second);
            nestedText = reminder.SkinLabel1->Caption();
            nestedOptionsOff = !reminder.AnswerRequired() && !reminder.AutoClose();
            reminder.BtnOK->click();
        });
        form.CloseForm();
        // The reminder has run and the outer result is still mrNone, so the close request was
        // refused and not just delayed.
        EXPECT_TRUE(WaitUntil([&] { return !nestedText.isEmpty() && form.ModalResult() == mrNone; }));
        EXPECT_TRUE(dialog.isVisible());
        // Clicking No counts as the required answer, so this close goes through and ShowModal
        // returns mrNo.
        form.BtnNo->click();
    });
    EXPECT_EQ(form.ShowModal(), mrNo);
    // The trailing space is part of the reminder's text.
    EXPECT_EQ(nestedText, "Choisissez une réponse ");
    // The reminder itself has both options off, so its OK closes it without opening a reminder of
    // its own.
    EXPECT_TRUE(nestedOptionsOff);
    EXPECT_TRUE(form.ButtonClicked());
}

TEST_F(MessageWindow, AutoCloseHidesOKAndClosesAfterTwoSeconds)
{
    TShowMessageForm form;
    form.SetAutoClose(true);
    form.SetMessageText("Sauvegarde terminée");
    bool checked = false;
    // The callback clicks nothing and returns; the 2000 ms timer then closes the form with
    // mrCancel.
    ModalSeam::queue([&](QDialog&) {
        EXPECT_FALSE(form.BtnOK->isVisible());
        EXPECT_TRUE(form.Timer1->isActive());
        EXPECT_EQ(form.Timer1->interval(), 2000);
        checked = true;
    });
    EXPECT_EQ(form.ShowModal(), mrCancel); // closed by the timer, no click
    EXPECT_TRUE(checked);
    EXPECT_FALSE(form.ButtonClicked());
}

// With both options on, the timer keeps asking to close while the reminder is
// shown: those requests are refused with it, never stacking more reminders.
TEST_F(MessageWindow, AutoCloseWithAnswerRequiredShowsOneReminderAtATime)
{
    TShowMessageForm form;
    form.SetAutoClose(true);
    form.SetAnswerRequired(true);
    form.BtnNo->SetVisible(true);
    int reminders = 0;
    int mostShownAtOnce = 0;
    // Counts visible message windows; while the reminder is up, the original and the reminder make
    // 2.
    const auto shownMessageWindows = [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return int(std::count_if(windows.begin(), windows.end(), [](QWidget* w) {
            return w->isVisible() && dynamic_cast<TShowMessageForm*>(w);
        }));
    };
    ModalSeam::queue([&](QDialog&) {
        ModalSeam::queue([&](QDialog& second) {
            ++reminders;
            // Two more ticks of the window's timer happen behind the reminder.
            QTest::qWait(4500);
            // 4500 ms covers two 2000 ms ticks of the original window's timer.
            mostShownAtOnce = shownMessageWindows();
            static_cast<TShowMessageForm&>(second).BtnOK->click();
        });
        // The reminder callback has been used up, so exactly one reminder opened.
        EXPECT_TRUE(WaitUntil([&] { return reminders == 1 && ModalSeam::pending() == 0; }));
        // Waits until the reminder has closed before giving the required answer.
        EXPECT_TRUE(WaitUntil([&] { return shownMessageWindows() == 1; }));
        form.BtnNo->click();
    });
    EXPECT_EQ(form.ShowModal(), mrNo);
    EXPECT_EQ(reminders, 1);
    // A peak of 2 shows that the ticks behind the reminder stacked no further reminder windows.
    EXPECT_EQ(mostShownAtOnce, 2);
}

TEST_F(MessageWindow, ChooseGroupFocusTimerMsgAndHelp)
{
    TShowMessageForm form;
    form.SetMessageText("Quel fichier ?");
    form.RadioGroupChoose->SetItems({"a.txt", "b.txt"});
    form.RadioGroupChoose->SetVisible(true);
    form.RadioGroup->SetVisible(true);
    form.SetFocusYesNo(true);
    form.SkinLabel1->SetCaption("");
    form.TimerMsg->SetEnabled(true);

    // The help button opens the information window on the help text, titled
    // "Aides" and without caption; with no help text it does nothing.
    form.btnAides->click();
    EXPECT_EQ(ModalSeam::pending(), 0);
    QStringList help;
    ModalSeam::queue([&](QDialog& dialog) {
        auto& memo = dynamic_cast<TFMemoInfo&>(dialog);
        // Collects the memo lines joined with "|", then the group box caption, then the window
        // caption. The CRLF in the help text becomes two memo lines.
        help << memo.MemoInfos->Lines().ToList().join(u'|') << memo.GroupBox1->Caption() << memo.Caption();
        memo.Button1->click();
    });
    form.SetHelpText("Choisissez le fichier à importer.\r\nUn fichier par ligne.");
    form.btnAides->click();
    EXPECT_EQ(help, QStringList({"Choisissez le fichier à importer.|Un fichier par ligne.", "Aides", ""}));

    ModalSeam::queue([&](QDialog&) {
        // With FocusYesNo on, showing the form gives the yes/no group the focus.
        EXPECT_TRUE(WaitUntil([&] { return form.RadioGroup->hasFocus(); }));
        // The label was emptied and TimerMsg enabled, and the label gets the message text back; by
        // then TimerMsg has stopped.
        EXPECT_TRUE(WaitUntil([&] { return form.SkinLabel1->Caption() == "Quel fichier ?"; }));
        EXPECT_FALSE(form.TimerMsg->isActive());
        // Picking a file closes the form with mrOk, and ButtonClicked stays false because no
        // button was clicked.
        form.RadioGroupChoose->Buttons(1)->click();
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_EQ(form.RadioGroupChoose->ItemIndex(), 1);
    EXPECT_FALSE(form.ButtonClicked());
}

TEST_F(MessageWindow, StyledOnShowOnlyWhenASkinIsAttached)
{
    RecordingSkin skin;
    ModalSeam::queue([](QDialog& d) { dynamic_cast<TShowMessageForm&>(d).BtnOK->click(); });
    ShowMessageWindow("sans habillage");
    // With no skin object attached, showing the form makes no skin calls.
    EXPECT_TRUE(skin.Calls.isEmpty());

    SkinUnit::SetSkinObject(&skin); // attached, but the passes stay off
    ModalSeam::queue([](QDialog& d) { dynamic_cast<TShowMessageForm&>(d).BtnOK->click(); });
    ShowMessageWindow("habillé");
    // Even with the passes off, showing the form styles the form itself and hides the three
    // panels' own look.
    EXPECT_EQ(skin.Calls, QStringList({"ShowMessageForm:FormDialog", "Panel1:PanelInvisible",
                                       "RadioGroup:PanelInvisible", "RadioGroupChoose:PanelInvisible"}));

    skin.Calls.clear();
    SkinUnit::SetSkinEnabled(true);
    ModalSeam::queue([](QDialog& d) { dynamic_cast<TShowMessageForm&>(d).BtnOK->click(); });
    ShowMessageWindow("habillé");
    SkinUnit::SetSkinEnabled(false);
    SkinUnit::SetSkinObject(nullptr);
    // Enabling the flag adds a full container walk between those calls. Each group's unnamed radio
    // buttons are styled before the group itself, and the empty RadioGroupChoose adds no radio
    // calls.
    EXPECT_EQ(skin.Calls,
              QStringList({"ShowMessageForm:FormDialog", "BtnOK:Button", "SkinLabel1:Label", "BtnNo:Button",
                           "BtnCancel:Button", "Panel1:PanelRondNoTitreGris", ":Radio", ":Radio",
                           "RadioGroup:PanelCarréTitreBeige", ":Radio", ":Radio", "btnAides:Button",
                           "RadioGroupChoose:PanelCarréTitreBeige", "Panel1:PanelInvisible",
                           "RadioGroup:PanelInvisible", "RadioGroupChoose:PanelInvisible"}));
}

TEST_F(MessageWindow, AStylingErrorReachesTheCallerAndNothingIsShown)
{
    RecordingSkin skin;
    // The failure is set on PanelInvisible, which is applied right after FormDialog even while the
    // passes are off.
    skin.FailOn = QStringLiteral("PanelInvisible");
    SkinUnit::SetSkinObject(&skin);
    int shown = 0;
    // Counts how often a dialog reaches the modal stage; if one did, it would be accepted.
    ModalSeam::setInterceptor([&](QDialog&) -> std::optional<int> {
        ++shown;
        return QDialog::Accepted;
    });
    EXPECT_THROW(ShowMessageWindow("habillé"), Exception);
    ModalSeam::setInterceptor({});
    SkinUnit::SetSkinObject(nullptr);
    // Zero shows: the styling error is thrown before the form goes modal.
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(skin.Calls, QStringList({"ShowMessageForm:FormDialog", "Panel1:PanelInvisible"}));
    // No message form is left behind after the exception.
    for (QWidget* w : QApplication::allWidgets())
        EXPECT_EQ(dynamic_cast<TShowMessageForm*>(w), nullptr);
}
