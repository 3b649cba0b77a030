// The encoder dialogs of the single output formats: MPEG, Windows Media,
// DPG, DIVX, XVID, AMV, GIF and DV; the container family (MP4, M4V, MKV,
// MOV, FLV, OGV, WebM, RM, SWF); AVI, 3GP and Blu-ray; and the "Video Output
// Options" dialog of the formats without one of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/options/encoder_dialog.h"
#include "gui/controls/controls.h"

// --- MPEG, Windows Media, DPG, DIVX, XVID, AMV, GIF, DV ---

class MPEGEncodingSettingsDialog : public EncoderSettingsDialog {
 public:
  // Keeps a reference to the caller's record, not a copy, so the record must outlive the dialog.
  // The other dialogs here hold their records the same way.
  explicit MPEGEncodingSettingsDialog(VideoOutputSettings& settings) : m_s(settings) {}
  bool DoModal(LWindow* parent) override;
  void OnCreate() override;
  bool OnOK() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  // These ids belong to this class alone. The same name has another number elsewhere: kAverage is
  // 104 here, 103 for Windows Media and 102 for DPG. A caller must take the id from the class of
  // the dialog that is open.
  enum : int32_t {
    kCompressor = 102,
    kAverage = 104,
    kMaximum = 106,
    kSampleRate = 109,
    kAudioBitrate = 111,
    // The button's id is also its command number. With 2520 stored as the average rate, this
    // command followed by OK leaves 4000 in the preferences; followed by Cancel it leaves the file
    // untouched.
    kRestoreDefaults = 113,
  };

 private:
  void ShowRecord();
  VideoOutputSettings& m_s;
};

class WindowsMediaEncodingSettingsDialog : public EncoderSettingsDialog {
 public:
  explicit WindowsMediaEncodingSettingsDialog(VideoOutputSettings& settings) : m_s(settings) {}
  bool DoModal(LWindow* parent) override;
  void OnCreate() override;
  bool OnOK() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  enum : int32_t { kAverage = 103, kMaximum = 105, kAudioBitrate = 109, kRestoreDefaults = 111 };

 private:
  void ShowRecord();
  VideoOutputSettings& m_s;
};

class DPGEncodingSettingsDialog : public EncoderSettingsDialog {
 public:
  explicit DPGEncodingSettingsDialog(VideoOutputSettings& settings) : m_s(settings) {}
  bool DoModal(LWindow* parent) override;
  void OnCreate() override;
  bool OnOK() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  enum : int32_t { kAverage = 102, kMaximum = 104, kRestoreDefaults = 106 };

 private:
  void ShowRecord();
  VideoOutputSettings& m_s;
};

// DIVX and XVID: a target profile and the AC-3 sound bit rate.
class DivxXvidEncodingSettingsDialog : public EncoderSettingsDialog {
 public:
  // The flag selects between two sets of control numbers. DIVX has 103, 105 and 107; XVID has each
  // one higher, 104, 106 and 108. Only kProfile, 101, is shared.
  DivxXvidEncodingSettingsDialog(VideoOutputSettings& settings, bool xvid) : m_s(settings), m_xvid(xvid) {}
  bool DoModal(LWindow* parent) override;
  void OnCreate() override;
  bool OnOK() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  enum : int32_t { kProfile = 101 };
  int32_t SoundList() const { return m_xvid ? 104 : 103; }
  int32_t BitrateList() const { return m_xvid ? 106 : 105; }
  int32_t RestoreButton() const { return m_xvid ? 108 : 107; }

 private:
  void ShowRecord();
  VideoOutputSettings& m_s;
  bool m_xvid;
};

class DIVXEncodingSettingsDialog : public DivxXvidEncodingSettingsDialog {
 public:
  explicit DIVXEncodingSettingsDialog(VideoOutputSettings& settings)
      : DivxXvidEncodingSettingsDialog(settings, false) {}
};

class XVIDEncodingSettingsDialog : public DivxXvidEncodingSettingsDialog {
 public:
  explicit XVIDEncodingSettingsDialog(VideoOutputSettings& settings) : DivxXvidEncodingSettingsDialog(settings, true) {}
};

class AMVEncodingSettingsDialog : public EncoderSettingsDialog {
 public:
  explicit AMVEncodingSettingsDialog(VideoOutputSettings& settings) : m_s(settings) {}
  bool DoModal(LWindow* parent) override;
  void OnCreate() override;
  bool OnOK() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  enum : int32_t { kResolution = 101, kFrameRate = 103, kRestoreDefaults = 105 };

 private:
  void ShowRecord();
  VideoOutputSettings& m_s;
};

// The one dialog of this group without a Restore Defaults button: it declares no OnCommand
// override and no ShowRecord, and looping is its single control id.
class GIFEncodingSettingsDialog : public EncoderSettingsDialog {
 public:
  explicit GIFEncodingSettingsDialog(VideoOutputSettings& settings) : m_s(settings) {}
  bool DoModal(LWindow* parent) override;
  void OnCreate() override;
  bool OnOK() override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  enum : int32_t { kLooping = 101 };

 private:
  VideoOutputSettings& m_s;
};

class DVEncodingSettingsDialog : public EncoderSettingsDialog {
 public:
  explicit DVEncodingSettingsDialog(VideoOutputSettings& settings) : m_s(settings) {}
  bool DoModal(LWindow* parent) override;
  void OnCreate() override;
  bool OnOK() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  // kNTSC and kPAL are two ids for one choice, which the record holds as a single flag, dvPal.
  enum : int32_t { kNTSC = 103, kPAL = 104, kWideScreen = 105, kRestoreDefaults = 106 };

 private:
  void ShowRecord();
  VideoOutputSettings& m_s;
};

// --- the container family ---

class ContainerEncodingSettingsDialog : public EncoderSettingsDialog {
 public:
  ContainerEncodingSettingsDialog(VideoOutputSettings& settings, const char* title);
  bool DoModal(LWindow* parent) override;
  void OnCreate() override;
  bool OnOK() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnHelp(uint32_t command, uint32_t detail) override;

  // Values from 102 to 119 are control ids, and some arrive as commands too, such as
  // kKeyFrameCheck. The kCmd values lie apart, from 4002 up, so the two cannot collide in
  // OnCommand. Code that sets a control itself also sends the matching command: the recording test
  // sets kVideoQuality to "2000" and then sends kCmdVideoQualityLeft.
  enum : int32_t {
    kVideoCompressor = 102,
    kVideoCompressorLabel = 103,
    kVideoQuality = 104,
    kVfrMin = 107,
    kVfrMinLabel = 108,
    kKeyFrameCheck = 111,
    kKeyFrameField = 112,
    kKeyFrameText = 113,
    kAudioCompressor = 115,
    kAudioCompressorLabel = 116,
    kChannels = 117,
    kAudioQuality = 119,
    kCmdVideoCodec = 4002,
    kCmdAudioCodec = 4003,
    kCmdVideoQualityLeft = 4004,
    kCmdAudioQualityLeft = 4005,
  };

 protected:
  void BuildChannelList(int32_t audioCodec, int channels, bool keep);
  int32_t SelectedCodec(int32_t list) const;
  void SelectCodec(int32_t list, int32_t codec);
  // The key-frame row shows for the H26x codecs only.
  bool KeyFrameRowShown() const;

  VideoOutputSettings& m_s;
  std::vector<int32_t> m_videoCodecs;
  std::vector<int32_t> m_audioCodecs;
  // A bare pointer without a copy of the text, so the title must live at least as long as the
  // dialog; a string literal does.
  const char* m_title;
  // Has no initial value here, so a constructor must set it before anything reads it.
  // m_highBitrates starts as true and needs setting only where a format wants false.
  bool m_vfrAllowed;
  bool m_highBitrates = true;

 private:
  void ShowRecord();
};

class MP4EncodingSettingsDialog : public ContainerEncodingSettingsDialog {
 public:
  explicit MP4EncodingSettingsDialog(VideoOutputSettings& settings);
};
class M4VEncodingSettingsDialog : public ContainerEncodingSettingsDialog {
 public:
  explicit M4VEncodingSettingsDialog(VideoOutputSettings& settings);
};
class MKVEncodingSettingsDialog : public ContainerEncodingSettingsDialog {
 public:
  explicit MKVEncodingSettingsDialog(VideoOutputSettings& settings);
};
class MOVEncodingSettingsDialog : public ContainerEncodingSettingsDialog {
 public:
  explicit MOVEncodingSettingsDialog(VideoOutputSettings& settings);
};
class FLVEncodingSettingsDialog : public ContainerEncodingSettingsDialog {
 public:
  // The one container class with its own OnCommand. A command that this override does not pass on
  // never reaches the handling in ContainerEncodingSettingsDialog.
  explicit FLVEncodingSettingsDialog(VideoOutputSettings& settings);
  // Couples the codecs: H264 goes with AAC, FLV1 with MP3.
  void OnCommand(uint32_t command, uint32_t detail) override;
};
class OGVEncodingSettingsDialog : public ContainerEncodingSettingsDialog {
 public:
  explicit OGVEncodingSettingsDialog(VideoOutputSettings& settings);
};
class WebMEncodingSettingsDialog : public ContainerEncodingSettingsDialog {
 public:
  explicit WebMEncodingSettingsDialog(VideoOutputSettings& settings);
};
class RMEncodingSettingsDialog : public ContainerEncodingSettingsDialog {
 public:
  explicit RMEncodingSettingsDialog(VideoOutputSettings& settings);
};
class SWFEncodingSettingsDialog : public ContainerEncodingSettingsDialog {
 public:
  explicit SWFEncodingSettingsDialog(VideoOutputSettings& settings);
};

// --- AVI, 3GP, Blu-ray ---

struct MP3SoundFormat {
  int sampleRate;
  int channels;
  int bitrate;  // kbit/s
};
// 66 stereo rows and 86 mono rows. MP3SoundFormatTable returns a bare pointer that carries no
// length, so this count is the bound for loops and indexes.
inline constexpr int kMP3SoundFormatCount = 152;
// A row position, not a format: inserting or removing a row before it would select another default
// without any error. It must stay below kMP3SoundFormatCount.
inline constexpr int kMP3SoundFormatDefaultRow = 9;  // 44100 Hz, 192 kbit/s, stereo
// Rows 0..65 stereo, 66..151 mono; rates fall, and per rate the bit rates.
const MP3SoundFormat* MP3SoundFormatTable();

class AVIEncodingSettingsDialog : public EncoderSettingsDialog {
 public:
  explicit AVIEncodingSettingsDialog(VideoOutputSettings& settings) : m_s(settings) {}
  bool DoModal(LWindow* parent) override;
  void OnCreate() override;
  bool OnOK() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  // The command numbers differ from those of the 3GP dialog, where 1001 is the video command; here
  // 1001 is the sound command and video is 2001. Use the names from the right class instead of
  // bare numbers.
  enum : int32_t {
    kVideoCompressor = 101,
    kCompressionSettings = 105,
    kSoundCompressor = 106,
    kSoundFormat = 108,
    kRestoreDefaults = 110,
    kCmdVideoChanged = 2001,
    kCmdSoundChanged = 1001,
  };

 private:
  void FillLists();
  void FillSoundFormats(bool showStored);
  VideoOutputSettings& m_s;
};

class ThreeGPEncodingSettingsDialog : public EncoderSettingsDialog {
 public:
  explicit ThreeGPEncodingSettingsDialog(VideoOutputSettings& settings);
  ~ThreeGPEncodingSettingsDialog() override;
  bool DoModal(LWindow* parent) override;
  void OnCreate() override;
  void OnDestroy() override;
  bool OnOK() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;
  // A borrowed pointer: the dialog keeps ownership, so the caller must not delete it or use it
  // after the dialog has gone. It is null while m_panel holds nothing.
  EncoderQualityPanel* GetPanel() const { return m_panel.get(); }
  enum : int32_t {
    kVideoCompressor = 102,
    kVideoCompressorLabel = 103,
    kCustomBitrate = 104,
    kAverage = 105,
    kMaximum = 107,
    kSoundCompressor = 113,
    kAudioBitrate = 116,
    kRestoreDefaults = 119,
    kCmdVideoChanged = 1001,
    kCmdSoundChanged = 1002,
  };

 private:
  void ShowRecord();
  void FillAudioBitrates();
  void PlacePanel();
  VideoOutputSettings& m_s;
  // Sole owner of the panel. As a member it is destroyed before the EncoderSettingsDialog part of
  // the object, if it has not been released earlier.
  std::unique_ptr<EncoderQualityPanel> m_panel;
};

class BluRayEncodingSettingsDialog : public EncoderSettingsDialog {
 public:
  explicit BluRayEncodingSettingsDialog(VideoOutputSettings& settings);
  ~BluRayEncodingSettingsDialog() override;
  bool DoModal(LWindow* parent) override;
  void OnCreate() override;
  void OnDestroy() override;
  bool OnOK() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  EncoderQualityPanel* GetPanel() const { return m_panel.get(); }
  // The four frame-rate choices have consecutive ids, 104 to 107, with Restore Defaults next at
  // 108, so a further choice needs a number outside this run.
  enum : int32_t {
    kProgressive24 = 104,
    kInterlaced25 = 105,
    kInterlaced30 = 106,
    kAuto = 107,
    kRestoreDefaults = 108
  };

 private:
  void ShowRecord();
  VideoOutputSettings& m_s;
  std::unique_ptr<EncoderQualityPanel> m_panel;
};

// --- "Video Output Options" ---

class EditOutputOptionsDialog : public EncoderSettingsDialog {
 public:
  // frameRateChangeable false: the format plays at fixedFrameRate only.
  explicit EditOutputOptionsDialog(EditOutputSettings& record, bool frameRateChangeable = true,
                                   double fixedFrameRate = 0.0);
  bool DoModal(LWindow* parent) override;
  void OnCreate() override;
  bool OnOK() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  enum : int32_t {
    kResize = 101,
    kWidth = 103,
    kWidthText = 104,
    kHeight = 106,
    kHeightText = 107,
    kConstrain = 111,
    kRatio = 112,
    kLimitFrameRate = 113,
    kFrameRate = 115,
    kFrameRateText = 116,
    kTimeLapse = 119,
    kInterval = 123,
    kIntervalText = 124,
    kUnit = 126,
  };

 private:
  void Couple(bool widthChanged);
  // Refers to an EditOutputSettings alone, not to a whole VideoOutputSettings as in the other
  // dialogs, so a caller can run the dialog without a format's full record.
  EditOutputSettings& m_record;
  bool m_frameRateChangeable;
  // Goes with m_frameRateChangeable being false. The constructor's default is 0.0, so a caller
  // that passes false has to pass the rate as well.
  double m_fixedFrameRate;
  LDecimalInputControl m_frameRateInput;
  LDecimalInputControl m_intervalInput;
  // Starts as an empty string. Text written here must fit in 260 bytes with its terminating zero,
  // and the buffer lasts as long as the dialog does.
  char m_fixedTip[260] = {};
  bool m_busy = false;
};
