/*
 * Tests the progress window and the free functions that drive one shared window held in FProgress.
 * Each ShowWaitMessage or ShowProgress destroys the window FProgress held and sets a new one.
 * CloseProgress destroys the window and leaves FProgress null, and the functions that set, step or
 * read progress do nothing when there is no window. A debugger probe set through Progress makes
 * every show do nothing, and an attached skin object styles the window when it is shown. TearDown
 * closes the shared window and resets the probe and the skin object, so each test starts without a
 * window.
 */
#include "RecordingSkin.h"
#include "support/WaitUntil.h"
#include "ui/Progress.h"
#include "ui/SkinUnit.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <ostream>

// Prints a QRect as "x,y wxh" in gtest failure messages.
void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

QRect Bounds(const TControl* c)
{
    return {c->Left(), c->Top(), c->Width(), c->Height()};
}

// Counts the live TFProgress widgets; after CloseProgress the count must be 0.
int ProgressWindows()
{
    int n = 0;
    for (QWidget* w : QApplication::allWidgets())
        n += dynamic_cast<TFProgress*>(w) != nullptr;
    return n;
}

class ProgressModule : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Closes the shared window so that none is carried into the next test.
        CloseProgress();
        Progress::SetDebuggerProbe(nullptr);
        SkinUnit::SetSkinObject(nullptr);
    }
};

} // namespace

TEST_F(ProgressModule, DesignOfTheWindow)
{
    TFProgress form;
    EXPECT_EQ(form.Caption(), "En cours");
    EXPECT_EQ(form.ClientWidth(), 328);
    EXPECT_EQ(form.ClientHeight(), 105);
    const Qt::WindowFlags f = form.windowFlags();
    EXPECT_TRUE(f & Qt::WindowStaysOnTopHint);
    // The window has no system menu, no close box and no minimise or maximise buttons.
    EXPECT_FALSE(f & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint));
    EXPECT_EQ(form.Position(), poScreenCenter);

    struct Case
    {
        TControl* control;
        const char* name;
        QRect bounds;
        TAlign align;
        TAnchors anchors;
    };
    // From the top: a message band 44 high, a bar band 24 high and a cancel band 37 high, which
    // together fill the 105-pixel client height.
    const Case cases[] = {
        {form.PanelMessage, "PanelMessage", {0, 0, 328, 44}, alClient, akLeft | akTop},
        {form.SkinLabelMessage, "SkinLabelMessage", {1, 8, 326, 37}, alNone, akAll},
        {form.PanelProgress, "PanelProgress", {0, 44, 328, 24}, alBottom, akLeft | akTop},
        {form.ProgressBar, "ProgressBar", {8, 0, 310, 17}, alNone, akAll},
        {form.PanelCancel, "PanelCancel", {0, 68, 328, 37}, alBottom, akLeft | akTop},
        {form.ButtonCancel, "ButtonCancel", {118, 1, 86, 32}, alNone, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.control->Name(), c.name);
        EXPECT_EQ(Bounds(c.control), c.bounds) << c.name;
        EXPECT_EQ(c.control->Align(), c.align) << c.name;
        EXPECT_EQ(c.control->Anchors(), c.anchors) << c.name;
    }
    EXPECT_EQ(form.PanelMessage->parentWidget(), &form);
    EXPECT_EQ(form.SkinLabelMessage->parentWidget(), form.PanelMessage);
    EXPECT_EQ(form.ProgressBar->parentWidget(), form.PanelProgress);
    EXPECT_EQ(form.ButtonCancel->parentWidget(), form.PanelCancel);
    EXPECT_EQ(form.MessageWait(), "Message");
    EXPECT_EQ(form.ButtonCancel->Caption(), "Annuler");
    EXPECT_EQ(form.MessageCancel(), "");
    // Timer1 drives the endless indicator and stays off until it is needed.
    EXPECT_FALSE(form.Timer1->Enabled());
    EXPECT_EQ(form.Timer1->Interval(), 1000);
}

TEST_F(ProgressModule, WaitMessageShowsTheTextAloneCentredAndModeless)
{
    // With 0 as the first argument, the window has no parent, as checked below.
    ShowWaitMessage(0, "Veuillez patienter...");
    ASSERT_TRUE(FProgress);
    EXPECT_TRUE(FProgress->isVisible());
    EXPECT_FALSE(FProgress->isModal());
    EXPECT_EQ(FProgress->parent(), nullptr);
    EXPECT_EQ(FProgress->Caption(), "En cours");
    EXPECT_EQ(FProgress->MessageWait(), "Veuillez patienter...");
    // The wait message also sets a default cancel message.
    EXPECT_EQ(FProgress->MessageCancel(), "Annulation en cours ...");
    EXPECT_FALSE(FProgress->PanelProgress->isVisible());
    EXPECT_FALSE(FProgress->PanelCancel->isVisible());
    // The window keeps its size; the message grows into the freed bands.
    EXPECT_EQ(FProgress->ClientHeight(), 105);
    EXPECT_EQ(Bounds(FProgress->PanelMessage), QRect(0, 0, 328, 105));
    // Hiding the two bands frees 61 pixels, so the label, anchored on all sides, grows from 37 to
    // 98 high.
    EXPECT_EQ(Bounds(FProgress->SkinLabelMessage), QRect(1, 8, 326, 98));
    const QRect area = FProgress->screen()->availableGeometry();
    // The window is centred in the screen's available area on both axes.
    EXPECT_EQ(FProgress->Left(), area.x() + (area.width() - FProgress->Width()) / 2);
    EXPECT_EQ(FProgress->Top(), area.y() + (area.height() - FProgress->Height()) / 2);
}

TEST_F(ProgressModule, EqualBoundsHideTheBarOtherwiseItTakesTheRange)
{
    struct Case
    {
        int min, max;
        bool bar;
    };
    // Equal bounds, such as 0..0 or 7..7, hide the bar; otherwise the bar takes min..max and
    // starts at min.
    for (const Case& c : {Case{0, 0, false}, Case{7, 7, false}, Case{0, 100, true}, Case{200, 300, true}}) {
        ShowProgress(nullptr, "Import", "Arrêt ...", c.min, c.max, true);
        ASSERT_TRUE(FProgress);
        EXPECT_EQ(FProgress->PanelProgress->isVisible(), c.bar) << c.min;
        EXPECT_TRUE(FProgress->PanelCancel->isVisible());
        if (c.bar) {
            EXPECT_EQ(FProgress->ProgressBar->Min(), c.min);
            EXPECT_EQ(FProgress->ProgressBar->Max(), c.max);
            EXPECT_EQ(FProgress->ProgressBar->Position(), c.min);
            EXPECT_EQ(Bounds(FProgress->PanelMessage), QRect(0, 0, 328, 44));
        } else {
            // Without the bar, the message takes the bar's 24 pixels: 44 + 24 = 68, above the
            // cancel band.
            EXPECT_EQ(Bounds(FProgress->PanelMessage), QRect(0, 0, 328, 68));
        }
    }
}

TEST_F(ProgressModule, EachShowReplacesTheSharedWindow)
{
    // The hidden start-up window, owned by the application.
    FProgress = new TFProgress(qApp);
    QPointer<TFProgress> startup = FProgress;
    ShowWaitMessage(0, "un");
    // A show deletes the window it replaces, the application-owned start-up window included; the
    // QPointer sees it go.
    EXPECT_TRUE(startup.isNull());
    QPointer<TFProgress> first = FProgress;
    ShowProgress(nullptr, "deux", "", 0, 10, false);
    EXPECT_TRUE(first.isNull());
    // Only one progress window exists after the two shows.
    EXPECT_EQ(ProgressWindows(), 1);
    EXPECT_EQ(FProgress->MessageWait(), "deux");
    CloseProgress();
    EXPECT_TRUE(FProgress.isNull());
    EXPECT_EQ(ProgressWindows(), 0);
}

TEST_F(ProgressModule, UnderADebuggerNothingIsShownButCloseStillDestroys)
{
    // Every show is skipped while the probe reports a debugger.
    Progress::SetDebuggerProbe([] { return true; });
    FProgress = new TFProgress(qApp);
    TFProgress* startup = FProgress;
    ShowWaitMessage(0, "Veuillez patienter...");
    ShowProgress(nullptr, "x", "y", 0, 5, true);
    EXPECT_EQ(FProgress.data(), startup);
    EXPECT_FALSE(startup->isVisible());
    // The skipped shows left even the message as it was designed.
    EXPECT_EQ(startup->MessageWait(), "Message");
    CloseProgress();
    EXPECT_TRUE(FProgress.isNull());
    EXPECT_EQ(ProgressWindows(), 0);
}

TEST_F(ProgressModule, StepWrapsToZeroOnlyWhenAsked)
{
    ShowProgress(nullptr, "m", "c", 0, 100, false);
    SetProgressPosition(100);
    // From the full 100, a step of 5 with wrapping gives position 5.
    StepProgress(5, true);
    EXPECT_EQ(FProgress->ProgressBar->Position(), 5);
    SetProgressPosition(100);
    StepProgress(5, false); // asks for 105: the bar stays full
    EXPECT_EQ(FProgress->ProgressBar->Position(), 100);
    // A negative step moves back: 100 - 30 = 70.
    StepProgress(-30, false);
    EXPECT_EQ(FProgress->ProgressBar->Position(), 70);
    // The endless indicator: each tick steps by one and starts again at 0.
    SetProgressPosition(100);
    // The tick is called directly, as the timer would call it; from 100 it wraps and steps to 1.
    FProgress->Timer1Timer(FProgress->Timer1);
    EXPECT_EQ(FProgress->ProgressBar->Position(), 1);
}

TEST_F(ProgressModule, SettingMaxStopsTheEndlessIndicator)
{
    TFProgress form;
    form.Timer1->SetEnabled(true);
    form.ProgressBar->SetMin(20);
    // A max equal to min is no range, so the indicator keeps running.
    form.SetMax(20); // no range yet: it keeps running
    EXPECT_TRUE(form.Timer1->Enabled());
    form.SetMax(80);
    EXPECT_FALSE(form.Timer1->Enabled());
    EXPECT_EQ(form.ProgressBar->Max(), 80);
}

TEST_F(ProgressModule, CloseRequestsFromTheOperatorOrTheSystemAreRefused)
{
    ShowWaitMessage(0, "Veuillez patienter...");
    // The window's close, Escape and Close are all tried before events are processed; the window
    // must still show, with its message.
    FProgress->close();
    QTest::keyClick(FProgress, Qt::Key_Escape);
    FProgress->Close();
    QCoreApplication::processEvents();
    ASSERT_TRUE(FProgress);
    EXPECT_TRUE(FProgress->isVisible());
    EXPECT_EQ(FProgress->MessageWait(), "Veuillez patienter...");
}

TEST_F(ProgressModule, CancelClickIsSeenThroughProgressCanceledUntilClose)
{
    EXPECT_FALSE(ProgressCanceled());
    ShowProgress(nullptr, "Copie des fiches", "Annulation en cours ...", 0, 50, true);
    EXPECT_FALSE(ProgressCanceled());
    // The click waits in the queue until the running operation lets messages through.
    QTimer::singleShot(0, FProgress->ButtonCancel, [] { FProgress->ButtonCancel->click(); });
    EXPECT_FALSE(ProgressCanceled());
    // StepProgress lets queued events through, so the click can be delivered during a step.
    StepProgress(1, false);
    // WaitUntil repeats the step until the cancel is seen.
    EXPECT_TRUE(WaitUntil([] {
        StepProgress(1, false);
        return ProgressCanceled();
    }));
    // Once cancelled, the message switches to the cancel text and the button is disabled.
    EXPECT_EQ(FProgress->MessageWait(), "Annulation en cours ...");
    EXPECT_FALSE(FProgress->ButtonCancel->isEnabled());
    // Read on any window, the flag is the shared window's.
    TFProgress other;
    EXPECT_TRUE(other.Canceled());
    // SetCanceled on another window leaves the shared flag set.
    other.SetCanceled(false);
    EXPECT_TRUE(ProgressCanceled());
    CloseProgress();
    // After CloseProgress, the flag reads false again from any window.
    EXPECT_FALSE(ProgressCanceled());
    EXPECT_FALSE(other.Canceled());
}

TEST_F(ProgressModule, WithoutAWindowOperationsDoNothingAndLetNoMessageThrough)
{
    bool delivered = false;
    QObject context;
    // A zero-delay timer, delivered only when events are processed.
    QTimer::singleShot(0, &context, [&] { delivered = true; });
    SetProgressPosition(3);
    StepProgress(1, true);
    CloseProgress();
    EXPECT_FALSE(ProgressCanceled());
    // None of the calls made without a window processed events.
    EXPECT_FALSE(delivered);
    ShowWaitMessage(0, "x"); // showing lets them through
    EXPECT_TRUE(delivered);
}

TEST_F(ProgressModule, AWindowDestroyedWithItsOwnerLeavesNoDanglingReference)
{
    auto* owner = new QObject;
    ShowProgress(owner, "m", "c", 0, 10, true);
    ASSERT_TRUE(FProgress);
    // Deleting the owner takes the window with it, and FProgress, a QPointer, turns null.
    delete owner;
    EXPECT_TRUE(FProgress.isNull());
    SetProgressPosition(4);
    // With no window left, these calls do nothing.
    StepProgress(1, true);
    EXPECT_FALSE(ProgressCanceled());
    CloseProgress();
}

TEST_F(ProgressModule, StyledOnShowOnlyWithASkinObject)
{
    // Shown before any skin object is attached, so nothing is recorded.
    ShowWaitMessage(0, "sans habillage");
    RecordingSkin skin;
    SkinUnit::SetSkinObject(&skin);
    ShowWaitMessage(0, "habillé");
    // A show with a skin object styles the window first, then its button and panels in this order.
    EXPECT_EQ(skin.Calls, QStringList({"FProgress:FormDialog", "ButtonCancel:Button annuler",
                                       "PanelCancel:PanelInvisible", "PanelProgress:PanelInvisible",
                                       "PanelMessage:PanelInvisible", "SkinLabelMessage:PanelInvisible"}));
}

// An error of the engine while the window is styled leaves ShowWaitMessage;
// no window is left behind as the shared one.
TEST_F(ProgressModule, AStylingErrorReachesTheCallerAndLeavesNoWindow)
{
    RecordingSkin skin;
    skin.FailOn = QStringLiteral("Button annuler");
    SkinUnit::SetSkinObject(&skin);
    // The skin fails on the cancel button's element, the second in the styling order.
    EXPECT_THROW(ShowWaitMessage(0, "Veuillez patienter..."), Exception);
    // The window that was being styled is neither kept as the shared window nor left alive.
    EXPECT_TRUE(FProgress.isNull());
    EXPECT_EQ(ProgressWindows(), 0);
    EXPECT_FALSE(ProgressCanceled());
}
