// The installation of the virtual audio device under a modal progress
// window: the start-up check of a program that records the computer's sound.
#pragma once

#include <string>

#include "core/threads/process_interface.h"
#include "gui/window/window.h"

// The dialog's title for a product name.
std::string LVADInstallationTitle(const char* productName);

// The installation job: remembers the current default output under
// "Audio"/"OutputDefault" (when it is a listed device other than the virtual
// one), then installs. 1 when the job was stopped, 0 when the device is now
// installed, else 2 (the reason in the job's error).
unsigned LVADRunInstallationJob(LProcessInterface& job);

// True at once when the device is installed; otherwise runs the job in a
// modal progress dialog over parent (without a window when none can be
// made) and answers whether the device was installed. Reasons of a failure
// go to the log.
bool RunVirtualAudioDeviceInstallation(LWindowHandle parent);
