// The preferences domain layer: domain names, key order, keys and values
// that XML attributes cannot carry, unchanged edits, outside changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/testing/test_support.h"
#include "core/settings/prefs.h"

namespace {

class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = movra_testing::MakeTempFolder("movra_prefs");
    ASSERT_FALSE(root.empty());
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    LPrefsFlushCache();
  }
  void TearDown() override { movra_testing::RemoveTree(root); }
  std::string root;
};

bool NoChange(LHashTableTemplate<char>&, void*) { return false; }

}  // namespace

TEST_F(PrefsTest, DomainNames) {
  char path[260];
  EXPECT_TRUE(LPrefsGetDomainPath(path, "com.kovsoftware.movra"));
  EXPECT_EQ(std::string(path), root + "/movra/com.kovsoftware.movra.xml");
  for (const char* bad : {"", ".hidden", "a/b", "../x", "a b"}) {
    EXPECT_FALSE(LPrefsGetDomainPath(path, bad)) << bad;
    EXPECT_FALSE(LPrefsSetValue(bad, "k", "v")) << bad;
    EXPECT_NE(std::string(LPrefsGetLastError()).find("Invalid"), std::string::npos);
  }
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", root.c_str(), 1);
  LPrefsGetFolder(path);
  EXPECT_EQ(std::string(path), root + "/.config/movra");
}

// Without a usable HOME the settings go to the account's own home from the
// password database, never to a folder every user shares (where another
// user could make the settings folder first).
TEST_F(PrefsTest, WithoutHomeTheAccountsHomeIsTaken) {
  const char* saved = getenv("HOME");
  const std::string kept = saved ? saved : "";
  struct passwd* account = getpwuid(geteuid());
  ASSERT_NE(account, nullptr);
  const std::string expected = std::string(account->pw_dir) + "/.config/movra";
  unsetenv("XDG_CONFIG_HOME");
  for (const char* home : {static_cast<const char*>(nullptr), "", "relative/home"}) {
    SCOPED_TRACE(home ? home : "(unset)");
    if (home)
      setenv("HOME", home, 1);
    else
      unsetenv("HOME");
    char folder[260] = "x";
    ASSERT_TRUE(LPrefsGetFolder(folder));
    EXPECT_EQ(std::string(folder), expected);
  }
  if (saved)
    setenv("HOME", kept.c_str(), 1);
  else
    unsetenv("HOME");
}

TEST_F(PrefsTest, PathsAreNeverCut) {
  // A domain whose file path just fits is written beside its temporary and
  // lock files in full; one that does not fit is refused with a reason
  // instead of being written to a cut name.
  char folder[260];
  ASSERT_TRUE(LPrefsGetFolder(folder));
  const size_t room = 259 - strlen(folder) - strlen("/.xml");
  const std::string fits(std::min<size_t>(room, 200), 'f');
  char path[260];
  ASSERT_TRUE(LPrefsGetDomainPath(path, fits.c_str()));
  ASSERT_TRUE(LPrefsSetValue(fits.c_str(), "k", "v")) << LPrefsGetLastError();
  LPrefsFlushCache();
  LStringLongTemplate<char> value;
  ASSERT_TRUE(LPrefsCopyValue(fits.c_str(), "k", value));
  EXPECT_STREQ(value.GetText(), "v");
  struct stat info;
  EXPECT_EQ(stat(path, &info), 0) << path;

  // The same name under a folder too deep for it.
  const std::string deep = root + "/" + std::string(250 - root.size() - strlen("/movra") - 1, 'd');
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  setenv("XDG_CONFIG_HOME", deep.c_str(), 1);
  LPrefsFlushCache();
  EXPECT_FALSE(LPrefsGetDomainPath(path, fits.c_str()));
  EXPECT_STREQ(path, "");
  EXPECT_FALSE(LPrefsSetValue(fits.c_str(), "k", "v"));
  EXPECT_NE(std::string(LPrefsGetLastError()).find("too long"), std::string::npos) << LPrefsGetLastError();
  // Nothing was written under a cut name.
  EXPECT_EQ(movra_testing::ReadCommand("find '" + deep + "' -type f"), "");
  // A folder path that does not fit is refused too.
  setenv("XDG_CONFIG_HOME", (deep + std::string(20, 'x')).c_str(), 1);
  EXPECT_FALSE(LPrefsGetFolder(folder));
  EXPECT_STREQ(folder, "");
}

TEST_F(PrefsTest, KeysInByteOrderAndControlCharacters) {
  const char* domain = "test.domain";
  ASSERT_TRUE(LPrefsSetValue(domain, "b", "2"));
  ASSERT_TRUE(LPrefsSetValue(domain, "B", "1"));
  ASSERT_TRUE(LPrefsSetValue(domain, "key\twith\ttabs", "line\r\nbreak"));
  EXPECT_FALSE(LPrefsSetValue(domain, "", "v"));
  LPrefsFlushCache();
  LStringListTemplate<char> keys;
  ASSERT_TRUE(LPrefsCopyKeyList(domain, keys));
  ASSERT_EQ(keys.GetCount(), 3u);
  EXPECT_STREQ(keys[0], "B");
  EXPECT_STREQ(keys[1], "b");
  EXPECT_STREQ(keys[2], "key\twith\ttabs");
  LStringLongTemplate<char> value;
  ASSERT_TRUE(LPrefsCopyValue(domain, "key\twith\ttabs", value));
  EXPECT_STREQ(value.GetText(), "line\r\nbreak");
  ASSERT_TRUE(LPrefsSetValue(domain, "b", nullptr));
  EXPECT_FALSE(LPrefsCopyValue(domain, "b", value));
}

// Keys and values that are not UTF-8 (read from a percent-encoded entry, or
// given by a caller) or hold characters XML cannot carry are stored
// percent-encoded too: the file stays well-formed and they read back as
// they were.
TEST_F(PrefsTest, TextsThatAreNotUTF8ReadBackExactly) {
  const char* domain = "test.domain";
  const char* texts[] = {"\xB0" "9k", "caf\xC3", "\xED\xA0\x80", "\xEF\xBF\xBF", "ok \xC3\xA9"};
  for (const char* text : texts) {
    ASSERT_TRUE(LPrefsSetValue(domain, text, text)) << LPrefsGetLastError();
    ASSERT_TRUE(LPrefsSetValue(domain, "after", text)) << LPrefsGetLastError();
  }
  char path[260];
  LPrefsGetDomainPath(path, domain);
  int status = 0;
  movra_testing::ReadCommand(std::string("xmllint --noout '") + path + "'", &status);
  EXPECT_EQ(status, 0) << movra_testing::ReadFile(path);
  LPrefsFlushCache();
  for (const char* text : texts) {
    LStringLongTemplate<char> value;
    ASSERT_TRUE(LPrefsCopyValue(domain, text, value)) << text;
    EXPECT_STREQ(value.GetText(), text);
  }
}

TEST_F(PrefsTest, UnchangedEditDoesNotRewrite) {
  const char* domain = "test.domain";
  ASSERT_TRUE(LPrefsSetValue(domain, "k", "v"));
  char path[260];
  LPrefsGetDomainPath(path, domain);
  struct stat before, after;
  ASSERT_EQ(stat(path, &before), 0);
  ASSERT_TRUE(LPrefsSetValue(domain, "k", "v"));
  ASSERT_TRUE(LPrefsEdit(domain, NoChange, nullptr));
  ASSERT_EQ(stat(path, &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
}

// An empty (or blank) domain file holds no values and is left as it is:
// reads, removals of absent keys and edits that change nothing never
// rewrite it; the first stored value does.
TEST_F(PrefsTest, EmptyFileIsEmptyPreferencesAndStaysUntilAValueIsStored) {
  const char* domain = "test.domain";
  char path[260], folder[260];
  ASSERT_TRUE(LPrefsGetDomainPath(path, domain));
  LPrefsGetFolder(folder);
  ASSERT_EQ(mkdir(folder, 0700), 0);
  for (const char* text : {"", "\n \t\n"}) {
    SCOPED_TRACE(std::string("file \"") + text + "\"");
    LPrefsFlushCache();
    movra_testing::WriteFile(path, text);
    struct stat before;
    ASSERT_EQ(stat(path, &before), 0);

    LStringLongTemplate<char> value;
    EXPECT_FALSE(LPrefsCopyValue(domain, "A/k", value));
    LStringListTemplate<char> keys;
    EXPECT_TRUE(LPrefsCopyKeyList(domain, keys));
    EXPECT_EQ(keys.GetCount(), 0u);
    EXPECT_TRUE(LPrefsSetValue(domain, "A/absent", nullptr)) << LPrefsGetLastError();
    EXPECT_TRUE(LPrefsEdit(domain, NoChange, nullptr)) << LPrefsGetLastError();
    LPrefsFlushCache();
    EXPECT_FALSE(LPrefsCopyValue(domain, "A/k", value));

    struct stat after;
    ASSERT_EQ(stat(path, &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
    EXPECT_EQ(movra_testing::ReadFile(path), text);

    ASSERT_TRUE(LPrefsSetValue(domain, "A/k", "v")) << LPrefsGetLastError();
    LPrefsFlushCache();
    ASSERT_TRUE(LPrefsCopyValue(domain, "A/k", value));
    EXPECT_STREQ(value.GetText(), "v");
    EXPECT_NE(movra_testing::ReadFile(path).find("<entry key=\"A/k\" value=\"v\"/>"), std::string::npos);
  }
}

// A change of the same size written in place by another tool is seen.
TEST_F(PrefsTest, SameSizeChangeInPlaceIsSeen) {
  const char* domain = "test.domain";
  ASSERT_TRUE(LPrefsSetValue(domain, "k", "aaaa"));
  LStringLongTemplate<char> value;
  ASSERT_TRUE(LPrefsCopyValue(domain, "k", value));
  char path[260];
  LPrefsGetDomainPath(path, domain);
  // Keep the inode: rewrite through the same file.
  std::string command = std::string("/usr/bin/python3 -c \"import sys; p=sys.argv[1]; t=open(p).read(); "
                        "f=open(p,'r+'); f.write(t.replace('aaaa','bbbb')); f.close()\" ") + path;
  ASSERT_EQ(system(command.c_str()), 0);
  ASSERT_TRUE(LPrefsCopyValue(domain, "k", value));
  EXPECT_STREQ(value.GetText(), "bbbb");
}

// A domain file that cannot be read is left alone, and writes resume once
// it can be read again.
TEST_F(PrefsTest, UnreadableFileIsLeftAlone) {
  const char* domain = "test.domain";
  ASSERT_TRUE(LPrefsSetValue(domain, "k", "v"));
  char path[260];
  LPrefsGetDomainPath(path, domain);
  std::string saved = root + "/saved.xml";
  ASSERT_EQ(rename(path, saved.c_str()), 0);
  ASSERT_EQ(mkdir(path, 0700), 0);  // a folder where the file should be
  EXPECT_FALSE(LPrefsSetValue(domain, "k", "w"));
  EXPECT_NE(std::string(LPrefsGetLastError()).find("cannot be read"), std::string::npos);
  LStringLongTemplate<char> value;
  EXPECT_TRUE(LPrefsCopyValue(domain, "k", value));  // the copy in memory
  EXPECT_STREQ(value.GetText(), "v");
  struct stat info;
  ASSERT_EQ(stat(path, &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  ASSERT_EQ(rmdir(path), 0);
  ASSERT_EQ(rename(saved.c_str(), path), 0);
  EXPECT_TRUE(LPrefsSetValue(domain, "k", "w"));
  EXPECT_TRUE(LPrefsCopyValue(domain, "k", value));
  EXPECT_STREQ(value.GetText(), "w");
}

// Threads of one process that change the same domain at once wait for each
// other instead of racing for the file lock: none of them is refused, and
// no change is lost.
TEST_F(PrefsTest, ThreadsOfOneProcessNeverLockEachOtherOut) {
  constexpr int kThreads = 6, kWrites = 40;
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([t, &refused] {
      for (int i = 0; i < kWrites; i++) {
        std::string key = "T" + std::to_string(t) + "/" + std::to_string(i);
        if (!LPrefsSetValue("com.kovsoftware.movra", key.c_str(), "v")) refused++;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(refused.load(), 0);
  LPrefsFlushCache();
  LStringListTemplate<char> keys;
  ASSERT_TRUE(LPrefsCopyKeyList("com.kovsoftware.movra", keys));
  EXPECT_EQ(keys.GetCount(), uint64_t(kThreads * kWrites));
}

// Documents that are not well-formed XML, even where a forgiving reader
// would make something of them, are damaged: the file is never rewritten
// and every change is refused with an error naming it. Well-formed
// variations of the layout are read and written as usual. xmllint judges
// every fixture.
TEST_F(PrefsTest, DocumentsThatAreNotWellFormedAreNeverRewritten) {
  struct Case {
    const char* entry;  // the line between two good entries
    bool wellFormed;
  } cases[] = {
      {"<entry key=\"A/k3\"< value=\"value 3\"/>", false},
      {"<entry key=A/k3 value=\"value 3\"/>", false},
      {"<entry key=\"A/k3\" key=\"A/k4\" value=\"v\"/>", false},
      {"<entry key=\"A/k3\" value=\"a & b\"/>", false},
      {"<entry key=\"A/k3\" value=\"&bogus;\"/>", false},
      {"<entry key=\"A/k3\" value=\"v\">", false},
      {"<entry key=\"A/k3\" value=\"a<b\"/>", false},
      {"<entry key=\"A/k3\" value=\"\x01\"/>", false},
      {"<entry key=\"A/k3\" value=\"\xC3\"/>", false},
      {"<entry key=\"A/k3\" value=\"&#0;\"/>", false},
      {"<!-- a -- b -->", false},
      {"</preferences><preferences>", false},
      {"<entry key=\"A/k3\" value=\"v\"/ >", false},
      {"<entry key='A/k3' value='it&apos;s &#x41;&#66; &lt;ok&gt;'/>", true},
      {"<!-- note --><entry key=\"A/k3\"\n    value=\"v\" />", true},
  };
  const char* domain = "test.domain";
  char path[260], folder[260];
  ASSERT_TRUE(LPrefsGetDomainPath(path, domain));
  LPrefsGetFolder(folder);
  ASSERT_EQ(mkdir(folder, 0700), 0);
  for (const Case& c : cases) {
    LPrefsFlushCache();
    const std::string text = std::string(
                                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<preferences domain=\"test.domain\">\n"
                                 "\t<entry key=\"A/k1\" value=\"value 1\"/>\n\t") +
                             c.entry + "\n\t<entry key=\"A/k5\" value=\"value 5\"/>\n</preferences>\n";
    movra_testing::WriteFile(path, text);
    int status = 0;
    movra_testing::ReadCommand(std::string("xmllint --noout '") + path + "' 2>/dev/null", &status);
    ASSERT_EQ(status == 0, c.wellFormed) << c.entry;

    LStringLongTemplate<char> value;
    EXPECT_TRUE(LPrefsCopyValue(domain, "A/k1", value)) << c.entry;
    EXPECT_EQ(LPrefsSetValue(domain, "B/other", "x"), c.wellFormed) << c.entry;
    if (c.wellFormed) {
      EXPECT_TRUE(LPrefsCopyValue(domain, "A/k3", value)) << c.entry;
      EXPECT_TRUE(LPrefsCopyValue(domain, "B/other", value)) << c.entry;
    } else {
      EXPECT_NE(std::string(LPrefsGetLastError()).find(path), std::string::npos) << LPrefsGetLastError();
      EXPECT_EQ(movra_testing::ReadFile(path), text) << c.entry;
    }
  }
}

TEST_F(PrefsTest, ChangesDuringASyncHoldAreInTheFilesAtOnce) {
  const auto fileText = [](const char* domain) {
    char path[260];
    if (!LPrefsGetDomainPath(path, domain)) return std::string();
    FILE* file = fopen(path, "rb");
    if (!file) return std::string();
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    fclose(file);
    return text;
  };
  ASSERT_TRUE(LPrefsSetValue("held.one", "before", "1"));
  LPrefsHoldSync();
  LPrefsHoldSync();
  // Written whole and renamed as always: the file holds each change at once
  // (another process reading it sees them), in two domains.
  for (int i = 0; i < 20; ++i) {
    const std::string key = "key" + std::to_string(i);
    ASSERT_TRUE(LPrefsSetValue(i % 2 ? "held.one" : "held.two", key.c_str(), "held")) << LPrefsGetLastError();
    EXPECT_NE(std::string::npos, fileText(i % 2 ? "held.one" : "held.two").find("key=\"" + key + "\" value=\"held\""));
  }
  LPrefsEndHoldSync();
  ASSERT_TRUE(LPrefsSetValue("held.one", "inner", "ended"));
  LPrefsEndHoldSync();
  // An end without a hold changes nothing.
  LPrefsEndHoldSync();
  ASSERT_TRUE(LPrefsSetValue("held.two", "after", "2"));
  LPrefsFlushCache();
  LStringLongTemplate<char> value;
  ASSERT_TRUE(LPrefsCopyValue("held.one", "before", value));
  EXPECT_STREQ("1", value.GetText());
  ASSERT_TRUE(LPrefsCopyValue("held.one", "inner", value));
  EXPECT_STREQ("ended", value.GetText());
  ASSERT_TRUE(LPrefsCopyValue("held.two", "key18", value));
  EXPECT_STREQ("held", value.GetText());
  ASSERT_TRUE(LPrefsCopyValue("held.two", "after", value));
  EXPECT_STREQ("2", value.GetText());
  // No temporary file is left beside the domains.
  char folder[260];
  ASSERT_TRUE(LPrefsGetFolder(folder));
  const std::string listing = movra_testing::ReadCommand(std::string("ls -A '") + folder + "'");
  EXPECT_EQ(std::string::npos, listing.find(".held.")) << listing;
}

// HOME may be a folder every user shares (HOME=/tmp): the settings folder
// or its lock file may then be another user's, writable by others, or a
// link she put there. Such a folder is neither read nor written, a lock
// file is never followed, and the error says why; what she planted (and
// what her links name) stays as it was.
TEST_F(PrefsTest, ASettingsFolderOrLockFileOfAnotherUserIsRefused) {
  constexpr uid_t kOtherUser = 61030;
  constexpr const char* kDomain = "shared.home";
  const std::string planted = "<preferences><entry key=\"k\" value=\"planted\"/></preferences>";
  struct Case {
    const char* name;
    bool needsRoot;
    std::function<void(const std::string& folder, const std::string& aside)> plant;
    const char* error;  // a part of the refusal's text
    bool readsRefused;  // the folder's values are not answered
  };
  const Case cases[] = {
      {"another user's folder", true,
       [&](const std::string& folder, const std::string&) {
         ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
         movra_testing::WriteFile(folder + "/" + kDomain + ".xml", planted);
         ASSERT_EQ(chown((folder + "/" + kDomain + ".xml").c_str(), kOtherUser, kOtherUser), 0);
         ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0);
       },
       "belongs to another user (61030)", true},
      {"a folder others can write", false,
       [&](const std::string& folder, const std::string&) {
         ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
         ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
         movra_testing::WriteFile(folder + "/" + kDomain + ".xml", planted);
       },
       "can be written by other users", true},
      {"a link at the folder", false,
       [&](const std::string& folder, const std::string& aside) {
         ASSERT_EQ(mkdir(aside.c_str(), 0700), 0);
         movra_testing::WriteFile(aside + "/" + kDomain + ".xml", planted);
         ASSERT_EQ(symlink(aside.c_str(), folder.c_str()), 0);
       },
       "is a symbolic link, which is not followed", true},
      {"a link at the lock file", false,
       [&](const std::string& folder, const std::string& aside) {
         ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
         movra_testing::WriteFile(folder + "/" + kDomain + ".xml", planted);
         movra_testing::WriteFile(aside, "hers");
         ASSERT_EQ(symlink(aside.c_str(), (folder + "/" + kDomain + ".lock").c_str()), 0);
       },
       "is a symbolic link, which is not followed", false},
      {"another user's lock file", true,
       [&](const std::string& folder, const std::string&) {
         ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
         movra_testing::WriteFile(folder + "/" + kDomain + ".xml", planted);
         movra_testing::WriteFile(folder + "/" + kDomain + ".lock", "");
         ASSERT_EQ(chown((folder + "/" + kDomain + ".lock").c_str(), kOtherUser, kOtherUser), 0);
       },
       "belongs to another user (61030)", false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && geteuid() != 0) continue;  // only root can give a file away
    const std::string home = root + "/home" + std::to_string(index++);
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    LPrefsFlushCache();
    const std::string folder = home + "/movra", aside = home + "/aside";
    c.plant(folder, aside);
    if (HasFatalFailure()) return;
    const bool linkedFolder = std::string(c.name) == "a link at the folder";
    const std::string xml = (linkedFolder ? aside : folder) + "/" + kDomain + ".xml";
    EXPECT_FALSE(LPrefsSetValue(kDomain, "k", "mine"));
    EXPECT_NE(std::string(LPrefsGetLastError()).find(c.error), std::string::npos) << LPrefsGetLastError();
    LStringLongTemplate<char> value;
    if (c.readsRefused) {
      EXPECT_FALSE(LPrefsCopyValue(kDomain, "k", value)) << value.GetText();
      LStringListTemplate<char> keys;
      EXPECT_FALSE(LPrefsCopyKeyList(kDomain, keys));
      EXPECT_NE(std::string(LPrefsGetLastError()).find(c.error), std::string::npos) << LPrefsGetLastError();
    }
    EXPECT_EQ(movra_testing::ReadFile(xml), planted);
    if (std::string(c.name) == "a link at the lock file") {
      EXPECT_EQ(movra_testing::ReadFile(aside), "hers");
    }
    if (linkedFolder) {
      struct stat info;
      EXPECT_NE(lstat((aside + "/" + kDomain + ".lock").c_str(), &info), 0);  // nothing made through the link
    }
  }
}
