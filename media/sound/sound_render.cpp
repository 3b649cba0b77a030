/*
 * Moves sound from a source to a sink in blocks inside a job, after fitting the source to the
 * sink's rate and channels. In both loops a refusing sink ends the job as failed, and a stop
 * request is polled at intervals. One body counts its frames beforehand and reads a batch before
 * writing it, so a read error drops the whole batch. The other measures position and length again
 * in each round, which lets it follow a source that is still growing.
 */
#include "media/sound/sound_render.h"

#include <algorithm>
#include <cstdio>

#include "core/base/memory.h"
#include "core/base/vector.h"
#include "core/files/file.h"
#include "core/text/date_time.h"
#include "core/text/text_conversions.h"
#include "media/sound/crossfade.h"
#include "media/sound/sound_convert.h"
#include "media/sound/sound_limiter.h"
#include "media/sound/sound_samples.h"

namespace {

// The ring of reads and writes: stop is asked whenever the low four bits
// are 0.
struct StopCheck {
  // Wrapping from 255 to 0 keeps the rhythm, because 256 is a multiple of 16. A fresh counter is
  // due at once.
  uint8_t count = 0;
  bool Due() const { return (count & 15) == 0; }
};

// Keeps the sink referenced until the job returns, by whichever path, so the raw pointer from the
// parameters stays valid during the loop.
class SinkReference {
 public:
  explicit SinkReference(LSoundSinkBase* sink) : m_handle(sink) {}
  LSoundSinkBase* operator->() const { return m_handle.Get(); }
  LSoundSinkBase* Get() const { return m_handle.Get(); }

 private:
  LSoundSink m_handle;
};

// The pass buffer: ten blocks when memory allows, else one.
class PassBuffer {
 public:
  PassBuffer(int channels) {
    const uint64_t blockSamples = static_cast<uint64_t>(kLSoundBlockFrames) * channels;
    m_large = static_cast<float*>(LMemoryLargeArrayNew(blockSamples * kLSoundRenderPassBlocks * sizeof(float)));
    if (m_large) {
      m_blocks = kLSoundRenderPassBlocks;
    } else if (m_small.Allocate(blockSamples)) {
      m_blocks = 1;
    }
  }
  ~PassBuffer() { LMemoryLargeArrayDelete(m_large); }
  float* Get() { return m_large ? m_large : m_small.data; }
  int GetBlocks() const { return m_blocks; }

 private:
  float* m_large = nullptr;
  LArray<float> m_small;
  // Stays 0 when both allocations fail, which is how the caller learns that Get() has no buffer to
  // offer.
  int m_blocks = 0;
};

}  // namespace

int LSoundRenderToSink(LProcessInterface* job, const LSoundRenderToSinkParams& params) {
  LProcessInterfaceVoid none;
  if (!job) job = &none;
  job->SetStatus(params.title ? params.title : "", 0);
  job->SetStatus("Please wait...", 1);
  job->SetProgress(0.0);
  if (job->IsToStop()) return LProcessResultStopped;
  SinkReference sink(params.sink ? params.sink : LSoundSinkNull::GetShared());
  LSoundSource source = params.source;
  if (source->GetError() != LSoundErrorNone || sink->IsRefusing()) return LProcessResultFailed;
  if (source->GetPosition() >= source->GetLength()) return LProcessResultDone;

  LSoundSourceConvertFormat(sink->GetSampleRate(), sink->GetChannels(), source);
  // Counted after the conversion, so that the frames are the sink's.
  const int64_t frames = source->GetLength() - source->GetPosition();
  // A short remainder can shrink to nothing at a lower rate. Past this line frames is at least 1,
  // which the progress division relies on.
  if (frames <= 0) return LProcessResultDone;
  if (params.limit && source->GetPeakBound() > kLSoundPCM16Bound)
    LSoundSourceLimitAmplitude(kLSoundPCM16Bound).Apply(source, source);
  if (params.crossfade) {
    LSoundCrossfadeStep step(LSoundCrossfadeStep::FadeFramesFor(sink->GetSampleRate(), frames), params.secondSource);
    step.m_renderFrames = frames;
    step.m_enabled = false;
    step.m_common = 0;
    step.Apply(source, source);
  }

  const int channels = source->GetChannels();
  PassBuffer buffer(channels);
  if (!buffer.GetBlocks()) {
    job->SetError("Not enough memory to render the sound.");
    return LProcessResultFailed;
  }
  StopCheck check;
  int64_t written = 0;
  while (written < frames) {
    if (check.Due() && job->IsToStop()) return LProcessResultStopped;
    int64_t pass = 0;
    // 100000 frames take two passes with the ten-block buffer: 81920 frames, then 18080 read as
    // 8192, 8192 and 1696.
    for (int b = 0; b < buffer.GetBlocks() && written + pass < frames; ++b) {
      const int64_t left = frames - written - pass;
      const int64_t n = left < kLSoundBlockFrames ? left : kLSoundBlockFrames;
      source->Read(buffer.Get() + pass * channels, n);
      // Returning here leaves the pass unwritten, while earlier passes have already reached the
      // sink.
      if (source->GetError() != LSoundErrorNone) return LProcessResultFailed;
      pass += n;
      ++check.count;
      if (check.Due() && job->IsToStop()) return LProcessResultStopped;
    }
    for (int64_t w = 0; w < pass; w += kLSoundBlockFrames) {
      const int64_t n = pass - w < kLSoundBlockFrames ? pass - w : kLSoundBlockFrames;
      sink->Write(buffer.Get() + w * channels, n);
      if (sink->IsRefusing()) return LProcessResultFailed;
      ++check.count;
      // Reads and writes share the counter: after ten reads, the sixteenth operation is the sixth
      // write, so a stop can leave a pass partly delivered.
      if (check.Due() && job->IsToStop()) return LProcessResultStopped;
    }
    written += pass;
    job->SetProgress(static_cast<double>(written) / static_cast<double>(frames));
  }
  return LProcessResultDone;
}

int LSoundRenderWithProgress(LProcessInterface* job, const LSoundRenderWithProgressParams& params) {
  LProcessInterfaceVoid none;
  if (!job) job = &none;
  char title[260];  // 45 characters of up to four bytes each
  LFile::CompactFilePath(title, params.title ? params.title : "", 45);
  job->SetStatus(title, 0);
  job->SetStatus("Please wait...", 1);
  // No reference is taken here, so the caller's handle has to outlive the job.
  LSoundSinkBase* sink = params.sink ? params.sink : LSoundSinkNull::GetShared();
  LSoundSource source = params.source;
  if (source->GetError() != LSoundErrorNone || sink->IsRefusing()) return LProcessResultFailed;

  LSoundSourceConvertFormat(sink->GetSampleRate(), sink->GetChannels(), source);
  LSoundSourceLimitAmplitude(kLSoundPCM16Bound).Apply(source, source);
  // Rewinding after the chain is built sends the seek through the converter and the limiter as
  // well.
  source->SetPosition(0);
  const bool known = params.expectedDurationMs > 0;
  if (known)
    job->SetProgressIndeterminateOff();
  else
    job->SetProgressIndeterminateOn();

  const int channels = source->GetChannels();
  LArray<float> buffer;
  if (!buffer.Allocate(static_cast<uint64_t>(kLSoundBlockFrames) * channels)) {
    job->SetError("Not enough memory to render the sound.");
    return LProcessResultFailed;
  }
  uint32_t lastStatus = 0;
  for (uint64_t round = 1;; ++round) {
    // Waiting rounds count too, so an idle live source is polled for a stop about every 300 ms.
    if (round % 2 == 0 && job->IsToStop()) return LProcessResultStopped;
    const int64_t position = source->GetPosition();
    const int64_t length = source->GetLength();
    const uint32_t now = LGetTickCount();
    // Unsigned subtraction survives a tick counter that wraps: from 0xFFFFFFF0 to 0x100 is 272 ms.
    // The first round reports regardless.
    if (round == 1 || now - lastStatus > kLSoundRenderStatusIntervalMs) {
      lastStatus = now;
      char time[32];
      LFormatTimeHMS(std::max<int64_t>(0, LSamplesToMilliseconds(position, source->GetSampleRate())), time,
                     sizeof time);
      job->SetStatusF(0, "Read %s of %s", time, title);
    }
    const int64_t available = length - position;
    if (available < 1) {
      if (source->IsLive()) {
        source->WaitForData(kLSoundRenderLiveWaitMs);
        continue;
      }
      if (!known) job->SetProgressIndeterminateOff();
      return LProcessResultDone;
    }
    const int64_t n = available < kLSoundBlockFrames ? available : kLSoundBlockFrames;
    source->Read(buffer.data, n);
    sink->Write(buffer.data, n);
    if (sink->IsRefusing()) return LProcessResultFailed;
    // Measured in time on the sink's side: 44100 frames written at 44100 Hz against 2000 ms
    // expected give 0.5.
    if (known)
      job->SetProgress(static_cast<double>(LSamplesToMilliseconds(sink->GetFramesWritten(), sink->GetSampleRate())) /
                       static_cast<double>(params.expectedDurationMs));
  }
}
