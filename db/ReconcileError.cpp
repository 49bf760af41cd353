#include "db/ReconcileError.h"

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
    const Dialog& dialog = installed();
    return dialog ? dialog(dataSet, updateKind, error, proposed) : proposed;
}

} // namespace ReconcileErrorForm
