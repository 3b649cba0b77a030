/*
 * Checks the JSON reader against Python's json module and against fixed expectations for input
 * that Python would refuse. A parsed tree is turned into one line of tagged text by Canonical, and
 * a small script writes the same form for the same file, so whole trees compare as strings. Parsed
 * bundles a root, a context and an ErrorJob for the short cases, and the job records the message
 * the reader reports. The remaining tests look at limits, repeated keys, number ranges and the
 * operations on a finished tree.
 */
#include "core/text/json.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/text/text_load.h"
#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"

namespace {

// Stands in for the running job: stop is set before a parse and answers each question about
// stopping, and error holds the last message received. An empty error means nothing was reported.
class ErrorJob : public LProcessInterfaceVoid {
 public:
  std::string error;
  bool stop = false;
  bool IsToStop() override { return stop; }
  void SetError(const char* text) override { error = text; }
};

// Strings are compared as hex so that a comma, quote or bracket inside one can't be mistaken for
// the punctuation of the canonical text.
std::string Hex(const char* bytes, uint64_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint64_t i = 0; i < length; i++) {
    // Through unsigned char, since a negative char would give a negative index into digits.
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The canonical text that the Python side below writes for the same value.
std::string Canonical(const LJsonValue& v) {
  char number[64];
  switch (v.type) {
    case LJsonTypeNull: return "null";
    case LJsonTypeBoolean: return v.payload.boolean ? "true" : "false";
    case LJsonTypeNumber:
      // The tags i: and r: keep 1 and 1.0 apart, so a number read as the wrong kind fails even
      // when its value is equal.
      if (v.numberKind == LJsonNumberInteger) {
        snprintf(number, sizeof number, "i:%lld", static_cast<long long>(v.payload.integer));
      } else {
        // Seventeen significant digits tell any two different doubles apart, and the script prints
        // reals with the same format.
        snprintf(number, sizeof number, "r:%.17g", v.payload.real);
      }
      return number;
    case LJsonTypeString: return "s:" + Hex(v.text.GetText(), v.text.GetLength());
    case LJsonTypeArray: {
      std::string out = "[";
      for (uint64_t i = 0; i < v.GetElementCount(); i++) out += (i ? "," : "") + Canonical(*v.GetElement(i));
      return out + "]";
    }
    case LJsonTypeObject: {
      std::string out = "{";
      for (const LJsonMember* m = v.members; m; m = m->next)
        out += (m == v.members ? "" : ",") + ("s:" + Hex(m->name, strlen(m->name))) + "=" + Canonical(m->value);
      return out + "}";
    }
  }
  // Reached for a value that was moved from, whose type is 0.
  return "?";
}

// True and False are tested before int because Python's bool is a kind of int and would print as a
// number. ValueError covers both bad JSON and bad UTF-8. Python integers have no upper bound, so a
// number beyond 64 bits would not match the held value of the reader.
const char* kPython = R"(
import json, sys
def e(v):
    if v is None: return 'null'
    if v is True: return 'true'
    if v is False: return 'false'
    if isinstance(v, int): return 'i:%d' % v
    if isinstance(v, float): return 'r:%.17g' % v
    if isinstance(v, str): return 's:' + v.encode('utf-8').hex()
    if isinstance(v, list): return '[' + ','.join(e(x) for x in v) + ']'
    return '{' + ','.join('s:' + k.encode('utf-8').hex() + '=' + e(x) for k, x in v.items()) + '}'
try:
    with open(sys.argv[1], encoding='utf-8') as f:
        print(e(json.load(f)))
except ValueError:
    print('FAILED')
)";

// The run's private folder (removed at exit).
const std::string& RunFolder() {
  // Made at the first call and shared by the later ones, as a static local is initialised once.
  static const std::string folder = movra_testing::MakeRunFolder("movra-json");
  return folder;
}

std::string PythonReads(const std::string& path) {
  const std::string script = RunFolder() + "/canon.py";
  movra_testing::WriteFile(script, kPython);
  // The path is quoted for the shell, so blanks in it do no harm. print ends its line with a
  // newline, which is removed below before comparing.
  std::string out = movra_testing::ReadCommand("/usr/bin/python3 " + script + " '" + path + "'");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// readdir gives names in no set order, so they are sorted to keep runs alike. A folder that can't
// be opened gives an empty list, which the size checks in the tests turn into a failure.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> files;
  DIR* dir = opendir(folder.c_str());
  while (dirent* e = dir ? readdir(dir) : nullptr)
    if (e->d_name[0] != '.') files.push_back(folder + "/" + e->d_name);
  if (dir) closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

TEST(JSON, ValuesEqualWhatPythonReads) {
  auto files = Files("testdata/json/valid");
  // Without a least number of files, an empty or missing folder would let the loop pass with
  // nothing checked.
  ASSERT_GE(files.size(), 7u);
  for (const std::string& path : files) {
    LStringLongTemplate<char> text;
    ASSERT_TRUE(LLoadText(path.c_str(), text)) << path;
    LJsonValue root;
    LJsonParseContext context;
    ErrorJob job;
    ASSERT_EQ(LJsonParseDocument(context, job, root, text.GetText()), 0) << path << ": " << job.error;
    EXPECT_EQ(Canonical(root), PythonReads(path)) << path;
  }
}

// Python must refuse each file first, which proves the file is damaged; only then is result 2
// required of the reader.
TEST(JSON, DamagedFilesFailCleanly) {
  auto files = Files("testdata/json/damaged");
  ASSERT_GE(files.size(), 10u);
  for (const std::string& path : files) {
    ASSERT_EQ(PythonReads(path), "FAILED") << path;  // the reference rejects it too
    LStringLongTemplate<char> text;
    ASSERT_TRUE(LLoadText(path.c_str(), text)) << path;
    LJsonValue root;
    LJsonParseContext context;
    ErrorJob job;
    EXPECT_EQ(LJsonParseDocument(context, job, root, text.GetText()), 2) << path;
    // rfind with start 0 can match only at the beginning, so this tests the prefix.
    EXPECT_EQ(job.error.rfind("Error near(", 0), 0u) << path << ": " << job.error;
  }
}

// The members are constructed before the constructor body runs, so the parse finds them ready. The
// context keeps a pointer into text after the parse, and the tests here read just the tree, the
// result and the job.
struct Parsed {
  LJsonValue root;
  LJsonParseContext context;
  ErrorJob job;
  int result;
  explicit Parsed(const char* text) { result = LJsonParseDocument(context, job, root, text); }
};

TEST(JSON, LenientReading) {
  // Rows show what strict JSON refuses but the reader accepts. "truex" matches by its first four
  // letters, "12abc" becomes the real 12, a lone "-" the integer 0, and a missing close is
  // supplied by the end of the text. An unknown escape and a high surrogate without its partner
  // leave nothing behind. The repeated key keeps one member with the last value.
  struct Case {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"[1 2 3]", "[i:1,i:2,i:3]"},
      {"[1,2,3]", "[i:1,i:2,i:3]"},
      {"{\"a\": [true, null, -12.5e1]}", "{s:61=[true,null,r:-125]}"},
      {"{\"a\": 1, \"a\": 2}", "{s:61=i:2}"},
      {"[truex, 12abc]", "[true,r:12]"},
      {"[12345678901234567890, -12345678901234567890, -]", "[i:9223372036854775807,i:-9223372036854775807,i:0]"},
      {"[1, [2, 3", "[i:1,[i:2,i:3]]"},
      {"[1, [2, 3 \n ", "[i:1,[i:2,i:3]]"},  // trailing blanks do not matter
      {"{\"a\" 1 \"b\" 2}", "{s:61=i:1,s:62=i:2}"},
      {"[\"x\" \"y\"]", "[s:78,s:79]"},
      {"[\"\\u00e9\", \"\\ud83d\\ude00\", \"\\ud83d\"]", "[s:c3a9,s:f09f9880,s:]"},
      {"[\"a\\qb\"]", "[s:6162]"},
      {"42", "i:42"},
  };
  for (const Case& c : cases) {
    Parsed p(c.text);
    EXPECT_EQ(p.result, 0) << c.text << ": " << p.job.error;
    EXPECT_EQ(Canonical(p.root), c.canonical) << c.text;
  }
}

TEST(JSON, FailuresAndTheirMessages) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{\"a\":1}\n{\"b\":2}", "Error near(2:7): Must be exactly one root value."},
      {"[\"\\u00G0\"]", "Error near(1:9): Character isn't in range [0; F]"},
      {"[1, abc]", "Error near(1:7): Failed to parse value."},
      {"{\"a\": \"open", "Error near(1:11): String isn't delimited by double quote."},
      {"\"a\": 1", "Error near(1:6): "},
      {"", "Error near(1:0): Must be exactly one root value."},
      {"[1,\r\n2,\r3,\n x]", "Error near(4:2): Failed to parse value."},
      {"[1,\n,]", "Error near(2:0): "},  // an empty token
  };
  for (const Case& c : cases) {
    Parsed p(c.text);
    EXPECT_EQ(p.result, 2) << c.text;
    EXPECT_EQ(p.job.error, c.error) << c.text;
  }
}

TEST(JSON, NestingDepthIsBounded) {
  // Within the bound: read whole.
  std::string fine(kLJsonMaximumDepth - 1, '[');
  fine += "7";
  fine += std::string(kLJsonMaximumDepth - 1, ']');
  Parsed ok(fine.c_str());
  ASSERT_EQ(ok.result, 0) << ok.job.error;
  const LJsonValue* v = &ok.root;
  // There are 511 nested arrays and root is already the outermost, so 510 steps reach the
  // innermost, which holds the 7.
  for (int i = 0; i < kLJsonMaximumDepth - 2; i++) v = v->GetElement(0);
  EXPECT_EQ(v->GetElement(0)->GetInteger(), 7);

  // A hostile answer nested far deeper fails instead of exhausting the stack.
  for (const char* open : {"[", "{\"a\":"}) {
    std::string deep;
    // The reader gives up at the 513th opening, long before the end. The second form reaches the
    // same check through a key, as the value of a member.
    for (int i = 0; i < 200000; i++) deep += open;
    Parsed p(deep.c_str());
    EXPECT_EQ(p.result, 2) << open;
    EXPECT_NE(p.job.error.find("Nesting is too deep."), std::string::npos) << p.job.error;
  }
}

TEST(JSON, RepeatedKeyReplacesTheWholeValue) {
  Parsed p("{\"a\": {\"x\": 1, \"y\": [2]}, \"a\": 3}");
  ASSERT_EQ(p.result, 0) << p.job.error;
  // The parse reuses the first member named "a" and clears its value, so neither x, y nor the
  // array may remain.
  const LJsonValue* a = p.root.GetMemberValue("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetInteger(), 3);
  EXPECT_EQ(a->GetMemberValue("x"), nullptr);  // nothing of the earlier object is left
  EXPECT_EQ(a->members, nullptr);
}

TEST(JSON, ManyMembersWithRepeatsEqualWhatPythonReads) {
  // Objects past the few members that are searched one by one: every key
  // appears once in first-seen order, a repeated key keeps its place and
  // takes the last value, long keys are cut alike.
  std::string text = "{\"small\": {\"a\": 1, \"a\": 2}, \"big\": {";
  for (int i = 0; i < 5000; i++) {
    // 7919 shares no factor with 3000, so the first 3000 rounds give each key once in scattered
    // order and the last 2000 repeat earlier ones. This takes "big" past the 16 members at which
    // the name index is built, while "small" stays below it.
    int key = (i * 7919) % 3000;  // repeats, out of order
    text += "\"k" + std::to_string(key) + "\": " + std::to_string(i) + ", ";
  }
  // Two keys of 300 equal characters: both are cut to the same 259 and must meet in one member
  // holding 2.
  text += "\"" + std::string(300, 'x') + "\": 1, \"" + std::string(300, 'x') + "\": 2}}";
  std::string path = RunFolder() + "/many.json";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(text.c_str(), f);
  fclose(f);
  Parsed p(text.c_str());
  ASSERT_EQ(p.result, 0) << p.job.error;
  const LJsonValue* big = p.root.GetMemberValue("big");
  ASSERT_NE(big, nullptr);
  uint64_t count = 0;
  for (const LJsonMember* m = big->members; m; m = m->next) count++;
  // 3000 distinct short keys and the long key once: cut to 259 bytes, its
  // repeat still finds its member.
  EXPECT_EQ(count, 3001u);
  std::string ours = Canonical(p.root);
  std::string theirs = PythonReads(path);
  std::string cutKey = "s:" + Hex(std::string(259, 'x').c_str(), 259);
  std::string fullKey = "s:" + Hex(std::string(300, 'x').c_str(), 300);
  ASSERT_NE(theirs.find(fullKey), std::string::npos);
  // Python keeps the full key, so its text is shortened to the stored length before the two are
  // compared.
  theirs.replace(theirs.find(fullKey), fullKey.size(), cutKey);
  // EXPECT_TRUE with two short excerpts, since EXPECT_EQ would print both texts whole.
  EXPECT_TRUE(ours == theirs) << "ours: " << ours.substr(0, 200) << "...\ntheirs: " << theirs.substr(0, 200) << "...";
  unlink(path.c_str());
}

// Reals read as integers are held at the integer range, as integer texts
// beyond it are.
TEST(JSON, RealsBeyondTheIntegerRangeAreHeldAtItsEnds) {
  // Two routes are covered. Twenty nines are all digits and are held while parsing; the exponent
  // forms are stored as reals and held when GetInteger converts them. 9.3e18 lies just above 2^63,
  // about 9.22e18. The lower end is -INT64_MAX, one above the smallest int64.
  struct Case {
    const char* text;
    int64_t expected;
  } cases[] = {
      {"[1e30]", INT64_MAX},
      {"[-1e30]", -INT64_MAX},
      {"[9.3e18]", INT64_MAX},
      {"[1e308]", INT64_MAX},
      {"[99999999999999999999]", INT64_MAX},
      {"[-99999999999999999999]", -INT64_MAX},
      {"[-2.75]", -2},
      {"[4.5e3]", 4500},
  };
  for (const Case& c : cases) {
    Parsed p(c.text);
    ASSERT_EQ(p.result, 0) << c.text;
    ASSERT_NE(p.root.GetElement(0), nullptr) << c.text;
    // The fallback -1 differs from each expected value, so a wrong type can't pass unnoticed.
    EXPECT_EQ(p.root.GetElement(0)->GetInteger(-1), c.expected) << c.text;
  }
}

TEST(JSON, StopRequest) {
  LJsonValue root;
  LJsonParseContext context;
  ErrorJob job;
  job.stop = true;
  // The question is asked before the first item, so a stop set beforehand ends the parse at once,
  // with result 1 and no message to the job.
  EXPECT_EQ(LJsonParseDocument(context, job, root, "[1, 2]"), 1);
  EXPECT_EQ(job.error, "");
}

TEST(JSON, TreeOperations) {
  Parsed p("{\"list\": [10, 20, 30, 40], \"name\": \"n\", \"flag\": true, \"real\": 2.5}");
  ASSERT_EQ(p.result, 0);
  // Points into a member, which is an allocation of its own, so the pointer outlives changes to
  // the elements of list.
  LJsonValue* list = p.root.GetMemberValue("list");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetElementCount(), 4u);
  LJsonValue* removed = list->RemoveArrayElement(1);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->GetInteger(), 20);
  // A removed value belongs to the caller, unlike those that GetElement returns.
  delete removed;
  EXPECT_EQ(Canonical(*list), "[i:10,i:30,i:40]");
  // Three elements are left, so index 3 is now just past the end.
  EXPECT_EQ(list->RemoveArrayElement(3), nullptr);
  EXPECT_EQ(list->RemoveArrayElement(-1), nullptr);

  EXPECT_STREQ(p.root.GetMemberValue("name")->GetString(), "n");
  EXPECT_TRUE(p.root.GetMemberValue("flag")->GetBoolean());
  EXPECT_EQ(p.root.GetMemberValue("real")->GetReal(), 2.5);
  EXPECT_EQ(p.root.GetMemberValue("real")->GetInteger(), 2);
  EXPECT_EQ(p.root.GetMemberValue("missing"), nullptr);
  // A boolean isn't turned into text; a value of another type gives the fallback.
  EXPECT_STREQ(p.root.GetMemberValue("flag")->GetString("fallback"), "fallback");

  LJsonValue target;
  // The elements change owner rather than being copied, so list is left empty and target now frees
  // them.
  target.Assign(*list);
  EXPECT_EQ(list->type, LJsonTypeMoved);
  EXPECT_EQ(list->GetElementCount(), 0u);
  EXPECT_EQ(Canonical(target), "[i:10,i:30,i:40]");

  // Many appends keep every element.
  LJsonValue big;
  big.type = LJsonTypeArray;
  for (int i = 0; i < 10000; i++) {
    // Each pointer is used before the next append, which may move the array. Capacity doubles from
    // 4 up to 16384 on the way, so the elements are moved many times.
    LJsonValue* e = big.AppendElement();
    e->type = LJsonTypeNumber;
    e->numberKind = LJsonNumberInteger;
    e->payload.integer = i;
  }
  EXPECT_EQ(big.GetElement(9999)->GetInteger(), 9999);
  EXPECT_EQ(big.GetElement(10000), nullptr);
}

}  // namespace
