// The MP3 encoder's settings (section "MP3Encoder" of the settings store).
#pragma once

#include <cstdint>

inline constexpr const char *kMP3EncoderSection = "MP3Encoder";

struct MP3EncoderSettings {
  bool constantBitRate = true;
  uint16_t cbrBitRate = 224;
  bool highQuality = true;
  uint16_t vbrMinBitRate = 32;
  uint16_t vbrMaxBitRate = 320;
  uint8_t vbrQuality = 3;
  bool errorProtection = false;
  uint8_t channelMode = 4;
  uint8_t quality = 3;
  uint8_t bitRateControlMethod = 1;
  uint8_t lowpass = 0;
  uint16_t abrBitRate = 224;
};

// Reads the section; missing keys keep their defaults. A variable-rate
// maximum of 161 kbit/s or more lifts a minimum of 31 or less to 32.
// Numbers outside a field's width are clamped to it.
void LoadMP3EncoderSettings(MP3EncoderSettings &settings);
