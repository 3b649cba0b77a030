// For tests that start the program on a fresh test home: the home counts
// as an installed copy of this version, so the first start does not clear
// the stored feature variants and draw them again at random (recordings
// would then be named at random too).
#pragma once

#include "app/services/services_common.h"
#include "core/settings/settings.h"

namespace movra_services_testing {

[[nodiscard]] inline bool MarkHomeInstalled() {
  return LServicesSetInt64("Settings", "InstallDate", LServicesNow()) &&
         LUserSettingSetString("Settings", "CurrentVersion", kLServicesVersion);
}

}  // namespace movra_services_testing
