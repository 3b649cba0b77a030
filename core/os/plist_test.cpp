// XML property lists: files written by Python's plistlib read back value
// for value, and malformed lists refused.
#include "core/os/plist.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/testing/test_support.h"

namespace {

// Tests the property list reader from two sides. The fixture tests have Python's plistlib write
// real files into a temporary folder and compare what LPlistReadFile returns, so they need python3
// at /usr/bin. The PlistText tests pass handwritten bodies through Wrap to LPlistReadText,
// covering forms that plistlib does not write and lists that must be refused. Each fixture test
// gets its own folder, made in SetUp and removed with all its files in TearDown.
class Plist : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = movra_testing::MakeTempFolder("movra-plist");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no file is written to a
    // path without a folder.
    ASSERT_FALSE(folder.empty());
  }
  void TearDown() override { movra_testing::RemoveTree(folder); }

  // Runs a Python program that writes the file path with plistlib.
  void WriteWithPlistlib(const std::string& path, const std::string& value) {
    const std::string program = folder + "/write.py";
    FILE* file = fopen(program.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // The value is pasted in as Python source, so callers can pass any expression, such as 2**62
    // or a datetime call; the script imports datetime for that. The output path comes separately
    // as an argument.
    fprintf(file,
            "import datetime, plistlib, sys\n"
            "value = %s\n"
            "with open(sys.argv[1], 'wb') as f:\n"
            "    plistlib.dump(value, f, fmt=plistlib.FMT_XML)\n",
            value.c_str());
    // Closing writes out the buffered text; Python would otherwise find an empty or partial
    // program.
    fclose(file);
    // An exception in the script gives a non-zero status and fails here. ASSERT leaves only this
    // helper, not the test that called it, so the tests assert on the read result as well.
    ASSERT_EQ(system(("/usr/bin/python3 '" + program + "' '" + path + "'").c_str()), 0);
  }

  std::string folder;
};

TEST_F(Plist, ReadsWhatPlistlibWrites) {
  const std::string path = folder + "/job.plist";
  WriteWithPlistlib(path,
                    "{'Label': 'com.kovsoftware.movra', 'Text': '  a < b & \"c\" \\u00e9\\u6f22 ',"
                    " 'Empty': '', 'Count': -42, 'Big': 2**62, 'Ratio': 3.25, 'On': True, 'Off': False,"
                    " 'When': datetime.datetime(2026, 1, 2, 3, 4, 5), 'Bytes': bytes(range(256)),"
                    " 'ProgramArguments': ['/opt/Movra/movra', '-scheduled_launch'],"
                    " 'Nested': [{'a': 1}, [], {}]}");
  LPlistValue plist;
  ASSERT_TRUE(LPlistReadFile(plist, path.c_str()));
  ASSERT_EQ(plist.type, LPlistValue::kDictionary);
  // plistlib sorts keys by default, so the file order differs from the order above. The checks
  // therefore look values up by key and not by index.
  EXPECT_EQ(plist.keys.size(), 12u);

  std::string text;
  EXPECT_TRUE(plist.GetString("Label", text));
  EXPECT_EQ(text, "com.kovsoftware.movra");
  EXPECT_TRUE(plist.GetString("Text", text));
  // The two characters come back as UTF-8: U+00E9 as c3 a9 and U+6F22 as e6 bc a2.
  EXPECT_EQ(text, "  a < b & \"c\" \xc3\xa9\xe6\xbc\xa2 ");
  // An empty string is found and gives true, unlike the missing key below, though text is empty
  // both times.
  EXPECT_TRUE(plist.GetString("Empty", text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(plist.GetString("Count", text));  // not a string
  EXPECT_FALSE(plist.GetString("Missing", text));

  ASSERT_NE(plist.Find("Count"), nullptr);
  EXPECT_EQ(plist.Find("Count")->type, LPlistValue::kInteger);
  EXPECT_EQ(plist.Find("Count")->integer, -42);
  // Does not fit in 32 bits, so a narrower integer on the way would show.
  EXPECT_EQ(plist.Find("Big")->integer, int64_t(1) << 62);
  EXPECT_EQ(plist.Find("Ratio")->type, LPlistValue::kReal);
  // 3.25 is exact in binary, so plain equality is enough.
  EXPECT_EQ(plist.Find("Ratio")->real, 3.25);
  EXPECT_EQ(plist.Find("On")->type, LPlistValue::kBoolean);
  EXPECT_TRUE(plist.Find("On")->boolean);
  // false is also the field's default; only the type shows that the element was really read.
  EXPECT_EQ(plist.Find("Off")->type, LPlistValue::kBoolean);
  EXPECT_FALSE(plist.Find("Off")->boolean);
  EXPECT_EQ(plist.Find("When")->type, LPlistValue::kDate);
  EXPECT_EQ(plist.Find("When")->text, "2026-01-02T03:04:05Z");
  // 2 January 2026 is day 20455 after 1970: 20455 * 86400 = 1767312000, and 03:04:05 adds 11045
  // seconds.
  EXPECT_EQ(plist.Find("When")->integer, 1767323045);  // date -u -d 2026-01-02T03:04:05Z +%s
  const LPlistValue* bytes = plist.Find("Bytes");
  ASSERT_EQ(bytes->type, LPlistValue::kData);
  // 256 bytes are 85 groups of three and one byte over, so the last group is two characters with
  // two padding signs, and the leftover path of the decoder runs too.
  ASSERT_EQ(bytes->data.size(), 256u);
  for (int i = 0; i < 256; i++) EXPECT_EQ(bytes->data[i], i);

  const LPlistValue* arguments = plist.Find("ProgramArguments");
  ASSERT_EQ(arguments->type, LPlistValue::kArray);
  ASSERT_EQ(arguments->items.size(), 2u);
  EXPECT_EQ(arguments->items[0].text, "/opt/Movra/movra");
  EXPECT_EQ(arguments->items[1].text, "-scheduled_launch");
  const LPlistValue* nested = plist.Find("Nested");
  ASSERT_EQ(nested->items.size(), 3u);
  EXPECT_EQ(nested->items[0].Find("a")->integer, 1);
  EXPECT_EQ(nested->items[1].type, LPlistValue::kArray);
  EXPECT_TRUE(nested->items[1].items.empty());
  EXPECT_EQ(nested->items[2].type, LPlistValue::kDictionary);
  EXPECT_TRUE(nested->items[2].keys.empty());
  // The first item does have a key "a", but Find does not search inside items.
  EXPECT_EQ(nested->Find("a"), nullptr);  // an array has no keys
}

TEST_F(Plist, TopLevelValuesOtherThanADictionary) {
  const std::string path = folder + "/list.plist";
  WriteWithPlistlib(path, "['one', 2]");
  LPlistValue plist;
  ASSERT_TRUE(LPlistReadFile(plist, path.c_str()));
  ASSERT_EQ(plist.type, LPlistValue::kArray);
  ASSERT_EQ(plist.items.size(), 2u);
  EXPECT_EQ(plist.items[1].integer, 2);
}

// Puts a body into an otherwise complete document, so that a refusal comes from the body. The line
// breaks around it become blank text beside the value, and the DOCTYPE must be skipped as well.
std::string Wrap(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n" +
         body + "\n</plist>\n";
}

TEST(PlistText, WhatIsAcceptedBesidesPlistlibsOwnForm) {
  LPlistValue plist;
  // Comments, CDATA, blanks around numbers, hexadecimal integers, data
  // without padding, a key given twice (the last wins).
  ASSERT_TRUE(LPlistReadText(plist, Wrap("<!-- c --><dict><key>a</key><string><![CDATA[x<y]]></string>"
                                         "<key>n</key><integer> 0x1F </integer>"
                                         "<key>d</key><data>QUJD\nRA</data>"
                                         "<key>n</key><integer>-9223372036854775808</integer>"
                                         "<key>r</key><real>-1e3</real></dict>")
                                        .c_str()));
  std::string text;
  EXPECT_TRUE(plist.GetString("a", text));
  EXPECT_EQ(text, "x<y");
  // Five key elements give four keys because "n" is repeated.
  EXPECT_EQ(plist.keys.size(), 4u);
  // The later value has replaced 0x1F. That first number must still parse, since one bad value
  // refuses the whole list. INT64_MIN is the one negative number whose magnitude does not fit in
  // int64_t.
  EXPECT_EQ(plist.Find("n")->integer, INT64_MIN);
  // "QUJD" decodes to ABC, the line break is skipped, and the unpadded "RA" gives the D.
  EXPECT_EQ(std::string(plist.Find("d")->data.begin(), plist.Find("d")->data.end()), "ABCD");
  EXPECT_EQ(plist.Find("r")->real, -1000.0);
}

TEST(PlistText, MalformedListsAreRefused) {
  const char* const bodies[] = {
      "",                                                          // no value
      "<string>a</string><string>b</string>",                     // two values
      "loose text<string>a</string>",                             // text beside the value
      "<dict><key>a</key></dict>",                                 // a key without a value
      "<dict><string>a</string></dict>",                           // a value without a key
      "<dict>text<key>a</key><true/></dict>",                      // text in a dictionary
      "<dict><key>a</key><key>b</key></dict>",                     // a key as a value
      "<array>text</array>",                                       // text in an array
      "<unknown/>",                                                // no such element
      "<integer>12a</integer>",                                    // not a number
      "<integer>9223372036854775808</integer>",                    // out of range
      "<integer></integer>",                                       // empty
      "<real>1.5x</real>",                                         // not a number
      "<data>QU=JD</data>",                                        // padding inside
      "<data>Q</data>",                                            // a lone character
      "<data>QUJ*</data>",                                         // not Base64
      "<date>2026-02-30T00:00:00Z</date>",                         // no such day
      "<date>2026-01-02 03:04:05</date>",                          // another form
      "<true>yes</true>",                                          // content in a boolean
      "<string>a<b/></string>",                                    // an element in a string
      "<dict><key>a</key><string>b</string>",                      // not closed
  };
  for (const char* body : bodies) {
    LPlistValue plist;
    // A type other than kNone is set beforehand, so the check after the call proves that the
    // holder was emptied and not merely left alone.
    plist.type = LPlistValue::kString;
    EXPECT_FALSE(LPlistReadText(plist, Wrap(body).c_str())) << body;
    EXPECT_EQ(plist.type, LPlistValue::kNone) << body;
  }
  LPlistValue plist;
  EXPECT_FALSE(LPlistReadText(plist, "<dict><key>a</key><true/></dict>"));  // no <plist>
  // A second plist element after a complete document.
  EXPECT_FALSE(LPlistReadText(plist, (Wrap("<true/>") + "<plist><true/></plist>").c_str()));
  EXPECT_FALSE(LPlistReadText(plist, nullptr));
  EXPECT_FALSE(LPlistReadFile(plist, "/nonexistent/movra.plist"));
  // The holder that went through the refusals above still reads a good list.
  EXPECT_TRUE(LPlistReadText(plist, Wrap("<true/>").c_str()));
  EXPECT_TRUE(plist.boolean);
}

}  // namespace
