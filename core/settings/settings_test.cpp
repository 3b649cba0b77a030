// The settings store over the preferences domain files: keys, numbers,
// colours, passwords, records, enumeration and deletion; other processes
// reading and writing the same domain; damaged domain files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/settings/setting_scramble.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "core/settings/prefs.h"

// Handed to posix_spawn in RunChild, so the child inherits the variables set at that moment, among
// them the config folder chosen by the fixture.
extern char** environ;

namespace {

// Sixteen bits per channel, while the store keeps the high byte of each as a decimal text. The
// colour functions are given this type directly and use its red, green and blue members.
struct TestColor {
  uint16_t red, green, blue;
};

using movra_testing::ReadFile;
using movra_testing::WriteFile;

// Asks the preferences layer for the path instead of building it here. The answer depends on
// XDG_CONFIG_HOME, so call it after SetUp has pointed that at the test's folder.
std::string DomainPath(const char* domain = kLSettingApplicationDomain) {
  char path[260];
  LPrefsGetDomainPath(path, domain);
  return path;
}

std::string Get(const char* section, const char* key) {
  char out[260];
  _LUserSettingGetString(section, key, "<none>", out);
  return out;
}

// Runs this test program again with one test selected and the role in the
// environment; answers its exit status.
int RunChild(const char* filter, const char* role) {
  // The filter has to outlive the posix_spawn call, because argv points into this string.
  std::string filterArgument = std::string("--gtest_filter=") + filter;
  char self[] = "/proc/self/exe";
  char* argv[] = {self, const_cast<char*>(filterArgument.c_str()), nullptr};
  // The role must be in the environment before the spawn, which copies it to the child. It is
  // taken out again straight after, so neither this process nor a later child takes itself for
  // one.
  setenv("MOVRA_SETTINGS_CHILD", role, 1);
  pid_t pid;
  int rc = posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ);
  unsetenv("MOVRA_SETTINGS_CHILD");
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and gives -1, as does a failed spawn. A caller
  // comparing with 0 therefore sees both as failures.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Without the variable getenv answers null, which strcmp must not be given. An ordinary run of the
// program is then simply not a child.
bool IsChild(const char* role) {
  const char* value = getenv("MOVRA_SETTINGS_CHILD");
  return value && strcmp(value, role) == 0;
}

// Gives each test a config folder of its own, so the tests start without a domain file and can run
// in any order. Passwords take the scrambled form here, with no pass phrase from the environment.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = movra_testing::MakeTempFolder("movra_settings");
    // A fatal failure in SetUp makes the test framework skip the test body, so no test writes to a
    // real config folder when the temporary one could not be made.
    ASSERT_FALSE(root.empty());
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    unsetenv(kLSettingPassPhraseEnvironment);
    // These tests check the scrambled form; settings_secret_test.cpp covers
    // the Secret Service.
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    // The domain is process-wide state that DomainsAreSeparateFiles switches, so it is set again
    // for each test. The flush drops what was cached from an earlier test's folder, and it comes
    // after the environment is in place.
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
  }
  void TearDown() override {
    movra_testing::RemoveTree(root);
  }
  std::string root;
};

}  // namespace

// A section and key are joined by one slash: "Hotkey/3/" already ends in one and gets no second,
// while an empty section still yields the leading slash of "/Key". No fixture is needed, since
// these functions are only asked to work on names.
TEST(SettingsKeys, FullKeyNames) {
  struct Case {
    const char* section;
    const char* key;
    const char* full;
  } cases[] = {
      {"Player", "Volume", "Player/Volume"},
      {"Hotkey/3/", "Key", "Hotkey/3/Key"},
      {"", "Key", "/Key"},
      {"A/B", "C", "A/B/C"},
  };
  for (const Case& c : cases) {
    char full[520];
    _LSettingGetFullKeyName(full, c.section, c.key);
    EXPECT_STREQ(full, c.full);
  }
  // The primary key is the last part of the path with a trailing slash ignored: "Hotkey/3/" gives
  // "3", "A/B/C" gives "C", and an empty path gives an empty name.
  char name[260];
  struct {
    const char* path;
    const char* primary;
  } paths[] = {{"Hotkey/3/", "3"}, {"Hotkey", "Hotkey"}, {"A/B/C", "C"}, {"", ""}};
  for (auto& p : paths) {
    _LSettingMakePrimaryKeyFromPath(name, p.path);
    EXPECT_STREQ(name, p.primary);
  }
}

TEST_F(SettingsTest, StringsNumbersAndDefaults) {
  char out[260];
  // A false result still fills the buffer, with the default. The return value is what tells a
  // stored "7" from the default "7".
  EXPECT_FALSE(_LUserSettingGetString("Player", "Volume", "7", out));
  EXPECT_STREQ(out, "7");
  ASSERT_TRUE(LUserSettingSetString("Player", "Volume", "5"));
  EXPECT_TRUE(_LUserSettingGetString("Player", "Volume", "7", out));
  EXPECT_STREQ(out, "5");
  EXPECT_TRUE(LUserSettingTestExists("Player", "Volume"));
  EXPECT_TRUE(LUserSettingTestKeyFullPathExists(kLSettingsCurrentUser, "Player/Volume"));

  // The default stands in for an empty text, not for an unreadable one: "abc" gives 0, not 9.
  // Leading digits count, so "-17x" is -17. 4294967297 is 2^32 + 1 and comes back as 1, its low 32
  // bits.
  struct Case {
    const char* stored;
    int def;
    int expected;
  } ints[] = {{"", 9, 9}, {"abc", 9, 0}, {"42", 9, 42}, {"-17x", 9, -17}, {"4294967297", 0, 1}};
  for (const Case& c : ints) {
    ASSERT_TRUE(LUserSettingSetString("Numbers", "Int", c.stored));
    EXPECT_EQ(LUserSettingGetInt("Numbers", "Int", c.def), c.expected) << c.stored;
  }
  EXPECT_EQ(LUserSettingGetInt("Numbers", "Missing", 3), 3);
  ASSERT_TRUE(LUserSettingSetString("Numbers", "Float", "2.5"));
  EXPECT_DOUBLE_EQ(LUserSettingGetFloat("Numbers", "Float", 1.0), 2.5);
  // Floats follow the integers: a text that is no number reads as 0.0 and not as the default,
  // which is left for missing keys.
  ASSERT_TRUE(LUserSettingSetString("Numbers", "Float", "x"));
  EXPECT_DOUBLE_EQ(LUserSettingGetFloat("Numbers", "Float", 1.0), 0.0);
  EXPECT_DOUBLE_EQ(LUserSettingGetFloat("Numbers", "None", 1.5), 1.5);
  ASSERT_TRUE(LUserSettingSetBool("Flags", "On", true));
  EXPECT_EQ(Get("Flags", "On"), "1");
  EXPECT_TRUE(LUserSettingGetBool("Flags", "On", false));
  ASSERT_TRUE(LUserSettingSetInt("Numbers", "Int", -5));
  EXPECT_EQ(Get("Numbers", "Int"), "-5");
}

TEST_F(SettingsTest, LongValuesAndOddCharacters) {
  // Each part can be lost in its own way: tabs and line breaks are normalised in XML attributes,
  // markup characters need escaping, and the trailing space could be trimmed. "%41" must come back
  // as those three characters and not be decoded to "A".
  std::string value = "tab\there, line\r\nbreak & <tag> \"quoted\" 'single' \xC3\xA9\xE2\x82\xAC %41 ";
  ASSERT_TRUE(LUserSettingSetString("Odd", "Value", value.c_str()));
  std::string longValue(5000, 'v');
  ASSERT_TRUE(LUserSettingSetString("Odd", "Long", longValue.c_str()));
  ASSERT_TRUE(LUserSettingSetString("Odd", "Empty", ""));
  LPrefsFlushCache();  // read back from the file
  LStringLongTemplate<char> out;
  EXPECT_TRUE(_LUserSettingGetString("Odd", "Value", "", out));
  EXPECT_EQ(std::string(out.GetText()), value);
  EXPECT_TRUE(_LUserSettingGetString("Odd", "Long", "", out));
  EXPECT_EQ(std::string(out.GetText()), longValue);
  char shortOut[260];
  EXPECT_TRUE(_LUserSettingGetString("Odd", "Long", "", shortOut));
  // A plain string too long for a 260-byte buffer is cut to 259 characters plus the terminator,
  // and the read still succeeds. Passwords behave differently: they are refused whole.
  EXPECT_EQ(strlen(shortOut), 259u);
  // A key stored with an empty text exists, so the read succeeds and "def" is not used.
  // LUserSettingGetInt differs, taking its default for an empty text.
  EXPECT_TRUE(_LUserSettingGetString("Odd", "Empty", "def", shortOut));
  EXPECT_STREQ(shortOut, "");
}

TEST_F(SettingsTest, FileIsPrivateAndWellFormed) {
  ASSERT_TRUE(LUserSettingSetString("Mail", "Server", "smtp.example.org"));
  ASSERT_TRUE(LUserSettingSetPassword("Mail", "Password", std::string(120, 'p').c_str()));
  std::string path = DomainPath();
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner
  // alone. The folder adds the owner's search bit, giving 0700.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((root + "/config/movra").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Needs xmllint on the path. system() answers 0 only when the command ran and accepted the file,
  // so a missing tool fails the test too.
  EXPECT_EQ(system(("xmllint --noout " + path).c_str()), 0);
  // An independent reader sees the same key and value.
  std::string script =
      "import sys, xml.etree.ElementTree as E\n"
      "r = E.parse(sys.argv[1]).getroot()\n"
      "assert r.tag == 'preferences'\n"
      "e = [x for x in r if x.get('key') == 'Mail/Server'][0]\n"
      "sys.exit(0 if e.get('value') == 'smtp.example.org' else 1)\n";
  // The script goes into the root and not next to the domain file, where the check for leftover
  // files below would find it.
  WriteFile(root + "/check.py", script);
  EXPECT_EQ(system(("/usr/bin/python3 " + root + "/check.py " + path).c_str()), 0);
  // No temporary file is left behind.
  EXPECT_EQ(system(("test -z \"$(ls -A " + root + "/config/movra | grep -v -e '\\.xml$' -e '\\.lock$')\"").c_str()), 0);
}

TEST_F(SettingsTest, Colours) {
  // The stored number is the channel's high byte: 0xFF00 / 256 = 255 and 0x8000 / 256 = 128.
  // Reading multiplies back, so 255 becomes 0xFF00 and not 0xFFFF. The low bytes here are zero,
  // which is why the round trip is exact.
  TestColor color{0xFF00, 0x8000, 0x0000};
  ASSERT_TRUE(LUserSettingSetColor("Caption", "Text", color));
  EXPECT_EQ(Get("Caption", "TextRed"), "255");
  EXPECT_EQ(Get("Caption", "TextGreen"), "128");
  EXPECT_EQ(Get("Caption", "TextBlue"), "0");
  TestColor out{}, def{0x0100, 0x0200, 0x0300};
  LUserSettingGetColor("Caption", "Text", def, out);
  EXPECT_EQ(out.red, 0xFF00);
  EXPECT_EQ(out.green, 0x8000);
  EXPECT_EQ(out.blue, 0x0000);
  // With none of the three channel keys stored, the output takes the default's values, replacing
  // the colour left in it by the previous read.
  LUserSettingGetColor("Caption", "Missing", def, out);
  EXPECT_EQ(out.red, 0x0100);
  EXPECT_EQ(out.blue, 0x0300);
}

TEST_F(SettingsTest, PasswordsAndTheirLimits) {
  ASSERT_TRUE(LUserSettingSetPassword("Mail", "Password", "s3cret"));
  // Stored scrambled under "__Password", never as plain text.
  EXPECT_FALSE(LUserSettingTestExists("Mail", "Password"));
  std::string stored = Get("Mail", "__Password");
  EXPECT_NE(stored, "s3cret");
  EXPECT_EQ(ReadFile(DomainPath()).find("s3cret"), std::string::npos);
  char out[260];
  EXPECT_TRUE(LUserSettingGetPassword("Mail", "Password", "ignored", out));
  EXPECT_STREQ(out, "s3cret");
  // Unlike the string reader, a missing password leaves the buffer empty and the passed default
  // does not appear in it.
  EXPECT_FALSE(LUserSettingGetPassword("Mail", "Missing", "ignored", out));
  EXPECT_STREQ(out, "");

  // 183 bytes fit a 260-byte field once scrambled; 184 are refused, and
  // the stored value stays the previous one.
  std::string fits(183, 'f'), tooLong(184, 't');
  ASSERT_TRUE(LUserSettingSetPassword("Mail", "Password", fits.c_str()));
  EXPECT_TRUE(LUserSettingGetPassword("Mail", "Password", "", out));
  EXPECT_EQ(std::string(out), fits);
  EXPECT_FALSE(LUserSettingSetPassword("Mail", "Password", tooLong.c_str()));
  EXPECT_NE(std::string(LSettingGetLastError()).find("too long"), std::string::npos);
  EXPECT_TRUE(LUserSettingGetPassword("Mail", "Password", "", out));
  EXPECT_EQ(std::string(out), fits);

  // The long form takes any length; the 260-byte reader refuses it whole.
  std::string huge(1000, 'h');
  // The long string type selects the form without the 260-byte limit, so the length refused a few
  // lines above for a plain char pointer does not apply.
  ASSERT_TRUE(LUserSettingSetPassword("Mail", "Password", LStringLongTemplate<char>(huge.c_str())));
  LStringLongTemplate<char> longOut;
  EXPECT_TRUE(LUserSettingGetPassword("Mail", "Password", "", longOut));
  EXPECT_EQ(std::string(longOut.GetText()), huge);
  // The buffer is filled first to prove that a refused read clears it. A caller that ignores the
  // result then gets an empty password, not an old or truncated one.
  strcpy(out, "stale");
  EXPECT_FALSE(LUserSettingGetPassword("Mail", "Password", "", out));
  EXPECT_STREQ(out, "");
  EXPECT_NE(std::string(LSettingGetLastError()).find("longer than"), std::string::npos);

  // An empty password is an empty text.
  ASSERT_TRUE(LUserSettingSetPassword("Mail", "Password", ""));
  EXPECT_EQ(Get("Mail", "__Password"), "");
}

TEST_F(SettingsTest, PassPhraseIsASetting) {
  ASSERT_TRUE(LUserSettingSetPassword("Cam", "Password", "camera"));
  // Kept to compare with the same password stored under another phrase. The two texts must differ,
  // which shows that the phrase really enters the scrambling.
  std::string defaultForm = Get("Cam", "__Password");
  ASSERT_TRUE(LUserSettingSetString(kLSettingPassPhraseSection, kLSettingPassPhraseKey, "another phrase"));
  char phrase[260];
  LSettingGetPassPhrase(phrase);
  EXPECT_STREQ(phrase, "another phrase");
  ASSERT_TRUE(LUserSettingSetPassword("Cam", "Password", "camera"));
  EXPECT_NE(Get("Cam", "__Password"), defaultForm);
  char out[260];
  // Reading uses the phrase in force now, so this works because the password was stored again
  // after the phrase changed.
  EXPECT_TRUE(LUserSettingGetPassword("Cam", "Password", "", out));
  EXPECT_STREQ(out, "camera");
  // The environment wins over the stored setting, which still holds "another phrase" at this
  // point.
  setenv(kLSettingPassPhraseEnvironment, "from the environment", 1);
  LSettingGetPassPhrase(phrase);
  EXPECT_STREQ(phrase, "from the environment");
  unsetenv(kLSettingPassPhraseEnvironment);
}

// A plain value and a password may share a name, since the password is kept under "__User".
// Deleting "User" has to remove both, or the password would outlive the item it belonged to.
TEST_F(SettingsTest, DeleteItemRemovesPasswordTwin) {
  ASSERT_TRUE(LUserSettingSetString("Ftp", "User", "me"));
  ASSERT_TRUE(LUserSettingSetPassword("Ftp", "User", "pw"));
  EXPECT_TRUE(LUserSettingTestExists("Ftp", "__User"));
  ASSERT_TRUE(LUserSettingDeleteItem("Ftp", "User"));
  EXPECT_FALSE(LUserSettingTestExists("Ftp", "User"));
  EXPECT_FALSE(LUserSettingTestExists("Ftp", "__User"));
}

TEST_F(SettingsTest, RecordsAndMarkerKeys) {
  LSharedSettingsRecord record("Hotkey/3/");
  EXPECT_STREQ(record.primaryKey, "3");
  ASSERT_TRUE(record.SetString("Key", "65536"));
  // Writing through a record also writes a marker key for each level of its path, ending in a
  // slash and holding that level's name: "Hotkey/" holds "Hotkey" and "Hotkey/3/" holds "3".
  EXPECT_EQ(Get("Hotkey", ""), "Hotkey");  // the key "Hotkey/"
  char out[260];
  ASSERT_TRUE(_LUserSettingGetString("Hotkey/3/", "", "", out));
  EXPECT_STREQ(out, "3");
  EXPECT_EQ(Get("Hotkey/3/", "Key"), "65536");
  EXPECT_TRUE(record.GetString("Key", out));
  EXPECT_STREQ(out, "65536");

  LSharedSettingsRecord parent("Hotkey");
  ASSERT_TRUE(parent.SetString("MaxID", "4"));
  EXPECT_TRUE(parent.TestSubRecordExists("3"));
  EXPECT_FALSE(parent.TestSubRecordExists("2"));

  ASSERT_TRUE(record.DeleteField("Key"));
  EXPECT_FALSE(LUserSettingTestExists("Hotkey/3/", "Key"));
  ASSERT_TRUE(record.SetString("Command", "1001"));
  // Removing a sub-record takes its fields and its marker key "Hotkey/3/", so it no longer counts
  // as existing, while MaxID in the parent stays.
  ASSERT_TRUE(parent.DeleteSubRecord("3"));
  EXPECT_FALSE(LUserSettingTestExists("Hotkey/3/", "Command"));
  EXPECT_FALSE(LUserSettingTestKeyFullPathExists(kLSettingsCurrentUser, "Hotkey/3/"));
  EXPECT_TRUE(LUserSettingTestExists("Hotkey", "MaxID"));
}

TEST_F(SettingsTest, FindRecordTakesDirectChildrenOnly) {
  LSharedSettingsRecord a("List/a/"), deep("List/b/c/");
  ASSERT_TRUE(a.SetString("F", "1"));
  ASSERT_TRUE(deep.SetString("F", "2"));
  std::string found;
  char name[260];
  // The index counts matches from 0 and the search answers false past the last one. "b" is found
  // once although "List/b/c/" lies below it, and "c" is not reported because it is not a direct
  // child.
  for (unsigned long index = 0; _LSettingFindRecord(kLSettingsCurrentUser, name, index, "List", ""); index++)
    found += std::string(name) + ",";
  // Keys: List/, List/a/, List/a/F, List/b/, List/b/c/, List/b/c/F
  EXPECT_EQ(found, "a,b,");
  unsigned long index = 0;
  // An empty parent path finds nothing, even though "List/" exists at the top level.
  EXPECT_FALSE(_LSettingFindRecord(kLSettingsCurrentUser, name, index, "", ""));
}

TEST_F(SettingsTest, EnumerationIsAlphabeticalIgnoringCase) {
  ASSERT_TRUE(LUserSettingSetString("Prefix/b", "x", "1"));
  ASSERT_TRUE(LUserSettingSetString("Prefix/A", "y", "1"));
  ASSERT_TRUE(LUserSettingSetString("Prefix/c", "z", "1"));
  // A second key under "Prefix/A" must not make "A" appear twice. The names are also written in
  // the order b, A, c, so the expected result cannot come from insertion order.
  ASSERT_TRUE(LUserSettingSetString("Prefix/A", "w", "1"));
  std::string order;
  // The walk is driven by the last name found and starts from an empty one. Copying next into
  // current is what moves it on; without that the same name would come back endlessly.
  char current[260] = "";
  char next[260];
  while (_LSettingPlistGetNextKey(kLSettingsCurrentUser, "Prefix/", current, next)) {
    order += std::string(next) + ",";
    strcpy(current, next);
  }
  EXPECT_EQ(order, "A,b,c,");
}

TEST_F(SettingsTest, DeleteSectionKeepsSimilarNames) {
  LSharedSettingsRecord record("Hotkey/1/");
  ASSERT_TRUE(record.SetString("Key", "1"));
  ASSERT_TRUE(LUserSettingSetString("HotkeyX", "Keep", "1"));
  // A section matches up to its slash and without regard to case, so "hotkey/Lower" goes along
  // with "Hotkey" while "HotkeyX/Keep" stays.
  ASSERT_TRUE(LUserSettingSetString("hotkey", "Lower", "1"));
  ASSERT_TRUE(LUserSettingDeleteSection("Hotkey"));
  EXPECT_FALSE(LUserSettingTestKeyFullPathExists(kLSettingsCurrentUser, "Hotkey/"));
  EXPECT_FALSE(LUserSettingTestExists("Hotkey/1/", "Key"));
  EXPECT_FALSE(LUserSettingTestExists("hotkey", "Lower"));  // case is ignored
  EXPECT_TRUE(LUserSettingTestExists("HotkeyX", "Keep"));
}

TEST_F(SettingsTest, DomainsAreSeparateFiles) {
  ASSERT_TRUE(LUserSettingSetString("S", "K", "app"));
  // The domain selects the file that the user setting calls work on. The same section and key hold
  // "app" in one and "helper" in the other, and switching back must bring the first value up
  // again.
  LSettingSetDomain(kLSettingHelperDomain);
  EXPECT_EQ(Get("S", "K"), "<none>");
  ASSERT_TRUE(LUserSettingSetString("S", "K", "helper"));
  LSettingSetDomain(kLSettingApplicationDomain);
  EXPECT_EQ(Get("S", "K"), "app");
  EXPECT_NE(ReadFile(DomainPath(kLSettingHelperDomain)).find("helper"), std::string::npos);

  ASSERT_TRUE(LOtherProgramUserSettingSetString("MovraEditor", "Software", "InstalledBy", "Movra"));
  ASSERT_TRUE(LOtherProgramUserSettingSetBool("MovraEditor", "Settings", "RelatedProgramsInstalled", 1));
  LStringLongTemplate<char> value;
  // The program name is turned to lower case in the domain name, and section and key are joined as
  // usual. The value is read by explicit domain, so the current domain stays as it was.
  EXPECT_TRUE(LPrefsCopyValue("com.kovsoftware.movraeditor", "Software/InstalledBy", value));
  EXPECT_STREQ(value.GetText(), "Movra");
  EXPECT_TRUE(LPrefsCopyValue("com.kovsoftware.movraeditor", "Settings/RelatedProgramsInstalled", value));
  EXPECT_STREQ(value.GetText(), "1");
  // A program name cannot leave the preferences folder.
  EXPECT_FALSE(LOtherProgramUserSettingSetString("../../x", "S", "K", "v"));
}

// A fresh process sees what this one wrote, and this one sees at once what
// the other wrote.
TEST_F(SettingsTest, AnotherProcessReadsAndWrites) {
  ASSERT_TRUE(LUserSettingSetString("Shared", "FromParent", "parent value"));
  ASSERT_TRUE(LUserSettingSetPassword("Shared", "Secret", "parent password"));
  ASSERT_EQ(Get("Shared", "FromChild"), "<none>");  // cached as missing
  // The chosen test lies outside the fixture on purpose: SetUp in the child would make a new
  // folder, and it would not see this one's file.
  ASSERT_EQ(RunChild("SettingsChild.ReadAndWrite", "read-write"), 0);
  // There is no cache flush before these reads, because the store itself has to notice that the
  // file changed.
  EXPECT_EQ(Get("Shared", "FromChild"), "child value");
  EXPECT_EQ(Get("Shared", "FromParent"), "parent value again");
}

// Works on the folder inherited through the environment and sets no domain, so it relies on the
// one the store starts with. In an ordinary run the role is absent and the test skips.
TEST(SettingsChild, ReadAndWrite) {
  if (!IsChild("read-write")) GTEST_SKIP() << "runs as a child of AnotherProcessReadsAndWrites";
  EXPECT_EQ(Get("Shared", "FromParent"), "parent value");
  char out[260];
  EXPECT_TRUE(LUserSettingGetPassword("Shared", "Secret", "", out));
  EXPECT_STREQ(out, "parent password");
  EXPECT_TRUE(LUserSettingSetString("Shared", "FromChild", "child value"));
  EXPECT_TRUE(LUserSettingSetString("Shared", "FromParent", "parent value again"));
  // Failed expectations do not stop the test, so they are gathered here into exit status 1, which
  // RunChild hands back to the parent.
  if (::testing::Test::HasFailure()) exit(1);
}

// Two processes writing different keys at the same time lose none.
TEST_F(SettingsTest, ConcurrentWritersKeepEveryKey) {
  // Both processes run the same loop after the fork; only the key prefix differs, so "child0" and
  // "parent0" never collide and a lost key means one rewrite overwrote the other.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  const int count = 40;
  const char* side = pid == 0 ? "child" : "parent";
  bool ok = true;
  for (int i = 0; i < count; i++) {
    char key[32];
    snprintf(key, sizeof key, "%s%d", side, i);
    // The write stands before "&& ok", so it still takes place after an earlier one has failed.
    ok = LUserSettingSetInt("Race", key, i) && ok;
  }
  // The child must leave by _exit. Returning would run TearDown and remove the folder the parent
  // is still writing to, and the child would go on with the remaining tests.
  if (pid == 0) _exit(ok ? 0 : 1);
  int status = 0;
  // The child is waited for before any assertion can return, so it is neither left behind nor
  // still writing while the keys are counted.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  LPrefsFlushCache();
  for (int i = 0; i < count; i++) {
    char key[32];
    snprintf(key, sizeof key, "parent%d", i);
    // The default -1 lies outside the written values 0 to 39, so a missing key cannot pass for a
    // stored one.
    EXPECT_EQ(LUserSettingGetInt("Race", key, -1), i);
    snprintf(key, sizeof key, "child%d", i);
    EXPECT_EQ(LUserSettingGetInt("Race", key, -1), i);
  }
}

// A damaged file is reported and never replaced; its readable values are
// still answered, and writes resume once the file is repaired.
TEST_F(SettingsTest, DamagedFileIsKept) {
  ASSERT_TRUE(LUserSettingSetString("Keep", "A", "first"));
  ASSERT_TRUE(LUserSettingSetString("Keep", "B", "second"));
  std::string path = DomainPath();
  std::string good = ReadFile(path);
  // Cut the file in the middle of the last entry, as a crashed editor would.
  size_t cut = good.find("Keep/B");
  ASSERT_NE(cut, std::string::npos);
  // Keeps three characters of the key, so the file ends in "Kee" inside an open attribute, with
  // the entry for "Keep/A" complete before it.
  std::string damaged = good.substr(0, cut + 3);
  WriteFile(path, damaged);

  EXPECT_FALSE(LUserSettingSetString("Keep", "C", "third"));
  std::string error = LSettingGetLastError();
  EXPECT_NE(error.find("damaged"), std::string::npos) << error;
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_EQ(ReadFile(path), damaged);
  EXPECT_EQ(Get("Keep", "A"), "first");
  // A deletion rewrites the file as well, so it is refused like a write and leaves the damaged
  // bytes as they are.
  EXPECT_FALSE(LUserSettingDeleteSection("Keep"));
  EXPECT_EQ(ReadFile(path), damaged);

  // Other kinds of damage.
  for (const char* text : {"not xml at all", "<other><entry key=\"a\" value=\"b\"/></other>",
                           "<preferences><entry value=\"no key\"/></preferences>"}) {
    // The first text is not XML. The other two are well formed but have the wrong root element or
    // an entry without a key, so being well formed is not enough for a write to go ahead.
    WriteFile(path, text);
    EXPECT_FALSE(LUserSettingSetString("Keep", "C", "third")) << text;
    EXPECT_EQ(ReadFile(path), text);
  }

  // Repaired: the next write reads it again and goes through.
  WriteFile(path, good);
  // No flush or restart is needed after the repair. "B" must still be there, which shows the write
  // started from the repaired file and not from the values readable in the damaged one.
  EXPECT_TRUE(LUserSettingSetString("Keep", "C", "third"));
  EXPECT_EQ(Get("Keep", "B"), "second");
  EXPECT_EQ(Get("Keep", "C"), "third");
}

TEST_F(SettingsTest, EditedByHandIsReadAgain) {
  ASSERT_TRUE(LUserSettingSetString("Hand", "Value", "before"));
  // This read puts the old value in reach of the cache, so the reads after the edit prove that the
  // change on disk is noticed.
  EXPECT_EQ(Get("Hand", "Value"), "before");
  std::string path = DomainPath();
  WriteFile(path,
            "<?xml version=\"1.0\"?>\n<preferences>\n\t<entry key=\"Hand/Value\" value=\"after &amp; more\"/>\n"
            "\t<entry key=\"Hand/Encoded\" pvalue=\"a%0D%0Ab\"/>\n</preferences>\n");
  EXPECT_EQ(Get("Hand", "Value"), "after & more");
  // A "pvalue" attribute is percent-decoded after the XML is read: %0D%0A becomes a carriage
  // return and a line feed. A plain "value" has just its XML escapes undone, as with &amp; above.
  EXPECT_EQ(Get("Hand", "Encoded"), "a\r\nb");
}
