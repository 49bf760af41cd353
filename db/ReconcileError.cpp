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
    if (const Dialog& dialog = installed())
        return dialog(dataSet, updateKind, error, proposed);
    // Nobody to ask (a program that installed no dialog): the proposed action.
    return proposed;
}

} // namespace ReconcileErrorForm
