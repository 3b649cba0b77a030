// MovraVadHelper: the system service that introduces the application and
// the virtual audio driver to each other and installs the driver.
//
//   MovraVadHelper            serve until SIGTERM or SIGINT
//
// Run as root (the system service), it serves every local user and keeps
// each user's application and driver apart; run as another user, it
// serves that user only.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "core/ipc/vad_link.h"
#include "helper/vad_helper.h"

int main() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigprocmask(SIG_BLOCK, &signals, nullptr);

  auto* notify = new LVADHelperEventNotify();
  auto* server = new LXPCServer(notify, true);
  notify->server = server;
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
