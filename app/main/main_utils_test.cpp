#include "app/main/main_utils.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "core/os/login_item.h"
#include "core/text/format.h"
#include "gtest/gtest.h"

namespace {

TEST(MainUtils, Atoi64) {
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {
      {"  42", 42},
      {"+7a", 7},
      {"-", 0},
      {"", 0},
      {"\t-15", -15},
      {"9223372036854775807", 9223372036854775807LL},
      {"9223372036854775808", 9223372036854775807LL},
      {"-9223372036854775809", -9223372036854775807LL},
      {"-9223372036854775808", -9223372036854775807LL},
      {"99999999999999999999999", 9223372036854775807LL},
      {"12 34", 12},
      {"\x01\x1f 5", 5},
      {"\x80 5", 0},  // bytes of 0x80 and above are not blanks
      {"+-3", 0},
      {"007", 7},
      {"922337203685477580", 922337203685477580LL},
  };
  for (const auto& c : cases) EXPECT_EQ(atoi64(c.text), c.value) << "\"" << c.text << "\"";
  EXPECT_EQ(atoi64(nullptr), 0);
}

std::string Escaped(void (*append)(LFixedLengthStringWriterTemplate<char>&, const char*), const char* text,
                    uint64_t limit = 259) {
  char buffer[260];
  LFixedLengthStringWriter w(buffer, limit);
  append(w, text);
  w.Terminate();
  return buffer;
}

TEST(MainUtils, HtmlEscapes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\r\nb", "a<br>b"},     {"a\n\nb", "a<p>b"}, {"a\r\n\r\n\r\nb", "a<br><p>b"},
      {"a\r\n\nb", "a<br>b"},   {"x\n", "x<br>"},    {"&\"'<>", "&amp;&quot;&#39;&lt;&gt;"},
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(Escaped(LHtmlEscapeAppendFixed, c.in), c.out) << c.in;
  EXPECT_EQ(Escaped(LHtmlEscapeAppendFixed, nullptr), "");
}

TEST(MainUtils, JsonEscapes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\t", "\\t"},
      {"\x1F", "\\u001F"},
      {"\\", "\\\\"},
      {"\"", "\\\""},
      {"\x0B", "\\u000B"},
      {"\x1B", "\\u001B"},
      {"\x7F", "\x7F"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\b\f\n\r", "\\b\\f\\n\\r"},
  };
  for (const auto& c : cases) EXPECT_EQ(Escaped(LJsonEscapeAppendFixed, c.in), c.out) << c.in;
}

TEST(MainUtils, ACutAtTheLimitLeavesNoHalfEscape) {
  // Three bytes left: "&amp;" does not fit and is left out, and so is all
  // that follows.
  EXPECT_EQ(Escaped(LHtmlEscapeAppendFixed, "ab&cd", 5), "ab");
  EXPECT_EQ(Escaped(LHtmlEscapeAppendFixed, "ab&cd", 7), "ab&amp;");
  EXPECT_EQ(Escaped(LJsonEscapeAppendFixed, "a\x01z", 6), "a");
  EXPECT_EQ(Escaped(LJsonEscapeAppendFixed, "a\x01z", 7), "a\\u0001");
  EXPECT_EQ(Escaped(LJsonEscapeAppendFixed, "a\"", 2), "a");
  // Two formatted appends to one writer give both texts; beyond the limit
  // text is dropped and the length stays at the limit.
  char buffer[16];
  LFixedLengthStringWriter w(buffer, 8);
  sprintf(w, "%s=", "key");
  sprintf(w, "%H", "a&b");
  EXPECT_EQ(w.position, 5u);  // "key=a", then "&amp;" does not fit
  w.Terminate();
  EXPECT_STREQ(buffer, "key=a");
  LFixedLengthStringWriter w2(buffer, 8);
  sprintf(w2, "%s", "0123");
  sprintf(w2, "%s", "456789");
  EXPECT_EQ(w2.position, 8u);
  w2.Terminate();
  EXPECT_STREQ(buffer, "01234567");
}

TEST(MainUtils, ReallocByteArrayReplacesTheArray) {
  uint8_t* array = nullptr;
  LReallocByteArray(&array, 18);
  ASSERT_NE(array, nullptr);
  memset(array, 1, 18);
  LReallocByteArray(&array, 18 + 22);
  ASSERT_NE(array, nullptr);
  memset(array, 2, 40);  // the whole new size is usable (ASan checks the bound)
  delete[] array;
}

TEST(MainUtils, UserLaunchAtLoginEnableLeavesAPresentEntryAlone) {
  char folder[] = "/tmp/main-utils-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  const char* saved = getenv("XDG_CONFIG_HOME");
  const std::string savedValue = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", folder, 1);
  EXPECT_FALSE(UserLaunchAtLoginIsEnabled());
  ASSERT_TRUE(UserLaunchAtLoginEnable());
  EXPECT_TRUE(UserLaunchAtLoginIsEnabled());
  char path[260];
  ASSERT_TRUE(LLaunchAtLoginGetUserPath(path));
  struct stat before, after;
  ASSERT_EQ(stat(path, &before), 0);
  // A second enable finds it and writes nothing (the file keeps its inode:
  // a rewrite renames a new file into place).
  ASSERT_TRUE(UserLaunchAtLoginEnable());
  ASSERT_EQ(stat(path, &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_TRUE(UserLaunchAtLoginDisable());
  EXPECT_FALSE(UserLaunchAtLoginIsEnabled());
  if (saved)
    setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  std::string command = std::string("rm -rf '") + folder + "'";
  EXPECT_EQ(system(command.c_str()), 0);
}

}  // namespace
