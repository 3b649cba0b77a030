// One MP3 encoder of the encoder library: the settings our writers use,
// then interleaved float frames in and MP3 bytes out.
#pragma once

#include <cstdint>

class LLameEncoder {
 public:
  // Stereo modes of SetMode.
  enum { kModeStereo = 0, kModeJointStereo = 1, kModeDualChannel = 2, kModeMono = 3 };

  LLameEncoder();
  ~LLameEncoder();
  LLameEncoder(const LLameEncoder&) = delete;
  LLameEncoder& operator=(const LLameEncoder&) = delete;

  // False when the library gave no encoder; every other call then does
  // nothing and answers 0 or -1.
  bool IsValid() const { return m_handle != nullptr; }

  void SetChannels(int channels);
  int GetChannels() const;
  void SetMode(int mode);
  void SetForceMidSide(bool on);
  void SetErrorProtection(bool on);
  void SetCompressionRatio(float ratio);
  void SetBitRate(int kbps);
  int GetBitRate() const;
  void SetQuality(int quality);  // 0 best to 9 fastest
  // Variable bit rate (the library's newest mode) or constant.
  void SetVariableBitRate(bool on);
  void SetVBRRange(int minKbps, int maxKbps);
  void SetVBRQuality(int quality);  // 0 best to 9
  void SetSampleRate(int in, int out);
  // Applies the settings; false when the library refuses them.
  bool Start();

  // Encodes frames of interleaved stereo floats (full scale +-1.0) into out:
  // the bytes written, or a negative number when out is too small or the
  // encoder failed. Up to 1.25 x frames + 7200 bytes come out.
  int Encode(const float* interleaved, int frames, uint8_t* out, int outSize);
  // The encoder's last bytes; the encoder is closed afterwards.
  int Finish(uint8_t* out, int outSize);
  // Frees the encoder (once).
  void Close();

 private:
  void* m_handle = nullptr;
};
