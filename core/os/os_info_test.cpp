/*
 * Checks the system facts against fixed files, small case tables and the tools of the machine it
 * runs on: Python's platform module, lscpu, nproc and a shell count over sysfs. Output variables
 * often start with a wrong value or a stale text, so a function that leaves them alone fails. The
 * process test starts a real child and has to kill and collect it before it checks that it is
 * gone. The testdata paths are relative, so the working directory matters.
 */
#include "core/os/os_info.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "core/testing/test_support.h"
#include "core/threads/process_interface.h"

extern char** environ;

namespace {

// A command's output without its trailing new lines and spaces.
std::string ReadCommand(const char* command) {
  std::string text = movra_testing::ReadCommand(command);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A job whose stop request is already set, for the path that gives up before it searches /proc.
class StoppedJob : public LProcessInterfaceVoid {
 public:
  bool IsToStop() override { return true; }
};

}  // namespace

TEST(OSInfo, VersionIsFourteen) {
  // None of these start values is an expected one, so each output has to be written for the test
  // to pass.
  unsigned char major = 0, minor = 9, patch = 9;
  LGetOSVersion(major, minor, patch);
  EXPECT_EQ(major, 14);
  EXPECT_EQ(minor, 0);
  EXPECT_EQ(patch, 0);
  unsigned char major2 = 0, minor2 = 9;
  LGetOSVersion(major2, minor2);
  EXPECT_EQ(major2, 14);
  EXPECT_EQ(minor2, 0);
  EXPECT_FALSE(IsOSLaterThanSupported());
  EXPECT_STREQ(LGetOSLatestSupported(), "15.1");
}

TEST(OSInfo, DisplayNameFromOSRelease) {
  struct Case {
    const char* file;
    const char* expected;
  } cases[] = {
      {"testdata/os_release/debian", "Debian GNU/Linux 12 (bookworm)"},
      {"testdata/os_release/name_version", "Fedora 39 (Work\"station\" $Edition)"},
      {"testdata/os_release/name_only", "Plain"},
  };
  for (const Case& c : cases) {
    char out[260];
    EXPECT_TRUE(LGetOSDisplayNameFromFile(out, c.file)) << c.file;
    EXPECT_STREQ(out, c.expected);
  }
  char out[260];
  EXPECT_FALSE(LGetOSDisplayNameFromFile(out, "testdata/os_release/nothing"));
  EXPECT_FALSE(LGetOSDisplayNameFromFile(out, "testdata/os_release/missing"));
}

TEST(OSInfo, DisplayNameOfThisSystemMatchesPython) {
  const std::string expected = ReadCommand(
      "/usr/bin/python3 -c \"import platform; print(platform.freedesktop_os_release().get('PRETTY_NAME', ''))\"");
  // Without an os-release file, or without Python's function for it, the command prints nothing
  // and there is nothing to compare with.
  if (expected.empty()) GTEST_SKIP() << "no os-release file";
  char out[260];
  LGetOSDisplayName(out);
  EXPECT_EQ(std::string(out), expected);
}

TEST(OSInfo, MenuLabels) {
  struct Case {
    const char* label;
    const char* menu;
    const char* display;
  } cases[] = {
      {"&Record\tCtrl+R", "Record", "Record\tCtrl+R"},
      {"Save && &Exit", "Save & Exit", "Save & Exit"},
      {"Plain", "Plain", "Plain"},
      {"\tOnly shortcut", "", "\tOnly shortcut"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    char out[260];
    LPrepareForMenuItem(out, c.label);
    EXPECT_STREQ(out, c.menu) << c.label;
    LPrepareForDisplay(out, c.label);
    EXPECT_STREQ(out, c.display) << c.label;
  }
  // A long label is cut on a character boundary.
  std::string longLabel(258, 'a');
  // 258 letters and the three bytes of this character make 261, and the buffer holds 259 before
  // its terminator. One byte of the character would fit, so the result has to stop at 258.
  longLabel += "\xE2\x82\xAC";  // three bytes that do not fit
  char out[260];
  LPrepareForDisplay(out, longLabel.c_str());
  EXPECT_EQ(std::string(out), std::string(258, 'a'));
}

TEST(OSInfo, ProcessorFactsMatchTheSystemTools) {
  char cpu[260];
  LMachineGetCPUDescription(cpu);
  const std::string lscpu = ReadCommand("LC_ALL=C lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1");
  if (!lscpu.empty()) {
    EXPECT_EQ(std::string(cpu), lscpu);
  }
  EXPECT_EQ(LMachineGetCPUCount(), std::stoi(ReadCommand("nproc --all")));  // configured, not the affinity set
}

TEST(OSInfo, DisplayControllersMatchSysfs) {
  LStringListTemplate<char> list;
  // The stale entry has to vanish, or the count below is one too high.
  list.Add("stale");
  LMachineGetGPUDescriptions(list);
  // The pattern picks the same base class that the function finds by its shift. grep prints 0 but
  // fails when nothing matches, which "|| true" hides.
  const std::string count =
      ReadCommand("cat /sys/bus/pci/devices/*/class 2>/dev/null | grep -c '^0x03' || true");
  EXPECT_EQ(list.GetCount(), static_cast<uint64_t>(count.empty() ? 0 : std::stoi(count)));
  for (uint64_t i = 0; i < list.GetCount(); i++)
    EXPECT_EQ(std::string(list[i]).rfind("Display controller ", 0), 0u) << list[i];
}

TEST(OSInfo, RunningApplicationsByCommandNameAndExecutable) {
  // A copy of sleep under a 28-character name: the kernel keeps the first
  // 15 characters of it.
  char folder[] = "/tmp/movra-os-info-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string program = std::string(folder) + "/movra_test_sleeper_long_name";
  ASSERT_EQ(system(("cp /bin/sleep '" + program + "'").c_str()), 0);
  // Tested before the start, so that a match below can be put down to the child.
  EXPECT_FALSE(LIsApplicationRunning("movra_test_sleeper_long_name"));

  pid_t pid = -1;
  const char* argv[] = {program.c_str(), "30", nullptr};
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  EXPECT_TRUE(LIsApplicationRunning("movra_test_sleeper_long_name"));
  // These 15 characters are the whole name the kernel keeps, so they match; the 14 of the next
  // check do not, since the comparison is exact and no prefix search.
  EXPECT_TRUE(LIsApplicationRunning("movra_test_slee"));
  EXPECT_FALSE(LIsApplicationRunning("movra_test_sle"));
  EXPECT_FALSE(LIsApplicationRunning(""));

  LProcessInterfaceVoid job;
  pid_t found = -1;
  EXPECT_TRUE(LGetProcessIdForExecutable(job, found, program.c_str()));
  EXPECT_EQ(found, pid);
  StoppedJob stopped;
  // found still holds the child's id here; the stopped job has to set it back to 0.
  EXPECT_FALSE(LGetProcessIdForExecutable(stopped, found, program.c_str()));
  EXPECT_EQ(found, 0);

  kill(pid, SIGKILL);
  // A killed child keeps its /proc entry until it is collected, so without this wait the next
  // check could still find its name.
  waitpid(pid, nullptr, 0);
  EXPECT_FALSE(LIsApplicationRunning("movra_test_sleeper_long_name"));
  EXPECT_FALSE(LGetProcessIdForExecutable(job, found, program.c_str()));
  unlink(program.c_str());
  rmdir(folder);
}

TEST(OSInfo, SplitExecutableAndArguments) {
  struct Case {
    const char* line;
    bool ok;
    const char* exe;
    const char* args;
  } cases[] = {
      {"\"/opt/My App/run\" -x", true, "/opt/My App/run", " -x"},
      {"/usr/bin/app -a -b", true, "/usr/bin/app", "-a -b"},
      {"/usr/bin/app", true, "/usr/bin/app", ""},
      {"/usr/bin/app ", true, "/usr/bin/app", ""},
      {"\"/unterminated path", true, "/unterminated path", ""},
      {"\"", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    char exe[260] = "x";
    // Stale texts in both outputs show that the failing cases empty them too.
    LStringLongTemplate<char> args("stale");
    EXPECT_EQ(LSplitExecutableAndArguments(exe, args, c.line), c.ok) << c.line;
    EXPECT_STREQ(exe, c.exe) << c.line;
    EXPECT_STREQ(args.GetText(), c.args) << c.line;
  }
  // 300 characters are cut to the 259 that fit, while the arguments are still taken from behind
  // the blank at position 300.
  std::string longExe(300, 'e');
  char exe[260];
  LStringLongTemplate<char> args;
  EXPECT_TRUE(LSplitExecutableAndArguments(exe, args, (longExe + " -z").c_str()));
  EXPECT_EQ(strlen(exe), 259u);
  EXPECT_STREQ(args.GetText(), "-z");
}

TEST(OSInfo, VersionNumbers) {
  struct Case {
    const char* text;
    bool ok;
    int major, minor;
  } cases[] = {
      {"V 13.03", true, 13, 3}, {"13.03", true, 13, 3}, {"12", true, 12, 0},
      {"2.5.7", true, 2, 5},    {"V", true, 0, 0},      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    int major = -1, minor = -1;
    EXPECT_EQ(LGetVersionNumberFromText(c.text, major, minor), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(major, c.major) << c.text;
      EXPECT_EQ(minor, c.minor) << c.text;
    }
  }
  int major, minor;
  EXPECT_FALSE(LGetVersionNumberFromText(nullptr, major, minor));
}
