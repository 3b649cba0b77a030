// The sound moniker's mixer form: "LAudioMixer", a count, then that many
// entries of a byte length, white space and that many bytes of name (names
// may hold blanks). White space is any byte from 0x01 to 0x20.
#pragma once

#include <string>
#include <vector>

// Reads a mixer moniker's words and names in order, from after its keyword.
class LSoundMixerReader {
 public:
  explicit LSoundMixerReader(const char* text);
  // A word (at most 259 bytes kept) as a base-10 number; 0 when it is none.
  long ReadNumber();
  // min(length, 260) bytes, ending early at the end of the text, then the
  // white space after them.
  std::string ReadName(unsigned long length);

 private:
  void SkipSpace();
  const char* m_p;
};

// The text begins with "LAudioMixer".
bool LSoundMonikerIsMixer(const char* moniker);
// The entry names of a mixer moniker in order, as a capture opens them: the
// count and each length are base-10 words (at most 259 bytes kept; not a
// number counts as 0); a name is min(length, 260) bytes, ending early at the
// end of the text, and an empty name ends the list. *count (when given)
// receives the count word.
std::vector<std::string> LSoundMixerEntries(const char* moniker, long* count = nullptr);
