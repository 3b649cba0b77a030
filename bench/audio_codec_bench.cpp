// Audio codecs beside their reference libraries on the same input:
//  - Layer III decoding of 10 s of stereo 44100 Hz at 128 kbit/s (written by
//    ffmpeg at start) into interleaved float, file reading included, ours
//    and libmpg123;
//  - FLAC encoding of the same 10 s as 16-bit stereo at level 5 in blocks
//    of 4096, ours (vector rows and plain rows) and libFLAC (to memory);
//  - GSM 06.10 encoding and decoding of 10 s of 8000 Hz speech-like sound,
//    ours and libgsm.
// After the Google Benchmark table it prints ours / reference for each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <FLAC/stream_encoder.h>
#include <gsm.h>
#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "codecs/audio/flac_codec.h"
#include "codecs/audio/flac_kernels.h"
#include "codecs/audio/gsm_codec.h"
#include "codecs/audio/mp3_file.h"
#include "codecs/audio/mp3_kernels.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 10;
// Counted per channel: 441000 frames, so interleaved stereo buffers hold twice as many values.
constexpr int kFrames = kRate * kSeconds;

// Set by MakeMP3 before the benchmarks run, read by both Layer III benchmarks and removed at the
// end of main.
std::string g_mp3Path;

// 10 s of tones and noise bursts, left and right, as 16-bit integers.
const std::vector<int32_t>& Music() {
  // Built on the first call and then shared. The benchmarks call this before their timed loop, so
  // making the samples is not measured.
  static const std::vector<int32_t> samples = [] {
    std::vector<int32_t> v(size_t(kFrames) * 2);
    uint32_t noise = 1;
    for (int i = 0; i < kFrames; i++) {
      // A fixed seed and wrapping unsigned arithmetic give the same noise in each run, which keeps
      // times and sizes comparable.
      noise = noise * 1664525u + 1013904223u;
      // The upper 16 bits, taken as signed, are scaled to -1 to 1. 11025 frames are a quarter of a
      // second, and every third quarter is ten times louder than the others.
      const double n = (int32_t(noise) >> 16) / 32768.0 * ((i / 11025) % 3 == 0 ? 0.2 : 0.02);
      // The peak is about 12000 + 30000 * 0.2 = 18000, and 12000 on the right, so both channels
      // stay within 16 bits without clipping.
      v[size_t(2 * i)] = int32_t(12000 * std::sin(2 * M_PI * 440 * i / kRate) + 30000 * n);
      v[size_t(2 * i + 1)] = int32_t(9000 * std::sin(2 * M_PI * 660 * i / kRate) + 3000 * std::sin(0.37 * i));
    }
    return v;
  }();
  return samples;
}

bool MakeMP3() {
  // A writable array, because mkstemps puts the chosen name into it; the 4 passed below is the
  // length of ".mp3".
  char pattern[] = "/tmp/movra-bench-XXXXXX.mp3";
  const int fd = mkstemps(pattern, 4);
  if (fd < 0) return false;
  close(fd);
  g_mp3Path = pattern;
  // The file already exists, so -y is needed to let ffmpeg overwrite it without asking.
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i 'aevalsrc=0.4*sin(2*PI*440*t)+0.1*random(0)|"
      "0.3*sin(2*PI*660*t)+0.05*sin(2*PI*5000*t):s=44100:d=10' -c:a libmp3lame -b:a 128k " +
      g_mp3Path;
  return system(command.c_str()) == 0;
}

void MP3Ours(benchmark::State& state, int level) {
  // The level is a global switch, not part of a decoder, so it is put back to -1 after the loop;
  // otherwise later benchmarks would run with this one's choice.
  LMP3SetSIMDLevel(level);
  std::vector<float> block(4096 * 2);
  for (auto _ : state) {
    LSoundSource source = LMP3FileOpen(g_mp3Path.c_str());
    const int64_t length = source->GetLength();
    // Each read fills the same block of 4096 stereo frames. The last one may ask for more than is
    // left, as the length need not be a multiple of 4096.
    for (int64_t done = 0; done < length; done += 4096) source->Read(block.data(), 4096);
    benchmark::DoNotOptimize(block.data());
  }
  LMP3SetSIMDLevel(-1);
}

void MP3Reference(benchmark::State& state) {
  std::vector<float> block(4096 * 2);
  for (auto _ : state) {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    // All output formats are cleared and one is allowed, so libmpg123 has to deliver stereo float
    // at 44100 Hz like our decoder.
    mpg123_format_none(mh);
    mpg123_format(mh, kRate, MPG123_STEREO, MPG123_ENC_FLOAT_32);
    mpg123_open(mh, g_mp3Path.c_str());
    size_t done = 0;
    for (;;) {
      // The size is in bytes: 8192 floats are 32768 bytes, the same 4096 stereo frames per call as
      // in MP3Ours.
      const int status = mpg123_read(mh, reinterpret_cast<unsigned char*>(block.data()), block.size() * 4, &done);
      // MPG123_NEW_FORMAT announces the stream's format and is not an end; stopping on it would
      // time almost no decoding. The end of the file or an error leaves the loop.
      if (status != MPG123_OK && status != MPG123_NEW_FORMAT) break;
    }
    benchmark::DoNotOptimize(block.data());
    mpg123_close(mh);
    mpg123_delete(mh);
  }
}

void FlacOurs(benchmark::State& state, int level) {
  LFlacSetSIMDLevel(level);
  const std::vector<int32_t>& music = Music();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    LFlacEncoder encoder(2, 16, 5);
    // Clearing keeps the vector's capacity, so later iterations do not pay for its growth again.
    out.clear();
    uint64_t frame = 0;
    // 441000 frames make 107 full blocks and a last one of 2728, numbered 0 to 107.
    for (int at = 0; at < kFrames; at += 4096, frame++)
      encoder.EncodeFrame(music.data() + 2 * at, std::min(4096, kFrames - at), frame, out);
    benchmark::DoNotOptimize(out.data());
  }
  // The size of the last iteration's output, shown beside the time so that a faster run that
  // compresses worse can be noticed.
  state.counters["bytes"] = double(out.size());
  LFlacSetSIMDLevel(-1);
}

FLAC__StreamEncoderWriteStatus CollectBytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                            uint32_t, uint32_t, void* data) {
  // The pointer is the last argument of FLAC__stream_encoder_init_stream, the vector of the
  // running benchmark.
  auto* out = static_cast<std::vector<uint8_t>*>(data);
  out->insert(out->end(), buffer, buffer + bytes);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

void FlacReference(benchmark::State& state) {
  const std::vector<int32_t>& music = Music();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out.clear();
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    // libFLAC accepts these settings only before the init call. They repeat what FlacOurs uses: 2
    // channels, 16 bits, level 5, blocks of 4096.
    FLAC__stream_encoder_set_channels(encoder, 2);
    FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
    FLAC__stream_encoder_set_sample_rate(encoder, kRate);
    FLAC__stream_encoder_set_compression_level(encoder, 5);
    FLAC__stream_encoder_set_blocksize(encoder, 4096);
    // Verification would decode each frame again and add that time to the encoding.
    FLAC__stream_encoder_set_verify(encoder, false);
    if (FLAC__stream_encoder_init_stream(encoder, CollectBytes, nullptr, nullptr, nullptr, &out) !=
            FLAC__STREAM_ENCODER_INIT_STATUS_OK ||
        !FLAC__stream_encoder_process_interleaved(encoder, music.data(), kFrames)) {
      // The message is read from the encoder, so it has to be printed before the encoder is
      // deleted.
      std::fprintf(stderr, "libFLAC: %s\n", FLAC__stream_encoder_get_resolved_state_string(encoder));
      state.SkipWithError("libFLAC refused the input");
      FLAC__stream_encoder_delete(encoder);
      break;
    }
    // Writes out the last, partly filled block; without it the output would be short.
    FLAC__stream_encoder_finish(encoder);
    FLAC__stream_encoder_delete(encoder);
    benchmark::DoNotOptimize(out.data());
  }
  // This count includes the stream marker and metadata that libFLAC sends to the callback before
  // the frames.
  state.counters["bytes"] = double(out.size());
}

// 10 s at 8000 Hz: a voice-like pulse train through a resonance.
const std::vector<int16_t>& Speech() {
  static const std::vector<int16_t> samples = [] {
    std::vector<int16_t> v(8000 * kSeconds);
    double y1 = 0, y2 = 0;
    for (size_t i = 0; i < v.size(); i++) {
      // A pulse every 64 samples is a pitch of 8000 / 64 = 125 Hz.
      const double pulse = i % 64 == 0 ? 8000.0 : 0.0;
      // A two-pole filter that rings near 590 Hz. Its poles have a radius of sqrt(0.8), about
      // 0.89, so each pulse dies away instead of building up.
      const double y = pulse + 1.6 * y1 - 0.8 * y2;
      // y2 must take the old y1 before y1 is replaced.
      y2 = y1, y1 = y;
      // Limited before the cast, because converting an out-of-range double to int16_t is
      // undefined.
      v[i] = int16_t(std::max(-32768.0, std::min(32767.0, y * 0.5)));
    }
    return v;
  }();
  return samples;
}

void GSMEncodeOurs(benchmark::State& state) {
  const std::vector<int16_t>& speech = Speech();
  std::vector<float> in(speech.size());
  // Our encoder takes floats, so the conversion is done ahead of the timed loop and is not
  // counted.
  for (size_t i = 0; i < in.size(); i++) in[i] = speech[i] / 32768.0f;
  LGSMFrame frame;
  uint8_t packed[33];
  for (auto _ : state) {
    // A new encoder for each iteration, as in the libgsm benchmark, so that each pass starts from
    // the same state.
    LGSMEncoder encoder;
    // A GSM frame covers 160 samples, 20 ms at 8000 Hz; the 80000 samples make exactly 500 frames.
    for (size_t at = 0; at + 160 <= in.size(); at += 160) {
      encoder.Encode(in.data() + at, &frame);
      // Packing is timed too, because gsm_encode also delivers the packed 33 bytes.
      LGSMPackFrame(frame, packed);
      benchmark::DoNotOptimize(packed);
    }
  }
}

void GSMEncodeReference(benchmark::State& state) {
  // A copy, because gsm_encode takes a pointer to non-const samples.
  std::vector<int16_t> speech = Speech();
  gsm_frame packed;
  for (auto _ : state) {
    gsm g = gsm_create();
    for (size_t at = 0; at + 160 <= speech.size(); at += 160) {
      gsm_encode(g, speech.data() + at, packed);
      benchmark::DoNotOptimize(packed);
    }
    gsm_destroy(g);
  }
}

// Encodes the speech once with libgsm, so that both decoders work on the same 500 * 33 = 16500
// bytes and ours is not fed by its own encoder.
std::vector<uint8_t> GSMStream() {
  std::vector<uint8_t> bytes;
  gsm g = gsm_create();
  std::vector<int16_t> speech = Speech();
  gsm_frame packed;
  for (size_t at = 0; at + 160 <= speech.size(); at += 160) {
    gsm_encode(g, speech.data() + at, packed);
    bytes.insert(bytes.end(), packed, packed + 33);
  }
  gsm_destroy(g);
  return bytes;
}

void GSMDecodeOurs(benchmark::State& state) {
  const std::vector<uint8_t> bytes = GSMStream();
  float out[160];
  LGSMFrame frame;
  for (auto _ : state) {
    LGSMDecoder decoder;
    for (size_t at = 0; at + 33 <= bytes.size(); at += 33) {
      // Unpacking belongs to the timed work, since gsm_decode starts from packed bytes as well.
      LGSMUnpackFrame(bytes.data() + at, &frame);
      decoder.Decode(frame, out);
      benchmark::DoNotOptimize(out);
    }
  }
}

void GSMDecodeReference(benchmark::State& state) {
  std::vector<uint8_t> bytes = GSMStream();
  gsm_signal out[160];
  for (auto _ : state) {
    gsm g = gsm_create();
    for (size_t at = 0; at + 33 <= bytes.size(); at += 33) {
      gsm_decode(g, bytes.data() + at, out);
      benchmark::DoNotOptimize(out);
    }
    gsm_destroy(g);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!MakeMP3()) {
    std::fprintf(stderr, "ffmpeg could not write the Layer III input\n");
    return 1;
  }
  mpg123_init();
  // These names are the keys by which the ratios at the end look up their times; a name changed in
  // one place only makes its ratio line vanish.
  benchmark::RegisterBenchmark("mp3_decode/ours", MP3Ours, -1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("mp3_decode/ours_reference_rows", MP3Ours, 0)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("mp3_decode/libmpg123", MP3Reference)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("flac_encode5/ours", FlacOurs, -1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("flac_encode5/ours_reference_rows", FlacOurs, 0)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("flac_encode5/libFLAC", FlacReference)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("gsm_encode/ours", GSMEncodeOurs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("gsm_encode/libgsm", GSMEncodeReference)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("gsm_decode/ours", GSMDecodeOurs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("gsm_decode/libgsm", GSMDecodeReference)->Unit(benchmark::kMillisecond);
  // The defaults stand before the user's arguments, so an option given on the command line is
  // parsed later and wins.
  std::vector<char*> args = {argv[0], const_cast<char*>("--benchmark_repetitions=5"),
                             const_cast<char*>("--benchmark_min_time=0.2")};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  movra_bench::FastestReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Removed only after the runs, since each Layer III iteration opens the file again.
  unlink(g_mp3Path.c_str());
  auto& t = reporter.times;
  auto ratio = [&](const char* label, const char* ours, const char* reference) {
    // Looking up a missing name adds a zero, as when a filter leaves a benchmark out; the test
    // then drops the line and avoids a division by zero. A ratio below 1 means that ours is
    // faster.
    if (t[ours] > 0 && t[reference] > 0)
      std::printf("%-40s ours %8.2f ms  reference %8.2f ms  ratio %.2f\n", label, t[ours], t[reference],
                  t[ours] / t[reference]);
  };
  std::printf("\nfastest repetition (Layer III vector rows: %s)\n", LMP3GetKernels().name);
  ratio("Layer III decode 10 s / libmpg123", "mp3_decode/ours", "mp3_decode/libmpg123");
  ratio("  plain rows / libmpg123", "mp3_decode/ours_reference_rows", "mp3_decode/libmpg123");
  ratio("FLAC level 5 encode 10 s / libFLAC", "flac_encode5/ours", "flac_encode5/libFLAC");
  ratio("  plain rows / libFLAC", "flac_encode5/ours_reference_rows", "flac_encode5/libFLAC");
  ratio("GSM encode 10 s / libgsm", "gsm_encode/ours", "gsm_encode/libgsm");
  ratio("GSM decode 10 s / libgsm", "gsm_decode/ours", "gsm_decode/libgsm");
  return 0;
}
