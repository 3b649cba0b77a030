// A scheduled recording from start to end: the task is saved and its timer
// units installed through the recording stand-in for the user manager; the
// test then does what the manager does when the timer fires (it starts the
// service's ExecStart= command line), and the program records the screen
// without countdown or questions into a file named after the task, and
// stops at the task's end. A run with the real user manager follows when
// one answers.
// test-labels: x11 ffmpeg
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "app/options/schedule_editor.h"
#include "app/options/schedule_task.h"
#include "app/options/schedule_units.h"
#include "app/services/installed_test_support.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"

using namespace movra_testing;

namespace {

std::string Program() { return movra_testing::MovraProgramPath(); }
double Now() { return movra_testing::SteadySeconds(); }

std::string Setting(const char* key) {
  char text[260] = {};
  _LUserSettingGetString("Settings", key, "", text);
  return text;
}

bool WaitFor(double limit, const std::function<bool()>& condition) {
  const double end = Now() + limit;
  while (Now() < end) {
    if (condition()) return true;
    usleep(20000);
  }
  return false;
}

// The words of an ExecStart= line in systemd's quoting (double quotes with
// backslash escapes, "$$" for a dollar sign).
std::vector<std::string> SplitExecStart(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < line.size(); i++) {
    const char c = line[i];
    if (quoted) {
      if (c == '\\' && i + 1 < line.size()) {
        word += line[++i];
      } else if (c == '"') {
        quoted = false;
      } else if (c == '$' && i + 1 < line.size() && line[i + 1] == '$') {
        word += '$';
        i++;
      } else {
        word += c;
      }
    } else if (c == ' ') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '"') {
      quoted = inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

class ProgramScheduleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = MakeFreshHome("movra-schedule");
    ASSERT_FALSE(home.empty());
    setenv("XDG_RUNTIME_DIR", MakeRunFolder("movra-schedule-run").c_str(), 1);
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    // A message box nobody answers ends the program with its text.
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    LSettingSetDomain(kLSettingApplicationDomain);
    const struct {
      const char* key;
      const char* value;
    } presets[] = {{"WarnGameCapture", "0"},      {"WarnMinimizingMovra", "0"},  {"WarnShortMovie", "1"},
                   {"CaptureMode", "0"},          {"ScreenCaptureFPS", "10"},    {"ScreenCaptureLeft", "200"},
                   {"ScreenCaptureTop", "200"},   {"ScreenCaptureRight", "440"}, {"ScreenCaptureBottom", "380"},
                   {"PlayVideoNotification", "0"}};
    for (const auto& p : presets) ASSERT_TRUE(LUserSettingSetString("Settings", p.key, p.value));
    // The countdown stays on: a scheduled start must not show it.
    ASSERT_TRUE(LUserSettingSetString("Settings", "DisplayCountdownTimer", "1"));
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "Ddcx"));
    ASSERT_TRUE(movra_services_testing::MarkHomeInstalled());
    ScheduleUnitsSetRunner(&runner);
  }
  void TearDown() override {
    ScheduleUnitsSetRunner(nullptr);
    if (program > 0) {
      kill(program, SIGKILL);
      waitpid(program, nullptr, 0);
    }
  }

  // Saves a one-time screen task without sound from start to end (seconds)
  // and installs its units for the program; its record name.
  std::string SaveTask(const char* title, int64_t start, int64_t end) {
    char folder[260];
    GetScheduleTaskFolder(folder);
    LFileStoreDataStoreAppFolder store(folder);
    ScheduleTaskTimes times;
    snprintf(times.title, sizeof times.title, "%s", title);
    times.runType = ScheduleRunOnce;
    times.start = start;
    times.end = end;
    std::string name;
    ScheduleTaskFailure failure;
    EXPECT_TRUE(ScheduleTaskSave(store, &name, times, &failure)) << failure.message;
    LFileStoreDataRecord record;
    EXPECT_TRUE(store.OpenRecord(record, name.c_str()));
    record.SetInt("VideoDevice", 0);
    record.SetString("CaptureSound", "0");
    record.SetString("Active", "1");
    EXPECT_TRUE(record.Save());
    record.Close();
    LaunchAgentCalendar calendar;
    int64_t launch = 0;
    ScheduleTaskLaunchCalendar(ScheduleRunOnce, 0, start, &calendar, &launch);
    EXPECT_TRUE(ScheduleAgentInstall(calendar, name.c_str(), Program().c_str(), "", launch));
    return name;
  }

  // The program as the timer's service starts it.
  void Fire(const std::string& name) {
    const std::string service = ScheduleUnitFolder() + "/" + ScheduleUnitBaseName(name) + ".service";
    const std::string text = ReadFile(service);
    const size_t at = text.find("ExecStart=");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string line = text.substr(at + 10, text.find('\n', at) - at - 10);
    std::vector<std::string> words = SplitExecStart(line);
    ASSERT_GE(words.size(), 2u) << line;
    EXPECT_EQ(words[0], Program());
    EXPECT_EQ(words[1], "-scheduled_launch");
    program = fork();
    if (program == 0) {
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }

  std::string home;
  LScheduleFakeRunner runner;
  pid_t program = -1;
};

TEST_F(ProgramScheduleTest, AFiredTaskRecordsUntilItsEnd) {
  // Far enough ahead for a slow start of the program on a loaded machine.
  const int64_t start = time(nullptr) + 25;
  const std::string name = SaveTask("Evening news", start, start + 5);
  // The stand-in manager was asked to start the timer.
  const std::string timer = ScheduleUnitBaseName(name) + ".timer";
  bool enabled = false;
  for (const std::vector<std::string>& call : runner.calls)
    if (call == std::vector<std::string>{"systemctl", "--user", "enable", "--now", timer}) enabled = true;
  EXPECT_TRUE(enabled);

  Fire(name);
  // The recording starts on the task's time and ends by itself.
  ASSERT_TRUE(WaitFor(90, [] { return Setting("RecordingStarted") == "1"; }));
  EXPECT_EQ(Setting("PromptUpdateDisabled"), "1");  // no update prompts during the task
  ASSERT_TRUE(WaitFor(90, [] { return Setting("RecordingStarted") == "0"; }));
  // Not before the task's end (whole seconds); the file is no longer than
  // the task (the recorder's start on a loaded machine may shorten it).
  EXPECT_GE(time(nullptr), start + 5 - 1);
  const std::string file = home + "/Videos/Movra/Evening news.mp4";
  ASSERT_EQ(access(file.c_str(), F_OK), 0);
  const std::string duration = ReadCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'");
  const double seconds = atof(duration.c_str());
  EXPECT_GT(seconds, 1.0) << duration;
  EXPECT_LE(seconds, 5.0 + 1.0) << duration;
  // The program is still running, quietly (no message box ended it).
  int status = 0;
  EXPECT_EQ(waitpid(program, &status, WNOHANG), 0);
  EXPECT_EQ(RunProgram({Program(), "-exit"}), 0);
  EXPECT_TRUE(WaitFor(60, [&] { return waitpid(program, &status, WNOHANG) == program; }));
  program = -1;
}

// A recording left to the next start (a movie its writer left in
// fragments) when a scheduled task starts the program: the scheduled start
// records and repairs nothing, and the recording stays pending through it
// and its own recording; the next start of the user's repairs it.
TEST_F(ProgramScheduleTest, ARecordingLeftToTheNextStartWaitsThroughAScheduledStart) {
  const std::string left = home + "/Videos/Movra/Left.mp4";
  int status = -1;
  ReadCommand("mkdir -p '" + home + "/Videos/Movra' && ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 "
                  "-t 3 -c:v mpeg4 -movflags frag_keyframe+empty_moov '" + left + "' 2>&1",
              &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingStarted", "1"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "LatestRecording", left.c_str()));
  const std::string before = ReadFile(left);
  const int64_t start = time(nullptr) + 25;
  const std::string name = SaveTask("Morning news", start, start + 4);
  Fire(name);
  const std::string own = home + "/Videos/Movra/Morning news.mp4";
  ASSERT_TRUE(WaitFor(90, [&] { return Setting("RecordingStarted") == "1" && Setting("LatestRecording") == own; }));
  ASSERT_TRUE(WaitFor(90, [] { return Setting("RecordingStarted") == "0"; }));
  // (No box ended it: the program still runs.)
  EXPECT_EQ(waitpid(program, &status, WNOHANG), 0);
  EXPECT_EQ(RunProgram({Program(), "-exit"}), 0);
  EXPECT_TRUE(WaitFor(60, [&] { return waitpid(program, &status, WNOHANG) == program; }));
  program = -1;
  EXPECT_TRUE(ReadFile(left) == before) << "the scheduled start changed the file";
  // The next start repairs it and says so (the box ends it here).
  const std::string said = ReadCommand("timeout 120 '" + Program() + "' 2>&1", &status);
  EXPECT_EQ(status, 70) << said;
  EXPECT_NE(said.find("The recording was recovered up to 0:0"), std::string::npos) << said;
  EXPECT_NE(said.find(left), std::string::npos) << said;
  EXPECT_EQ(ReadCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + left + "' 2>&1").substr(0, 1),
            "3");
  EXPECT_EQ(ReadCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + left + "' 2>&1"),
            "mpeg4\n");
  EXPECT_EQ(ReadFile(left).find("moof"), std::string::npos) << "still in fragments";
  // The scheduled recording's own file was complete: nothing else waits.
  char pending[260] = {};
  _LUserSettingGetString("RecordingRepairs/1", "Path", "", pending);
  EXPECT_STREQ(pending, "");
  _LUserSettingGetString("RecordingRepairs/2", "Path", "", pending);
  EXPECT_STREQ(pending, "");
}

// The same with the real user manager, where one answers: its timer starts
// the program.
TEST_F(ProgramScheduleTest, TheUserManagerStartsTheProgram) {
  int status = -1;
  ReadCommand("systemctl --user show-environment >/dev/null 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "no user manager answers";
  ScheduleUnitsSetRunner(nullptr);
  const int64_t start = time(nullptr) + 30;
  const std::string name = SaveTask("Manager run", start, start + 4);
  const bool started = WaitFor(120, [] { return Setting("RecordingStarted") == "1"; });
  const bool ended = started && WaitFor(90, [] { return Setting("RecordingStarted") == "0"; });
  EXPECT_EQ(RunProgram({Program(), "-exit"}), 0);
  ScheduleAgentRemove(name.c_str());
  ASSERT_TRUE(ended);
  EXPECT_EQ(access((home + "/Videos/Movra/Manager run.mp4").c_str(), F_OK), 0);
}

}  // namespace
