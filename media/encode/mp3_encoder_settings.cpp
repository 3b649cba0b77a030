/*
 * Fills the settings structure from the settings store: values are read as text, parsed with their
 * own defaults and limits, and one last rule ties the two variable-rate limits together.
 */
#include "media/encode/mp3_encoder_settings.h"

#include <cstdlib>

#include "core/settings/settings.h"

namespace {

// Only the first character counts: anything that does not start with '0' is true, even "false".
bool ReadBool(const char *key, bool def) {
  char text[260] = {};
  _LUserSettingGetString(kMP3EncoderSection, key, "", text);
  return text[0] ? text[0] != '0' : def;
}

// Text without digits parses as 0 rather than the default. With a maximum of 255, "300" gives 255
// and "-5" gives 0, so the callers' narrowing casts lose nothing.
long ReadNumber(const char *key, long def, long maximum) {
  char text[260] = {};
  _LUserSettingGetString(kMP3EncoderSection, key, "", text);
  if (!text[0]) return def;
  const long value = strtol(text, nullptr, 10);
  return value < 0 ? 0 : value > maximum ? maximum : value;
}

}  // namespace

void LoadMP3EncoderSettings(MP3EncoderSettings &s) {
  s = MP3EncoderSettings{};
  s.constantBitRate = ReadBool("ConstantBitRate", true);
  s.cbrBitRate = uint16_t(ReadNumber("CBRBitRate", 224, 65535));
  s.highQuality = ReadBool("HighQuality", true);
  s.vbrMinBitRate = uint16_t(ReadNumber("VBRMinBitRate", 32, 65535));
  s.vbrMaxBitRate = uint16_t(ReadNumber("VBRMaxBitRate", 320, 65535));
  s.vbrQuality = uint8_t(ReadNumber("VBRQuality", 3, 255));
  s.errorProtection = ReadBool("ErrorProtection", false);
  s.channelMode = uint8_t(ReadNumber("ChannelMode", 4, 255));
  s.quality = uint8_t(ReadNumber("Quality", 3, 255));
  s.bitRateControlMethod = uint8_t(ReadNumber("BitRateControlMethod", 1, 255));
  s.lowpass = uint8_t(ReadNumber("Lowpass", 0, 255));
  s.abrBitRate = uint16_t(ReadNumber("ABRBitRate", 224, 65535));
  if (s.vbrMaxBitRate >= 161 && s.vbrMinBitRate <= 31) s.vbrMinBitRate = 32;
}
