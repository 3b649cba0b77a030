// test-labels: pulse
// Notification sounds played into a null sink of the test's own, measured on
// its monitor with parec.
#include "codecs/audio/resource_sound.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "codecs/audio/wav_file.h"
#include "core/testing/test_support.h"
#include "core/threads/main_queue_poll.h"
#include "media/sound/testdata/test_sources.h"
#include "platform/sys/pulse/pulse_test_util.h"

namespace {

// A null sink named after this process, the default of our streams
// (PULSE_SINK) while it exists.
class OwnSink : public ::testing::Test {
 protected:
  void SetUp() override {
    name = "movra_resource_sound_" + std::to_string(getpid());
    module =
        LTestRunCommand("pactl load-module module-null-sink sink_name=" + name + " rate=48000 channels=2 2>/dev/null");
    while (!module.empty() && (module.back() == '\n' || module.back() == ' ')) module.pop_back();
    ASSERT_FALSE(module.empty()) << "no sound server";
    setenv("PULSE_SINK", name.c_str(), 1);
    folder = movra_testing::MakeRunFolder("movra-resource-sound");
    LSetResourceSoundFolder(folder.c_str());
  }
  void TearDown() override {
    unsetenv("PULSE_SINK");
    LSetResourceSoundFolder(nullptr);
    if (!module.empty()) LTestRunCommand("pactl unload-module " + module);
  }
  // A 0.6 s tone at 0.5 of full scale as "<id>.wav".
  void WriteTone(int id) {
    LSoundSink sink;
    CreateWavPcmSink(sink, (folder + "/" + std::to_string(id) + ".wav").c_str(), 44100, 1, 16);
    std::vector<float> tone = LTestReadAll(LTestSine(44100, 1, 26460, 1000.0, 0.5f), 26460);
    sink->Write(tone.data(), 26460);
    sink.Reset();
  }

  std::string name, module, folder;
};

TEST_F(OwnSink, ToneIsHeardAtItsLevel) {
  WriteTone(900);
  LTestParec parec((name + ".monitor").c_str(), 1.0);
  ASSERT_TRUE(LPlayResourceSound(900));
  std::vector<float> recorded = LTestTrimToSound(parec.Wait(), 2);
  ASSERT_GE(recorded.size(), 2u * 9600);
  recorded.resize(2 * 9600);  // 200 ms well inside the tone
  EXPECT_NEAR(LTestToneFrequency(recorded, 2, 0, 48000), 1000.0, 2.0);
  // A mono sound plays on both channels.
  EXPECT_NEAR(LTestRms(recorded, 2, 0), 0.5 / std::sqrt(2.0), 0.02);
  EXPECT_NEAR(LTestRms(recorded, 2, 1), 0.5 / std::sqrt(2.0), 0.02);
}

TEST_F(OwnSink, MissingAndForeignNamesPlayNothing) {
  EXPECT_FALSE(LPlayResourceSound(901));
  EXPECT_FALSE(LPlayResourceSoundByName("../900"));
  movra_testing::WriteFile(folder + "/902.wav", "not a sound");
  EXPECT_FALSE(LPlayResourceSound(902));
}

TEST_F(OwnSink, ThreadPlaysOneSoundAtATime) {
  WriteTone(903);
  LPlayResourceSoundThread thread;
  ASSERT_TRUE(thread.Play(903));
  EXPECT_FALSE(thread.Play(903));  // the first still plays: no overlap
  thread.Join();
  EXPECT_TRUE(thread.Play(903));
  thread.StopAndWait();
}

TEST_F(OwnSink, MainThreadKeepsItsEventsGoing) {
  WriteTone(904);
  LPollMainQueue queue;
  queue.MakeCurrent();
  LSetResourceSoundMainThreadWait([&](const std::function<bool()>& done) { queue.RunUntil(done, 30000); });
  bool ran = false;
  queue.Post([&] { ran = true; });
  EXPECT_TRUE(LPlayResourceSound(904));
  EXPECT_TRUE(ran);  // handled while the sound played
  LSetResourceSoundMainThreadWait(nullptr);
  LSetCurrentMainQueue(nullptr);
}

TEST(ResourceSounds, ShippedSoundsAreReadable) {
  char folder[1024];
  LGetResourceSoundFolder(folder, sizeof folder);
  for (int id : {755, 756, 757}) {
    LSoundSource source;
    OpenWavSoundSource(source, (std::string(folder) + "/" + std::to_string(id) + ".wav").c_str());
    EXPECT_EQ(source->GetError(), LSoundErrorNone) << id;
    EXPECT_GT(source->GetLength(), 2000) << id;
  }
}

}  // namespace
