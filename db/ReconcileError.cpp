#include "db/ReconcileError.h"

#include "db/TDataSet.h"
#include "ui/ReconcileErrorForm.h"

namespace ReconcileErrorForm {

static Dialog& installed()
{
    static Dialog dialog;
    return dialog;
}

void SetDialog(Dialog dialog)
{
    installed() = std::move(dialog);
}

TReconcileAction HandleReconcileError(TDataSet* dataSet, TUpdateKind updateKind, const Exception& error,
                                      TReconcileAction proposed)
{
    if (const Dialog& dialog = installed())
        return dialog(dataSet, updateKind, error, proposed);
    // The window kit's standard dialog; its enumerations keep our order.
    return TReconcileAction(TReconcileErrorForm::HandleReconcileError(
        dataSet ? dataSet->objectName() : QString(), TReconcileErrorForm::UpdateKind(updateKind),
        error.Message(), TReconcileErrorForm::Action(proposed)));
}

} // namespace ReconcileErrorForm
