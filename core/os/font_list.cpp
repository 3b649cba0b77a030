/*
 * Collects fontconfig's family names in a vector, sorts them, drops repeats and copies them to the
 * caller's list, which stays empty on failure.
 */
#include "core/os/font_list.h"

#include <algorithm>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/sys/fontconfig/fontconfig.h"

bool LGetFontFamilies(LStringListTemplate<char>& list) {
  list.RemoveAll();
  std::vector<std::string> families;
  if (!LFontconfigListFamilies(families)) return false;
  std::sort(families.begin(), families.end(), [](const std::string& a, const std::string& b) {
    const int order = strcasecmp(a.c_str(), b.c_str());
    // The byte-order tie-break puts equal names side by side, as std::unique needs.
    return order != 0 ? order < 0 : a < b;
  });
  families.erase(std::unique(families.begin(), families.end()), families.end());
  for (const std::string& family : families) list.Add(family.c_str());
  return true;
}
