/*
 * Tests the reconcile-error dialog through ModalSeam. A test can queue a callback that runs
 * against the next modal dialog, or install an interceptor that answers a dialog without showing
 * it. The static HandleReconcileError builds the form from a dataset name, an update kind, the
 * error text, a proposed action and optional field rows, then runs it modally. Closing with OK
 * returns the radio item selected at that moment; any other close returns Abort. The fixture
 * checks that every queued callback was used and resets the seam, so nothing left over can answer
 * a later test's dialog.
 */
#include "controls/ModalSeam.h"
#include "ui/ReconcileErrorForm.h"

#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

using Form = TReconcileErrorForm;

class ReconcileDialog : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // A callback still pending here means a dialog the test expected was never opened.
        EXPECT_EQ(ModalSeam::pending(), 0);
        ModalSeam::clear();
        // The interceptor is global; if it were left installed, it would answer every dialog in
        // the tests that follow.
        ModalSeam::setInterceptor(nullptr);
    }
};

} // namespace

TEST_F(ReconcileDialog, ShowsTheFailedUpdateAndGivesTheChosenAction)
{
    bool inspected = false;
    ModalSeam::queue([&](QDialog& dialog) {
        auto& form = dynamic_cast<Form&>(dialog);
        EXPECT_EQ(form.Caption(), "Erreur de mise à jour");
        EXPECT_EQ(form.DataSetName->Caption(), "CDS");
        EXPECT_EQ(form.UpdateType->Caption(), "Insertion");
        EXPECT_EQ(form.ErrorMessage->toPlainText(), "violation of PRIMARY or UNIQUE KEY constraint");
        EXPECT_TRUE(form.ErrorMessage->ReadOnly());
        EXPECT_EQ(form.ActionGroup->ItemIndex(), Form::Skip);
        // Each Field's four strings fill its row's columns in order. For NOM, column 1 holds
        // "Élodie" and column 3 holds "Elodie".
        ASSERT_EQ(form.FieldGrid->rowCount(), 2);
        EXPECT_EQ(form.FieldGrid->item(1, 0)->text(), "NOM");
        EXPECT_EQ(form.FieldGrid->item(1, 1)->text(), "Élodie");
        EXPECT_EQ(form.FieldGrid->item(1, 3)->text(), "Elodie");
        inspected = true;
        // Merge is chosen after Skip was proposed, so the returned value must come from the
        // selection when OK is clicked.
        form.ActionGroup->Buttons(Form::Merge)->click();
        form.BtnOK->click();
    });
    const QList<Form::Field> fields = {{"ID_INDIVIDU", "12", "12", "12"}, {"NOM", "Élodie", "", "Elodie"}};
    EXPECT_EQ(Form::HandleReconcileError("CDS", Form::Insert, "violation of PRIMARY or UNIQUE KEY constraint",
                                         Form::Skip, fields),
              Form::Merge);
    EXPECT_TRUE(inspected);
}

TEST_F(ReconcileDialog, CancelOrAnyOtherCloseAbandonsTheApply)
{
    // Case 0 cancels with the button and case 1 closes the window. Both first select Correct,
    // which shows the selection is ignored unless OK closes the dialog.
    for (int how = 0; how < 2; ++how) {
        ModalSeam::queue([how](QDialog& dialog) {
            auto& form = dynamic_cast<Form&>(dialog);
            form.ActionGroup->Buttons(Form::Correct)->click();
            if (how == 0)
                form.BtnCancel->click();
            else
                form.close();
        });
        EXPECT_EQ(Form::HandleReconcileError("", Form::Delete, "lock conflict", Form::Skip), Form::Abort)
            << how;
    }
}

TEST_F(ReconcileDialog, AHeadlessAnswerKeepsTheProposedActionOnOK)
{
    // The interceptor answers mrOk without showing the form. The radio group keeps the proposed
    // Refresh, and that value is returned.
    ModalSeam::setInterceptor([](QDialog&) { return std::optional<int>(mrOk); });
    EXPECT_EQ(Form::HandleReconcileError("CDS", Form::Modify, "x", Form::Refresh), Form::Refresh);
    ModalSeam::setInterceptor([](QDialog&) { return std::optional<int>(mrCancel); });
    EXPECT_EQ(Form::HandleReconcileError("CDS", Form::Modify, "x", Form::Refresh), Form::Abort);
}

TEST_F(ReconcileDialog, KindsAndResizing)
{
    EXPECT_EQ(Form::UpdateKindText(Form::Modify), "Modification");
    EXPECT_EQ(Form::UpdateKindText(Form::Insert), "Insertion");
    EXPECT_EQ(Form::UpdateKindText(Form::Delete), "Suppression");
    Form form;
    // BtnCancel's distance from the right edge must stay the same after growing, so it follows the
    // right side.
    const int fromRight = form.ClientWidth() - form.BtnCancel->Left();
    form.SetWidth(form.Width() + 100);
    form.SetHeight(form.Height() + 50);
    EXPECT_EQ(form.ClientWidth() - form.BtnCancel->Left(), fromRight);
    EXPECT_EQ(form.PanelBottom->Top() + form.PanelBottom->Height(), form.ClientHeight());
    // PanelFields takes all 50 pixels of extra height on top of 136, and ErrorMessage takes all
    // 100 pixels of extra width on top of 368.
    EXPECT_EQ(form.PanelFields->Height(), 136 + 50);
    EXPECT_EQ(form.ErrorMessage->Width(), 368 + 100);
}
