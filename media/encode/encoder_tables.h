// Fixed tables and small rules that turn output settings into encoder
// numbers: device presets, DivX and Xvid profiles, bit-rate estimates,
// codec quality values, the AV1 bit-rate scale, audio frame sizes, the
// encoder-component check and the texts of encoder-sink errors.
#pragma once

#include <cstdint>

#include "media/encode/output_settings.h"

class LImageFormat;
class LVideoFormat;
class LProcessInterface;

struct DevicePreset {
  const char* name;         // stored in settings and looked up
  const char* displayName;  // shown in the chooser
  int profileIdc;           // H.264 profile and level numbers
  int levelIdc;
  double frameRate;       // 0: none
  double fixedFrameRate;  // > 0: the output is forced to exactly this rate
  int width;
  int height;
  int maxBitrate;  // kbit/s; 0 no limit
};

inline constexpr int kDevicePresetCount = 49;
// The chooser's last entry, after a separator; not a row.
inline constexpr const char* kDevicePresetCustomName = "Custom";

// 0..48, or -1 for a name that is not a row (exact, case-sensitive).
int GetDevicePresetIndex(const char* name);
const DevicePreset* GetDevicePreset(int index);  // null outside 0..48
const DevicePreset* FindDevicePreset(const char* name);
// The other column into out (260 bytes, at most 259 characters); false
// (out empty) when not found.
bool GetDevicePresetDisplayName(char* out, const char* name);
bool GetDevicePresetNameFromDisplayName(char* out, const char* displayName);
// Turns settings into a preset's output: format 4 loaded from the section
// named after the preset, then the preset's size, rate, codec and bit rate.
void ApplyDevicePreset(VideoOutputSettings& settings, const DevicePreset& preset);

struct DivxXvidProfile {
  const char* name;
  const char* displayName;
  int maxWidth;
  int maxHeight;
  double maxFrameRate;
  int bitrate;     // kbit/s
  int maxBitrate;  // kbit/s
  int bufferSize;  // kbit
};

const DivxXvidProfile* GetDivxProfile(int index);  // rows 0..3, null otherwise
const DivxXvidProfile* GetXvidProfile(int index);

// Fits the format's size into maxWidth x maxHeight keeping its aspect (an odd
// side rounded up to even); false when it already fits (unchanged).
bool LimitSizeKeepAspect(LImageFormat& format, int maxWidth, int maxHeight);
// Formats 19 and 20: the size and frame-rate limits of the chosen DivX or
// Xvid profile, applied to the format and recorded in settings.edit. A
// profile index outside 0..3 uses row 1 (the default profile).
void ApplyDivxXvidProfileLimits(LVideoFormat& format, VideoOutputSettings& settings);

// Bit rate and maximum for codecs without a quality mode (5, 7, 22, 141);
// nothing is written for other codecs. Levels outside 0..4 use 3.
void EstimateVideoBitrate(int codec, int width, int height, int level, int& bitrate, int& maxBitrate, double fps);

// The AV1 bit rate from the reference's base rate and the AV1 quality level:
// levels 0, 1, 2 give 40, 60, 80 per cent; no reference gives 0.
int ScaleAV1Bitrate(const VideoOutputSettings& settings);

// The codec's own constant-quality value for a quality level (levels outside
// 0..4 use 3); -1 for a codec without one.
int GetCodecQualityValue(int codec, int level);

// Samples per channel per coded audio frame; 0 for codecs without a fixed
// frame.
int GetAudioCodecFrameSize(const VideoEncoderParams& params);

// What an encoder sink asks for.
struct EncoderComponentRequest {
  const VideoOutputSettings* settings = nullptr;
  uint32_t flags = 0;
};
inline constexpr uint32_t kEncoderComponentVideo = 1;  // not read here
inline constexpr uint32_t kEncoderComponentSound = 2;
inline constexpr uint32_t kEncoderComponentFFmpeg = 4;  // FFmpeg for a non-AVI output

// 0 ready, 1 stopped, 2 an encoder the output needs is not available (FFmpeg
// did not load, or it has no encoder for the sound codec). AMR-NB sound
// without libavcodec's encoder takes the encoder component, installed
// inside process when it is missing; its failure's reason goes to
// process's error.
int CheckEncoderComponents(LProcessInterface* process, const EncoderComponentRequest& request);

// The text of an encoder-sink error code into 260 bytes.
void GetEncoderErrorText(uint8_t code, char* out);
