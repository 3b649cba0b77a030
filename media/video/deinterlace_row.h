// Row routines of the deinterlacing filter: one odd line of a plane is
// blended in place from its neighbours (bottom-field filter, taps -1 4 2 4 -1
// over the lines y - 2 .. y + 2, divided by 8 with rounding and clamped).
#pragma once

#include <cstdint>

// saved holds the unfiltered bytes of line y - 2 on entry and receives the
// unfiltered bytes of line (in place, y) on return; above / below / below2
// are lines y - 1, y + 1 and y + 2. For the last line of a plane pass line
// itself as below and below2. count bytes.
void LDeinterlaceRow_C(uint8_t* saved, const uint8_t* above, uint8_t* line, const uint8_t* below,
                       const uint8_t* below2, int count);
void LDeinterlaceRow_SSE2(uint8_t* saved, const uint8_t* above, uint8_t* line, const uint8_t* below,
                          const uint8_t* below2, int count);

// The row routine in use: the vector one unless turned off (tests compare
// both).
void LDeinterlaceSetVectorRowsEnabled(bool enabled);
void LDeinterlaceRow(uint8_t* saved, const uint8_t* above, uint8_t* line, const uint8_t* below, const uint8_t* below2,
                     int count);
