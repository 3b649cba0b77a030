// MovraVadHelper: the system service that introduces the application and
// the virtual audio driver to each other and installs the driver.
//
//   MovraVadHelper                     serve until SIGTERM or SIGINT
//   MovraVadHelper --install-service   (as root, through pkexec) install
//       this program as the system service movra-vad-helper and start it
//   MovraVadHelper --driver-digest     print the SHA-256 of the only driver
//       library it installs
//
// Run as root (the system service), it serves every local user and keeps
// each user's application and driver apart; run as another user, it
// serves that user only.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "core/ipc/vad_link.h"
#include "core/os/secure_path.h"
#include "core/threads/child_process.h"
#include "helper/program/driver_digest.h"
#include "helper/service_unit.h"
#include "helper/vad_helper.h"

namespace {

constexpr const char* kUnitPath = "/etc/systemd/system/movra-vad-helper.service";
// The service runs its own copy of the program, owned by root: a program in
// a folder its user can write must never run as root.
constexpr const char* kToolPath = "/usr/local/libexec/movra/MovraVadHelper";

// Copies this program to the tool path (to a temporary name, then renamed),
// writes the service unit the same way and has systemd start it; argument
// vectors only. A program that others could have changed installs nothing.
int InstallService() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return 1;
  self[n] = 0;
  std::string why;
  const int own = LOpenSecurePath(self, 0, false, why);
  if (own < 0) {
    fprintf(stderr, "MovraVadHelper: not installed from a place only root can change: %s\n", why.c_str());
    return 1;
  }
  close(own);
  if (geteuid() != 0) {
    fprintf(stderr, "MovraVadHelper: installing the service needs root\n");
    return 1;
  }
  // The running program itself, whatever its name now leads to.
  const std::string running = "/proc/" + std::to_string(getpid()) + "/exe";
  const std::string copy = std::string(kToolPath) + ".new";
  const char* install[] = {"install", "-D",   "-m", "755",           "-o",         "root",
                           "-g",      "root", "--", running.c_str(), copy.c_str(), nullptr};
  if (!LRunProcess(install) || rename(copy.c_str(), kToolPath) != 0) {
    fprintf(stderr, "MovraVadHelper: cannot copy the program to %s\n", kToolPath);
    return 1;
  }
  // The only folder the service may write must be there when it starts.
  const std::string plugIns = LVADGetPlugInFolder();
  const char* makeFolder[] = {"install", "-d", "-m", "755", "-o", "root", "-g", "root", "--", plugIns.c_str(), nullptr};
  if (!LRunProcess(makeFolder)) {
    fprintf(stderr, "MovraVadHelper: cannot make %s\n", plugIns.c_str());
    return 1;
  }
  const std::string temporary = std::string(kUnitPath) + ".new";
  {
    std::ofstream unit(temporary, std::ios::trunc);
    unit << LVADHelperServiceUnit(kToolPath, plugIns);
    unit.flush();
    if (!unit || chmod(temporary.c_str(), 0644) != 0 || rename(temporary.c_str(), kUnitPath) != 0) {
      fprintf(stderr, "MovraVadHelper: cannot write %s\n", kUnitPath);
      return 1;
    }
  }
  const char* reload[] = {"systemctl", "daemon-reload", nullptr};
  const char* enable[] = {"systemctl", "enable", "--now", "movra-vad-helper.service", nullptr};
  const char* restart[] = {"systemctl", "restart", "movra-vad-helper.service", nullptr};
  if (!LRunProcess(reload) || !LRunProcess(enable) || !LRunProcess(restart)) {
    fprintf(stderr, "MovraVadHelper: systemd did not start the service\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--install-service") == 0) return InstallService();
  if (argc == 2 && strcmp(argv[1], "--driver-digest") == 0) {
    printf("%s\n", kLVADDriverLibraryDigest);
    return 0;
  }
  if (argc != 1) {
    fprintf(stderr, "usage: MovraVadHelper [--install-service | --driver-digest]\n");
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigprocmask(SIG_BLOCK, &signals, nullptr);

  auto* notify = new LVADHelperEventNotify();
  auto* server = new LXPCServer(notify, true);
  notify->server = server;
  notify->driverDigest = kLVADDriverLibraryDigest;
  if (geteuid() == 0) server->AllowAnyPeer();
  for (const LXPCDictionaryKey* k = arVADHelperTxKeys; k->name[0]; k++) server->AddKey(*k, true);
  for (const LXPCDictionaryKey* k = arVADHelperRxKeys; k->name[0]; k++) server->AddKey(*k, false);
  int result = 0;
  if (!server->Listen(kLVADHelperServiceName, true)) {
    fprintf(stderr, "MovraVadHelper: cannot listen on %s\n", kLVADHelperServiceName);
    result = 1;
  } else {
    printf("ready\n");
    fflush(stdout);
    int signal = 0;
    sigwait(&signals, &signal);
  }
  delete server;
  delete notify;
  return result;
}
