// test-labels: pulse
#include "platform/sys/pulse/pulse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/sys/pulse/pulse_test_util.h"

namespace {

// One device as pactl prints it, the yardstick the library's own listing is held against.
struct ShortEntry {
  std::string name;
  int channels = 0;
  int rate = 0;
};

// `pactl list short sinks|sources`: index, name, module, "fmt Nch RHz", state.
std::vector<ShortEntry> PactlShort(const char* what) {
  // A line such as "1 some_sink module.c s16le 2ch 48000Hz IDLE" gives channels 2 and rate 48000:
  // atoi stops at the first character that is not a digit, so the units need no stripping. The
  // state is left unread, and a line with fewer than six fields is skipped.
  std::vector<ShortEntry> entries;
  std::istringstream lines(LTestRunCommand(std::string("pactl list short ") + what));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string index, name, module, format, ch, hz;
    if (!(fields >> index >> name >> module >> format >> ch >> hz)) continue;
    entries.push_back({name, atoi(ch.c_str()), atoi(hz.c_str())});
  }
  return entries;
}

// The result points into list, so it holds only while that vector lives and is not changed. Null
// when no entry has the name.
const LPulseDeviceInfo* FindInfo(const std::vector<LPulseDeviceInfo>& list, const std::string& name) {
  for (const LPulseDeviceInfo& info : list)
    if (name == info.name) return &info;
  return nullptr;
}

TEST(Pulse, ListsMatchTheServer) {
  for (bool sinks : {true, false}) {
    std::vector<LPulseDeviceInfo> list;
    ASSERT_TRUE(sinks ? LPulseListSinks(list) : LPulseListSources(list));
    std::vector<ShortEntry> expected = PactlShort(sinks ? "sinks" : "sources");
    // Equal sizes catch devices listed too many; the look-up by name below catches those missing.
    // The order of the two lists does not matter.
    ASSERT_EQ(expected.size(), list.size());
    for (const ShortEntry& entry : expected) {
      const LPulseDeviceInfo* info = FindInfo(list, entry.name);
      ASSERT_NE(nullptr, info) << entry.name;
      EXPECT_EQ(entry.channels, info->channels) << entry.name;
      EXPECT_EQ(entry.rate, info->rate) << entry.name;
    }
  }
  std::vector<LPulseDeviceInfo> sinks, sources;
  ASSERT_TRUE(LPulseListSinks(sinks));
  ASSERT_TRUE(LPulseListSources(sources));
  // From here on the test needs the devices already set up on the test server, under these fixed
  // names. The sine source and the sink's monitor are both sources, and isMonitor has to tell them
  // apart.
  const LPulseDeviceInfo* sink = FindInfo(sinks, "movra_test_sink");
  ASSERT_NE(nullptr, sink);
  EXPECT_STREQ("MovraTestSink", sink->description);
  EXPECT_NE(nullptr, FindInfo(sinks, "movra_test_sink2"));
  const LPulseDeviceInfo* sine = FindInfo(sources, "movra_test_sine");
  ASSERT_NE(nullptr, sine);
  EXPECT_FALSE(sine->isMonitor);
  EXPECT_EQ(48000, sine->rate);
  const LPulseDeviceInfo* monitor = FindInfo(sources, "movra_test_sink.monitor");
  ASSERT_NE(nullptr, monitor);
  EXPECT_TRUE(monitor->isMonitor);
  EXPECT_FALSE(sink->isBuiltIn);
}

TEST(Pulse, DefaultSinkFollowsTheServer) {
  char name[kLPulseNameSize];
  // Two different defaults in turn, so an answer remembered from the first question would fail the
  // second. The later calls go the other way: the library sets and pactl reads. The test leaves
  // movra_test_sink as the default.
  for (const char* sink : {"movra_test_sink2", "movra_test_sink"}) {
    LTestRunCommand(std::string("pactl set-default-sink ") + sink);
    ASSERT_TRUE(LPulseGetDefaultSink(name, sizeof name));
    EXPECT_STREQ(sink, name);
  }
  ASSERT_TRUE(LPulseSetDefaultSink("movra_test_sink2"));
  EXPECT_NE(std::string::npos, LTestRunCommand("pactl get-default-sink").find("movra_test_sink2"));
  ASSERT_TRUE(LPulseSetDefaultSink("movra_test_sink"));
  EXPECT_FALSE(LPulseSetDefaultSink("no_such_sink"));
  ASSERT_TRUE(LPulseGetDefaultSource(name, sizeof name));
  EXPECT_STREQ("movra_test_sine", name);
}

TEST(Pulse, VolumeAndMuteMatchPactl) {
  ASSERT_TRUE(LPulseSetSinkVolumeAll("movra_test_sink2", 0.5));
  std::string reported = LTestRunCommand("pactl get-sink-volume movra_test_sink2");
  // The server counts 65536 as 100%, so 0.5 must arrive as exactly 32768.
  EXPECT_NE(std::string::npos, reported.find("32768 /  50%")) << reported;

  LTestRunCommand("pactl set-sink-volume movra_test_sink2 25%");
  std::vector<double> channels;
  ASSERT_TRUE(LPulseGetSinkVolume("movra_test_sink2", channels));
  ASSERT_EQ(2u, channels.size());
  // The tolerance is one step of the server's volume scale; 25% is 16384 of 65536.
  EXPECT_NEAR(0.25, channels[0], 1.0 / 65536);
  EXPECT_NEAR(0.25, channels[1], 1.0 / 65536);

  // Only channel 1 is named in the call. Channel 0 must keep the 0.25 that pactl set, which shows
  // that the call changes single channels and does not write the whole volume anew.
  int index = 1;
  double fraction = 0.75;
  ASSERT_TRUE(LPulseSetSinkVolumeChannels("movra_test_sink2", &index, &fraction, 1));
  ASSERT_TRUE(LPulseGetSinkVolume("movra_test_sink2", channels));
  EXPECT_NEAR(0.25, channels[0], 1.0 / 65536);
  EXPECT_NEAR(0.75, channels[1], 1.0 / 65536);

  ASSERT_TRUE(LPulseSetSinkMute("movra_test_sink2", true));
  EXPECT_NE(std::string::npos, LTestRunCommand("pactl get-sink-mute movra_test_sink2").find("yes"));
  bool mute = false;
  ASSERT_TRUE(LPulseGetSinkMute("movra_test_sink2", &mute));
  EXPECT_TRUE(mute);
  // Mute and volume go back to their normal state because the playback tests record this sink's
  // monitor and one of them measures the level.
  ASSERT_TRUE(LPulseSetSinkMute("movra_test_sink2", false));
  LTestRunCommand("pactl set-sink-volume movra_test_sink2 100%");

  EXPECT_FALSE(LPulseGetSinkVolume("no_such_sink", channels));
  EXPECT_FALSE(LPulseSetSinkVolumeAll("no_such_sink", 1.0));
}

// Carries samples from the capture callback to the test body. While the recording is open, samples
// may be touched only with lock held.
struct Captured {
  std::mutex lock;
  std::vector<float> samples;
  size_t wanted = 0;
};

// Appends count floats. The test checks that the source has one channel, where frames and samples
// are the same number.
void CaptureProc(void* user, const float* frames, size_t count) {
  Captured* c = static_cast<Captured*>(user);
  std::lock_guard<std::mutex> guard(c->lock);
  c->samples.insert(c->samples.end(), frames, frames + count);
}

// The server's indexes of the clients of this process (`pactl list
// clients`, by their "application.process.id").
std::vector<std::string> OwnClients() {
  std::vector<std::string> clients;
  std::istringstream lines(LTestRunCommand("pactl list clients"));
  // The closing quote is part of the pattern, so process 123 does not match a client of process
  // 1234.
  const std::string pid = "application.process.id = \"" + std::to_string(getpid()) + "\"";
  std::string line, client;
  while (std::getline(lines, line)) {
    // "Client #" is eight characters long, so "Client #57" leaves "57". The index is kept until
    // the process id turns up among the properties that follow it.
    if (line.rfind("Client #", 0) == 0) client = line.substr(8);
    if (line.find(pid) != std::string::npos) clients.push_back(client);
  }
  return clients;
}

TEST(Pulse, QuestionsShareOneConnection) {
  char name[kLPulseNameSize];
  // Makes sure the connection exists before it is counted. pactl runs as a process of its own, so
  // its client does not show up in OwnClients.
  ASSERT_TRUE(LPulseGetDefaultSource(name, sizeof name));
  const std::vector<std::string> first = OwnClients();
  ASSERT_EQ(1u, first.size());
  // A start's questions: the default input, the inputs, the outputs and a
  // volume; all on the connection the first question made.
  std::vector<LPulseDeviceInfo> list;
  std::vector<double> channels;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(LPulseGetDefaultSource(name, sizeof name));
    ASSERT_TRUE(LPulseListSources(list));
    ASSERT_TRUE(LPulseListSinks(list));
    ASSERT_TRUE(LPulseGetDefaultSink(name, sizeof name));
    ASSERT_TRUE(LPulseGetSinkVolume("movra_test_sink", channels));
  }
  // Comparing the indexes, not just their number, also catches a connection that was closed and
  // made again between the questions.
  EXPECT_EQ(first, OwnClients());
}

TEST(Pulse, AConnectionTheServerDroppedIsMadeAgain) {
  // A second socket of the test server, which drops its clients when it
  // goes and comes back at the same address.
  char folder[] = "/tmp/movra-pulse-socket-XXXXXX";
  // mkdtemp writes the final name into its argument, hence the writable array.
  ASSERT_NE(nullptr, mkdtemp(folder));
  const std::string socket = std::string(folder) + "/native";
  const std::string arguments = "socket=" + socket + " auth-anonymous=1";
  int64_t module = LPulseLoadModule("module-native-protocol-unix", arguments.c_str());
  ASSERT_GE(module, 0);
  const char* saved = getenv("PULSE_SERVER");
  // Copied at once, since the setenv below may invalidate the pointer getenv returned.
  const std::string server = saved ? saved : "";
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  char name[kLPulseNameSize];
  // EXPECT and not ASSERT while PULSE_SERVER points at the second socket: an early return would
  // leave the variable changed for the tests that follow. The checks on before and after wait
  // until the cleanup is done for the same reason.
  EXPECT_TRUE(LPulseGetDefaultSource(name, sizeof name));
  const std::vector<std::string> before = OwnClients();
  // Back to the first address for the module calls, so that the request to unload does not travel
  // over the very socket it takes away.
  setenv("PULSE_SERVER", server.c_str(), 1);
  ASSERT_TRUE(LPulseUnloadModule(module));
  module = LPulseLoadModule("module-native-protocol-unix", arguments.c_str());
  ASSERT_GE(module, 0);
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  // The address is the same; the connection to it was dropped.
  EXPECT_TRUE(LPulseGetDefaultSource(name, sizeof name));
  EXPECT_STREQ("movra_test_sine", name);
  std::vector<LPulseDeviceInfo> sources;
  EXPECT_TRUE(LPulseListSources(sources));
  EXPECT_FALSE(sources.empty());
  const std::vector<std::string> after = OwnClients();
  setenv("PULSE_SERVER", server.c_str(), 1);
  EXPECT_TRUE(LPulseUnloadModule(module));
  rmdir(folder);
  ASSERT_EQ(1u, before.size());
  ASSERT_EQ(1u, after.size());
  // A new client index proves that the second round of questions ran on a new connection.
  EXPECT_NE(before, after);
}

TEST(Pulse, CaptureFromTheSineSourceIs440Hz) {
  Captured captured;
  LPulseRecord record;
  // With zeros passed for the two numbers, the recording is expected to come out at the source's
  // own 48000 Hz and one channel.
  ASSERT_TRUE(record.Open("movra_test_sine", 0, 0, CaptureProc, &captured));
  EXPECT_EQ(48000, record.GetRate());
  EXPECT_EQ(1, record.GetChannels());
  // Waits for 24000 samples, half a second of sound, for at most about 200 * 20 ms = 4 s. The
  // inner scope frees the lock before the sleep, so the callback can go on adding samples.
  for (int i = 0; i < 200; i++) {
    {
      std::lock_guard<std::mutex> guard(captured.lock);
      if (captured.samples.size() >= 24000) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The lines below read samples without the lock, so the recording has to be closed first.
  record.Close();
  ASSERT_GE(captured.samples.size(), 24000u);
  EXPECT_NEAR(440.0, LTestToneFrequency(captured.samples, 1, 0, 48000), 1.0);
  EXPECT_FALSE(record.Open("no_such_source", 0, 0, CaptureProc, &captured));
}

// State of a two-channel sine: phase and step are in radians, step per frame. frames counts what
// was rendered and is atomic because a test may poll it during playback.
struct Tone {
  double phase[2] = {0, 0};
  double step[2];
  std::atomic<int64_t> frames{0};
};

size_t RenderTone(void* user, void* buffer, size_t bytes) {
  Tone* tone = static_cast<Tone*>(user);
  int32_t* out = static_cast<int32_t*>(buffer);
  // A frame is two 32-bit samples, 8 bytes. Only whole frames are written and reported: 20 bytes
  // asked for give 2 frames and a return value of 16.
  size_t frames = bytes / 8;
  for (size_t f = 0; f < frames; f++)
    for (int c = 0; c < 2; c++) {
      // Half of full scale, which the level check in PlaybackIsHeardOnTheMonitor counts on.
      out[f * 2 + c] = static_cast<int32_t>(std::sin(tone->phase[c]) * 0.5 * 2147483647.0);
      tone->phase[c] += tone->step[c];
    }
  tone->frames += static_cast<int64_t>(frames);
  return frames * 8;
}

// Plays a 1000 Hz / 1500 Hz pair into movra_test_sink2 while parec records
// its monitor; the tone plays until the recording is complete (an idle null
// sink may have mixed a long stretch of silence ahead before the stream came).
std::vector<float> PlayAndRecord(const int* deviceChannels, Tone& tone) {
  // One cycle takes 48 frames at 1000 Hz and 32 at 1500 Hz. The two pitches differ so that a
  // recorded channel shows which stream channel it came from.
  tone.step[0] = 2 * M_PI * 1000 / 48000;
  tone.step[1] = 2 * M_PI * 1500 / 48000;
  LPulsePlayback playback;
  EXPECT_TRUE(playback.Open("movra_test_sink2", 48000, 2, deviceChannels, RenderTone, &tone));
  EXPECT_GT(playback.GetMaxFramesPerSlice(), 0);
  // The recorder starts before the playback; the silence this puts in front is cut off by
  // LTestTrimToSound.
  LTestParec parec("movra_test_sink2.monitor", 3.0);
  EXPECT_TRUE(playback.Start());
  // Holds only while the test server gives movra_test_sink2 the index 1, so the order in which its
  // sinks are set up matters.
  EXPECT_EQ(1, playback.GetSinkIndex());
  // Blocks until the recorder has ended; stopping the tone earlier would leave silence in the
  // recording.
  std::vector<float> raw = parec.Wait();
  playback.Stop();
  playback.Close();
  return LTestTrimToSound(raw, 2);
}

TEST(Pulse, PlaybackIsHeardOnTheMonitor) {
  Tone tone;
  std::vector<float> recorded = PlayAndRecord(nullptr, tone);
  // 9600 stereo frames, 0.2 s, have to be left after trimming for the measurements to mean
  // something.
  ASSERT_GE(recorded.size(), 2u * 9600);
  EXPECT_NEAR(1000.0, LTestToneFrequency(recorded, 2, 0, 48000), 2.0);
  EXPECT_NEAR(1500.0, LTestToneFrequency(recorded, 2, 1, 48000), 2.0);
  // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354.
  EXPECT_NEAR(0.5 / std::sqrt(2.0), LTestRms(recorded, 2, 0), 0.02);
  EXPECT_NEAR(0.5 / std::sqrt(2.0), LTestRms(recorded, 2, 1), 0.02);
}

TEST(Pulse, PlaybackChannelsGoToTheDeviceChannelsAsked) {
  Tone tone;
  // The 1000 Hz stream channel 0 is sent to device channel 1 and the 1500 Hz one to device channel
  // 0, so the expected pitches trade places.
  int swapped[2] = {1, 0};
  std::vector<float> recorded = PlayAndRecord(swapped, tone);
  ASSERT_GE(recorded.size(), 2u * 9600);
  EXPECT_NEAR(1500.0, LTestToneFrequency(recorded, 2, 0, 48000), 2.0);
  EXPECT_NEAR(1000.0, LTestToneFrequency(recorded, 2, 1, 48000), 2.0);
}

// A stopped stream started again plays at once: the sink takes past what
// the start wrote within a moment, each time. (A new stream on a sink left
// without streams waited for the idle sink's next block: 2.0 s each time.)
// On a null sink of its own, which no other test plays to.
TEST(Pulse, AStoppedStreamStartedAgainIsTakenFromAtOnce) {
  // The process id keeps the sinks of test runs going on side by side apart.
  const std::string sink = "movra_pulse_restart_" + std::to_string(getpid());
  // pactl prints the index of the loaded module, kept for the unload at the end. With the error
  // output dropped, a failure shows as an empty string.
  std::string module = LTestRunCommand("pactl load-module module-null-sink sink_name=" + sink + " 2>/dev/null");
  while (!module.empty() && (module.back() == '\n' || module.back() == ' ')) module.pop_back();
  ASSERT_FALSE(module.empty()) << "no sound server";
  Tone tone;
  tone.step[0] = tone.step[1] = 2 * M_PI * 440 / 48000;
  LPulsePlayback playback;
  ASSERT_TRUE(playback.Open(sink.c_str(), 48000, 2, nullptr, RenderTone, &tone));
  // Frames the sink took beyond the 100 ms a start writes ahead, timed.
  const auto takenWithin = [&](int64_t from, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      // 4800 frames are the 100 ms written ahead and 960 are 20 ms more. Counting from 0, the
      // total must pass 5760, which the start's own writing cannot reach.
      if (tone.frames.load() > from + 4800 + 960) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  };
  ASSERT_TRUE(playback.Start());
  // The first start may have to wait for the idle sink, so it gets a long limit and is not timed.
  ASSERT_TRUE(takenWithin(0, 30.0)) << "the first start never played";
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    playback.Stop();
    // The sink runs without a playing stream for a while.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // Read after the stop and the pause but before the start, so the frames written ahead by this
    // start fall into the 4800 allowed for.
    const int64_t before = tone.frames.load();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(playback.Start());
    // The limit is far above the 1500 ms checked below, so a slow restart is reported with its
    // measured time.
    ASSERT_TRUE(takenWithin(before, 30.0)) << "no play after the start";
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Within 0.1 s at load 20 on two cores; well before the idle sink's
    // next block.
    EXPECT_LT(ms.count(), 1500) << "the sink took the stream's frames only after " << ms.count() << " ms";
  }
  playback.Close();
  LTestRunCommand("pactl unload-module " + module);
}

TEST(Pulse, OpenFailsForAnUnknownSink) {
  Tone tone;
  LPulsePlayback playback;
  EXPECT_FALSE(playback.Open("no_such_sink", 48000, 2, nullptr, RenderTone, &tone));
  EXPECT_FALSE(playback.IsOpen());
  // A failed Open leaves the object closed, and Start must then refuse.
  EXPECT_FALSE(playback.Start());
}

}  // namespace
