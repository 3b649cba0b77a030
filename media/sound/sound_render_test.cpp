/*
 * Checks both render jobs by running them on a real thread, which serves as their job context and
 * records status, progress and result. Sources are generated from functions or constants and sinks
 * collect what they get, so samples, write counts and totals can be compared. Failures and stops
 * are mostly triggered from inside a read or a write, through a source that sets an error or a
 * hook on the sink, which makes the moment repeatable. Several write counts assume that the
 * ten-block buffer was allocated.
 */
#include "media/sound/sound_render.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/files/file.h"
#include "core/threads/thread.h"
#include "media/sound/sound_samples.h"
#include "media/sound/testdata/test_sources.h"

namespace {

// Runs a job body on a worker thread; the thread is the job context and
// keeps what the job reports.
class JobThread : public LThread {
public:
  explicit JobThread(std::function<int(LProcessInterface*)> body) : LThread("render test"), m_body(std::move(body)) {}
  // Waiting in this destructor ends the thread while m_body and the recorded vectors still exist.
  ~JobThread() override { StopAndWait(); }

  int Run() {
    EXPECT_TRUE(Start());
    Join();
    return m_result;
  }

  void SetStatus(const char* text, int line) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status[line & 1].push_back(text);
  }
  void SetProgress(double fraction) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_progress.push_back(fraction);
  }
  void SetProgressIndeterminateOn() override { m_indeterminate.push_back(true); }
  void SetProgressIndeterminateOff() override { m_indeterminate.push_back(false); }

  std::vector<std::string> m_status[2];
  std::vector<double> m_progress;
  std::vector<bool> m_indeterminate;

protected:
  void ThreadProc() override { m_result = m_body(this); }

private:
  std::function<int(LProcessInterface*)> m_body;
  std::mutex m_mutex;
  // Differs from the three job answers, so a body that did not run shows up in the comparison.
  int m_result = -1;
};

// A sink that calls a hook after each write.
class HookSink : public LTestCollectSink {
public:
  HookSink(int rate, uchar channels) : LTestCollectSink(rate, channels) {}
  // The base class records the write first, so a hook comparing m_writes with 5 acts during the
  // fifth write, before the job looks at IsRefusing() or asks for a stop.
  void Write(const float* frames, int64_t count) override {
    LTestCollectSink::Write(frames, count);
    if (m_hook) m_hook(this);
  }
  void Refuse() { m_flags |= LSoundSinkFlagRefuses; }
  std::function<void(HookSink*)> m_hook;
};

// Values run from 0 to 0.4995 and repeat after 1000 frames, staying below the declared bound of
// 0.5. Channels differ by 0.0015 except where the modulo wraps, so swapped or shifted samples are
// noticed.
float Ramp(int64_t f, int c) { return static_cast<float>((f * 7 + c * 3) % 1000) / 2000.0f; }

TEST(SoundRender, ToSinkInTwoPasses) {
  LSoundSource source(new LTestFunctionSource(44100, 2, 100000, Ramp, 0.5f));
  LSoundSink sink(new HookSink(44100, 2));
  auto* collect = static_cast<HookSink*>(sink.Get());
  LSoundRenderToSinkParams params;
  params.title = "Caching sound";
  params.source = source;
  params.sink = sink.Get();
  params.limit = true;  // peak bound 0.5: no limiter
  JobThread job([&](LProcessInterface* p) { return LSoundRenderToSink(p, params); });
  EXPECT_EQ(job.Run(), 0);
  // One value comes from the reset at the start and one from each pass: 81920 / 100000 is 0.8192.
  ASSERT_EQ(job.m_progress.size(), 3u);
  EXPECT_EQ(job.m_progress[0], 0.0);
  EXPECT_DOUBLE_EQ(job.m_progress[1], 0.8192);
  EXPECT_EQ(job.m_progress[2], 1.0);
  ASSERT_EQ(job.m_status[0].size(), 1u);
  EXPECT_EQ(job.m_status[0][0], "Caching sound");
  EXPECT_EQ(job.m_status[1][0], "Please wait...");
  EXPECT_EQ(collect->GetFramesWritten(), 100000);
  EXPECT_EQ(collect->m_largestWrite, 8192);
  // Ten full blocks make up the first pass; the 18080 frames that remain need three writes.
  EXPECT_EQ(collect->m_writes, 10 + 3);
  for (int64_t f = 0; f < 100000; f += 997) ASSERT_EQ(collect->m_data[f * 2 + 1], Ramp(f, 1)) << f;
  EXPECT_EQ(sink->GetRefCount(), 1);  // the job's reference is gone
}

TEST(SoundRender, ToSinkRendersFromThePosition) {
  LSoundSource source(new LTestFunctionSource(44100, 1, 1000, Ramp, 0.5f));
  source->SetPosition(1000);
  LSoundSink sink(new HookSink(44100, 1));
  LSoundRenderToSinkParams params;
  params.source = source;
  params.sink = sink.Get();
  JobThread job([&](LProcessInterface* p) { return LSoundRenderToSink(p, params); });
  EXPECT_EQ(job.Run(), 0);
  EXPECT_EQ(sink->GetFramesWritten(), 0);

  // Both handles refer to the same source object, so params needs no update. Frames 600 to 999
  // remain.
  source->SetPosition(600);
  JobThread rest([&](LProcessInterface* p) { return LSoundRenderToSink(p, params); });
  EXPECT_EQ(rest.Run(), 0);
  EXPECT_EQ(sink->GetFramesWritten(), 400);
  // Index 0 also shows that the first run left no data: Ramp(600, 0) is 200 / 2000 = 0.1.
  EXPECT_EQ(static_cast<HookSink*>(sink.Get())->m_data[0], Ramp(600, 0));
}

TEST(SoundRender, ToSinkConvertsAndLimits) {
  LSoundSource source(new LTestFunctionSource(48000, 1, 48000, [](int64_t f, int) { return f % 2 ? 3.0f : -3.0f; }));
  LSoundSink sink(new HookSink(44100, 2));
  LSoundRenderToSinkParams params;
  params.source = source;
  params.sink = sink.Get();
  params.limit = true;
  JobThread job([&](LProcessInterface* p) { return LSoundRenderToSink(p, params); });
  EXPECT_EQ(job.Run(), 0);
  auto* collect = static_cast<HookSink*>(sink.Get());
  EXPECT_NEAR(static_cast<double>(collect->GetFramesWritten()), 44100.0, 2.0);
  EXPECT_LE(LSoundGetPeak(collect->m_data.data(), collect->GetFramesWritten(), 2), kLSoundPCM16Bound);
}

TEST(SoundRender, ToSinkCrossfadeSpansATenth) {
  LSoundSource source = LTestConstant(44100, 1, 500, 1.0f);
  LSoundSource second = LTestConstant(44100, 1, 500, -1.0f);
  LSoundSink sink(new HookSink(44100, 1));
  LSoundRenderToSinkParams params;
  params.source = source;
  params.sink = sink.Get();
  params.secondSource = second;
  params.crossfade = true;
  JobThread job([&](LProcessInterface* p) { return LSoundRenderToSink(p, params); });
  EXPECT_EQ(job.Run(), 0);
  const std::vector<float>& data = static_cast<HookSink*>(sink.Get())->m_data;
  ASSERT_EQ(data.size(), 500u);
  EXPECT_EQ(data[0], -1.0f);
  // The fade covers 50 of the 500 frames. Halfway, at frame 25, the two constants cancel to 0; at
  // frame 49 the mix is -0.02 + 0.98 = 0.96.
  EXPECT_EQ(data[25], -1.0f * (1.0f - 25 / 50.0f) + 25 / 50.0f);
  EXPECT_EQ(data[49], -1.0f * (1.0f - 49 / 50.0f) + 49 / 50.0f);
  EXPECT_EQ(data[50], 1.0f);
  EXPECT_EQ(data[449], 1.0f);
  // The closing fade starts here with no share of the second source yet, so the value equals the
  // one before it. Its last frame has weight 49/50: -0.98 + 0.02 = -0.96.
  EXPECT_EQ(data[450], 1.0f);
  EXPECT_EQ(data[475], -1.0f * 0.5f + 0.5f);
  EXPECT_LT(data[499], -0.9f);
}

TEST(SoundRender, ToSinkCrossfadeBehindTheLimiter) {
  // Loud sound goes through the limiter first; the fades still sit at both
  // ends of the rendered frames.
  LSoundSource source = LTestConstant(44100, 1, 20000, 4.0f);
  LSoundSource second = LTestConstant(44100, 1, 20000, -0.5f);
  LSoundSink sink(new HookSink(44100, 1));
  LSoundRenderToSinkParams params;
  params.source = source;
  params.sink = sink.Get();
  params.secondSource = second;
  params.crossfade = true;
  params.limit = true;
  JobThread job([&](LProcessInterface* p) { return LSoundRenderToSink(p, params); });
  EXPECT_EQ(job.Run(), 0);
  const std::vector<float>& data = static_cast<HookSink*>(sink.Get())->m_data;
  ASSERT_EQ(data.size(), 20000u);
  EXPECT_EQ(data[0], -0.5f);
  // The closing fade starts at frame 18000. Frame 17998 lies before it and supplies the limited
  // level, taken from the output rather than assumed; it enters with weight 1/2000 against
  // 1999/2000 of the second source.
  EXPECT_EQ(data[19999], -0.5f * (1999 / 2000.0f) + data[19999 - 2000 - 1] * (1 / 2000.0f)) << data[19999];
  EXPECT_LE(LSoundGetPeak(data.data(), 20000, 1), kLSoundPCM16Bound);
}

// Sets an error after some reads.
class FailingSource : public LTestFunctionSource {
public:
  FailingSource() : LTestFunctionSource(44100, 1, 1000000, Ramp, 0.5f) {}
  void Read(float* buffer, int64_t frames) override {
    LTestFunctionSource::Read(buffer, frames);
    if (++m_reads == 3) SetError(LSoundErrorInner);
  }
  int m_reads = 0;
};

TEST(SoundRender, ToSinkFailures) {
  LSoundRenderToSinkParams params;
  LSoundSink sink(new HookSink(44100, 1));
  params.sink = sink.Get();
  // A source that fails while reading: 2, nothing of that pass written.
  params.source = LSoundSource(new FailingSource);
  JobThread reading([&](LProcessInterface* p) { return LSoundRenderToSink(p, params); });
  EXPECT_EQ(reading.Run(), 2);
  // Holds because ten blocks are gathered before the first write. With a one-block buffer, two
  // blocks would have been written before the third read failed.
  EXPECT_EQ(sink->GetFramesWritten(), 0);
  // A source with an error at the start.
  params.source = LSoundSourceNull::Create(LSoundErrorOpen);
  JobThread failed([&](LProcessInterface* p) { return LSoundRenderToSink(p, params); });
  EXPECT_EQ(failed.Run(), 2);
  // A sink that refuses after its fifth write.
  params.source = LSoundSource(new LTestFunctionSource(44100, 1, 1000000, Ramp, 0.5f));
  auto* hook = static_cast<HookSink*>(sink.Get());
  hook->m_hook = [](HookSink* s) {
    if (s->m_writes == 5) s->Refuse();
  };
  JobThread writing([&](LProcessInterface* p) { return LSoundRenderToSink(p, params); });
  EXPECT_EQ(writing.Run(), 2);
  EXPECT_EQ(hook->m_writes, 5);
  // A sink that refuses from the start; and the null sink.
  JobThread refused([&](LProcessInterface* p) { return LSoundRenderToSink(p, params); });
  // The same sink still carries the refusing flag, which ends the job before any read.
  EXPECT_EQ(refused.Run(), 2);
  params.sink = nullptr;
  JobThread none([&](LProcessInterface* p) { return LSoundRenderToSink(p, params); });
  // Without a sink the shared null sink stands in, and it refuses, so the answer is 2 rather than
  // a run that discards its output.
  EXPECT_EQ(none.Run(), 2);
}

TEST(SoundRender, ToSinkStopsAtTheNextCheck) {
  LSoundSource source(new LTestFunctionSource(44100, 1, 10000000, Ramp, 0.5f));
  LSoundSink sink(new HookSink(44100, 1));
  auto* hook = static_cast<HookSink*>(sink.Get());
  LSoundRenderToSinkParams params;
  params.source = source;
  params.sink = sink.Get();
  JobThread* self = nullptr;
  JobThread job([&](LProcessInterface* p) { return LSoundRenderToSink(p, params); });
  self = &job;
  hook->m_hook = [&](HookSink* s) {
    // The hook runs on the worker thread, so the request comes from inside the job at operation
    // 13, three short of the next check.
    if (s->m_writes == 3) self->StopThreadSoon();
  };
  EXPECT_EQ(job.Run(), 1);
  // Checks fall on every sixteenth read or write: reads 1-10, writes 11-20;
  // the 16th operation is the 6th write.
  EXPECT_EQ(hook->m_writes, 6);
  EXPECT_EQ(sink->GetFramesWritten(), 6 * 8192);

  // A stop before the start: 1 without writing.
  JobThread early([&](LProcessInterface* p) {
    // Requested from inside the body, so the thread is already running and the first IsToStop() in
    // the job sees it.
    static_cast<JobThread*>(p)->StopThreadSoon();
    return LSoundRenderToSink(p, params);
  });
  hook->m_hook = nullptr;
  EXPECT_EQ(early.Run(), 1);
  EXPECT_EQ(hook->m_writes, 6);
}

TEST(SoundRender, WithProgressKnownDuration) {
  LSoundSource source(new LTestFunctionSource(22050, 1, 44100, [](int64_t f, int) { return f % 2 ? 2.0f : -2.0f; }));
  // Starting at 1000 would lose about 2000 output frames, far outside the tolerance below.
  source->SetPosition(1000);  // the job starts from 0
  LSoundSink sink(new HookSink(44100, 2));
  LSoundRenderWithProgressParams params;
  params.title = "/home/someone/Recordings/a rather long folder name/take.mov";
  params.source = source;
  params.sink = sink.Get();
  params.expectedDurationMs = 2000;
  JobThread job([&](LProcessInterface* p) { return LSoundRenderWithProgress(p, params); });
  EXPECT_EQ(job.Run(), 0);
  auto* collect = static_cast<HookSink*>(sink.Get());
  EXPECT_NEAR(static_cast<double>(collect->GetFramesWritten()), 88200.0, 4.0);
  EXPECT_LE(LSoundGetPeak(collect->m_data.data(), collect->GetFramesWritten(), 2), kLSoundPCM16Bound);
  ASSERT_FALSE(job.m_progress.empty());
  for (size_t i = 1; i < job.m_progress.size(); ++i) EXPECT_GE(job.m_progress[i], job.m_progress[i - 1]);
  EXPECT_NEAR(job.m_progress.back(), 1.0, 0.001);
  // A known duration switches the indeterminate display off once at the start; the end of the job
  // adds no second call.
  EXPECT_EQ(job.m_indeterminate, std::vector<bool>{false});
  char compact[260];
  LFile::CompactFilePath(compact, params.title, 45);
  EXPECT_EQ(job.m_status[0][0], compact);
  EXPECT_EQ(job.m_status[1][0], "Please wait...");
  EXPECT_EQ(job.m_status[0][1], std::string("Read 0:00:00 of ") + compact);
}

// Live for a while after its frames are read; counts the waits.
class LiveSource : public LTestFunctionSource {
public:
  LiveSource(int64_t length) : LTestFunctionSource(44100, 1, length, Ramp, 0.5f) { SetLive(true); }
  void WaitForData(unsigned ms) override {
    m_waits.push_back(ms);
    usleep(ms * 1000);
    // The job waits here after the frames are used up, so the third wait ends the live state and
    // the following round finds the finite end.
    if (m_waits.size() == 3) SetLive(false);
  }
  std::vector<unsigned> m_waits;
};

TEST(SoundRender, WithProgressWaitsForLiveSource) {
  // The raw pointer stays usable because source holds the object until the test ends. A length of
  // 65 seconds makes the time text cross a minute.
  auto* live = new LiveSource(65 * 44100);
  LSoundSource source(live);
  LSoundSink sink(new HookSink(44100, 1));
  LSoundRenderWithProgressParams params;
  params.title = "Microphone";
  params.source = source;
  params.sink = sink.Get();
  JobThread job([&](LProcessInterface* p) { return LSoundRenderWithProgress(p, params); });
  EXPECT_EQ(job.Run(), 0);
  // Waits begin once 350 reads have taken all 2866500 frames.
  EXPECT_EQ(live->m_waits, (std::vector<unsigned>{150, 150, 150}));
  EXPECT_EQ(sink->GetFramesWritten(), 65 * 44100);
  EXPECT_EQ(job.m_indeterminate, (std::vector<bool>{true, false}));
  EXPECT_TRUE(job.m_progress.empty());
  // 450 ms of waiting pass at least one 200 ms status turn.
  EXPECT_EQ(job.m_status[0].back(), "Read 0:01:05 of Microphone");
}

TEST(SoundRender, WithProgressFailuresAndStop) {
  LSoundRenderWithProgressParams params;
  LSoundSink sink(new HookSink(44100, 1));
  params.sink = sink.Get();
  params.source = LSoundSourceNull::Create(LSoundErrorEncoding);
  // The error is found before the sink is used, so the write count is still 0 for the next job.
  JobThread failed([&](LProcessInterface* p) { return LSoundRenderWithProgress(p, params); });
  EXPECT_EQ(failed.Run(), 2);

  params.source = LSoundSource(new LTestFunctionSource(44100, 1, 1000000, Ramp, 0.5f));
  auto* hook = static_cast<HookSink*>(sink.Get());
  hook->m_hook = [](HookSink* s) {
    if (s->m_writes == 4) s->Refuse();
  };
  JobThread writing([&](LProcessInterface* p) { return LSoundRenderWithProgress(p, params); });
  EXPECT_EQ(writing.Run(), 2);
  EXPECT_EQ(hook->m_writes, 4);

  // The first sink refuses from now on, so the stop case needs another one. The source is reused,
  // since the job rewinds it.
  LSoundSink fresh(new HookSink(44100, 1));
  params.sink = fresh.Get();
  auto* freshHook = static_cast<HookSink*>(fresh.Get());
  JobThread* self = nullptr;
  JobThread stopped([&](LProcessInterface* p) { return LSoundRenderWithProgress(p, params); });
  self = &stopped;
  freshHook->m_hook = [&](HookSink* s) {
    if (s->m_writes == 3) self->StopThreadSoon();
  };
  EXPECT_EQ(stopped.Run(), 1);
  EXPECT_EQ(freshHook->m_writes, 3);  // round 4 is even: stop seen before its read
}

}  // namespace
