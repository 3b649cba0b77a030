// Notification sounds: WAV files of the program's resources named by a
// number ("755.wav" the interval tone, "756.wav" the stop tone, "757.wav" the
// snapshot tone), played to the default output until they end, on the
// calling thread or on a small thread of their own.
#pragma once

#include <functional>

#include "core/threads/thread.h"

// The folder of the sounds: the one set here, else "resources/wav" beside
// the executable, else the source tree's.
void LSetResourceSoundFolder(const char* folder);
void LGetResourceSoundFolder(char* out, unsigned long size);

// How the main thread waits for a sound to end while its events go on
// (the toolkit installs its run-loop wait); without one it blocks.
void LSetResourceSoundMainThreadWait(std::function<void(const std::function<bool()>& done)> wait);

// Plays "<id>.wav" and returns when it has ended; false at once when there
// is no such sound or it cannot be played.
bool LPlayResourceSound(int id);
bool LPlayResourceSoundByName(const char* name);
// The same for any WAV file.
bool LPlayResourceSoundFile(const char* path);

class LPlayResourceSoundThread : public LThread {
 public:
  LPlayResourceSoundThread() : LThread("LPlayResourceSoundThread") {}
  ~LPlayResourceSoundThread() override { StopAndWait(); }

  // Plays the sound on this thread; ignored (false) while a former sound
  // still plays, so that tones never overlap.
  bool Play(int id);

 protected:
  void ThreadProc() override;

 private:
  int m_id = 0;
};
