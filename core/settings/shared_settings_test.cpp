// SharedSettings.xml: layout checked with Python's XML parser, values that
// need escaping, damaged and unreadable files left alone, concurrent
// read-modify-writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/settings/shared_settings.h"
#include "core/testing/test_support.h"

namespace {

using movra_testing::ReadFile;
using movra_testing::WriteFile;

std::string Get(const char* section, const char* key) {
  char out[260];
  _LSharedSettingGetString(section, key, "<none>", out);
  return out;
}

class SharedSettingsTest : public ::testing::Test {
 protected:
  // Pointing XDG_DATA_HOME into a fresh temporary folder gives each test its own store. The path
  // is spelled out here and not asked from LSharedSettingsGetPath, so the tests also pin where the
  // file lies.
  void SetUp() override {
    root = movra_testing::MakeTempFolder("movra_shared");
    ASSERT_FALSE(root.empty());
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    path = root + "/data/Movra/Shared/SharedSettings.xml";
  }
  void TearDown() override { movra_testing::RemoveTree(root); }

  // The file's sections and keys in order, read by Python: "S:k=v,k=v;...".
  std::string Layout() {
    // Python accepts a single root only, hence the added <r>. The script joins each key's "value"
    // attribute as text, so a key stored in "pvalue" makes it fail. Use Layout only for files
    // whose values hold no control characters.
    std::string script = root + "/layout.py";
    WriteFile(script,
              "import sys, xml.etree.ElementTree as E\n"
              "text = open(sys.argv[1], encoding='utf-8').read()\n"
              "root = E.fromstring('<r>' + text + '</r>')\n"
              "sys.stdout.write(';'.join(s.tag + ':' + ','.join(k.tag + '=' + k.get('value') for k in s) for s in root))\n");
    std::string command = "/usr/bin/python3 " + script + " " + path;
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    // Reads until the pipe ends, as the output may arrive in pieces. The script's exit status is
    // not looked at: a failed script shows as an empty layout.
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
  }

  std::string root, path;
};

}  // namespace

TEST_F(SharedSettingsTest, MissingFileIsEmpty) {
  LXMLDocument doc;
  EXPECT_TRUE(LSharedSettingsLoad(doc));
  EXPECT_TRUE(doc.children.IsEmpty());
  char out[260];
  EXPECT_FALSE(_LSharedSettingGetString("Software", "Ref", "def", out));
  EXPECT_STREQ(out, "def");
}

TEST_F(SharedSettingsTest, SectionsAndKeysKeepTheirPlaces) {
  ASSERT_TRUE(LSharedSettingSetString("Software", "Ref", "abc"));
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(Layout(), "Software:Ref=abc");
  ASSERT_TRUE(LSharedSettingSetString("Software", "Version", "2"));
  ASSERT_TRUE(LSharedSettingSetString("Settings", "RelatedRuns", "5"));
  // Ref is written last but must stay ahead of Version. Removing and appending the key would give
  // "Version=2,Ref=xyz" instead.
  ASSERT_TRUE(LSharedSettingSetString("Software", "Ref", "xyz"));
  EXPECT_EQ(Layout(), "Software:Ref=xyz,Version=2;Settings:RelatedRuns=5");
  EXPECT_EQ(Get("Software", "Ref"), "xyz");
  EXPECT_EQ(Get("Settings", "RelatedRuns"), "5");
  EXPECT_EQ(Get("Missing", "Ref"), "<none>");
  EXPECT_EQ(Get("Software", "Missing"), "<none>");
  // No XML declaration and no enclosing root.
  EXPECT_EQ(ReadFile(path).rfind("<Software", 0), 0u);
}

TEST_F(SharedSettingsTest, ValuesNeedingEscapes) {
  // Holds the five characters XML can escape and a two-byte UTF-8 letter. Get checks the round
  // trip through our own reader, Layout that an independent parser sees the same text.
  const char* value = "a<b>c&d\"e'f \xC3\xA9";
  ASSERT_TRUE(LSharedSettingSetString("Distributor", "Name", value));
  EXPECT_EQ(Get("Distributor", "Name"), value);
  EXPECT_EQ(Layout(), std::string("Distributor:Name=") + value);
}

// A section or key that is not an XML element name would make the file
// unreadable, and then every later write would be refused: such a write is
// refused itself and the file stays readable.
TEST_F(SharedSettingsTest, NamesThatAreNotElementNamesAreRefused) {
  ASSERT_TRUE(LSharedSettingSetString("Software", "Ref", "abc"));
  // Each pair has one bad name, in either position: a space, a leading digit or '-', a character
  // that would end or split the tag, and "!--", which would open a comment.
  const char* bad[][2] = {{"Soft ware", "Ref"}, {"Software", "Re f"}, {"1st", "Ref"}, {"Software", "a/b"},
                          {"Software", "x=\"y\""}, {"Sec>", "Ref"}, {"Software", "-x"}, {"!--", "Ref"}};
  for (const auto& names : bad) {
    EXPECT_FALSE(LSharedSettingSetString(names[0], names[1], "1")) << names[0] << " " << names[1];
    EXPECT_NE(std::string(LSharedSettingsGetLastError()).find("name"), std::string::npos);
  }
  LXMLDocument doc;
  EXPECT_TRUE(LSharedSettingsLoad(doc));
  EXPECT_EQ(Layout(), "Software:Ref=abc");
  // The prefix in "ns:key" is never declared, which Python's namespace-aware parser rejects. From
  // here on the test therefore checks with Get and not with Layout.
  for (const char* good : {"_a", "Key.2", "a-b", "Version_10", "ns:key"})
    EXPECT_TRUE(LSharedSettingSetString("Software", good, "v")) << good;
  EXPECT_EQ(Get("Software", "ns:key"), "v");
  EXPECT_TRUE(LSharedSettingSetString("Software", "Ref", "def"));
  EXPECT_EQ(Get("Software", "Ref"), "def");
}

TEST_F(SharedSettingsTest, DamagedFileIsNeverOverwritten) {
  // A first good write makes sure that the folder exists before the loop puts damaged files into
  // it.
  ASSERT_TRUE(LSharedSettingSetString("Software", "Ref", "abc"));
  // In order: a section left open, a wrong end tag, a bare '&', a stray '<' inside a tag, an
  // unquoted value and a raw control character.
  for (const char* damaged : {"<Software>\n\t<Ref value=\"abc\"/>\n", "<Software><Ref value=\"abc\"/></Other>",
                              "<Software><Ref value=\"a & b\"/></Software>",
                              "<Software><Ref value=\"abc\"< x=\"1\"/></Software>",
                              "<Software><Ref value=abc/></Software>", "<Software><Ref value=\"\x01\"/></Software>"}) {
    WriteFile(path, damaged);
    LXMLDocument doc;
    EXPECT_FALSE(LSharedSettingsLoad(doc)) << damaged;
    EXPECT_FALSE(LSharedSettingSetString("Software", "Other", "1")) << damaged;
    EXPECT_NE(std::string(LSharedSettingsGetLastError()).find("not saved"), std::string::npos);
    EXPECT_EQ(ReadFile(path), damaged);
  }
}

// Values with control characters read back exactly and leave a file that
// xmllint accepts (the sections wrapped in one root, as the file has none).
TEST_F(SharedSettingsTest, ControlCharactersInValuesReadBackExactly) {
  // "%41 and \x01" would come back as "A and \x01" if the '%' were not encoded too. "plain"
  // follows encoded values so that the same key has to return from "pvalue" to "value".
  const char* values[] = {"a\r\nb", "tab\there", "bell\x07", "\x1F", "%41 and \x01", "plain"};
  for (const char* value : values) {
    ASSERT_TRUE(LSharedSettingSetString("Mail", "Password", value)) << LSharedSettingsGetLastError();
    // Changing another key loads and rewrites the whole file, so the encoded value must also
    // survive a change that does not concern it.
    ASSERT_TRUE(LSharedSettingSetString("Mail", "After", "x"));
    EXPECT_EQ(Get("Mail", "Password"), value);
    EXPECT_EQ(Get("Mail", "After"), "x");
    const std::string wrapped = root + "/wrapped.xml";
    WriteFile(wrapped, "<r>" + ReadFile(path) + "</r>");
    int status = 0;
    movra_testing::ReadCommand("xmllint --noout '" + wrapped + "'", &status);
    EXPECT_EQ(status, 0) << ReadFile(path);
  }
}

TEST_F(SharedSettingsTest, UnreadableFileIsNeverReplaced) {
  char created[260];
  LSharedSettingsGetPath(created);  // creates the "Shared" folder
  // A folder cannot be read as a file even by root, whom missing read permission would not stop.
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);  // a folder where the file should be
  LXMLDocument doc;
  EXPECT_FALSE(LSharedSettingsLoad(doc));
  EXPECT_FALSE(LSharedSettingSetString("Software", "Ref", "abc"));
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
}

// Each read-modify-write holds the lock throughout, so two processes setting
// different keys at once lose none.
TEST_F(SharedSettingsTest, ConcurrentChangesAreAllKept) {
  const int count = 20;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // Parent and child run the same loop on the same key names, each in its own section, so a lost
  // update shows as a missing key.
  const char* section = pid == 0 ? "Child" : "Parent";
  bool ok = true;
  for (int i = 0; i < count; i++) {
    char key[16], value[16];
    snprintf(key, sizeof key, "K%d", i);
    snprintf(value, sizeof value, "%d", i);
    // The call stands before "&& ok" so that one failure does not skip the remaining writes.
    ok = LSharedSettingSetString(section, key, value) && ok;
  }
  // The child must leave here: going on would run the checks twice and let its TearDown remove the
  // folder the parent still uses.
  if (pid == 0) _exit(ok ? 0 : 1);
  int status = 0;
  // Waiting comes before the assertions, since a failed one returns at once and TearDown would
  // then remove the folder under a running child.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int i = 0; i < count; i++) {
    char key[16];
    snprintf(key, sizeof key, "K%d", i);
    EXPECT_EQ(Get("Child", key), std::to_string(i));
    EXPECT_EQ(Get("Parent", key), std::to_string(i));
  }
}

TEST_F(SharedSettingsTest, SaveWritesTheWholeDocument) {
  LXMLDocument doc;
  LXMLElement* section = doc.AddElement("Components");
  section->AddElement("Codec")->attributes.SetAt("value", "3");
  ASSERT_TRUE(LSharedSettingsSave(doc));
  EXPECT_EQ(Layout(), "Components:Codec=3");
  LXMLDocument loaded;
  ASSERT_TRUE(LSharedSettingsLoad(loaded));
  ASSERT_NE(loaded.GetElement("Components"), nullptr);
}

// Threads of one process queue for the file lock instead of polling it
// against each other: none of their changes is refused or lost.
TEST_F(SharedSettingsTest, ThreadsOfOneProcessAreNeverRefused) {
  constexpr int kThreads = 6, kWrites = 30;
  // Atomic because all the workers may add to it; the check itself waits until they are joined.
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  // t is captured by value, as the loop changes it while earlier threads run.
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([t, &refused] {
      const std::string section = "T" + std::to_string(t);
      for (int i = 0; i < kWrites; i++)
        if (!LSharedSettingSetString(section.c_str(), ("K" + std::to_string(i)).c_str(), "v")) refused++;
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(refused.load(), 0) << LSharedSettingsGetLastError();
  LXMLDocument doc;
  ASSERT_TRUE(LSharedSettingsLoad(doc));
  // Counts elements and skips text nodes. With 6 threads and 30 writes each the sum must be 180: a
  // lost change lowers it, a key appended twice raises it.
  int keys = 0;
  for (const LXMLElement* section = doc.children.head; section; section = section->next)
    for (const LXMLElement* key = section->children.head; key; key = key->next) keys += !key->IsText();
  EXPECT_EQ(keys, kThreads * kWrites);
}
