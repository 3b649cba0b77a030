// Sleep vetoes and sleep notifications through the login manager.
#include "core/os/power.h"

#include <unistd.h>

#include "core/threads/main_queue.h"
#include "platform/sys/dbus/dbus.h"

namespace {

const char kWho[] = "Movra";

// Process-wide, main thread only.
struct LPowerState {
  int64_t powerOffVetoes = 0;
  int64_t sleepVetoes = 0;
  LDBusConnection* connection = nullptr;  // registered when set
  int watchId = 0;
  int delayFd = -1;      // the "delay" inhibitor that lets us act before sleep
  int sleepBlockFd = -1;
  int powerOffBlockFd = -1;
  LPowerReceiver* receiver = nullptr;
  int commandOnSleep = 0;
  int commandOnWake = 0;
  int commandOnShutdown = 0;
  int shutdownDelayFd = -1;  // the "delay" inhibitor that lets us act before power-off
};

LPowerState gPower;

void LPowerClose(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

int LPowerInhibit(const char* what, const char* why, const char* mode) {
  char error[260];
  return LLogindInhibit(gPower.connection, what, kWho, why, mode, error);
}

void LPowerProcess();

// Messages read during a blocking call wait in the connection; deliver them
// on a later turn.
void LPowerPostPending() {
  if (LDBusHasPending(gPower.connection)) {
    LPostToMainQueue([] { LPowerProcess(); });
  }
}

// Holds a block inhibitor while its counter is above zero.
void LPowerSyncVetoes() {
  if (!gPower.connection) {
    return;
  }
  if (gPower.sleepVetoes > 0 && gPower.sleepBlockFd < 0) {
    // Idle sleep only: the user's own request to sleep is not refused, and
    // the sleep command is delivered then.
    gPower.sleepBlockFd = LPowerInhibit("idle:sleep", "Recording must not stop for idle sleep",
                                        "block");
  } else if (gPower.sleepVetoes <= 0) {
    LPowerClose(gPower.sleepBlockFd);
  }
  if (gPower.powerOffVetoes > 0 && gPower.powerOffBlockFd < 0) {
    gPower.powerOffBlockFd =
        LPowerInhibit("shutdown", "Recording must not be cut by power-off", "block");
  } else if (gPower.powerOffVetoes <= 0) {
    LPowerClose(gPower.powerOffBlockFd);
  }
  LPowerPostPending();
}

void LPowerDisconnect() {
  if (gPower.watchId) {
    if (LMainQueue* queue = LGetCurrentMainQueue()) {
      queue->UnwatchDescriptor(gPower.watchId);
    }
    gPower.watchId = 0;
  }
  LPowerClose(gPower.delayFd);
  LPowerClose(gPower.sleepBlockFd);
  LPowerClose(gPower.powerOffBlockFd);
  LPowerClose(gPower.shutdownDelayFd);
  LDBusClose(gPower.connection);
  gPower.connection = nullptr;
  // The next registration names the receiver again, so a window that has
  // gone is never called.
  gPower.receiver = nullptr;
}

void LPowerProcess() {
  if (gPower.connection && !LDBusProcess(gPower.connection)) {
    // The bus went away: registered no more; the next call tries again.
    LPowerDisconnect();
  }
}

// Called while the bus connection dispatches: the window, and whatever it
// does with the counters, runs on a turn of its own.
void LPowerPrepareForSleep(void*, bool start) {
  if (!LPostToMainQueue([start] { LPowerOnPrepareForSleep(start); })) {
    LPowerOnPrepareForSleep(start);
  }
}

void LPowerPrepareForShutdown(void*, bool start) {
  if (!start) {
    return;
  }
  if (!LPostToMainQueue([] { LPowerOnPrepareForShutdown(); })) {
    LPowerOnPrepareForShutdown();
  }
}

// Holds the shutdown delay inhibitor while a command waits for power-off.
void LPowerSyncShutdownDelay() {
  if (gPower.connection && gPower.commandOnShutdown && gPower.shutdownDelayFd < 0) {
    gPower.shutdownDelayFd =
        LPowerInhibit("shutdown", "Finishes the recording before the computer powers off", "delay");
    LPowerPostPending();
  } else if (!gPower.commandOnShutdown) {
    LPowerClose(gPower.shutdownDelayFd);
  }
}

}  // namespace

void LPowerRegister(LPowerReceiver* receiver) {
  if (gPower.connection) {
    return;
  }
  char error[260];
  gPower.connection = LDBusOpenLogind(error);
  if (!gPower.connection) {
    return;
  }
  if (!LLogindWatchPrepareForSleep(gPower.connection, LPowerPrepareForSleep, nullptr) ||
      !LLogindWatchPrepareForShutdown(gPower.connection, LPowerPrepareForShutdown, nullptr)) {
    LPowerDisconnect();
    return;
  }
  if (LMainQueue* queue = LGetCurrentMainQueue()) {
    gPower.watchId = queue->WatchDescriptor(LDBusGetDescriptor(gPower.connection),
                                            LMainQueueReadable, [](unsigned) { LPowerProcess(); });
  }
  gPower.delayFd = LPowerInhibit("sleep", "Tells the recorder before the computer sleeps", "delay");
  if (!gPower.receiver) {
    gPower.receiver = receiver;
  }
  // Counters raised while the bus could not be reached (or before it went
  // away) take their inhibitors now.
  LPowerSyncVetoes();
  LPowerSyncShutdownDelay();
}

void LPowerUnregister() {
  if (gPower.sleepVetoes == 0 && gPower.powerOffVetoes == 0 && !gPower.commandOnShutdown && gPower.connection) {
    LPowerDisconnect();
  }
}

bool LPowerIsRegistered() { return gPower.connection != nullptr; }

void LPreventSystemPowerOffAndSleep(LPowerReceiver* receiver) {
  LPowerRegister(receiver);
  ++gPower.powerOffVetoes;
  ++gPower.sleepVetoes;
  LPowerSyncVetoes();
}

void LAllowSystemPowerOffAndSleep() {
  if (gPower.powerOffVetoes == 0 && gPower.sleepVetoes == 0) {
    return;
  }
  if (gPower.powerOffVetoes > 0) {
    --gPower.powerOffVetoes;
  }
  if (gPower.sleepVetoes > 0) {
    --gPower.sleepVetoes;
  }
  LPowerSyncVetoes();
  LPowerUnregister();
}

void LPreventSystemSleep(LPowerReceiver* receiver) {
  LPowerRegister(receiver);
  ++gPower.sleepVetoes;
  LPowerSyncVetoes();
}

void LAllowSystemSleep() {
  if (gPower.sleepVetoes > 0) {
    --gPower.sleepVetoes;
    LPowerSyncVetoes();
    LPowerUnregister();
  }
}

void LSetCommandOnSystemSleep(LPowerReceiver* receiver, int command) {
  gPower.commandOnSleep = command;
  LPowerRegister(receiver);
}

void LSetCommandOnSystemWake(LPowerReceiver* receiver, int command) {
  gPower.commandOnWake = command;
  LPowerRegister(receiver);
}

void LSetCommandOnSystemShutdown(LPowerReceiver* receiver, int command) {
  gPower.commandOnShutdown = command;
  LPowerRegister(receiver);
  LPowerSyncShutdownDelay();
}

void LPowerOnPrepareForShutdown() {
  // The window acts first; closing the delay inhibitor lets power-off go on.
  if (gPower.commandOnShutdown && gPower.receiver) {
    gPower.receiver->OnPowerCommand(gPower.commandOnShutdown, 0);
  }
  LPowerClose(gPower.shutdownDelayFd);
}

int64_t LPowerGetSleepVetoCount() { return gPower.sleepVetoes; }
int64_t LPowerGetPowerOffVetoCount() { return gPower.powerOffVetoes; }

void LPowerOnPrepareForSleep(bool start) {
  if (start) {
    // The window learns first; closing the delay inhibitor lets sleep go on.
    if (gPower.commandOnSleep && gPower.receiver) {
      gPower.receiver->OnPowerCommand(gPower.commandOnSleep, 0);
    }
    LPowerClose(gPower.delayFd);
  } else {
    if (gPower.commandOnWake && gPower.receiver) {
      gPower.receiver->OnPowerCommand(gPower.commandOnWake, 0);
    }
    // Ready for the next sleep.
    if (gPower.connection && gPower.delayFd < 0) {
      gPower.delayFd =
          LPowerInhibit("sleep", "Tells the recorder before the computer sleeps", "delay");
      LPowerPostPending();
    }
  }
}
