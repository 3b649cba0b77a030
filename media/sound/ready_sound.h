// LReadyRecordingSound: the sound inputs of the coming recording, open and
// delivering while the program waits ready.
//
// A sound server hands a new record stream its first block only after tens
// to hundreds of milliseconds; an input opened when Record is given would
// miss what was said right after it. So the program opens the recording
// sound of its next recording ahead (the process's one kept sound), on a
// thread of its own that also keeps only the latest blocks (a short ring),
// and a recording's capture takes it over: cut at its clock's start
// (LSoundInputSource::StartAt), its sound is what the input heard from that
// moment on. Nothing of it is written anywhere while it is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "media/sound/sound_source.h"

// How much of the latest sound the kept input holds, in milliseconds.
constexpr int64_t kLReadySoundRingMs = 500;

class LReadyRecordingSound {
 public:
  // Keeps the recording sound of moniker (a sound moniker,
  // media/sound/sound_selection.h) open: the sound kept for another moniker
  // is ended, the same moniker stays as it is, an empty one keeps nothing.
  // Returns at once; the opening runs on the keeping thread.
  static void Keep(const char* moniker);
  // The same for the moniker resolve gives, called on the keeping thread
  // (a look-up that asks the sound server need not hold its caller up);
  // whatever was kept before is ended.
  static void KeepResolved(std::function<std::string()> resolve);
  // Ends the kept sound (waits for an opening under way).
  static void End();
  // A capture that began at tick (CLOCK_MONOTONIC milliseconds) ahead of
  // its recording will take the kept sound: what the inputs hear from tick
  // on is kept whole until then, not only the ring's latest blocks.
  static void HoldFrom(uint32_t tick);
  // Any thread, without waiting: the loudest sample of each channel the kept
  // sound heard since the previous call (for a level meter); the number of
  // channels written, 0 when nothing is kept and open. A single input's
  // peaks are current; a mix's are those of what the keeping thread read
  // by its last pass (at most a twentieth of a second late).
  static int TakePeaks(float* peaks, int maxChannels);
  // Whether the sound of moniker is kept (opened or opening).
  static bool IsKept(const char* moniker);
  // The kept sound of moniker, taken over by a capture whose clock started at
  // tick (CLOCK_MONOTONIC milliseconds): what the inputs heard before tick is
  // dropped. Waits for an opening under way. False when no sound of that
  // moniker is kept; otherwise *sound is it, *failed tells a moniker that
  // names nothing at all and *delivering whether the inputs delivered by
  // tick (their sound goes on from there without a gap).
  static bool Take(const char* moniker, uint32_t tick, LSoundSource* sound, bool* failed, bool* delivering);
};
