#include "core/text/text_load.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/testing/test_support.h"

namespace {

class TextLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = movra_testing::MakeTempFolder("movra_textload");
    ASSERT_FALSE(folder.empty());
  }
  void TearDown() override { movra_testing::RemoveTree(folder); }

  std::string Write(const char* name, const std::string& bytes) {
    std::string path = folder + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
  }

  std::string folder;
};

std::string Load(const std::string& path) {
  LStringLongTemplate<char> text;
  EXPECT_TRUE(LLoadTextAutoChar(path.c_str(), text)) << path;
  return std::string(text.GetText(), text.GetLength());
}

TEST_F(TextLoadTest, Utf16FilesMadeWithIconvLoadAsUtf8) {
  // Text with two-byte, three-byte and four-byte (surrogate pair) characters.
  std::string utf8 = "h\xC3\xA9 \xE2\x82\xAC caf\xC3\xA9 \xF0\x9F\x98\x80\nline two\r\n";
  std::string source = Write("source.txt", utf8);
  for (const char* encoding : {"UTF-16LE", "UTF-16BE"}) {
    std::string path = folder + "/" + encoding + ".txt";
    // iconv writes no mark for an explicit byte order; add the mark first.
    std::string mark = std::string(encoding) == "UTF-16LE" ? "\\377\\376" : "\\376\\377";
    std::string command = "printf '" + mark + "' > '" + path + "' && iconv -f UTF-8 -t " +
                          encoding + " '" + source + "' >> '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Load(path), utf8) << encoding;
  }
  // iconv's own "UTF-16" writes a mark in the machine's order.
  std::string path = folder + "/utf16.txt";
  ASSERT_EQ(std::system(("iconv -f UTF-8 -t UTF-16 '" + source + "' > '" + path + "'").c_str()), 0);
  EXPECT_EQ(Load(path), utf8);
}

TEST_F(TextLoadTest, MarksAndShortFiles) {
  EXPECT_EQ(Load(Write("le.txt", std::string("\xFF\xFEh\0\xE9\0", 6))), "h\xC3\xA9");
  EXPECT_EQ(Load(Write("be.txt", std::string("\xFE\xFF\0h\0\xE9", 6))), "h\xC3\xA9");
  EXPECT_EQ(Load(Write("bom8.txt", "\xEF\xBB\xBF" "A")), "A");
  EXPECT_EQ(Load(Write("mark-only.txt", "\xFF\xFE")), "");
  EXPECT_EQ(Load(Write("one.txt", "\xFF")), "\xFF");
  EXPECT_EQ(Load(Write("empty.txt", "")), "");
  EXPECT_EQ(Load(Write("plain.txt", "plain\n")), "plain\n");
  // An odd trailing byte makes a last unit with a zero high byte.
  EXPECT_EQ(Load(Write("odd.txt", std::string("\xFF\xFEh\0i", 5))), "hi");
}

TEST_F(TextLoadTest, FailuresLeaveTheStringAlone) {
  LStringLongTemplate<char> text("unchanged");
  EXPECT_FALSE(LLoadText((folder + "/missing.txt").c_str(), text));
  EXPECT_STREQ(text.GetText(), "unchanged");
  // A folder opens but cannot be read.
  EXPECT_FALSE(LLoadText(folder.c_str(), text));
  EXPECT_STREQ(text.GetText(), "unchanged");
  // Pipes and devices are refused at once; a FIFO without a writer must not
  // keep the loader waiting (were it to block, the writer opened below
  // releases it and the check fails).
  EXPECT_FALSE(LLoadText("/dev/zero", text));
  std::string fifo = folder + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto loading = std::async(std::launch::async, [&] {
    LStringLongTemplate<char> piped("unchanged");
    bool loaded = LLoadText(fifo.c_str(), piped);
    return !loaded && strcmp(piped.GetText(), "unchanged") == 0;
  });
  bool finished = loading.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!finished) close(open(fifo.c_str(), O_WRONLY));  // let the blocked open go on
  EXPECT_TRUE(finished) << "opening a FIFO blocked";
  EXPECT_TRUE(loading.get());
}

TEST_F(TextLoadTest, ExclusiveLockHeldElsewhereFails) {
  std::string path = Write("locked.txt", "data");
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  LStringLongTemplate<char> text("unchanged");
  EXPECT_FALSE(LLoadText(path.c_str(), text));  // after about five seconds
  EXPECT_STREQ(text.GetText(), "unchanged");
  // A shared lock elsewhere does not stand in the way.
  ASSERT_EQ(flock(fd, LOCK_SH), 0);
  EXPECT_TRUE(LLoadText(path.c_str(), text));
  EXPECT_STREQ(text.GetText(), "data");
  close(fd);
}

}  // namespace
