// test-labels: pulse
#include "media/sound/sound_device.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/sys/pulse/pulse_test_util.h"

namespace {

// Command output ends in a newline, which would defeat an exact comparison with a device name.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Volume percentages pactl reports for a sink ("65536 / 100% / 0.00 dB").
std::vector<int> PactlVolumeRaw(const char* sink) {
  std::vector<int> values;
  std::istringstream words(LTestRunCommand(std::string("pactl get-sink-volume ") + sink));
  std::string word, previous;
  while (words >> word) {
    // A slash follows both the raw volume and the percentage, so the word before it decides. In
    // "65536 / 100% / 0.00 dB" the first slash yields 65536 and the second is passed over for its
    // percent sign, which leaves one raw value per channel.
    if (word == "/" && !previous.empty() && isdigit(static_cast<unsigned char>(previous[0])) &&
        previous.find('%') == std::string::npos && previous.find('.') == std::string::npos)
      values.push_back(atoi(previous.c_str()));
    previous = word;
  }
  return values;
}

TEST(SoundDevice, ChannelNames) {
  struct Case {
    const char* element;
    int channel, count;
    const char* expected;
  } cases[] = {
      {nullptr, 0, 1, "Default"},          {"", 0, 1, "Default"},
      {nullptr, 0, 2, "Channel 1"},        {"", 1, 2, "Channel 2"},
      {"Mic", 0, 1, "Mic"},                {"Front Left", 0, 2, "Front Left (Channel 1)"},
      {"Front Right", 1, 2, "Front Right (Channel 2)"},
  };
  // Null and empty element names must behave alike, and a channel number appears only when the
  // count is above 1.
  for (const Case& c : cases) {
    char name[260];
    LSoundInputChannelName(name, sizeof name, c.element, c.channel, c.count);
    EXPECT_STREQ(c.expected, name);
  }
}

TEST(SoundDevice, RateChoice) {
  const double three[] = {8000, 8000, 44100, 44100, 48000, 48000};
  const double two[] = {8000, 8000, 32000, 32000};
  const double zero[] = {0, 0};
  EXPECT_EQ(44100, LSoundChooseRate(48000, 44100, three, 3));
  EXPECT_EQ(32000, LSoundChooseRate(48000, 44100, two, 2));
  // The single minimum is below 44100, so the fallback picks the last one, which is 0, and that
  // gives way to the current 48000.
  EXPECT_EQ(48000, LSoundChooseRate(48000, 44100, zero, 1));
  EXPECT_EQ(48000, LSoundChooseRate(48000, 44100, nullptr, 0));
  EXPECT_EQ(44100, LSoundChooseRate(0, 44100, three, 3));
}

TEST(SoundDevice, VolumeScale) {
  EXPECT_EQ(127, LSoundPlayDevice::DBFromScalar(1.0));
  EXPECT_EQ(-127, LSoundPlayDevice::DBFromScalar(0.0));
  EXPECT_EQ(-127, LSoundPlayDevice::DBFromScalar(-1.0));
  // Twice full scale works out at about 133 dB and must be held at 127 to fit the type.
  EXPECT_EQ(127, LSoundPlayDevice::DBFromScalar(2.0));
  EXPECT_NEAR(1.0, LSoundPlayDevice::ScalarFromDB(127), 1e-9);
  // pow and log10 leave tiny errors, so the round trip holds only because DBFromScalar rounds to
  // the nearest level; cutting off the fraction could land one level away.
  for (int v = -126; v <= 127; v++) EXPECT_EQ(v, LSoundPlayDevice::DBFromScalar(LSoundPlayDevice::ScalarFromDB(v)));
}

TEST(SoundDevice, InputDevicesAreTheServersSources) {
  // Must start as null, since Enumerate follows the list to its end before appending.
  LSoundInputDeviceRecord* list = nullptr;
  int count = LSoundInputDevice::Enumerate(&list);
  EXPECT_EQ(count, LSoundInputDevice::GetCount());
  bool sawSine = false;
  int n = 0;
  for (LSoundInputDeviceRecord* r = list; r; r = r->next, n++) {
    // PulseAudio names the monitor source of a sink after the sink with ".monitor" added, so such
    // a name here would mean that the filter let one in.
    EXPECT_EQ(std::string::npos, std::string(r->uid).find(".monitor")) << r->uid;
    if (std::string(r->uid) == "movra_test_sine") sawSine = true;
  }
  EXPECT_EQ(count, n);
  EXPECT_TRUE(sawSine);
  LSoundInputDeviceListDeleteAll(list);

  int index = -1;
  uint32_t id = 0;
  ASSERT_TRUE(LSoundInputDevice::FindByName("movra_test_sine", &index, &id));
  // Input names are matched by case, unlike the output names that FindDevice looks up.
  EXPECT_FALSE(LSoundInputDevice::FindByName("MOVRA_TEST_SINE", nullptr, nullptr));
  EXPECT_FALSE(LSoundInputDevice::FindByName("", nullptr, nullptr));
  char uid[260], name[260];
  // Starts at 99 and not at 0 like id, so that the two can't agree merely by both being left
  // unwritten.
  uint32_t id2 = 99;
  ASSERT_TRUE(LSoundInputDevice::GetByIndex(index, &id2, uid, name));
  EXPECT_EQ(id, id2);
  EXPECT_STREQ("movra_test_sine", uid);
  // Its description is a name too.
  int byName = -1;
  EXPECT_TRUE(LSoundInputDevice::FindByName(name, &byName, nullptr));
  EXPECT_EQ(index, byName);
  int index2 = -1;
  ASSERT_TRUE(LSoundInputDevice::GetById(id, &index2, uid, name));
  EXPECT_EQ(index, index2);
  EXPECT_FALSE(LSoundInputDevice::GetByIndex(-1, nullptr, uid, name));
  EXPECT_EQ(1, LSoundInputDevice::GetChannelCount(index));

  int defaultIndex = -1;
  ASSERT_TRUE(LSoundInputDevice::GetDefault(&defaultIndex, uid));
  // Compares against the server's own answer, so the test doesn't depend on which input is the
  // default.
  EXPECT_EQ(Trimmed(LTestRunCommand("pactl get-default-source")), uid);

  LSoundInputChannelRecord* channels = nullptr;
  // An assertion that ends the test, because the next lines read through channels, which would be
  // null if nothing was appended.
  ASSERT_EQ(1, LSoundInputDevice::EnumerateChannels(id, &channels));
  EXPECT_EQ(0, channels->channel);
  EXPECT_STREQ("Mono", channels->name);
  LSoundInputChannelListDeleteAll(channels);

  // Channel 3 doesn't exist on this one-channel source, so the selection falls back to channel 0,
  // and a single channel keeps allChannels false.
  LSoundInputSelection selection("movra_test_sine", 3);
  EXPECT_EQ(index, selection.device);
  EXPECT_EQ(0, selection.channel);
  EXPECT_FALSE(selection.allChannels);
  EXPECT_EQ(48000, selection.GetNominalRate());
  // The wanted 44100 has no effect while the source has a rate of its own; the missing device
  // below has rate 0 and so gets 44100.
  EXPECT_EQ(48000, selection.ChooseRate(44100));
  EXPECT_EQ(48000, selection.SetNominalRate(44100));
  EXPECT_TRUE(selection.GetDeviceName(name));
  LSoundInputSelection missing("no such device", 0);
  EXPECT_EQ(-1, missing.device);
  EXPECT_EQ(0, missing.GetNominalRate());
  EXPECT_EQ(44100, missing.ChooseRate(44100));
}

TEST(SoundDevice, OutputDevicesAndTheDefault) {
  LSoundOutputDeviceRecord* list = nullptr;
  int count = LSoundPlayDevice::EnumerateDevices(&list);
  // The test server's two sinks and the one its microphone's tone is played
  // into.
  EXPECT_EQ(3, count);
  // One more than the records, for the default entry at index 0.
  EXPECT_EQ(4, LSoundPlayDevice::GetDeviceCount());
  ASSERT_NE(nullptr, list);
  EXPECT_STREQ("movra_test_sink", list->uid);
  EXPECT_STREQ("MovraTestSink", list->name);
  ASSERT_NE(nullptr, list->next);
  EXPECT_STREQ("movra_test_sink2", list->next->uid);
  LSoundDeviceListDeleteAll(list);

  EXPECT_EQ(0, LSoundPlayDevice::FindDevice("Default Playback Device"));
  // The same 0 as for the default, so the result alone doesn't tell an unknown name from the
  // default device.
  EXPECT_EQ(0, LSoundPlayDevice::FindDevice("no such device"));
  EXPECT_EQ(1, LSoundPlayDevice::FindDevice("movra_test_sink"));
  EXPECT_EQ(2, LSoundPlayDevice::FindDevice("MOVRA_TEST_SINK2"));
  // This text lacks the underscores of the UID, so it can match by description only, again without
  // regard to case.
  EXPECT_EQ(2, LSoundPlayDevice::FindDevice("movratestsink2"));

  char uid[260];
  LSoundPlayDevice::GetDeviceUID(0, uid);
  EXPECT_STREQ("Default Playback Device", uid);
  LSoundPlayDevice::GetDeviceUID(2, uid);
  EXPECT_STREQ("movra_test_sink2", uid);
  LSoundPlayDevice::GetDeviceUID(3, uid);
  EXPECT_STREQ("movra_test_tone", uid);
  // With three sinks the valid indices are 0 to 3, and 4 is the first past the end.
  LSoundPlayDevice::GetDeviceUID(4, uid);
  EXPECT_STREQ("", uid);
  EXPECT_EQ(-1, LSoundPlayDevice::GetAudioDeviceID(4));
  EXPECT_EQ(-1, LSoundPlayDevice::GetAudioDeviceID(-1));
  EXPECT_EQ(2, LSoundPlayDevice::IndexOfDeviceId(LSoundPlayDevice::GetAudioDeviceID(2)));
  EXPECT_EQ(0, LSoundPlayDevice::IndexOfDeviceId(12345));
  EXPECT_FALSE(LSoundPlayDevice::GetBuiltInDeviceUID(uid));
  EXPECT_STREQ("", uid);

  // The default follows the server, and SetAsSystemDefault changes it.
  LTestRunCommand("pactl set-default-sink movra_test_sink2");
  // The change was made outside these classes and shows at once, because the default is asked from
  // the server on each call.
  EXPECT_EQ(LSoundPlayDevice::GetAudioDeviceID(2), LSoundPlayDevice::GetDefaultOutputDeviceID());
  EXPECT_EQ(LSoundPlayDevice(2, 0, 1), LSoundPlayDevice::Resolve(LSoundPlayDevice(0, 0, 1)));
  // The second sink is the default at this point, yet a device with a concrete index keeps its
  // index and channels.
  EXPECT_EQ(LSoundPlayDevice(1, 1, 0), LSoundPlayDevice::Resolve(LSoundPlayDevice(1, 1, 0)));
  LSoundPlayDevice(1, 0, 0).SetAsSystemDefault();
  EXPECT_EQ("movra_test_sink", Trimmed(LTestRunCommand("pactl get-default-sink")));
  // Index 0 now reaches the same sink as index 1. The first sink stays the server's default after
  // this test.
  EXPECT_EQ(LSoundPlayDevice::GetAudioDeviceID(1), LSoundPlayDevice::GetAudioDeviceID(0));
}

TEST(SoundDevice, VolumeAndMuteAreTheSinksOwn) {
  LSoundPlayDevice sink2(2, 0, 0);
  sink2.SetVolumeScalar(0.5);
  // Half of the full 65536, on both channels of the sink.
  EXPECT_EQ((std::vector<int>{32768, 32768}), PactlVolumeRaw("movra_test_sink2"));
  sink2.SetVolumeScalar(1.5);
  EXPECT_EQ((std::vector<int>{65536, 65536}), PactlVolumeRaw("movra_test_sink2"));
  sink2.SetVolumeScalar(-0.2);
  EXPECT_EQ((std::vector<int>{0, 0}), PactlVolumeRaw("movra_test_sink2"));
  // A scalar of 0 reads back as the lowest level.
  EXPECT_EQ(-127, sink2.GetVolumeDB());

  sink2.SetVolumeDB(127);
  EXPECT_EQ((std::vector<int>{65536, 65536}), PactlVolumeRaw("movra_test_sink2"));
  EXPECT_EQ(127, sink2.GetVolumeDB());
  // The server keeps volumes in steps of 1/65536: levels from about 60 dB
  // up come back as they went in.
  for (int v : {60, 90, 100, 121, 126}) {
    // Level 60 is a scalar of about 0.000447, or 29.3 steps. Kept as 29, it reads back as about
    // 59.9 dB and rounds to 60. Level 20 would be about 0.3 of a step, too small to survive.
    sink2.SetVolumeDB(static_cast<LSoundDeviceDB>(v));
    EXPECT_EQ(v, sink2.GetVolumeDB()) << v;
  }
  LTestRunCommand("pactl set-sink-volume movra_test_sink2 50%");
  EXPECT_EQ(LSoundPlayDevice::DBFromScalar(0.5), sink2.GetVolumeDB());
  // Half volume lies about 6 dB below the full 127.
  EXPECT_EQ(121, sink2.GetVolumeDB());

  sink2.SetMute(true);
  EXPECT_NE(std::string::npos, LTestRunCommand("pactl get-sink-mute movra_test_sink2").find("yes"));
  sink2.SetMute(false);
  EXPECT_NE(std::string::npos, LTestRunCommand("pactl get-sink-mute movra_test_sink2").find("no"));
  // Back to full volume, which the last check of this test relies on.
  LTestRunCommand("pactl set-sink-volume movra_test_sink2 100%");

  // Invalid devices do nothing.
  LSoundPlayDevice invalid(-1, 0, 0);
  // 0 is the answer for no sink, as opposed to -127 for a silent one.
  EXPECT_EQ(0, invalid.GetVolumeDB());
  invalid.SetVolumeScalar(0.1);
  // Sink 2 still at full volume shows that the 0.1 did not reach it.
  EXPECT_EQ((std::vector<int>{65536, 65536}), PactlVolumeRaw("movra_test_sink2"));
}

}  // namespace
