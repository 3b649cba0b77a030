// The "Text Caption" page of the effect panel: the caption text and its
// font, size, colours, outline, background, alignment and margin, the
// time-stamp menu and line, and the last pressed key. Every change composes
// the caption text and swaps a new settings snapshot into the record the
// caption node reads. Main thread only.
#pragma once

#include <QFont>
#include <functional>
#include <memory>
#include <string>

#include "app/effects/text_overlay.h"
#include "gui/paint/colour_button.h"
#include "app/effects_ui/effect_page.h"
#include "gui/window/command.h"
#include "gui/window/window_background.h"
#include "gui/window/window_timers.h"

// Measures the width of a caption text in pixels.
using LCaptionMeasure = std::function<double(const std::string& text)>;

// Appends t to out broken into lines no wider than limit: breaks at the
// last line break or space of a prefix that fits, else inside a word, never
// inside a UTF-8 character. depth counts the nested measurements; past 30
// the rest is kept unbroken.
void LWrapCaptionText(const std::string& t, const LCaptionMeasure& measure, double limit, int heightPercent, int& depth,
                      std::string& out);

struct LCaptionComposition {
  std::string panelText;
  bool wordWrap = false;
  bool keyboardClicks = false;
  std::string lastKey;
  bool timestampLine = false;
  std::string timestampFormat = "%YYYY%-%MM%-%DD% %HH%:%MIN%:%SS%";
  int heightPercent = 10;
};
// The caption text: the key line, the (wrapped) text with an odd '%'
// closed, the time-stamp line, and "%KK%" (any case) replaced by the key.
std::string LComposeCaptionText(const LCaptionComposition& c, const LCaptionMeasure& measure, double limit);

// The font a caption is drawn in at pixel size.
QFont LCaptionFont(const LTextOverlaySourceSettings& settings, double pixelSize);

class LCaptionEffectSettingPanel2 : public MovraEffectPage,
                                    public LWindowTimers,
                                    public LInterWinMessageHandler,
                                    private LColorPickerControlObserver {
 public:
  enum : int {
    kTextLabel = 12914,
    kText = 12924,
    kAlignLeft = 12918,
    kAlignCenter = 12919,
    kAlignRight = 12920,
    kAlignTop = 12921,
    kAlignMiddle = 12922,
    kAlignBottom = 12923,
    kInsertLabel = 12941,
    kTimeStamp = 12942,
    kIncludeTimestamp = 12981,
    kWordWrap = 12936,
    kKeyboardClicks = 12937,
    kSizeLabel = 12931,
    kSize = 12932,
    kSizeValue = 12978,
    kMarginLabel = 12933,
    kMargin = 12934,
    kMarginValue = 12979,
    kFont = 12917,
    kBold = 13841,
    kItalic = 13842,
    kUnderline = 13843,
    kTextColorLabel = 12925,
    kTextColor = 12926,
    kBackground = 12927,
    kBackgroundColor = 12928,
    kOutline = 12929,
    kOutlineColor = 12930,
    kOutlineLabel = 12939,
    kOutlineSlider = 12940,
    kOutlineValue = 12980,
    kReset = 12913,
    kCmdSize = 1000,
    kCmdMargin = 1001,
    kCmdFont = 1002,
    kCmdText = 1003,
    kCmdOutline = 1004,
    kKeyTimer = 12975,
    // The message that shows the time-stamp tips.
    kTipsMessage = 35,
  };

  explicit LCaptionEffectSettingPanel2(std::shared_ptr<MovraCaptionSourceSettings> caption);
  ~LCaptionEffectSettingPanel2() override;

  void OnCreate() override;
  void OnDestroy() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnTimer(int32_t id) override;
  void OnMessage(uint32_t message, intptr_t data1, intptr_t data2) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;

  // The recording starts (time mode 1) or stops (0, offset 0).
  void SetTimeMode(bool recording);
  void SetTimeModeValue(int mode) { m_caption->timeMode = mode; }
  void SetElapsedOffset(int64_t ms) { m_caption->negatedElapsedOffset = -ms; }
  void BeginDrag(int x, int y);
  void EndDrag(int x, int y);
  void MouseMove(int x, int y);
  void ShowKey(const char* keyText);
  // "-text": the editor takes text and the caption follows.
  void SetText(const char* text);
  bool HasText() const;
  // Stores "DisplayTimestamp", recomposes and updates the check box.
  void SetDisplayTimestamp(bool on);
  // Flips "Display Keyboard Clicks" and applies it as a click does.
  void ToggleKeyboardClicks();
  bool IsShowingKeyboardClicks() const { return m_keyboardClicks; }
  void Reset();
  // Composes the caption from the panel's state into the shared record.
  void Compose();
  // The caption as it is kept for the next start: the composition without
  // the passing key line, of the typed text only when the options keep it.
  std::string GetStoredCaptionText() const;
  const std::string& GetPanelText() const { return m_panelText; }

 private:
  void OnColorPicked(LViewRef view) override;
  void ShowTimeStampMenu();
  void Insert(int id);
  void CheckFontFamily();
  // The caption composed of panelText, with lastKey as the key line's text.
  std::string ComposeText(const std::string& panelText, const std::string& lastKey) const;
  std::shared_ptr<const LTextOverlaySourceSettings> Settings() const { return m_caption->GetSettings(); }

  std::shared_ptr<MovraCaptionSourceSettings> m_caption;
  LColorPickerControl m_textColor, m_backgroundColor, m_outlineColor;
  std::string m_panelText;
  std::string m_lastKey;
  bool m_wordWrap = false;
  bool m_keyboardClicks = false;
  bool m_created = false;
  LWindowBackground m_background;
};
