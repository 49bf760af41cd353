#pragma once

#include "base/Exception.h"

#include <functional>

class TDataSet;

enum TUpdateKind { ukModify, ukInsert, ukDelete };
enum TReconcileAction { raSkip, raAbort, raMerge, raCorrect, raCancel, raRefresh };

using TReconcileErrorEvent = std::function<void(TDataSet* dataSet, const Exception& error,
                                                TUpdateKind updateKind, TReconcileAction& action)>;

// The standard reconcile-error dialog ("Erreur de mise à jour"): shown for a
// dataset, an update kind and an error, it gives the action the operator
// chose. The data layer shows no window itself: the program installs the
// window kit's dialog here at start-up. Without one, the proposed action stands.
namespace ReconcileErrorForm {

using Dialog = std::function<TReconcileAction(TDataSet* dataSet, TUpdateKind updateKind,
                                              const Exception& error, TReconcileAction proposed)>;
void SetDialog(Dialog dialog);
TReconcileAction HandleReconcileError(TDataSet* dataSet, TUpdateKind updateKind, const Exception& error,
                                      TReconcileAction proposed);

} // namespace ReconcileErrorForm
