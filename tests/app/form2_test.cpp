#include "app/Application.h"
#include "app/Form2.h"
#include "app/Startup.h"
#include "controls/ModalSeam.h"
#include "db/DBExpressConnection.h"
#include "db/TSQLConnection.h"
#include "files/WinPath.h"
#include "support/FbTestDatabase.h"
#include "support/TempRoot.h"
#include "ui/Progress.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString IniPath = QStringLiteral("C:\\VerbaneCSv2\\VerbaneCSv2.ini");
const QString Title = QStringLiteral("Creationportesmonnaies");

// Notes every progress window that appears, with what it shows.
class ProgressWatcher : public QObject
{
public:
    ProgressWatcher() { qApp->installEventFilter(this); }
    ~ProgressWatcher() override { qApp->removeEventFilter(this); }

    QStringList Shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* progress = qobject_cast<TFProgress*>(watched))
                Shown << progress->windowTitle() + QStringLiteral(" | ") + progress->MessageWait();
        }
        return false;
    }
};

bool ProgressWindowOnScreen()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TFProgress*>(w) && w->isVisible())
            return true;
    return false;
}

struct BoxSeen
{
    QString objectName, caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool progressOnScreen = true;
};

// Answers the next modal box with OK after noting it.
void AnswerNextBox(std::vector<BoxSeen>& seen)
{
    ModalSeam::queue([&seen](QDialog& dialog) {
        auto& box = static_cast<QMessageBox&>(dialog);
        seen.push_back(
            {box.objectName(), box.windowTitle(), box.text(), box.icon(), ProgressWindowOnScreen()});
        box.button(QMessageBox::Ok)->click();
    });
}

class Form2Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(TestFiles::root()).removeRecursively();
        QDir().mkpath(TestFiles::root());
    }
    void TearDown() override
    {
        FApplication.reset();
        ModalSeam::clear();
    }

    // Start-up of the window program on a configuration naming the location.
    TForm2* Start(const QString& location)
    {
        // The account is named: only root's embedded engine takes whoever runs
        // the test for the database's owner.
        TestFiles::writeBytes(WinPath::toHost(IniPath),
                              "[General]\r\nDBConnect=" + location.toLatin1() + "\r\nUserName=SYSDBA\r\n");
        FApplication = std::make_unique<TApplication>();
        FApplication->SetTitle(Title);
        FApplication->Initialize();
        Startup::CreateConnectionModule(*FApplication);
        TForm2* form = Startup::CreateMainWindow(*FApplication);
        Startup::CreateProgressWindow(*FApplication);
        form->show();
        return form;
    }

    // Declared first: the database goes after the application that holds it open.
    std::unique_ptr<FbTestDatabase> FDb;
    std::unique_ptr<TApplication> FApplication;
};

} // namespace

TEST_F(Form2Test, LayoutAndAnchors)
{
    TForm2 form;
    EXPECT_EQ(form.objectName(), QStringLiteral("Form2"));
    EXPECT_EQ(form.Caption(), QStringLiteral("Création des portes monnaies resto"));
    EXPECT_EQ(form.Left(), 436);
    EXPECT_EQ(form.Top(), 203);
    EXPECT_EQ(form.ClientWidth(), 472);
    EXPECT_EQ(form.ClientHeight(), 268);
    EXPECT_EQ(form.Width(), 488);
    EXPECT_EQ(form.Height(), 306);
    EXPECT_EQ(form.BorderStyle(), bsSizeable);
    EXPECT_EQ(form.Button1->objectName(), QStringLiteral("Button1"));
    EXPECT_EQ(form.Button1->Caption(), QStringLiteral("Création des portes monnaies resto"));
    EXPECT_EQ(form.Memo1->objectName(), QStringLiteral("Memo1"));
    EXPECT_EQ(form.Memo1->Lines().ToList(), QStringList{QStringLiteral("Erreurs :")});
    EXPECT_FALSE(form.Memo1->ReadOnly());
    EXPECT_EQ(form.Memo1->Anchors(), akAll);
    EXPECT_EQ(form.Button1->nextInFocusChain(), form.Memo1);

    form.show();
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());

    const struct
    {
        int clientWidth, clientHeight;
    } sizes[] = {{472, 268}, {672, 468}, {300, 120}, {472, 268}};
    for (const auto& s : sizes) {
        form.SetClientWidth(s.clientWidth);
        form.SetClientHeight(s.clientHeight);
        EXPECT_EQ(form.Button1->geometry(), QRect(120, 16, 233, 25)) << s.clientWidth;
        EXPECT_EQ(form.Memo1->geometry(), QRect(24, 72, s.clientWidth - 24 - 15, s.clientHeight - 72 - 11))
            << s.clientWidth << "x" << s.clientHeight;
    }
}

TEST_F(Form2Test, ClickRunsTheJobBetweenTheWaitWindowAndTheFinalMessage)
{
    FDb = std::make_unique<FbTestDatabase>(QStringLiteral("clicks"));
    FbTestDatabase& db = *FDb;
    db.AddPersons(1, 5);
    db.SetParameters(QStringLiteral("2026"), QStringLiteral("2"));
    db.Exec(QStringList{
        QStringLiteral("create exception REFUS 'wallet refused for person 3'"),
        QStringLiteral("create trigger PM_REFUS for PORTE_MONNAIE before insert as begin "
                       "if (new.individu = 3) then exception REFUS; end"),
    });
    TForm2* form = Start(db.Location());
    const QPointer<TFProgress> startupWindow = FProgress;
    ASSERT_FALSE(startupWindow.isNull());
    ProgressWatcher watcher;
    std::vector<BoxSeen> seen;

    AnswerNextBox(seen);
    form->Button1->click();
    EXPECT_TRUE(startupWindow.isNull()); // replaced by the wait window, never shown
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].objectName, QStringLiteral("MessageBox"));
    EXPECT_EQ(seen[0].text, QStringLiteral("Traitement terminé"));
    EXPECT_EQ(seen[0].caption, Title);
    EXPECT_FALSE(seen[0].progressOnScreen);
    EXPECT_EQ(watcher.Shown, QStringList{QStringLiteral("En cours | Veuillez patienter...")});
    EXPECT_TRUE(FProgress.isNull());

    const QString afterFirst = form->Memo1->toPlainText();
    EXPECT_TRUE(afterFirst.startsWith(QStringLiteral("Erreurs :\n")));
    EXPECT_EQ(afterFirst.count(QStringLiteral("wallet refused for person 3")), 2);
    EXPECT_EQ(db.Count(QStringLiteral("select count(*) from PORTE_MONNAIE")), 8);
    EXPECT_EQ(db.Count(QStringLiteral("select count(*) from PORTE_MONNAIE where individu = 3")), 0);

    // Person 3 is still without a wallet: the second run adds its two lines
    // below those of the first.
    AnswerNextBox(seen);
    form->Button1->click();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].text, QStringLiteral("Traitement terminé"));
    const QString afterSecond = form->Memo1->toPlainText();
    EXPECT_TRUE(afterSecond.startsWith(afterFirst + QLatin1Char('\n')));
    EXPECT_EQ(afterSecond.count(QStringLiteral("wallet refused for person 3")), 4);
    EXPECT_EQ(db.Count(QStringLiteral("select count(*) from PORTE_MONNAIE")), 8);
    EXPECT_EQ(watcher.Shown.size(), 2);
}

TEST_F(Form2Test, NothingToDoStillEndsWithTheFinalMessage)
{
    FDb = std::make_unique<FbTestDatabase>(QStringLiteral("empty"));
    FbTestDatabase& db = *FDb;
    db.SetParameters(QStringLiteral("2026"), QStringLiteral("1"));
    TForm2* form = Start(db.Location());
    std::vector<BoxSeen> seen;
    AnswerNextBox(seen);
    form->Button1->click();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, QStringLiteral("Traitement terminé"));
    EXPECT_EQ(form->Memo1->Lines().ToList(), QStringList{QStringLiteral("Erreurs :")});
}

TEST_F(Form2Test, AFailingRunShowsTheErrorBoxOnlyAndTheWindowStaysUsable)
{
    FDb = std::make_unique<FbTestDatabase>(QStringLiteral("good"));
    FbTestDatabase& db = *FDb;
    db.AddPersons(1, 3);
    db.SetParameters(QStringLiteral("2026"), QStringLiteral("3"));
    TForm2* form = Start(QStringLiteral("C:\\VerbaneCSv2\\database\\absente.fdb"));
    ProgressWatcher watcher;
    std::vector<BoxSeen> seen;

    AnswerNextBox(seen);
    AnswerNextBox(seen); // would take a "Traitement terminé" that must not come
    form->Button1->click();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(ModalSeam::pending(), 1);
    ModalSeam::clear();
    EXPECT_EQ(seen[0].objectName, QStringLiteral("ErrorBox"));
    EXPECT_EQ(seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(seen[0].caption, Title);
    EXPECT_FALSE(seen[0].text.isEmpty());
    EXPECT_FALSE(seen[0].progressOnScreen);
    EXPECT_EQ(watcher.Shown.size(), 1);
    EXPECT_TRUE(FProgress.isNull());
    EXPECT_EQ(form->Memo1->Lines().ToList(), QStringList{QStringLiteral("Erreurs :")});

    // Still usable: pointed at a real database, the next click does the job.
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->Button1->isEnabled());
    DBExpressConnection->Database->Params().SetValue(QStringLiteral("Database"), db.Location());
    AnswerNextBox(seen);
    form->Button1->click();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].text, QStringLiteral("Traitement terminé"));
    EXPECT_EQ(db.Count(QStringLiteral("select count(*) from PORTE_MONNAIE")), 6);
}

// Between two clicks the database is free: another process (here the
// database's own query tool) opens the same embedded file while the window
// stays open, after a run that ended normally and after one that failed; the
// next click opens it again.
TEST_F(Form2Test, ReleasesTheDatabaseWhenARunEnds)
{
    FDb = std::make_unique<FbTestDatabase>(QStringLiteral("released"));
    FbTestDatabase& db = *FDb;
    db.AddPersons(1, 3);
    db.SetParameters(QStringLiteral("2026"), QStringLiteral("2"));
    TForm2* form = Start(db.Location());
    const QString script = TestFiles::root() + QStringLiteral("/count.sql");
    TestFiles::writeBytes(script, "connect '" + QFile::encodeName(db.HostPath()) +
                                      "' user 'SYSDBA';\nselect count(*) from PORTE_MONNAIE;\n");
    // The other process's answer: its output, or its error.
    const auto otherProcess = [&script] {
        QProcess isql;
        isql.setProcessChannelMode(QProcess::MergedChannels);
        isql.start(QStringLiteral("isql-fb"),
                   {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-i"), script});
        if (!isql.waitForFinished(60000) || isql.exitCode() != 0)
            return QStringLiteral("failed: ") + QString::fromUtf8(isql.readAll());
        return QString::fromUtf8(isql.readAll()).simplified();
    };
    std::vector<BoxSeen> seen;

    AnswerNextBox(seen);
    form->Button1->click();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, QStringLiteral("Traitement terminé"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(DBExpressConnection->Database->Connected());
    EXPECT_EQ(otherProcess(), QStringLiteral("COUNT ===================== 6"));

    // A run that fails after the database was opened.
    db.Exec(QStringLiteral("drop table INDIVIDU"));
    AnswerNextBox(seen);
    form->Button1->click();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].objectName, QStringLiteral("ErrorBox"));
    EXPECT_TRUE(seen[1].text.contains(QStringLiteral("INDIVIDU"))) << seen[1].text.toStdString();
    EXPECT_FALSE(DBExpressConnection->Database->Connected());
    EXPECT_EQ(otherProcess(), QStringLiteral("COUNT ===================== 6"));

    // The next click opens it again.
    db.Exec(QStringList{QStringLiteral("create table INDIVIDU (id integer not null primary key)"),
                        QStringLiteral("insert into INDIVIDU values (7)")});
    AnswerNextBox(seen);
    form->Button1->click();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].text, QStringLiteral("Traitement terminé"));
    EXPECT_EQ(otherProcess(), QStringLiteral("COUNT ===================== 8"));
}

// During a run the windows get their events between two persons (they repaint
// and answer the window manager), while the wait window is modal: a click on
// the main window is lost and a press of its button by other means starts no
// second run. The run's rows and lines are those of a run without events.
// (The run is started with Return on the button, which presses it.)
TEST_F(Form2Test, EventsAreProcessedDuringARunWhileNothingElseStarts)
{
    FDb = std::make_unique<FbTestDatabase>(QStringLiteral("vivante"));
    FbTestDatabase& db = *FDb;
    db.AddPersons(1, 30);
    db.SetParameters(QStringLiteral("2026"), QStringLiteral("2"));
    db.Exec(QStringList{
        QStringLiteral("create exception REFUS 'refused'"),
        QStringLiteral("create trigger PM_REFUS for PORTE_MONNAIE before insert as begin "
                       "if (new.individu = 20 and new.sous_service = 2) then exception REFUS; end"),
    });
    TForm2* form = Start(db.Location());
    ProgressWatcher watcher;
    std::vector<BoxSeen> seen;

    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    form->Button1->setFocus();

    struct DuringTheRun
    {
        bool ran = false, waitShown = false, modal = false;
    } during;
    QTimer::singleShot(0, form, [&] {
        during.ran = true;
        during.waitShown = FProgress && FProgress->isVisible();
        during.modal = FProgress && FProgress->windowModality() == Qt::ApplicationModal &&
                       QApplication::activeModalWidget() == FProgress.data();
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        form->Button1->click();
    });
    AnswerNextBox(seen);
    // Return on the button that has the focus presses it.
    QTest::keyClick(form->Button1, Qt::Key_Return);
    EXPECT_TRUE(during.ran);
    EXPECT_TRUE(during.waitShown) << "no event was processed during the run";
    EXPECT_TRUE(during.modal);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, QStringLiteral("Traitement terminé"));
    EXPECT_EQ(watcher.Shown.size(), 1);
    EXPECT_EQ(ModalSeam::pending(), 0);
    EXPECT_EQ(db.Count(QStringLiteral("select count(*) from PORTE_MONNAIE")), 59);
    const QString lines = form->Memo1->toPlainText();
    EXPECT_TRUE(lines.startsWith(QStringLiteral("Erreurs :\nexception"))) << lines.toStdString();
    EXPECT_EQ(lines.count(QStringLiteral("refused")), 1) << lines.toStdString();
    EXPECT_EQ(form->Memo1->accessibleName(), QStringLiteral("Erreurs"));
}
