// The program's one-shot options and exit codes, the installation
// bookkeeping and the launch scripts.
#include "app/main/app_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main/launch_script.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/shared_routines.h"

using namespace movra_testing;

namespace {

std::string Program() { return std::string(getenv("MOVRA_BINARY_DIR")) + "/app/main/movra"; }

class AppEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = MakeFreshHome("movra-entry");
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    LSettingSetDomain(kLSettingApplicationDomain);
  }
  std::string home;
};

TEST_F(AppEntryTest, OneShotOptionsEndTheProcessWithTheirCodes) {
  const std::string script = home + "/script";
  WriteFile(script, "");
  chmod(script.c_str(), 0600);
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"-elevated", "x"}, 1},
      {{"-exe", "no-such-task"}, 1},
      // An empty set of related programs installs nothing (a set installs
      // them, app/services related_programs_test; "-crashhandler" asks,
      // crash_reports_test).
      {{"-installrelated"}, 0},
      {{"-installrelated", "0"}, 0},
      {{"-installrelatedx", "0"}, 0},
      {{"-call_launchctl_script", script}, 0},
      {{"-call_launchctl_script", home + "/missing"}, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{Program()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(RunProgram(args), c.status);
  }
}

// The codecs and services used now and then are loaded when first needed:
// the dynamic loader's own trace of a start that runs the program shows none
// of them among the libraries mapped before the program runs.
TEST_F(AppEntryTest, TheProgramStartsWithoutTheLibrariesItLoadsWhenFirstNeeded) {
  const std::string folder = home + "/loader";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  setenv("LD_DEBUG", "libs", 1);
  setenv("LD_DEBUG_OUTPUT", (folder + "/trace").c_str(), 1);
  const int status = RunProgram({Program(), "-exe", "no-such-task"});
  unsetenv("LD_DEBUG");
  unsetenv("LD_DEBUG_OUTPUT");
  EXPECT_EQ(status, 1);
  std::string trace;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) trace += ReadFile(entry.path().string());
  // The launcher runs the program in its own process: the second transfer
  // of control is the program's (under the launcher's name, its argv[0]).
  const size_t launched = trace.find("transferring control:");
  const size_t running = trace.rfind("transferring control:");
  ASSERT_TRUE(launched != std::string::npos && running != launched) << "the program did not run:\n"
                                                                    << trace.substr(0, 2000);
  const std::string start = trace.substr(0, running);
  ASSERT_NE(start.find("libQt6Widgets"), std::string::npos) << "the trace holds no start of the program";
  for (const char* library :
       {"libheif", "libtiff", "libopenjp2", "libraw", "libgif", "libfluidsynth", "libsecret", "libssl", "libcrypto"})
    EXPECT_EQ(start.find(library), std::string::npos) << library << " was loaded at the start";
}

TEST_F(AppEntryTest, InstalledByVersionFollowsTheRunningVersion) {
  const struct {
    const char* by;       // null: missing
    const char* version;  // null: missing
    const char* byAfter;
    const char* versionAfter;
  } cases[] = {
      {"Installer", nullptr, "Installer", "13.03"},
      {nullptr, nullptr, "", ""},
      {"Installer", "13.03", "Installer", "13.03"},
      {"Installer", "12.00", "", ""},
      {nullptr, "12.00", "", ""},
  };
  for (const auto& c : cases) {
    LUserSettingDeleteItem("Software", "InstalledBy");
    LUserSettingDeleteItem("Software", "InstalledByVersion");
    if (c.by) {
      ASSERT_TRUE(LUserSettingSetString("Software", "InstalledBy", c.by));
    }
    if (c.version) {
      ASSERT_TRUE(LUserSettingSetString("Software", "InstalledByVersion", c.version));
    }
    MovraUpdateInstalledByVersion(kMovraVersionText);
    char by[260], version[260];
    _LUserSettingGetString("Software", "InstalledBy", "", by);
    _LUserSettingGetString("Software", "InstalledByVersion", "", version);
    EXPECT_STREQ(by, c.byAfter);
    EXPECT_STREQ(version, c.versionAfter);
  }
}

TEST_F(AppEntryTest, LaunchScriptsRunTheirVectorsWithoutAShell) {
  const std::string out = home + "/out file";
  const std::string script = home + "/launch";
  // A TAB separates arguments; blanks, quotes and '$' are plain characters.
  WriteFile(script, "# scheduled start\n/usr/bin/touch\t" + out + "\n\n/bin/sh\t-c\ttouch '$HOME/x'; exit 3\n");
  chmod(script.c_str(), 0600);
  std::vector<LLaunchScriptVector> vectors;
  std::string error;
  ASSERT_TRUE(LLaunchScriptRead(script.c_str(), &vectors, &error)) << error;
  ASSERT_EQ(vectors.size(), 2u);
  EXPECT_EQ(vectors[0], (LLaunchScriptVector{"/usr/bin/touch", out}));
  EXPECT_EQ(vectors[1][2], "touch '$HOME/x'; exit 3");

  // The program runs the file's vectors (not the file through a shell).
  WriteFile(script, "/usr/bin/touch\t" + out + "\n");
  chmod(script.c_str(), 0600);
  EXPECT_EQ(RunProgram({Program(), "-call_launchctl_script", script}), 0);
  EXPECT_EQ(access(out.c_str(), F_OK), 0);
  unlink(out.c_str());

  // Refused: writable by others, a relative program, a link.
  const struct {
    std::string text;
    mode_t mode;
  } refused[] = {{"/usr/bin/touch\t" + out + "\n", 0620},
                 {"/usr/bin/touch\t" + out + "\n", 0602},
                 {"touch\t" + out + "\n", 0600},
                 {"echo hi > " + out + "\n", 0600}};
  for (const auto& r : refused) {
    WriteFile(script, r.text);
    chmod(script.c_str(), r.mode);
    EXPECT_FALSE(LLaunchScriptRead(script.c_str(), &vectors, &error)) << r.text;
    EXPECT_EQ(RunProgram({Program(), "-call_launchctl_script", script}), 0);
    EXPECT_NE(access(out.c_str(), F_OK), 0) << r.text;
  }
  const std::string link = home + "/link";
  WriteFile(script, "/usr/bin/touch\t" + out + "\n");
  chmod(script.c_str(), 0600);
  ASSERT_EQ(symlink(script.c_str(), link.c_str()), 0);
  EXPECT_FALSE(LLaunchScriptRead(link.c_str(), &vectors, &error));
}

}  // namespace

// Starts at the same moment, before the lock's folder exists: exactly one
// takes the lock and every other finds it held (none is left without a
// lock to become a second instance).
TEST_F(AppEntryTest, StartsAtOnceFindOneInstanceLock) {
  constexpr int kStarts = 8;
  for (int round = 0; round < 20; ++round) {
    const std::string path = home + "/cache" + std::to_string(round) + "/deeper/_movra_rl_test";
    int go[2], results[2], release[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(results), 0);
    ASSERT_EQ(pipe(release), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kStarts; ++i) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        char byte;
        if (read(go[0], &byte, 1) != 1) _exit(9);
        LDebugRunLock lock;
        snprintf(lock.path, sizeof lock.path, "%s", path.c_str());
        const char state = char('0' + MovraTakeInstanceLock(lock));
        if (write(results[1], &state, 1) != 1) _exit(9);
        // The holder keeps the lock until every start has tried.
        if (read(release[0], &byte, 1) != 1) _exit(9);
        _exit(0);
      }
      children.push_back(child);
    }
    const std::string all(kStarts, 'g');
    ASSERT_EQ(write(go[1], all.data(), all.size()), ssize_t(all.size()));
    std::string states;
    while (states.size() < size_t(kStarts)) {
      char byte;
      ASSERT_EQ(read(results[0], &byte, 1), 1);
      states += byte;
    }
    ASSERT_EQ(write(release[1], all.data(), all.size()), ssize_t(all.size()));
    for (pid_t child : children) waitpid(child, nullptr, 0);
    for (int fd : {go[0], go[1], results[0], results[1], release[0], release[1]}) close(fd);
    EXPECT_EQ(std::count(states.begin(), states.end(), '0'), 1) << "round " << round << ": " << states;
    EXPECT_EQ(std::count(states.begin(), states.end(), '1'), kStarts - 1) << "round " << round << ": " << states;
  }
}
