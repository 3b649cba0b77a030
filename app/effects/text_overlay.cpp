/*
 * Draws a text caption into video frames as they pass and tells later readers which rows changed.
 * ReadFrame fetches a frame, and Render turns the settings into text, glyph paths and an offset,
 * then picks the cheapest of three ways out: hand out the last picture again, blend a cached
 * caption layer over a kept picture, or paint straight into the frame. The choice rests on the
 * serial numbers that link one change list to the next, so the saved m_in and m_out state must
 * match what really went out. The recording caption copies a shared settings snapshot before each
 * read, and handles dragging after the frame is drawn. The rest loads, saves and compares the
 * settings.
 */
#include "app/effects/text_overlay.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/effects/color_rows.h"
#include "app/services/feature_variants.h"
#include "core/settings/settings.h"
#include "gui/paint/gui_font.h"
#include "media/image/image_buffer.h"

namespace {

// Looks at the first character alone: "1" is true, while "0", "01", an empty value and a failed
// read are false.
bool ReadFlag(const char* section, const char* key) {
  char text[260] = {};
  if (!_LUserSettingGetString(section, key, "", text)) return false;
  return text[0] != 0 && text[0] != '0';
}

// The opacity comes from the caller's alpha, so one settings colour can serve both a solid fill
// and a faded one.
QColor ToQColor(const LGuiColor& c, int alpha) { return QColor(c.GetRed8(), c.GetGreen8(), c.GetBlue8(), alpha); }

// The Qt form of a pixel format that QPainter draws on directly.
bool QtFormatOf(int code, QImage::Format& format) {
  // On a false return format is left unset, so the caller must choose one itself, as Render does
  // for its B,G,R,A copy.
  switch (code) {
    case 0:
      format = QImage::Format_ARGB32;
      return true;
    case 1:
      format = QImage::Format_BGR888;
      return true;
    case 2:
      format = QImage::Format_RGB16;
      return true;
    case 4:
      format = QImage::Format_RGB555;
      return true;
    case 5:
      format = QImage::Format_RGBA8888;
      return true;
    default:
      return false;
  }
}

}  // namespace

LTextOverlaySourceSettings::LTextOverlaySourceSettings() {
  colorVariant = LSplitTestIsOn("MOVRATextcoloron", "MOVRATextcoloroff");
  if (colorVariant) {
    textColor = LGuiColor::FromBytes(0, 0, 0);
    backgroundColor = LGuiColor::FromBytes(200, 200, 200);
  }
}

// Delegating first puts the variant's colours in place before Load passes the current colours to
// the colour reads. A null section leaves the plain defaults.
LTextOverlaySourceSettings::LTextOverlaySourceSettings(const char* section) : LTextOverlaySourceSettings() {
  if (section) Load(section);
}

void LTextOverlaySourceSettings::Load(const char* section) {
  LStringLongTemplate<char> longText;
  text.clear();
  // The length is passed along with the pointer, and a null buffer leaves the text empty, as
  // cleared above.
  if (_LUserSettingGetString(section, "Text", "", longText) && longText.data)
    text.assign(longText.data, size_t(longText.length));
  LUserSettingGetColor(section, "TextColor", textColor, textColor);
  heightPercent = LUserSettingGetInt(section, "TextHeightPercent", 10);
  marginXPercent = marginYPercent = LUserSettingGetInt(section, "TextMarginPercent", 3);
  weight = LUserSettingGetInt(section, "TextWeight", 400);
  family = uint16_t(LUserSettingGetInt(section, "TextFamily", 2));
  underline = ReadFlag(section, "TextUnderline");
  italic = ReadFlag(section, "TextItalic");
  char buffer[260] = {};
  // A missing face becomes an empty string here, not "Arial"; BuildShape supplies Arial when it
  // makes the font.
  face = _LUserSettingGetString(section, "TextFace", "", buffer) ? buffer : "";
  strikeOut = ReadFlag(section, "TextStrikeOut");
  charset = uint8_t(LUserSettingGetInt(section, "TextCharSet", 0));
  backgroundMode = ReadFlag(section, "TextBackground") ? 1 : 0;
  LUserSettingGetColor(section, "TextBackColor", backgroundColor, backgroundColor);
  outline = ReadFlag(section, "TextBorder");
  LUserSettingGetColor(section, "TextBorderColor", outlineColor, outlineColor);
  shadow = ReadFlag(section, "TextShadow");
  verticalAlign = LUserSettingGetInt(section, "TextVerticalAlign", 2);
  horizontalAlign = LUserSettingGetInt(section, "TextHorizontalAlign", 1);
  outlineScale = float(LUserSettingGetFloat(section, "TextOutlineScale", 0.3));
}

bool LTextOverlaySourceSettings::Save(const char* section) const {
  char number[64];
  // The scale is stored as text with eight decimals, so 0.3f is written as 0.30000001.
  snprintf(number, sizeof(number), "%.8f", double(outlineScale));
  bool ok = LUserSettingSetString(section, "Text", text.c_str());
  // &= does not short-circuit, so a key that fails to store does not stop the later ones from
  // being written; the result is true when all of them succeeded.
  ok &= LUserSettingSetColor(section, "TextColor", textColor);
  ok &= LUserSettingSetInt(section, "TextHeightPercent", heightPercent);
  ok &= LUserSettingSetInt(section, "TextHMarginPercent", marginXPercent);
  ok &= LUserSettingSetInt(section, "TextVMarginPercent", marginYPercent);
  ok &= LUserSettingSetString(section, "TextOutlineScale", number);
  ok &= LUserSettingSetInt(section, "TextWeight", weight);
  ok &= LUserSettingSetInt(section, "TextFamily", family);
  ok &= LUserSettingSetString(section, "TextUnderline", underline ? "1" : "0");
  ok &= LUserSettingSetString(section, "TextItalic", italic ? "1" : "0");
  ok &= LUserSettingSetString(section, "TextFace", face.c_str());
  ok &= LUserSettingSetString(section, "TextStrikeOut", strikeOut ? "1" : "0");
  ok &= LUserSettingSetInt(section, "TextCharSet", charset);
  ok &= LUserSettingSetString(section, "TextBackground", backgroundMode == 1 ? "1" : "0");
  ok &= LUserSettingSetColor(section, "TextBackColor", backgroundColor);
  ok &= LUserSettingSetString(section, "TextBorder", outline ? "1" : "0");
  ok &= LUserSettingSetColor(section, "TextBorderColor", outlineColor);
  ok &= LUserSettingSetString(section, "TextShadow", shadow ? "1" : "0");
  ok &= LUserSettingSetInt(section, "TextVerticalAlign", verticalAlign);
  ok &= LUserSettingSetInt(section, "TextHorizontalAlign", horizontalAlign);
  return ok;
}

// Sets white text whichever colour variant the constructor picked. The outline's colour and scale,
// the scroll mode and the opacity keep their current values.
void LTextOverlaySourceSettings::ResetDefaults() {
  text.clear();
  textColor = LGuiColor::FromBytes(255, 255, 255);
  heightPercent = 10;
  marginXPercent = marginYPercent = 3;
  weight = 400;
  family = 2;
  underline = italic = strikeOut = false;
  face = "Arial";
  charset = 0;
  shadow = outline = false;
  backgroundMode = 0;
  backgroundColor = LGuiColor();
  horizontalAlign = 1;
  verticalAlign = 2;
  anchorX = anchorY = 0;
}

// Decides when the shape, the layer and the last picture can be used again, so a new setting that
// affects the look must be added here. Opacity is left out, so the caches compare it separately
// and a fade does not rebuild the glyph shape.
bool LTextOverlaySourceSettings::operator==(const LTextOverlaySourceSettings& o) const {
  return text == o.text && textColor == o.textColor && heightPercent == o.heightPercent &&
         marginXPercent == o.marginXPercent && marginYPercent == o.marginYPercent && weight == o.weight &&
         family == o.family && underline == o.underline && italic == o.italic && face == o.face &&
         strikeOut == o.strikeOut && charset == o.charset && backgroundMode == o.backgroundMode &&
         backgroundColor == o.backgroundColor && outline == o.outline && outlineColor == o.outlineColor &&
         shadow == o.shadow && verticalAlign == o.verticalAlign && horizontalAlign == o.horizontalAlign &&
         anchorX == o.anchorX && anchorY == o.anchorY && outlineScale == o.outlineScale && scrollMode == o.scrollMode;
}

LTextOverlaySource::LTextOverlaySource(const LVideoSourcePtr& upstream, const LTextOverlaySourceSettings& settings)
    : LVideoSourceFilter(upstream), m_settings(settings) {}

std::string LTextOverlaySource::GetText(const std::string& settingsText, int64_t) { return settingsText; }

// A false result from an override makes Render fail the frame before anything is drawn.
bool LTextOverlaySource::AdjustPlacement(const QRectF&, const QRectF&, double&, double&, LVideoFrame&) { return true; }

bool LTextOverlaySource::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  // The upstream is read before the lock is taken, so a wait of up to waitMs does not block a
  // thread that changes the settings. The mutex is recursive, so an override called from Render
  // may use GetSettings or ChangeSettings.
  if (!m_upstream.ReadFrame(owner, frame, waitMs)) return false;
  m_lastFrameTime = frame.GetTime();
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return Render(frame);
}

std::unique_ptr<LPathShape> LTextOverlaySource::BuildShape(const std::string& text, float size) {
  auto shape = std::make_unique<LPathShape>();
  LGuiFont font;
  // The numeric weight is reduced to bold or not: 400 and 699 are regular, 700 is bold. The label
  // is laid out at the origin, and Render works out the offset that moves it into the frame.
  font.Create(m_settings.face.empty() ? "Arial" : m_settings.face.c_str(), m_settings.weight > 699, m_settings.italic,
              0, size);
  font.SetUnderline(m_settings.underline);
  font.SetStrikeOut(m_settings.strikeOut);
  shape->AddLabel(text.c_str(), 0, 0, font, std::clamp(m_settings.horizontalAlign, 0, 2));
  return shape;
}

bool LTextOverlaySource::Render(LVideoFrame& frame) {
  // Whether the upstream's list speaks of these very pixels (nobody wrote
  // into them since their producer lent them), and whether it follows on
  // from the picture the last frame was made from.
  const LVideoFrameDamage in = frame.GetDamage();
  const bool ownPixels = in.producer != nullptr && in.serial != 0 && in.pixels != nullptr &&
                         frame.GetImage().IsShared() && in.pixels == frame.GetImage().GetData();
  // The list must start at the very picture seen last: with m_inSerial 7, a list since 7 follows,
  // while one since 6 or 8 does not. This has to be worked out before the next two lines overwrite
  // the remembered producer and serial.
  const bool follows = ownPixels && !in.IsWhole() && in.producer == m_inProducer && in.since == m_inSerial;
  m_inProducer = in.serial != 0 ? in.producer : nullptr;
  m_inSerial = in.serial;
  // Kept for bringing older kept pictures up to date; a list that cannot be
  // trusted leaves them to be made whole.
  uint64_t keptSerial = 0;
  // keptSerial stays 0 when the list does not describe these pixels, and BlendIntoKeptPicture then
  // copies the whole picture.
  if (ownPixels) {
    m_history.Add(in.serial, in.since, in);
    keptSerial = in.serial;
  }
  const std::string text = GetText(m_settings.text, frame.GetTime());
  if (text.empty()) {
    // The frame passes as it came, with its own list.
    m_outValid = false;
    // The kept pictures themselves stay. The history above is filled for uncaptioned frames too,
    // so they may still be brought up to date when text returns.
    m_outKept = -1;
    m_out.Reset();
    return true;
  }
  LImageBuffer& image = frame.GetImage();
  if (!image.IsValid()) return true;
  const int W = m_format.IsValid() ? m_format.GetWidth() : image.GetWidth();
  const int H = m_format.IsValid() ? m_format.GetHeight() : image.GetHeight();
  // The font size follows the frame height: 10 percent of 1080 rows gives 108 pixels.
  const float s = float(m_settings.heightPercent * H * 0.01);
  m_lastSize = s;
  // The outline width does not depend on the frame height: 10 times 0.3 gives 3 pixels. Draw and
  // GetDrawnRect use the same product, so a change must be made in all three places.
  m_lastOutline = float(m_settings.heightPercent * m_settings.outlineScale);
  const bool settingsChanged = !m_shapeBuilt || m_settings != m_shapeSettings;
  if (settingsChanged || text != m_shapeText) {
    m_shape = BuildShape(text, s);
    m_textBounds = m_shape->GetBounds();
    m_glyphs = QPainterPath();
    for (const LPathSegment* seg = m_shape->GetSegments(); seg; seg = seg->next)
      if (seg->kind == LPathSegment::kLabel) m_glyphs.addPath(m_shape->GetLabelPath(*seg));
    // A second expansion of the tokens gives a box that depends on the settings rather than the
    // current text. It is measured when the settings change, not when a clock token moves on.
    if (settingsChanged) {
      time_t now = time(nullptr);
      struct tm local = {};
      localtime_r(&now, &local);
      const std::string widthText = LExpandCaptionTokens(m_settings.text.c_str(), local, 0, true);
      m_templateValid = false;
      if (!widthText.empty() && widthText != text) {
        const QRectF box = BuildShape(widthText, s)->GetBounds();
        if (box.width() > 0 && box.height() > 0) {
          m_templateBox = box.adjusted(-0.2 * s, -0.2 * s, 0.2 * s, 0.2 * s);
          m_templateValid = true;
        }
      }
    }
    m_shapeSettings = m_settings;
    m_shapeText = text;
    m_shapeBuilt = true;
    ++m_shapeBuilds;
  }
  // A margin of a fifth of the font size surrounds the text, 21.6 pixels at size 108. box belongs
  // to the text now shown and is used for the background and clipping.
  const QRectF box = m_textBounds.adjusted(-0.2 * s, -0.2 * s, 0.2 * s, 0.2 * s);
  // The placement below uses the template box when there is one, so a caption whose text changes,
  // such as a running time, does not shift as its width varies.
  const QRectF b = m_templateValid ? m_templateBox : box;
  const double bw = b.width(), bh = b.height();
  // x and y are offsets added to the glyph coordinates, not the caption's corner. With b.left() at
  // -21.6 and no anchor, x starts at 21.6, which puts the box's left edge at 0.
  double x = m_settings.anchorX * W - b.left(), y = m_settings.anchorY * H - b.top();
  const int ha = m_settings.horizontalAlign, va = m_settings.verticalAlign;
  // The margin pushes inwards from the aligned edge: 3 percent of 1920 is 57.6 pixels, added for
  // left and subtracted for right. A centred caption ignores it.
  if (m_settings.marginXPercent != 0) {
    const double m = W * m_settings.marginXPercent / 100.0;
    if (ha == 0)
      x += m;
    else if (ha == 2)
      x -= m;
  }
  if (m_settings.marginYPercent != 0) {
    const double m = H * m_settings.marginYPercent / 100.0;
    if (va == 0)
      y += m;
    else if (va == 2)
      y -= m;
  }
  double progress = 0;
  const int scroll = m_settings.scrollMode;
  if (scroll != 0 && m_format.GetFrameRate() > 0) {
    // One frame's duration is taken off so that the last frame reaches progress 1. At 25 frames a
    // second and a duration of 10000 ms the span is 9960, the time of the last frame.
    const double span = double(m_duration) - std::trunc(1000.0 / m_format.GetFrameRate());
    if (span > 0) progress = double(frame.GetTime()) / span;
  }
  bool verticalApplies = true;
  // Horizontal scrolling runs from just outside one edge to just outside the other. With W 1920
  // and bw 400, the left edge goes from -400 to 1920 and is at 760, the centre, halfway through.
  if (scroll == 3) {
    x += progress * (bw + W) - bw;
  } else if (scroll == 4) {
    x += W - progress * (bw + W);
  } else {
    if (ha == 2)
      x += W - bw;
    else if (ha == 1)
      x += (W - bw) * 0.5;
    // Vertical scrolling sets the whole vertical position, so the vertical alignment must not be
    // added afterwards; horizontal alignment still applies.
    if (scroll == 2)
      y += H - progress * (bh + H), verticalApplies = false;
    else if (scroll == 1)
      y += progress * (bh + H) - bh, verticalApplies = false;
  }
  if (verticalApplies) {
    if (va == 2)
      y += H - bh;
    else if (va == 1)
      y += (H - bh) * 0.5;
  }
  const QRectF frameRect(0, 0, W, H);
  if (!AdjustPlacement(frameRect, box, x, y, frame)) return false;
  const float opacity = GetOpacity();
  const LImageBuffer& last = LastPicture();
  // A picture of another size or pixel format can neither be repeated nor be the base of a list of
  // changed rows.
  const bool lastFits = m_outValid && last.IsValid() && last.GetPixelFormat() == image.GetPixelFormat() &&
                        last.GetWidth() == image.GetWidth() && last.GetHeight() == image.GetHeight();
  // The place is compared exactly, so a scrolling caption counts as changed as soon as its offset
  // differs at all.
  const bool sameCaption = lastFits && text == m_outText && m_settings == m_outSettings && x == m_outX &&
                           y == m_outY && opacity == m_outOpacity;
  // Needs both halves: an empty list that follows on proves the upstream's pixels are the same,
  // and sameCaption proves the same for what lies over them.
  if (follows && sameCaption && in.count == 0) {
    RepeatLastPicture(frame, keptSerial);
    return true;
  }
  if (image.GetPixelFormat() == kLPixelFormatBGRA32 && !image.IsOnGPU()) {
    // The caption rendered once per change and blended over a kept picture
    // brought up to date: only the rows that changed are copied, and the
    // caption is blended again only where they cross it.
    m_out.Reset();
    // lastFits and sameCaption are settled before this call, because it may reset kept pictures
    // and moves m_outKept to another one.
    if (!PrepareLayer(text, frameRect, box, x, y, opacity, image.GetWidth(), image.GetHeight()) ||
        !BlendIntoKeptPicture(frame, keptSerial)) {
      m_outValid = false;
      m_outKept = -1;
      SetError(kVideoErrorFrameFailed);
      return false;
    }
    const int top = m_layerRect.isEmpty() ? 0 : m_layerRect.y();
    const int bottom = m_layerRect.isEmpty() ? 0 : m_layerRect.y() + m_layerRect.height();
    // Must run before the m_out fields below are overwritten, since it reads the old caption rows
    // from them. The list passed in is a copy taken at the start, so rewriting the frame's own
    // list does not disturb it.
    ListDrawnPicture(frame, in, follows && lastFits, !sameCaption, top, bottom);
    m_outValid = true;
    m_outText = text;
    m_outSettings = m_settings;
    m_outOpacity = opacity;
    m_outX = x, m_outY = y;
    m_outTop = top, m_outBottom = bottom;
    frame.GetDamage().pixels = frame.GetImage().GetData();  // the kept picture holds them too
    return true;
  }
  // Other pictures have the caption drawn straight into them.
  ForgetKeptPictures();
  // QPainter draws on rows of whole 32-bit words.
  if (image.GetStride() % 4 != 0) {
    // For example, 101 pixels of 3 bytes make a 303-byte row, which is not a multiple of 4, so the
    // picture is copied into one with padded rows. The frame then carries that copy onwards.
    LImageBuffer aligned;
    LImageFormat format(image.GetPixelFormat(), image.GetWidth(), image.GetHeight());
    format.AlignStrides(4);
    if (!aligned.Allocate(format) || !aligned.ConvertFrom(image)) {
      m_outValid = false;
      SetError(kVideoErrorFrameFailed);
      return false;
    }
    image = std::move(aligned);
  }
  // Formats QPainter cannot draw on are drawn on a B,G,R,A copy.
  QImage::Format qtFormat;
  LImageBuffer bgra;
  LImageBuffer* target = &image;
  if (!QtFormatOf(image.GetPixelFormat(), qtFormat)) {
    // When the copy cannot be made the frame goes on without a caption, still with its upstream
    // list, and the last picture is marked unusable so that it is not repeated.
    if (!bgra.Allocate(LImageFormat(kLPixelFormatBGRA32, image.GetWidth(), image.GetHeight())) ||
        !bgra.ConvertFrom(image)) {
      m_outValid = false;
      return true;
    }
    target = &bgra;
    qtFormat = QImage::Format_ARGB32;
  }
  uint8_t* pixels = target->GetWritableData();
  if (!pixels) {
    m_outValid = false;
    return true;
  }
  {
    // The canvas wraps the pixels without owning them. The enclosing block ends the painter, and
    // then the canvas, before the pixels are converted back or shared.
    QImage canvas(pixels, target->GetWidth(), target->GetHeight(), qsizetype(target->GetStride()), qtFormat);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, true);
    Draw(painter, frameRect, box, x, y);
  }
  ++m_renders;
  if (target == &bgra) (void)image.ConvertFrom(bgra);  // a failed copy back leaves the frame as it came
  const QRect drawn = GetDrawnRect(box, x, y, image.GetWidth(), image.GetHeight());
  const int top = drawn.isEmpty() ? 0 : drawn.y(), bottom = drawn.isEmpty() ? 0 : drawn.y() + drawn.height();
  ListDrawnPicture(frame, in, follows && lastFits, !sameCaption, top, bottom);
  // m_out shares the drawn pixels so that an unchanged next frame can get them again.
  // ListDrawnPicture has cleared the list's pixel pointer, so it is set after sharing succeeds.
  m_outValid = m_out.ShareFrom(image);
  m_outText = text;
  m_outSettings = m_settings;
  m_outOpacity = opacity;
  m_outX = x, m_outY = y;
  m_outTop = top, m_outBottom = bottom;
  if (m_outValid) frame.GetDamage().pixels = m_out.GetData();
  return true;
}

void LTextOverlaySource::RepeatLastPicture(LVideoFrame& frame, uint64_t upstreamSerial) {
  LImageBuffer& last = LastPicture();
  if (!frame.GetImage().ShareFrom(last)) {
    // Not to be had again: the caption is drawn into the frame next time.
    m_outValid = false;
    return;
  }
  // The kept picture shows the upstream's new picture too (nothing changed).
  if (m_outKept >= 0 && upstreamSerial != 0) m_kept[m_outKept].serial = upstreamSerial;
  const uint64_t serial = LVideoFrameDamageSerial();
  LVideoFrameDamage& out = frame.GetDamage();
  // The picture gets a new number with an empty list since the previous one, which keeps the chain
  // of serials unbroken for readers that follow it.
  out.SetEmpty(this, serial, m_outSerial);
  out.pixels = last.GetData();
  m_outSerial = serial;
}

// Called when drawing goes straight into the frame. With m_outKept at -1, LastPicture answers
// m_out again.
void LTextOverlaySource::ForgetKeptPictures() {
  for (KeptPicture& kept : m_kept) {
    kept.image.Reset();
    kept.serial = kept.layer = 0;
    kept.drawn = QRect();
  }
  m_history.Clear();
  m_outKept = -1;
}

bool LTextOverlaySource::PrepareLayer(const std::string& text, const QRectF& frameRect, const QRectF& box, double x,
                                      double y, float opacity, int width, int height) {
  // The layer depends on all of these values, the picture size included, because its rectangle is
  // clipped to the picture.
  if (m_layerValid && text == m_layerText && m_settings == m_layerSettings && x == m_layerX && y == m_layerY &&
      opacity == m_layerOpacity && width == m_layerWidth && height == m_layerHeight)
    return true;
  // Marked invalid first, so a failure further down cannot leave a half-made layer that a later
  // call takes for a finished one.
  m_layerValid = false;
  m_layer.Reset();
  m_layerRect = GetDrawnRect(box, x, y, width, height);
  if (!m_layerRect.isEmpty()) {
    // The layer covers just the touched rectangle and starts fully transparent, so pixels the
    // caption does not reach leave the frame as it is.
    if (!m_layer.Allocate(LImageFormat(kLPixelFormatBGRA32, m_layerRect.width(), m_layerRect.height())) ||
        m_layer.Fill(0u) != 0)
      return false;
    uint8_t* pixels = m_layer.GetWritableData();
    if (!pixels) return false;
    // BlendCaptionRow adds the layer's colours without multiplying them by alpha, so they must be
    // premultiplied here.
    QImage canvas(pixels, m_layer.GetWidth(), m_layer.GetHeight(), qsizetype(m_layer.GetStride()),
                  QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Draw works in frame coordinates; this shift puts the rectangle's corner at the layer's pixel
    // (0, 0).
    painter.translate(-m_layerRect.x(), -m_layerRect.y());
    Draw(painter, frameRect, box, x, y);
  }
  m_layerText = text;
  m_layerSettings = m_settings;
  m_layerX = x, m_layerY = y;
  m_layerOpacity = opacity;
  m_layerWidth = width, m_layerHeight = height;
  m_layerValid = true;
  // Kept pictures remember this number to tell which caption they show. The first layer gets 1, so
  // the 0 of a fresh picture matches no layer.
  ++m_layerNumber;
  ++m_renders;
  return true;
}

namespace {

// The caption's premultiplied pixels o over the frame's row d, n pixels.
void BlendCaptionRow(uint8_t* d, const uint8_t* o, int n, bool opaque) {
  if (opaque) {
    LGetColorRows().over(d, d, o, n);
    return;
  }
  for (int i = 0; i < n; ++i, d += 4, o += 4) {
    const int a = o[3];
    if (a == 0) continue;
    const int k = 255 - a, da = d[3];
    // Over a solid pixel the alpha stays 255 and no division by the result's alpha is needed. With
    // caption alpha 128 and colour 100 over 200: 127 * 200 / 255 is 99, plus 100 gives 199.
    if (da == 255) {
      for (int c = 0; c < 3; ++c) d[c] = uint8_t(std::min(255, k * d[c] / 255 + o[c]));
      continue;
    }
    // The frame's pixel premultiplied, the caption over it, and back.
    const int ra = a + (da * k + 127) / 255;
    // ra is at least a, which is not 0 here, so the division is defined. With both alphas 128,
    // caption colour 100 and frame colour 200, ra is 192, the premultiplied sum is 150, and the
    // stored colour is 199.
    for (int c = 0; c < 3; ++c) {
      const int premultiplied = o[c] + ((d[c] * da + 127) / 255 * k + 127) / 255;
      d[c] = uint8_t(std::min(255, (premultiplied * 255 + ra / 2) / ra));
    }
    d[3] = uint8_t(ra);
  }
}

}  // namespace

bool LTextOverlaySource::BlendIntoKeptPicture(LVideoFrame& frame, uint64_t upstreamSerial) {
  LImageBuffer& image = frame.GetImage();
  const int width = image.GetWidth(), height = image.GetHeight();
  const uint8_t* source = image.GetData();
  if (!source) return false;
  // Rows can be carried over between pictures of equal size only, so those left from another frame
  // size are dropped.
  for (KeptPicture& kept : m_kept) {
    if (kept.image.IsValid() && (kept.image.GetWidth() != width || kept.image.GetHeight() != height)) {
      kept.image.Reset();
      kept.serial = kept.layer = 0;
    }
  }
  if (m_outKept >= 0 && !m_kept[m_outKept].image.IsValid()) m_outKept = -1;
  // The newest picture no frame holds, else an empty place, else the oldest
  // (its frames keep their pixels).
  int chosen = -1;
  // The highest serial is preferred because the picture closest to the upstream's current one
  // tends to need the fewest rows copied.
  for (int i = 0; i < kKeptPictures; ++i)
    if (m_kept[i].image.IsValid() && !m_kept[i].image.IsShared() &&
        (chosen < 0 || m_kept[i].serial > m_kept[chosen].serial))
      chosen = i;
  for (int i = 0; i < kKeptPictures && chosen < 0; ++i)
    if (!m_kept[i].image.IsValid()) chosen = i;
  if (chosen < 0) {
    chosen = 0;
    for (int i = 1; i < kKeptPictures; ++i)
      if (m_kept[i].serial < m_kept[chosen].serial) chosen = i;
    m_kept[chosen].image.Reset();
  }
  KeptPicture& kept = m_kept[chosen];
  if (!kept.image.IsValid()) {
    // Serial 0 marks the picture as showing nothing yet, which forces a full copy below.
    kept.serial = kept.layer = 0;
    kept.drawn = QRect();
    if (!m_pool.Allocate(kept.image, LImageFormat(kLPixelFormatBGRA32, width, height)) || !kept.image.IsValid())
      return false;
  }
  // The chosen picture is either new or held by no frame, so writing into it does not alter a
  // frame already handed out.
  uint8_t* base = kept.image.GetWritableData();
  if (!base) return false;
  // The rows to take from the upstream's picture: those changed since the
  // kept one's, and the rows of the caption it shows when that is another.
  const bool newCaption = kept.layer != m_layerNumber;
  LVideoFrameDamage rows;
  rows.SetEmpty(this, upstreamSerial, kept.serial);
  // Suppose the kept picture shows serial 5 with its caption on rows 900 to 960, and rows 10 to 20
  // have changed by serial 8. Those ten rows are copied; if the caption is new, rows 900 to 960
  // are copied as well, which wipes the old one.
  const bool partial = upstreamSerial != 0 && kept.serial != 0 &&
                       m_history.RowsSince(kept.serial, upstreamSerial, rows);
  if (!partial) {
    // Starts the list afresh, so that nothing a failed RowsSince may have added remains beside the
    // full height.
    rows.SetEmpty(this, upstreamSerial, kept.serial);
    rows.Add(0, height);
  } else if (newCaption && !kept.drawn.isEmpty()) {
    rows.Add(kept.drawn.y(), kept.drawn.y() + kept.drawn.height());
  }
  const uint64_t sourceStride = image.GetStride(), stride = kept.image.GetStride();
  const size_t rowBytes = size_t(width) * 4;
  for (int i = 0; i < rows.count; ++i)
    for (int y = std::max(0, rows.spans[i].top); y < std::min(height, rows.spans[i].bottom); ++y)
      memcpy(base + uint64_t(y) * stride, source + uint64_t(y) * sourceStride, rowBytes);
  // The caption again over every row taken, or wholly when it is a new one.
  const QRect& r = m_layerRect;
  if (!r.isEmpty() && m_layer.IsValid()) {
    const bool opaque = (frame.GetFlags() & kVideoFrameFlagOpaque) != 0;
    const uint8_t* layer = m_layer.GetData();
    const uint64_t layerStride = m_layer.GetStride();
    const auto blendRows = [&](int top, int bottom) {
      for (int y = std::max(top, r.y()); y < std::min(bottom, r.y() + r.height()); ++y)
        BlendCaptionRow(base + uint64_t(y) * stride + uint64_t(r.x()) * 4, layer + uint64_t(y - r.y()) * layerStride,
                        r.width(), opaque);
    };
    // A row that was not copied already carries this caption, and blending again would lay it over
    // itself and make its soft edges heavier. For the same reason the spans must not overlap.
    if (!partial || newCaption) {
      blendRows(r.y(), r.y() + r.height());
    } else {
      for (int i = 0; i < rows.count; ++i) blendRows(rows.spans[i].top, rows.spans[i].bottom);
    }
  }
  kept.serial = upstreamSerial;
  kept.layer = m_layerNumber;
  kept.drawn = r;
  // Sharing comes last because source points into the frame's old picture, which the copy above
  // still reads.
  if (!image.ShareFrom(kept.image)) return false;
  m_outKept = chosen;
  return true;
}

void LTextOverlaySource::ListDrawnPicture(LVideoFrame& frame, const LVideoFrameDamage& in, bool follows,
                                          bool captionMoved, int top, int bottom) {
  const uint64_t serial = LVideoFrameDamageSerial();
  LVideoFrameDamage& out = frame.GetDamage();
  if (follows) {
    // The upstream's changed rows, and the caption's old and new rows when
    // it changed; every other row is as in the picture made last.
    out.SetEmpty(this, serial, m_outSerial);
    for (int i = 0; i < in.count; ++i) out.Add(in.spans[i].top, in.spans[i].bottom);
    if (captionMoved) {
      // Both places count as changed: a caption moving from rows 900-960 to 920-980 uncovers the
      // first and covers the second. An empty range, with top equal to bottom, adds nothing.
      if (m_outBottom > m_outTop) out.Add(m_outTop, m_outBottom);
      if (bottom > top) out.Add(top, bottom);
    }
  } else {
    out.SetWhole();
    out.producer = this;
    out.serial = serial;
  }
  // The final buffer is not settled here, so the pointer stays null until the caller fills it in.
  // m_outSerial is updated after the list has used its old value as the starting point.
  out.pixels = nullptr;
  m_outSerial = serial;
}

QRect LTextOverlaySource::GetDrawnRect(const QRectF& box, double x, double y, int width, int height) const {
  if (m_settings.backgroundMode == 2) return QRect(0, 0, width, height);
  // The glyphs with the outline's half width, the shadow's offset and a
  // pixel of antialiasing, and the text box the background fills.
  double pad = 2;
  // Half the outline lies outside the glyph edge: a 3-pixel outline adds 1.5, for a pad of 3.5.
  // Too small a rectangle would cut the caption off in the layer and leave changed rows unlisted.
  if (m_settings.outline) pad += std::fabs(m_settings.heightPercent * m_settings.outlineScale) / 2;
  QRectF glyphs = m_glyphs.boundingRect().adjusted(-pad, -pad, pad, pad);
  if (m_settings.shadow) {
    // Must match the shadow offset in Draw: 1 pixel at 10 percent height, and 3 from 30 percent
    // upwards.
    const double d = std::min(3.0, m_settings.heightPercent / 10.0);
    glyphs = glyphs.united(glyphs.translated(d, d));
  }
  const QRectF drawn = glyphs.united(box.adjusted(-1, -1, 1, 1)).translated(x, y);
  // Rounding outwards keeps partly covered pixels: an extent of 100.4 to 200.2 becomes 100 to 201.
  // Clamping before the cast gives an empty rectangle for a caption scrolled out of the picture.
  const int left = int(std::clamp(std::floor(drawn.left()), 0.0, double(width)));
  const int right = int(std::clamp(std::ceil(drawn.right()), 0.0, double(width)));
  const int top = int(std::clamp(std::floor(drawn.top()), 0.0, double(height)));
  const int bottom = int(std::clamp(std::ceil(drawn.bottom()), 0.0, double(height)));
  if (right <= left || bottom <= top) return QRect();
  return QRect(left, top, right - left, bottom - top);
}

void LTextOverlaySource::Draw(QPainter& painter, const QRectF& frame, const QRectF& box, double x, double y) {
  const LTextOverlaySourceSettings& st = m_settings;
  // The full-frame background ignores the opacity and is painted before the visibility test, so it
  // remains when the caption itself lies outside the frame.
  if (st.backgroundMode == 2) painter.fillRect(frame, ToQColor(st.backgroundColor, 255));
  if (frame.left() - x > box.right() || box.left() > frame.right() - x || frame.top() - y > box.bottom() ||
      box.top() > frame.bottom() - y)
    return;
  painter.translate(x, y);
  // Truncated, so an opacity of 0.5 gives alpha 127; values outside 0 to 1 are clamped first.
  const int a = int(std::trunc(std::clamp(GetOpacity(), 0.0f, 1.0f) * 255));
  if (st.backgroundMode == 1) {
    // Smoothing is turned off for the box so that its edges fall on whole pixels, then restored
    // for the curved glyphs.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(box, ToQColor(st.backgroundColor, a));
    painter.setRenderHint(QPainter::Antialiasing, true);
  }
  if (st.shadow) {
    const double d = std::min(3.0, st.heightPercent / 10.0);
    painter.fillPath(m_glyphs.translated(d, d), QColor(50, 50, 50, a));
  }
  // The stroke is centred on the glyph edge, and the text fill that follows covers its inner half,
  // so this order must stay.
  if (st.outline) {
    QPen pen(ToQColor(st.outlineColor, a));
    pen.setWidthF(st.heightPercent * st.outlineScale);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::FlatCap);
    painter.strokePath(m_glyphs, pen);
  }
  painter.fillPath(m_glyphs, ToQColor(st.textColor, a));
}

// Starting with a default snapshot means GetSettings has one to return before the panel has set
// anything.
MovraCaptionSourceSettings::MovraCaptionSourceSettings()
    : m_settings(std::make_shared<const LTextOverlaySourceSettings>()) {}

// The returned pointer keeps its snapshot alive, so a reader can go on using it without the lock
// after a newer one is swapped in.
std::shared_ptr<const LTextOverlaySourceSettings> MovraCaptionSourceSettings::GetSettings() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_settings;
}

void MovraCaptionSourceSettings::SetSettings(const LTextOverlaySourceSettings& settings) {
  // The strings are copied before the lock is taken, so readers wait for no more than the pointer
  // swap.
  auto next = std::make_shared<const LTextOverlaySourceSettings>(settings);
  std::lock_guard<std::mutex> lock(m_lock);
  m_settings = std::move(next);
}

// shared must not be null. The base is initialised first and reads the settings from it before the
// pointer is moved into m_shared.
MovraCaptionSource::MovraCaptionSource(const LVideoSourcePtr& upstream,
                                       std::shared_ptr<MovraCaptionSourceSettings> shared)
    : LTextOverlaySource(upstream, *shared->GetSettings()), m_shared(std::move(shared)) {
  // A negative start time carries on an earlier count: with -5000 here, a frame at 2000 ms shows
  // 7000 ms elapsed.
  m_startTime = m_shared->negatedElapsedOffset.load();
}

std::string MovraCaptionSource::GetText(const std::string& settingsText, int64_t t) {
  uint32_t e = 0;
  const int mode = m_shared->timeMode.load();
  if (mode == 1) {
    // A start time of 0 stands for "not begun", so the first frame becomes the zero point: first
    // at 4000, a frame at 9000 shows 5000.
    if (m_startTime == 0) m_startTime = t;
    e = uint32_t(t - m_startTime);
  } else if (mode == 2) {
    // While paused the count stands still at the stored offset: -5000 gives 5000 whatever the
    // frame's time. In mode 0 it stays 0.
    e = uint32_t(-m_shared->negatedElapsedOffset.load());
  }
  time_t now = time(nullptr);
  struct tm local = {};
  localtime_r(&now, &local);
  // Date and time come from the wall clock, not the frame. The glyph shape is rebuilt when the
  // expanded text differs from the last one, not for each frame.
  return LExpandCaptionTokens(settingsText.c_str(), local, e, false);
}

bool MovraCaptionSource::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  {
    const std::shared_ptr<const LTextOverlaySourceSettings> panel = m_shared->GetSettings();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (*panel != m_settings) {
      // The node's own opacity survives a change of panel settings, since the snapshot's value
      // would otherwise overwrite it.
      const float opacity = m_settings.opacity;
      m_settings = *panel;
      m_settings.opacity = opacity;
    }
  }
  if (!LTextOverlaySource::ReadFrame(owner, frame, waitMs)) return false;
  if (m_shared->freePlacement.load()) {
    const bool dragging = m_shared->dragging.load();
    const int dx = m_shared->dragX.load(), dy = m_shared->dragY.load();
    // The frame on which dragging starts or stops just records the pointer, so the caption does
    // not jump by the distance from an earlier drag.
    if (dragging != m_lastDragging) {
      m_lastDragging = dragging;
      m_lastDragX = dx, m_lastDragY = dy;
    } else if (dragging) {
      const int w = frame.GetImage().GetWidth(), h = frame.GetImage().GetHeight();
      if (w == 0 || h == 0) return false;
      float ax = 0, ay = 0;
      // Pointer movement becomes a fraction of the frame: 192 pixels across a width of 1920 adds
      // 0.1 to the anchor. The change goes into the shared settings, and this node picks it up at
      // its next read.
      m_shared->ChangeSettings([&](LTextOverlaySourceSettings& s) {
        s.anchorX += float(dx - m_lastDragX) / float(w);
        s.anchorY += float(dy - m_lastDragY) / float(h);
        ax = s.anchorX, ay = s.anchorY;
      });
      m_lastDragX = dx, m_lastDragY = dy;
      char number[64];
      snprintf(number, sizeof(number), "%.16f", double(ax));
      (void)LUserSettingSetString("Caption", "LastX", number);  // a position not remembered is no error
      snprintf(number, sizeof(number), "%.16f", double(ay));
      (void)LUserSettingSetString("Caption", "LastY", number);
    }
  } else {
    const double lx = LUserSettingGetFloat("Caption", "LastX", 0), ly = LUserSettingGetFloat("Caption", "LastY", 0);
    const double eps = std::ldexp(1.0, -52);
    // Applies the remembered position when either coordinate is not practically zero; the
    // threshold is 2 to the power -52. Setting freePlacement below keeps this branch from running
    // again while the flag stays on.
    if (!(std::fabs(lx) <= eps && std::fabs(ly) <= eps)) {
      m_shared->ChangeSettings([&](LTextOverlaySourceSettings& s) {
        s.anchorX = float(lx);
        s.anchorY = float(ly);
      });
      m_shared->freePlacement.store(true);
      const std::shared_ptr<const LTextOverlaySourceSettings> panel = m_shared->GetSettings();
      std::lock_guard<std::recursive_mutex> lock(m_lock);
      const float opacity = m_settings.opacity;
      // The current frame is already drawn, so the restored anchor shows from the next one.
      m_settings = *panel;
      m_settings.opacity = opacity;
    }
  }
  return true;
}

bool MovraCaptionSource::AdjustPlacement(const QRectF& frame, const QRectF& box, double& x, double& y,
                                         LVideoFrame& picture) {
  if (!m_shared->freePlacement.load()) return true;
  int32_t guide[4] = {};
  // Snapping happens when a node answers with a guide rectangle; otherwise just the clamping below
  // applies.
  if (Control(kVideoControlGuideRect, guide)) {
    const auto snap = [](double& offset, const int32_t lo, const int32_t hi, double boxLo, double boxHi,
                         double tolerance) {
      // Compares the low edge, middle and high edge of the guide with those of the box and takes
      // the closest pair within the tolerance; on a tie the first one found stays. With guide 0 to
      // 1920, box -20 to 380 and offset 775, the box centre is at 955, 5 from 960, so the offset
      // becomes 780.
      const double guides[3] = {double(lo), double(lo + (hi - lo) / 2), double(hi)};
      const double boxes[3] = {boxLo, (boxLo + boxHi) / 2, boxHi};
      double best = tolerance, chosen = offset;
      bool found = false;
      for (double g : guides)
        for (double b : boxes) {
          const double distance = std::fabs(g - (b + offset));
          if (distance <= tolerance && (!found || distance < best)) best = distance, chosen = g - b, found = true;
        }
      offset = chosen;
    };
    snap(x, guide[0], guide[2], box.left(), box.right(), 0.01 * picture.GetImage().GetWidth());
    snap(y, guide[1], guide[3], box.top(), box.bottom(), 0.01 * picture.GetImage().GetHeight());
  }
  // Clamping follows snapping, so a guide near or beyond the border cannot pull a box that fits
  // the frame out of it.
  if (frame.left() > x + box.left())
    x = frame.left() - box.left();
  else if (frame.right() < x + box.right())
    x = frame.right() - box.right();
  if (frame.top() > y + box.top())
    y = frame.top() - box.top();
  else if (frame.bottom() < y + box.bottom())
    y = frame.bottom() - box.bottom();
  return true;
}
