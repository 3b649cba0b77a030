// The sound moniker: parsing into flags and composing back, the chooser's
// composition, and the mixing source over plain sources.
#include "media/sound/sound_selection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "media/sound/sound_pipe.h"

namespace {

struct ParseCase {
  std::string moniker;
  bool systemOutput, speakers, mouseClicks, device;
  std::string name;
  int64_t nameLength;
};

TEST(SoundMixerSelectionTest, ParsesEveryForm) {
  const std::string name260(260, 'n');
  const ParseCase cases[] = {
      {"", false, false, false, false, "", 0},
      {"LAudioMixer 2 19 TonvexarUpperFilter 11 MouseClicks", true, false, true, false, "", 0},
      // A prefix test inside a mixer, a whole-text test alone.
      {"MMDeviceSpeakersX", false, false, false, true, "MMDeviceSpeakersX", 0},
      {"LAudioMixer 1 17 MMDeviceSpeakersX", false, true, false, false, "", 0},
      {"MMDeviceSpeakers", false, true, false, false, "", 0},
      // A length shorter than the name: the rest is read as length words.
      {"LAudioMixer 1 5 Built-in Microphone", false, false, false, true, "Built", 5},
      {"LAudioMixer 3 5 Built-in Microphone", false, false, false, true, "Built", 5},
      {"LAudioMixer 0 11 MouseClicks", false, false, false, false, "", 0},
      {"LAudioMixer -2 11 MouseClicks", false, false, false, false, "", 0},
      // 521 ends the parse at that entry, 520 is taken.
      {"LAudioMixer 2 11 MouseClicks 521 Mic", false, false, true, false, "", 0},
      {"LAudioMixer 2 11 MouseClicks 520 Mic", false, false, true, true, "Mic", 520},
      {"LAudioMixer 1 -1 Mic", false, false, false, false, "", 0},
      {"LAudioMixer 1 260 " + name260, false, false, false, true, name260, 260},
      // The 261st byte starts the next length word.
      {"LAudioMixer 2 261 " + name260 + "9", false, false, false, true, name260, 261},
      {"TonvexarUpperFilter", true, false, false, false, "", 0},
      {"MouseClicks and more", false, false, true, false, "", 0},
      {"alsa_input.usb-mic", false, false, false, true, "alsa_input.usb-mic", 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.moniker.substr(0, 60));
    LSoundMixerSelection s;
    s.ParseText(c.moniker.c_str());
    EXPECT_EQ(s.systemOutput, c.systemOutput);
    EXPECT_EQ(s.speakers, c.speakers);
    EXPECT_EQ(s.mouseClicks, c.mouseClicks);
    EXPECT_EQ(s.device, c.device);
    EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.nameLength, c.nameLength);
  }
}

TEST(SoundMixerSelectionTest, FormatsBackByteForByte) {
  const char* monikers[] = {
      "LAudioMixer 2 19 TonvexarUpperFilter 11 MouseClicks",
      "LAudioMixer 4 19 TonvexarUpperFilter 11 MouseClicks 16 MMDeviceSpeakers 14 Desk Mic (USB)",
      "LAudioMixer 2 16 MMDeviceSpeakers 9 mic.front",
      "TonvexarUpperFilter",
      "MouseClicks",
      "MMDeviceSpeakers",
      "alsa_input.pci-0000_00_1f.3.analog-stereo",
      "",
  };
  for (const char* m : monikers) {
    SCOPED_TRACE(m);
    LSoundMixerSelection s;
    s.ParseText(m);
    EXPECT_STREQ(s.Format(), m);
  }
  // The webcam's own recording keeps the device alone; the main one the rest.
  LSoundMixerSelection s;
  s.ParseText("LAudioMixer 3 19 TonvexarUpperFilter 11 MouseClicks 3 Mic");
  s.SetFlag(LSoundMixerSelection::kDevice, false);
  EXPECT_STREQ(s.Format(), "LAudioMixer 2 19 TonvexarUpperFilter 11 MouseClicks");
  s.ParseText("LAudioMixer 3 19 TonvexarUpperFilter 11 MouseClicks 3 Mic");
  for (int flag = 0; flag < 3; ++flag) s.SetFlag(flag, false);
  s.SetFlag(LSoundMixerSelection::kDevice, true);
  s.SetFlag(9, true);  // not a flag: nothing
  EXPECT_STREQ(s.Format(), "Mic");
}

TEST(SoundCaptureDeviceTest, MonikersAreCutAndCompared) {
  const std::string longText(400, 'x');
  LSoundCaptureDevice d(longText.c_str());
  EXPECT_EQ(std::string(d.GetMoniker()), std::string(259, 'x'));
  LSoundCaptureDevice other;
  EXPECT_FALSE(other.IsSet());
  other.CopyFrom(d);
  EXPECT_TRUE(other.Equals(d));
  other.SetFromNullable(nullptr);
  EXPECT_FALSE(other.IsSet());
  EXPECT_TRUE(LSoundCaptureDevice("LAudioMixer 0").IsMixer());
  EXPECT_TRUE(LSoundCaptureDevice("MMDeviceSpeakers").IsSpeakers());
  EXPECT_FALSE(LSoundCaptureDevice("MMDeviceSpeakersX").IsSpeakers());
}

TEST(SoundCaptureDeviceTest, ChooserComposesTheMoniker) {
  struct Case {
    bool hasSystemBox, microphone, systemSound;
    const char* expected;
  } cases[] = {
      {true, false, false, ""},
      {true, true, false, "m"},
      {true, false, true, "Movra Virtual Device"},
      {true, true, true, "LAudioMixer 2 20 Movra Virtual Device 1 m "},
      {false, false, false, "m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    LSoundCaptureDevice moniker("before");
    EXPECT_TRUE(LSoundCaptureComposeSelection("m", c.hasSystemBox, c.microphone, c.systemSound, &moniker));
    EXPECT_STREQ(moniker.GetMoniker(), c.expected);
    // The same controls again: no change.
    EXPECT_FALSE(LSoundCaptureComposeSelection("m", c.hasSystemBox, c.microphone, c.systemSound, &moniker));
  }
}

// A constant source of one value per channel. Not live: a live input is
// placed by the clock at its first block (its frames so far end now), which
// would make the sum depend on how long the test took to read.
class ConstantSource : public LSoundSourceBase {
 public:
  ConstantSource(int rate, uchar channels, float value) : LSoundSourceBase(rate, channels), m_value(value) {}
  void Read(float* buffer, int64_t frames) override {
    std::fill(buffer, buffer + frames * GetChannels(), m_value);
    m_position += frames;
  }
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override { return m_position + 1000; }
  bool IsLive() override { return false; }

 private:
  float m_value;
  int64_t m_position = 0;
};

TEST(SoundSourceMixerTest, SumsInputsAndSkipsFailedOnes) {
  std::vector<LSoundSource> inputs = {LSoundSource(new ConstantSource(44100, 2, 0.25f)),
                                      LSoundSource(new ConstantSource(44100, 1, 0.5f)),
                                      LSoundSourceNull::Create(LSoundErrorOpen)};
  LSoundSourceMixer mixer(44100, 2, inputs);
  EXPECT_EQ(mixer.GetError(), LSoundErrorNone);
  std::vector<float> out(64 * 2);
  mixer.Read(out.data(), 64);
  // The mono input reaches both channels.
  for (float v : out) EXPECT_FLOAT_EQ(v, 0.75f);
  EXPECT_EQ(mixer.GetPosition(), 64);
  EXPECT_EQ(mixer.GetLength(), 64 + 1000);

  LSoundSourceMixer none(44100, 2, {LSoundSourceNull::Create(LSoundErrorOpen)});
  EXPECT_EQ(none.GetError(), LSoundErrorInner);
}

// A capture's start drops what waits in its live inputs. An input that
// delivered before the start goes on with its next block, however late its
// server hands that over: the block follows what was dropped, so the mix
// begins with it. Only an input that never delivered is placed by when its
// first block came, with silence before it.
TEST(SoundSourceMixerTest, AnInputDeliveringBeforeTheStartGoesOnWithoutSilence) {
  constexpr int kRate = 44100;
  constexpr int64_t kBlock = 441;
  const struct {
    const char* name;
    bool deliveredBefore;
  } cases[] = {{"delivering before the start", true}, {"silent until after the start", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LSoundSink writer;
    LSoundSource pipe;
    LSoundPipeCreate(kRate, 2, 1.0f, &writer, &pipe);
    LSoundSourceMixer mixer(kRate, 2, {pipe});
    ASSERT_EQ(mixer.GetError(), LSoundErrorNone);
    const std::vector<float> early(size_t(kBlock) * 2, 0.1f), late(size_t(kBlock) * 2, 0.5f);
    if (c.deliveredBefore) writer->Write(early.data(), kBlock);
    mixer.SetPosition(mixer.GetLength());
    // The next block comes 100 ms after the start (a server busy elsewhere).
    usleep(100 * 1000);
    writer->Write(late.data(), kBlock);
    const int64_t ready = mixer.GetLength() - mixer.GetPosition();
    std::vector<float> out(size_t(ready) * 2);
    mixer.Read(out.data(), ready);
    if (c.deliveredBefore) {
      EXPECT_EQ(ready, kBlock);
      EXPECT_FLOAT_EQ(out[0], 0.5f);
    } else {
      // Placed where it came: 100 ms (less its own length) of silence first.
      EXPECT_GE(ready - kBlock, kRate / 10 - kBlock);
      EXPECT_FLOAT_EQ(out[0], 0.0f);
      EXPECT_FLOAT_EQ(out[size_t(ready - 1) * 2], 0.5f);
    }
  }
}

TEST(SoundSelectionOpenTest, MonikersWithoutAnInput) {
  struct Case {
    const char* moniker;
    bool failed;
    uchar error;
  } cases[] = {
      {"", false, LSoundErrorEmpty},
      {"LAudioMixer 0 3 Mic", false, LSoundErrorEmpty},
      {"LAudioMixer 2 0  3 Mic", true, LSoundErrorEmpty},
      // No helper answers here: the link does not start and the entry
      // records nothing.
      {"Movra Virtual Device", false, LSoundErrorOpen},
      {"LAudioMixer 1 20 Movra Virtual Device", false, LSoundErrorInner},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moniker);
    bool failed = !c.failed;
    LSoundSource sound = LOpenRecordingSoundSource(c.moniker, &failed);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(sound->GetError(), c.error);
  }
}

}  // namespace
