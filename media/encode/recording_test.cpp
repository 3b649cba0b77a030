// Recording the screen of the test X server with the test sound server's
// sine input through the recorder, its capture thread and the encoding
// chain; the files are checked with ffprobe, ffmpeg and PIL.
// test-labels: x11 pulse ffmpeg
// test-shards: 4
#include <gtest/gtest.h>
// After gtest: the X headers define None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/test_support.h"
#include "core/threads/main_queue_poll.h"
#include "core/threads/queued_notify.h"
#include "media/encode/encoding_chain.h"
#include "media/encode/recording_test_support.h"
#include "media/sound/ready_sound.h"
#include "media/video/capture_device_source.h"
#include "media/video/video_recorder.h"
#include "platform/sys/x11/x11_test_util.h"

using namespace movra_testing;

namespace {

class Notes : public LQueuedNotifyDataHandler {
 public:
  ~Notes() override { QueuedNotifyDataHandlerDestroy(); }
  void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long length) override {
    codes.push_back(code);
    if (code == 522) {
      recordingTime = int64_t(length);
      if (firstFrameTick == 0) firstFrameTick = LGetCaptureTickCount() | 1;
    }
    if (code == 524 && data && length == 257) {
      const int8_t level = int8_t(static_cast<const uint8_t*>(data)[1]);
      loudest = std::max(loudest, int(level));
    }
    if (code == 530 && data) texts.push_back(static_cast<const char*>(data));
  }
  bool Has(unsigned code) const { return std::count(codes.begin(), codes.end(), code) > 0; }
  void Clear() {
    codes.clear();
    texts.clear();
    recordingTime = -1;
    firstFrameTick = 0;
    loudest = -128;
  }

  std::vector<unsigned> codes;
  std::vector<std::string> texts;
  int64_t recordingTime = -1;
  uint32_t firstFrameTick = 0;  // when the first picture was reported
  int loudest = -128;
};

// Keeps every sample written, as the sound track of a container would.
class CollectingSoundSink : public LSoundSinkBase {
 public:
  CollectingSoundSink(int rate, uchar channels) : LSoundSinkBase(rate, channels) {}
  void Write(const float* frames, int64_t count) override {
    samples.insert(samples.end(), frames, frames + count * GetChannels());
    m_framesWritten += count;
  }
  std::vector<float> samples;
};

// A live input whose server hands a new stream nothing for its first
// holdMs (a sink that renders seconds ahead does so to a stream on its
// monitor): what the input took meanwhile never reaches the stream, which
// then goes on in its steady blocks.
class LateFirstBlockSound : public LSoundSourceFilter {
 public:
  LateFirstBlockSound(const LSoundSource& inner, uint32_t holdMs)
      : LSoundSourceFilter(inner), m_release(LGetCaptureTickCount() + holdMs) {}
  int64_t GetLength() override { return Released() ? m_inner->GetLength() : m_inner->GetPosition(); }
  void Read(float* buffer, int64_t frames) override { m_inner->Read(buffer, frames); }

 private:
  bool Released() {
    if (m_released) return true;
    if (int32_t(LGetCaptureTickCount() - m_release) < 0) return false;
    m_inner->SetPosition(m_inner->GetLength());
    m_released = true;
    return true;
  }
  const uint32_t m_release;
  bool m_released = false;
};

// Counts the frames the capture took from its source.
class CountingSource : public LVideoSourceFilter {
 public:
  CountingSource(const LVideoSourcePtr& upstream, std::atomic<int>* count)
      : LVideoSourceFilter(upstream), m_count(count) {}
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override {
    if (!ReadUpstream(owner, frame, waitMs)) return false;
    ++*m_count;
    return true;
  }

 private:
  std::atomic<int>* m_count;
};

class ChainHelper : public LVideoRecorderHelper {
 public:
  LVideoSourcePtr BuildVideoChain(const LVideoSourcePtr& source) override {
    if (!countCaptured) return source;
    return LVideoSourcePtr(new CountingSource(source, &captured));
  }
  LSoundSource FilterRecordingSound(const LSoundSource& sound) override {
    if (soundHoldMs == 0 || sound->GetError() != LSoundErrorNone) return sound;
    return LSoundSource(new LateFirstBlockSound(sound, soundHoldMs));
  }
  bool CreateRecordingSink(LProcessInterface* owner, const LVideoFormat& sourceFormat, int sampleRate, uint8_t channels,
                           LVideoSinkPtr* videoSink, LSoundSink* soundSink) override {
    const uint32_t from = LGetCaptureTickCount();
    if (countCaptured) {
      // The encoder opens once the capture has taken a frame (or not at
      // all, when the capture waits for it).
      const double end = SteadySeconds() + 20;
      while (captured.load() == 0 && SteadySeconds() < end) usleep(2000);
      capturedBeforeEncoder = captured.load();
    }
    if (!BuildEncoderSinkChain(owner, sourceFormat, sampleRate, channels, path.c_str(), *videoSink, *soundSink,
                               settings, true))
      return false;
    // An encoder that starts slowly (see slowStartMs).
    while (int32_t(LGetCaptureTickCount() - from) < int32_t(slowStartMs)) usleep(10000);
    sinkMs = LGetCaptureTickCount() - from;
    // A video-only output: the sound is kept here to be measured.
    if (collectSound && soundSink->Get()->IsRefusing() && sampleRate > 0) {
      sound = new CollectingSoundSink(sampleRate, channels);
      keep = sound;
      *soundSink = keep;
    }
    return true;
  }
  VideoOutputSettings settings;
  std::string path;
  bool collectSound = false;
  uint32_t soundHoldMs = 0;  // see LateFirstBlockSound
  // Making the sinks lasts at least this long, as a slow encoder's start.
  uint32_t slowStartMs = 0;
  uint32_t sinkMs = 0;  // how long making the sinks took, by the capture clock
  CollectingSoundSink* sound = nullptr;
  LSoundSink keep;  // holds the sound past the capture's end
  bool countCaptured = false;
  std::atomic<int> captured{0};
  int capturedBeforeEncoder = -1;
};

constexpr int kLeft = 600, kTop = 300, kWidth = 320, kHeight = 240;
constexpr uint32_t kColour = 0x3366CC;  // R 0x33, G 0x66, B 0xCC

std::string ScreenMoniker(int left = kLeft, int top = kTop, int width = kWidth, int height = kHeight,
                          double fps = 30.0) {
  LStringLongTemplate<char> text;
  LFormatScreenCaptureMoniker(&text, LRectangle(left, top, left + width, top + height), 1, 1, width, height, false,
                              fps, false, false, false, false, 0);
  return text.GetText();
}

std::string Probe(const std::string& path, const std::string& entries) {
  std::string out = ReadCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries " + entries +
                                " -of default=noprint_wrappers=1:nokey=1 '" + path + "'");
  out.erase(out.find_last_not_of("\n ") + 1);
  return out;
}

// R,G,B of the middle pixel of decoded frame n.
std::vector<int> MiddlePixel(const std::string& path, int n) {
  const std::string bytes = ReadCommand("ffmpeg -v error -i '" + path + "' -vf 'select=eq(n\\," + std::to_string(n) +
                                        "),format=rgb24,crop=1:1:" + std::to_string(kWidth / 2) + ":" +
                                        std::to_string(kHeight / 2) + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  if (bytes.size() != 3) return {};
  return {uint8_t(bytes[0]), uint8_t(bytes[1]), uint8_t(bytes[2])};
}

// Image durations (ms) of a GIF as PIL reads them.
std::vector<int> GifDurations(const std::string& path) {
  std::istringstream in(
      ReadCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                  "[print(im.seek(i) or im.info['duration']) for i in range(im.n_frames)]\" '" +
                  path + "'"));
  std::vector<int> durations;
  int d = 0;
  while (in >> d) durations.push_back(d);
  return durations;
}

class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_queue.MakeCurrent();
    m_dir = MakeTempFolder("recording");
    m_recorder.SetHelpers(&m_notes, &m_helper);
    m_recorder.SetDevices(LVideoCaptureDevice(ScreenMoniker().c_str(), -1, LAspectRatio()), "movra_test_sine");
  }
  void TearDown() override {
    LReadyRecordingSound::End();
    m_recorder.StopCapture();
    m_queue.RunPending();
    if (!getenv("KEEP")) RemoveTree(m_dir);
    LSetCurrentMainQueue(nullptr);
  }
  // Runs the main queue until the recording time reaches ms (or the capture
  // ended by itself).
  void RecordUntil(int64_t ms) {
    m_queue.RunUntil([&] { return m_notes.recordingTime >= ms || !m_recorder.IsRunning(); }, 30000);
  }
  void Stop() {
    m_recorder.StopCapture();
    m_queue.RunPending();
  }

  LPollMainQueue m_queue;
  std::string m_dir;
  Notes m_notes;
  ChainHelper m_helper;
  MovraVideoRecorder m_recorder;
};

// Milliseconds of the first sound stream, decoded.
double SoundMs(const std::string& path) {
  const std::string out =
      ReadCommand("ffmpeg -v error -i '" + path + "' -map 0:a:0 -ac 1 -ar 48000 -f s16le - | wc -c");
  return atof(out.c_str()) / 2.0 / 48.0;
}

// The pictures' times in ms, in order (presentation times, else decoding
// times where a container keeps only those).
std::vector<double> VideoTimesMs(const std::string& path) {
  std::istringstream in(
      ReadCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,dts_time "
                  "-of csv=p=0 '" +
                  path + "'"));
  std::vector<double> times;
  std::string line;
  while (std::getline(in, line)) {
    const size_t comma = line.find(',');
    std::string field = line.substr(0, comma);
    if (field == "N/A" && comma != std::string::npos) field = line.substr(comma + 1);
    if (field.empty() || field == "N/A") continue;
    times.push_back(atof(field.c_str()) * 1000.0);
  }
  std::sort(times.begin(), times.end());
  return times;
}

// The middle of the gaps between successive pictures.
double MedianIntervalMs(const std::vector<double>& times) {
  std::vector<double> gaps;
  for (size_t i = 1; i < times.size(); i++) gaps.push_back(times[i] - times[i - 1]);
  if (gaps.empty()) return 0.0;
  std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(gaps.size() / 2), gaps.end());
  return gaps[gaps.size() / 2];
}

// Where a stream of a file ends by ffprobe (ms): the latest packet time plus
// that packet's duration (where the container keeps none, the usual distance
// between packets); -1 without packets.
double StreamEndMs(const std::string& path, const char* stream) {
  std::istringstream in(ReadCommand(std::string("ffprobe -v error -select_streams ") + stream +
                                    " -show_entries packet=pts_time,dts_time,duration_time -of csv=p=0 '" + path +
                                    "'"));
  std::vector<double> times;
  double end = -1, last = -1, lastDuration = -1;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    if (fields.size() < 2) continue;
    const std::string& time = fields[0] != "N/A" ? fields[0] : fields[1];
    if (time == "N/A") continue;
    const double ms = atof(time.c_str()) * 1000.0;
    times.push_back(ms);
    const double duration = fields.size() > 2 && fields[2] != "N/A" ? atof(fields[2].c_str()) * 1000.0 : -1;
    if (duration >= 0) end = std::max(end, ms + duration);
    if (ms >= last) {
      last = ms;
      lastDuration = duration;
    }
  }
  if (times.empty()) return -1;
  std::sort(times.begin(), times.end());
  if (lastDuration < 0) end = std::max(end, last + MedianIntervalMs(times));
  return end;
}

// The earliest packet time of a stream by ffprobe (ms); -1 without packets.
double StreamStartMs(const std::string& path, const char* stream) {
  std::istringstream in(ReadCommand(std::string("ffprobe -v error -select_streams ") + stream +
                                    " -show_entries packet=pts_time -of csv=p=0 '" + path + "'"));
  double start = -1;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.find("N/A") != std::string::npos) continue;
    const double ms = atof(line.c_str()) * 1000.0;
    if (start < 0 || ms < start) start = ms;
  }
  return start;
}

// The sound as mono floats: the first channel of what a sink collected.
std::vector<float> FirstChannel(const CollectingSoundSink& sink) {
  std::vector<float> out;
  const int channels = std::max<int>(sink.GetChannels(), 1);
  for (size_t i = 0; i < sink.samples.size(); i += size_t(channels)) out.push_back(sink.samples[i]);
  return out;
}

std::vector<int16_t> ToPCM16(const std::vector<float>& samples) {
  std::vector<int16_t> out;
  for (float v : samples) out.push_back(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)));
  return out;
}

// The 440 Hz tone stands out in the last second of the sound (rate 48 kHz).
void ExpectToneInTheLastSecond(const std::vector<int16_t>& samples) {
  ASSERT_GT(samples.size(), 48000u);
  const std::vector<int16_t> last(samples.end() - 48000, samples.end());
  const double at = TonePower(last, kToneHz, 48000);
  EXPECT_GT(at, 100 * TonePower(last, 330.0, 48000));
  EXPECT_GT(at, 100 * TonePower(last, 550.0, 48000));
  // Heard through the second, not in a part of it: every tenth carries it.
  for (size_t from = 0; from + 4800 <= last.size(); from += 4800) {
    double energy = 0;
    for (size_t i = from; i < from + 4800; i++) energy += double(last[i]) * last[i];
    EXPECT_GT(std::sqrt(energy / 4800), 1000.0) << "silent at " << from << " of the last second";
  }
}

VideoOutputSettings OutputSettings(int format) {
  VideoOutputSettings s;
  s.SetFormat(format, "");
  // The codecs a new output of that format starts with.
  if (format == kLOutputFormatWEBM) {
    s.videoCodec = kLCodecVP8;
    s.audioCodec = kLCodecVorbis;
  }
  if (format == kLOutputFormatOGV) {
    s.videoCodec = kLCodecTheora;
    s.audioCodec = kLCodecVorbis;
  }
  s.realTime = true;
  return s;
}

// One recording of each output format: its pictures, their colour and
// spacing, and its sound against them.
struct FormatCase {
  int format;
  const char* extension;
  const char* soundCodec;  // null: the output takes no sound
  double codecExtraMs;     // the encoder's priming and last-frame padding
  bool endsAgree;          // the streams end within a frame of each other
};

// Failures name the format.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.extension; }

class RecordingFormatTest : public RecordingTest, public ::testing::WithParamInterface<FormatCase> {};

// Three seconds (at two, the sound of FFmpeg's WMA encoder, in whole codec
// frames, ended a few ms short of the margin below).
constexpr int kFormatSeconds = 3;
constexpr int kFormatFrames = 30 * kFormatSeconds;

TEST_P(RecordingFormatTest, ThreeSecondsAtThirtyFramesWithTheMicrophone) {
  LTestColourWindow window(kLeft, kTop, kWidth, kHeight, kColour);
  ASSERT_TRUE(window.IsOpen());
  const FormatCase& c = GetParam();
  m_notes.Clear();
  m_helper.settings = OutputSettings(c.format);
  m_helper.path = m_dir + "/recorded." + c.extension;
  m_helper.collectSound = c.soundCodec == nullptr;
  m_helper.sound = nullptr;
  const double asked = SteadySeconds();
  m_recorder.StartRecording(false, 7, kCaptureSoundOn);
  // The last frame at (kFormatFrames - 1) x 33.3 ms.
  RecordUntil(int64_t(std::lround((kFormatFrames - 1) * 1000.0 / 30.0)));
  ASSERT_TRUE(m_recorder.IsRunning()) << (m_notes.texts.empty() ? "" : m_notes.texts[0]);
  Stop();
  // The capture ran at most this long, by the test's own clock: a busy
  // machine tells the time reached late and stops late, and the recording
  // then goes on past the three seconds.
  const long ranFrames = std::lround((SteadySeconds() - asked) * 30.0) + 1;
  EXPECT_TRUE(m_notes.Has(529));
  EXPECT_FALSE(m_notes.Has(523)) << (m_notes.texts.empty() ? "" : m_notes.texts[0]);

  // At least kFormatFrames points of the 30 fps grid from the first
  // picture to the last (less a few), and no more than the capture ran. The
  // capture keeps to real time: a machine too busy to take every picture
  // skips points (the picture before lasts longer) but never shifts the
  // others, so the pictures keep the 30 fps spacing and the file's span.
  const int frames = atoi(Probe(m_helper.path, "stream=nb_read_frames").c_str());
  const std::vector<double> times = VideoTimesMs(m_helper.path);
  ASSERT_FALSE(times.empty());
  // The points are counted from the file's start, where the sound starts
  // too: a capture thread that a busy machine kept from its first pictures
  // starts them late (the sound before them is kept, and both end together).
  // FFmpeg's sound encoders move their stream's start by their priming, so
  // there the first picture stands for the start.
  const bool soundMarksStart = c.soundCodec && c.codecExtraMs == 0;
  const double origin =
      soundMarksStart ? std::min(times.front(), StreamStartMs(m_helper.path, "a:0")) : times.front();
  const long span = std::lround((times.back() - origin) * 30.0 / 1000.0) + 1;
  EXPECT_GE(span, kFormatFrames - 3) << "first picture " << times.front() - origin << " ms after the start";
  EXPECT_LE(span, ranFrames);
  // A live GIF's coding may not fall half a second behind, so a machine
  // too busy to code each picture in time keeps fewer of them (their
  // durations still add up to the span, checked below); the other
  // formats keep at least two thirds.
  const bool gif = c.format == kLOutputFormatGIF;
  // GIF keeps hundredths: its pictures last 3 or 4 of them.
  if (!gif || frames >= kFormatFrames * 8 / 9) {
    EXPECT_NEAR(MedianIntervalMs(times), 1000.0 / 30.0, 7.0);
  }
  EXPECT_LE(frames, ranFrames);
  EXPECT_GE(frames, gif ? 10 : kFormatFrames * 2 / 3)
      << std::count(m_notes.codes.begin(), m_notes.codes.end(), 522u) << " written";
  const std::vector<int> rgb = MiddlePixel(m_helper.path, frames / 2);
  ASSERT_EQ(rgb.size(), 3u);
  // Lossy encoders and the 4:2:0 colour planes move a colour a little.
  EXPECT_NEAR(rgb[0], 0x33, 8);
  EXPECT_NEAR(rgb[1], 0x66, 8);
  EXPECT_NEAR(rgb[2], 0xCC, 8);
  // The sine input was heard, and the sound lasts what the pictures last.
  EXPECT_GT(m_notes.loudest, -40);
  // The pictures last from the file's start to the end of the last one (one
  // frame after its time, or the stop when that came later).
  double videoMs = times.back() - origin + 1000.0 / 30.0;
  if (c.endsAgree) {
    videoMs = std::max(videoMs, StreamEndMs(m_helper.path, "v:0"));
  } else if (!c.soundCodec) {
    const std::vector<int> durations = GifDurations(m_helper.path);
    videoMs = double(std::accumulate(durations.begin(), durations.end(), 0));
  }
  if (c.soundCodec) {
    const std::string codec = ReadCommand(
        "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name "
        "-of default=noprint_wrappers=1:nokey=1 '" +
        m_helper.path + "'");
    EXPECT_EQ(codec.substr(0, codec.find('\n')), c.soundCodec);
    // Within a frame of the pictures, besides what the sound codec adds.
    const double soundMs = SoundMs(m_helper.path);
    EXPECT_GE(soundMs, videoMs - 34.0);
    EXPECT_LE(soundMs, videoMs + 34.0 + c.codecExtraMs);
    if (c.endsAgree) {
      // The encoder's priming and padding do not make the sound outlast
      // the pictures.
      const double videoEnd = StreamEndMs(m_helper.path, "v:0");
      const double soundEnd = StreamEndMs(m_helper.path, "a:0");
      EXPECT_GT(videoEnd, kFormatSeconds * 1000.0 - 100.0);
      // Within a frame, or within the sound codec's own frame where it
      // codes whole frames the muxer cannot cut (WMA: the last is padded).
      EXPECT_NEAR(soundEnd, videoEnd, std::max(1000.0 / 30.0, c.codecExtraMs));
      // Both start together: the encoder's priming moves neither (where
      // the muxer shifts the pictures by it, the sound's warm-up fills
      // the time before them).
      if (c.codecExtraMs == 0) {
        EXPECT_NEAR(StreamStartMs(m_helper.path, "v:0"), StreamStartMs(m_helper.path, "a:0"), 1.0);
      }
    }
    // The tone goes on to the end (FFmpeg's own sound encoders' priming
    // and padding are left as they are).
    if (c.codecExtraMs == 0) ExpectToneInTheLastSecond(DecodeSound(m_helper.path));
  } else {
    ASSERT_NE(m_helper.sound, nullptr);
    const double soundMs = double(m_helper.sound->GetFramesWritten()) * 1000.0 / m_helper.sound->GetSampleRate();
    EXPECT_NEAR(soundMs, videoMs, 34.0);
    float peak = 0;
    for (float v : m_helper.sound->samples) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);
    if (m_helper.sound->GetSampleRate() == 48000) ExpectToneInTheLastSecond(ToPCM16(FirstChannel(*m_helper.sound)));
    m_helper.keep.Reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordingFormatTest,
                         ::testing::Values(FormatCase{kLOutputFormatMP4, "mp4", "aac", 0, true},
                                           FormatCase{kLOutputFormatMOV, "mov", "aac", 0, true},
                                           FormatCase{kLOutputFormatAVI, "avi", "mp3", 0, true},
                                           FormatCase{kLOutputFormatM2TS, "m2ts", "pcm_bluray", 0, false},
                                           FormatCase{kLOutputFormatMKV, "mkv", "aac", 0, true},
                                           FormatCase{kLOutputFormatFLV, "flv", "aac", 0, true},
                                           FormatCase{kLOutputFormatGIF, "gif", nullptr, 0, false},
                                           // FFmpeg's encoders and muxers.
                                           FormatCase{kLOutputFormatWMV, "wmv", "wmav2", 2048.0 * 1000 / 48000, true},
                                           FormatCase{kLOutputFormatMPG, "mpg", "mp2", 43, false},
                                           FormatCase{kLOutputFormatWEBM, "webm", "vorbis", 53, false}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.extension; });

// A picture with detail over the whole of a 1280 x 720 capture: coloured
// tiles with a fine grid, text-like strokes in each.
std::vector<uint32_t> DetailedPicture(int width, int height) {
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  uint32_t seed = 12345;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const int tile = (y / 48) * 64 + x / 64;
      uint32_t rgb = uint32_t(tile * 2654435761u) & 0xFFFFFF;
      if (x % 64 == 0 || y % 48 == 0) rgb = 0x202020;
      seed = seed * 1103515245u + 12345u;
      if ((y % 48) > 12 && (y % 48) < 20 && (seed >> 16) % 3 == 0) rgb = 0x000000;
      pixels[size_t(y) * size_t(width) + size_t(x)] = rgb;
    }
  return pixels;
}

// A desktop that moves as one does while someone works: the detailed
// picture in window, whose lower half scrolls up four rows every frame
// period as a terminal's text does (new rows of the picture come in at the
// bottom), and a small window gliding across the upper half (the picture is
// put back where it was). Runs on a thread and X connection of its own until
// destroyed.
class MovingDesktop {
 public:
  MovingDesktop(unsigned long window, int left, int top, int width, int height)
      : m_window(window),
        m_left(left),
        m_top(top),
        m_width(width),
        m_height(height),
        m_picture(DetailedPicture(width, height)) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    LTestPutPixels(display, Window(m_window), m_picture.data(), m_width, m_height);
    XCloseDisplay(display);
    m_thread = std::thread([this] { Run(); });
  }
  ~MovingDesktop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  bool IsMoving() const { return m_thread.joinable(); }

 private:
  void Run() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    const int screen = DefaultScreen(display);
    XImage* image =
        XCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)), ZPixmap, 0,
                     reinterpret_cast<char*>(m_picture.data()), unsigned(m_width), unsigned(m_height), 32, 0);
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    attributes.background_pixel = 0xE0E0E0;
    constexpr int kSmall = 160, kStep = 6, kRows = 4;
    const Window small =
        XCreateWindow(display, DefaultRootWindow(display), m_left, m_top + 40, kSmall, kSmall, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    (void)LTestMapRaisedAndWait(display, small);
    GC gc = XCreateGC(display, Window(m_window), 0, nullptr);
    const int half = m_height / 2;
    int x = 0, row = half;
    while (!m_stop && image) {
      // The scrolling half: up by kRows, the picture's next rows below.
      XCopyArea(display, Window(m_window), Window(m_window), gc, 0, half + kRows, unsigned(m_width),
                unsigned(m_height - half - kRows), 0, half);
      XPutImage(display, Window(m_window), gc, image, 0, row, 0, m_height - kRows, unsigned(m_width), kRows);
      row = row + kRows + kRows > m_height ? half : row + kRows;
      // The small window one step on; the picture where it was.
      const int next = x + kStep + kSmall > m_width ? 0 : x + kStep;
      XMoveWindow(display, small, m_left + next, m_top + 40);
      XPutImage(display, Window(m_window), gc, image, x, 40, x, 40, unsigned(std::min(kSmall, m_width - x)),
                unsigned(kSmall));
      x = next;
      XSync(display, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    XFreeGC(display, gc);
    XDestroyWindow(display, small);
    if (image) {
      image->data = nullptr;  // the pixels are m_picture's
      XDestroyImage(image);
    }
    XCloseDisplay(display);
  }

  unsigned long m_window;
  int m_left, m_top, m_width, m_height;
  std::vector<uint32_t> m_picture;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// A live OGV recording at 1280 x 720 and 30 fps of a desktop in motion,
// through the whole chain: Theora pictures and Vorbis sound that decode
// without a complaint, and the 30 fps grid covered from the first picture
// to the last (where a skipped picture's time went is theora_encoder_test's).
// How many of the pictures are coded depends on the processors this test
// shares; that share is a figure of bench/theora_bench, not checked here.
TEST_F(RecordingTest, TheoraAt720pRecordsAMovingDesktop) {
  constexpr int kBigLeft = 100, kBigTop = 100, kBigWidth = 1280, kBigHeight = 720;
  LTestColourWindow window(kBigLeft, kBigTop, kBigWidth, kBigHeight, kColour);
  ASSERT_TRUE(window.IsOpen());
  m_recorder.SetDevices(
      LVideoCaptureDevice(ScreenMoniker(kBigLeft, kBigTop, kBigWidth, kBigHeight).c_str(), -1, LAspectRatio()),
      "movra_test_sine");
  constexpr int kFrames = 30 * 4;
  m_notes.Clear();
  m_helper.settings = OutputSettings(kLOutputFormatOGV);
  m_helper.path = m_dir + "/moving.ogv";
  {
    MovingDesktop desktop(uint32_t(window.GetId()), kBigLeft, kBigTop, kBigWidth, kBigHeight);
    ASSERT_TRUE(desktop.IsMoving());
    m_recorder.StartRecording(false, 7, kCaptureSoundOn);
    RecordUntil(int64_t(std::lround((kFrames - 1) * 1000.0 / 30.0)));
    ASSERT_TRUE(m_recorder.IsRunning()) << (m_notes.texts.empty() ? "" : m_notes.texts[0]);
    Stop();
  }
  EXPECT_FALSE(m_notes.Has(523)) << (m_notes.texts.empty() ? "" : m_notes.texts[0]);
  EXPECT_EQ(Probe(m_helper.path, "stream=codec_name"), "theora");
  EXPECT_EQ(Probe(m_helper.path, "stream=width,height"), "1280\n720");
  EXPECT_EQ(ReadCommand("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name "
                        "-of default=noprint_wrappers=1:nokey=1 '" +
                        m_helper.path + "'"),
            "vorbis\n");
  // Every packet read to the stream's end and every picture decoded
  // without a complaint.
  const int frames = atoi(Probe(m_helper.path, "stream=nb_read_frames").c_str());
  const std::vector<double> times = VideoTimesMs(m_helper.path);
  ASSERT_GE(times.size(), 2u);
  EXPECT_EQ(size_t(frames), times.size());
  // (The sound's first Ogg page may carry a position before 0, which
  // libavformat's demuxer reports whatever stream is decoded: "invalid pts";
  // that is the sound stream's start, not the pictures'.)
  std::istringstream decoded(
      ReadCommand("ffmpeg -nostdin -v error -i '" + m_helper.path + "' -map 0:v -f null - 2>&1"));
  std::string complaints;
  for (std::string line; std::getline(decoded, line);)
    if (line.find("invalid pts -") == std::string::npos && line.find("Last message repeated") == std::string::npos)
      complaints += line + "\n";
  EXPECT_EQ(complaints, "");
  EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + m_helper.path +
                        "' -map 0:v -f framemd5 - 2>/dev/null | grep -c '^0,'"),
            std::to_string(frames) + "\n");
  // The 30 fps grid from the first picture to the last.
  const long span = std::lround((times.back() - times.front()) * 30.0 / 1000.0) + 1;
  EXPECT_GE(span, kFrames - 3);
  RecordProperty("pictures_kept", std::to_string(frames) + " of " + std::to_string(span));
}

TEST_F(RecordingTest, OneWindowIsRecordedAtItsOwnSize) {
  // A window away from the rectangle of the other tests, in another colour.
  LTestColourWindow window(100, 120, 200, 150, 0xC08040);
  ASSERT_TRUE(window.IsOpen());
  LStringLongTemplate<char> moniker;
  LFormatScreenCaptureMoniker(&moniker, LRectangle(), 1, 0, 200, 150, false, 30.0, false, false, false, false,
                              window.GetId());
  m_recorder.SetDevices(LVideoCaptureDevice(moniker.GetText(), -1, LAspectRatio()), "");
  m_helper.settings = OutputSettings(kLOutputFormatGIF);
  m_helper.path = m_dir + "/window.gif";
  m_recorder.StartRecording(false, 8, kCaptureSoundOn);
  RecordUntil(500);
  Stop();
  EXPECT_TRUE(m_notes.Has(529));
  EXPECT_EQ(ReadCommand("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + m_helper.path + "'"),
            "200,150\n");
  const std::string bytes =
      ReadCommand("ffmpeg -v error -i '" + m_helper.path +
                  "' -vf 'select=eq(n\\,5),format=rgb24,crop=1:1:100:75' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  ASSERT_EQ(bytes.size(), 3u);
  EXPECT_EQ(uint8_t(bytes[0]), 0xC0);
  EXPECT_EQ(uint8_t(bytes[1]), 0x80);
  EXPECT_EQ(uint8_t(bytes[2]), 0x40);
}

TEST_F(RecordingTest, PauseAndResumeContinueWithoutAGap) {
  LTestColourWindow window(kLeft, kTop, kWidth, kHeight, kColour);
  m_helper.settings.SetFormat(kLOutputFormatGIF, "VideoOutput");
  m_helper.path = m_dir + "/paused.gif";
  m_helper.collectSound = true;
  const uint32_t startTick = LGetCaptureTickCount();
  m_recorder.StartRecording(false, 3, kCaptureSoundOn);
  RecordUntil(1000);
  const uint32_t pauseTick = LGetCaptureTickCount();
  m_recorder.Pause();
  m_queue.RunUntil([&] { return m_recorder.GetThread()->GetPauseState() == kCapturePaused; }, 5000);
  EXPECT_TRUE(m_recorder.IsPaused());
  EXPECT_FALSE(m_recorder.IsRecording());
  // A second of wall time passes while paused.
  const int64_t atPause = m_notes.recordingTime;
  m_queue.RunUntil([] { return false; }, 1000);
  const uint32_t resumeTick = LGetCaptureTickCount();
  m_recorder.Resume();
  RecordUntil(atPause + 1000);
  EXPECT_FALSE(m_recorder.IsPaused());
  const int64_t recorded = m_notes.recordingTime;
  Stop();
  // The stop writes the pictures captured until it takes effect, which is
  // before it returns.
  const uint32_t stopTick = LGetCaptureTickCount();
  EXPECT_TRUE(m_notes.Has(529));

  const std::vector<int> durations = GifDurations(m_helper.path);
  EXPECT_GT(durations.size(), 40u);
  ASSERT_FALSE(durations.empty());
  int64_t videoMs = 0;
  for (int d : durations) videoMs += d;
  // No image stands for the second of pause. (A loaded machine may drop a
  // few captured frames, so one image can last a few frames.)
  EXPECT_LT(*std::max_element(durations.begin(), durations.end()), 400);
  // The file lasts what was recorded (to the stop; pictures a slow sink
  // had not taken by then lengthen the last one), not the pause.
  EXPECT_GE(double(videoMs), double(recorded + 33) - 40.0);
  EXPECT_LE(double(videoMs), double(int32_t(stopTick - startTick) - int32_t(resumeTick - pauseTick)) + 40.0);
  const double soundMs = double(m_helper.sound->GetFramesWritten()) * 1000.0 / m_helper.sound->GetSampleRate();
  EXPECT_NEAR(soundMs, double(videoMs), 40.0);

  // The steady tone goes on across the pause: no step at the join (a step
  // stands out in the second difference, which for a 440 Hz tone of
  // amplitude A stays below A x (2 pi 440 / 48000)^2) and no silence.
  ASSERT_EQ(m_helper.sound->GetSampleRate(), 48000);
  const std::vector<float> tone = FirstChannel(*m_helper.sound);
  ASSERT_GT(tone.size(), 48000u);
  float amplitude = 0;
  for (float v : tone) amplitude = std::max(amplitude, std::fabs(v));
  ASSERT_GT(amplitude, 0.1f);
  const double smooth = amplitude * std::pow(2 * M_PI * kToneHz / 48000.0, 2);
  // The sound may open with the silence that stands for the time before
  // the input's first block (up to most of a second on a busy server); the tone
  // starts after it, at any phase. The last frame's sound may be made up
  // with silence at the very end.
  size_t lead = 0;
  while (lead < tone.size() && std::fabs(tone[lead]) < 0.05f * amplitude) lead++;
  EXPECT_LT(lead, 48000u) << "the tone starts " << lead << " samples in";
  size_t worst = lead + 1;
  double largest = 0;
  for (size_t i = lead + 1; i + 4800 < tone.size(); i++) {
    const double d = std::fabs(double(tone[i + 1]) - 2.0 * tone[i] + tone[i - 1]);
    if (d > largest) {
      largest = d;
      worst = i;
    }
  }
  EXPECT_LT(largest, 4 * smooth) << "a step at " << worst << " of " << tone.size();
  // Every 10 ms keeps the tone, but for the ends of the file.
  for (size_t from = std::max<size_t>(2400, lead + 480); from + 480 + 4800 <= tone.size(); from += 480) {
    double energy = 0;
    for (size_t i = from; i < from + 480; i++) energy += double(tone[i]) * tone[i];
    EXPECT_GT(std::sqrt(energy / 480), 0.2 * amplitude) << "silent at " << from;
  }
  m_helper.keep.Reset();
}

// The sound input kept open while the program waited ready delivers when
// the capture takes its first picture: the sound begins with the tone,
// however long the sound server takes to hand a new stream its first block
// (no silence stands for sound that was only late).
TEST_F(RecordingTest, SoundKeptReadyBeginsWithTheFirstPicture) {
  LTestColourWindow window(kLeft, kTop, kWidth, kHeight, kColour);
  m_helper.settings.SetFormat(kLOutputFormatGIF, "VideoOutput");
  m_helper.path = m_dir + "/first.gif";
  m_helper.collectSound = true;
  LReadyRecordingSound::Keep("movra_test_sine");
  usleep(1000000);
  m_recorder.StartRecording(false, 13, kCaptureSoundOn);
  RecordUntil(1500);
  Stop();
  ASSERT_NE(m_helper.sound, nullptr);
  ASSERT_EQ(m_helper.sound->GetSampleRate(), 48000);
  const std::vector<float> sound = FirstChannel(*m_helper.sound);
  float amplitude = 0;
  for (float v : sound) amplitude = std::max(amplitude, std::fabs(v));
  ASSERT_GT(amplitude, 0.1f);
  size_t heard = 0;
  while (heard < sound.size() && std::fabs(sound[heard]) < 0.05f * amplitude) heard++;
  // At most one picture's time (the tone begins at any phase).
  EXPECT_LE(double(heard) / 48.0, 1000.0 / 30) << "the sound begins with " << heard << " silent samples";
  m_helper.keep.Reset();
}

TEST_F(RecordingTest, SoundWhoseFirstBlockComesLateStartsWithSilenceAndEndsWithThePictures) {
  LTestColourWindow window(kLeft, kTop, kWidth, kHeight, kColour);
  m_helper.settings.SetFormat(kLOutputFormatGIF, "VideoOutput");
  m_helper.path = m_dir + "/late.gif";
  m_helper.collectSound = true;
  // The input opens at the start (nothing kept ready), and its first block
  // comes a second later still.
  m_helper.soundHoldMs = 1000;
  m_recorder.StartRecording(false, 12, kCaptureSoundOn);
  RecordUntil(3000);
  Stop();
  ASSERT_NE(m_helper.sound, nullptr);
  ASSERT_EQ(m_helper.sound->GetSampleRate(), 48000);
  int64_t videoMs = 0;
  for (int d : GifDurations(m_helper.path)) videoMs += d;
  const std::vector<float> sound = FirstChannel(*m_helper.sound);
  EXPECT_NEAR(double(sound.size()) / 48.0, double(videoMs), 40.0);
  // The time before the first block (the server's start of the stream and
  // the hold) is silence, and the tone comes at its time: not at the start,
  // which would leave the pictures' last second without their sound (made
  // up with silence at the end, or cut off when the recording is killed).
  size_t heard = 0;
  while (heard < sound.size() && std::fabs(sound[heard]) < 0.05f) heard++;
  EXPECT_GE(double(heard) / 48.0, 900.0);
  EXPECT_LE(double(heard) / 48.0, 1900.0);
  ExpectToneInTheLastSecond(ToPCM16(sound));
  m_helper.keep.Reset();
}

TEST_F(RecordingTest, GifLastsWhatWasRecordedAndShowsChangesInTime) {
  // A large picture: each image takes the GIF writer a while, so the
  // capture cannot keep every point of the grid.
  constexpr int kBigWidth = 640, kBigHeight = 360;
  LTestColourWindow window(0, 0, kBigWidth, kBigHeight, 0x3366CC);
  ASSERT_TRUE(window.IsOpen());
  LStringLongTemplate<char> moniker;
  LFormatScreenCaptureMoniker(&moniker, LRectangle(0, 0, kBigWidth, kBigHeight), 1, 1, kBigWidth, kBigHeight, false,
                              30.0, false, false, false, false, 0);
  m_recorder.SetDevices(LVideoCaptureDevice(moniker.GetText(), -1, LAspectRatio()), "");
  m_helper.settings = OutputSettings(kLOutputFormatGIF);
  m_helper.path = m_dir + "/timed.gif";
  const uint32_t startTick = LGetCaptureTickCount();
  m_recorder.StartRecording(false, 10, kCaptureSoundOn);
  RecordUntil(1000);
  // The recording time when the colour changes: the pictures written so far
  // were taken before it.
  const int64_t changedAfter = m_notes.recordingTime;
  const uint32_t changeTick = LGetCaptureTickCount();
  window.SetColour(0xCC3333);
  // Until a picture taken after the change is in the file (a slow sink
  // lags), and at least 4 s.
  RecordUntil(int32_t(changeTick - startTick) + 100);
  m_queue.RunUntil([&] { return int32_t(LGetCaptureTickCount() - startTick) >= 4000; }, 10000);
  ASSERT_TRUE(m_recorder.IsRunning());
  const uint32_t stopTick = LGetCaptureTickCount();
  Stop();
  // The recorder ends the file at the time it handles the stop, which a
  // loaded machine may reach some milliseconds after stopTick.
  const uint32_t stoppedTick = LGetCaptureTickCount();
  EXPECT_TRUE(m_notes.Has(529));
  ASSERT_NE(m_notes.firstFrameTick, 0u);

  const std::vector<int> durations = GifDurations(m_helper.path);
  ASSERT_GT(durations.size(), 3u);
  int64_t total = 0;
  for (int d : durations) total += d;
  // The animation lasts from the first picture to the stop, within one
  // image's delay: pictures the sink was too slow to take lengthen the
  // image before them. (The clock starts between the start and the first
  // picture's report.)
  EXPECT_GE(double(total), double(int32_t(stopTick - m_notes.firstFrameTick)) - 34.0) << durations.size();
  EXPECT_LE(double(total), double(int32_t(stoppedTick - startTick)) + 34.0) << durations.size();
  // The first image in the new colour starts no earlier than the change.
  const std::string middles = ReadCommand("ffmpeg -v error -i '" + m_helper.path +
                                          "' -fps_mode passthrough -vf 'format=rgb24,crop=1:1:320:180' "
                                          "-f rawvideo -pix_fmt rgb24 -");
  ASSERT_EQ(middles.size(), durations.size() * 3);
  int64_t at = 0;
  int64_t changeShown = -1;
  for (size_t i = 0; i < durations.size(); i++) {
    if (uint8_t(middles[i * 3]) > 0x99) {
      changeShown = at;
      break;
    }
    at += durations[i];
  }
  ASSERT_GE(changeShown, 0);
  EXPECT_GE(changeShown, changedAfter);
  // Taken at the latest one image after the change.
  EXPECT_LE(changeShown, int32_t(changeTick - startTick) + *std::max_element(durations.begin(), durations.end()) + 34);
}

// Luma of pixel (x, y) of the file's last picture.
int LastLuma(const std::string& path, int x, int y) {
  const std::string bytes =
      ReadCommand("ffmpeg -v error -sseof -0.3 -i '" + path + "' -vf 'format=gray,crop=1:1:" + std::to_string(x) + ":" +
                  std::to_string(y) + "' -f rawvideo -pix_fmt gray - | tail -c 1");
  return bytes.size() == 1 ? uint8_t(bytes[0]) : -1;
}

// A still screen is handed on as the same picture again for seconds (longer
// than the source keeps a record of its frames); a single pixel drawn by
// another client after that, and another one after a second still spell,
// are in the file.
TEST_F(RecordingTest, OnePixelChangedOnAStillScreenReachesTheFile) {
  LTestColourWindow window(kLeft, kTop, kWidth, kHeight, kColour);
  ASSERT_TRUE(window.IsOpen());
  m_helper.settings = OutputSettings(kLOutputFormatMP4);
  m_helper.path = m_dir + "/pixels.mp4";
  m_recorder.StartRecording(false, 10, kCaptureSoundOn);
  RecordUntil(2500);
  window.DrawPixel(101, 71, 0xFFFFFF);
  RecordUntil(m_notes.recordingTime + 1200);
  window.DrawPixel(251, 181, 0xFFFFFF);
  RecordUntil(m_notes.recordingTime + 1200);
  ASSERT_TRUE(m_recorder.IsRunning());
  Stop();
  // The background's luma is about 100; a white pixel in it stays far
  // brighter after 4:2:0 coding.
  const int background = LastLuma(m_helper.path, 20, 20);
  ASSERT_GT(background, 60);
  ASSERT_LT(background, 140);
  EXPECT_GT(LastLuma(m_helper.path, 101, 71), background + 60);
  EXPECT_GT(LastLuma(m_helper.path, 251, 181), background + 60);
}

TEST_F(RecordingTest, FirstSecondIsAsDenseAsTheRest) {
  LTestColourWindow window(kLeft, kTop, kWidth, kHeight, kColour);
  ASSERT_TRUE(window.IsOpen());
  // The encoders that take longest to start, made slower still: a capture
  // that began before its sinks were made would keep its first pictures and
  // then leave a hole of about the time the making took.
  m_helper.slowStartMs = 1000;
  for (int format : {kLOutputFormatMP4, kLOutputFormatMKV}) {
    SCOPED_TRACE(format);
    m_notes.Clear();
    m_helper.settings = OutputSettings(format);
    m_helper.path = m_dir + "/dense." + m_helper.settings.GetExtension();
    m_recorder.StartRecording(false, 11, kCaptureSoundOn);
    RecordUntil(3000);
    ASSERT_TRUE(m_recorder.IsRunning());
    Stop();
    const std::vector<double> times = VideoTimesMs(m_helper.path);
    ASSERT_GT(times.size(), 30u);
    ASSERT_GE(m_helper.sinkMs, m_helper.slowStartMs);
    // The widest gap between pictures of the first second against those of
    // the rest. A busy machine may skip points of the grid anywhere (a
    // tenth of a second is common under load), so the first second's may
    // outrun the rest's by less than half the sinks' making time, which the
    // hole would last.
    double firstGap = 0, restGap = 0;
    int first = 0;
    for (size_t i = 1; i < times.size(); i++) {
      const double gap = times[i] - times[i - 1];
      if (times[i] - times[0] <= 1000.0) {
        firstGap = std::max(firstGap, gap);
        first++;
      } else {
        restGap = std::max(restGap, gap);
      }
    }
    EXPECT_LT(firstGap, std::max(restGap, 1000.0 / 30.0) + m_helper.sinkMs / 2.0)
        << first << " pictures in the first second; making the sinks took " << m_helper.sinkMs << " ms";
    EXPECT_GE(first, 20);
  }
}

// The capture runs from the moment its source is open: the encoder, which
// takes its time to start, catches up from the queue, and the recording's
// first picture is the one taken at the start.
TEST_F(RecordingTest, TheCaptureStartsBeforeTheEncoderHasOpened) {
  LTestColourWindow window(kLeft, kTop, kWidth, kHeight, kColour);
  ASSERT_TRUE(window.IsOpen());
  m_helper.settings = OutputSettings(kLOutputFormatMP4);
  m_helper.path = m_dir + "/early.mp4";
  m_helper.countCaptured = true;
  m_recorder.StartRecording(false, 12, kCaptureSoundOn);
  RecordUntil(2000);
  ASSERT_TRUE(m_recorder.IsRunning());
  Stop();
  EXPECT_GE(m_helper.capturedBeforeEncoder, 1);
  EXPECT_GT(VideoTimesMs(m_helper.path).size(), 30u);
}

// The preview while recording: frames reach it during the pause, when the
// recording takes none.
class CountingPreview : public LVideoPreviewTarget {
 public:
  class Sink : public LVideoSinkBase {
   public:
    explicit Sink(const LVideoFormat& format, std::atomic<int>* count) : m_count(count) { m_format = format; }
    bool WriteFrame(const LVideoFrame&) override {
      ++*m_count;
      return true;
    }

   private:
    std::atomic<int>* m_count;
  };
  LVideoSinkPtr CreatePreviewSink(const LVideoFormat& format) override {
    return LVideoSinkPtr(new Sink(format, &shown));
  }
  std::atomic<int> shown{0};
};

TEST_F(RecordingTest, PreviewGoesOnDuringThePause) {
  CountingPreview preview;
  m_recorder.SetPreviewWindow(&preview);
  m_helper.settings.SetFormat(kLOutputFormatGIF, "VideoOutput");
  m_helper.path = m_dir + "/preview.gif";
  m_recorder.StartRecording(true, 4, kCaptureSoundOn);
  RecordUntil(300);
  m_recorder.Pause();
  m_queue.RunUntil([&] { return m_recorder.GetThread()->GetPauseState() == kCapturePaused; }, 5000);
  const int64_t atPause = m_notes.recordingTime;
  const int shownAtPause = preview.shown.load();
  m_queue.RunUntil([&] { return preview.shown.load() >= shownAtPause + 10; }, 10000);
  EXPECT_GE(preview.shown.load(), shownAtPause + 10);
  m_queue.RunPending();
  EXPECT_EQ(m_notes.recordingTime, atPause);  // nothing recorded meanwhile
  m_recorder.Resume();
  RecordUntil(atPause + 300);
  Stop();
  EXPECT_TRUE(m_notes.Has(529));
  // About 600 ms at 30 fps: nothing is recorded during the pause (a busy
  // machine may skip a few of the points, never add any).
  const int frames = atoi(Probe(m_helper.path, "stream=nb_read_frames").c_str());
  EXPECT_LE(frames, 22);
  EXPECT_GE(frames, 12);
}

// A resume that comes before the capture has taken the pause (the next
// picture, up to a frame period at a low rate) calls the pause off: the
// recording goes on, never left paused behind a window that says it records.
TEST_F(RecordingTest, ResumeBeforeThePauseTookHoldKeepsRecording) {
  m_recorder.SetDevices(LVideoCaptureDevice(ScreenMoniker(kLeft, kTop, kWidth, kHeight, 2.0).c_str(), -1,
                                            LAspectRatio()),
                        "");
  m_helper.settings = OutputSettings(kLOutputFormatMP4);
  m_helper.path = m_dir + "/quick-pause.mp4";
  m_recorder.StartRecording(false, 9, kCaptureSoundOn);
  RecordUntil(600);
  m_recorder.Pause();
  ASSERT_EQ(m_recorder.GetThread()->GetPauseState(), kCapturePauseRequested);
  m_recorder.Resume();
  EXPECT_FALSE(m_recorder.IsPaused());
  const int64_t atResume = m_notes.recordingTime;
  RecordUntil(atResume + 1500);
  EXPECT_TRUE(m_recorder.IsRecording());
  EXPECT_GE(m_notes.recordingTime, atResume + 1500);
  Stop();
  EXPECT_GE(atof(Probe(m_helper.path, "format=duration").c_str()), 1.9);
}

TEST_F(RecordingTest, DestinationThatCannotBeCreatedFailsAtStart) {
  // Root writes into read-only folders; the kernel's own folder refuses it.
  std::string folder = m_dir + "/locked";
  if (geteuid() == 0) {
    folder = "/sys";
  } else {
    ASSERT_EQ(mkdir(folder.c_str(), 0500), 0);
  }
  // The GIF writer, the own MP4 writer and FFmpeg's muxers.
  for (int format : {kLOutputFormatGIF, kLOutputFormatMP4, kLOutputFormatWMV}) {
    SCOPED_TRACE(format);
    m_notes.Clear();
    m_helper.settings = OutputSettings(format);
    m_helper.path = folder + "/refused." + m_helper.settings.GetExtension();
    m_recorder.StartRecording(false, 5, kCaptureSoundOn);
    m_queue.RunUntil([&] { return !m_recorder.IsRunning(); }, 10000);
    m_queue.RunPending();
    EXPECT_FALSE(m_recorder.IsRunning());
    EXPECT_TRUE(m_notes.Has(523));
    EXPECT_FALSE(m_notes.Has(529));
    EXPECT_FALSE(m_notes.Has(522));
    ASSERT_FALSE(m_notes.texts.empty());
    EXPECT_NE(m_notes.texts[0].find("refused"), std::string::npos) << m_notes.texts[0];
    EXPECT_NE(access(m_helper.path.c_str(), F_OK), 0);
    m_recorder.StopCapture();
  }
}

TEST_F(RecordingTest, FailedWriteEndsTheRecordingWithItsReason) {
  // Every write to /dev/full fails for want of space; the GIF sink's first
  // write comes with the second frame.
  m_helper.settings = OutputSettings(kLOutputFormatGIF);
  m_helper.path = "/dev/full";
  m_recorder.StartRecording(false, 6, kCaptureSoundOn);
  m_queue.RunUntil([&] { return !m_recorder.IsRunning(); }, 10000);
  m_queue.RunPending();
  EXPECT_FALSE(m_recorder.IsRunning());
  EXPECT_TRUE(m_notes.Has(523));
  ASSERT_FALSE(m_notes.texts.empty());
  EXPECT_NE(m_notes.texts[0].find("No space left on device"), std::string::npos) << m_notes.texts[0];
}

TEST_F(RecordingTest, OneCaptureAtATimeAndNoneWithoutHelpers) {
  MovraVideoRecorder bare;
  bare.SetDevices(LVideoCaptureDevice(ScreenMoniker().c_str(), -1, LAspectRatio()), "");
  bare.StartRecording(false, 1, kCaptureSoundOn);
  EXPECT_EQ(bare.GetThread(), nullptr);

  m_helper.settings.SetFormat(kLOutputFormatGIF, "VideoOutput");
  m_helper.path = m_dir + "/once.gif";
  m_recorder.StartRecording(false, 1, kCaptureSoundOn);
  LCaptureThreadBase* first = m_recorder.GetThread();
  ASSERT_NE(first, nullptr);
  m_recorder.StartRecording(false, 2, kCaptureSoundOn);
  m_recorder.StartPreview(2, kCaptureSoundOn);
  EXPECT_EQ(m_recorder.GetThread(), first);
  // A pause asked twice stays one pause.
  m_recorder.Pause();
  m_recorder.Pause();
  EXPECT_NE(m_recorder.GetThread()->GetPauseState(), kCapturePauseRunning);
  Stop();
  EXPECT_EQ(m_recorder.GetThread(), nullptr);
}

TEST_F(RecordingTest, DeviceThatCannotBeOpenedIsReported) {
  m_recorder.SetDevices(LVideoCaptureDevice("No Such Camera", -1, LAspectRatio()), "");
  m_helper.settings.SetFormat(kLOutputFormatGIF, "VideoOutput");
  m_helper.path = m_dir + "/none.gif";
  m_recorder.StartRecording(false, 9, kCaptureSoundOn);
  m_queue.RunUntil([&] { return m_notes.Has(526); }, 10000);
  EXPECT_TRUE(m_notes.Has(525));
  EXPECT_TRUE(m_notes.Has(526));
  Stop();
  EXPECT_FALSE(m_notes.Has(529));
}

}  // namespace
