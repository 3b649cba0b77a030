// The window layer's side of core/os/open_failure.h: what the desktop could
// not open is told in a warning box.
#pragma once

// From now on, what the desktop could not open (a page, a folder, a file)
// is told in a warning box over the active window, on the main thread.
void LShowOpenFailuresInBoxes();
