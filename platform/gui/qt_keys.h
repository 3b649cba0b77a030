// Keys of Qt key events as LKey values: virtual key numbers in the top byte
// for keys that are not characters (and for every key when the event carries
// its X key code), characters in the low bits otherwise, and the modifier
// byte with our roles: Command is Ctrl, Option is Alt, Control is Super.
#pragma once

#include <cstdint>

#include "core/os/key.h"

class QKeyEvent;

// The modifier byte (bits 16-23) of Qt keyboard modifiers.
uint32_t LKeyModifiersFromQt(unsigned qtModifiers);
// Qt keyboard modifiers of a modifier byte.
unsigned LKeyModifiersToQt(uint32_t code);
// The virtual key of a Qt key that names no character; -1 when none.
int LKeyVirtualKeyFromQtKey(int qtKey);
// The Qt key of a virtual key; 0 when none.
int LKeyQtKeyFromVirtualKey(int virtualKey);
LKey LKeyFromQtKeyEvent(const QKeyEvent &event);
