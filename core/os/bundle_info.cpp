/*
 * Reads single texts from a bundle's Info.plist and orders version texts. Both readers share one
 * helper, which opens and parses the file anew on each call.
 */
#include "core/os/bundle_info.h"

#include "core/os/plist.h"

namespace {

// Clears out first, so an early failure leaves no old value behind. A path with or without a
// trailing slash gives the same file name.
bool GetInfoString(const char* bundlePath, const char* key, std::string& out) {
  out.clear();
  if (!bundlePath || !*bundlePath) return false;
  std::string path = bundlePath;
  if (path.back() != '/') path += '/';
  path += "Contents/Info.plist";
  LPlistValue info;
  if (!LPlistReadFile(info, path.c_str())) return false;
  return info.GetString(key, out);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool LBundleGetVersion(const char* bundlePath, std::string& out) {
  return GetInfoString(bundlePath, "CFBundleVersion", out);
}

bool LBundleGetIdentifier(const char* bundlePath, std::string& out) {
  return GetInfoString(bundlePath, "CFBundleIdentifier", out);
}

// Null counts as empty. Digit runs are not converted to numbers, so their length cannot overflow
// anything. For "13.10" and "13.9" the runs 13 and the dots match, then two digits against one
// give 1.
int LCompareVersionStrings(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  while (*a && *b) {
    if (IsDigit(*a) && IsDigit(*b)) {
      // Leading zeros carry no value; then the longer run is the larger
      // number, and runs of one length compare digit by digit.
      while (*a == '0') a++;
      while (*b == '0') b++;
      const char* ea = a;
      const char* eb = b;
      while (IsDigit(*ea)) ea++;
      while (IsDigit(*eb)) eb++;
      if (ea - a != eb - b) return ea - a < eb - b ? -1 : 1;
      for (; a < ea; a++, b++)
        if (*a != *b) return *a < *b ? -1 : 1;
      // Either text may have ended with its run, so the loop condition must be tested again before
      // another character is compared.
      continue;
    }
    if (*a != *b) return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b) ? -1 : 1;
    a++;
    b++;
  }
  if (*a) return 1;
  if (*b) return -1;
  return 0;
}
