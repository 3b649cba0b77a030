// The "Green Screen" page of the effect panel: the chroma key on or off,
// the colour it makes transparent (from a colour dialog or picked off the
// screen with the eyedropper), its threshold, and what shows through: an
// image (a file or one of the built-in backgrounds, fetched once and kept),
// a video file sampled into 60 pictures, or a solid colour. Every change
// goes through the chroma key helper the webcam chain's node shares.
// Main thread only.
#pragma once

#include <QPointer>
#include <memory>
#include <string>

#include "app/effects/chroma_key.h"
#include "gui/paint/colour_button.h"
#include "gui/paint/eyedropper.h"
#include "app/effects_ui/effect_page.h"
#include "gui/window/window_background.h"

// The built-in backgrounds: list item i (1 to 19) names entry i - 1.
struct LBuiltInBackground {
  const char* title;
  const char* fileName;
};
extern const LBuiltInBackground kLBuiltInBackgrounds[19];

// Where the built-in backgrounds are fetched from: "Services"/
// "BackgroundsUrl", an https address; empty when none is set (or it is not
// https).
std::string LBackgroundsBaseUrl();
// The folder the fetched backgrounds are kept in ("Backgrounds" in the
// program's caches folder, mode 0700), made when missing; empty when it
// cannot be made.
std::string LBackgroundsFolder();
// A fetched background is used only when it is at most this large and
// decodes as an image.
constexpr int64_t kLBackgroundMaxBytes = 32 * 1024 * 1024;

class LChromaKeyEffectPanel : public MovraEffectPage, private LColorPickerControlObserver {
 public:
  enum : int {
    kEnable = 9001,
    kOptionsLabel = 9002,
    kImage = 9003,
    kBackgroundList = 9004,
    kSolidColor = 9005,
    kBackgroundColor = 9006,
    kKeyColor = 9007,
    kReplaceLabel = 9008,
    kEyedropper = 9009,
    kBrowse = 9010,
    kThresholdLabel = 9011,
    kThreshold = 9012,
    kThresholdValue = 9013,
    kImageFile = 9014,
    kGreenScreenLabel = 9015,
    kCmdBackgroundList = 9016,
    kVideo = 9017,
    kVideoFile = 9018,
    kBrowseVideo = 9019,
  };

  explicit LChromaKeyEffectPanel(std::shared_ptr<LChromaKeyHelper> helper);
  ~LChromaKeyEffectPanel() override;

  void OnCreate() override;
  void OnDestroy() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;

  // The chroma key node over upstream, in the page's background mode.
  LVideoSourcePtr CreateChromaKeyNode(const LVideoSourcePtr& upstream);
  // Loads an image file as the background (a box tells when it cannot).
  bool LoadBackgroundImage(const char* path);
  // Built-in background i (1 to 19): the kept file, else fetched first.
  // False when nothing was loaded.
  bool UseBuiltInBackground(int index);
  // Samples a video file into the helper's 60 background pictures; false
  // when it cannot be opened.
  bool LoadBackgroundVideo(const char* path);
  // The eyedropper: the next button release on the screen picks the key.
  void BeginEyeDropper();
  bool IsEyeDropperOpen() const { return m_eyedropper != nullptr; }
  // The release at (x, y) of the global pixel space.
  void EndEyeDropper(int x, int y);
  int GetMode() const { return m_mode; }

 private:
  void OnColorPicked(LViewRef view) override;
  void BrowseImage();
  void BrowseVideo();
  void ApplyEnable();
  // Shows a counted hint (at most four times over all runs) at control id.
  void ShowCountedHint(const char* key, int id, const char* text);

  std::shared_ptr<LChromaKeyHelper> m_helper;
  LColorPickerControl m_backgroundColor, m_keyColor;
  QPointer<LScreenEyedropper> m_eyedropper;
  int m_mode = 1;
  bool m_created = false;
  bool m_eyedropperHintDue = true;
  LWindowBackground m_background;
};
