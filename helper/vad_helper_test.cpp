#include "helper/vad_helper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/ipc/vad_link.h"
#include "core/testing/test_support.h"

namespace {

class VADHelperInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    root = movra_testing::MakeTempFolder("vad-helper");
    ASSERT_FALSE(root.empty());
    plugins = root + "/system plug-ins";
    setenv("MOVRA_AUDIO_PLUGIN_DIR", plugins.c_str(), 1);
  }
  void TearDown() override { movra_testing::RemoveTree(root); }

  // A driver bundle of that version (none: no version key) under name.
  std::string MakeBundle(const std::string& name, const char* version, const char* library = "library") {
    std::string bundle = root + "/" + name;
    EXPECT_EQ(mkdir(bundle.c_str(), 0755), 0) << bundle;
    mkdir((bundle + "/Contents").c_str(), 0755);
    mkdir((bundle + "/Contents/Linux").c_str(), 0755);
    std::string plist = "<plist version=\"1.0\"><dict>";
    if (version) plist += std::string("<key>CFBundleVersion</key><string>") + version + "</string>";
    movra_testing::WriteFile(bundle + "/Contents/Info.plist", plist + "</dict></plist>");
    movra_testing::WriteFile(bundle + "/Contents/Linux/MovraVirtualAudioDevice.so", library);
    return bundle;
  }
  std::string Installed() { return LVADHelperBundleVersion(LVADGetInstalledDriverPath()); }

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
      {"13.9", true, "13.9"},     // nothing installed counts as "0"
      {"13.10", true, "13.10"},   // 10 > 9
      {"13.10", false, "13.10"},  // the same again
      {"13.3", false, "13.10"},
      {nullptr, false, "13.10"},  // no version counts as "0"
  };
  int n = 0;
  for (const Step& step : steps) {
    std::string bundle =
        MakeBundle("offer" + std::to_string(n++) + ".driver", step.offered, step.offered ? step.offered : "none");
    EXPECT_TRUE(helper.InstallDriver(bundle.c_str(), getuid())) << (step.offered ? step.offered : "none");
    EXPECT_EQ(Installed(), step.after);
    if (step.installs) {
      EXPECT_EQ(movra_testing::ReadFile(LVADGetInstalledDriverPath() + "/Contents/Linux/MovraVirtualAudioDevice.so"),
                step.offered);
    }
  }
}

TEST_F(VADHelperInstall, EqualVersionsWithLeadingZerosDoNotInstall) {
  std::string first = MakeBundle("a.driver", "13.03");
  ASSERT_TRUE(helper.InstallDriver(first.c_str(), getuid()));
  std::string second = MakeBundle("b.driver", "13.3", "other");
  ASSERT_TRUE(helper.InstallDriver(second.c_str(), getuid()));
  EXPECT_EQ(Installed(), "13.03");
  EXPECT_EQ(movra_testing::ReadFile(LVADGetInstalledDriverPath() + "/Contents/Linux/MovraVirtualAudioDevice.so"),
            "library");
}

TEST_F(VADHelperInstall, APathWithShellCharactersIsCopiedLiterally) {
  const std::string name = "it's \"a\"; touch pwned; $(x) `y` & z.driver";
  std::string bundle = MakeBundle(name, "2.0", "literal");
  ASSERT_TRUE(helper.InstallDriver(bundle.c_str(), getuid()));
  EXPECT_EQ(Installed(), "2.0");
  EXPECT_EQ(movra_testing::ReadFile(LVADGetInstalledDriverPath() + "/Contents/Linux/MovraVirtualAudioDevice.so"),
            "literal");
  struct stat st;
  EXPECT_NE(stat("pwned", &st), 0);
  EXPECT_NE(stat((root + "/pwned").c_str(), &st), 0);
  // Nothing of the staging is left beside the installed bundle.
  EXPECT_EQ(movra_testing::ReadCommand("ls -A '" + plugins + "'"), "MovraVirtualAudioDevice.driver\n");
}

TEST_F(VADHelperInstall, ABundleOthersCanChangeIsRefusedAndTheInstalledOneKept) {
  std::string good = MakeBundle("good.driver", "1.0", "good");
  ASSERT_TRUE(helper.InstallDriver(good.c_str(), getuid()));
  std::string writable = MakeBundle("writable.driver", "9.0", "bad");
  ASSERT_EQ(chmod((writable + "/Contents/Info.plist").c_str(), 0666), 0);
  EXPECT_FALSE(helper.InstallDriver(writable.c_str(), getuid()));
  EXPECT_FALSE(helper.InstallDriver("relative/path.driver", getuid()));
  EXPECT_FALSE(helper.InstallDriver((root + "/missing.driver").c_str(), getuid()));
  EXPECT_EQ(Installed(), "1.0");
}

}  // namespace
