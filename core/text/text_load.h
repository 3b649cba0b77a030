// Loading whole text files into one long string.
#pragma once

#include "core/base/string_long.h"

// Files above this size are refused.
inline constexpr uint64_t kLLoadTextMaximumSize = 3000000000ull;

// Reads the whole file under a shared lock (waiting up to 5000 ms). False,
// with text unchanged, for a missing or unreadable file, a lock not
// obtained, a file above 3,000,000,000 bytes or a read that does not deliver
// the whole file.
bool LLoadText(const char* path, LStringLongTemplate<char>& text);

// LLoadText, then the byte-order mark decides: UTF-16 little- or big-endian
// are converted to UTF-8, a UTF-8 mark is dropped, anything else is taken as
// it is.
bool LLoadTextAutoChar(const char* path, LStringLongTemplate<char>& text);
