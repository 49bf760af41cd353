#pragma once

// Every control kind, for the windows that use several.
#include "controls/Buttons.h"
#include "controls/Control.h"
#include "controls/Edits.h"
#include "controls/Form.h"
#include "controls/Labels.h"
#include "controls/Panels.h"
#include "controls/ProgressBar.h"
#include "controls/Timer.h"
