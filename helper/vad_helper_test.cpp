#include "helper/vad_helper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "core/base/sha256.h"
#include "core/ipc/vad_link.h"
#include "core/testing/test_support.h"

namespace {

// The test's own process as the requester.
LPathUser Me() { return LPathUser{getuid(), getgid(), {}}; }

std::string Digest(const std::string& text) {
  LSha256State state;
  state.Add(text.data(), text.size());
  return state.FinishHex();
}

class VADHelperInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(movra_testing::MakeFreshHome("vad-helper-home").empty());
    root = movra_testing::MakeTempFolder("vad-helper");
    ASSERT_FALSE(root.empty());
    plugins = root + "/system plug-ins";
    setenv("MOVRA_AUDIO_PLUGIN_DIR", plugins.c_str(), 1);
  }
  void TearDown() override { movra_testing::RemoveTree(root); }

  // A driver bundle of that version (none: no version key) under name; the
  // helper is told to trust its library.
  std::string MakeBundle(const std::string& name, const char* version, const char* library = "library") {
    std::string bundle = root + "/" + name;
    EXPECT_EQ(mkdir(bundle.c_str(), 0755), 0) << bundle;
    mkdir((bundle + "/Contents").c_str(), 0755);
    mkdir((bundle + "/Contents/Linux").c_str(), 0755);
    std::string plist = "<plist version=\"1.0\"><dict>";
    if (version) plist += std::string("<key>CFBundleVersion</key><string>") + version + "</string>";
    movra_testing::WriteFile(bundle + "/Contents/Info.plist", plist + "</dict></plist>");
    movra_testing::WriteFile(bundle + "/Contents/Linux/MovraVirtualAudioDevice.so", library);
    helper.driverDigest = Digest(library);
    return bundle;
  }
  std::string Installed() { return LVADHelperBundleVersion(LVADGetInstalledDriverPath()); }
  std::string InstalledLibrary() {
    return movra_testing::ReadFile(LVADGetInstalledDriverPath() + "/Contents/Linux/MovraVirtualAudioDevice.so");
  }
  // What the plug-in folder holds: the installed bundle and nothing else.
  std::string PlugInFolder() { return movra_testing::ReadCommand("ls -A '" + plugins + "'"); }

  std::string root;
  std::string plugins;
  LVADHelperEventNotify helper;
};

TEST_F(VADHelperInstall, InstallsOnlyANewerVersionComparedByNumber) {
  struct Step {
    const char* offered;
    bool installs;
    const char* after;
  } steps[] = {
      {"13.9", true, "13.9"},                                // nothing installed counts as "0"
      {"13.10", true, "13.10"},                              // 10 > 9
      {"13.10", false, "13.10"},                             // the same again
      {"13.3", false, "13.10"},  {nullptr, false, "13.10"},  // no version counts as "0"
  };
  int n = 0;
  for (const Step& step : steps) {
    std::string bundle =
        MakeBundle("offer" + std::to_string(n++) + ".driver", step.offered, step.offered ? step.offered : "none");
    EXPECT_TRUE(helper.InstallDriver(bundle.c_str(), Me())) << (step.offered ? step.offered : "none");
    EXPECT_EQ(Installed(), step.after);
    if (step.installs) {
      EXPECT_EQ(InstalledLibrary(), step.offered);
    }
  }
  EXPECT_EQ(PlugInFolder(), "MovraVirtualAudioDevice.driver\n");
}

TEST_F(VADHelperInstall, EqualVersionsWithLeadingZerosDoNotInstall) {
  std::string first = MakeBundle("a.driver", "13.03");
  ASSERT_TRUE(helper.InstallDriver(first.c_str(), Me()));
  std::string second = MakeBundle("b.driver", "13.3", "other");
  ASSERT_TRUE(helper.InstallDriver(second.c_str(), Me()));
  EXPECT_EQ(Installed(), "13.03");
  EXPECT_EQ(InstalledLibrary(), "library");
}

TEST_F(VADHelperInstall, APathWithShellCharactersIsCopiedLiterally) {
  const std::string name = "it's \"a\"; touch pwned; $(x) `y` & z.driver";
  std::string bundle = MakeBundle(name, "2.0", "literal");
  ASSERT_TRUE(helper.InstallDriver(bundle.c_str(), Me()));
  EXPECT_EQ(Installed(), "2.0");
  EXPECT_EQ(InstalledLibrary(), "literal");
  struct stat st;
  EXPECT_NE(stat("pwned", &st), 0);
  EXPECT_NE(stat((root + "/pwned").c_str(), &st), 0);
  // Nothing of the staging is left beside the installed bundle.
  EXPECT_EQ(PlugInFolder(), "MovraVirtualAudioDevice.driver\n");
}

// Every user's audio host reads what is installed, whatever the modes of
// the offered bundle.
TEST_F(VADHelperInstall, TheCopyHoldsEveryFileReadableByAll) {
  std::string bundle = MakeBundle("modes.driver", "3.0", "library");
  ASSERT_EQ(mkdir((bundle + "/Contents/Resources").c_str(), 0700), 0);
  movra_testing::WriteFile(bundle + "/Contents/Resources/DeviceIcon.icns", "icon");
  ASSERT_EQ(chmod((bundle + "/Contents/Linux/MovraVirtualAudioDevice.so").c_str(), 0755), 0);
  ASSERT_EQ(chmod((bundle + "/Contents/Info.plist").c_str(), 0600), 0);
  ASSERT_TRUE(helper.InstallDriver(bundle.c_str(), Me()));
  const std::string installed = LVADGetInstalledDriverPath();
  EXPECT_EQ(movra_testing::ReadCommand("cd '" + installed + "' && find . -printf '%y %m %p\\n' | sort"),
            "d 755 .\n"
            "d 755 ./Contents\n"
            "d 755 ./Contents/Linux\n"
            "d 755 ./Contents/Resources\n"
            "f 644 ./Contents/Info.plist\n"
            "f 644 ./Contents/Resources/DeviceIcon.icns\n"
            "f 755 ./Contents/Linux/MovraVirtualAudioDevice.so\n");
}

// Each case spoils a bundle (or the way to it) that would otherwise be
// installed as 9.0 over the installed 1.0; nothing of it is installed and
// nothing is left in the plug-in folder. The first cases are the controls:
// what they change does not matter.
TEST_F(VADHelperInstall, ABundleOthersCouldChangeOrNotTheCarriedLibraryIsRefused) {
  const bool asRoot = geteuid() == 0;
  struct Case {
    const char* name;
    bool needsRoot;
    bool installs;
    // Spoils the bundle at path, answers the path to offer.
    std::function<std::string(const std::string& folder, const std::string& bundle)> spoil;
  } cases[] = {
      {"nothing spoiled", false, true, [](const std::string&, const std::string& bundle) { return bundle; }},
      {"a folder on the way owned by root, writable by all with the sticky bit", true, true,
       [](const std::string& folder, const std::string& bundle) {
         EXPECT_EQ(chmod(folder.c_str(), 01777), 0);
         return bundle;
       }},
      {"a folder on the way writable by others", false, false,
       [](const std::string& folder, const std::string& bundle) {
         EXPECT_EQ(chmod(folder.c_str(), 0777), 0);
         return bundle;
       }},
      {"a folder on the way writable by its group", false, false,
       [](const std::string& folder, const std::string& bundle) {
         EXPECT_EQ(chmod(folder.c_str(), 0775), 0);
         return bundle;
       }},
      {"a folder on the way owned by another user", true, false,
       [](const std::string& folder, const std::string& bundle) {
         EXPECT_EQ(chown(folder.c_str(), 65534, 65534), 0);
         return bundle;
       }},
      {"a symbolic link on the way", false, false,
       [](const std::string& folder, const std::string& bundle) {
         EXPECT_EQ(symlink(folder.c_str(), (folder + ".link").c_str()), 0);
         return folder + ".link/" + bundle.substr(folder.size() + 1);
       }},
      {"the bundle a symbolic link", false, false,
       [](const std::string& folder, const std::string& bundle) {
         EXPECT_EQ(symlink(bundle.c_str(), (folder + "/link.driver").c_str()), 0);
         return folder + "/link.driver";
       }},
      {"a symbolic link inside the bundle", false, false,
       [](const std::string&, const std::string& bundle) {
         EXPECT_EQ(mkdir((bundle + "/Contents/Resources").c_str(), 0755), 0);
         EXPECT_EQ(symlink("/etc/passwd", (bundle + "/Contents/Resources/DeviceIcon.icns").c_str()), 0);
         return bundle;
       }},
      {"the library a symbolic link", false, false,
       [](const std::string& folder, const std::string& bundle) {
         const std::string library = bundle + "/Contents/Linux/MovraVirtualAudioDevice.so";
         EXPECT_EQ(rename(library.c_str(), (folder + "/library").c_str()), 0);
         EXPECT_EQ(symlink((folder + "/library").c_str(), library.c_str()), 0);
         return bundle;
       }},
      {"a FIFO inside the bundle", false, false,
       [](const std::string&, const std::string& bundle) {
         EXPECT_EQ(mkfifo((bundle + "/Contents/pipe").c_str(), 0644), 0);
         return bundle;
       }},
      {"a file inside writable by others", false, false,
       [](const std::string&, const std::string& bundle) {
         EXPECT_EQ(chmod((bundle + "/Contents/Info.plist").c_str(), 0666), 0);
         return bundle;
       }},
      {"a file inside owned by another user", true, false,
       [](const std::string&, const std::string& bundle) {
         EXPECT_EQ(chown((bundle + "/Contents/Linux/MovraVirtualAudioDevice.so").c_str(), 65534, 65534), 0);
         return bundle;
       }},
      {"a library that is not the one carried", false, false,
       [](const std::string&, const std::string& bundle) {
         movra_testing::WriteFile(bundle + "/Contents/Linux/MovraVirtualAudioDevice.so", "foreign");
         return bundle;
       }},
      {"no library", false, false,
       [](const std::string&, const std::string& bundle) {
         EXPECT_EQ(unlink((bundle + "/Contents/Linux/MovraVirtualAudioDevice.so").c_str()), 0);
         return bundle;
       }},
      {"a relative path", false, false,
       [](const std::string&, const std::string&) { return std::string("a/b.driver"); }},
      {"a path with ..", false, false,
       [](const std::string& folder, const std::string& bundle) {
         return folder + "/../" + folder.substr(folder.rfind('/') + 1) + "/" + bundle.substr(folder.size() + 1);
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    if (c.needsRoot && !asRoot) {
      printf("skipped without root: %s\n", c.name);
      continue;
    }
    // 1.0 installed afresh.
    ASSERT_EQ(system(("rm -rf '" + LVADGetInstalledDriverPath() + "'").c_str()), 0);
    const std::string good = MakeBundle("good" + std::to_string(n) + ".driver", "1.0", "good");
    ASSERT_TRUE(helper.InstallDriver(good.c_str(), Me()));
    const std::string folder = root + "/case" + std::to_string(n++);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string bundle = MakeBundle(folder.substr(root.size() + 1) + "/offer.driver", "9.0", "new");
    const std::string offered = c.spoil(folder, bundle);
    EXPECT_EQ(helper.InstallDriver(offered.c_str(), Me()), c.installs) << c.name;
    EXPECT_EQ(Installed(), c.installs ? "9.0" : "1.0") << c.name;
    EXPECT_EQ(InstalledLibrary(), c.installs ? "new" : "good") << c.name;
    EXPECT_EQ(PlugInFolder(), "MovraVirtualAudioDevice.driver\n") << c.name;
  }
}

// A request names a path in a folder the requester cannot search (as
// root's own folders are to everyone else): the answer is the one a
// missing path gets, whether the bundle is there or not, and nothing of
// it is installed; a bundle the requester can reach is installed as
// before. So is one whose parts it can reach but not read: it is refused
// like a bundle without them.
TEST_F(VADHelperInstall, APathTheRequesterCannotReachIsAnsweredAsAMissingOne) {
  constexpr uid_t kOtherUser = 61030;
  const LPathUser other{kOtherUser, kOtherUser, {}};
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  for (const char* folder : {"closed", "open"}) ASSERT_EQ(mkdir((root + "/" + folder).c_str(), 0755), 0);
  const std::string hidden = MakeBundle("closed/offer.driver", "5.0", "hidden");
  ASSERT_EQ(chmod((root + "/closed").c_str(), 0700), 0);
  const std::string missing = root + "/closed/none.driver";
  // 1.0 installed first, so that an older offer would be answered true.
  const std::string good = MakeBundle("open/good.driver", "1.0", "good");
  ASSERT_TRUE(helper.InstallDriver(good.c_str(), other));
  EXPECT_EQ(Installed(), "1.0");
  const std::string older = MakeBundle("closed/older.driver", "0.5", "good");

  struct Case {
    const char* name;
    std::string path;
    LPathUser requester;
    bool answer;
    const char* installed;
  } cases[] = {
      {"a newer bundle it cannot reach", hidden, other, false, "1.0"},
      {"an older bundle it cannot reach", older, other, false, "1.0"},
      {"a missing bundle it cannot reach", missing, other, false, "1.0"},
      {"a missing bundle its owner can reach", missing, Me(), false, "1.0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(helper.InstallDriver(c.path.c_str(), c.requester), c.answer) << c.name;
    EXPECT_EQ(Installed(), c.installed) << c.name;
  }
  // Its owner reaches the same bundles: the older one is answered true,
  // the newer one installed.
  EXPECT_TRUE(helper.InstallDriver(older.c_str(), Me()));
  helper.driverDigest = Digest("hidden");
  EXPECT_TRUE(helper.InstallDriver(hidden.c_str(), Me()));
  EXPECT_EQ(Installed(), "5.0");
  EXPECT_EQ(InstalledLibrary(), "hidden");

  // A newer bundle in a folder it reaches, with a part it cannot read: not
  // installed, as a bundle without that part would not be.
  const std::string partly = MakeBundle("open/partly.driver", "7.0", "partly");
  ASSERT_EQ(chmod((partly + "/Contents/Linux").c_str(), 0700), 0);
  EXPECT_FALSE(helper.InstallDriver(partly.c_str(), other));
  EXPECT_EQ(Installed(), "5.0");
  // Nor is its version read through a folder closed to it: an offer whose
  // list it cannot read counts as version "0", as one without a list.
  const std::string unlisted = MakeBundle("open/unlisted.driver", "8.0", "unlisted");
  ASSERT_EQ(chmod((unlisted + "/Contents").c_str(), 0700), 0);
  EXPECT_TRUE(helper.InstallDriver(unlisted.c_str(), other));
  EXPECT_EQ(Installed(), "5.0");
  EXPECT_EQ(PlugInFolder(), "MovraVirtualAudioDevice.driver\n");
}

}  // namespace
