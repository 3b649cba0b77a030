// The chroma key ("green screen"): the matcher that turns a pixel's
// distance from a key colour into transparency, the effect's settings, the
// locked helper that keys a frame and composites it over a colour, an image
// or a looping sequence of frames, and the effect node.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "gui/paint/colour.h"
#include "media/image/image_buffer.h"
#include "media/video/video_source.h"

class LColorMatrix;

class LChromaKeyMatcher {
 public:
  LChromaKeyMatcher() { Reset(); }
  // Pure green with thresholds 225/900 (17280/34560 for a grey key).
  void Reset();
  // 0 grey key, 1 coloured key, other values decide by the key's spread.
  void UpdateMode(int mode);
  void SetKeyColor(int red, int green, int blue);
  void SetThresholds(int first, int second);
  // The keyed pixel (B,G,R,A in and out, premultiplied by its new alpha).
  void MatchPixel(const uint8_t in[4], uint8_t out[4]) const;
  // The chroma-key program's uniforms: bounds, key colour, key chroma.
  void AddUniforms(LColorMatrix& uniforms) const;

  // The BT.601 chroma of a colour as the matcher computes it.
  static int ChromaCb(int r, int g, int b);
  static int ChromaCr(int r, int g, int b);

  uint8_t keyB = 0, keyG = 255, keyR = 0;
  bool greyMode = false;
  int32_t low = 225, high = 900;
  float edgeSoftness = 0;
  int32_t keyCb = 0, keyCr = 0;
};

// Keys a B,G,R,A picture in place: on the GPU when it is held there,
// otherwise row by row.
void LChromaKeyImageBGRA(const LChromaKeyMatcher& matcher, LImageBuffer& image);
// Keying rows of B,G,R,A pixels: the plain row (the matcher pixel by pixel,
// the reference) and an AVX2 row with the same bytes (coloured keys;
// a grey key goes through the plain row).
void LChromaKeyRowBGRAPlain(const LChromaKeyMatcher& matcher, uint8_t* p, int n);
void LChromaKeyRowBGRAAVX2(const LChromaKeyMatcher& matcher, uint8_t* p, int n);

struct LChromaKeyEffectSettings {
  LChromaKeyEffectSettings();
  char backgroundPath[260] = {};
  LImageBuffer backgroundImage;  // 100 x 100 white at first
  LGuiColor keyColor = LGuiColor::FromBytes(0, 255, 0);
  uint8_t keyPixel[3] = {0, 255, 0};  // B, G, R
  LGuiColor backgroundColor = LGuiColor::FromBytes(255, 255, 255);
  bool enabled = false;
  int32_t mode = 1;  // 0 image, 1 colour, 2 video
  float tolerance = float(15 * 115.2017716535433);
  LImageBuffer backgroundFrames[60];
};

constexpr double kChromaToleranceStep = 115.2017716535433;

class LChromaKeyHelper {
 public:
  explicit LChromaKeyHelper(LChromaKeyEffectSettings* settings) : m_settings(settings) {}

  void SetEnabled(bool on);
  void SetMode(int mode);
  void SetBackgroundColour(const LGuiColor& colour);
  void SetKeyColour(const LGuiColor& colour);
  void SetTolerance(int step);
  // Takes the image over (the caller's image is emptied); ignored when invalid.
  void SetBackgroundImage(LImageBuffer& image);
  // Frame n (0..59) of the video background as B,G,R,A.
  void SetBackgroundFrame(int n, LImageBuffer& image);

  bool IsEnabled() const { return m_settings->enabled; }
  bool HasBackgroundImage() const { return m_settings->backgroundImage.IsValid(); }
  bool HasBackgroundFrames() const { return m_settings->backgroundFrames[0].IsValid(); }
  int GetMode() const { return m_settings->mode; }
  LChromaKeyEffectSettings* GetSettings() const { return m_settings; }

  // Keys frame and composites it over the background of mode (0 image,
  // 1 colour, 2 video): 0 done, 1 stopped, 2 failed.
  int KeyAndComposite(LProcessInterface* job, LImageBuffer& frame, int mode);
  // The replacement test without keying (when the composite failed).
  int ReplaceFallback(LImageBuffer& frame, int mode);
  int GetRingIndex() const { return m_ring; }

 private:
  // The background of mode at the frame's size (scaled once and kept);
  // false when there is none.
  bool PrepareBackground(LProcessInterface* job, const LImageBuffer& frame, int mode, LImageBuffer& colourFill,
                         const LImageBuffer** background);
  int Key(LProcessInterface* job, LImageBuffer& frame);

  LChromaKeyEffectSettings* m_settings;
  int m_ring = 0;
  // The colour background of the last frame, kept while its size, format
  // and colour stay (B,G,R,A bytes of the colour in m_fillColour).
  LImageBuffer m_colourFill;
  uint32_t m_fillColour = 0;
  std::recursive_mutex m_lock;
};

class LChromaKeySource : public LVideoSourceFilter {
 public:
  // The node shares the helper (and through it the settings) with the panel.
  LChromaKeySource(const LVideoSourcePtr& upstream, std::shared_ptr<LChromaKeyHelper> helper)
      : LVideoSourceFilter(upstream), m_helper(std::move(helper)) {}
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;

 private:
  std::shared_ptr<LChromaKeyHelper> m_helper;
};

// The green screen's settings and their helper in one shared object.
struct LChromaKeyEffect {
  LChromaKeyEffectSettings settings;
  LChromaKeyHelper helper{&settings};
  // A handle to the helper that keeps the whole effect alive.
  static std::shared_ptr<LChromaKeyHelper> HelperOf(const std::shared_ptr<LChromaKeyEffect>& effect) {
    return std::shared_ptr<LChromaKeyHelper>(effect, &effect->helper);
  }
};
