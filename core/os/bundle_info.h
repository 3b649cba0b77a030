// Bundles (a folder holding Contents/Info.plist): their version and
// identifier, and the numeric comparison of version texts.
#pragma once

#include <string>

// The "CFBundleVersion" of the bundle's Contents/Info.plist; false (out
// empty) when the file, the key or a string value is missing.
bool LBundleGetVersion(const char* bundlePath, std::string& out);
// The "CFBundleIdentifier" of the bundle, under the same rules.
bool LBundleGetIdentifier(const char* bundlePath, std::string& out);
// Compares two version texts as numbers where both have digits: runs of
// digits compare by value (so "13.10" orders after "13.9" and "13.03"
// equals "13.3"), other characters by their code. -1, 0 or 1.
int LCompareVersionStrings(const char* a, const char* b);
