/*
 * Connects the configuration store's message seam and the dataset layer's reconcile seam to the
 * window kit's dialogs. Install sets both, and Uninstall resets both with empty callables.
 */
#include "app/KitDialogs.h"

#include "config/MessageWindow.h"
#include "db/ReconcileError.h"
#include "db/TDataSet.h"
#include "ui/ReconcileErrorForm.h"
#include "ui/ShowMessageForm.h"

namespace KitDialogs {

namespace {

// The window kit's enumerations keep the dataset layer's order.
TReconcileAction AskReconcileAction(TDataSet* dataSet, TUpdateKind updateKind, const Exception& error,
                                    TReconcileAction proposed)
{
    // A null dataset gives an empty name, and the dialog's answer comes back through the same
    // plain cast.
    return TReconcileAction(TReconcileErrorForm::HandleReconcileError(
        dataSet ? dataSet->objectName() : QString(), TReconcileErrorForm::UpdateKind(updateKind),
        error.Message(), TReconcileErrorForm::Action(proposed)));
}

} // namespace

void Install()
{
    MessageWindow::SetWindow([](const QString& text) { ShowMessageWindow(text); });
    ReconcileErrorForm::SetDialog(AskReconcileAction);
}

void Uninstall()
{
    MessageWindow::SetWindow({});
    ReconcileErrorForm::SetDialog({});
}

} // namespace KitDialogs
