// Blowfish and Base64 scrambling of stored passwords.
#include "core/settings/setting_scramble.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/base/vector.h"
#include "core/settings/base64.h"
#include "core/settings/blowfish.h"
#include "core/settings/settings.h"
#include "core/text/string_short.h"

// Turns text into a scrambled, storable form and back, using Blowfish and then Base64. The pass
// phrase is looked up on each call that isn't given one: a non-empty environment variable wins,
// then a non-empty stored setting, then the built-in default. Text scrambled under one phrase
// therefore needs that same phrase to be readable again. The phrase buffer must hold 260 bytes.
void LSettingGetPassPhrase(char* out) {
  const char* env = getenv(kLSettingPassPhraseEnvironment);
  if (env && env[0]) {
    utf8strlcpy(out, env, 260);
    return;
  }
  char stored[260];
  if (_LUserSettingGetString(kLSettingPassPhraseSection, kLSettingPassPhraseKey, "", stored) &&
      stored[0]) {
    memcpy(out, stored, strlen(stored) + 1);
    return;
  }
  utf8strlcpy(out, kLSettingDefaultPassPhrase, 260);
}

void LSettingEncryptWithPhrase(LStringLongTemplate<char>& out, const char* text, const char* phrase) {
  // The result is emptied before the text is read, so text must not point into out.
  out.Empty();
  if (text == nullptr || text[0] == 0) return;
  LBlowFish cipher;
  cipher.SetKey(phrase);
  const uint64_t length = strlen(text);
  // Always leaves room for at least one zero byte, which marks the end when deciphering: 3 bytes
  // become 8, and 8 become 16.
  const uint64_t n = (length / 8 + 1) * 8;
  std::vector<unsigned char> buffer(n, 0);
  unsigned char* block = buffer.data();
  memcpy(block, text, length);
  cipher.Encode(block, n);
  // Flags of 0 keep the padding and line breaks, so 183 text bytes give 184 enciphered bytes and
  // 254 characters.
  Base64EncodeString(block, n, out, 0);
  memset(block, 0, n);
}

void LSettingEncrypt(LStringLongTemplate<char>& out, const char* text) {
  char phrase[260];
  LSettingGetPassPhrase(phrase);
  LSettingEncryptWithPhrase(out, text, phrase);
}

namespace {

// Deciphers the scrambled text into plain (up to the first NUL).
void Unscramble(const char* text, uint64_t length, const char* phrase, LStringLongTemplate<char>& plain) {
  LVector<unsigned char> decoded;
  LBase64Decode(text, length, decoded);
  LBlowFish cipher;
  cipher.SetKey(phrase);
  // Rounds up to whole cipher blocks, so 3 decoded bytes are deciphered as 8.
  const uint64_t n = (decoded.size + 7) / 8 * 8;
  // The extra zero byte ends the string even when the deciphered blocks contain no NUL.
  std::vector<unsigned char> buffer(n + 1, 0);
  unsigned char* work = buffer.data();
  if (decoded.size) memcpy(work, decoded.data, decoded.size);
  cipher.Decode(work, n);
  plain = reinterpret_cast<const char*>(work);
  memset(work, 0, n + 1);
  if (decoded.size) memset(decoded.data, 0, decoded.size);
}

}  // namespace

void LSettingDecryptWithPhrase(LStringLongTemplate<char>& text, const char* phrase) {
  if (text.IsEmpty()) return;
  LStringLongTemplate<char> plain;
  Unscramble(text.GetText(), text.GetLength(), phrase, plain);
  text = plain;
}

void LSettingDecrypt(LStringLongTemplate<char>& text) {
  if (text.IsEmpty()) return;
  char phrase[260];
  LSettingGetPassPhrase(phrase);
  LSettingDecryptWithPhrase(text, phrase);
}

void LSettingDecrypt(char* text) {
  if (text == nullptr || text[0] == 0) return;
  char phrase[260];
  LSettingGetPassPhrase(phrase);
  const uint64_t length = strlen(text);
  LStringLongTemplate<char> plain;
  Unscramble(text, length, phrase, plain);
  // A scrambled text is always longer than its plain text; a damaged one
  // can decipher to more bytes than its buffer held, so the copy never
  // goes beyond the scrambled text's own length.
  utf8strlcpy(text, plain.GetText(), length + 1);
}
