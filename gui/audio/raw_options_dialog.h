// The "Raw Encoder Options" and "Vox Encoder Options" dialogs: the format of
// a headerless audio file (codec, sample rate, channels). OK stores the
// choices in the caller's record and in the format's settings section.
#pragma once

#include <string>

#include "codecs/audio/raw_options.h"
#include "gui/window/window.h"

class RawEncoderOptionsDialog : public LDialog {
 public:
  // vox: the voice file dialog of section "VoxAudio".
  RawEncoderOptionsDialog(RawAudioFormat& format, bool vox);

  // True when the dialog was ended with OK.
  bool Run(LWindowHandle parent);

  void OnCreate() override;
  bool OnOK() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  virtual void RestoreDefaults();

  enum : int32_t {
    kFormatList = 101,
    kFormatLabel = 102,
    kRateCombo = 103,
    kRateLabel = 104,
    kChannelList = 105,
    kChannelLabel = 106,
    kRestoreDefaults = 107,
    kSeparator = 9501,
  };

 private:
  // The controls from the options' state, and back.
  void ShowOptions();
  void ReadOptions();

  LRawEncoderOptions m_options;
  bool m_vox;
};

class VoxEncoderOptionsDialog : public RawEncoderOptionsDialog {
 public:
  explicit VoxEncoderOptionsDialog(RawAudioFormat& format) : RawEncoderOptionsDialog(format, true) {}
};

// The question ProcessAudioOpen asks before it opens a headerless file,
// shown over parent.
bool LAskRawFormat(LWindowHandle parent, RawAudioFormat& format, bool vox);
