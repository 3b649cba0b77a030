#include "media/sound/sound_moniker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SoundMonikerTest, MixerEntriesAsACaptureOpensThem) {
  const std::string long260(260, 'a'), long261 = std::string(261, 'b');
  struct Case {
    std::string text;
    long count;
    std::vector<std::string> names;
  } cases[] = {
      {"LAudioMixer 2 19 TonvexarUpperFilter 11 MouseClicks", 2, {"TonvexarUpperFilter", "MouseClicks"}},
      // Names keep their blanks; a shorter length cuts the name and the rest
      // is read as further length words, which are not numbers.
      {"LAudioMixer 1 14 Built-in Micro", 1, {"Built-in Micro"}},
      {"LAudioMixer 2 5 Built-in Microphone", 2, {"Built"}},
      {"LAudioMixer 0 5 Built", 0, {}},
      {"LAudioMixer -3 5 Built", -3, {}},
      {"LAudioMixer 1 260 " + long260, 1, {long260}},
      // 261 bytes: 260 are the name, the last one the next length word.
      {"LAudioMixer 2 261 " + long261, 2, {std::string(260, 'b')}},
      // The name ends with the text.
      {"LAudioMixer 1 50 short", 1, {"short"}},
      {"Built-in Microphone", 0, {}},
  };
  for (const Case& c : cases) {
    long count = 99;
    EXPECT_EQ(LSoundMixerEntries(c.text.c_str(), &count), c.names) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
  EXPECT_TRUE(LSoundMonikerIsMixer("LAudioMixer"));
  EXPECT_FALSE(LSoundMonikerIsMixer(nullptr));
}

}  // namespace
