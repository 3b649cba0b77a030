// The "Green Screen" page of the effect panel: the chroma key on or off,
// the colour it makes transparent, its threshold, and what shows through:
// an image file or a solid colour. Every change goes through the chroma key
// helper the webcam chain's node shares. Main thread only.
#pragma once

#include <memory>

#include "app/effects/chroma_key.h"
#include "gui/paint/colour_button.h"
#include "app/effects_ui/effect_page.h"
#include "gui/window/window_background.h"

class LChromaKeyEffectPanel : public MovraEffectPage, private LColorPickerControlObserver {
 public:
  enum : int {
    kEnable = 9001,
    kImage = 9003,
    kBackgroundColor = 9006,
    kKeyColor = 9007,
    kReplaceLabel = 9008,
    kBrowse = 9010,
    kThresholdLabel = 9011,
    kThreshold = 9012,
    kThresholdValue = 9013,
    kImageFile = 9014,
    kSolidColor = 9005,
  };

  explicit LChromaKeyEffectPanel(std::shared_ptr<LChromaKeyHelper> helper);

  void OnCreate() override;
  void OnDestroy() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;

  // The chroma key node over upstream, in the page's background mode.
  LVideoSourcePtr CreateChromaKeyNode(const LVideoSourcePtr& upstream);
  // Loads an image file as the background (a box tells when it cannot).
  bool LoadBackgroundImage(const char* path);
  int GetMode() const { return m_mode; }

 private:
  void OnColorPicked(LViewRef view) override;
  void BrowseImage();

  std::shared_ptr<LChromaKeyHelper> m_helper;
  LColorPickerControl m_backgroundColor, m_keyColor;
  int m_mode = 1;
  bool m_created = false;
  LWindowBackground m_background;
};
