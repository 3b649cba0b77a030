/*
 * Cuts a command line into arguments one call at a time, each call resuming at the position where
 * the last one stopped.
 */
#include "core/base/arguments.h"

bool LCommandLineArgumentStringExpander::NextArgument() {
  argument.Empty();
  // Read as unsigned so that bytes above 127, as in UTF-8 text, are not taken for blanks.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(position);
  while (*p && *p <= ' ') p++;
  bool quoted = false;
  while (*p) {
    unsigned char c = *p;
    if (c == ' ' && !quoted) {
      p++;
      break;
    }
    if (c == '\\' && p[1] == ' ') {
      argument.AppendChar(' ');
      p += 2;
      continue;
    }
    if (c == '"') {
      p++;
      // A closing quote ends the argument even with no blank after it: a"b c"d gives "ab c", then
      // "d".
      if (quoted) break;
      quoted = true;
      continue;
    }
    argument.AppendChar(char(c));
    p++;
  }
  position = reinterpret_cast<const char*>(p);
  return !argument.IsEmpty();
}

int LCommandLineArgumentStringExpander::GetArgumentCount(const char* text) const {
  LCommandLineArgumentStringExpander expander(text);
  expander.NextArgument();
  int count = 0;
  while (expander.NextArgument()) count++;
  return count;
}
