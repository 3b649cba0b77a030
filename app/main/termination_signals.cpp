/*
 * Carries termination signals out of the handler and into the Qt main loop. The handler writes one
 * byte into a pipe, and a notifier on the read end passes each byte to the stored request.
 * Installing first removes an earlier installation, and the handlers go in last, once pipe,
 * request and reader exist.
 */
#include "app/main/termination_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <memory>

namespace {

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
std::unique_ptr<QSocketNotifier> g_notifier;
std::function<void(int)> g_request;

void OnSignal(int signal) {
  // Only what is safe in a handler: one write of one byte.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  if (g_pipe[1] >= 0) (void)!write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

bool LInstallTerminationSignals(std::function<void(int signal)> request) {
  LRemoveTerminationSignals();
  // Non-blocking, so a full pipe makes the handler's write fail instead of hanging the interrupted
  // thread.
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return false;
  }
  g_request = std::move(request);
  g_notifier.reset(new QSocketNotifier(g_pipe[0], QSocketNotifier::Read));
  QObject::connect(g_notifier.get(), &QSocketNotifier::activated, [] {
    unsigned char bytes[16];
    const ssize_t n = read(g_pipe[0], bytes, sizeof bytes);
    for (ssize_t i = 0; i < n; ++i)
      if (g_request) g_request(bytes[i]);
  });
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  bool ok = true;
  // The call stands before "&& ok", so one failure does not keep the remaining signals from being
  // tried.
  for (int signal : kSignals) ok = sigaction(signal, &action, nullptr) == 0 && ok;
  return ok;
}

void LRemoveTerminationSignals() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // The default actions return before the pipe closes, so that a later signal does not write to a
  // closed descriptor.
  if (g_pipe[0] >= 0)
    for (int signal : kSignals) sigaction(signal, &action, nullptr);
  g_notifier.reset();
  g_request = nullptr;
  for (int& fd : g_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}
