// The effect panel of the main window: one of the live-effect editors at a
// time (colour and video effects, text caption, webcam overlay, green
// screen) under a header with its icon, title and close button. It edits
// the records of the main window's live effects, saves the colour effects
// and the caption to "VideoEffects" when it goes, and tells the main window
// what the editors ask of it through its actions. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "app/effects/live_effects.h"
#include "app/effects_ui/caption_page.h"
#include "app/effects_ui/color_effect_page.h"
#include "app/effects_ui/green_screen_page.h"
#include "app/effects_ui/webcam_page.h"
#include "gui/window/panels.h"
#include "gui/window/window_background.h"

struct EffectPanelActions {
  // Messages to the main window: 47 the flip hint, 49, 50, 61 from the
  // webcam overlay page, 57 a section closed.
  std::function<void(int message, int detail)> sendMessage;
  WebcamOverlayPageActions webcam;
};

class EffectPanel : public LEmbeddedWindow {
 public:
  enum : int {
    kHeaderIcon = 209,
    kHeaderTitle = 210,
    kClose = 211,
  };
  enum Section : int { kNone = 0, kColor = 1, kCaption = 2, kWebcam = 3, kGreenScreen = 4 };

  EffectPanel(MovraLiveEffects& effects, const EffectPanelActions& actions);
  ~EffectPanel() override;

  void OnCreate() override;
  void OnDestroy() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;

  int GetOpenSection() const { return m_section; }
  // The height the panel needs to show the open section's rows without
  // scrolling (its header included); 0 with no section open.
  int GetWantedHeight();
  void ToggleColorEffectsSection() { Toggle(kColor); }
  void ToggleTextCaptionSection() { Toggle(kCaption); }
  void ToggleWebcamOverlaySection() { Toggle(kWebcam); }
  void ToggleGreenScreenSection() { Toggle(kGreenScreen); }
  void CloseSection();
  void ShowSection();
  void HideSectionTemporarily();
  void RestoreSection();
  void EnsureWebcamOverlayPanel();

  // Any colour effect, flip or caption text.
  bool HasAnyEffect() const;
  // The caption page's operations, for the main window: "-text", the last
  // key pressed, and the preview's press, release and move in frame pixels.
  void SetCaptionText(const char* text) { m_caption.SetText(text); }
  void ShowCaptionKey(const char* keyText) { m_caption.ShowKey(keyText); }
  void BeginCaptionDrag(int x, int y) { m_caption.BeginDrag(x, y); }
  void EndCaptionDrag(int x, int y) { m_caption.EndDrag(x, y); }
  void MoveCaptionDrag(int x, int y) { m_caption.MouseMove(x, y); }
  // Start and stop of a recording: the caption's time mode.
  void SetRecording(bool recording);
  void SetCaptureMode(int mode) { m_color.SetCaptureMode(mode); }
  // The colour page's controls follow a running chain.
  void SetChainLive(bool live) { m_color.SetChainLive(live); }

  MovraColorEffectPage& GetColorPage() { return m_color; }
  LCaptionEffectSettingPanel2& GetCaptionPage() { return m_caption; }
  WebcamOverlaySettingsPanel& GetWebcamPage() { return m_webcam; }
  LChromaKeyEffectPanel& GetGreenScreenPage() { return m_greenScreen; }
  // Saves the colour effects and then the caption to "VideoEffects".
  [[nodiscard]] bool SaveSettings();

 private:
  void Toggle(int section);
  MovraEffectPage* PageOf(int section);

  MovraLiveEffects& m_effects;
  EffectPanelActions m_actions;
  int m_section = kNone;
  int m_remembered = kNone;
  MovraColorEffectPage m_color;
  LCaptionEffectSettingPanel2 m_caption;
  WebcamOverlaySettingsPanel m_webcam;
  LChromaKeyEffectPanel m_greenScreen;
  bool m_created = false;
  bool m_saved = false;
  LWindowBackground m_background;
};
