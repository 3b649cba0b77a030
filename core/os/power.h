// Power management: vetoes of idle sleep and power-off while counters are
// above zero (login manager "block" inhibitors), the sleep and wake commands
// (a "delay" inhibitor and PrepareForSleep), and keeping the display awake
// (the desktop's screen-saver inhibition and the X server's screen saver).
// Main thread only; the login manager's signals arrive on the main-thread
// queue.
#pragma once

#include <cstdint>

// The window that receives the sleep and wake commands.
class LPowerReceiver {
public:
  virtual ~LPowerReceiver() = default;
  virtual void OnPowerCommand(int command, int detail) = 0;
};

// Connects to the login manager, takes the delay inhibitor and listens for
// PrepareForSleep; the first receiver that registers gets the commands.
// Nothing when registered already; tried again by the next call after a
// failure.
void LPowerRegister(LPowerReceiver* receiver);
// Only when both counters are zero and no shutdown command is set: drops
// the connection and the inhibitors.
void LPowerUnregister();
bool LPowerIsRegistered();

void LPreventSystemPowerOffAndSleep(LPowerReceiver* receiver);
void LAllowSystemPowerOffAndSleep();
void LPreventSystemSleep(LPowerReceiver* receiver);
void LAllowSystemSleep();
void LSetCommandOnSystemSleep(LPowerReceiver* receiver, int command);
void LSetCommandOnSystemWake(LPowerReceiver* receiver, int command);

// The command delivered when the login manager says the system powers off
// or reboots (PrepareForShutdown); a "delay" inhibitor is held while a
// command is set, and let go once the command ran. 0 removes the command.
void LSetCommandOnSystemShutdown(LPowerReceiver* receiver, int command);
void LPowerOnPrepareForShutdown();

int64_t LPowerGetSleepVetoCount();
int64_t LPowerGetPowerOffVetoCount();

// The login manager's news: true before the system sleeps (the sleep
// command is delivered, then sleep is allowed), false after it woke (the
// wake command is delivered).
void LPowerOnPrepareForSleep(bool start);

// Keeps the display awake: ends a running screen saver, counts as user
// activity and inhibits the screen saver; the holder keeps what must be
// released (0: nothing). A holder that holds something is released first.
void LPreventDisplaySleep(uint32_t& holder);
void LAllowDisplaySleep(uint32_t& holder);
