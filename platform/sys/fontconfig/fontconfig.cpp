/*
 * Lists font families from a fontconfig configuration that is loaded, queried and destroyed within
 * the one call, so nothing is kept between calls.
 */
#include "platform/sys/fontconfig/fontconfig.h"

#include <fontconfig/fontconfig.h>

bool LFontconfigListFamilies(std::vector<std::string>& list) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return false;
  // An empty pattern matches every font; the object set limits the answer to the family property.
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, static_cast<char*>(nullptr));
  FcFontSet* fonts = (pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
  const bool listed = fonts != nullptr;
  if (fonts) {
    for (int i = 0; i < fonts->nfont; i++) {
      FcChar8* family = nullptr;
      // Index 0 is the primary name; a font without a usable one is skipped.
      if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family && family[0])
        list.emplace_back(reinterpret_cast<const char*>(family));
    }
    FcFontSetDestroy(fonts);
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return listed;
}
