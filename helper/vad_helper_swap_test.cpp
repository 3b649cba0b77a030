// Another user offers a bundle through a path whose folder she flips, as
// fast as she can, between a folder of root's holding the good driver and
// a folder of her own holding her library. However the requests fall
// between the flips, her library is never installed.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "core/base/sha256.h"
#include "core/ipc/vad_link.h"
#include "core/testing/test_support.h"
#include "helper/vad_helper.h"

namespace {

constexpr double kSeconds = 60;

class VADHelperSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a throw-away account acts as the other user";
    ASSERT_FALSE(movra_testing::MakeFreshHome("vad-swap-home").empty());
    root = movra_testing::MakeTempFolder("vad-swap");
    ASSERT_FALSE(root.empty());
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    setenv("MOVRA_AUDIO_PLUGIN_DIR", (root + "/plug-ins").c_str(), 1);
    account = "movraswap" + std::to_string(getpid());
    ASSERT_EQ(movra_testing::RunProgram(
                  {"useradd", "--system", "--no-create-home", "--user-group", "--shell", "/usr/sbin/nologin", account}),
              0);
    made = true;
    const passwd* entry = getpwnam(account.c_str());
    ASSERT_NE(entry, nullptr);
    uid = entry->pw_uid;
    gid = entry->pw_gid;
  }
  void TearDown() override {
    if (swapper > 0) {
      kill(swapper, SIGKILL);
      waitpid(swapper, nullptr, 0);
    }
    if (made) {
      EXPECT_EQ(movra_testing::RunProgram({"userdel", account}), 0);
    }
    movra_testing::RemoveTree(root);
  }

  // A bundle of that version and library in folder.
  static void MakeBundle(const std::string& folder, const char* version, const char* library) {
    const std::string bundle = folder + "/" + kLVADDriverBundleName;
    for (const std::string& part : {folder, bundle, bundle + "/Contents", bundle + "/Contents/Linux"})
      ASSERT_EQ(mkdir(part.c_str(), 0755), 0) << part;
    movra_testing::WriteFile(bundle + "/Contents/Info.plist",
                             std::string("<plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>") + version +
                                 "</string></dict></plist>");
    movra_testing::WriteFile(bundle + "/" + kLVADDriverLibraryPath, library);
  }

  // As the other user: points home/pick at a, then at b, and again, each
  // time at once (a new link renamed over the old one).
  void StartSwapping(const std::string& home, const std::string& a, const std::string& b) {
    const std::string link = home + "/pick", fresh = home + "/pick.new";
    swapper = fork();
    if (swapper == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
      // A short pause after each flip: waking up, she interrupts the
      // helper's work even when both share one processor.
      const timespec pause{0, 20 * 1000};
      for (;;)
        for (const std::string* target : {&a, &b}) {
          unlink(fresh.c_str());
          if (symlink(target->c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), link.c_str()) != 0) _exit(3);
          nanosleep(&pause, nullptr);
        }
    }
    ASSERT_GT(swapper, 0);
  }

  std::string root, account;
  bool made = false;
  uid_t uid = 0;
  gid_t gid = 0;
  pid_t swapper = -1;
};

TEST_F(VADHelperSwap, AFolderFlippedBetweenRootsAndHersNeverInstallsHerLibrary) {
  const std::string trusted = root + "/trusted", home = root + "/home", hers = home + "/hers";
  MakeBundle(trusted, "2.0", "good");
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  MakeBundle(hers, "9.0", "foreign");
  ASSERT_EQ(movra_testing::RunProgram({"chown", "-R", std::to_string(uid) + ":" + std::to_string(gid), home}), 0);

  LVADHelperEventNotify helper;
  LSha256State digest;
  digest.Add("good", 4);
  helper.driverDigest = digest.FinishHex();
  // The good driver, offered where it is, is installed.
  ASSERT_TRUE(helper.InstallDriver((trusted + "/" + kLVADDriverBundleName).c_str(), LPathUser{}));
  const std::string library = LVADGetInstalledDriverPath() + "/" + kLVADDriverLibraryPath;
  ASSERT_EQ(movra_testing::ReadFile(library), "good");

  StartSwapping(home, trusted, hers);
  const std::string offered = home + "/pick/" + kLVADDriverBundleName;
  int requests = 0;
  const double end = movra_testing::SteadySeconds() + kSeconds;
  while (movra_testing::SteadySeconds() < end) {
    (void)helper.InstallDriver(offered.c_str(), LPathUser{uid, gid, {}});
    requests++;
    ASSERT_EQ(movra_testing::ReadFile(library), "good")
        << "her library was installed after " << requests << " requests";
  }
  // She kept flipping the whole time.
  EXPECT_EQ(waitpid(swapper, nullptr, WNOHANG), 0);
  EXPECT_GT(requests, 100);
  printf("%d requests\n", requests);
}

}  // namespace
