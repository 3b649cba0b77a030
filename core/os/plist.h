// Property lists in their XML form ("<plist version="1.0">" holding one
// value): read into a tree of values. Resource files, presets and job
// descriptions in this format are read through here; nothing is fetched
// for the document type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LPlistValue {
 public:
  enum Type { kNone, kDictionary, kArray, kString, kInteger, kReal, kBoolean, kDate, kData };

  Type type = kNone;
  std::string text;              // a string; a date as written
  int64_t integer = 0;           // an integer; a date in seconds since 1970 (UTC)
  double real = 0;               // a real
  bool boolean = false;          // a boolean
  std::vector<uint8_t> data;     // data, decoded
  std::vector<std::string> keys; // a dictionary's keys, in file order
  std::vector<LPlistValue> items;  // an array's items; a dictionary's values

  // The value of a dictionary's key; null for a missing key or when this
  // is no dictionary.
  const LPlistValue* Find(const char* key) const;
  // The string of a dictionary's key; false (out empty) when missing or not
  // a string.
  bool GetString(const char* key, std::string& out) const;
  // Empties the value (type kNone).
  void Clear();
};

// Reads the property list at path into holder (emptied first). False, with
// holder empty, when the file cannot be read, its XML is not well formed, it
// is not one <plist> element holding exactly one value, or a value is not
// what its element says (an integer out of range, data that is not
// Base64, an unknown element, a dictionary key without a value).
// A key given twice keeps its last value.
bool LPlistReadFile(LPlistValue& holder, const char* path);
// The same from text in memory.
bool LPlistReadText(LPlistValue& holder, const char* text);
