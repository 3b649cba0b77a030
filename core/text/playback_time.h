// The text of a playback time: hours without leading zero or limit, then
// minutes, seconds and tenths (or milliseconds), e.g. "1:02:03.4"; a
// negative time gets a leading minus sign.
#pragma once

#include <cstdint>
#include <string>

// Writes into out, which holds at least 32 bytes.
void FormatPlaybackTime(int64_t ms, char* out, bool milliseconds);
std::string FormatPlaybackTime(int64_t ms, bool milliseconds);
