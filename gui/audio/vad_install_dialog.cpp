/*
 * Installs the virtual audio device, under a modal progress dialog if one can be made and without
 * a window otherwise. The entry point leaves at once when the device is present; if not, it hands
 * one job function to a dialog or to a plain process object. That job stores the UID of the
 * current default output before it installs anything.
 */
#include "gui/audio/vad_install_dialog.h"

#include <string>

#include "core/diagnostics/log.h"
#include "core/ipc/vad_link.h"
#include "core/settings/settings.h"
#include "gui/window/progress_dialog.h"
#include "media/sound/sound_device.h"
#include "media/sound/vad_server.h"

namespace {

constexpr const char* kProductName = "Movra";

class LVADInstallDialog : public LProgressDialog {
 public:
  explicit LVADInstallDialog(const char* titleText) : LProgressDialog(titleText) {}
  unsigned RunTask() override {
    ran = true;
    return LVADRunInstallationJob(*this);
  }
  // Shown by the caller's own message, not here.
  void SetError(const char* text) override {
    if (text) LLogWrite("virtual device installation: ", text);
  }
  // Set as the task starts, so false after Run means that the job was never entered and is still
  // to be done.
  bool ran = false;
};

// A job without a window: stops never, reasons to the log.
class LVADQuietInstallJob : public LProcessInterfaceVoid {
 public:
  void SetError(const char* text) override {
    if (text) LLogWrite("virtual device installation: ", text);
  }
};

}  // namespace

std::string LVADInstallationTitle(const char* productName) {
  return std::string(productName) + " Virtual Audio Device Installation";
}

unsigned LVADRunInstallationJob(LProcessInterface& job) {
  const int current = LSoundPlayDevice::IndexOfDeviceId(LSoundPlayDevice::GetDefaultOutputDeviceID());
  // The virtual device is left out so that a repeated attempt does not replace the remembered
  // output with it.
  if (current > 0 && current != LSoundPlayDevice::FindDevice(kLVADDeviceName)) {
    char uid[1024] = {};
    LSoundPlayDevice::GetDeviceUID(current, uid);
    if (uid[0] && !LUserSettingSetString("Audio", "OutputDefault", uid))
      LLogWriteError("virtual device installation: cannot store the current output");
  }
  const bool done = InstallVirtualAudioDevice(job);
  if (job.IsToStop()) return 1;
  return done && IsVirtualAudioDeviceInstalled() ? 0 : 2;
}

bool RunVirtualAudioDeviceInstallation(LWindowHandle parent) {
  if (IsVirtualAudioDeviceInstalled()) return true;
  const std::string title = LVADInstallationTitle(kProductName);
  LVADInstallDialog dialog(title.c_str());
  const unsigned result = dialog.Run(parent);
  // Once the job has run, its result stands, even a failure; it is not tried a second time.
  if (dialog.ran) return result == 0;
  LVADQuietInstallJob job;
  return LVADRunInstallationJob(job) == 0;
}
