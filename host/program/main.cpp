// movra-audio-host: the per-user stand-in for the system audio server.
//
//   movra-audio-host [--bundle PATH] [--sink-name NAME] [--storage PATH]
//
// Loads the driver from its bundle (by default the installed one), offers
// its device as a null sink of the sound server and runs until SIGTERM or
// SIGINT. SIGHUP restarts it: everything is undone and the program starts
// again, so that a newly installed driver is loaded. Its process id is in
// movra-audio-host.pid in the user's private run-time folder, locked while
// it runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/runtime_folder.h"
#include "core/ipc/vad_link.h"
#include "host/audio_host.h"

namespace {

// The driver's storage beside the settings; empty without a home folder
// (never in a folder that other users share, where one of them could make
// it first).
std::string DefaultStorage() {
  const char* config = getenv("XDG_CONFIG_HOME");
  std::string folder;
  if (config && config[0] == '/') {
    folder = config;
  } else {
    const std::string home = LGetHomeFolder();
    if (home.empty()) return std::string();
    folder = home + "/.config";
  }
  folder += "/movra";
  mkdir(folder.c_str(), 0700);
  return folder + "/audio-host-storage";
}

// Takes the lock of the process-id file and writes our id; -1 when another
// host of this user runs.
int LockPidFile() {
  const std::string path = LVADGetAudioHostPidPath();
  if (path.empty()) return -2;  // nowhere to tell: go on without
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -2;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  std::string id = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, id.data(), id.size(), 0) != static_cast<ssize_t>(id.size()))
    fprintf(stderr, "movra-audio-host: cannot write %s\n", path.c_str());
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  std::string bundle = LVADGetInstalledDriverPath();
  std::string sink = "movra_virtual_device";
  std::string storage;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (i + 1 < argc && arg == "--bundle") {
      bundle = argv[++i];
    } else if (i + 1 < argc && arg == "--sink-name") {
      sink = argv[++i];
    } else if (i + 1 < argc && arg == "--storage") {
      storage = argv[++i];
    } else {
      fprintf(stderr, "usage: movra-audio-host [--bundle PATH] [--sink-name NAME] [--storage PATH]\n");
      return 2;
    }
  }
  if (storage.empty()) storage = DefaultStorage();
  if (storage.empty()) {
    fprintf(stderr, "movra-audio-host: no home folder for the driver's storage (give --storage)\n");
    return 1;
  }
  int pidFile = LockPidFile();
  if (pidFile == -1) {
    fprintf(stderr, "movra-audio-host: another host runs for this user\n");
    return 1;
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigprocmask(SIG_BLOCK, &signals, nullptr);

  int result = 0;
  bool restart = false;
  {
    LAudioHost host;
    if (!host.Start(bundle, sink, storage)) {
      fprintf(stderr, "movra-audio-host: %s\n", host.GetError().c_str());
      result = 1;
    } else {
      printf("ready\n");
      fflush(stdout);
      // The sink's volume and mute are looked at ten times a second.
      const timespec slice{0, 100 * 1000 * 1000};
      for (;;) {
        int signal = sigtimedwait(&signals, nullptr, &slice);
        if (signal == SIGHUP) {
          restart = true;
          break;
        }
        if (signal == SIGTERM || signal == SIGINT) break;
        host.PassVolumeAndMute();
      }
    }
  }
  if (pidFile >= 0) close(pidFile);
  if (restart) {
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    execv("/proc/self/exe", argv);
    perror("movra-audio-host: restart");
    return 1;
  }
  return result;
}
