/*
 * Tests the memo information window and ShowMemoInfo, which fills that window, shows it modally
 * and destroys it. Modal windows are driven through ModalSeam: each queued handler receives the
 * next dialog while it is shown. TearDown fails the test if a queued handler never ran or if a
 * memo window is still alive. Messages that reach the error box are collected into Errors through
 * EventGuard, and the save path is steered by answering the file dialog and by HostFile failure
 * injection. TearDown also restores the skin settings, so a test that attaches a RecordingSkin
 * does not style later ones.
 */
#include "RecordingSkin.h"
#include "base/Cp1252.h"
#include "controls/EventGuard.h"
#include "controls/ModalSeam.h"
#include "controls/SaveDialog.h"
#include "files/HostFile.h"
#include "files/WinPath.h"
#include "support/TempRoot.h"
#include "ui/FMemoInfo.h"
#include "ui/SkinUnit.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QScrollBar>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>

// Lets gtest print a QRect as "x,y wxh" in failure messages.
void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

// A control's Left, Top, Width and Height, for comparison with the design values.
QRect Bounds(const TControl* c)
{
    return {c->Left(), c->Top(), c->Width(), c->Height()};
}

// Types the text into the widget, key by key, accented letters included.
void Type(QWidget* widget, const QString& text)
{
    // Each character is sent with Qt::Key_unknown and the character as its text, so characters
    // that have no key code still reach the memo as typed input.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Counts the live TFMemoInfo widgets among all of the application's widgets; a count of 0 after a
// show means the window was destroyed.
int MemoWindows()
{
    int n = 0;
    for (QWidget* w : QApplication::allWidgets())
        n += dynamic_cast<TFMemoInfo*>(w) != nullptr;
    return n;
}

class MemoWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts from an empty root so that a file left by an earlier test cannot pass for a save.
        QDir(TestFiles::root()).removeRecursively();
        QDir().mkpath(TestFiles::root());
        // Every message the error box would show is kept in Errors for the test to check.
        EventGuard::SetHandler([this](const QString& message) { Errors << message; });
    }
    void TearDown() override
    {
        EventGuard::SetHandler(nullptr);
        HostFile::setInjector(nullptr);
        SkinUnit::SetSkinEnabled(false);
        SkinUnit::SetSkinObject(nullptr);
        // A handler that was queued but never called means the expected modal window never
        // appeared.
        EXPECT_EQ(ModalSeam::pending(), 0) << "a modal window that was expected never came";
        ModalSeam::clear();
        EXPECT_EQ(MemoWindows(), 0) << "a memo window outlived its ShowMemoInfo";
    }

    // Where the operator saves: a host file under <root>, and its Windows form.
    static QString HostPath(const char* name) { return TestFiles::root() + QStringLiteral("/") + name; }

    // The next modal window is the save dialog: chooses the file, or cancels.
    static void AnswerSaveDialog(const QString& hostFile, bool* asked = nullptr)
    {
        // hostFile and asked are captured by value because the handler runs later, inside the
        // modal loop of whichever dialog comes next.
        ModalSeam::queue([hostFile, asked](QDialog& dialog) {
            // Throws std::bad_cast if the next modal window is not a file dialog.
            auto& files = dynamic_cast<QFileDialog&>(dialog);
            if (asked)
                *asked = files.acceptMode() == QFileDialog::AcceptSave &&
                         files.windowTitle() == QStringLiteral("Enregistrer sous") &&
                         files.defaultSuffix().isEmpty();
            // An empty host file stands for the operator cancelling.
            if (hostFile.isEmpty()) {
                files.reject();
                return;
            }
            files.selectFile(hostFile);
            static_cast<QDialog&>(files).accept(); // QFileDialog::accept, which checks the name
        });
    }

    QStringList Errors;
};

} // namespace

TEST_F(MemoWindow, DesignOfTheWindowAndItsControls)
{
    TFMemoInfo form;
    // The caption starts empty; ShowMemoInfo sets it from its caption argument.
    EXPECT_EQ(form.Caption(), "");
    EXPECT_EQ(form.Width(), 640);
    EXPECT_EQ(form.Height(), 451);
    EXPECT_EQ(form.BorderStyle(), bsSizeable);
    EXPECT_EQ(form.BorderIcons(), unsigned(biSystemMenu | biMinimize | biMaximize));
    EXPECT_EQ(form.Position(), poScreenCenter);
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_EQ(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));

    // The expected bounds come from the client area, so they hold whatever the frame size is.
    const int w = form.ClientWidth(), h = form.ClientHeight();
    struct Case
    {
        TControl* control;
        const char* name;
        QWidget* parent;
        QRect bounds;
        TAlign align;
    };
    // A top band 46 high and a bottom band 36 high, with the group box between them; at client
    // height h, the group box is h - 82 high.
    const Case cases[] = {
        {form.PanelHaut, "PanelHaut", &form, {0, 0, w, 46}, alTop},
        {form.LabelMessage, "LabelMessage", form.PanelHaut, {48, 7, 337, 30}, alNone},
        {form.GroupBox1, "GroupBox1", &form, {0, 46, w, h - 46 - 36}, alClient},
        {form.Panel1, "Panel1", &form, {0, h - 36, w, 36}, alBottom},
        {form.Button1, "Button1", form.Panel1, {8, 6, 75, 25}, alNone},
        {form.Annuler, "Annuler", form.Panel1, {96, 6, 75, 25}, alNone},
        {form.ButtonSavetoFile, "ButtonSavetoFile", form.Panel1, {184, 6, 145, 25}, alNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.control->Name(), c.name);
        EXPECT_EQ(c.control->Widget()->parentWidget(), c.parent) << c.name;
        EXPECT_EQ(Bounds(c.control), c.bounds) << c.name;
        EXPECT_EQ(c.control->Align(), c.align) << c.name;
    }
    // The memo fills the group box inside its frame and title.
    EXPECT_EQ(form.MemoInfos->parentWidget(), form.GroupBox1);
    EXPECT_EQ(form.MemoInfos->Align(), alClient);
    // The memo sits inside the group box's frame and title, so it is only slightly smaller than
    // the box.
    EXPECT_GT(form.MemoInfos->Width(), form.GroupBox1->Width() - 10);
    EXPECT_GT(form.MemoInfos->Height(), form.GroupBox1->Height() - 30);
    EXPECT_EQ(form.MemoInfos->font().family(), "Arial");
    EXPECT_EQ(form.MemoInfos->font().pixelSize(), 12);
    EXPECT_EQ(form.MemoInfos->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(form.MemoInfos->ReadOnly());
    EXPECT_EQ(form.LabelMessage->Caption(), "");
    EXPECT_DOUBLE_EQ(form.LabelMessage->font().pointSizeF(), 9.75);
    EXPECT_FALSE(form.LabelMessage->font().bold());
    EXPECT_EQ(form.GroupBox1->Caption(), "Informations");

    EXPECT_EQ(form.Button1->Caption(), "Fermer");
    EXPECT_EQ(form.Button1->ModalResult(), mrOk);
    EXPECT_EQ(form.Annuler->Caption(), "Annuler");
    EXPECT_EQ(form.Annuler->ModalResult(), mrCancel);
    EXPECT_EQ(form.ButtonSavetoFile->Caption(), "Enregistrer dans un fichier");
    EXPECT_EQ(form.ButtonSavetoFile->ModalResult(), mrNone);
    EXPECT_EQ(form.SaveDialog->parent(), &form);
    EXPECT_EQ(form.SaveDialog->FileName(), "");
    EXPECT_EQ(form.FileName(), "");
    // One empty line at creation, named for a screen reader by its title.
    EXPECT_EQ(form.MemoInfos->Lines().ToList(), QStringList{QString()});
    // One empty line reads back as a single CR LF.
    EXPECT_EQ(form.MemoInfos->Lines().Text(), "\r\n");
    EXPECT_EQ(form.MemoInfos->accessibleName(), "Informations");

    // Resizing: the bands keep their heights, the group box takes the rest.
    form.SetBounds(form.Left(), form.Top(), 800, 600);
    // After the resize to 800x600, only the group box changes height.
    EXPECT_EQ(form.PanelHaut->Height(), 46);
    EXPECT_EQ(Bounds(form.Panel1), QRect(0, form.ClientHeight() - 36, form.ClientWidth(), 36));
    EXPECT_EQ(form.GroupBox1->Height(), form.ClientHeight() - 46 - 36);
}

// A text that ends with a line break, or a Return typed after its last line,
// saves as many lines as it shows, each ended by CR LF, and no empty one more.
// Tab leaves the memo for the buttons; Escape closes the window as its
// Annuler button does.
TEST_F(MemoWindow, AFinalLineBreakSavesNoExtraLineAndTheKeysWorkAsTheButtonsSay)
{
    const struct
    {
        const char* text;
        bool typeReturn;
        QByteArray saved;
    } cases[] = {
        {"un\r\ndeux\r\n", false, "un\r\ndeux\r\n"},
        {"un\r\ndeux", true, "un\r\ndeux\r\n"},
        {"un\r\n\r\n", false, "un\r\n\r\n"},
    };
    for (const auto& c : cases) {
        const QString target = HostPath("lignes.txt");
        // The references to c and target stay valid because the handler runs during the
        // ShowMemoInfo call below.
        ModalSeam::queue([&](QDialog& dialog) {
            auto& form = dynamic_cast<TFMemoInfo&>(dialog);
            // Goes to the end and presses Return, ending the last line the way the first case's
            // text ends it.
            if (c.typeReturn) {
                form.MemoInfos->moveCursor(QTextCursor::End);
                QTest::keyClick(form.MemoInfos, Qt::Key_Return);
            }
            AnswerSaveDialog(target);
            form.ButtonSavetoFile->click();
        });
        // Returns only once the window has closed, after the queued handler has saved.
        ShowMemoInfo(QString::fromUtf8(c.text), "Aides");
        EXPECT_EQ(TestFiles::readBytes(target), c.saved) << c.text;
    }

    int result = -1;
    bool tabToAButton = false;
    ModalSeam::queue([&](QDialog& dialog) {
        auto& form = dynamic_cast<TFMemoInfo&>(dialog);
        form.activateWindow();
        // If the window never becomes active, rejecting it ends the show, so the test fails on its
        // checks instead of hanging.
        if (!QTest::qWaitForWindowActive(&form))
            return form.reject();
        form.MemoInfos->setFocus();
        QTest::keyClick(form.MemoInfos, Qt::Key_Tab);
        tabToAButton = qobject_cast<TButton*>(QApplication::focusWidget()) != nullptr;
        // Escape goes to the button that Tab reached, where it must act as Annuler does and give
        // mrCancel.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        result = form.ModalResult();
    });
    ShowMemoInfo("Texte", "Aides");
    EXPECT_TRUE(tabToAButton);
    EXPECT_EQ(result, mrCancel);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

// Each way of closing ends the modal show; the window is destroyed whichever.
TEST_F(MemoWindow, ShowMemoInfoFillsTheWindowShowsItModallyAndDestroysIt)
{
    struct Case
    {
        const char* title;
        const char* caption;
        int close; // 0 Fermer, 1 Annuler, 2 the title bar's close box
        int bandHeight;
    };
    // An empty title gives the group box an empty caption and the top band a height of 0, so the
    // group box starts at the top.
    const Case cases[] = {
        {"Aides", "", 0, 46},
        {"", "", 1, 0},
        {"Aides", "Aide de l'import", 2, 46},
    };
    for (const Case& c : cases) {
        struct Seen
        {
            bool modal = false;
            QString caption, groupCaption;
            int bandHeight = -1, groupTop = -1;
            QStringList lines;
            bool centred = false;
        } seen;
        // Records how the window looks while it is shown, then closes it the way the case asks.
        ModalSeam::queue([&](QDialog& dialog) {
            auto& form = dynamic_cast<TFMemoInfo&>(dialog);
            seen.modal = form.isModal() && form.isVisible();
            seen.caption = form.Caption();
            seen.groupCaption = form.GroupBox1->Caption();
            seen.bandHeight = form.PanelHaut->Height();
            seen.groupTop = form.GroupBox1->Top();
            seen.lines = form.MemoInfos->Lines().ToList();
            const QRect area = form.screen()->availableGeometry();
            // Centred means Left equals the work area's x plus half of the width left beside the
            // window.
            seen.centred = form.Left() == area.x() + (area.width() - form.Width()) / 2;
            if (c.close == 0)
                form.Button1->click();
            else if (c.close == 1)
                form.Annuler->click();
            else
                form.close();
        });
        // A CR LF, a lone CR and a lone LF each end a line, and the final CR LF adds no empty
        // fifth line.
        ShowMemoInfo("Première ligne\r\nDeuxième\rTroisième\nQuatrième\r\n", c.title, c.caption);
        EXPECT_TRUE(seen.modal) << c.close;
        EXPECT_EQ(seen.caption, c.caption);
        EXPECT_EQ(seen.groupCaption, c.title);
        EXPECT_EQ(seen.bandHeight, c.bandHeight);
        EXPECT_EQ(seen.groupTop, c.bandHeight);
        EXPECT_EQ(seen.lines, QStringList({"Première ligne", "Deuxième", "Troisième", "Quatrième"}));
        EXPECT_TRUE(seen.centred);
        // A count of 0 here, inside the loop, shows that each close destroyed the window before
        // the next case.
        EXPECT_EQ(MemoWindows(), 0);
    }
}

// The file holds the memo's lines as they stand when the button is clicked,
// typed text included, in Windows-1252, each line ended by CR LF; an existing
// file is replaced. The window closes once the file is written.
TEST_F(MemoWindow, SaveWritesTheLinesAsTheyStandAndCloses)
{
    const QString target = HostPath("aide.txt");
    // The old content is longer than the new, so a file that was not truncated would keep a tail
    // of it.
    TestFiles::writeBytes(target, "un ancien contenu bien plus long que le nouveau\r\n");
    bool dialogAsked = false;
    QString remembered;
    ModalSeam::queue([&](QDialog& dialog) {
        auto& form = dynamic_cast<TFMemoInfo&>(dialog);
        form.MemoInfos->moveCursor(QTextCursor::End);
        // Appends to the last line, "Coût"; the Return that follows starts a new line.
        Type(form.MemoInfos, QStringLiteral(" 20 €"));
        QTest::keyClick(form.MemoInfos, Qt::Key_Return);
        Type(form.MemoInfos, QStringLiteral("tapé ő"));
        // dialogAsked is set only if the dialog is a save dialog titled "Enregistrer sous" with no
        // default suffix.
        AnswerSaveDialog(target, &dialogAsked);
        form.ButtonSavetoFile->click();
        // Read before the window closes: FileName keeps the chosen file in its Windows form.
        remembered = form.FileName();
    });
    ShowMemoInfo("Été\r\n\r\nCoût", "Aides");
    EXPECT_TRUE(dialogAsked);
    EXPECT_EQ(remembered, WinPath::fromHost(target));
    // Every line, the typed ones included, ends in CR LF and is written in Windows-1252; a letter
    // outside Windows-1252 is written as a question mark.
    EXPECT_EQ(TestFiles::readBytes(target), QByteArray("\xC9t\xE9\r\n\r\nCo\xFBt 20 \x80\r\ntap\xE9 ?\r\n"));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'\n').toStdString();
}

TEST_F(MemoWindow, CancelledDialogWritesNothingAndCloses)
{
    bool closed = false;
    ModalSeam::queue([&](QDialog& dialog) {
        auto& form = dynamic_cast<TFMemoInfo&>(dialog);
        // This time the dialog is cancelled.
        AnswerSaveDialog(QString());
        form.ButtonSavetoFile->click();
        EXPECT_EQ(form.FileName(), "");
        // Any modal result other than mrNone means the window is closing.
        closed = form.ModalResult() != mrNone;
    });
    ShowMemoInfo("Texte", "Aides");
    EXPECT_TRUE(closed);
    // The root holds nothing at all, hidden files included, so no partial or temporary file was
    // left.
    EXPECT_TRUE(QDir(TestFiles::root()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(Errors.isEmpty());
}

// A save that fails is reported in the error box; the window stays open with
// the chosen name, and the old file stays whole. A second click writes to the
// same file without asking again.
TEST_F(MemoWindow, FailedSaveIsReportedAndTheWindowStaysWithTheChosenName)
{
    struct Case
    {
        const char* how;
        bool readOnly; // a file without write permission, for root too
        int injected;  // an errno of the file layer
        int reason;
    };
    // The read-only case gets its EACCES from the system, while the disk error is injected as EIO
    // for the target path alone.
    const Case cases[] = {
        {"read-only", true, 0, EACCES},
        {"disk error", false, EIO, EIO},
    };
    for (const Case& c : cases) {
        Errors.clear();
        const QString target = HostPath("aide.txt");
        // Removed first because the previous case may have left the file read-only.
        QFile::remove(target);
        TestFiles::writeBytes(target, "ancien\r\n");
        if (c.readOnly)
            QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        if (c.injected)
            HostFile::setInjector([&](const QString& path) { return path == target ? c.injected : 0; });

        bool stayedOpen = false, askedAgain = false;
        QString remembered;
        QByteArray afterFailure;
        ModalSeam::queue([&](QDialog& dialog) {
            auto& form = dynamic_cast<TFMemoInfo&>(dialog);
            AnswerSaveDialog(target);
            form.ButtonSavetoFile->click();
            // Gives a close time to happen, so that stayedOpen checks the window really stayed
            // open.
            QTest::qWait(20); // a close would be under way by now
            stayedOpen = form.isVisible() && form.ModalResult() == mrNone;
            remembered = form.FileName();
            // Read right after the failed save, the old file must still be whole.
            afterFailure = TestFiles::readBytes(target);

            // Restores write permission and removes the injector so that the second click can
            // succeed.
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
            HostFile::setInjector(nullptr);
            // The interceptor answers any modal window without showing it; askedAgain records
            // whether the save dialog came back.
            ModalSeam::setInterceptor([&](QDialog&) -> std::optional<int> {
                askedAgain = true;
                return QDialog::Rejected;
            });
            form.ButtonSavetoFile->click();
            ModalSeam::setInterceptor({});
        });
        ShowMemoInfo("nouveau", "Aides");
        // Exactly one error is expected: the second, successful click reported nothing.
        ASSERT_EQ(Errors.size(), 1) << c.how;
        EXPECT_EQ(Errors[0],
                  QStringLiteral("Impossible d'enregistrer le fichier « %1 » : %2")
                      .arg(WinPath::fromHost(target), QString::fromLocal8Bit(std::strerror(c.reason))));
        EXPECT_TRUE(stayedOpen) << c.how;
        EXPECT_EQ(remembered, WinPath::fromHost(target)) << c.how;
        EXPECT_EQ(afterFailure, "ancien\r\n") << c.how;
        EXPECT_FALSE(askedAgain) << c.how;
        // The second click wrote to the remembered name.
        EXPECT_EQ(TestFiles::readBytes(target), "nouveau\r\n") << c.how;
    }
}

TEST_F(MemoWindow, StyledOnShowOnlyWithASkinObject)
{
    RecordingSkin skin;
    // Each show is closed at once by clicking Fermer.
    const auto show = [] {
        ModalSeam::queue([](QDialog& d) { dynamic_cast<TFMemoInfo&>(d).Button1->click(); });
        ShowMemoInfo("Texte", "Aides");
    };
    show();
    // With no skin object, nothing is styled.
    EXPECT_TRUE(skin.Calls.isEmpty());

    SkinUnit::SetSkinObject(&skin); // attached, the passes off: the direct elements only
    show();
    EXPECT_EQ(skin.Calls, QStringList({"FMemoInfo:formEnfant", "PanelHaut:BackGroundFormEnfant"}));

    skin.Calls.clear();
    SkinUnit::SetSkinEnabled(true);
    show();
    // With the passes on, every control is styled in this order, and the top band's background
    // comes last.
    EXPECT_EQ(skin.Calls,
              QStringList({"FMemoInfo:formEnfant", "GroupBox1:PanelCarréTitreBeige",
                           "Panel1:PanelRondNoTitreGris", "Button1:Button", "Annuler:Button annuler",
                           "ButtonSavetoFile:Button", "PanelHaut:PanelRondNoTitreGris", "LabelMessage:Label",
                           "PanelHaut:BackGroundFormEnfant"}));
}

// A styling error leaves the show: nothing is shown and the window is destroyed.
TEST_F(MemoWindow, AStylingErrorReachesTheCallerAndTheWindowIsDestroyed)
{
    RecordingSkin skin;
    skin.FailOn = QStringLiteral("Button annuler");
    SkinUnit::SetSkinObject(&skin);
    SkinUnit::SetSkinEnabled(true);
    int shown = 0;
    // Answers any modal window without showing it and counts how many were asked for.
    ModalSeam::setInterceptor([&](QDialog&) -> std::optional<int> {
        ++shown;
        return QDialog::Rejected;
    });
    try {
        ShowMemoInfo("Texte", "Aides");
        ADD_FAILURE() << "the styling error was swallowed";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Habillage impossible : Button annuler");
    }
    ModalSeam::setInterceptor({});
    // No window was shown: the error left ShowMemoInfo before the modal show, and TearDown's count
    // checks that the window was destroyed.
    EXPECT_EQ(shown, 0);
    // Styling stopped at the failing element, and no element was applied after it.
    EXPECT_EQ(skin.Calls.last(), "Annuler:Button annuler");
}
