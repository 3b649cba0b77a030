/*
 * Finds out on a worker thread whether a capture device would be left without sound, and tells the
 * window if so. The constructor decides from the two monikers what to check and copies them, so
 * the thread works on its own strings. The thread tries the chosen input first, then the server's
 * default source, and posts the command only when neither is usable.
 */
#include "app/main/capture_sound_check.h"

#include <cstdio>
#include <cstring>

#include "gui/window/window.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_selection.h"
#include "media/video/capture_moniker.h"
#include "platform/sys/pulse/pulse.h"

std::string LGetDefaultSoundInputDeviceName() {
  char name[512] = {};
  if (!LPulseGetDefaultSource(name, sizeof(name))) return std::string();
  return name;
}

namespace {

bool IsNotAnInput(const LSoundCaptureDevice& device) {
  return device.IsMixer() || device.IsSystemOutput() || device.IsSpeakers() || device.IsMouseClicks();
}

// A sound input of that name that the server lists now.
bool IsUsableInput(const char* name) {
  if (!name || !name[0]) return false;
  const LSoundInputSelection selection(name, 0);
  char identifier[1024] = {};
  return selection.device >= 0 && selection.GetDeviceName(identifier) && identifier[0] != 0;
}

}  // namespace

LCaptureSoundCheckThread::LCaptureSoundCheckThread(LWindow* window, const char* videoMoniker, const char* soundMoniker)
    : LThread("sound check"), m_window(window) {
  const char* video = videoMoniker ? videoMoniker : "";
  const char* sound = soundMoniker ? soundMoniker : "";
  // Compares the 16 letters of the prefix only, so "KOVScreenCapture:0,0,1920,1080" counts as a
  // screen. A moniker that fits neither branch keeps the default, true.
  if (strncmp(video, "KOVScreenCapture", 16) == 0)
    m_checkVideo = false;
  else if (LMonikerIsCaptureDevice(video) || LIsMuxedCaptureDevice(video))
    m_checkVideo = LMonikerIsCaptureDevice(video);
  m_checkSound = !IsNotAnInput(LSoundCaptureDevice(sound));
  snprintf(m_videoMoniker, sizeof(m_videoMoniker), "%s", video);
  snprintf(m_soundMoniker, sizeof(m_soundMoniker), "%s", sound);
}

// The thread must end here: the base destructor runs after the monikers are gone.
LCaptureSoundCheckThread::~LCaptureSoundCheckThread() { StopAndWait(); }

void LCaptureSoundCheckThread::ThreadProc() {
  if (IsToStop() || !m_checkVideo) return;
  if (m_checkSound && IsUsableInput(m_soundMoniker)) return;
  const std::string fallback = LGetDefaultSoundInputDeviceName();
  // The default source can be a sink's monitor, so its kind is tested too.
  if (!fallback.empty() && !IsNotAnInput(LSoundCaptureDevice(fallback.c_str())) && IsUsableInput(fallback.c_str()))
    return;
  if (!m_videoMoniker[0] || IsToStop()) return;
  if (m_window) (void)m_window->PostCommand(kCmdNoCaptureSound);  // a closed window has nobody to tell
  m_posted = true;
}
