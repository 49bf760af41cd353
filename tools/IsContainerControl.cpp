#include "controls/Controls.h"
#include "tools/Utility.h"

#include <QObject>

// The four kinds and what derives from them; their Qt bases (a plain QFrame or
// QGroupBox, a bare QDialog) are not containers of the system.
bool IsContainerControl(const QObject* control)
{
    return dynamic_cast<const TPanel*>(control) || dynamic_cast<const TForm*>(control) ||
           dynamic_cast<const TGroupBox*>(control) || dynamic_cast<const TRadioGroup*>(control);
}
