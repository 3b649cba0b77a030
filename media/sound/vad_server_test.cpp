#include "media/sound/vad_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/ipc/vad_link.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"

namespace {

// Frame f carries f on the left and -f on the right.
std::vector<float> Frames(int64_t from, int64_t count) {
  std::vector<float> out(static_cast<size_t>(count) * 2);
  for (int64_t i = 0; i < count; i++) {
    out[2 * i] = static_cast<float>(from + i);
    out[2 * i + 1] = -static_cast<float>(from + i);
  }
  return out;
}

LXPCData AudioElement(const void* bytes, unsigned long length) {
  LXPCData e;
  strcpy(e.name, kLVADAudioData);
  e.type = LXPCDataTypeData;
  e.value = reinterpret_cast<intptr_t>(bytes);
  e.length = length;
  return e;
}

TEST(VADServerRing, MessagesAddWholeFramesAndReadsNeverWait) {
  LVADServer server;
  std::vector<float> block = Frames(0, 512);
  LXPCData e = AudioElement(block.data(), 4096);
  server.EvMessageReceived(0, 0, &e, 1);
  EXPECT_EQ(server.GetAvailableFrames(), 512);
  // A message that is not a whole number of frames is dropped whole.
  e = AudioElement(block.data(), 4092);
  server.EvMessageReceived(0, 0, &e, 1);
  EXPECT_EQ(server.GetAvailableFrames(), 512);

  std::vector<float> out(2000);
  LVADAudioBlock header;
  header.framesWanted = 300;
  ASSERT_EQ(server.ReadAudio(header, out.data()), 300);
  EXPECT_EQ(header.sampleRate, 44100);
  EXPECT_EQ(header.channels, 2);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[599], -299.0f);
  header.framesWanted = 1000;
  ASSERT_EQ(server.ReadAudio(header, out.data()), 212);
  EXPECT_EQ(out[0], 300.0f);
  EXPECT_EQ(server.ReadAudio(header, out.data()), 0);
  EXPECT_EQ(server.GetDroppedFrames(), 511);  // the broken message's frames count as lost
}

TEST(VADServerRing, AnOverrunDropsTheOldestWholeFrames) {
  struct Case {
    int64_t pieceFrames;  // written in pieces of this many frames
    int64_t totalFrames;
  } cases[] = {
      {1000, kLVADRingCapacity / 2 + 10}, {7, kLVADRingCapacity / 2 + 3}, {kLVADRingCapacity, kLVADRingCapacity}};
  for (const Case& c : cases) {
    LVADServer server;
    for (int64_t f = 0; f < c.totalFrames; f += c.pieceFrames) {
      int64_t n = std::min(c.pieceFrames, c.totalFrames - f);
      std::vector<float> piece = Frames(f, n);
      server.WriteAudio(piece.data(), n * 2);
    }
    const int64_t capacityFrames = kLVADRingCapacity / 2;
    const int64_t lost = c.totalFrames - capacityFrames;
    EXPECT_EQ(server.GetAvailableFrames(), capacityFrames);
    EXPECT_EQ(server.GetDroppedFrames(), lost);
    std::vector<float> out(static_cast<size_t>(kLVADRingCapacity));
    LVADAudioBlock header;
    header.framesWanted = capacityFrames;
    ASSERT_EQ(server.ReadAudio(header, out.data()), capacityFrames);
    // Every frame read is whole and in order, starting after the lost ones.
    for (int64_t i = 0; i < capacityFrames; i += 997) {
      ASSERT_EQ(out[2 * i], static_cast<float>(lost + i)) << i;
      ASSERT_EQ(out[2 * i + 1], -static_cast<float>(lost + i)) << i;
    }
  }
}

TEST(VADServerRing, VolumeChangesAreStoredInTenths) {
  movra_testing::MakeFreshHome("vad-server-volume");
  LVADServer server;
  LXPCData e;
  strcpy(e.name, kLVADVolumeChanged);
  e.type = LXPCDataTypeDouble;
  for (double volume : {0.55, 1.0, 0.0}) {
    e.doubleValue = volume;
    server.EvMessageReceived(0, 0, &e, 1);
    EXPECT_EQ(LUserSettingGetInt("Player", "Volume", -1), static_cast<int>(volume * 10));
  }
}

TEST(VADSoundSource, StartsFreshAndFillsALaggingClockWithSilence) {
  LVADServer server;
  std::vector<float> old = Frames(0, 100);
  server.WriteAudio(old.data(), 200);
  // A capture that started a second ago and has had no sound since.
  LSoundSource source = LVADSoundSource::Create(44100, 2, &server, LVADGetTickCount() - 1000);
  EXPECT_EQ(server.GetAvailableFrames(), 0);  // what waited was dropped
  EXPECT_TRUE(source->IsLive());
  EXPECT_GE(source->GetLength(), 44100);
  std::vector<float> fresh = Frames(1, 64);
  server.WriteAudio(fresh.data(), 128);
  std::vector<float> out(2 * 64, 7.0f);
  source->Read(out.data(), 64);
  // The fresh frames come first, then the gap's silence follows.
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[127], -64.0f);
  source->Read(out.data(), 64);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(source->GetPosition(), 128);
}

TEST(VADInstall, WithoutPkexecTheInstallationIsNotAvailable) {
  std::string empty = movra_testing::MakeTempFolder("vad-no-pkexec");
  std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", empty.c_str(), 1);
  setenv("MOVRA_HELPER_UNIT_PATH", (empty + "/none.service").c_str(), 1);
  struct Job : LProcessInterfaceVoid {
    std::string error;
    void SetError(const char* text) override { error = text; }
  } job;
  EXPECT_FALSE(InstallVirtualAudioDevice(job, true));
  EXPECT_EQ(job.error, "not available");
  setenv("PATH", savedPath.c_str(), 1);
  movra_testing::RemoveTree(empty);
}

}  // namespace

namespace {

// The removal against stand-ins: pkexec records each command it is given
// (one line, arguments split by 0x1f) and runs it, or answers "dismissed";
// systemctl answers whether it knows the helper's service. The removals
// themselves are the real /bin/rm on files of a private folder.
class VADUninstall : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = movra_testing::MakeTempFolder("vad-uninstall");
    bin = folder + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    savedPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    const std::string runtime = folder + "/run";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    savedRuntime = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    LAuthorizationSetUsePkexecAlways(true);
    // A helper program where only root can change it (the stand-in pkexec
    // runs it, or answers "dismissed").
    setenv("MOVRA_HELPER_PROGRAM", "/usr/bin/true", 1);
    Script("pkexec", "printf '%s\\037' \"$@\" >> '" + Log() + "'\nprintf '\\n' >> '" + Log() + "'\n" + "[ -e '" +
                         folder + "/dismiss' ] && exit 126\nexec \"$@\"\n");
    Script("systemctl",
           "case \"$1\" in\n"
           "  show) [ -e '" +
               folder +
               "/job' ] && echo loaded || echo not-found;;\n"
               "  disable) exit $(cat '" +
               folder +
               "/disable-status' 2>/dev/null || echo 0);;\n"
               "esac\nexit 0\n");
  }
  void TearDown() override {
    LAuthorizationSetUsePkexecAlways(false);
    setenv("PATH", savedPath.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    for (const char* name : {"MOVRA_AUDIO_PLUGIN_DIR", "MOVRA_HELPER_TOOL_PATH", "MOVRA_HELPER_UNIT_PATH",
                             "MOVRA_HELPER_PROGRAM", "MOVRA_PLUGINS_DIR"})
      unsetenv(name);
    movra_testing::RemoveTree(folder);
  }

  void Script(const char* name, const std::string& body) {
    const std::string path = bin + "/" + name;
    movra_testing::WriteFile(path, "#!/bin/sh\n" + body);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }
  std::string Log() const { return folder + "/admin.log"; }
  // The commands pkexec was given, in order.
  std::vector<std::vector<std::string>> Commands() const {
    std::vector<std::vector<std::string>> commands;
    std::ifstream in(Log());
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> args;
      for (size_t start = 0, end; (end = line.find('\x1f', start)) != std::string::npos; start = end + 1)
        args.push_back(line.substr(start, end - start));
      commands.push_back(args);
    }
    return commands;
  }
  // Puts the installed pieces under a folder of that name.
  void Install(const std::string& name) {
    const std::string root = folder + "/" + name;
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    setenv("MOVRA_AUDIO_PLUGIN_DIR", root.c_str(), 1);
    setenv("MOVRA_HELPER_TOOL_PATH", (root + "/MovraVadHelper").c_str(), 1);
    setenv("MOVRA_HELPER_UNIT_PATH", (root + "/movra-vad-helper.service").c_str(), 1);
    driver = LVADGetInstalledDriverPath();
    ASSERT_EQ(mkdir(driver.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((driver + "/Contents").c_str(), 0755), 0);
    movra_testing::WriteFile(driver + "/Contents/Info.plist", "<plist/>");
    movra_testing::WriteFile(LVADGetInstalledHelperPath(), "program");
    movra_testing::WriteFile(LVADGetHelperUnitPath(), "[Service]\n");
    movra_testing::WriteFile(folder + "/job", "");
  }

  std::string folder, bin, savedPath, savedRuntime, driver;
};

struct ErrorJob : LProcessInterfaceVoid {
  std::string error;
  void SetError(const char* text) override { error = text; }
};

// A stand-in audio host: a child that holds the pid file's lock and exits
// with 0 once it is told to restart (SIGHUP), 1 when nobody tells it.
pid_t StartFakeAudioHost() {
  sigset_t hup, saved;
  sigemptyset(&hup);
  sigaddset(&hup, SIGHUP);
  sigprocmask(SIG_BLOCK, &hup, &saved);
  const std::string path = std::string(getenv("XDG_RUNTIME_DIR")) + "/movra-audio-host.pid";
  const pid_t pid = fork();
  if (pid == 0) {
    // Its own open file: a lock shared with the parent's would be the parent's too.
    const int own = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (own < 0 || flock(own, LOCK_EX) != 0) _exit(2);
    timespec limit{20, 0};
    _exit(sigtimedwait(&hup, nullptr, &limit) == SIGHUP ? 0 : 1);
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  // The pid goes in once the child holds the lock.
  for (int i = 0; i < 2000; i++) {
    const int probe = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool held = probe >= 0 && flock(probe, LOCK_SH | LOCK_NB) != 0;
    if (probe >= 0) close(probe);
    if (held) break;
    usleep(1000);
  }
  const std::string text = std::to_string(pid) + "\n";
  movra_testing::WriteFile(path, text);
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(VADUninstall, NothingInstalledRunsNothing) {
  Install("pieces");
  movra_testing::RemoveTree(folder + "/pieces");
  unlink((folder + "/job").c_str());
  ErrorJob job;
  EXPECT_EQ(UninstallVirtualAudioDevice(job), 0);
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(job.error, "");
}

TEST_F(VADUninstall, EveryPieceGoesInOrderAndTheHostRestarts) {
  // Paths are passed as they stand, whatever a shell would make of them.
  const struct {
    const char* folder;
    bool disableFails;  // then the service is stopped instead
  } cases[] = {{"plain", false}, {"a 'b' \"c\"; touch x $(id) `id` -d", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    unlink(Log().c_str());
    Install(c.folder);
    movra_testing::WriteFile(folder + "/disable-status", c.disableFails ? "1" : "0");
    const pid_t host = StartFakeAudioHost();
    ErrorJob job;
    EXPECT_EQ(UninstallVirtualAudioDevice(job), 0) << job.error;
    EXPECT_EQ(WaitExit(host), 0);  // told to restart

    const std::string systemctl = bin + "/systemctl";
    std::vector<std::vector<std::string>> expected = {{systemctl, "disable", "--now", "movra-vad-helper.service"}};
    if (c.disableFails) expected.push_back({systemctl, "stop", "movra-vad-helper.service"});
    expected.push_back({"/bin/rm", "-rf", "--", driver});
    expected.push_back({"/bin/rm", "-f", "--", LVADGetInstalledHelperPath()});
    expected.push_back({"/bin/rm", "-f", "--", LVADGetHelperUnitPath()});
    EXPECT_EQ(Commands(), expected);
    for (const std::string& gone : {driver, LVADGetInstalledHelperPath(), LVADGetHelperUnitPath()})
      EXPECT_NE(access(gone.c_str(), F_OK), 0) << gone;
    EXPECT_NE(access((folder + "/x").c_str(), F_OK), 0);
    EXPECT_NE(access("x", F_OK), 0);
  }
}

// Whether the process got SIGHUP: it ended on it (the stand-in host exits
// with 0), or it is still pending. (A signal sent by kill() is one or the
// other once kill returned.)
bool GotHangUp(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(file, line);)
    if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
      if (std::stoull(line.substr(7), nullptr, 16) & 1) return true;  // bit 0: SIGHUP
  return false;
}

// The restart reads the host's process id only from a run-time folder that
// is the user's own and private: in a shared one another user could have
// written the file and chosen the process of ours that gets SIGHUP.
TEST_F(VADUninstall, ARestartTrustsNoProcessIdFileInASharedFolder) {
  const std::string cache = folder + "/cache";  // the private fallback goes here, never to $HOME
  ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
  const char* savedCache = getenv("XDG_CACHE_HOME");
  const std::string keptCache = savedCache ? savedCache : "";
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  ASSERT_EQ(chmod(getenv("XDG_RUNTIME_DIR"), 01777), 0);  // as /tmp is
  const pid_t host = StartFakeAudioHost();
  ErrorJob job;
  EXPECT_FALSE(RestartCoreAudio(job));
  EXPECT_EQ(job.error, "The audio host is not running.");
  EXPECT_FALSE(GotHangUp(host));
  kill(host, SIGKILL);
  waitpid(host, nullptr, 0);
  // The same file in the folder once it is private again is the host's.
  ASSERT_EQ(chmod(getenv("XDG_RUNTIME_DIR"), 0700), 0);
  const pid_t again = StartFakeAudioHost();
  ErrorJob trusted;
  EXPECT_TRUE(RestartCoreAudio(trusted)) << trusted.error;
  EXPECT_EQ(WaitExit(again), 0);
  if (savedCache)
    setenv("XDG_CACHE_HOME", keptCache.c_str(), 1);
  else
    unsetenv("XDG_CACHE_HOME");
}

TEST_F(VADUninstall, ADismissedPromptStopsAtOnce) {
  Install("pieces");
  movra_testing::WriteFile(folder + "/dismiss", "");
  ErrorJob job;
  EXPECT_EQ(UninstallVirtualAudioDevice(job), 1);
  ASSERT_EQ(Commands().size(), 1u);
  EXPECT_EQ(Commands()[0][1], "disable");
  for (const std::string& kept : {driver, LVADGetInstalledHelperPath(), LVADGetHelperUnitPath()})
    EXPECT_EQ(access(kept.c_str(), F_OK), 0) << kept;

  // Without the service the first prompt is the driver's removal.
  unlink((folder + "/job").c_str());
  unlink(Log().c_str());
  EXPECT_EQ(UninstallVirtualAudioDevice(job), 1);
  ASSERT_EQ(Commands().size(), 1u);
  EXPECT_EQ(Commands()[0], (std::vector<std::string>{"/bin/rm", "-rf", "--", driver}));
  EXPECT_EQ(access(driver.c_str(), F_OK), 0);

  // An installation that must start over does not go on past the prompt.
  unlink(Log().c_str());
  EXPECT_FALSE(InstallVirtualAudioDevice(job, true));
  EXPECT_EQ(Commands().size(), 1u);
  EXPECT_EQ(job.error, "The installation was not authorised.");
}

TEST_F(VADUninstall, AFailedStepIsReportedAndTheRestStillRuns) {
  Install("pieces");
  unlink((folder + "/job").c_str());
  // The driver's removal exits with 1.
  Script("pkexec", "printf '%s\\037' \"$@\" >> '" + Log() + "'\nprintf '\\n' >> '" + Log() +
                       "'\ncase \"$2\" in -rf) exit 1;; esac\nexec \"$@\"\n");
  ErrorJob job;
  EXPECT_EQ(UninstallVirtualAudioDevice(job), 2);
  EXPECT_EQ(Commands().size(), 3u);
  EXPECT_NE(job.error.find("exit status 1"), std::string::npos) << job.error;
  EXPECT_NE(access(LVADGetHelperUnitPath().c_str(), F_OK), 0);
}

TEST_F(VADUninstall, AHelperInPlaceIsNotInstalledAgain) {
  Install("pieces");
  EXPECT_FALSE(IsVirtualAudioHelperUpdateNeeded());
  ErrorJob job;
  EXPECT_TRUE(InstallVirtualAudioDevice(job)) << job.error;
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(access(driver.c_str(), F_OK), 0);

  // Any piece of the helper missing, or the service unknown, calls for a new one.
  const std::string pieces[] = {folder + "/job", LVADGetHelperUnitPath(), LVADGetInstalledHelperPath()};
  for (const std::string& piece : pieces) {
    ASSERT_EQ(unlink(piece.c_str()), 0);
    EXPECT_TRUE(IsVirtualAudioHelperUpdateNeeded()) << piece;
    movra_testing::WriteFile(piece, "");
    EXPECT_FALSE(IsVirtualAudioHelperUpdateNeeded()) << piece;
  }
}

// The helper installs only the library it was built with: a driver other
// than the one the application ships (installed by another version of it)
// calls for this application's helper.
TEST_F(VADUninstall, AnInstalledDriverOtherThanTheShippedOneCallsForTheHelper) {
  Install("pieces");
  const std::string shipped = folder + "/shipped";
  setenv("MOVRA_PLUGINS_DIR", shipped.c_str(), 1);
  const std::string library = std::string("/") + kLVADDriverBundleName + "/" + kLVADDriverLibraryPath;
  ASSERT_EQ(
      movra_testing::RunProgram({"mkdir", "-p", (shipped + library).substr(0, (shipped + library).rfind('/')),
                                 (folder + "/pieces" + library).substr(0, (folder + "/pieces" + library).rfind('/'))}),
      0);
  // Nothing shipped: nothing to compare with.
  EXPECT_FALSE(IsVirtualAudioHelperUpdateNeeded());
  movra_testing::WriteFile(shipped + library, "the library of this version");
  movra_testing::WriteFile(folder + "/pieces" + library, "an older one");
  EXPECT_TRUE(IsVirtualAudioHelperUpdateNeeded());
  EXPECT_FALSE(IsVirtualAudioDeviceInstalled());
  movra_testing::WriteFile(folder + "/pieces" + library, "the library of this version");
  EXPECT_FALSE(IsVirtualAudioHelperUpdateNeeded());
  // No driver installed: the helper in place installs the shipped one.
  movra_testing::RemoveTree(driver);
  EXPECT_FALSE(IsVirtualAudioHelperUpdateNeeded());
}

// pkexec runs the helper only from where nobody but root can change it;
// anywhere else nothing is asked and the error says why.
TEST_F(VADUninstall, PkexecRunsTheHelperOnlyFromWhereOnlyRootCanChangeIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the helper's folders must be root's";
  // The driver is there already: the installation ends with the helper.
  Install("pieces");
  for (const std::string& piece : {LVADGetInstalledHelperPath(), LVADGetHelperUnitPath()})
    ASSERT_EQ(unlink(piece.c_str()), 0);
  const struct {
    const char* name;
    const char* change;  // a shell command run in the helper's folder
    bool runs;
  } cases[] = {
      {"root's folder", "true", true},
      {"a folder writable by others", "chmod 777 .", false},
      {"a folder writable by its group", "chmod 775 .", false},
      {"a folder above writable by others", "chmod 777 ..", false},
      {"a folder owned by another user", "chown 65534 .", false},
      {"a helper writable by others", "chmod 666 MovraVadHelper", false},
      {"a helper owned by another user", "chown 65534 MovraVadHelper", false},
      {"a helper that is a link", "mv MovraVadHelper real && ln -s real MovraVadHelper", false},
      {"a folder on the way that is a link",
       "mkdir ../real && mv MovraVadHelper ../real/ && cd .. && rmdir program "
       "&& ln -s real program",
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string above = folder + "/app" + std::to_string(n++), program = above + "/program";
    ASSERT_EQ(mkdir(above.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(program.c_str(), 0755), 0);
    movra_testing::WriteFile(program + "/MovraVadHelper", "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(chmod((program + "/MovraVadHelper").c_str(), 0755), 0);
    ASSERT_EQ(system(("cd '" + program + "' && " + c.change).c_str()), 0);
    setenv("MOVRA_HELPER_PROGRAM", (program + "/MovraVadHelper").c_str(), 1);
    unlink(Log().c_str());
    ErrorJob job;
    InstallVirtualAudioDevice(job, true);
    bool ran = false;
    for (const auto& command : Commands())
      if (command.size() == 2 && command[0] == program + "/MovraVadHelper" && command[1] == "--install-service")
        ran = true;
    EXPECT_EQ(ran, c.runs) << job.error;
    if (c.runs) {
      EXPECT_EQ(Commands().back(), (std::vector<std::string>{program + "/MovraVadHelper", "--install-service"}));
    } else {
      EXPECT_NE(job.error.find("only from a folder that only the administrator can change"), std::string::npos)
          << job.error;
      EXPECT_TRUE(Commands().empty());
    }
  }
}

}  // namespace
