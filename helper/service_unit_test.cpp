// The helper's unit as systemd itself reads it: valid, and confined enough
// that its exposure rating stays low.
#include "helper/service_unit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "core/testing/test_support.h"

namespace {

class VADHelperUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (movra_testing::ReadCommand("command -v systemd-analyze").empty())
      GTEST_SKIP() << "needs systemd-analyze (package systemd)";
    folder = movra_testing::MakeTempFolder("vad-unit");
    ASSERT_FALSE(folder.empty());
    const char* binary = getenv("MOVRA_BINARY_DIR");
    program = std::string(binary ? binary : "..") + "/helper/MovraVadHelper";
    unit = folder + "/movra-vad-helper.service";
  }
  void TearDown() override { movra_testing::RemoveTree(folder); }

  std::string folder, program, unit;
};

TEST_F(VADHelperUnit, SystemdAcceptsTheUnit) {
  // A plug-in folder whose name needs quoting and escaping.
  movra_testing::WriteFile(unit, LVADHelperServiceUnit(program, folder + "/plug ins 100%"));
  int status = -1;
  const std::string said = movra_testing::ReadCommand("systemd-analyze verify --man=no '" + unit + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(said, "");
  // The settings read back as written.
  const std::string shown =
      movra_testing::ReadCommand("systemd-analyze security --offline=true --no-pager '" + unit + "' 2>&1");
  for (const char* setting :
       {"✓ NoNewPrivileges=", "✓ ProtectSystem=", "✓ PrivateTmp=", "✓ CapabilityBoundingSet=~CAP_SYS_ADMIN",
        "✓ RestrictAddressFamilies=~AF_(INET|INET6)", "Service has read-only access to home directories"})
    EXPECT_NE(shown.find(setting), std::string::npos) << setting << "\n" << shown;
}

TEST_F(VADHelperUnit, TheExposureRatingIsLow) {
  movra_testing::WriteFile(unit, LVADHelperServiceUnit(program, "/usr/local/lib/movra/audio-plugins"));
  const std::string shown =
      movra_testing::ReadCommand("systemd-analyze security --offline=true --no-pager '" + unit + "' 2>&1");
  const std::string mark = "Overall exposure level for movra-vad-helper.service: ";
  const size_t at = shown.find(mark);
  ASSERT_NE(at, std::string::npos) << shown;
  const double exposure = atof(shown.c_str() + at + mark.size());
  printf("exposure %.1f\n", exposure);
  EXPECT_LE(exposure, 2.0) << shown;
}

// The program names the library it installs, and installs itself as the
// service only from a place nobody but root can change. It is run as a
// user other than root here, so that it never goes on to install anything.
TEST(VADHelperProgram, CarriesTheDigestOfItsLibraryAndInstallsOnlyFromRootsFolders) {
  const char* binary = getenv("MOVRA_BINARY_DIR");
  const std::string build = binary ? binary : "..";
  const std::string program = build + "/helper/MovraVadHelper";
  EXPECT_EQ(movra_testing::ReadCommand("'" + program + "' --driver-digest"),
            movra_testing::ReadCommand("sha256sum '" + build +
                                       "/PlugIns/MovraVirtualAudioDevice.driver/Contents/Linux/"
                                       "MovraVirtualAudioDevice.so' | cut -c1-64"));

  const std::string folder = movra_testing::MakeTempFolder("vad-program");
  ASSERT_FALSE(folder.empty());
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  const std::string open = folder + "/open";
  ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(movra_testing::RunProgram({"cp", program, open + "/MovraVadHelper"}), 0);
  const std::string asUser = geteuid() == 0 ? "setpriv --reuid nobody --regid nogroup --clear-groups " : "";
  int status = -1;
  std::string said =
      movra_testing::ReadCommand(asUser + "'" + open + "/MovraVadHelper' --install-service 2>&1", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("not installed from a place only root can change: " + open + " is writable by other users"),
            std::string::npos)
      << said;
  struct stat tree;
  if (stat(build.c_str(), &tree) == 0 && tree.st_uid == 0) {
    // From root's folders it goes on to the next check.
    said = movra_testing::ReadCommand(asUser + "'" + program + "' --install-service 2>&1", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(said.find("installing the service needs root"), std::string::npos) << said;
  }
  movra_testing::RemoveTree(folder);
}

}  // namespace
