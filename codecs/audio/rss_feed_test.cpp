// The feed of a ".rss" recording whose name needs escaping both as XML and
// as part of an address: the feed parses, and its enclosure names the MP3.
#include "codecs/audio/rss_feed.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "codecs/audio/sox_test_support.h"

namespace {

std::string Quote(const std::string& path) { return "'" + path + "'"; }

TEST(RssFeedTest, EnclosureAddressIsPercentEncoded) {
  const std::string folder = movra_testing::MakeTempFolder("movra-rss");
  ASSERT_FALSE(folder.empty());
  const std::string feed = folder + "/a&b c.rss";
  RssFeedSettings settings;
  settings.rootURL = "http://example.org/casts";
  {
    LSoundSink sink;
    WriteRssFeed(sink, feed.c_str(), settings, 22050, 2);
    ASSERT_FALSE(sink->IsRefusing());
    const std::vector<float> tone = TestTone(11025, 2);
    sink->Write(tone.data(), 11025);
  }
  const std::string mp3 = folder + "/a&b c.mp3";
  EXPECT_EQ(FfprobeAudio(mp3), "mp3,44100,2");
  struct stat st = {};
  ASSERT_EQ(stat(mp3.c_str(), &st), 0);

  int status = -1;
  const std::string lint = movra_testing::ReadCommand("xmllint --noout " + Quote(feed) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << lint;
  // A feed reader finds one item whose enclosure is the MP3 under the root.
  const std::string script =
      "import feedparser,sys\n"
      "d=feedparser.parse(sys.argv[1])\n"
      "e=d.entries[0].enclosures[0]\n"
      "print(d.bozo, len(d.entries), e.href, e.length, e.type)\n";
  const std::string parsed =
      movra_testing::ReadCommand("/usr/bin/python3 -c " + Quote(script) + " " + Quote(feed) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << parsed;
  EXPECT_EQ(parsed, "False 1 http://example.org/casts/a%26b%20c.mp3 " + std::to_string(st.st_size) + " audio/mpeg\n");
  movra_testing::RemoveTree(folder);
}

TEST(RssFeedTest, EveryByteButTheUnreservedIsEncoded) {
  const std::string text = LRssFeedText("/x/we#1?%/é.rss", "", 7);
  EXPECT_NE(text.find("<enclosure url=\"%C3%A9.mp3\" length=\"7\""), std::string::npos) << text;
  const std::string other = LRssFeedText("/x/A-z_0.9~#?%+.rss", "/", 0);
  EXPECT_NE(other.find("url=\"/A-z_0.9~%23%3F%25%2B.mp3\""), std::string::npos) << other;
}

}  // namespace
