// The row and column layout tables over a drawn-control container: the
// toolkit's table family with the container in the window's place. Its
// control cells talk to the container's children by id through property
// messages (set bounds, set visible, get visible).
#pragma once

#include "gui/paint/drawn/drawn_control.h"
#include "gui/window/layout_table.h"

// Asks the child with the id whether it is visible; a control that does not
// answer counts as visible.
bool LGUILayoutIsControlVisible(LDrawnControlContainer* container, int32_t controlId);

using LDrawnLayoutCell = LGUILayoutCellTemplate<LDrawnControlContainer>;
using LDrawnLayoutControlCell = LGUILayoutControlCellTemplate<LDrawnControlContainer>;
using LDrawnLayoutRow = LGUILayoutHorizontalTemplate<LDrawnControlContainer>;
using LDrawnLayoutRootTable = LGUILayoutRootTableTemplate<LDrawnControlContainer>;
