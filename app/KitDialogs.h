#pragma once

// The data and configuration layers show no window of their own: they ask
// through seams, and the program puts the window kit's dialogs behind them.
//  - the configuration store's messages -> the message window (ShowMessageWindow)
//  - a dataset's reconcile error        -> the dialog "Erreur de mise à jour"
namespace KitDialogs {

void Install();
// Back to no dialogs (the application object is going).
void Uninstall();

} // namespace KitDialogs
