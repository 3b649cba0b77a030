// Scheduled launches as systemd user units: names as systemd-escape writes
// them, unit files that systemd-analyze accepts, calendars, the systemctl
// argument vectors and the held-back steps of a scheduled process.
#include "app/options/schedule_units.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/files/file.h"
#include "core/testing/test_support.h"

namespace {

using Calls = std::vector<std::vector<std::string>>;

// Checks the systemd units of scheduled launches with a fake systemctl runner in a fresh home,
// while the real systemd-escape and systemd-analyze judge names, unit files and calendars. SetUp
// points the time zone, display, runtime folder and bus address at known values and puts the fake
// in, and TearDown takes it out again. A test installs or removes a task, then compares three
// things: the argument vectors in fake.calls, the files under ScheduleUnitFolder(), and the
// held-back list when deferring is on. Tests that install more than once clear fake.calls in
// between, since the fake keeps adding to it.
class ScheduleUnitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = movra_testing::MakeFreshHome("movra-schedule-units");
    // With UTC as the local zone, the values from Utc() and the hours in the calendar text agree
    // on any machine; tzset() makes the C library take up the change.
    setenv("TZ", "UTC", 1);
    tzset();
    setenv("DISPLAY", ":7", 1);
    // The blank in this path is deliberate: it shows whether the Environment= line is quoted as a
    // whole.
    setenv("XAUTHORITY", (home + "/x auth").c_str(), 1);
    runtime = home + "/run";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Nothing listens at this address, which the test without a user manager depends on once it
    // has taken the fake out.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + runtime + "/no-bus").c_str(), 1);
    ScheduleUnitsSetRunner(&fake);
    ScheduleUnitsSetDeferred(false);
    program = ScheduleGetProgramPath();
    ASSERT_FALSE(program.empty());
  }
  void TearDown() override {
    // The fake is a member of the fixture, so the global pointer to it must go before the fixture
    // does.
    ScheduleUnitsSetRunner(nullptr);
    ScheduleUnitsSetDeferred(false);
  }
  // timegm() reads the fields as UTC whatever TZ says. tm counts years from 1900 and months from
  // 0, so 2026-12-18 goes in as 126, 11, 18.
  static int64_t Utc(int year, int month, int day, int hour, int minute, int second) {
    struct tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return timegm(&fields);
  }
  std::string UnitPath(const std::string& name, const char* suffix) const {
    return ScheduleUnitFolder() + "/" + ScheduleUnitBaseName(name) + suffix;
  }
  // systemd-analyze verify of a task's two units: its exit status and output.
  int Verify(const std::string& name, std::string* output) const {
    // The single quotes keep the shell from eating the backslashes of escaped unit names. The
    // command runs in home so that a command started from a task name would leave its file where
    // the test looks for it.
    const std::string command = "cd " + home + " && systemd-analyze verify --user '" + UnitPath(name, ".timer") +
                                "' '" + UnitPath(name, ".service") + "' 2>&1";
    int status = -1;
    *output = movra_testing::ReadCommand(command, &status);
    return status;
  }
  static std::string Escape(const std::string& name) {
    int status = -1;
    std::string quoted = "'";
    // A single quote inside the name closes the quoting, adds an escaped quote and opens it again:
    // a'b becomes 'a'\''b'. The "--" in the next line keeps a name that begins with a dash from
    // being read as an option.
    for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    std::string out = movra_testing::ReadCommand("systemd-escape -- " + quoted + "'", &status);
    EXPECT_EQ(status, 0);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  std::string home, runtime, program;
  LScheduleFakeRunner fake;
};

// Each name carries something that a shell, a path or a unit file could misread: command
// substitution, backquotes, a slash, a leading dot, non-ASCII bytes, a percent sign, a backslash.
// Later tests pick kNames[1] by its index, so keep the order.
const char* const kNames[] = {
    "Scheduled_recording_2024-05-01_14-37",
    "x\"$(touch p)\"",
    "back`touch q`quote",
    "a/b c",
    ".hidden",
    "caf\xc3\xa9 100%",
    "semi;colon\\slash",
};

TEST_F(ScheduleUnitsTest, NamesMatchSystemdEscapeAndRoundTrip) {
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    const std::string escaped = ScheduleUnitEscape(name);
    // The expected text comes from the installed tool, not from a fixed string, so the escaping is
    // held to what systemd itself does.
    EXPECT_EQ(escaped, Escape(name));
    EXPECT_EQ(ScheduleUnitUnescape(escaped), name);
    EXPECT_EQ(ScheduleUnitBaseName(name), "movra-schedule-" + escaped);
  }
  // Past 255 bytes the name is cut and made unique by a hash.
  const std::string longA(200, '-'), longB = std::string(199, '-') + "+";
  // A dash escapes to the four bytes \x2d, so 200 of them make 800 bytes. The two names differ
  // only in their last character, far behind the cut, which leaves the hash as the only thing that
  // can tell them apart.
  const std::string a = ScheduleUnitBaseName(longA), b = ScheduleUnitBaseName(longB);
  // The limit holds for the whole file name. ".service" is the longer of the two suffixes, so the
  // base name may have at most 247 bytes.
  EXPECT_LE(a.size() + strlen(".service"), 255u);
  EXPECT_LE(b.size() + strlen(".service"), 255u);
  EXPECT_NE(a, b);
  // The prefix "movra-schedule-" has 15 characters, so the escaped text follows it directly, even
  // in a shortened name.
  EXPECT_EQ(a.find("\\x2"), 15u);
}

TEST_F(ScheduleUnitsTest, InstalledUnitsVerifyAndRunNothingOfTheName) {
  const int64_t start = Utc(2026, 12, 18, 14, 0, 5);
  const struct {
    int32_t runType;
    int weekDays;
    const char* extra;
  } kinds[] = {
      {ScheduleRunOnce, 0, "-schedule"}, {ScheduleRunDaily, 0, ""}, {ScheduleRunWeekly, 0x22, "$HOME %h \"q\" \\"}};
  for (const char* name : kNames) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(name) + " type " + std::to_string(kind.runType));
      // Without this, the calls of the previous name and kind would be counted too.
      fake.calls.clear();
      LaunchAgentCalendar calendar;
      int64_t launch = 0;
      ScheduleTaskLaunchCalendar(kind.runType, kind.weekDays, start, &calendar, &launch);
      ASSERT_TRUE(ScheduleAgentInstall(calendar, name, program.c_str(), kind.extra, launch));
      const std::string timer = ScheduleUnitBaseName(name) + ".timer";
      const Calls expected = {{"systemctl", "--user", "daemon-reload"},
                              {"systemctl", "--user", "enable", "--now", timer}};
      // A stop of the timer may come first, but nothing else may. Comparing the last two calls
      // below works with and without it; the reload has to precede enable so that the manager
      // knows the new unit.
      if (fake.calls.size() == 3) {
        EXPECT_EQ(fake.calls[0], (std::vector<std::string>{"systemctl", "--user", "stop", timer}));
      }
      EXPECT_EQ(Calls(fake.calls.end() - 2, fake.calls.end()), expected);
      std::string output;
      EXPECT_EQ(Verify(name, &output), 0) << output;
      struct stat info;
      ASSERT_EQ(stat(UnitPath(name, ".service").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0644u);
      ASSERT_EQ(stat(ScheduleUnitFolder().c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
  }
  // Each kind overwrites the units of the one before, so the files read here are those of the
  // weekly install, with its awkward extra argument.
  const std::string service = movra_testing::ReadFile(UnitPath(kNames[1], ".service"));
  EXPECT_NE(service.find("ExecStart=\"" + program + "\" \"-scheduled_launch\" \"$$HOME %%h \\\"q\\\" \\\\\"\n"),
            std::string::npos)
      << service;
  EXPECT_NE(service.find("Environment=\"DISPLAY=:7\"\n"), std::string::npos);
  EXPECT_NE(service.find("Environment=\"XAUTHORITY=" + home + "/x auth\"\n"), std::string::npos);
  // With this mode systemd ends only the main process when the service stops and leaves its
  // children running.
  EXPECT_NE(service.find("KillMode=process\n"), std::string::npos);
  const std::string timer = movra_testing::ReadFile(UnitPath(kNames[1], ".timer"));
  // systemd's default accuracy would let the timer fire up to a minute late. Persistent=false
  // means that a launch missed while the timer was inactive is not made up for later.
  EXPECT_NE(timer.find("AccuracySec=1s\nPersistent=false\n"), std::string::npos);
  // Nothing ran the commands inside the names.
  EXPECT_NE(access((home + "/p").c_str(), F_OK), 0);
  EXPECT_NE(access((home + "/q").c_str(), F_OK), 0);
  EXPECT_NE(access("p", F_OK), 0);
}

TEST_F(ScheduleUnitsTest, ProgramPathSurvivesSystemdQuoting) {
  // systemd-analyze finds the program only when ExecStart= reads back as
  // the very path: blanks, "$" and "%" in it.
  const std::string folder = home + "/bin dir";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // The link gives the odd path a real executable behind it, so verification can fail only over
  // how the path is written.
  const std::string odd = folder + "/odd $HOME %n x";
  ASSERT_EQ(symlink(program.c_str(), odd.c_str()), 0);
  LaunchAgentCalendar daily;
  daily.daily = true;
  const int64_t at = Utc(2026, 12, 18, 14, 0, 0);
  ASSERT_TRUE(ScheduleAgentInstall(daily, "odd path", odd.c_str(), "", at));
  std::string output;
  EXPECT_EQ(Verify("odd path", &output), 0) << output;
  // A path systemd would read differently is reported.
  ASSERT_TRUE(ScheduleAgentInstall(daily, "missing path", (folder + "/odd").c_str(), "", at));
  // This is what the odd path would become if it were cut at its first blank after the folder. The
  // install succeeds without looking for the program, and the failure here proves that the check
  // above can fail at all.
  EXPECT_NE(Verify("missing path", &output), 0) << output;
  // Quotes and backslashes cannot be in a unit's program path: no units.
  for (const char* bad : {"/we\"ird", "/back\\slash", "/single'quote"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ScheduleAgentInstall(daily, "bad path", (folder + bad).c_str(), "", at));
    // A refused path must leave no service file behind, not just return false.
    EXPECT_NE(access(UnitPath("bad path", ".service").c_str(), F_OK), 0);
  }
}

TEST_F(ScheduleUnitsTest, CalendarFollowsTheRunType) {
  // Bit 0 of weekDays is Sunday, so 0x22 is Monday and Friday. The launch lies ten seconds before
  // the start and its seconds are dropped: 14:00:05 gives 13:59:55 and so 13:59:00, while 14:00:15
  // gives 14:00:05 and so 14:00:00. When those ten seconds cross midnight the days move back too,
  // and Sunday wraps round to Saturday.
  const struct {
    int32_t runType;
    int weekDays;
    int64_t start;
    const char* calendar;
  } cases[] = {
      {ScheduleRunDaily, 0, Utc(2026, 12, 18, 14, 0, 5), "*-*-* 13:59:00"},
      {ScheduleRunDaily, 0, Utc(2026, 12, 18, 14, 0, 15), "*-*-* 14:00:00"},
      {ScheduleRunWeekly, 0x22, Utc(2026, 12, 18, 14, 0, 5), "Mon,Fri *-*-* 13:59:00"},
      // Ten seconds before Monday midnight is Sunday.
      {ScheduleRunWeekly, 0x02, Utc(2026, 12, 14, 0, 0, 5), "Sun *-*-* 23:59:00"},
      {ScheduleRunWeekly, 0x01, Utc(2026, 12, 13, 0, 0, 5), "Sat *-*-* 23:59:00"},
      {ScheduleRunWeekly, 0, Utc(2026, 12, 18, 14, 0, 5), ""},
      {ScheduleRunOnce, 0, Utc(2027, 2, 3, 8, 30, 0), "2027-02-03 08:29:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.calendar);
    LaunchAgentCalendar calendar;
    int64_t launch = 0;
    ScheduleTaskLaunchCalendar(c.runType, c.weekDays, c.start, &calendar, &launch);
    EXPECT_EQ(launch, c.start - 10);
    EXPECT_EQ(ScheduleUnitCalendar(calendar, launch), c.calendar);
  }
  // A weekly task without a day gets no units.
  LaunchAgentCalendar none;
  none.weekly = true;
  EXPECT_FALSE(ScheduleAgentInstall(none, "no days", program.c_str(), "", Utc(2026, 12, 18, 14, 0, 0)));
  EXPECT_NE(access(UnitPath("no days", ".timer").c_str(), F_OK), 0);
  EXPECT_TRUE(fake.calls.empty());

  // systemd reads the weekly calendar as the next Monday and Friday at 13:59.
  int status = -1;
  const std::string out =
      movra_testing::ReadCommand("TZ=UTC systemd-analyze calendar --iterations=2 'Mon,Fri *-*-* 13:59:00'", &status);
  ASSERT_EQ(status, 0) << out;
  // The offsets below follow from these labels: 13 characters for the first, 10 for the second. In
  // "Mon 2026-12-14 13:59:00" the time starts 15 characters after the day.
  const size_t first = out.find("Next elapse: "), second = out.find("Iter. #2: ");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(second, std::string::npos) << out;
  const std::string day1 = out.substr(first + 13, 3), day2 = out.substr(second + 10, 3);
  // Which day comes first depends on when the test runs.
  EXPECT_TRUE((day1 == "Mon" && day2 == "Fri") || (day1 == "Fri" && day2 == "Mon")) << out;
  EXPECT_EQ(out.substr(first + 13 + 15, 8), "13:59:00") << out;
  EXPECT_EQ(out.substr(second + 10 + 15, 8), "13:59:00") << out;
}

TEST_F(ScheduleUnitsTest, RemoveDisablesAndDeletes) {
  LaunchAgentCalendar daily;
  daily.daily = true;
  const std::string name = kNames[1];
  ASSERT_TRUE(ScheduleAgentInstall(daily, name.c_str(), program.c_str(), "", Utc(2026, 12, 18, 14, 0, 0)));
  const std::string timer = ScheduleUnitBaseName(name) + ".timer";
  const std::string wants = ScheduleUnitFolder() + "/timers.target.wants";
  mkdir(wants.c_str(), 0700);
  // The fake runner enables nothing, so the test makes the link that a real enable would have
  // left.
  ASSERT_EQ(symlink(UnitPath(name, ".timer").c_str(), (wants + "/" + timer).c_str()), 0);
  fake.calls.clear();
  ScheduleAgentRemove(name.c_str());
  EXPECT_EQ(fake.calls,
            (Calls{{"systemctl", "--user", "disable", "--now", timer}, {"systemctl", "--user", "daemon-reload"}}));
  for (const char* suffix : {".timer", ".service"}) EXPECT_NE(access(UnitPath(name, suffix).c_str(), F_OK), 0);
  struct stat info;
  // lstat() looks at the link itself; stat() would also fail for a link left dangling after its
  // timer file was deleted.
  EXPECT_NE(lstat((wants + "/" + timer).c_str(), &info), 0);
  // A name never installed runs nothing.
  fake.calls.clear();
  ScheduleAgentRemove("never installed");
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(ScheduleUnitsTest, WithoutUserManagerInstallIsQuietlyFalse) {
  ScheduleUnitsSetRunner(nullptr);
  LaunchAgentCalendar daily;
  daily.daily = true;
  EXPECT_FALSE(ScheduleAgentInstall(daily, "no manager", program.c_str(), "", Utc(2026, 12, 18, 14, 0, 0)));
  // False here does not mean that nothing was written: the unit files stay when only the systemctl
  // steps fail, and the removal below still deletes them.
  EXPECT_EQ(access(UnitPath("no manager", ".timer").c_str(), F_OK), 0);
  ScheduleAgentRemove("no manager");
  EXPECT_NE(access(UnitPath("no manager", ".timer").c_str(), F_OK), 0);
}

TEST_F(ScheduleUnitsTest, ScheduledProcessHoldsStepsBackAsArgumentVectors) {
  ScheduleUnitsSetDeferred(true);
  LaunchAgentCalendar daily;
  daily.daily = true;
  const std::string name = kNames[1];
  ASSERT_TRUE(ScheduleAgentInstall(daily, name.c_str(), program.c_str(), "-schedule", Utc(2026, 12, 18, 14, 0, 0)));
  ScheduleAgentRemove(name.c_str());
  EXPECT_TRUE(fake.calls.empty());
  const std::string timer = ScheduleUnitBaseName(name) + ".timer";
  const Calls& held = ScheduleUnitsGetDeferred();
  // The install adds the reload and the enable, the removal only a stop. A held-back step names
  // systemctl by its absolute path, unlike the calls that reach the fake.
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[0].back(), "daemon-reload");
  EXPECT_EQ(held[1], (std::vector<std::string>{held[0][0], "--user", "enable", "--now", timer}));
  EXPECT_EQ(held[2], (std::vector<std::string>{held[0][0], "--user", "stop", timer}));
  EXPECT_EQ(held[0][0][0], '/');

  std::string path;
  ASSERT_TRUE(ScheduleUnitsWriteDeferred(&path));
  char caches[260];
  LFile::GetTempFolder(caches);
  // rfind() with position 0 matches only at the start, so this asks whether the file lies in the
  // temp folder.
  EXPECT_EQ(path.rfind(std::string(caches) + "/", 0), 0u);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string text = movra_testing::ReadFile(path);
  // Arguments are separated by tabs and each command ends with a newline, so the timer name stands
  // in the file without shell quoting.
  EXPECT_NE(text.find(held[0][0] + "\t--user\tenable\t--now\t" + timer + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("/bin/rm\t-f\t--\t" + path + "\n"), std::string::npos) << text;
  // The file contains a line that deletes it, but the test never runs it and has to clean up
  // itself.
  unlink(path.c_str());
}

}  // namespace
