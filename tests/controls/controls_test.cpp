/*
 * Tests the form and control layer built on Qt widgets. It covers outer versus client size and
 * size constraints, window flags, anchor and align layout on resize, and modal and modeless
 * closing through the close handler. It also covers error routing out of event handlers and the
 * behaviour of radio groups, memos, progress bars, timers and skin labels. Callbacks queued with
 * ModalSeam receive the dialog while ShowModal is running, so a test can click, close or reject it
 * from inside the modal loop. WaitUntil polls for effects that only land once the event loop runs,
 * such as operator resizes, timer ticks and closes.
 */
#include "base/Exception.h"
#include "controls/Controls.h"
#include "controls/EventGuard.h"
#include "controls/ModalSeam.h"
#include "support/WaitUntil.h"

#include <QCloseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <ostream>

// gtest finds this overload by argument-dependent lookup and prints a QRect in failed expectations
// as x,y wxh, for example 10,40 580x100.
void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

// Packs the framework-style Left, Top, Width and Height into one QRect so a whole placement is
// checked in a single expectation.
QRect Bounds(const TControl* c)
{
    return {c->Left(), c->Top(), c->Width(), c->Height()};
}

// A window whose close handler can refuse and counts its calls.
class TProbeForm : public TForm
{
public:
    using TForm::TForm;
    // Copied into the action on each close; caHide lets the close go on, while caNone makes the
    // form refuse it and stay visible.
    TCloseAction Answer = caHide;
    int Closes = 0;
    int Shows = 0;

protected:
    void FormShow() override { ++Shows; }
    // The counter rises before the answer is written, so refused closes are counted as well.
    void FormClose(TCloseAction& Action) override
    {
        ++Closes;
        Action = Answer;
    }
};

} // namespace

TEST(TForm, OuterSizeCountsTheFrameAndObeysConstraints)
{
    TForm form;
    form.SetBorderStyle(bsSingle);
    form.SetClientWidth(390);
    form.SetClientHeight(207);
    EXPECT_EQ(form.ClientWidth(), 390);
    // 396 - 390 leaves 6, that is 3 pixels on each side.
    EXPECT_EQ(form.Width(), 396);  // 3-pixel borders
    // 232 - 207 leaves 25, that is 3 + 3 for the borders plus 19 for the caption.
    EXPECT_EQ(form.Height(), 232); // and a 19-pixel caption bar

    // By the cases below, the four values are the minimum width, minimum height, maximum width and
    // maximum height of the outer size.
    form.SetConstraints({380, 190, 600, 400});
    struct Case
    {
        int w, h, wantW, wantH;
    };
    // 1000x1000 is cut to the 600x400 maximum, 10x10 is raised to the 380x190 minimum, and 500x300
    // lies inside and is kept.
    for (const Case& c : {Case{1000, 1000, 600, 400}, Case{10, 10, 380, 190}, Case{500, 300, 500, 300}}) {
        form.SetWidth(c.w);
        form.SetHeight(c.h);
        EXPECT_EQ(form.Width(), c.wantW);
        EXPECT_EQ(form.Height(), c.wantH);
        EXPECT_EQ(form.ClientWidth(), c.wantW - 6);
    }
    // A fixed border: the operator cannot resize it.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());

    TForm sizeable;
    sizeable.SetConstraints({300, 200, 0, 0});
    sizeable.SetBounds(0, 0, 400, 300);
    // A sizeable border takes 8 pixels a side here: 400 - 16 = 384.
    EXPECT_EQ(sizeable.ClientWidth(), 384);
    // The Qt minimum is on the client area, so the 300 outer minimum becomes 300 - 16 = 284, and a
    // zero maximum leaves the Qt maximum unlimited.
    EXPECT_EQ(sizeable.minimumWidth(), 284);
    EXPECT_EQ(sizeable.maximumWidth(), QWIDGETSIZE_MAX);
}

TEST(TForm, WindowSettingsBecomeWindowFlags)
{
    TForm form;
    form.SetBorderStyle(bsDialog);
    // With no border icons, the dialog keeps its title but loses the close button, system menu and
    // minimise and maximise buttons.
    form.SetBorderIcons(0);
    form.SetFormStyle(fsStayOnTop);
    const Qt::WindowFlags f = form.windowFlags();
    EXPECT_TRUE(f & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(f & Qt::WindowTitleHint);
    EXPECT_FALSE(f & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(f & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(f & Qt::WindowMinMaxButtonsHint);
}

TEST(Anchors, ChildrenFollowTheFrameworkRulesOnResize)
{
    TForm form;
    form.SetBorderStyle(bsNone);
    form.SetBounds(0, 0, 400, 300);
    auto* leftTop = new TButton(&form, "leftTop");
    leftTop->SetBounds(10, 10, 50, 20);
    auto* stretch = new TPanel(&form, "stretch");
    stretch->SetBounds(10, 40, 380, 100);
    stretch->SetAnchors(akLeft | akTop | akRight);
    auto* corner = new TButton(&form, "corner");
    corner->SetBounds(300, 250, 80, 30);
    corner->SetAnchors(akRight | akBottom);
    auto* all = new TMemo(&form, "all");
    all->SetBounds(10, 150, 380, 90);
    all->SetAnchors(akAll);
    auto* floating = new TLabel(&form, "floating");
    floating->SetBounds(180, 10, 40, 10);
    floating->SetAnchors(akTop);
    // A grandchild anchored inside a stretching panel.
    auto* inner = new TButton(stretch, "inner");
    inner->SetBounds(300, 10, 70, 20);
    inner->SetAnchors(akTop | akRight);

    // The form grows by 200x150. Left and top anchored controls stay put, right anchored ones move
    // 200, both-sided ones stretch by 200 (380 to 580), and bottom anchored ones move or stretch
    // by 150.
    form.SetBounds(0, 0, 600, 450);
    EXPECT_EQ(Bounds(leftTop), QRect(10, 10, 50, 20));
    EXPECT_EQ(Bounds(stretch), QRect(10, 40, 580, 100));
    EXPECT_EQ(Bounds(corner), QRect(500, 400, 80, 30));
    EXPECT_EQ(Bounds(all), QRect(10, 150, 580, 240));
    // With only akTop, the horizontal centre stays at the same fraction: 200 of 400 becomes 300 of
    // 600, so Left is 300 - 20 = 280.
    EXPECT_EQ(Bounds(floating), QRect(280, 10, 40, 10)); // centre kept in proportion
    // The inner button follows its own parent, which grew by 200, so 300 becomes 500.
    EXPECT_EQ(Bounds(inner), QRect(500, 10, 70, 20));

    // An explicit move sets new distances; back at the design size all returns.
    form.SetBounds(0, 0, 400, 300);
    EXPECT_EQ(Bounds(corner), QRect(300, 250, 80, 30));
    EXPECT_EQ(Bounds(all), QRect(10, 150, 380, 90));
    stretch->SetWidth(300);
    form.SetBounds(0, 0, 500, 300);
    // Shrinking to 300 at width 400 leaves a right distance of 400 - 10 - 300 = 90, so at 500 the
    // width is 500 - 10 - 90 = 400.
    EXPECT_EQ(stretch->Width(), 400);

    // The operator resizing the shown window lays it out too.
    form.SetBorderStyle(bsSizeable);
    form.show();
    form.resize(420, 320);
    // A Qt resize of the shown window reaches the layout through its resize handling, so the check
    // polls until the corner button has moved.
    EXPECT_TRUE(WaitUntil([&] { return Bounds(corner) == QRect(320, 270, 80, 30); }))
        << testing::PrintToString(Bounds(corner));
}

TEST(Align, BandsInTheFrameworkOrderAndHiddenOnesFreed)
{
    TForm form;
    form.SetBorderStyle(bsNone);
    form.SetBounds(0, 0, 328, 105);
    form.DisableAlign(); // placed once, from the design positions
    auto* message = new TPanel(&form, "message");
    auto* progress = new TPanel(&form, "progress");
    auto* cancel = new TPanel(&form, "cancel");
    progress->SetBounds(0, 44, 328, 24);
    cancel->SetBounds(0, 68, 328, 37);
    progress->SetAlign(alBottom);
    cancel->SetAlign(alBottom);
    message->SetAlign(alClient);
    form.EnableAlign();
    auto* top = new TPanel(&form, "top");
    top->SetHeight(10);
    top->SetAlign(alTop);
    EXPECT_EQ(Bounds(top), QRect(0, 0, 328, 10));
    // The client band fills what lies between the top band ending at 10 and the progress band
    // starting at 44, a height of 34.
    EXPECT_EQ(Bounds(message), QRect(0, 10, 328, 34));
    EXPECT_EQ(Bounds(progress), QRect(0, 44, 328, 24));
    EXPECT_EQ(Bounds(cancel), QRect(0, 68, 328, 37));

    auto* label = new TSkinLabel(message, "label");
    label->SetBounds(1, 8, 326, 25);
    // The label keeps 1 pixel below it inside the 34-high message panel (34 - 8 - 25), and each
    // later height keeps that gap.
    label->SetAnchors(akAll);

    progress->hide(); // a plain Qt hide is seen as well
    // With progress gone, the client band reaches the cancel band at 68 (68 - 10 = 58), and the
    // label grows to 58 - 8 - 1 = 49.
    EXPECT_EQ(Bounds(message), QRect(0, 10, 328, 58));
    EXPECT_EQ(label->Height(), 49);
    cancel->SetVisible(false);
    // With both bottom bands hidden, the client band runs to the full height of 105.
    EXPECT_EQ(Bounds(message), QRect(0, 10, 328, 95));
    progress->SetVisible(true);
    cancel->SetVisible(true);
    EXPECT_EQ(Bounds(progress), QRect(0, 44, 328, 24)); // back above the lowest band
    EXPECT_EQ(Bounds(cancel), QRect(0, 68, 328, 37));
    EXPECT_EQ(label->Height(), 25);

    form.SetBounds(0, 0, 400, 200);
    // The bottom bands stack from the new 200-pixel bottom: cancel at 200 - 37 = 163, progress at
    // 163 - 24 = 139.
    EXPECT_EQ(Bounds(cancel), QRect(0, 163, 400, 37));
    EXPECT_EQ(Bounds(message), QRect(0, 10, 400, 129));
    // The label keeps 1 pixel on the left and right (400 - 2 = 398) and fills 129 - 8 - 1 = 120 in
    // height.
    EXPECT_EQ(Bounds(label), QRect(1, 8, 398, 120));

    // Inside a panel with a bevel the bands start inside the bevel.
    auto* boxed = new TPanel(&form, "boxed");
    boxed->SetBounds(0, 0, 100, 100);
    auto* fill = new TPanel(boxed, "fill");
    fill->SetAlign(alClient);
    // A one-pixel bevel on every side leaves 98x98 of the 100x100 panel.
    EXPECT_EQ(Bounds(fill), QRect(1, 1, 98, 98));
}

TEST(TForm, ModalResultOfAButtonEndsTheShowThroughTheCloseHandler)
{
    TProbeForm form;
    auto* ok = new TButton(&form, "ok");
    // Clicking a button that carries a modal result ends the modal show with that result.
    ok->SetModalResult(mrNo);
    int clicks = 0;
    ok->OnClick = [&](QObject* sender) {
        EXPECT_EQ(sender, ok);
        // The handler finishes before the window closes.
        EXPECT_EQ(form.Closes, 0);
        ++clicks;
    };
    // Runs inside the modal loop and clicks the button there, as the operator would.
    ModalSeam::queue([&](QDialog&) { ok->click(); });
    EXPECT_EQ(form.ShowModal(), mrNo);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(form.Closes, 1);
    EXPECT_EQ(form.Shows, 1);
    // The close handler ran exactly once, and the default caHide answer hid the form.
    EXPECT_FALSE(form.isVisible());
}

TEST(TForm, ARefusedCloseKeepsTheModalWindowAndResetsItsResult)
{
    TProbeForm form;
    form.Answer = caNone;
    int seen = -1;
    ModalSeam::queue([&](QDialog&) {
        // The refusal makes the handler run but keeps the window, and it sets the modal result
        // back to mrNone instead of ending the show.
        form.close(); // as from the window manager
        EXPECT_TRUE(WaitUntil([&] { return form.Closes == 1; }));
        seen = form.ModalResult();
        EXPECT_TRUE(form.isVisible());
        form.Answer = caHide;
        form.Close();
    });
    // A close that no button ended returns mrCancel, and the handler has then run for both closes.
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(seen, mrNone);
    EXPECT_EQ(form.Closes, 2);
}

// A modal window opened from another one belongs to it and stays above it,
// even when that one stays on top; once closed it belongs to none.
TEST(TForm, AModalWindowBelongsToTheModalWindowItOpensFrom)
{
    TForm first;
    first.SetFormStyle(fsStayOnTop);
    TForm second;
    QWindow* opener = nullptr;
    ModalSeam::queue([&](QDialog&) {
        // This callback is queued while the first form is already modal, so it runs inside the
        // second form's modal loop.
        ModalSeam::queue([&](QDialog& inner) {
            opener = inner.windowHandle()->transientParent();
            inner.reject();
        });
        second.ShowModal();
        first.reject();
    });
    first.ShowModal();
    ASSERT_NE(first.windowHandle(), nullptr);
    EXPECT_EQ(opener, first.windowHandle());
    // After the nested show ends, the second window has no transient parent left.
    EXPECT_EQ(second.windowHandle()->transientParent(), nullptr);
}

TEST(TForm, EscapeAndCloseOfAModelessWindowGoThroughTheHandler)
{
    TProbeForm form;
    form.Answer = caNone;
    form.Show();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Shows, 1);
    form.close();
    QTest::keyClick(&form, Qt::Key_Escape);
    form.Close();
    // The Qt close, the Escape key and Close each reached the handler, and each was refused.
    EXPECT_EQ(form.Closes, 3);
    EXPECT_TRUE(form.isVisible());
    form.Answer = caHide;
    form.Close();
    EXPECT_FALSE(form.isVisible());
}

TEST(TForm, CentredOnTheScreenWhenShown)
{
    TForm form;
    form.SetPosition(poScreenCenter);
    form.SetBounds(0, 0, 300, 200);
    form.Show();
    const QRect area = form.screen()->availableGeometry();
    // The position is worked out at Show from the available screen area, with integer halving of
    // the spare room.
    EXPECT_EQ(form.Left(), area.x() + (area.width() - 300) / 2);
    EXPECT_EQ(form.Top(), area.y() + (area.height() - 200) / 2);
}

TEST(TForm, AnOwnerThatIsNoWindowStillDestroysIt)
{
    auto* owner = new QObject;
    // A plain QObject owner cannot be a widget parent, so the form stays top-level, yet it is
    // still destroyed along with its owner.
    QPointer<TForm> form = new TForm(owner);
    EXPECT_EQ(form->parent(), nullptr);
    delete owner;
    // QPointer turns null once the form is deleted, which proves that deleting the owner destroyed
    // it.
    EXPECT_TRUE(form.isNull());
}

TEST(EventGuard, AnErrorLeavingAHandlerReachesTheErrorDisplay)
{
    QStringList shown;
    EventGuard::SetHandler([&](const QString& m) { shown << m; });
    TForm form;
    auto* b = new TButton(&form);
    b->OnClick = [](QObject*) { throw Exception("Échec du traitement"); };
    // The error is caught at the handler's edge, so the second click runs and reports again.
    b->click();
    b->click();
    // Cleared so that later tests never call a handler that captures this test's local list.
    EventGuard::SetHandler(nullptr);
    EXPECT_EQ(shown, QStringList({"Échec du traitement", "Échec du traitement"}));
}

TEST(TRadioGroup, ItemsColumnsIndexAndClicks)
{
    TForm form;
    auto* group = new TRadioGroup(&form, "group");
    group->SetBounds(0, 0, 153, 46);
    group->SetColumns(2);
    group->SetItems({"oui", "non"});
    // -1 means no item is chosen, and then no button is checked.
    EXPECT_EQ(group->ItemIndex(), -1);
    EXPECT_FALSE(group->Buttons(0)->isChecked());
    group->SetItemIndex(1);
    EXPECT_TRUE(group->Buttons(1)->isChecked());
    group->SetItemIndex(7); // clamped to the last item
    EXPECT_EQ(group->ItemIndex(), 1);
    group->SetItemIndex(-1);
    EXPECT_FALSE(group->Buttons(0)->isChecked() || group->Buttons(1)->isChecked());
    // Two columns side by side.
    EXPECT_EQ(group->Buttons(0)->y(), group->Buttons(1)->y());
    // The width less 10 (143) is split between two columns, 71 pixels apart.
    EXPECT_EQ(group->Buttons(1)->x() - group->Buttons(0)->x(), (153 - 10) / 2);

    QList<int> clicked;
    group->OnClick = [&](QObject* s) { clicked << static_cast<TRadioGroup*>(s)->ItemIndex(); };
    // Choosing an item in code raises no OnClick; only the two button clicks below are recorded.
    group->SetItemIndex(0); // setting it in code is no click
    group->Buttons(1)->click();
    group->Buttons(1)->click(); // a click on the chosen item still counts
    EXPECT_EQ(clicked, QList<int>({1, 1}));
    EXPECT_EQ(group->ItemIndex(), 1);
}

TEST(TMemo, LinesAreTheMemoText)
{
    TMemo memo(nullptr);
    TStrings& lines = memo.Lines();
    EXPECT_EQ(lines.Count(), 0);
    lines.Add("Erreurs :");
    lines.Add("violation of PRIMARY or UNIQUE KEY");
    lines.Add("é à ç");
    // The Qt text joins the lines with a single newline and adds none after the last line.
    EXPECT_EQ(memo.toPlainText(), "Erreurs :\nviolation of PRIMARY or UNIQUE KEY\né à ç");
    lines.Insert(1, "first");
    lines.Put(3, "last");
    EXPECT_EQ(lines.ToList(),
              QStringList({"Erreurs :", "first", "violation of PRIMARY or UNIQUE KEY", "last"}));
    lines.Delete(3);
    lines.Delete(0);
    EXPECT_EQ(lines.ToList(), QStringList({"first", "violation of PRIMARY or UNIQUE KEY"}));
    // Text joins the lines with CR LF and ends the last line with one too.
    EXPECT_EQ(lines.Text(), "first\r\nviolation of PRIMARY or UNIQUE KEY\r\n");
    memo.setPlainText("typed\nby hand");
    EXPECT_EQ(lines.Get(1), "by hand");
    // Reading past the last line throws; with 2 lines, inserting at 4 throws too.
    EXPECT_THROW(lines.Get(2), Exception);
    EXPECT_THROW(lines.Insert(4, "x"), Exception);
    lines.Clear();
    EXPECT_EQ(lines.Count(), 0);
    lines.SetText("un\r\ndeux\rtrois\r\n");
    // SetText splits on CR LF, a lone CR and a lone LF, and the final line break adds no line.
    EXPECT_EQ(lines.ToList(), QStringList({"un", "deux", "trois"}));
    EXPECT_EQ(memo.toPlainText(), "un\ndeux\ntrois");
}

// A line break that ends the text only holds the caret, as typing Return
// after the last line leaves it: it adds no line. An empty last line keeps
// the line break that makes it a line.
TEST(TMemo, AFinalLineBreakAddsNoLine)
{
    struct Case
    {
        const char* text;  // set through SetText
        QStringList lines; // then read back
        const char* added; // then added at the end
        QStringList afterAdd;
    };
    const Case cases[] = {
        {"", {}, "", {""}},
        {"\r\n", {""}, "x", {"", "x"}},
        {"a\r\nb\r\n", {"a", "b"}, "", {"a", "b", ""}},
        {"a\r\n\r\n", {"a", ""}, "c", {"a", "", "c"}},
        {"a\nb", {"a", "b"}, "c", {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        TMemo memo(nullptr);
        memo.Lines().SetText(QString::fromUtf8(c.text));
        EXPECT_EQ(memo.Lines().ToList(), c.lines) << c.text;
        memo.Lines().Add(QString::fromUtf8(c.added));
        EXPECT_EQ(memo.Lines().ToList(), c.afterAdd) << c.text;
    }

    TMemo memo(nullptr);
    TStrings& lines = memo.Lines();
    memo.setPlainText("un\ndeux\n"); // Return typed after the last line
    EXPECT_EQ(lines.Count(), 2);
    EXPECT_EQ(lines.Text(), "un\r\ndeux\r\n");
    lines.Put(1, "");
    // A last line emptied with Put still counts as a line.
    EXPECT_EQ(lines.ToList(), QStringList({"un", ""}));
    lines.Insert(1, "milieu");
    EXPECT_EQ(lines.ToList(), QStringList({"un", "milieu", ""}));
    lines.Delete(1);
    EXPECT_EQ(lines.ToList(), QStringList({"un", ""}));
    lines.Delete(1);
    // Deleting that empty last line leaves one line, whose text still ends with a line break.
    EXPECT_EQ(lines.ToList(), QStringList({"un"}));
    EXPECT_EQ(lines.Text(), "un\r\n");
    lines.Delete(0);
    EXPECT_EQ(lines.Count(), 0);
}

// In a memo, as in the framework's, Tab and Shift+Tab move the focus to the
// next and previous controls, and Alt with a key types nothing.
TEST(TMemo, TabMovesTheFocusAndAltTypesNothing)
{
    TForm form;
    auto* before = new TButton(&form, "before");
    auto* memo = new TMemo(&form, "memo");
    auto* after = new TButton(&form, "after");
    form.show();
    form.activateWindow();
    // Key focus needs an active window, so the test stops if the window manager never activates
    // it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    memo->setFocus();
    ASSERT_TRUE(memo->hasFocus());
    QTest::keyClick(memo, Qt::Key_A, Qt::AltModifier);
    QTest::keyClick(memo, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus());
    // The empty text shows that neither Alt+A nor Tab typed any character.
    EXPECT_EQ(memo->toPlainText(), "");
}

TEST(TProgressBar, PositionStaysInsideTheRange)
{
    TProgressBar bar(nullptr);
    EXPECT_EQ(bar.Position(), 0);
    bar.SetPosition(105);
    // The default maximum is 100, so 105 is cut down to it.
    EXPECT_EQ(bar.Position(), 100);
    // Raising the minimum to 200 lifts the maximum with it and pulls the position up to 200.
    bar.SetMin(200); // above the maximum: the maximum follows
    bar.SetMax(300);
    EXPECT_EQ(bar.Min(), 200);
    EXPECT_EQ(bar.Max(), 300);
    EXPECT_EQ(bar.Position(), 200);
    bar.SetMax(50);
    // A maximum below the minimum pulls the minimum down to it, and the position follows.
    EXPECT_EQ(bar.Min(), 50);
    EXPECT_EQ(bar.Position(), 50);
}

TEST(TTimer, EnabledAndIntervalDriveTheTicks)
{
    TTimer timer(nullptr);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_FALSE(timer.isActive());
    int ticks = 0;
    timer.OnTimer = [&](QObject*) { ++ticks; };
    timer.SetInterval(5);
    // An interval alone does not start the timer; only SetEnabled does.
    EXPECT_FALSE(timer.isActive());
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.isActive());
    EXPECT_TRUE(WaitUntil([&] { return ticks >= 2; }));
    timer.SetInterval(0);
    // An interval of zero stops the timer even though it is still enabled.
    EXPECT_FALSE(timer.isActive());
}

TEST(TForm, AShownWindowTakesANewSizeAtOnce)
{
    TForm form;
    form.SetBounds(10, 10, 300, 200);
    auto* corner = new TButton(&form, "corner");
    corner->SetBounds(200, 150, 80, 20);
    corner->SetAnchors(akRight | akBottom);
    form.Show();
    // On a shown window the new bounds apply at once, and the anchors follow the 100x60 growth:
    // 200 + 100 = 300 and 150 + 60 = 210.
    form.SetBounds(10, 10, 400, 260);
    EXPECT_EQ(form.Width(), 400);
    EXPECT_EQ(form.Height(), 260);
    EXPECT_EQ(Bounds(corner), QRect(300, 210, 80, 20));
}

TEST(TSkinLabelCaption, KeepsTheTextAndBreaksLinesAtEveryLineEnd)
{
    TSkinLabel label(nullptr, "L");
    label.SetCaption("one\rtwo\r\nthree");
    EXPECT_EQ(label.Caption(), "one\rtwo\r\nthree");
    // Caption gives back the text as set, while the shown text turns CR and CR LF into a single
    // newline each.
    EXPECT_EQ(label.text(), "one\ntwo\nthree");
}

TEST(TSkinLabelCaption, MarkupIsShownAsText)
{
    TSkinLabel label(nullptr, "L");
    label.SetCaption("<b>x</b> & y");
    // The plain text format shows markup and ampersands as they stand.
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), "<b>x</b> & y");
}
