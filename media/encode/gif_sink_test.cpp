#include "media/encode/gif_sink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/test_support.h"

using namespace movra_testing;

namespace {

struct DecodedGif {
  int width = 0, height = 0, loop = -2;
  std::vector<int> durations;
  std::vector<std::vector<uint8_t>> pixels;  // R,G,B per frame
};

// What PIL's decoder makes of the file.
DecodedGif Decode(const std::string& path) {
  DecodedGif gif;
  std::istringstream in(ReadCommand("/usr/bin/python3 testdata/gif_probe.py '" + path + "' 2>/dev/null"));
  std::string word;
  while (in >> word) {
    if (word == "size") {
      in >> gif.width >> gif.height;
    } else if (word == "loop") {
      in >> gif.loop;
    } else if (word == "frame") {
      int duration = 0;
      std::string hex;
      in >> duration >> hex;
      gif.durations.push_back(duration);
      std::vector<uint8_t> bytes(hex.size() / 2);
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(strtoul(hex.substr(i * 2, 2).c_str(), nullptr, 16));
      gif.pixels.push_back(bytes);
    }
  }
  return gif;
}

LVideoFormat Format(int width, int height, double rate) {
  LVideoFormat format;
  format.Set(kLPixelFormatBGRA32, width, height);
  format.SetFrameRate(rate);
  return format;
}

// A frame whose pixel (x, y) is colour(x, y) as B,G,R.
template <typename Colour>
LVideoFrame Frame(int width, int height, int64_t time, Colour colour) {
  LVideoFrame frame;
  EXPECT_TRUE(frame.Allocate(LImageFormat(kLPixelFormatBGRA32, width, height), time, true));
  LImageBuffer& image = frame.GetImage();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.GetWritableData() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < width; ++x) {
      const uint32_t bgr = colour(x, y);
      row[x * 4] = uint8_t(bgr >> 16);
      row[x * 4 + 1] = uint8_t(bgr >> 8);
      row[x * 4 + 2] = uint8_t(bgr);
      row[x * 4 + 3] = 255;
    }
  }
  return frame;
}

// Colours as 0xBBGGRR.
LVideoFrame Solid(int width, int height, int64_t time, uint32_t bgr) {
  return Frame(width, height, time, [&](int, int) { return bgr; });
}

struct GifSinkTest : ::testing::Test {
  std::string dir = MakeTempFolder("gif-sink");
  void TearDown() override { RemoveTree(dir); }
};

TEST_F(GifSinkTest, DelaysFollowFrameTimesAndTheEndTime) {
  struct Case {
    std::vector<int64_t> times;
    int64_t endTime;
    double rate;
    bool loop;
    std::vector<int> durations;
  } cases[] = {
      {{0, 200, 500}, 900, 30, true, {200, 300, 400}},
      {{0, 200, 500}, 0, 10, false, {200, 300, 100}},  // no end time: one frame interval
      {{0, 200, 500}, 0, 0, false, {200, 300}},        // no rate either: the last frame is dropped
      {{0}, 0, 25, false, {40}},
      {{0, 5, 40}, 80, 30, false, {20, 20, 40}},  // never under 2 hundredths; the rest makes up
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir + "/case" + std::to_string(n++) + ".gif";
    {
      LGIFVideoSink sink(Format(8, 6, c.rate), path.c_str(), c.loop);
      ASSERT_FALSE(sink.HasError());
      uint32_t colour = 0x0000FF;
      for (int64_t t : c.times) {
        EXPECT_TRUE(sink.WriteFrame(Solid(8, 6, t, colour)));
        colour <<= 8;
      }
      if (c.endTime) sink.SetEndTime(c.endTime);
      EXPECT_TRUE(sink.Finish());
      EXPECT_EQ(sink.GetLastFrameTime(), c.times.back());
    }
    const DecodedGif gif = Decode(path);
    EXPECT_EQ(gif.durations, c.durations) << path;
    EXPECT_EQ(gif.loop, c.loop ? 0 : -1) << path;
    EXPECT_EQ(gif.width, 8);
    ASSERT_FALSE(gif.pixels.empty());
    // The first frame is pure red.
    EXPECT_EQ(gif.pixels[0][0], 255);
    EXPECT_EQ(gif.pixels[0][1], 0);
    EXPECT_EQ(gif.pixels[0][2], 0);
  }
}

TEST_F(GifSinkTest, FewColoursAreExactManyColoursClose) {
  const int w = 96, h = 64;
  auto gradient = [](int x, int y) { return uint32_t((x * 255 / 95) | (y * 255 / 63) << 8 | ((x + y) & 0xFF) << 16); };
  auto stripes = [](int x, int) { return x % 3 == 0 ? 0x123456u : x % 3 == 1 ? 0xFEDCBAu : 0x00FF00u; };
  const std::string path = dir + "/colours.gif";
  {
    LGIFVideoSink sink(Format(w, h, 30), path.c_str(), true);
    EXPECT_TRUE(sink.WriteFrame(Frame(w, h, 0, stripes)));
    EXPECT_TRUE(sink.WriteFrame(Frame(w, h, 33, gradient)));
    EXPECT_TRUE(sink.Finish());
  }
  const DecodedGif gif = Decode(path);
  ASSERT_EQ(gif.pixels.size(), 2u);
  ASSERT_EQ(gif.pixels[0].size(), size_t(w * h * 3));
  for (int i = 0; i < w * h; ++i) {
    const uint32_t bgr = stripes(i % w, i / w);
    ASSERT_EQ(gif.pixels[0][i * 3], bgr & 0xFF) << i;
    ASSERT_EQ(gif.pixels[0][i * 3 + 1], (bgr >> 8) & 0xFF) << i;
    ASSERT_EQ(gif.pixels[0][i * 3 + 2], bgr >> 16) << i;
  }
  // 6144 colours in 256: each component stays near the original.
  double error = 0;
  int worst = 0;
  for (int i = 0; i < w * h; ++i) {
    const uint32_t bgr = gradient(i % w, i / w);
    const int want[3] = {int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int(bgr >> 16)};
    for (int c = 0; c < 3; ++c) {
      const int d = std::abs(int(gif.pixels[1][i * 3 + c]) - want[c]);
      error += d;
      worst = std::max(worst, d);
    }
  }
  EXPECT_LT(error / (w * h * 3), 6.0);
  EXPECT_LE(worst, 40);
}

TEST_F(GifSinkTest, UnknownCanvasIsWrittenAtTheEnd) {
  const std::string path = dir + "/canvas.gif";
  {
    LGIFVideoSink sink(Format(0, 0, 30), path.c_str(), false);
    EXPECT_TRUE(sink.WriteFrame(Solid(20, 10, 0, 0xFFFFFF)));
    EXPECT_TRUE(sink.Finish());
  }
  const DecodedGif gif = Decode(path);
  EXPECT_EQ(gif.width, 20);
  EXPECT_EQ(gif.height, 10);
  EXPECT_EQ(gif.durations, std::vector<int>{30});  // 33 ms in hundredths
}

TEST_F(GifSinkTest, FileThatCannotBeCreatedIsAnError) {
  const std::string locked = dir + "/ro";
  ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
  for (const std::string& path : {locked + "/a.gif", dir + "/missing/a.gif"}) {
    LGIFVideoSink sink(Format(8, 8, 30), path.c_str(), false);
    if (geteuid() == 0 && path.find("/ro/") != std::string::npos) continue;  // root writes anywhere
    EXPECT_TRUE(sink.HasError()) << path;
    EXPECT_EQ(sink.GetError(), kVideoErrorCannotDeliver);
    EXPECT_NE(std::string(sink.GetErrorText()), "");
    EXPECT_FALSE(sink.WriteFrame(Solid(8, 8, 0, 0)));
    EXPECT_FALSE(sink.Finish());
  }
}

// Holds the sink's writing thread before it codes a frame until opened: the
// thread takes a frame the moment it is queued, so without the gate a write
// to a full device may fail before WriteFrame has returned.
class CodingGate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [&] { return m_open; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_open = true;
    }
    m_changed.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_open = false;
};

TEST_F(GifSinkTest, FailedWriteRefusesTheFrame) {
  CodingGate gate;  // (outlives the sink, whose end waits for its thread)
  // Every write to /dev/full fails for want of space.
  LGIFVideoSink sink(Format(8, 8, 30), "/dev/full", false);
  sink.SetTestHooks([&] { gate.Wait(); }, nullptr);
  ASSERT_FALSE(sink.HasError());
  EXPECT_TRUE(sink.WriteFrame(Solid(8, 8, 0, 0)));  // only queued so far
  gate.Open();
  // The picture is written on the sink's own thread: the failure refuses
  // the frames handed over after it.
  bool refused = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 1; !refused && std::chrono::steady_clock::now() < deadline; i++) {
    refused = !sink.WriteFrame(Solid(8, 8, 40 * i, 0));
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(refused);
  EXPECT_TRUE(sink.HasError());
  EXPECT_NE(std::string(sink.GetErrorText()).find("space"), std::string::npos) << sink.GetErrorText();
  EXPECT_FALSE(sink.Finish());
}

// Frames taken before their write failed: Finish reports the failure.
TEST_F(GifSinkTest, FinishReportsAFailedWriteOfQueuedFrames) {
  CodingGate gate;
  LGIFVideoSink sink(Format(8, 8, 30), "/dev/full", false);
  sink.SetTestHooks([&] { gate.Wait(); }, nullptr);
  ASSERT_FALSE(sink.HasError());
  EXPECT_TRUE(sink.WriteFrame(Solid(8, 8, 0, 0)));
  EXPECT_TRUE(sink.WriteFrame(Solid(8, 8, 40, 0)));
  EXPECT_FALSE(sink.HasError()) << "nothing was written yet";
  gate.Open();
  EXPECT_FALSE(sink.Finish());
  EXPECT_TRUE(sink.HasError());
  EXPECT_NE(std::string(sink.GetErrorText()).find("space"), std::string::npos) << sink.GetErrorText();
  EXPECT_FALSE(sink.Finish()) << "asked again";
}

TEST_F(GifSinkTest, EveryFrameHandedOverAtOnceIsWritten) {
  // Far more than the writing thread takes while they are handed over, all
  // at one moment of the sink's clock (a loaded machine takes a while to
  // hand them over).
  const std::string path = dir + "/burst.gif";
  {
    LGIFVideoSink sink(Format(320, 240, 30), path.c_str(), true);
    sink.SetTestHooks(nullptr, [] { return int64_t(0); });
    for (int i = 0; i < 60; i++)
      ASSERT_TRUE(sink.WriteFrame(Solid(320, 240, i * 100, i % 2 ? 0x3366CC : 0xCC6633))) << i;
    sink.SetEndTime(6000);
    ASSERT_TRUE(sink.Finish()) << sink.GetErrorText();
  }
  const std::string out = ReadCommand(
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
      "print(im.n_frames, sum(im.seek(i) or im.info['duration'] for i in range(im.n_frames)))\" '" +
      path + "'");
  EXPECT_EQ(out, "60 6000\n");
}

// A writer that stays behind real time by more than the backlog allows. In
// a recording the frames that waited longer give way to the newer ones, so
// the file misses at most that much, and the frames kept last as long as the
// ones handed over; a conversion (not live) waits and keeps every frame.
TEST_F(GifSinkTest, CodingThatFallsBehindKeepsTheBacklogShortOnlyWhenLive) {
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "converted");
    const std::string path = dir + (live ? "/behind-live.gif" : "/behind-converted.gif");
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, released = false;
    std::atomic<int64_t> clock{0};
    // Frame i is green i * 12 (0xBBGGRR).
    auto green = [](int i) { return uint32_t(i * 12) << 8; };
    {
      LGIFVideoSink sink(Format(16, 16, 10), path.c_str(), false, live);
      sink.SetTestHooks(
          [&] {
            std::unique_lock<std::mutex> hold(lock);
            held = true;
            changed.notify_all();
            changed.wait(hold, [&] { return released; });
          },
          [&] { return clock.load(); });
      // Frame 0 is being coded (and held there) while frames 1 to 20 come,
      // one each 100 ms of the clock.
      ASSERT_TRUE(sink.WriteFrame(Solid(16, 16, 0, green(0))));
      {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(60), [&] { return held; }));
      }
      for (int i = 1; i <= 20; i++) {
        clock = i * 100;
        ASSERT_TRUE(sink.WriteFrame(Solid(16, 16, i * 100, green(i)))) << i;
      }
      {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
      }
      changed.notify_all();
      sink.SetEndTime(2100);
      ASSERT_TRUE(sink.Finish()) << sink.GetErrorText();
      // Live: once frame 0 is written (at 2000 ms), frames 1 to 14 waited
      // longer than 500 ms and are left out.
      EXPECT_EQ(sink.GetReplacedFrameCount(), live ? 14 : 0);
    }
    const DecodedGif gif = Decode(path);
    std::vector<int> shown, durations;
    if (live) {
      // Frame 0 (shown until frame 15's time), then frames 15 to 20.
      shown = {0, 15, 16, 17, 18, 19, 20};
      durations = {1500, 100, 100, 100, 100, 100, 100};
    } else {
      for (int i = 0; i <= 20; i++) shown.push_back(i);
      durations.assign(21, 100);
    }
    EXPECT_EQ(gif.durations, durations);
    ASSERT_EQ(gif.pixels.size(), shown.size());
    for (size_t k = 0; k < shown.size(); k++) {
      ASSERT_GE(gif.pixels[k].size(), 3u);
      EXPECT_EQ(gif.pixels[k][1], shown[k] * 12) << "image " << k;
    }
  }
}

// Each picture reaches the file as soon as it is coded, lasting a frame
// interval until the next frame's time replaces that: the file as a kill
// leaves it before each frame's coding, a trailer appended (what the repair
// adds), is an animation of every picture handed over before, the earlier
// ones with their delays settled, the last one a frame interval long.
TEST_F(GifSinkTest, FileCutBeforeEachPictureHoldsEveryEarlierOne) {
  const std::vector<int64_t> times = {0, 130, 170, 400, 455, 1200};
  const int64_t endTime = 1300;
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "converted");
    // A conversion keeps the times (the hundredths carried); a live
    // recording puts them on its grid of 10 per second: 0, 100, 200, 400,
    // 500 and 1200.
    const std::vector<int> settled =
        live ? std::vector<int>{100, 100, 200, 100, 700, 100} : std::vector<int>{130, 40, 230, 60, 740, 100};
    const std::string path = dir + (live ? "/cut-live.gif" : "/cut-converted.gif");
    std::vector<std::string> cuts;  // the file before each frame's coding
    {
      LGIFVideoSink sink(Format(24, 16, 10), path.c_str(), true, live);
      // (The sink's clock stands still: no frame waits too long.)
      sink.SetTestHooks([&] { cuts.push_back(ReadFile(path)); }, [] { return int64_t(0); });
      for (size_t i = 0; i < times.size(); i++)
        ASSERT_TRUE(sink.WriteFrame(Solid(24, 16, times[i], uint32_t(0x102030 * (i + 1)))));
      sink.SetEndTime(endTime);
      ASSERT_TRUE(sink.Finish()) << sink.GetErrorText();
    }
    ASSERT_EQ(cuts.size(), times.size());
    cuts.push_back(ReadFile(path));  // finished: the trailer is there
    EXPECT_EQ(cuts.back().back(), ';');
    cuts.back().pop_back();
    for (size_t k = 1; k < cuts.size(); k++) {
      SCOPED_TRACE(k);
      const std::string cut = dir + "/cut" + std::to_string(k) + ".gif";
      WriteFile(cut, cuts[k] + ";");
      std::vector<int> durations(settled.begin(), settled.begin() + std::ptrdiff_t(k));
      if (k < times.size()) durations.back() = 100;  // the frame interval
      const DecodedGif gif = Decode(cut);
      EXPECT_EQ(gif.durations, durations);
      ASSERT_EQ(gif.pixels.size(), k);
      for (size_t i = 0; i < k; i++) {
        const uint32_t bgr = uint32_t(0x102030 * (i + 1));
        ASSERT_EQ(gif.pixels[i].size(), size_t(24 * 16 * 3));
        EXPECT_EQ(gif.pixels[i][0], bgr & 0xFF) << i;
        EXPECT_EQ(gif.pixels[i][1], (bgr >> 8) & 0xFF) << i;
        EXPECT_EQ(gif.pixels[i][2], (bgr >> 16) & 0xFF) << i;
      }
    }
    // Before the first frame: the file is still empty.
    EXPECT_EQ(cuts[0], "");
  }
}

// A live recording's pictures sit on its frame rate's grid, one per slot: a
// late frame and an early one that fall in one slot keep the first, so a
// reader taking the file at its rate never sees a picture go back in time
// (FFmpeg's null output reports such a file); a conversion keeps its times.
TEST_F(GifSinkTest, LivePicturesTakeOneSlotEachOfTheFrameRate) {
  // 30 per second; 50 and 67 ms fall in slot 2, 140 ms in slot 4.
  const std::vector<int64_t> times = {0, 33, 50, 67, 100, 140, 167, 200};
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "live" : "converted");
    const std::string path = dir + (live ? "/grid-live.gif" : "/grid-converted.gif");
    {
      LGIFVideoSink sink(Format(16, 16, 30), path.c_str(), true, live);
      sink.SetTestHooks(nullptr, [] { return int64_t(0); });
      for (size_t i = 0; i < times.size(); i++)
        ASSERT_TRUE(sink.WriteFrame(Solid(16, 16, times[i], uint32_t(0x101010 * (i + 1)))));
      sink.SetEndTime(233);
      ASSERT_TRUE(sink.Finish()) << sink.GetErrorText();
      EXPECT_EQ(sink.GetReplacedFrameCount(), live ? 1 : 0);
    }
    const DecodedGif gif = Decode(path);
    // Live: 0, 33, 67 (the frame of 50 ms), 100, 133 (140), 167, 200 on the
    // grid, in hundredths with the rounding carried.
    const std::vector<int> durations =
        live ? std::vector<int>{30, 40, 30, 30, 40, 30, 30} : std::vector<int>{30, 20, 20, 30, 40, 30, 30, 30};
    EXPECT_EQ(gif.durations, durations);
    ASSERT_EQ(gif.pixels.size(), durations.size());
    if (live) {
      EXPECT_EQ(gif.pixels[2][0], 0x30) << "the slot keeps its first picture";
      EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1"), "");
    }
  }
}

TEST_F(GifSinkTest, FileModeFollowsTheUmask) {
  for (mode_t mask : {mode_t(022), mode_t(077)}) {
    const mode_t old = umask(mask);
    const std::string path = dir + "/mode" + std::to_string(mask) + ".gif";
    { LGIFVideoSink sink(Format(8, 8, 30), path.c_str(), false); }
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  }
}

}  // namespace
