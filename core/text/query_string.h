// Parsing name=value&name=value texts with URL decoding into a text map.
#pragma once

#include "core/base/hash_table.h"

// Adds every pair of text to map with Add (a repeated name is stored twice);
// pairs with an empty name are dropped, a name without '=' gets the empty
// value. Names and values are URL-decoded ('+' is a blank, %XX a byte).
void LParseUrlQuery(LHashTableTemplate<char>& map, const char* text);
