/*
 * Splits a mixer moniker into the entry names it lists. One cursor moves forward through the text,
 * and each read also skips the white space after it, so count, lengths and names must be read in
 * the order they stand.
 */
#include "media/sound/sound_moniker.h"

#include <cstdlib>
#include <cstring>

namespace {

const char kMixerPrefix[] = "LAudioMixer";

// Zero is left out, so skipping white space stops at the terminator.
bool IsSpace(char c) { return c >= 0x01 && c <= 0x20; }

}  // namespace

LSoundMixerReader::LSoundMixerReader(const char* text) : m_p(text) {
  while (*m_p && !IsSpace(*m_p)) ++m_p;
  SkipSpace();
}

long LSoundMixerReader::ReadNumber() {
  std::string word;
  while (*m_p && !IsSpace(*m_p)) {
    // Bytes past the 259th are dropped but still stepped over.
    if (word.size() < 259) word += *m_p;
    ++m_p;
  }
  SkipSpace();
  return strtol(word.c_str(), nullptr, 10);
}

std::string LSoundMixerReader::ReadName(unsigned long length) {
  std::string name;
  const unsigned long n = length < 260 ? length : 260;
  while (name.size() < n && *m_p) name += *m_p++;
  SkipSpace();
  return name;
}

void LSoundMixerReader::SkipSpace() {
  while (IsSpace(*m_p)) ++m_p;
}

bool LSoundMonikerIsMixer(const char* moniker) {
  return moniker && strncmp(moniker, kMixerPrefix, sizeof kMixerPrefix - 1) == 0;
}

std::vector<std::string> LSoundMixerEntries(const char* moniker, long* countOut) {
  std::vector<std::string> names;
  if (countOut) *countOut = 0;
  if (!LSoundMonikerIsMixer(moniker)) return names;
  LSoundMixerReader reader(moniker);
  const long count = reader.ReadNumber();
  if (countOut) *countOut = count;
  for (long i = 0; i < count; ++i) {
    // A length of -1 becomes a huge unsigned value, which ReadName cuts to 260.
    std::string name = reader.ReadName(static_cast<unsigned long>(reader.ReadNumber()));
    // This also stops a count larger than the entries present.
    if (name.empty()) break;
    names.push_back(std::move(name));
  }
  return names;
}
