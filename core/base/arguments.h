// Splitting a command line held as one text into arguments: blanks separate,
// double quotes group, a backslash before a blank keeps the blank.
#pragma once

#include "core/base/string_long.h"

class LCommandLineArgumentStringExpander {
 public:
  const char* position = "";
  LStringLongTemplate<char> argument;

  LCommandLineArgumentStringExpander() = default;
  explicit LCommandLineArgumentStringExpander(const char* text) : position(text ? text : "") {}

  void SetText(const char* text) { position = text ? text : ""; }

  // Reads the next argument into argument; true when it is not empty. An
  // empty quoted argument reads as empty and so ends the splitting.
  bool NextArgument();

  // The number of non-empty arguments after the first one (the program).
  int GetArgumentCount(const char* text) const;
};
