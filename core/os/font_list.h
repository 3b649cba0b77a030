// The installed font families.
#pragma once

#include "core/base/string_list.h"

// Fills list (emptied first) with the name of every installed font family,
// once each, sorted without regard to ASCII case (ties in byte order). The
// toolkit shows them in a pull-down list, each in its own font. False when
// the fonts cannot be listed.
bool LGetFontFamilies(LStringListTemplate<char>& list);
