/*
 * Supplies the key tables that both ends of the driver link use, a lookup over them, and the paths
 * where the driver bundle and the audio host's process-id file are found. Each table ends with an
 * empty name, and code that walks one depends on that entry to stop.
 */
#include "core/ipc/vad_link.h"

#include <cstdlib>
#include <cstring>

#include "core/base/runtime_folder.h"


const LXPCDictionaryKey arVADHelperTxKeys[9] = {
    {"NEW_ENDPOINT", LXPCDataTypeObject},  {"CLOSE_ENDPOINT", LXPCDataTypeBool},
    {"REQUEST_ENDPOINT", LXPCDataTypeBool}, {"AUDIO_DATA", LXPCDataTypeData},
    {"LOAD_DRIVER", LXPCDataTypeString},    {"START_RECORDING", LXPCDataTypeBool},
    {"STOP_RECORDING", LXPCDataTypeBool},   {"VOLUME_CHANGED", LXPCDataTypeDouble},
    {"", 0},
};

const LXPCDictionaryKey arVADHelperRxKeys[9] = {
    {"NEW_ENDPOINT_REPLY", LXPCDataTypeBool}, {"CLOSE_ENDPOINT_REPLY", LXPCDataTypeBool},
    {"SEND_ENDPOINT", LXPCDataTypeObject},    {"AUDIO_DATA", LXPCDataTypeData},
    {"LOAD_DRIVER_REPLY", LXPCDataTypeBool},  {"START_RECORDING", LXPCDataTypeBool},
    {"STOP_RECORDING", LXPCDataTypeBool},     {"VOLUME_CHANGED", LXPCDataTypeDouble},
    {"", 0},
};

// Looking up an empty name gives null, because the loop ends before it compares the last entry.
const LXPCDictionaryKey* LVADFindKey(const LXPCDictionaryKey* table, const char* name) {
  for (const LXPCDictionaryKey* k = table; k->name[0]; k++)
    if (strcmp(k->name, name) == 0) return k;
  return nullptr;
}

std::string LVADGetPlugInFolder() {
  const char* folder = getenv("MOVRA_AUDIO_PLUGIN_DIR");
  // A variable that is set but empty counts as unset.
  return folder && *folder ? folder : "/usr/local/lib/movra/audio-plugins";
}

std::string LVADJoinPath(const std::string& folder, const char* name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string LVADGetInstalledDriverPath() { return LVADJoinPath(LVADGetPlugInFolder(), kLVADDriverBundleName); }

std::string LVADGetAudioHostPidPath() {
  char folder[260];
  // Leaving before the join matters, since joining an empty folder would give
  // "/movra-audio-host.pid" in the root folder.
  if (!LGetRuntimeFolder(folder, sizeof(folder))) return std::string();
  return LVADJoinPath(folder, "movra-audio-host.pid");
}
