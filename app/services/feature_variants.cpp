/*
 * Answers yes/no questions about feature variants from one string of tokens in the user settings,
 * so that an answer once stored holds in later runs. A question first searches the string; only
 * when neither form is there does it draw a random bit, append the matching token and write the
 * string back. Pairs are found by plain substring search, while codes are found by cutting the
 * string into tokens. The bits come from a small pool refilled from mixed sources, or from a
 * replacement function.
 */
#include "app/services/feature_variants.h"

#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/base/string_long.h"
#include "core/settings/settings.h"
#include "core/text/random.h"

namespace {

const char kSection[] = "Software";
const char kKey[] = "SVar";

// The random bit pool.
int g_bits = -1;
// Counts the bits handed out since the last refill. The pool value alone cannot tell, since a pool
// shifted down to zero may still hold unread zero bits.
int g_taken = 0;
LSplitTestBitSource g_bitSource = nullptr;

// Hands out the lowest bit first: a pool of 6 (binary 110) gives 0, 1, 1 and then zeros. The
// starting value -1 forces a refill on the first call.
int DrawBit() {
  if (g_bitSource) return g_bitSource() & 1;
  if (g_bits < 0 || g_taken >= 31) {
    g_bits = LSplitTestRandom();
    g_taken = 0;
  }
  const int bit = g_bits & 1;
  g_bits >>= 1;
  ++g_taken;
  return bit;
}

std::string ReadVariants() {
  LStringLongTemplate<char> text;
  _LUserSettingGetString(kSection, kKey, "", text);
  return text.GetText();
}

// Reads the string afresh and writes it back whole, so the tokens already stored stay in front of
// the new one.
void AppendVariant(const char* token) {
  std::string text = ReadVariants();
  text += token;
  // A refused write leaves the variant drawn for this run only.
  if (!LUserSettingSetString(kSection, kKey, text.c_str()))
    fprintf(stderr, "movra: the feature variants were not stored: %s\n", LSettingGetLastError());
}

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

// Compares at most n characters, stopping at the end of the shorter text.
bool PrefixEqual(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (!a[i] || !b[i]) return true;
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

// The shift runs 0, 6, 12, 18, 24, 5 and so on, staying below 25. Bytes above 127 are
// sign-extended and so also flip the high bits. A null or empty name gives 0.
int LSplitTestHostNameHash(const char* hostName) {
  unsigned h = 0;
  int shift = 0;
  for (size_t i = 0; hostName && hostName[i] && i < 260; ++i) {
    const signed char c = static_cast<signed char>(hostName[i]);
    h ^= static_cast<unsigned>(static_cast<int>(c)) << shift;
    shift = (shift + 6) % 25;
  }
  return static_cast<int>(h);
}

int LSplitTestRandom() {
  const int32_t now = static_cast<int32_t>(time(nullptr));
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  const uint32_t ms = static_cast<uint32_t>(tv.tv_sec) * 1000u + static_cast<uint32_t>(tv.tv_usec / 1000);
  // Unsigned arithmetic, so overflow simply wraps.
  const uint32_t mix = ms * 513u + static_cast<uint32_t>(now) + static_cast<uint32_t>(now >> 5);
  // Zero-filled and passed one byte short, so the name stays terminated even when it is cut.
  char host[260] = {};
  gethostname(host, sizeof(host) - 1);
  const uint32_t value =
      static_cast<uint32_t>(LSplitTestHostNameHash(host)) ^ static_cast<uint32_t>(LRandomInt()) ^ mix;
  // Clearing the top bit keeps the result non-negative; DrawBit takes a negative pool for an empty
  // one.
  return static_cast<int>(value & 0x7FFFFFFFu);
}

// Empties the pool too, so no bits left from before the switch are used afterwards.
void LSplitTestSetBitSource(LSplitTestBitSource source) {
  g_bitSource = source;
  g_bits = -1;
  g_taken = 0;
}

bool LSplitTestGetPair(const char* onToken, const char* offToken) {
  const std::string text = ReadVariants();
  if (text.find(onToken) != std::string::npos) return true;
  if (text.find(offToken) != std::string::npos) return false;
  const int bit = DrawBit();
  AppendVariant(bit ? onToken : offToken);
  return bit != 0;
}

bool LSplitTestIsOn(const char* onToken, const char* offToken) { return LSplitTestGetPair(onToken, offToken); }

// A token ends where a capital follows a non-capital, and digits count as non-capitals: "Xk7vIHUw"
// is cut into "Xk7v" and "IHUw". The first token that decides wins.
int LSplitTestFindCode(const char* text, const char* code) {
  const size_t codeLength = strlen(code);
  const size_t length = strlen(text);
  size_t start = 0;
  while (start < length) {
    size_t end = start + 1;
    while (end < length && !(IsCapital(text[end]) && !IsCapital(text[end - 1]))) ++end;
    const char* token = text + start;
    const size_t L = end - start;
    if (L == 4 && codeLength == 4 && strncmp(token, code, 3) == 0) {
      if (token[3] == code[3]) return 1;
      // For "Cgci" the off form ends in 'i' + 12 = 'u'. Another fourth character decides nothing
      // and the loop moves on.
      if (token[3] == static_cast<char>(code[3] + 12)) return 0;
    } else if (L >= 5 && strncmp(token + L - 2, "on", 2) == 0 && PrefixEqual(token, code, L - 2)) {
      return 1;
    } else if (L >= 5 && L >= 3 && strncmp(token + L - 3, "off", 3) == 0 && PrefixEqual(token, code, L - 3)) {
      return 0;
    }
    start = end;
  }
  return -1;
}

bool LSplitTestChooseCode(const char* code) {
  const int bit = DrawBit();
  char token[260];
  if (strlen(code) == 4) {
    snprintf(token, sizeof(token), "%s", code);
    if (!bit) token[3] = static_cast<char>(token[3] + 12);
  } else {
    snprintf(token, sizeof(token), "%s%s", code, bit ? "on" : "off");
  }
  AppendVariant(token);
  return bit != 0;
}

// Only -1 leads to a draw; a stored off form (0) is an answer and must not be drawn again.
bool LSplitTestGetCode(const char* code) {
  const int found = LSplitTestFindCode(ReadVariants().c_str(), code);
  if (found >= 0) return found == 1;
  return LSplitTestChooseCode(code);
}

bool LSplitTestIsCodeOn(const char* code) { return LSplitTestGetCode(code); }

void LSplitTestClear() { LUserSettingDeleteItem(kSection, kKey); }

void LSplitTestGetString(std::string& out) { out = ReadVariants(); }

void LSplitTestGetInstallerString(std::string& out) {
  LStringLongTemplate<char> text;
  _LUserSettingGetString(kSection, "InstallerSVar", "", text);
  out = text.GetText();
}

bool SplitTestShowPreviewV2() { return LSplitTestIsOn("MOVRAShowpreviewv2on", "MOVRAShowpreviewv2off"); }
bool SplitTestNotifyCamAudio() { return LSplitTestIsOn("MOVRANotifycamaudioon", "MOVRANotifycamaudiooff"); }
bool SplitTestHotkeyReset() { return LSplitTestIsOn("MOVRAHotkeyreseton", "MOVRAHotkeyresetoff"); }
// A code must start with a capital and have no capital after a non-capital, or it would be cut in
// two. Its fourth character plus 12 must stay a non-capital, as 'l' becomes 'x'.
bool SplitTestCgci() { return LSplitTestIsCodeOn("Cgci"); }
bool SplitTestPSei() { return LSplitTestIsCodeOn("PSei"); }
bool SplitTestIHUk() { return LSplitTestIsCodeOn("IHUk"); }
bool SplitTestDdcl() { return LSplitTestIsCodeOn("Ddcl"); }
bool SplitTestNg7c() { return LSplitTestIsCodeOn("Ng7c"); }
bool SplitTestAklk() { return LSplitTestIsCodeOn("Aklk"); }
bool SplitTestSraj() { return LSplitTestIsCodeOn("Sraj"); }
bool SplitTestDend() { return LSplitTestIsCodeOn("Dend"); }
bool SplitTestB4ml() { return LSplitTestIsCodeOn("B4ml"); }
bool SplitTestRLwe() { return LSplitTestIsCodeOn("RLwe"); }
// The first call fixes the answer for the process, so a later LSplitTestClear does not change it.
bool SplitTestXk7j() {
  static const bool on = LSplitTestIsCodeOn("Xk7j");
  return on;
}
bool SplitTestC3rd() {
  static const bool on = LSplitTestIsCodeOn("C3rd");
  return on;
}
bool SplitTestYl0b() {
  static const bool on = LSplitTestIsCodeOn("Yl0b");
  return on;
}
bool SplitTestJ9ak() {
  static const bool on = LSplitTestIsCodeOn("J9ak");
  return on;
}
