// The encoder settings dialogs: the common base of the per-format dialogs,
// the quality and bit-rate editor (an embedded panel and the small dialog
// that hosts one) and ShowEncoderSettings, which picks the dialog of a
// format, runs it and saves the format's keys when it ends with OK.
//
// A dialog edits the caller's VideoOutputSettings in place (never a copy);
// OK writes the controls into it, Cancel leaves it as a refused OK left it.
#pragma once

#include <cstdint>
#include <memory>

#include "gui/window/panels.h"
#include "gui/window/window.h"
#include "media/encode/output_settings.h"

struct LControlToolTipEntry;

// The five quality steps in list order: item i is step 4 - i.
extern const char* const kEncoderQualityTexts[5];

// A quality combo box's text read back: a quality step when the text is one
// of the five texts, else the integer at its start (the characters before
// the first blank or control character), so "3000 kbps", "3000" and
// "3000abc" give 3000 and a text that begins with a blank gives 0.
struct EncoderQualityChoice {
  bool useQuality = false;
  int quality = 0;
  int bitrate = 0;
};
EncoderQualityChoice ParseEncoderQualityText(const char* text);

// The shown name of one of our codec ids ("" for a codec no list offers).
const char* EncoderCodecName(int32_t codec);

// Whether the HEVC entries are offered: an HEVC encoder loads. Tests force
// the answer (1 offered, 0 not, -1 ask the encoder library again).
bool EncoderDialogsHEVCAvailable();
void EncoderDialogsSetHEVCAvailableForTest(int available);

// Adds the five quality texts to a combo box, then "%d kbps" items carrying
// their numbers.
void AddEncoderQualityItems(LWindow& window, int32_t combo, const int* bitrates, int count);
// Shows a rate record: its quality step, or the item of its bit rate (an
// item "%d kbps" is added for a rate none carries).
void ShowEncoderQuality(LWindow& window, int32_t combo, const EncoderRateSettings& rate);
// Reads the combo box back into the record's quality fields: a step sets
// useQualityScale and qualityScale, anything else clears useQualityScale and
// answers the bit rate without storing it.
int ReadEncoderQuality(LWindow& window, int32_t combo, EncoderRateSettings& rate);

// The base of every encoder dialog: runs itself modally under a window.
class EncoderSettingsDialog : public LDialog {
 public:
  using LDialog::DoModal;
  // True when it ended with OK (the record is then updated, not saved).
  virtual bool DoModal(LWindow* parent) = 0;

  // Shows a refusal as a bubble at a control; always false.
  bool Refuse(int32_t control, const char* text);

 protected:
  bool RunDialog(LWindow* parent, const char* title, int width, int height, LDialogGenData::CreateControlsFn create);
  // Tooltips, then the window centred on its parent.
  void FinishInit(const LControlToolTipEntry* tips, int count);
};

// Quality or bit rate (and optionally the key-frame interval) of one rate
// record, as a panel inside a host dialog. The host calls OnOK from its own.
class EncoderQualityPanel : public LEmbeddedWindow {
 public:
  EncoderQualityPanel(EncoderRateSettings& record, bool showKeyFrameInterval);

  // Creates the panel inside host (640 x 78 units).
  void CreateIn(LWindow* host);
  void OnCreate() override;
  // Shows the record again (after the host restored defaults).
  void ShowRecord();
  // The label stays at the left edge; the combo box and the interval field
  // keep to the right edge of the panel's width.
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  // Validates and stores; a refusal shows its bubble and answers false.
  bool OnOK() override;

  enum : int32_t {
    kQualityCombo = 10002,
    kQualityLabel = 10003,
    kKeyFrameCheck = 10007,
    kKeyFrameField = 10008,
    kKeyFrameText = 10009,
  };
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 78;

 private:
  EncoderRateSettings& m_record;
  bool m_showKeyFrameInterval;
};

// The small dialog around one quality panel; codec 13 and 28 give their own
// titles.
class EncoderQualityDialog : public EncoderSettingsDialog {
 public:
  EncoderQualityDialog(EncoderRateSettings& record, int codec, bool showKeyFrameInterval);
  ~EncoderQualityDialog() override;

  bool DoModal(LWindow* parent) override;
  void OnCreate() override;
  void OnDestroy() override;
  bool OnOK() override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;

  EncoderQualityPanel* GetPanel() const { return m_panel.get(); }

 private:
  EncoderRateSettings& m_record;
  int m_codec;
  bool m_showKeyFrameInterval;
  std::unique_ptr<EncoderQualityPanel> m_panel;
};

// The separator, Help, Cancel and OK along the bottom of an encoder dialog
// of the given size (units); a nonzero extra button goes left of Cancel.
void EncoderDialogCreateButtons(LWindow* window, int width, int height, int32_t extra);

// A row of an encoder dialog: the label at the left, the control beside it
// (label x, control x and width in units).
struct EncoderDialogRow {
  int labelX = 30;
  int controlX = 400;
  int controlWidth = 370;
  void Label(LWindow* w, int32_t id, const char* text, int y) const;
  void List(LWindow* w, int32_t list, int32_t label, const char* text, int y) const;
  void Combo(LWindow* w, int32_t combo, int32_t label, const char* text, int y) const;
};
// The integer at the start of a combo box's text (0 when there is none).
int EncoderComboInt(const LWindow& window, int32_t combo);
// Items whose texts are the numbers, each carrying its number.
void AddNumberItems(LWindow& window, int32_t list, bool combo, const int* numbers, int count);

// The dialog of settings' format, created over settings (7, 14, 22 and any
// id without a dialog of its own get the "Video Output Options" dialog).
std::unique_ptr<EncoderSettingsDialog> CreateEncoderSettingsDialog(VideoOutputSettings& settings);

// Runs the dialog of settings' format under parent; on OK saves the
// format's keys to the record's section and answers true.
bool ShowEncoderSettings(LWindow* parent, VideoOutputSettings& settings);

// Restore Defaults: the defaults of a format, as a record of section
// "VideoOutput" whose blocks a dialog copies into the one it edits.
VideoOutputSettings EncoderDefaultsOf(int formatId);

// Tests meet each encoder dialog when it has filled its controls, before it
// shows (null: none).
using EncoderDialogInitHook = void (*)(EncoderSettingsDialog& dialog, void* context);
void EncoderDialogsSetInitHookForTest(EncoderDialogInitHook hook, void* context);
