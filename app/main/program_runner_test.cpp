/*
 * Runs the launcher's functions against real child processes instead of mocks. The fixture gives
 * each test a fresh folder holding a stub script that writes its arguments to a log. A test starts
 * the stub through one of the run functions and compares the log with the argument vector it
 * expects. The job passed to those functions keeps the error and status texts for checking and can
 * end a wait through a callback. Starts that don't wait need polling for the log, while after a
 * waited start it can be read at once.
 */
#include "app/main/program_runner.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <QFileDialog>

#include "gtest/gtest.h"
#include "gui/window/file_panels.h"
#include "gui/window/window_test_app.h"

namespace {

// A job that records its error and status lines and stops when asked to.
class RecordingJob : public LProcessInterface {
 public:
  // Left empty, the job never stops.
  std::function<bool()> stop;
  std::string error;
  std::string status[3];

  bool IsToStop() override { return stop && stop(); }
  bool ProcessWait(unsigned ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return IsToStop();
  }
  // Gives 0 when the signal is readable, 1 when stopped and 2 on timeout. Stop is asked first, so
  // it wins over a signal that is ready at the same moment. The 20 ms poll slices let a stop
  // condition that turns true during the wait be noticed.
  int ProcessWaitSignal(LSignalObjectRef signal, unsigned ms) override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (IsToStop()) return 1;
      struct pollfd entry = {signal.GetReadFd(), POLLIN, 0};
      if (poll(&entry, 1, 20) > 0) return 0;
      // With LWaitForever the computed end means nothing, so it must not be consulted.
      if (ms != LWaitForever && std::chrono::steady_clock::now() > end) return 2;
    }
  }
  int ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned ms) override {
    (void)group, (void)ms;
    return 2;
  }
  void SetError(const char* text) override { error = text; }
  void SetStatus(const char* text, int line) override {
    // A line outside 0 to 2 is dropped, which keeps the write inside the array.
    if (line >= 0 && line < 3) status[line] = text;
  }
};

// A file that can't be opened reads as empty, so callers may poll for one that doesn't exist yet.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  // The temporary stream closes at the end of this statement. The text is therefore on file, and a
  // script no longer open for writing, before anything executes it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  chmod(path.c_str(), mode);
}

// Waits up to 10 s for the file to hold a whole line.
std::string WaitForFile(const std::string& path) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    const std::string text = ReadFile(path);
    if (!text.empty() && text.back() == '\n') return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After the time limit, whatever is there is returned, so the caller's comparison shows the
  // partial text.
  return ReadFile(path);
}

class ProgramRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char name[] = "/tmp/program-runner-XXXXXX";
    ASSERT_TRUE(mkdtemp(name));
    m_folder = name;
    m_stub = m_folder + "/stub";
    // The stub writes to a ".tmp" name and renames it to this one, so a reader finds either no log
    // or a complete one.
    m_log = m_folder + "/argv.log";
    // Logs each argument on its own line (a NUL-free test input).
    WriteFile(m_stub,
              "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + m_log + ".tmp'\nmv '" + m_log +
                  ".tmp' '" + m_log + "'\n",
              0755);
  }
  void TearDown() override {
    const std::string command = "rm -rf '" + m_folder + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }
  std::string m_folder, m_stub, m_log;
};

TEST_F(ProgramRunnerTest, ExpandTokens) {
  LTokenValuePair table[3];
  SetTokenValue(table[0], "file", "/v/a b.mp4");
  SetTokenValue(table[1], "n", "7");
  // The empty name ends the table.
  SetTokenValue(table[2], "", "");
  const struct {
    const char* templ;
    const char* out;
  } cases[] = {
      {"open %file%", "open /v/a b.mp4"},
      {"100%% %n%", "100% 7"},
      {"x%unknown%y", "xy"},
      {"end %", "end %"},
      {"a % b %n%", "a n%"},  // "% b %" is a token " b " with no entry; then a lone per-cent sign
      {"%%%file%", "%/v/a b.mp4"},
  };
  // In "%%%file%" the first two signs give one '%' and the rest is read as the token, hence "%/v/a
  // b.mp4".
  for (const auto& c : cases) {
    char out[260];
    EXPECT_TRUE(ExpandTokens(out, c.templ, table));
    EXPECT_STREQ(out, c.out) << c.templ;
  }
  char out[260];
  // An empty template returns false but still terminates the buffer.
  EXPECT_FALSE(ExpandTokens(out, "", table));
  EXPECT_STREQ(out, "");
  // Output beyond 259 bytes is dropped.
  const std::string many(300, 'x');
  EXPECT_TRUE(ExpandTokens(out, many.c_str(), table));
  EXPECT_EQ(strlen(out), 259u);
}

TEST_F(ProgramRunnerTest, ARecordingsNameArrivesAsOneArgumentAndNoShellSeesIt) {
  const std::string cwd = m_folder + "/cwd";
  ASSERT_EQ(mkdir(cwd.c_str(), 0700), 0);
  char saved[4096];
  ASSERT_TRUE(getcwd(saved, sizeof saved));
  // The child inherits this folder, so a shell splitting the name at ';' would run "touch p" and
  // leave the file p here.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  const std::string path = cwd + "/a;touch p $(id).mp4";
  // The second template quotes both program and token, and its lone single quote must arrive as an
  // ordinary character.
  for (const std::string& templ : {m_stub + " %file%", "\"" + m_stub + "\" --in \"%file%\" 'x"}) {
    // Without this, the second round could read the first round's log.
    unlink(m_log.c_str());
    ASSERT_TRUE(RunProgramAfterRecording(templ.c_str(), path.c_str())) << templ;
    const std::string logged = WaitForFile(m_log);
    if (templ.find("--in") == std::string::npos)
      EXPECT_EQ(logged, "[" + path + "]\n");
    else
      EXPECT_EQ(logged, "[--in]\n[" + path + "]\n['x]\n");
  }
  EXPECT_NE(access((cwd + "/p").c_str(), F_OK), 0);
  EXPECT_NE(access("p", F_OK), 0);
  ASSERT_EQ(chdir(saved), 0);
}

TEST_F(ProgramRunnerTest, AMissingProgramFailsWithItsName) {
  RecordingJob job;
  // The message names the program alone, without its arguments.
  EXPECT_EQ(RunProgramCommand(job, {"/nonexistent/prog --x", false}), 2);
  EXPECT_EQ(job.error, "/nonexistent/prog doesn't exist");
  // A name without '/' that PATH lacks gives the same message, and asking to wait doesn't change
  // the result.
  EXPECT_EQ(RunProgramCommand(job, {"no-such-program-here", true}), 2);
  EXPECT_EQ(job.error, "no-such-program-here doesn't exist");
  EXPECT_EQ(RunProgramCommand(job, {"", false}), 2);
  EXPECT_FALSE(RunProgramAfterRecording("/nonexistent/prog %file%", "/v/a.mp4"));
}

TEST_F(ProgramRunnerTest, WaitingEndsWhenTheProgramExits) {
  RecordingJob job;
  const std::string command = m_stub + " one \"two three\"";
  EXPECT_EQ(RunProgramAndWait(job, command.c_str()), 0);
  // Waited for: the log is complete when the call returns.
  EXPECT_EQ(ReadFile(m_log), "[one]\n[two three]\n");
  // The status shows the last part of the path, not the full command.
  EXPECT_EQ(job.status[0], "Waiting for stub");
  EXPECT_EQ(job.status[1], "Movra will resume when stub has exited.");
}

TEST_F(ProgramRunnerTest, AStoppedWaitLeavesTheProgramRunning) {
  const std::string pidFile = m_folder + "/pid";
  const std::string script = m_folder + "/long";
  WriteFile(script,
            "#!/bin/sh\necho $$ > '" + pidFile + ".tmp'\nmv '" + pidFile + ".tmp' '" + pidFile + "'\nexec sleep 60\n",
            0755);
  RecordingJob job;
  // The wait is stopped only once the script has published its pid. Since the script then uses
  // exec, the sleep keeps that same pid.
  job.stop = [&] { return access(pidFile.c_str(), F_OK) == 0; };
  EXPECT_EQ(RunProgramAndWait(job, script.c_str()), 1);
  const pid_t pid = pid_t(atoi(ReadFile(pidFile).c_str()));
  ASSERT_GT(pid, 0);
  // Signal 0 delivers nothing and only tests that the process exists.
  EXPECT_EQ(kill(pid, 0), 0);  // still running
  kill(pid, SIGTERM);
}

TEST_F(ProgramRunnerTest, AWatcherOfAGoneProcessFails) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(0);
  int status = 0;
  // Reaping the child frees its pid. An exited but unreaped child could still be opened through a
  // pidfd, and the watcher would not fail.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  RecordingJob job;
  LProcessExitWatcher watcher(job, "Editor", pid);
  EXPECT_EQ(watcher.Wait(), 2);
  EXPECT_EQ(job.error, "Editor is not running.");
}

TEST_F(ProgramRunnerTest, ADesktopEntryGivesTheProgramAndPlacesTheFiles) {
  const std::string entry = m_folder + "/editor.desktop";
  // The Exec line of another group must be ignored. %F becomes two arguments, %i gives none here,
  // and "100%%" becomes "100%".
  WriteFile(entry, "[Other]\nExec=/bin/false\n[Desktop Entry]\nType=Application\nName=Editor\nExec=\"" + m_stub +
                       "\" --open %F --icon %i 100%%\n");
  RecordingJob job;
  const std::string command = entry + " \"/v/a b.mp4\" /v/c.mp4";
  EXPECT_EQ(RunProgramAndWait(job, command.c_str()), 0) << job.error;
  EXPECT_EQ(ReadFile(m_log), "[--open]\n[/v/a b.mp4]\n[/v/c.mp4]\n[--icon]\n[100%]\n");
  std::vector<std::string> argv;
  // Without a field code the file goes after the entry's own arguments.
  WriteFile(entry, "[Desktop Entry]\nExec=prog -x\n");
  ASSERT_TRUE(LDesktopEntryCommand(entry.c_str(), {"/f"}, argv));
  EXPECT_EQ(argv, (std::vector<std::string>{"prog", "-x", "/f"}));
  WriteFile(entry, "[Desktop Entry]\nName=x\n");
  EXPECT_FALSE(LDesktopEntryCommand(entry.c_str(), {}, argv));
}

TEST_F(ProgramRunnerTest, TheRelatedProgramDialogStartsAnInstalledProgramOrSaysItIsNotAvailable) {
  const char* savedHome = getenv("HOME");
  // Copied because setenv may invalidate the pointer getenv returned.
  const std::string home = savedHome ? savedHome : "";
  // The applications folder is looked up under HOME, so the test can install a program in its own
  // folder.
  setenv("HOME", m_folder.c_str(), 1);
  LRelatedProgramRequest request;
  request.programName = "Movra Test Editor";
  request.arguments = "\"/v/a b.mp4\" -co";
  request.wait = true;
  LRelatedProgramRunDialog dialog("Run Movra Test Editor");
  dialog.request = &request;
  RecordingJob job;
  EXPECT_EQ(dialog.RunRequest(job), 2);
  EXPECT_EQ(job.error, "Movra Test Editor is not available.");
  EXPECT_EQ(LaunchRelatedProgram(job, request), 2);
  ASSERT_EQ(mkdir((m_folder + "/Applications").c_str(), 0700), 0);
  // The entry's name is the program's web name: "Movra Test Editor" becomes "movra-test-editor".
  // Its %f takes both arguments, not just the first.
  WriteFile(m_folder + "/Applications/movra-test-editor.desktop", "[Desktop Entry]\nExec=" + m_stub + " %f\n");
  job.error.clear();
  EXPECT_EQ(dialog.RunRequest(job), 0) << job.error;
  // The dialog's 0 only says that the launching step ran, so the log is what proves the program
  // started with the right arguments.
  EXPECT_EQ(ReadFile(m_log), "[/v/a b.mp4]\n[-co]\n");
  EXPECT_EQ(job.status[0], "Waiting for movra-test-editor");
  if (savedHome) setenv("HOME", home.c_str(), 1);
}

TEST_F(ProgramRunnerTest, BrowseForApplicationOffersDesktopEntriesFirst) {
  LTestApp();
  const std::string entry = m_folder + "/editor.desktop";
  WriteFile(entry, "[Desktop Entry]\nExec=prog\n");
  std::string title;
  QStringList filters;
  // Stands in for the user: it notes the title and filters, selects the entry and accepts the
  // panel.
  LFileDialogSetTestHook([&](QFileDialog& dialog) {
    title = dialog.windowTitle().toStdString();
    filters = dialog.nameFilters();
    dialog.selectFile(QString::fromStdString(entry));
    return true;
  });
  char path[260] = {}, folder[260] = {};
  snprintf(folder, sizeof folder, "%s", m_folder.c_str());
  EXPECT_TRUE(BrowseForApplication(nullptr, path, folder));
  // The hook refers to this test's locals, so it is removed before an assertion can leave the
  // function.
  LFileDialogSetTestHook(nullptr);
  EXPECT_EQ(title, "Browse for application");
  ASSERT_FALSE(filters.isEmpty());
  EXPECT_TRUE(filters[0].contains("*.desktop")) << filters[0].toStdString();
  EXPECT_EQ(std::string(path), entry);
}

}  // namespace
