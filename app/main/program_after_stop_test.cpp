// The program's steps after a recording and at its start, end to end: a
// recording of about 3 s lands in "recordings.log" (read with xmllint) and
// is handed to the program of "SendRunExe" as one argument, whatever its
// name holds; the start-up clean-up moves only the recordings the log lists
// to the Trash.
// test-labels: x11 pulse ffmpeg
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/main/main_window_test_support.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"

using namespace movra_testing;
using namespace movra_main_testing;

namespace {

// A file with text and a mode (the stub programs are executable).
void WriteFileMode(const std::string& path, const std::string& text, mode_t mode = 0644) {
  movra_testing::WriteFile(path, text);
  chmod(path.c_str(), mode);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class ProgramAfterStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = PrepareTestHome("movra-after-stop");
    setenv("MOVRA_MESSAGE_BOXES", "fail", 1);
    StoreRecordingPresets();
    folder = home + "/Videos/Movra";
    log = RecordingsLogPath(home);
  }
  int Later(const char* option) { return RunLaterStart(option); }
  // xmllint's answer for an XPath over the log (wrapped in a root element:
  // the log has none); "not well-formed" when xmllint refuses it.
  std::string XPath(const std::string& expression) {
    const std::string wrapped = home + "/wrapped.xml";
    WriteFileMode(wrapped, "<log>" + ReadFile(log) + "</log>");
    std::string out =
        ReadCommand("xmllint --xpath '" + expression + "' '" + wrapped + "' 2>/dev/null || echo 'not well-formed'");
    out.erase(out.find_last_not_of('\n') + 1);
    return out;
  }

  std::string home, folder, log;
  ProgramInstance first;
};

TEST_F(ProgramAfterStopTest, ARecordingIsLoggedAndHandedToTheProgramAsOneArgument) {
  const std::string stub = home + "/stub";
  const std::string argvLog = home + "/argv.log";
  WriteFileMode(stub,
                "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + argvLog + ".tmp'\nmv '" + argvLog +
                    ".tmp' '" + argvLog + "'\n",
                0755);
  ASSERT_TRUE(LUserSettingSetString("Settings", "SendRun", "1"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "SendRunExe", (stub + " %file%").c_str()));
  const std::string file = folder + "/a;touch p $(id).mp4";
  const double command = Now();
  first.Start({"-file", "a;touch p $(id)", "-record"});
  ASSERT_TRUE(WaitFor(60, [&] { return Exists(file); })) << ReadCommand("find '" + home + "' -type f");
  // The capture begins with the command, ahead of the window and the file.
  const double starting = Now() - command;
  RecordFor(3.2);
  double stopping = 0;
  EXPECT_EQ(RunLaterStart("-stop", &stopping), 0);
  // The program runs once the recording is finished and logged.
  ASSERT_TRUE(WaitFor(60, [&] { return Exists(argvLog); }));
  EXPECT_EQ(Later("-exit"), 0);
  ASSERT_EQ(first.WaitExit(60), 0);
  EXPECT_EQ(ReadFile(argvLog), "[" + file + "]\n");
  // No shell saw the name.
  EXPECT_FALSE(Exists("p"));
  EXPECT_FALSE(Exists(home + "/p"));
  EXPECT_FALSE(Exists(folder + "/p"));
  EXPECT_EQ(XPath("count(/log/Recording)"), "1");
  EXPECT_EQ(XPath("string(/log/Recording/FileName)"), file);
  EXPECT_EQ(XPath("string(/log/Recording/Device)"), "Screen");
  // "00:00:03.xxx": 3.2 s, and at most the times the recording may have
  // gone on besides: from the command to the file, and while the later
  // start handed "-stop" over (a loaded machine starts processes slowly);
  // in hours, minutes, seconds and milliseconds; the file lasts as long.
  const std::string duration = XPath("string(/log/Recording/Duration)");
  ASSERT_EQ(duration.size(), 12u) << duration;
  EXPECT_EQ(duration.substr(0, 6), "00:00:") << duration;
  EXPECT_EQ(duration[8], '.') << duration;
  const double seconds = atof(duration.c_str() + 6);
  EXPECT_GE(seconds, 3.0) << duration;
  EXPECT_LE(seconds, 3.2 + starting + stopping + 1.0) << duration;
  const double lasts = atof(Probe("-show_entries format=duration -of default=nw=1:nk=1", file).c_str());
  EXPECT_NEAR(lasts, seconds, 0.5) << duration;
  EXPECT_EQ(XPath("string-length(/log/Recording/FileTime)"), "19");
}

TEST_F(ProgramAfterStopTest, TheStartUpCleanUpTrashesOnlyLoggedRecordings) {
  ASSERT_EQ(system(("mkdir -p '" + folder + "' '" + home + "/.local/share/Movra'").c_str()), 0);
  const std::string logged = folder + "/logged.mp4", second = folder + "/second one.mp4", other = folder + "/other.mp4";
  for (const std::string& path : {logged, second, other}) WriteFileMode(path, "x");
  WriteFileMode(log, "<Recording><FileName>" + logged +
                         "</FileName>\n<Duration>00:00:01.000</Duration>\n</Recording>\n" + "<Recording><FileName>" +
                         second + "</FileName>\n</Recording>\n" +
                         "<Recording><FileName>/elsewhere/x.mp4</FileName>\n</Recording>\n");
  ASSERT_TRUE(LUserSettingSetString("Settings", "AutoDeleteEnabled", "1"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "AutoDeleteDuration", "0"));
  // "0 days": every logged recording made before the start's second.
  const time_t made = time(nullptr);
  ASSERT_TRUE(WaitFor(3, [&] { return time(nullptr) > made; }));
  first.Start({});
  ASSERT_TRUE(WaitFor(60, [&] { return !Exists(logged) && !Exists(second); }))
      << ReadCommand("find '" + home + "' -type f");
  EXPECT_EQ(Later("-exit"), 0);
  ASSERT_EQ(first.WaitExit(60), 0);
  EXPECT_TRUE(Exists(other));
  const std::string trash = home + "/.local/share/Trash";
  for (const char* name : {"logged.mp4", "second one.mp4"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(trash + "/files/" + name), "x");
    const std::string info = ReadFile(trash + "/info/" + name + ".trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
    EXPECT_NE(info.find("Path="), std::string::npos) << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
  }
  EXPECT_FALSE(Exists(trash + "/files/other.mp4"));
}

}  // namespace
