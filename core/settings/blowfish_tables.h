// The initial Blowfish tables (hexadecimal digits of pi).
#pragma once

#include <cstdint>

extern const uint32_t kLBlowFishInitialP[18];
extern const uint32_t kLBlowFishInitialS[4][256];
