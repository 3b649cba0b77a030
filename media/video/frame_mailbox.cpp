#include "media/video/frame_mailbox.h"

#include "core/base/rational.h"

namespace {

// Pictures the display draws as they are: the packed RGB formats and the
// 32-bit format that converts only to itself.
bool DrawsDirectly(const LImageBuffer& image) {
  return !image.IsValid() || image.GetPixelFormat() <= kLPixelFormatOther32;
}

}  // namespace

LVideoFrameMailbox::~LVideoFrameMailbox() { ThreadQueuedNotifyDestroy(); }

void LVideoFrameMailbox::Disable() {
  m_enabled.store(false, std::memory_order_release);
  ThreadQueuedNotifyDestroy();
}

void LVideoFrameMailbox::Put(LImageBuffer& image) {
  if (!IsEnabled()) return;
  if (DrawsDirectly(image)) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_lock);
      image.Swap(m_pending);
      m_pendingNew = true;
    }
    PostQueueNotify();
    return;
  }
  (void)PutCopy(image);
  image.Release();
}

bool LVideoFrameMailbox::PutCopy(const LImageBuffer& image) {
  if (!IsEnabled()) return false;
  // A conversion goes into a picture nobody shows any more, whose store is
  // reused while the size stays, so a steady stream allocates nothing: one
  // an earlier put pushed out untaken, else the one the owner showed before
  // its last take (which TakePending left in the pending slot).
  LImageBuffer copy;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_recycled.IsValid()) {
      copy.Swap(m_recycled);
    } else if (!m_pendingNew) {
      copy.Swap(m_pending);
    }
  }
  if (DrawsDirectly(image)) {
    // A picture of its own format, aspect and layout: copied afresh.
    copy.Release();
    if (image.IsValid() && !copy.CopyFrom(image)) return false;
  } else {
    LImageFormat format(kLPixelFormatBGRA32, image.GetWidth(), image.GetHeight());
    format.SetPixelAspect(image.GetPixelAspect());
    if (!copy.Allocate(format) || !copy.ConvertFrom(image)) return false;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    copy.Swap(m_pending);
    m_pendingNew = true;
    // An untaken picture pushed out is kept for the next conversion.
    if (!m_recycled.IsValid()) copy.Swap(m_recycled);
  }
  PostQueueNotify();
  return true;
}

bool LVideoFrameMailbox::TakePending() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!m_pendingNew) return false;
  m_current.Swap(m_pending);
  m_pendingNew = false;
  return true;
}

bool LVideoFrameMailbox::HasPending() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_pendingNew;
}

bool LVideoFrameMailbox::CopyNewest(LImageBuffer& out) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const LImageBuffer& newest = m_pendingNew ? m_pending : m_current;
  return newest.IsValid() && out.CopyFrom(newest);
}

void LVideoFrameMailbox::ReleasePictures() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_pending.Reset();
  m_pendingNew = false;
  m_recycled.Reset();
  m_current.Reset();
}

LVideoSinkFrameCallback::LVideoSinkFrameCallback(LVideoFrameMailbox* target, const LVideoFormat& format)
    : m_target(target) {
  if (!format.IsValid()) return;
  LVideoFormat square = format;
  const LRational aspect = format.GetDisplayAspectRatio();
  const int height = format.GetHeight();
  int width = format.GetWidth();
  if (aspect.numerator != 0 && aspect.denominator != 0) width = LRationalScaleInt(width, height, aspect);
  square.Set(format.GetPixelFormat(), width, height);
  square.SetSquarePixels();
  square.SetFrameRate(format.GetFrameRate());
  square.SetMaxFrameRate(30.0);
  square.SetMinFrameRate(0.0);
  SetFormat(square);
}

LVideoSinkFrameCallback::~LVideoSinkFrameCallback() { m_target = nullptr; }

bool LVideoSinkFrameCallback::WriteFrame(const LVideoFrame& frame) {
  m_lastFrameTime = frame.GetTime();
  if (m_target == nullptr) return true;
  const LImageBuffer& image = frame.GetImage();
  if (DrawsDirectly(image) && image.IsValid()) {
    // The frame stays its producer's: its pixels go into the spare picture
    // (whose store is reused while the size stays), which is then swapped in.
    if (m_spare.CopyFrom(image)) m_target->Put(m_spare);
    return true;
  }
  (void)m_target->PutCopy(image);
  return true;
}

void CreateFrameCallbackSink(LVideoSinkPtr& out, LVideoFrameMailbox* target, const LVideoFormat& format) {
  out = LVideoSinkPtr(new LVideoSinkFrameCallback(target, format));
}
