// The check, when the user picks a camera or another capture device, that
// some sound input can be opened for it: a short-lived worker thread looks
// at the chosen sound input and at the system's default input, and posts
// command 2614 (no sound on the external device) to the window when neither
// is there. Screens never ask.
#pragma once

#include <string>

#include "core/threads/thread.h"

class LWindow;

enum : unsigned { kCmdNoCaptureSound = 2614 };

// The name of the system's default sound input (PulseAudio's default
// source); empty when there is none or the server cannot be reached.
std::string LGetDefaultSoundInputDeviceName();

class LCaptureSoundCheckThread : public LThread {
 public:
  // window receives the command (null: nobody is told). videoMoniker is the
  // capture device, soundMoniker the chosen sound input; both are copied.
  LCaptureSoundCheckThread(LWindow* window, const char* videoMoniker, const char* soundMoniker);
  ~LCaptureSoundCheckThread() override;

  bool WillCheckVideo() const { return m_checkVideo; }
  bool WillCheckSound() const { return m_checkSound; }
  // Set when the body posted the command (for the owner's tests).
  bool HasPosted() const { return m_posted; }

 protected:
  void ThreadProc() override;

 private:
  LWindow* m_window;
  bool m_checkVideo = true;
  bool m_checkSound = true;
  bool m_posted = false;
  char m_videoMoniker[260] = {};
  char m_soundMoniker[260] = {};
};
