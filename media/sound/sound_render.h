// Job bodies that pull a sound source to its end and push it into a sink,
// fitting rate, channels and amplitude on the way and reporting through the
// job context. Both answer 0 done, 1 stopped, 2 failed.
#pragma once

#include <cstdint>

#include "core/threads/process_interface.h"
#include "media/sound/sound_sink.h"
#include "media/sound/sound_source.h"

struct LSoundRenderToSinkParams {
  const char* title = "";
  LSoundSource source;
  // A reference is held during the job: the caller keeps its own handle.
  LSoundSinkBase* sink = nullptr;
  LSoundSource secondSource;  // joined at both ends when crossfade is set
  bool crossfade = false;
  bool limit = false;
};

struct LSoundRenderWithProgressParams {
  const char* title = "";
  LSoundSource source;
  LSoundSinkBase* sink = nullptr;
  int64_t expectedDurationMs = 0;  // 0 when unknown
};

// Blocks per pass of LSoundRenderToSink when memory allows.
constexpr int kLSoundRenderPassBlocks = 10;
// Status lines of LSoundRenderWithProgress are at least this far apart.
constexpr uint32_t kLSoundRenderStatusIntervalMs = 200;
// A live source with nothing to read is waited for this long at a time.
constexpr unsigned kLSoundRenderLiveWaitMs = 150;

// Renders the rest of a finite source (its position to its length) in passes
// of up to ten 8192-frame blocks, with the limiter when limit is set and the
// source may exceed 0.9999695, and the crossfade step when crossfade is set.
// Progress after every pass; stop is asked every sixteenth read or write.
int LSoundRenderToSink(LProcessInterface* job, const LSoundRenderToSinkParams& params);

// Reads any source from its start, live ones included, with a "Read %s of
// %s" status at most every 200 ms and progress against the expected
// duration (indeterminate when it is unknown). Stop is asked on every second
// round.
int LSoundRenderWithProgress(LProcessInterface* job, const LSoundRenderWithProgressParams& params);
