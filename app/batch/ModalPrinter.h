#pragma once

#include <QString>

class QDialog;

// In a run without windows every modal window of the system (the error box,
// the suite's message window, a plain message) is printed on stderr instead of
// shown, and answered as if its OK button had been pressed.
namespace ModalPrinter {

void Install();
// The text a modal window shows, lines ended by LF.
QString TextOf(const QDialog& dialog);

} // namespace ModalPrinter
