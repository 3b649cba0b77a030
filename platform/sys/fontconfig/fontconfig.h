// The installed font families, as fontconfig reports them.
#pragma once

#include <string>
#include <vector>

// Adds the primary family name (UTF-8) of every installed font to list, in
// fontconfig's order; a family with several faces appears once per face.
// False when fontconfig cannot be initialised or listed.
bool LFontconfigListFamilies(std::vector<std::string>& list);
