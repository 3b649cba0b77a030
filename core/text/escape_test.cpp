/*
 * Tests the escapers and the URL decoders, through the %H, %J and %U conversions and by direct
 * calls. URL and JSON output is checked with Python: RunPython writes a script and hex-encoded
 * inputs to a temporary directory, and the script prints one line per input, so results pair up by
 * index. HTML, the cut at a fixed writer's limit and decoding are checked against tables of
 * expected text.
 */
#include "core/text/escape.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/text/format.h"

namespace {

// The unsigned char loop variable matters: with a signed char, a byte such as 0xC3 would turn
// negative and c >> 4 would index outside digits. Hex also keeps line breaks inside an entry from
// splitting its line in input.txt.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Runs a Python script with one input line per table entry (hex-encoded) and
// returns its output lines.
std::vector<std::string> RunPython(const std::string& script, const std::vector<std::string>& inputs) {
  // mkdtemp overwrites the X characters in place, so this has to be a writable array, not a
  // pointer to a literal.
  char dir[] = "/tmp/movra_escape_XXXXXX";
  // The empty result fails the callers' size check, so a missing directory is not mistaken for a
  // pass.
  if (!mkdtemp(dir)) return {};
  std::string scriptPath = std::string(dir) + "/check.py";
  std::string inputPath = std::string(dir) + "/input.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before Python starts; the block below does the same for the input.
  std::ofstream(scriptPath) << script;
  {
    std::ofstream in(inputPath);
    for (const std::string& s : inputs) in << Hex(s) << "\n";
  }
  std::string command = "/usr/bin/python3 " + scriptPath + " < " + inputPath;
  std::vector<std::string> lines;
  if (FILE* p = popen(command.c_str(), "r")) {
    char line[65536];
    while (fgets(line, sizeof line, p)) {
      std::string l(line);
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
      lines.push_back(l);
    }
    pclose(p);
  }
  unlink(scriptPath.c_str());
  unlink(inputPath.c_str());
  rmdir(dir);
  return lines;
}

std::vector<std::string> TextTable() {
  std::vector<std::string> table = {
      "plain",
      "a b&c=d/\xC3\xA9",
      "!-._~*'()",
      "quote\" back\\slash /slash",
      "\t\n\r\b\f\x01\x1F\x7F",
      "\xE2\x82\xAC \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC",
      "%25+?#[]@$,;:",
      "",
  };
  std::string all;
  // Starts at 1 because the entries are passed on as C strings, where a 0 byte would end the text.
  for (int c = 1; c < 128; ++c) all += (char)c;
  table.push_back(all);
  return table;
}

TEST(Escape, UrlEncodingMatchesPythonQuote) {
  std::vector<std::string> table = TextTable();
  std::string high;  // every byte 0x80..0xFF, not valid UTF-8: bytes are bytes
  for (int c = 0x80; c < 0x100; ++c) high += (char)c;
  // Added for this test alone: the JSON script decodes its input as UTF-8 and would fail on these
  // bytes.
  table.push_back(high);
  std::vector<std::string> ours;
  for (const std::string& s : table) {
    LStringLong out;
    sprintf(out, "%U", s.c_str());
    ours.push_back(out.GetText());
  }
  // quote leaves letters, digits and the characters in safe alone, which is the set
  // IsUrlUnreserved copies; '!' has to be named because quote would encode it by default.
  std::vector<std::string> python = RunPython(
      "import sys, urllib.parse\n"
      "for line in sys.stdin:\n"
      "    print(urllib.parse.quote(bytes.fromhex(line.strip()), safe='-._~!'))\n",
      table);
  ASSERT_EQ(python.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(ours[i], python[i]) << "entry " << i;
  EXPECT_EQ(ours[1], "a%20b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(ours[2], "!-._~%2A%27%28%29");
}

TEST(Escape, JsonEscapingReadsBackThroughPythonJson) {
  std::vector<std::string> table = TextTable();
  std::vector<std::string> escaped;
  for (const std::string& s : table) {
    LStringLong out;
    sprintf(out, "%J", s.c_str());
    escaped.push_back(out.GetText());
    // Raw control bytes never reach the output.
    for (unsigned char c : std::string(out.GetText())) EXPECT_GE(c, 0x20);
  }
  // The escaped text goes between quotes as a JSON string and must decode to the input bytes. Any
  // valid escaping passes here; the exact spelling is checked below.
  std::vector<std::string> python = RunPython(
      "import sys, json\n"
      "for line in sys.stdin:\n"
      "    text = bytes.fromhex(line.strip()).decode('utf-8')\n"
      "    print(json.loads('\"' + text + '\"').encode('utf-8').hex())\n",
      escaped);
  ASSERT_EQ(python.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(python[i], Hex(table[i])) << "entry " << i;
  LStringLong out;
  // The literal is split because \x01d would be read as one longer hex escape.
  sprintf(out, "%J", "a\"b\tc\x01" "d\x1F");
  EXPECT_STREQ(out.data, "a\\\"b\\tc\\u0001d\\u001F");
}

TEST(Escape, Html) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\r\nb", "a<br>b"},
      {"a\n\nb", "a<p>b"},
      {"a\n\n\nb", "a<br><p>b"},
      {"a\n", "a<br>"},
      {"a\r", "a<br>"},
      {"a\n\rb", "a<br>b"},
      {"a\r\n\r\nb", "a<p>b"},
      {"a\n\n\n\nb", "a<br><br><p>b"},
      {"\nx", "<br>x"},
      {"Tom & Jerry's <b>", "Tom &amp; Jerry&#39;s &lt;b&gt;"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"\xC3\xA9/\t", "\xC3\xA9/\t"},
      {"", ""},
  };
  for (const auto& c : cases) {
    LStringLong out;
    sprintf(out, "%H", c.in);
    EXPECT_STREQ(out.data, c.out) << c.in;
    char fixed[260];
    tsprintf(fixed, "%H", c.in);
    EXPECT_STREQ(fixed, c.out);
  }
}

// A fixed writer takes each escape whole or not at all: a cut at any limit
// leaves a prefix of the full escaped text that ends between two escapes,
// and nothing after the cut.
TEST(Escape, ACutAtTheWritersLimitLeavesNoHalfEscape) {
  struct {
    char conversion;
    const char* in;
    const char* full;
    std::vector<size_t> ends;  // where the kept text may end
  } cases[] = {
      {'H', "a&b", "a&amp;b", {0, 1, 6, 7}},
      {'H', "<'>", "&lt;&#39;&gt;", {0, 4, 9, 13}},
      {'H', "x\r\ny\n\nz", "x<br>y<p>z", {0, 1, 5, 6, 9, 10}},
      {'J', "a\"b", "a\\\"b", {0, 1, 3, 4}},
      {'J', "\t\x1F\\", "\\t\\u001F\\\\", {0, 2, 8, 10}},
      {'U', "a b", "a%20b", {0, 1, 4, 5}},
  };
  for (const auto& c : cases) {
    // The literal Z after the conversion shows whether anything is still written once an escape
    // was cut.
    const char format[] = {'%', c.conversion, 'Z', 0};
    for (size_t limit = 0; limit <= strlen(c.full) + 1; ++limit) {
      char buffer[64];
      memset(buffer, '#', sizeof buffer);
      LFixedLengthStringWriter w(buffer, limit);
      sprintf(w, format, c.in);
      w.Terminate();
      const std::string got = buffer;
      const std::string full = std::string(c.full) + "Z";
      // Takes the last allowed end within the limit: "a&b" at limit 5 keeps 1 character, since
      // a&amp; would need 6. The Z is expected just when the limit covers all of full.
      size_t expected = 0;
      for (size_t end : c.ends)
        if (end <= limit) expected = end;
      if (limit >= full.size()) expected = full.size();
      EXPECT_EQ(got, full.substr(0, expected)) << c.in << " limit " << limit;
      // A further append after a cut writes nothing.
      if (expected < full.size()) {
        sprintf(w, "%s", "q");
        w.Terminate();
        EXPECT_EQ(std::string(buffer), got) << c.in << " limit " << limit;
      }
    }
  }
}

TEST(Escape, StandaloneAppendersTerminate) {
  LStringLong s("x=");
  LUrlEncodeAppend(&s, "a b");
  LUrlEncodeAppendChar(&s, '&');
  LJsonEscapeAppend(&s, "\"");
  LHtmlEscapeAppend(&s, "<");
  LFormatAppendText(&s, "!");
  EXPECT_STREQ(s.data, "x=a%20b%26\\\"&lt;!");
  EXPECT_EQ(s.length, strlen(s.data));
  char buffer[8] = {};
  // The limit of 7 leaves the eighth byte for the terminator. Two escapes take 6, so 1 place
  // remains and the third needs 3.
  LFixedLengthStringWriter w(buffer, 7);
  LUrlEncodeAppend(&w, "  ");
  LUrlEncodeAppendChar(&w, ' ');
  w.Terminate();
  EXPECT_STREQ(buffer, "%20%20");  // the third escape does not fit and is left out whole
}

TEST(Escape, UrlDecoding) {
  struct {
    const char* in;
    const char* out;
    uint64_t consumed;
  } cases[] = {
      {"hello+world%21", "hello world!", 14},
      {"%41%62", "Ab", 6},
      {"a%00b", "ab", 5},
      {"ab%4", "ab", 4},
      {"ab%", "ab", 3},
      {"%zz", "", 3},
      {"%e2%82%AC", "\xE2\x82\xAC", 9},
      {"x&y", "x", 1},
      {"&y", "", 0},
  };
  for (const auto& c : cases) {
    LStringLong out;
    EXPECT_EQ(LUrlDecodeAppend(&out, c.in, "&="), c.consumed) << c.in;
    EXPECT_STREQ(out.GetText(), c.out) << c.in;
  }
  LStringLong field;
  // Returns 3, the index of '=', so a caller must step over the terminator itself.
  EXPECT_EQ(LUrlDecodeField(&field, "key=value&x", '='), 3u);
  EXPECT_STREQ(field.data, "key");
  LStringLong all;
  EXPECT_EQ(LUrlDecodeAppend(&all, "a&b", nullptr), 3u);
  EXPECT_STREQ(all.data, "a&b");
  // Decoding appends.
  LUrlDecodeField(&all, "+c", 0);
  EXPECT_STREQ(all.data, "a&b c");
}

}  // namespace
