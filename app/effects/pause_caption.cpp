/*
 * Passes upstream frames through until a shared flag is raised, then draws a caption over each
 * frame and turns it grey. ReadFrame tests the flag on every call, so a change made on another
 * thread shows from a following read. The caption is drawn first and the conversion runs over the
 * result in place, on the GPU where that succeeds and otherwise row by row. The conversion accepts
 * a null job, which means no stop and no progress.
 */
#include "app/effects/pause_caption.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "app/effects/color_ops.h"
#include "app/effects/effect_gpu.h"
#include "app/effects/text_overlay.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"

namespace {

bool StopAsked(LProcessInterface* job) { return job && job->IsToStop(); }

constexpr int kCaptionHeightPercent = 36;

// The text overlay draws an outline heightPercent x scale pixels wide: the
// scale for one of kOutlineShare of the letters' height on a frame of that
// height (frameHeight 0: not known yet), at least kLeastOutline pixels.
float OutlineScale(int frameHeight) {
  // At 1080 rows the letters are 388.8 high and the outline 19.44 wide, so the scale is 0.54. Up
  // to 333 rows, 0 included, the 6 pixel minimum rules and the scale is 6 / 36, about 0.167.
  constexpr double kOutlineShare = 0.05, kLeastOutline = 6;
  const double width = std::max(kLeastOutline, frameHeight * kCaptionHeightPercent * 0.01 * kOutlineShare);
  return float(width / kCaptionHeightPercent);
}

// Writes the same grey to all three colours of each pixel. Codes 0 and 1 hold red in the third
// byte and code 5 in the first, hence the swapped arguments; the fourth byte of a 4-byte pixel is
// left as it was.
void GreyRow(uint8_t* p, int width, int code) {
  switch (code) {
    case 0:
    case 1:
      for (int x = 0, step = code == 0 ? 4 : 3; x < width; ++x, p += step)
        p[0] = p[1] = p[2] = uint8_t(LGreyOf(p[2], p[1], p[0]));
      break;
    case 5:
      for (int x = 0; x < width; ++x, p += 4) p[0] = p[1] = p[2] = uint8_t(LGreyOf(p[0], p[1], p[2]));
      break;
    case 2:
      for (int x = 0; x < width; ++x, p += 2) {
        uint16_t v;
        memcpy(&v, p, 2);
        const LRgb8 c = LExpand565(v);
        const int y = LGreyOf(c.r, c.g, c.b);
        v = LPack565(y, y, y);
        memcpy(p, &v, 2);
      }
      break;
    default:  // 3 sets bit 15, 4 keeps it
      for (int x = 0; x < width; ++x, p += 2) {
        uint16_t v;
        memcpy(&v, p, 2);
        const LRgb8 c = LExpand555(v);
        const int y = LGreyOf(c.r, c.g, c.b);
        v = uint16_t(LPack555(y, y, y) | (code == 3 ? 0x8000 : (v & 0x8000)));
        memcpy(p, &v, 2);
      }
      break;
  }
}

}  // namespace

int GreyscaleWithProgress(LImageBuffer& image, LProcessInterface* job) {
  // When the GPU conversion answers false, control falls through to the row loop, so that is not
  // an error.
  if (image.IsOnGPU() && image.GetPixelFormat() == 0 && LGPUBlackAndWhite(image)) {
    if (job) job->SetProgress(1.0);
    return 0;
  }
  const int code = image.GetPixelFormat();
  if (!image.IsValid() || code < 0 || code > 5) return 2;
  if (job) job->SetProgress(0.0);
  const int height = image.GetHeight(), width = image.GetWidth();
  if (height == 0) return 2;
  if (StopAsked(job)) return 1;
  LImageBuffer::RowIterator rows(image);
  if (!rows.IsValid()) return 2;
  // 1080 rows give 864 / 8 = 108, ten reports in all. Under 10 rows the step is 0, which the loop
  // tests before the modulus to avoid dividing by zero.
  const int step = int(std::trunc(std::trunc(height * 0.8) / 8));
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastCheck = Clock::now();
  int done = 0;
  do {
    if (Clock::now() - lastCheck > std::chrono::milliseconds(50)) {
      lastCheck = Clock::now();
      // Rows converted so far stay grey, so a stop here leaves a mixed picture.
      if (StopAsked(job)) return 1;
    }
    GreyRow(rows.GetRow(), width, code);
    ++done;
    if (job && (step == 0 || done % step == 0)) job->SetProgress(double(done) / height);
  } while (rows.Next());
  return 0;
}

LPauseOverlaySource::LPauseOverlaySource(const LVideoSourcePtr& upstream, std::shared_ptr<PauseOverlaySetting> setting)
    : LVideoSourceFilter(upstream), m_setting(std::move(setting)) {}

LPauseOverlaySource* CreatePauseOverlaySource(const LVideoSourcePtr& upstream,
                                              std::shared_ptr<PauseOverlaySetting> setting) {
  return new LPauseOverlaySource(upstream, std::move(setting));
}

bool LPauseOverlaySource::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (StopAsked(owner)) return false;
  // A missing setting counts as switched off.
  if (!m_setting || !m_setting->IsShown()) return m_upstream.ReadFrame(owner, frame, waitMs);
  if (StopAsked(owner)) return false;
  LTextOverlaySourceSettings settings("VideoEffects");
  settings.text = "PAUSED";
  settings.face = "@MS Gothic";
  settings.weight = 200;
  settings.heightPercent = kCaptionHeightPercent;
  settings.textColor = LGuiColor::FromBytes(255, 255, 255);
  settings.horizontalAlign = 1;
  settings.verticalAlign = 1;
  // White letters alone vanish over a white picture: a black outline keeps
  // them readable over any picture (the grey conversion keeps both), about
  // a twentieth of the letters' height wide, never under 6 pixels.
  settings.outline = true;
  settings.outlineColor = LGuiColor::FromBytes(0, 0, 0);
  const LVideoFormat& format = m_upstream.GetFormat();
  settings.outlineScale = OutlineScale(format.IsValid() ? format.GetHeight() : 0);
  auto* caption = new LTextOverlaySource(m_upstream, settings);
  // The caption source serves this one frame. Nothing here deletes it, so the holder has to exist
  // before the first return.
  const LVideoSourcePtr holder(caption);
  caption->ChangeSettings([](LTextOverlaySourceSettings& s) { s.text = "PAUSED"; });
  if (!holder.ReadFrame(owner, frame, 10000)) return false;
  // The frame already holds a captioned picture, so a stop here or during the conversion still
  // counts as a frame read, though it may be coloured or partly grey.
  if (!StopAsked(owner)) (void)GreyscaleWithProgress(frame.GetImage(), owner);  // other formats stay captioned
  return true;
}
