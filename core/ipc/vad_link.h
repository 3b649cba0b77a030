// The link between the application, the virtual audio driver and the
// helper: the two key tables, the message and connection names, and the
// places the three deliverables find one another.
#pragma once

#include <string>

#include "core/ipc/xpc_data.h"

// The helper's service (a system-wide socket, see platform/sys/xpc).
constexpr const char* kLVADHelperServiceName = "com.kovsoftware.Movra.VadHelper";
constexpr unsigned long kLVADServiceConnection = 0;
// The application's anonymous endpoint and the driver's connection to it.
constexpr const char* kLVADEndPointConnectionName = "EndPointConnection";
constexpr unsigned long kLVADEndPointConnection = 1;

constexpr const char* kLVADNewEndpoint = "NEW_ENDPOINT";
constexpr const char* kLVADNewEndpointReply = "NEW_ENDPOINT_REPLY";
constexpr const char* kLVADCloseEndpoint = "CLOSE_ENDPOINT";
constexpr const char* kLVADCloseEndpointReply = "CLOSE_ENDPOINT_REPLY";
constexpr const char* kLVADRequestEndpoint = "REQUEST_ENDPOINT";
constexpr const char* kLVADSendEndpoint = "SEND_ENDPOINT";
constexpr const char* kLVADAudioData = "AUDIO_DATA";
constexpr const char* kLVADLoadDriver = "LOAD_DRIVER";
constexpr const char* kLVADLoadDriverReply = "LOAD_DRIVER_REPLY";
constexpr const char* kLVADStartRecording = "START_RECORDING";
constexpr const char* kLVADStopRecording = "STOP_RECORDING";
constexpr const char* kLVADVolumeChanged = "VOLUME_CHANGED";

// The application and the driver send with the first table and read with
// the second; the helper the other way round. Nine entries each, the last
// with an empty name.
extern const LXPCDictionaryKey arVADHelperTxKeys[9];
extern const LXPCDictionaryKey arVADHelperRxKeys[9];
// The entry of a table with that name (null when none).
const LXPCDictionaryKey* LVADFindKey(const LXPCDictionaryKey* table, const char* name);

// The driver bundle's name, and the library inside it.
constexpr const char* kLVADDriverBundleName = "MovraVirtualAudioDevice.driver";
constexpr const char* kLVADDriverLibraryPath = "Contents/Linux/MovraVirtualAudioDevice.so";
constexpr const char* kLVADDeviceName = "Movra Virtual Device";
constexpr const char* kLVADDeviceUID = "MovraVirtualAudioDevice_UID";

// The system plug-in folder the helper installs the driver into and the
// audio host loads it from: $MOVRA_AUDIO_PLUGIN_DIR, else
// /usr/local/lib/movra/audio-plugins.
std::string LVADGetPlugInFolder();
// The installed driver bundle: the plug-in folder joined with the bundle's
// name.
std::string LVADGetInstalledDriverPath();
// A folder and a name joined with one slash.
std::string LVADJoinPath(const std::string& folder, const char* name);
// The audio host's process-id file: "movra-audio-host.pid" in the user's
// run-time folder (LGetRuntimeFolder: $XDG_RUNTIME_DIR only when it is the
// user's own and private), so that no other user can put a file there
// that names the process a restart signals. Empty when there is no such
// folder.
std::string LVADGetAudioHostPidPath();
