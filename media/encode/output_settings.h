// Output settings: what a recording or a conversion produces (the output
// format, the codecs and their rates, the editing steps and the options of
// each format), kept as a flat set of text keys in a section of the settings
// store ("VideoOutput" by default), in a named record (export presets) or in
// an XML element.
//
// Booleans are stored as "1" and "0" and read as their default when missing
// or empty, else as true unless the text begins with '0'. Integers are
// decimal texts (missing or empty: the default); doubles are plain decimal
// texts. Quality levels run from 0 to 4; 3 is the default and replaces any
// value outside that range when encoder parameters are made.
#pragma once

#include <cstdint>

#include "media/ffmpeg/codec_id.h"
#include "media/encode/output_format.h"

class LFileStoreDataRecord;
class LXMLElement;

// Quality levels 0..4; any other value gives 3.
inline constexpr int kLQualityScaleDefault = 3;
inline constexpr int kLQualityScaleMaximum = 4;
int LClampQualityScale(int level);

// One rate-control block.
struct EncoderRateSettings {
  bool useQualityScale = true;  // a quality level rather than a bit rate
  int32_t qualityScale = kLQualityScaleDefault;
  int32_t bitrate = 0;       // kbit/s
  int32_t losslessType = 0;  // 0 lossy; other values belong to the encoders
  bool liveFlag = false;     // set for live recordings; never stored
  bool useKeyFrameInterval = true;
  int32_t keyFrameInterval = 300;  // frames
  double minFrameRate = 10.0;      // lower bound of a variable frame rate
  int32_t maxBitrate = 0;          // kbit/s

  bool operator==(const EncoderRateSettings&) const = default;
};

// The editing steps applied before encoding (keys EditOutput_*).
struct EditOutputSettings {
  bool resize = false;
  bool changeFrameRate = false;
  bool forceFixedFrameRate = false;
  bool keepAspectRatio = true;
  // 1 centres without scaling; 2 centres in source chains and scales in
  // sink chains; any other value scales to fit keeping the aspect.
  int32_t resizeType = 0;
  int32_t width = 768;
  int32_t height = 576;
  double frameRate = 30.0;
  bool timeLapse = false;
  double exposureRate = 0.0;

  bool operator==(const EditOutputSettings&) const = default;
};

// What encoders and writers are handed (VideoOutputSettings::GetEncoderParams).
struct VideoEncoderParams {
  int32_t videoCodec = 0;  // LCodecId
  int32_t audioCodec = 0;
  EncoderRateSettings video;
  int32_t rawKeyFrameInterval = 0;
  EncoderRateSettings audio;
  int32_t audioBitrate = 0;        // kbit/s
  int32_t sampleRate = 0;          // Hz; 0 keeps the source rate
  uint8_t channels = 0;            // 0: not fixed by the format
  uint8_t outputChannels = 0;      // 0 keeps the source's channels
  bool storesVideoConfig = false;  // the container keeps the codec configuration out of band
  bool storesAudioConfig = false;

  // All zero (the rate blocks too).
  void Clear();
  bool operator==(const VideoEncoderParams&) const = default;

  // As an element <VideoEncoderParams> with one attribute per field, added
  // to parent; Load reads such an element (missing attributes keep the
  // cleared value, quality levels are clamped).
  LXMLElement* SaveToXML(LXMLElement& parent) const;
  bool LoadFromXML(const LXMLElement& element);
};

// What a recording is measured against (the source's nominal bit rate);
// only the AV1 bit-rate rule reads it.
struct VideoOutputReference {
  int32_t baseBitrate = 0;  // kbit/s
};

// The key-value place the settings are read from and written to.
class LOutputSettingsStore {
 public:
  virtual ~LOutputSettingsStore() = default;
  // The stored text of a key into 260 bytes; false when it is missing.
  virtual bool Read(const char* key, char* out260) const = 0;
  // Stores the text of a key; false when it could not be stored.
  virtual bool Write(const char* key, const char* value) = 0;
  // Named records keep doubles and 64-bit numbers through their own setters.
  virtual bool WriteDouble(const char* key, double value, const char* format);
  virtual bool WriteInt64(const char* key, int64_t value);
  virtual bool IsRecord() const { return false; }
};

class VideoOutputSettings {
 public:
  const VideoOutputReference* reference = nullptr;  // read only by the AV1 bit-rate rule; not stored
  bool realTime = false;                            // live recording; not stored

  int32_t videoCodec = kLCodecH264;
  EncoderRateSettings videoRate;
  int32_t rawKeyFrameInterval = 0;
  int32_t audioCodec = kLCodecAAC;
  EncoderRateSettings audioRate;
  bool keepChannels = true;
  uint8_t channelCount = 2;
  EncoderRateSettings av1Rate;  // never stored
  EditOutputSettings edit;

  int32_t divxProfile = 1;
  int32_t divxAudioBitrate = 160;
  int32_t xvidProfile = 1;
  int32_t xvidAudioBitrate = 160;

  int32_t aviType = 0;        // 0: the FFmpeg-based AVI path
  int32_t aviFFmpegType = 2;  // 0 MPEG-4 part 2, 1 HuffYUV, 2 H.264
  EncoderRateSettings aviH264Rate;
  EncoderRateSettings aviMpeg4Rate;
  int32_t aviAudioBitrate = 160;
  int32_t aviSampleRate = 44100;
  uint8_t aviChannels = 2;

  int32_t wmFormat = 0;  // 1: ".asf"
  int32_t wmAverageBitrate = 4096;
  int32_t wmMaximumBitrate = 8192;
  int32_t wmAudioBitrate = 128;
  bool wmLiveSource = false;

  int32_t mpgVideoCodec = kLCodecMPEG2Video;
  int32_t mpgAverageBitrate = 4000;
  int32_t mpgMaximumBitrate = 9000;
  int32_t mpgAudioBitrate = 128;
  int32_t mpgSampleRate = 48000;

  int32_t gp3VideoCodec = kLCodecH263;
  bool gp3CustomBitrate = false;
  EncoderRateSettings gp3Rate;
  int32_t gp3AverageBitrate = 128;
  int32_t gp3MaximumBitrate = 256;
  int32_t gp3Width = 704;
  int32_t gp3Height = 576;
  int32_t gp3SoundCodec = kLCodecAMRNB;
  int32_t gp3AudioBitrate = 10200;

  bool mp4PspMuxer = false;
  bool mp4IpodMuxer = false;
  bool m4vPspMuxer = false;
  bool m4vIpodMuxer = false;

  int32_t gifLoopTimes = -1;

  int32_t dpgAverageBitrate = 256;
  int32_t dpgMaximumBitrate = 512;

  bool dvPal = false;
  bool dvWideScreen = false;

  bool m2tsBdav = true;
  EncoderRateSettings m2tsRate;
  bool m2tsWideScreen = true;
  int32_t m2tsVideoCodec = kLCodecH264;
  int32_t m2tsAudioCodec = kLCodecPCMBluRay;
  char m2tsPath[260] = {};
  int32_t m2tsFrameRate = 5;
  int64_t m2tsPtsOffset = 0;

  int32_t hlsVideoCodec = kLCodecH264;
  int32_t hlsAudioCodec = kLCodecAAC;
  int32_t hlsSampleRate = 22050;

  int32_t amvWidth = 128;
  int32_t amvHeight = 128;
  int32_t amvFrameRate = 16;

  int32_t formatId = kLOutputFormatNone;
  char section[260] = "VideoOutput";
  int32_t moovReserveCount = 0;  // not stored

  VideoOutputSettings();

  // Stores both (the section cut to 259 bytes; null is "") and loads.
  void SetFormat(int format, const char* sectionName);
  // Reads the editing keys, the codec keys when the format has them and the
  // keys of the current format from the settings store section; nothing
  // while the section is empty.
  void Load();
  // Writes the editing keys, the codec keys of the current format and the
  // keys of format `format`; false when the section is empty or a write
  // failed (the reason is in LSettingGetLastError).
  bool SaveFormat(int format);
  bool Save() { return SaveFormat(formatId); }
  // The same keys in a named record; rawKeyFrameInterval is not read from
  // a record.
  void LoadFromRecord(int format, const LFileStoreDataRecord& record);
  void SaveToRecord(LFileStoreDataRecord& record) const;
  // The same keys as <VideoOutputSettings format="..."> with one
  // <Setting key="..." value="..."/> per key, added to parent.
  LXMLElement* SaveToXML(LXMLElement& parent) const;
  // Reads such an element (its format attribute first; an element with
  // another name or without a format gives false and changes nothing).
  bool LoadFromXML(const LXMLElement& element);
  // Any store.
  void LoadFrom(int format, const LOutputSettingsStore& store);
  bool SaveTo(int format, LOutputSettingsStore& store) const;

  // Puts the defaults of the current format back (nothing while the
  // section is empty).
  void SetDefaults();

  const char* GetExtension() const;
  bool GetEncoderParams(VideoEncoderParams& out) const;
  bool RequiresFixedFrameRate() const;
  bool IsH264Output() const;
  bool IsNotGIF() const { return formatId != kLOutputFormatGIF; }
  bool IsOwnMP4Output() const;
  bool IsOwnMOVOutput() const;
  bool IsH264OrHEVCOutput() const;
  bool UsesOwnVideoWriter() const;
  bool NeedsFFmpegComponent() const;

 private:
  void SetCodecDefaults();
};
