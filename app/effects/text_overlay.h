// The text overlay renderer: a caption drawn into every frame that passes,
// with date, time and elapsed-time tokens, in a font, colour and size
// relative to the frame, with optional outline, drop shadow and background,
// placed by alignment, margins and a free offset.
//
// LTextOverlaySource renders the caption with QPainter, the text as glyph
// outlines of an LPathShape that is rebuilt only when the text or the
// settings change. On B,G,R,A pictures in memory the caption is rendered
// once per change (text, settings, place, opacity) into a picture of its own
// rectangle and blended over pictures the node keeps, which it brings up to
// date from its upstream's changed rows; other pictures get the caption
// drawn straight into their pixels.
// MovraCaptionSource is the recording's caption: it follows the panel's
// settings, counts elapsed recording time and lets the caption be dragged.
#pragma once

#include <QRect>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "app/effects/caption_tokens.h"
#include "gui/paint/colour.h"
#include "gui/paint/path_shape.h"
#include "media/image/image_buffer_pool.h"
#include "media/video/video_source.h"

struct LTextOverlaySourceSettings {
  std::string text;
  bool colorVariant = false;  // chooses the default colours; never stored or compared
  int32_t weight = 400;
  uint16_t family = 2;
  uint8_t charset = 0;
  bool underline = false;
  bool italic = false;
  bool strikeOut = false;
  int32_t heightPercent = 10;
  std::string face = "Arial";
  LGuiColor textColor = LGuiColor::FromBytes(255, 255, 255);
  float anchorX = 0, anchorY = 0;
  int32_t marginXPercent = 3, marginYPercent = 3;
  int32_t horizontalAlign = 1;  // 0 left, 1 centre, 2 right
  int32_t verticalAlign = 2;    // 0 top, 1 centre, 2 bottom
  bool shadow = false;
  bool outline = false;
  LGuiColor outlineColor;
  float outlineScale = 0.3f;
  int32_t backgroundMode = 0;  // 0 none, 1 a box behind the text, 2 the whole frame
  LGuiColor backgroundColor;
  int32_t scrollMode = 0;  // 0 none, 1 down, 2 up, 3 right, 4 left
  float opacity = 1.0f;

  // The defaults, by the "MOVRATextcoloron"/"MOVRATextcoloroff" variant.
  LTextOverlaySourceSettings();
  // The defaults, then the keys of section when one is given.
  explicit LTextOverlaySourceSettings(const char* section);
  void Load(const char* section);
  [[nodiscard]] bool Save(const char* section) const;
  void ResetDefaults();
  bool operator==(const LTextOverlaySourceSettings& other) const;
  bool operator!=(const LTextOverlaySourceSettings& other) const { return !(*this == other); }
};

class LTextOverlaySource : public LVideoSourceFilter {
 public:
  LTextOverlaySource(const LVideoSourcePtr& upstream, const LTextOverlaySourceSettings& settings);

  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;
  virtual float GetOpacity() { return m_settings.opacity; }

  // The settings, under the source's lock.
  template <typename F>
  void ChangeSettings(F f) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    f(m_settings);
  }
  LTextOverlaySourceSettings GetSettings() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_settings;
  }
  // How often the text shape was built, and how often the caption was
  // rendered: into its own picture, or straight into a frame that is not
  // B,G,R,A in memory (tests).
  int GetShapeBuilds() const { return m_shapeBuilds; }
  int GetRenders() const { return m_renders; }
  // The font size and outline width of the last frame, in pixels.
  float GetLastFontSize() const { return m_lastSize; }
  float GetLastOutlineWidth() const { return m_lastOutline; }

 protected:
  // The caption text of a frame (the base: the settings text as it stands).
  virtual std::string GetText(const std::string& settingsText, int64_t frameTimeMs);
  // Moves (x, y) before drawing (the caption's snapping and clamping).
  virtual bool AdjustPlacement(const QRectF& frameRect, const QRectF& box, double& x, double& y, LVideoFrame& frame);
  // Renders into the frame under the lock; false on a picture that cannot
  // be drawn on (error 7 set).
  bool Render(LVideoFrame& frame);

  LTextOverlaySourceSettings m_settings;
  std::recursive_mutex m_lock;

 private:
  void Draw(QPainter& painter, const QRectF& frameRect, const QRectF& box, double x, double y);
  std::unique_ptr<LPathShape> BuildShape(const std::string& text, float size);
  // The rectangle of a picture of width x height that drawing the caption
  // at (x, y) touches (empty when none).
  QRect GetDrawnRect(const QRectF& box, double x, double y, int width, int height) const;
  // The picture handed out last (a kept one, or m_out).
  LImageBuffer& LastPicture() { return m_outKept >= 0 ? m_kept[m_outKept].image : m_out; }
  // Hands out the picture made last again, listed as unchanged.
  void RepeatLastPicture(LVideoFrame& frame, uint64_t upstreamSerial);
  // Renders the caption at (x, y) into m_layer when it is not that caption
  // already; false when memory cannot be had.
  bool PrepareLayer(const std::string& text, const QRectF& frameRect, const QRectF& box, double x, double y,
                    float opacity, int width, int height);
  // The caption over a kept picture brought up to date with the frame's
  // rows; the frame then shares that picture. upstreamSerial: the number of
  // the upstream's picture when its list can be kept, else 0. False when
  // memory cannot be had.
  bool BlendIntoKeptPicture(LVideoFrame& frame, uint64_t upstreamSerial);
  void ForgetKeptPictures();
  // Gives the frame, just drawn, its list: against the picture made last
  // when the upstream's list follows on, else wholly changed.
  void ListDrawnPicture(LVideoFrame& frame, const LVideoFrameDamage& in, bool follows, bool captionMoved, int top,
                        int bottom);

  LTextOverlaySourceSettings m_shapeSettings;
  bool m_shapeBuilt = false;
  std::string m_shapeText;
  std::unique_ptr<LPathShape> m_shape;
  QPainterPath m_glyphs;
  QRectF m_textBounds;
  QRectF m_templateBox;
  bool m_templateValid = false;
  int64_t m_lastFrameTime = 0x7fffffff;
  int m_shapeBuilds = 0;
  int m_renders = 0;
  float m_lastSize = 0, m_lastOutline = 0;
  // The picture handed out last (held with that frame, never written into)
  // and what it shows: while the upstream's list says that nothing changed
  // since and the caption stays as it is, the picture goes out again, so an
  // idle screen costs no copy and no drawing, and the readers after this
  // node keep their lists. The upstream picture it was made from is known
  // by its producer and number.
  LImageBuffer m_out;
  int m_outKept = -1;  // the kept picture handed out last, -1: m_out
  bool m_outValid = false;
  uint64_t m_outSerial = 0;
  const void* m_inProducer = nullptr;
  uint64_t m_inSerial = 0;
  std::string m_outText;
  LTextOverlaySourceSettings m_outSettings;
  float m_outOpacity = 1.0f;
  double m_outX = 0, m_outY = 0;
  int m_outTop = 0, m_outBottom = 0;
  // The caption rendered last, premultiplied B,G,R,A, of the rectangle
  // m_layerRect of the frame (empty: nothing is drawn), and what it shows.
  LImageBuffer m_layer;
  QRect m_layerRect;
  bool m_layerValid = false;
  uint64_t m_layerNumber = 0;  // counts the renders of the layer
  std::string m_layerText;
  LTextOverlaySourceSettings m_layerSettings;
  float m_layerOpacity = 1.0f;
  double m_layerX = 0, m_layerY = 0;
  int m_layerWidth = 0, m_layerHeight = 0;
  // Pictures made by this node, kept while frames may hold them: the one no
  // frame holds is brought up to date from the upstream's rows changed
  // since its picture (the upstream's lists kept in m_history) and the
  // caption is blended again only over the rows copied, or wholly when the
  // caption changed.
  static constexpr int kKeptPictures = 8;
  struct KeptPicture {
    LImageBuffer image;
    uint64_t serial = 0;  // the upstream's picture it shows; 0: nothing
    uint64_t layer = 0;   // the render of the caption over it
    QRect drawn;          // where that caption lies
  };
  KeptPicture m_kept[kKeptPictures];
  LVideoFrameDamageHistory m_history;
  LImageBufferPool m_pool{kKeptPictures};
};

// The record the caption panel shares with the caption node. The settings
// are an immutable snapshot: an edit builds a new one and swaps it in under
// the record's mutex, so the capture thread never reads a string that an
// edit frees.
class MovraCaptionSourceSettings {
 public:
  MovraCaptionSourceSettings();
  std::shared_ptr<const LTextOverlaySourceSettings> GetSettings() const;
  void SetSettings(const LTextOverlaySourceSettings& settings);
  // Copies the settings, lets f change the copy, swaps it in.
  template <typename F>
  void ChangeSettings(F f) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto next = std::make_shared<LTextOverlaySourceSettings>(*m_settings);
    f(*next);
    m_settings = std::move(next);
  }

  std::atomic<int> timeMode{0};  // 0 not recording, 1 recording, 2 paused
  std::atomic<bool> dragging{false};
  std::atomic<bool> freePlacement{false};
  std::atomic<int> dragX{0}, dragY{0};
  std::atomic<int64_t> negatedElapsedOffset{0};

 private:
  mutable std::mutex m_lock;
  std::shared_ptr<const LTextOverlaySourceSettings> m_settings;
};

class MovraCaptionSource : public LTextOverlaySource {
 public:
  MovraCaptionSource(const LVideoSourcePtr& upstream, std::shared_ptr<MovraCaptionSourceSettings> shared);
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;

 protected:
  std::string GetText(const std::string& settingsText, int64_t frameTimeMs) override;
  bool AdjustPlacement(const QRectF& frameRect, const QRectF& box, double& x, double& y, LVideoFrame& frame) override;

 private:
  std::shared_ptr<MovraCaptionSourceSettings> m_shared;
  int64_t m_startTime = 0;
  bool m_lastDragging = false;
  int m_lastDragX = 0, m_lastDragY = 0;
};

// Control code of a guide rectangle (int32 left, top, right, bottom) that a
// node of the chain answers for the caption's snapping.
constexpr int kVideoControlGuideRect = 40;
