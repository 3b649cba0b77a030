// The shared saturation table: entry k (k from -1024 to 1279) is k clamped
// to 0..255. It is a constant, complete before any code runs.
#pragma once

#include <cstdint>

// Address of entry 0; read entry k at that address + k.
const uint8_t* LGetClampTable();
