// The process's X connection for queries (monitors, modifier state, keyboard
// names, screen saver), opened on first use. Main thread only.
#pragma once

struct LX11Connection;

// Null when no display can be opened; tried again when $DISPLAY changes.
LX11Connection* LDisplayGetXConnection();
// Closes it (tests; the next call opens a new one).
void LDisplayCloseXConnection();
