/*
 * Paints the timeline on which a start, an end and a marker are set in a video, and a preview of
 * one frame decoded on a separate thread. The timeline keeps start and end as times but the marker
 * as a pixel, and its drags go out through Notify as a pixel plus the control's width. Painting
 * does not read the video, so BuildThumbnails has to run first. For the preview, SetFile comes
 * before ShowFrameAt; the loader decodes, keeps the newest picture behind a lock, and a queued
 * call lets the control fetch it.
 */
#include "gui/paint/trim_controls.h"

#include <QPointF>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/text/playback_time.h"
#include "gui/paint/paint_context.h"
#include "codecs/audio/ffmpeg_indexed_reader.h"
#include "media/image/ops/scale_dispatch.h"
#include "media/video/video_frame.h"

namespace {

LGuiSolidBrush Solid(int r, int g, int b, int a = 255) { return LGuiSolidBrush(LGuiColorAlpha::FromBytes(r, g, b, a)); }

// The ruler's font: made once for the program, at one character height of
// the first timeline that paints (a window's first cell, 17 pixels, when it
// has no window yet).
const LGuiFont& RulerFont(int characterHeight) {
  static LGuiFont font;
  static bool made = false;
  if (!made) {
    font.Create(nullptr, false, false, 400, characterHeight > 0 ? characterHeight : 17);
    made = true;
  }
  return font;
}

}  // namespace

// The count is one more than fits whole, so the row also covers the remainder at the right. For w
// 800, h 176 and a 16:9 format: height 176 / 8 - 2 = 20, width 35 (35.5 cut), count 800 / 35 + 1 =
// 23, covering 805 pixels. An h below 24 leaves no height and gives the default layout.
TrimThumbnailLayout TrimComputeThumbnails(int w, int h, int formatWidth, int formatHeight) {
  TrimThumbnailLayout layout;
  if (w <= 0 || formatWidth <= 0 || formatHeight <= 0) return layout;
  layout.height = h / 8 - 2;
  if (layout.height <= 0) return {};
  layout.width = static_cast<int>(layout.height * (static_cast<double>(formatWidth) / formatHeight));
  if (layout.width <= 0) return {};
  layout.count = w / layout.width + 1;
  return layout;
}

// Multiplies as double, so a long total times x cannot overflow an integer; the result is cut to
// whole units. Total 10000 on 400 pixels puts x 100 at 2500. x is not clamped here: OnMouseMove
// does that first.
int64_t TrimTimelineControl::TimeAt(int64_t total, int width, int x) {
  if (width <= 0) return 0;
  return static_cast<int64_t>(static_cast<double>(total) * x / width);
}

// The inverse of TimeAt, left fractional for the caller to round. Without a duration everything
// lies at pixel 0, which also avoids the division by zero.
double TrimTimelineControl::PixelOf(int64_t total, int width, int64_t time) {
  if (total <= 0) return 0;
  return static_cast<double>(width) * static_cast<double>(time) / static_cast<double>(total);
}

// A handle image that does not load is not an error: OnPaint then draws a plain box in its place.
bool TrimTimelineControl::Create(LWindow* parent, int id) {
  if (!LPaintControl::Create(parent, id)) return false;
  startHandleImage.LoadFromResourceID(632);
  endHandleImage.LoadFromResourceID(634);
  return true;
}

void TrimTimelineControl::SetVideo(LVideoSourceBase* source, const LImageFormat& format, int64_t durationMs) {
  videoSource = source;
  videoFormat = format;
  duration = durationMs;
}

void TrimTimelineControl::BuildThumbnails(int w, int h) {
  // The marker keeps its time when the width changes.
  if (duration > 0 && builtWidth > 0)
    position = static_cast<int>(std::lround(static_cast<double>(position) * w / builtWidth));
  // Recorded even when the thumbnails turn out unchanged, because the next rescale of the marker
  // starts from this width. A marker at 200 of 800 pixels moves to 100 when the width becomes 400.
  builtWidth = w;
  const TrimThumbnailLayout layout = TrimComputeThumbnails(w, h, videoFormat.GetWidth(), videoFormat.GetHeight());
  // Decoding again is slow, so a resize that leaves the layout alone keeps the pictures. With
  // thumbnails 35 pixels wide, all widths from 770 to 804 give 23 of them.
  if (layout.count == thumbnailLayout.count && layout.width == thumbnailLayout.width &&
      layout.height == thumbnailLayout.height && static_cast<int>(thumbnails.size()) == layout.count) {
    return;
  }
  thumbnailLayout = layout;
  thumbnails.clear();
  thumbnails.resize(layout.count);
  // Thumbnail i shows the end of its share of the video: with four of them over 8000 ms the seeks
  // go to 2000, 4000, 6000 and 8000.
  for (int i = 1; i <= layout.count; ++i) {
    LVideoFrame frame;
    bool read = false;
    if (videoSource && videoSource->Seek(duration * i / layout.count))
      read = videoSource->ReadFrame(nullptr, frame, 1000);
    LImageBuffer work;
    if (read && frame.IsValid()) {
      const LImageBuffer& image = frame.GetImage();
      // Converted at the frame's full size first, so that the scaler below has the same pixel
      // format on both sides.
      work.Allocate(LImageFormat(kLPixelFormatBGRA32, image.GetFormat().GetWidth(), image.GetFormat().GetHeight()));
      work.ConvertFrom(image);
    } else {
      work.Allocate(LImageFormat(kLPixelFormatBGRA32, layout.width, layout.height));
      // A frame that cannot be had becomes opaque black, already at thumbnail size, so that one
      // failure does not stop the row.
      work.Fill(0xFF000000u);
    }
    LImageBuffer& thumb = thumbnails[i - 1];
    thumb.Allocate(LImageFormat(kLPixelFormatBGRA32, layout.width, layout.height));
    LImageBufferScaleIntoSmooth(thumb, work);
  }
  Invalidate();
}

// Called before painting and before mouse hits are tested, since times, marker and size may have
// changed in between. The start handle extends right from its time, the end handle left from its
// own, so both lie inside the kept range. With h 140 the band is 40 high at y 100 and a handle 21
// wide; a start at pixel 200 then covers 200 to 221.
void TrimTimelineControl::UpdateHitAreas(int w, int h) {
  const int band = 2 * h / 7, strip = 5 * h / 7;
  const int handleWidth = band * 7 / 13;
  const int startX = static_cast<int>(PixelOf(duration, w, start));
  const int endX = static_cast<int>(PixelOf(duration, w, end)) - 1;
  startHandleRect = {startX, strip, startX + handleWidth, strip + band};
  endHandleRect = {endX - handleWidth, strip, endX, strip + band};
  const int r = std::max(1, DluToPixelsX(1));
  markerRect = {position - r, 0, position + r, h};
  stripRect = {0, 1, w, h};
}

void TrimTimelineControl::OnPaint(LPaintContext& context) {
  const int w = GetWidth(), h = GetHeight();
  context.FillRect(Solid(48, 48, 48), 0, 0, w, h);
  if (!videoFormat.IsValid()) return;
  const int band = 2 * h / 7, strip = 5 * h / 7;
  context.FillRect(Solid(255, 255, 255), 0, 0, w, strip);
  if (!thumbnails.empty() && videoFormat.GetHeight() > 0) {
    // The drawn width follows from the strip's present height, not from the size the thumbnails
    // were built at; DrawImageBuffer is given this size for them.
    const int tw =
        static_cast<int>(static_cast<double>(videoFormat.GetWidth()) / videoFormat.GetHeight() * (strip - 2));
    for (size_t k = 0; k < thumbnails.size() && tw > 0; ++k) {
      if (thumbnails[k].IsValid())
        context.DrawImageBuffer(thumbnails[k], static_cast<float>(k * tw), 1, tw, strip - 2, 1);
    }
  }
  UpdateHitAreas(w, h);
  context.FillRect(Solid(100, 100, 100), 0, strip, w, band);
  context.FillRect(Solid(32, 32, 32), 0, strip + 3 * band / 4, w, band / 4);
  // The ruler: five labelled ticks and 31 small ones.
  context.SetStrokeColor(LGuiColorAlpha::FromBytes(255, 255, 255));
  context.SetLineWidth(1);
  for (int i = 0; i <= 4; ++i) {
    const int x = i * w / 4;
    context.DrawLine(x, strip + 2 * band / 3, x, strip + 2 * band / 3 + band / 4);
  }
  DrawRulerLabels(context, w, strip);
  // Every eighth of these falls on the same x as a major tick.
  for (int i = 1; i <= 31; ++i) {
    const int x = i * w / 32;
    const int y = strip + static_cast<int>(0.7 * band);
    context.DrawLine(x, y, x, y + band / 8);
  }
  // Handles, opaque under the pointer.
  auto drawHandle = [&](const LGuiImage& image, const TrimRect& r, bool over) {
    const float alpha = over ? 1.0f : 0.85f;
    if (image.IsValid()) {
      context.DrawImageInRect(image, r.left, r.top, r.right - r.left, r.bottom - r.top, alpha);
    } else {
      // The box takes the same opacity as the image would: 0.85 becomes 216 of 255.
      context.FillRect(Solid(230, 230, 230, static_cast<int>(alpha * 255)), r.left, r.top, r.right - r.left,
                       r.bottom - r.top);
    }
  };
  drawHandle(startHandleImage, startHandleRect, overStart);
  drawHandle(endHandleImage, endHandleRect, overEnd);
  // The parts outside the kept range are shaded.
  context.FillRect(Solid(0, 0, 0, 125), 0, 0, startHandleRect.left, h - 2);
  // Shading stops at the outer edges of the handles, so they keep their full brightness.
  context.FillRect(Solid(0, 0, 0, 125), endHandleRect.right, 0, w - endHandleRect.right, h - 2);
  // The marker: a red line and a triangle head.
  const int r = markerRect.right - position;
  // Drawn last, so the marker lies over handles and shading, matching OnLButtonDown, where it also
  // wins the press.
  context.FillRect(Solid(255, 0, 0), position - 1, 0, 2, h);
  context.FillTriangle(Solid(255, 0, 0), position - r, 0, position + r, 0, position, r);
}

void TrimTimelineControl::DrawRulerLabels(LPaintContext& context, int w, int top) {
  // The times of the five major ticks at the band's top: the first
  // left-aligned at 0, the last right-aligned at w, the others centred on
  // their ticks. On a control too narrow for all five, a label that would
  // run into one already placed is left out: the ends first, then the
  // middle, then the quarters.
  rulerLabels.clear();
  context.SetFont(RulerFont(DluToPixelsY(1)));
  context.textColour = LGuiColorAlpha::FromBytes(255, 255, 255);
  const LDrawTextFormat measure{0, 0, 0, 0, 0, false, 0};
  const int gap = std::max(1, DluToPixelsX(1));
  TrimRect placed[5];
  bool shown[5] = {};
  char text[5][32];
  for (int i : {0, 4, 2, 1, 3}) {
    // Multiplying before dividing makes the last label exactly the duration; dividing first could
    // lose up to 3 ms.
    FormatPlaybackTime(i * duration / 4, text[i], true);
    float tw = 0, th = 0;
    LMeasureText(context, tw, th, text[i], QRectF(0, 0, 0, 0), measure);
    const int labelWidth = static_cast<int>(std::ceil(tw)), labelHeight = static_cast<int>(std::ceil(th));
    // With w 200 and labels 50 wide, the ends take 0 to 50 and 150 to 200 and the middle 75 to
    // 125. The first quarter would start at 25, inside the first label, and is dropped.
    const int x = i == 0 ? 0 : i == 4 ? w - labelWidth : i * w / 4 - labelWidth / 2;
    const TrimRect r{x, top, x + labelWidth, top + labelHeight};
    bool fits = r.left >= 0 && r.right <= w;
    for (int k = 0; k < 5 && fits; ++k)
      if (shown[k] && r.left < placed[k].right + gap && placed[k].left < r.right + gap) fits = false;
    if (!fits) continue;
    placed[i] = r;
    shown[i] = true;
  }
  // Placing went ends first; drawing goes left to right, so rulerLabels is in order of time.
  for (int i = 0; i < 5; ++i) {
    if (!shown[i]) continue;
    const TrimRect& r = placed[i];
    // One pixel more than measured, so that rounding never clips the last
    // glyph.
    context.DrawText(text[i], static_cast<float>(r.left), static_cast<float>(r.top),
                     static_cast<float>(r.right - r.left + 1), static_cast<float>(r.bottom - r.top), 0, 0, 0, 0);
    rulerLabels.push_back(r);
  }
}

void TrimTimelineControl::OnLButtonDown(int x, int y) {
  if (!videoSource) return;
  UpdateHitAreas(GetWidth(), GetHeight());
  if (!handlesLocked) {
    // The marker is tested first because its rectangle spans the full height and can cover part of
    // a handle.
    bool* drag = markerRect.Contains(x, y)        ? &draggingPosition
                 : startHandleRect.Contains(x, y) ? &draggingStart
                 : endHandleRect.Contains(x, y)   ? &draggingEnd
                                                  : nullptr;
    if (drag) {
      *drag = true;
      m_captured = true;
      SetCapture();
      Invalidate();
      return;
    }
  }
  // Reached with the handles locked, or when the press missed marker and handles: the marker jumps
  // here and no drag begins.
  if (stripRect.Contains(x, y)) {
    position = x;
    Notify(kTrimMessagePosition, x, GetWidth());
  }
}

void TrimTimelineControl::OnMouseMove(int x, int y) {
  if (!videoSource) return;
  const int w = GetWidth();
  UpdateHitAreas(w, GetHeight());
  overStart = startHandleRect.Contains(x, y);
  overEnd = endHandleRect.Contains(x, y);
  overMarker = markerRect.Contains(x, y);
  if (overStart || overEnd || overMarker) LSetHandCursor();
  if (m_captured) {
    // A captured mouse also reports positions outside the control, which would give times before 0
    // or past the duration.
    x = std::clamp(x, 0, w);
    const int64_t t = TimeAt(duration, w, x);
    int32_t message = 0;
    // A handle may not reach the other one; such a move is ignored and the last good time stays.
    // With an end of 5000 in 10000 on 1000 pixels, x 499 sets the start to 4990 and x 500 changes
    // nothing.
    if (draggingStart && t < end) {
      start = t;
      message = kTrimMessageStart;
    } else if (draggingEnd && start < t) {
      end = t;
      message = kTrimMessageEnd;
    }
    if (draggingPosition) {
      position = x;
      Invalidate();
      Notify(kTrimMessagePosition, x, w);
      return;
    }
    Invalidate();
    if (message) Notify(message, x, w);
    return;
  }
  // Not reached during a drag, so hover messages never mix with drag messages. The start handle
  // wins where both overlap.
  if (overStart)
    Notify(kTrimMessageOverStart, 0, 0);
  else if (overEnd)
    Notify(kTrimMessageOverEnd, 0, 0);
}

void TrimTimelineControl::OnLButtonUp(int x, int y) {
  (void)x, (void)y;
  draggingStart = draggingEnd = draggingPosition = false;
  if (m_captured) {
    // Cleared before the capture is released, so whatever the release sets off finds the drag
    // already over.
    m_captured = false;
    Invalidate();
    if (HasCapture()) LReleaseMouseCapture();
  }
  Invalidate();
}

// Finds the largest size of the frame's shape that fits. A frame of 800 by 400 becomes 300 by 150
// in a 300 by 300 control and 200 by 100 in one of 300 by 100. A result of one pixel or less in
// either direction counts as a failure.
bool TrimFitFrame(int controlWidth, int controlHeight, int frameWidth, int frameHeight, int* width, int* height) {
  if (frameWidth <= 0 || frameHeight <= 0) return false;
  const double aspect = static_cast<double>(frameWidth) / frameHeight;
  *width = static_cast<int>(std::min<double>(controlWidth, controlHeight * aspect));
  *height = static_cast<int>(*width / aspect);
  return *width > 1 && *height > 1;
}

TrimFrameLoader::TrimFrameLoader(const char* path, const LVideoIndex* index)
    : LThread("trim frames"), m_path(path ? path : "") {
  // A copy that cannot be had leaves the index empty: the file is then read
  // directly, as without one.
  if (index && index->entries.GetCount() > 0 && m_index.entries.CopyFrom(index->entries))
    m_index.durationMs = index->durationMs;
}

// The thread uses the members of this class, so it has to end before they are destroyed.
TrimFrameLoader::~TrimFrameLoader() { StopAndWait(); }

// One run delivers one frame. The opened video is kept for later runs, while a failed open is
// tried again on the next run.
void TrimFrameLoader::ThreadProc() {
  if (!m_opened && !OpenReader()) return;
  if (IsToStop() || !m_video.Seek(position < 0 ? 0 : position) || !m_video.ReadFrame(this, m_frame, kVideoWaitForever))
    return;
  const LImageBuffer& picture = m_frame.GetImage();
  if (!m_decoded.Allocate(LImageFormat(kLPixelFormatBGRA32, picture.GetWidth(), picture.GetHeight())) ||
      !m_decoded.ConvertFrom(picture))
    return;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Decoding and converting happen outside the lock, so TakeFrame waits for no more than this
    // swap.
    m_latest.Swap(m_decoded);
    m_fresh = true;
  }
  // Runs on the loader's thread, after the lock is released, so the callback may itself call
  // TakeFrame without deadlock.
  if (onLoaded) onLoaded();
}

bool TrimFrameLoader::OpenReader() {
  if (m_index.entries.GetCount() > 0) {
    LVideoSourcePtr indexed;
    CreateIndexedVideoSource(indexed, m_path.c_str(), m_index);
    if (indexed.IsNull() || indexed.HasError()) {
      m_error = "The file holds no video that can be decoded.";
      return false;
    }
    // The reader keeps its own copy of the entries.
    m_index.Reset();
    m_video = indexed;
    m_opened = true;
    return true;
  }
  LCountedPtr<LFFMPEGReader> reader(new LFFMPEGReader);
  if (!reader->Open(m_path.c_str())) {
    m_error = "The file cannot be read: " + m_path;
    return false;
  }
  LVideoSourcePtr video = LFFMPEGInput::OpenVideoStream(LFFMPEGInputHandle(reader.Get()));
  if (video.HasError() || !reader->InitVideoOutputFormat()) {
    m_error = "The file holds no video that can be decoded.";
    return false;
  }
  m_video = video;
  m_opened = true;
  return true;
}

// Hands out a loaded picture once; false means nothing new or a failed copy. The copy is made
// under the lock because the thread may swap m_latest at any moment.
bool TrimFrameLoader::TakeFrame(LImageBuffer& target) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_fresh || !m_latest.IsValid()) return false;
  m_fresh = false;
  if (!target.Allocate(LImageFormat(kLPixelFormatBGRA32, m_latest.GetWidth(), m_latest.GetHeight()))) return false;
  return target.ConvertFrom(m_latest);
}

TrimFramePreviewControl::TrimFramePreviewControl() : m_receiver(new QObject()) {}

TrimFramePreviewControl::~TrimFramePreviewControl() {
  // The order matters: ending the loader first means nobody posts to a dead receiver, and deleting
  // the receiver then drops queued calls that still hold this control's pointer.
  m_loader.reset();
  m_receiver.reset();
}

void TrimFramePreviewControl::SetFile(const char* path, const LVideoIndex* index) {
  m_loader.reset(new TrimFrameLoader(path, index));
  QObject* receiver = m_receiver.get();
  // The callback comes on the loader's thread; the queued call carries the work over to the
  // receiver's thread. A call left over from a replaced loader does no harm, as TakeLoadedFrame
  // asks the current one and finds nothing fresh.
  m_loader->onLoaded = [this, receiver] {
    QMetaObject::invokeMethod(
        receiver, [this] { TakeLoadedFrame(); }, Qt::QueuedConnection);
  };
}

void TrimFramePreviewControl::ShowFrameAt(int64_t position) {
  if (!m_loader) return;
  // The thread reads position without a lock, so it must have ended before the value changes. A
  // request still in progress is given up, and the old picture stays visible until the new one
  // arrives.
  if (m_loader->IsRunning()) m_loader->StopAndWait();
  m_loader->position = position;
  m_loader->Start(LThreadPriorityNormal);
  Invalidate();
}

void TrimFramePreviewControl::TakeLoadedFrame() {
  if (!m_loader || !m_loader->TakeFrame(m_frame)) return;
  ++m_loaded;
  Invalidate();
}

// Shows a given picture without the loader, as a converted copy. A frame still being loaded
// replaces it when it arrives.
bool TrimFramePreviewControl::SetFrame(const LImageBuffer& frame) {
  if (!frame.IsValid()) return false;
  if (!m_frame.Allocate(LImageFormat(kLPixelFormatBGRA32, frame.GetFormat().GetWidth(), frame.GetFormat().GetHeight())))
    return false;
  const bool converted = m_frame.ConvertFrom(frame);
  Invalidate();
  return converted;
}

void TrimFramePreviewControl::OnPaint(LPaintContext& context) {
  const int w = GetWidth(), h = GetHeight();
  context.FillRect(Solid(48, 48, 48), 0, 0, w, h);
  if (!m_frame.IsValid()) return;
  int fw = 0, fh = 0;
  if (!TrimFitFrame(w, h, m_frame.GetFormat().GetWidth(), m_frame.GetFormat().GetHeight(), &fw, &fh)) return;
  if (!m_scaled.IsValid() || m_scaled.GetFormat().GetWidth() != fw || m_scaled.GetFormat().GetHeight() != fh) {
    m_scaled.Allocate(LImageFormat(kLPixelFormatBGRA32, fw, fh));
  }
  // Scaled on each paint, even at an unchanged size, because m_frame may hold a new picture.
  LImageBufferScaleIntoSmooth(m_scaled, m_frame);
  context.DrawImageBuffer(m_scaled, static_cast<float>((w - fw) / 2), static_cast<float>((h - fh) / 2), fw, fh, 1);
}
