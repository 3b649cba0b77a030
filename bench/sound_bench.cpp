// Our resamplers (the source-side filter and the sink-side 15-tap one)
// beside libswresample converting 10 s of stereo 48000 -> 44100 Hz
// (interleaved float both), with our vector rows and with the reference rows; and the look-ahead limiter over one second of loud stereo
// at 48000 Hz. After the Google Benchmark table it prints the ratios: ours /
// libswresample, vector / reference rows, and each time as a share of the
// sound's own duration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "media/sound/sound_convert.h"
#include "media/sound/sound_limiter.h"
#include "media/sound/sound_rows.h"
#include "media/sound/sound_sink_convert.h"
#include "bench/bench_ratio.h"

namespace {

// Both rates divide one second into whole frames, so the 10 s come to 480000 frames in and 441000
// out. Reads and writes go in blocks of 4096 frames, and the last block of a run is shorter.
constexpr int kInRate = 48000;
constexpr int kOutRate = 44100;
constexpr int64_t kSeconds = 10;
constexpr int64_t kInFrames = kInRate * kSeconds;
constexpr int64_t kOutFrames = kOutRate * kSeconds;
constexpr int64_t kBlock = 4096;

// 10 s of two sines, left and right, with loud bursts for the limiter.
const std::vector<float>& Input() {
  // Built on the first call and shared by every benchmark afterwards. The reference stays valid
  // until the program ends, which BufferSource relies on.
  static const std::vector<float> input = [] {
    std::vector<float> v(static_cast<size_t>(kInFrames * 2));
    for (int64_t f = 0; f < kInFrames; ++f) {
      // Each step of f / 4800 is 100 ms, so the first 100 ms of every 500 ms is loud: frame 24000
      // gives 5, 5 % 5 is 0, and the level is 3.0. Frame 4800 gives 1 and the level 0.4. The
      // bursts peak well above full scale, the rest stays below it.
      const float level = (f / 4800) % 5 == 0 ? 3.0f : 0.4f;
      v[2 * f] = level * static_cast<float>(std::sin(2 * M_PI * 440.0 * f / kInRate));
      v[2 * f + 1] = level * static_cast<float>(std::sin(2 * M_PI * 1234.0 * f / kInRate));
    }
    return v;
  }();
  return input;
}

// Hands out the prepared buffer.
class BufferSource : public LSoundSourceBase {
public:
  // Keeps a reference, not a copy, so the vector must outlive the source. The samples must be
  // interleaved stereo, as the base is told 2 channels.
  BufferSource(const std::vector<float>& data, int rate) : LSoundSourceBase(rate, 2), m_data(data) {}
  void Read(float* buffer, int64_t frames) override {
    const int64_t total = static_cast<int64_t>(m_data.size() / 2);
    for (int64_t f = 0; f < frames; ++f, ++m_position) {
      // Only the index wraps; m_position keeps counting. A reader that asks for more than the
      // buffer holds gets the sound again from its start, never a short read.
      const int64_t at = m_position % total;
      buffer[2 * f] = m_data[static_cast<size_t>(2 * at)];
      buffer[2 * f + 1] = m_data[static_cast<size_t>(2 * at + 1)];
    }
  }
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override { return static_cast<int64_t>(m_data.size() / 2); }
  void SetPosition(int64_t frame) override { m_position = frame; }

private:
  const std::vector<float>& m_data;
  int64_t m_position = 0;
};

void OursResample(benchmark::State& state, bool vector) {
  // The switch is global and the repetitions of different benchmarks are interleaved, so each run
  // sets the rows it measures and puts them back to true at the end.
  LSoundSetVectorRowsEnabled(vector);
  std::vector<float> out(static_cast<size_t>(kBlock * 2));
  for (auto _ : state) {
    LSoundSource source(new BufferSource(Input(), kInRate));
    // The converter takes the place of the plain source in the same handle, so the reads below
    // count frames at 44100 Hz. Building the chain falls inside the timed loop.
    LSoundSourceConvertFormat(kOutRate, 2, source);
    for (int64_t done = 0; done < kOutFrames; done += kBlock) {
      // 441000 frames take 108 reads: 107 of 4096 and a last one of 2728.
      source->Read(out.data(), std::min(kBlock, kOutFrames - done));
      benchmark::ClobberMemory();
    }
  }
  LSoundSetVectorRowsEnabled(true);
}

void Swresample(benchmark::State& state) {
  const std::vector<float>& input = Input();
  // A block of 4096 frames becomes 4096 * 44100 / 48000 = 3763 frames, rounded down. The 64 extra
  // leave room for rounding and for samples the resampler held back, and the factor 2 is for the
  // channels.
  std::vector<float> out(static_cast<size_t>((kBlock * kOutRate / kInRate + 64) * 2));
  AVChannelLayout stereo;
  av_channel_layout_default(&stereo, 2);
  for (auto _ : state) {
    SwrContext* swr = nullptr;
    // A new context for each iteration starts with no samples from the last one and puts the setup
    // in the time, as in OursResample. The output's layout, format and rate come before the
    // input's.
    if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, kOutRate, &stereo, AV_SAMPLE_FMT_FLT, kInRate, 0,
                            nullptr) < 0 ||
        swr_init(swr) < 0) {
      state.SkipWithError("swr_init failed");
      // The context may exist even though swr_init failed, so it is freed before leaving the loop;
      // swr_free also accepts a null context.
      swr_free(&swr);
      break;
    }
    int64_t made = 0;
    for (int64_t done = 0; done < kInFrames; done += kBlock) {
      const int n = static_cast<int>(std::min(kBlock, kInFrames - done));
      // Interleaved samples count as a single plane, hence arrays of one pointer. The offset is 2
      // * done because done counts frames and the vector holds two floats for each.
      const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(input.data() + 2 * done)};
      uint8_t* o[1] = {reinterpret_cast<uint8_t*>(out.data())};
      const int got = swr_convert(swr, o, static_cast<int>(out.size() / 2), in, n);
      // A negative result is an error code, so only positive counts are added.
      if (got > 0) made += got;
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(made);
    swr_free(&swr);
  }
}

// Takes what the sink-side resampler writes and keeps only a checksum.
class DiscardSink : public LSoundSinkBase {
public:
  DiscardSink(int rate, uchar channels) : LSoundSinkBase(rate, channels, -1) {}
  void Write(const float* frames, int64_t count) override {
    // One sample from each block makes the sum depend on the resampler's output at almost no cost.
    // An empty write must not touch frames[0].
    if (count > 0) m_sum += frames[0];
    m_framesWritten += count;
  }
  float m_sum = 0;
};

// The sink-side resampler (15 taps) fed the same 10 s in blocks.
void OursSinkResample(benchmark::State& state, bool vector) {
  LSoundSetVectorRowsEnabled(vector);
  const std::vector<float>& input = Input();
  for (auto _ : state) {
    // The raw pointer is kept only to read m_sum later; downstream holds the sink, so nothing here
    // deletes it.
    auto* discard = new DiscardSink(kOutRate, 2);
    LSoundSink downstream(discard);
    {
      // The inner block ends this handle before m_sum is read, while downstream still keeps the
      // sink alive. Here the loop counts input frames, since the caller pushes at 48000 Hz.
      LSoundSink resampler = LSoundSinkConvertSampleRate(downstream, kInRate);
      for (int64_t done = 0; done < kInFrames; done += kBlock) {
        resampler->Write(input.data() + 2 * done, std::min(kBlock, kInFrames - done));
      }
    }
    benchmark::DoNotOptimize(discard->m_sum);
  }
  LSoundSetVectorRowsEnabled(true);
}

void Limiter(benchmark::State& state, bool vector) {
  LSoundSetVectorRowsEnabled(vector);
  std::vector<float> out(static_cast<size_t>(kBlock * 2));
  for (auto _ : state) {
    LSoundSource source(new BufferSource(Input(), kInRate));
    // The same handle is input and output, so the reads below go through the limiter, which pulls
    // from the BufferSource.
    LSoundSourceLimitAmplitude(kLSoundPCM16Bound).Apply(source, source);
    // One second is 48000 frames, 12 reads with a last one of 2944. It covers two loud bursts, at
    // 0 and at 0.5 s.
    for (int64_t done = 0; done < kInRate; done += kBlock) {
      source->Read(out.data(), std::min<int64_t>(kBlock, kInRate - done));
      benchmark::ClobberMemory();
    }
  }
  LSoundSetVectorRowsEnabled(true);
}

// Feeding the same second through a plain copy: what the limiter's own work
// costs beyond reading its source.
void CopyOnly(benchmark::State& state) {
  std::vector<float> out(static_cast<size_t>(kBlock * 2));
  for (auto _ : state) {
    LSoundSource source(new BufferSource(Input(), kInRate));
    // Block size and frame count must match those in Limiter, or the ratio of the two times means
    // nothing.
    for (int64_t done = 0; done < kInRate; done += kBlock) {
      source->Read(out.data(), std::min<int64_t>(kBlock, kInRate - done));
      benchmark::ClobberMemory();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Fills the shared buffer now, so that its sines are not computed inside the first timed run.
  Input();
  // The names are also the keys used to look up the times after the run; change them in both
  // places. The printed figures rely on the millisecond unit.
  benchmark::RegisterBenchmark("resample/ours", OursResample, true)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("resample/ours_reference_rows", OursResample, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("resample/swresample", Swresample)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("resample_sink/ours", OursSinkResample, true)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("resample_sink/ours_reference_rows", OursSinkResample, false)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("limiter/ours", Limiter, true)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("limiter/ours_reference_rows", Limiter, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("limiter/source_only", CopyOnly)->Unit(benchmark::kMillisecond);
  // These defaults come before the caller's own arguments, so a flag repeated on the command line
  // is parsed later and wins.
  std::vector<char*> args = {argv[0], const_cast<char*>("--benchmark_repetitions=7"),
                             const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                             const_cast<char*>("--benchmark_min_time=0.2")};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  movra_bench::FastestReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times;
  const double ours = t["resample/ours"], ref = t["resample/ours_reference_rows"], swr = t["resample/swresample"];
  const double lim = t["limiter/ours"], limRef = t["limiter/ours_reference_rows"], copy = t["limiter/source_only"];
  std::printf("\nfastest repetition (vector rows: %s)\n", LSoundCPUHasAVX2() ? "AVX2+FMA" : "none");
  // All three times must be above zero, which keeps the ratios from dividing by zero.
  if (ours > 0 && swr > 0 && ref > 0) {
    std::printf("resample 10 s stereo 48000 -> 44100: ours %.2f ms, reference rows %.2f ms, libswresample %.2f ms\n",
                ours, ref, swr);
    std::printf("  ours / libswresample %.2f, reference rows / libswresample %.2f, vector / reference %.2f\n",
                ours / swr, ref / swr, ours / ref);
    // The sound lasts 10000 ms, so a time of 20 ms would print 0.00200.
    std::printf("  ours as a share of real time %.5f\n", ours / (kSeconds * 1000.0));
  }
  const double sink = t["resample_sink/ours"], sinkRef = t["resample_sink/ours_reference_rows"];
  // The libswresample time serves again as the yardstick, because both convert the same 10 s.
  if (sink > 0 && swr > 0 && sinkRef > 0) {
    std::printf("sink-side resampler (15 taps) 10 s stereo 48000 -> 44100: ours %.2f ms, reference rows %.2f ms\n",
                sink, sinkRef);
    std::printf("  ours / libswresample %.2f, reference rows / libswresample %.2f\n", sink / swr, sinkRef / swr);
  }
  if (lim > 0 && limRef > 0) {
    std::printf("limiter 1 s stereo 48000: ours %.3f ms, reference rows %.3f ms, its source alone %.3f ms\n", lim,
                limRef, copy);
    // The source-only time is not part of the condition above, so its ratio falls back to 0.00
    // when that time is zero. One second is 1000 ms: 0.5 ms gives a share of 0.00050.
    std::printf("  vector / reference %.2f, limiter / source alone %.2f, share of real time %.5f\n", lim / limRef,
                copy > 0 ? lim / copy : 0.0, lim / 1000.0);
  }
  benchmark::Shutdown();
  return 0;
}
