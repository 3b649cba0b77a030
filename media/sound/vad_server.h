// The application's end of the virtual audio device link: installing the
// helper service, the link's messages, the receive ring that the driver's
// sound arrives in, the live sound source that records it, and moving the
// system's default output to the virtual device and back.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/ipc/xpc_client.h"
#include "core/threads/process_interface.h"
#include "core/threads/signal_object.h"
#include "media/sound/sound_source.h"

// The receive ring: a little over 4.35 s of 44100 Hz stereo, a whole
// number of frames.
constexpr int64_t kLVADRingCapacity = 384000;
constexpr unsigned kLVADReplyWaitMs = 20000;

// The format of what ReadAudio hands out (samples are 32-bit float).
struct LVADAudioBlock {
  int sampleRate = 0;
  uchar channels = 0;
  uchar bitsPerSample = 32;
  int reserved = 0;
  int64_t framesWanted = 0;
};

class LVADServer : public LXPCClientEventNotify {
 public:
  LVADServer();
  ~LVADServer() override;

  // Connects (installing the helper once when it cannot be reached), then
  // waits up to 20 s until the virtual device is the system's default
  // output. False on failure, with the reason in the job's error.
  bool Start(LProcessInterface& progress, const char* driverName);
  bool StartWithoutProgress(const char* driverName);
  // Registers the endpoint with the helper and offers it the driver bundle
  // of the application; true when the helper answered both and installed
  // the bundle (or had it already).
  bool Connect(const char* driverName);
  void Disconnect();

  // Up to block.framesWanted frames into samples (channels floats each);
  // answers the frames given, never waits.
  int64_t ReadAudio(LVADAudioBlock& block, float* samples);
  int64_t GetAvailableFrames();
  // Appends interleaved samples (a whole number of frames; a partial frame
  // at the end is dropped). When the reader lags by more than the ring, the
  // oldest whole frames make room.
  void WriteAudio(const float* samples, int64_t count);
  // Frames dropped because the ring was full or a message was malformed.
  int64_t GetDroppedFrames();

  void EvConnectionError(long connection, LXPCErrorType error) override;
  void EvMessageReceived(long connection, long message, const LXPCData* elements, unsigned long count) override;
  void EvReplyReceived(long connection, const LXPCData* elements, unsigned long count) override;

  std::atomic<int> clientId{0};
  uchar channels = 2;
  int sampleRate = 44100;
  std::atomic<int> formatMismatch{0};

 private:
  bool SendAndWait(const char* name, int64_t value);

  std::recursive_mutex ringLock;
  std::unique_ptr<float[]> ring;
  int64_t readIndex = 0;  // samples
  int64_t filled = 0;     // samples waiting
  int64_t dropped = 0;    // frames
  LSignalObject replySignal;
  std::atomic<bool> lastReply{false};
};

// A live source of the device's sound that follows the capture clock:
// gaps longer than 50 ms are filled with silence.
class LVADSoundSource : public LSoundSourceBase {
 public:
  static LSoundSource Create(int rate, uchar channels, LVADServer* server, uint32_t startTick);
  // The same over a server that the source keeps alive (the link ends with
  // the last holder).
  static LSoundSource Create(int rate, uchar channels, std::shared_ptr<LVADServer> server, uint32_t startTick);

  void Read(float* buffer, int64_t frames) override;
  int64_t GetPosition() override { return position; }
  int64_t GetLength() override;
  void SetPosition(int64_t frame) override { position = frame; }
  bool IsLive() override { return true; }

 private:
  LVADSoundSource(int rate, uchar channels, LVADServer* server, uint32_t startTick);
  // Moves what the server holds into the own ring; false on a format
  // mismatch.
  bool Pull();
  int64_t FreeSamples() const { return capacity - filled; }

  LVADServer* server;
  std::shared_ptr<LVADServer> keeper;
  int64_t position = 0;
  std::unique_ptr<float[]> ring;
  int64_t capacity;
  int64_t readIndex = 0;
  int64_t filled = 0;
  std::unique_ptr<float[]> block;
  int64_t framesBehind = 0;
  int64_t tolerance;
  uint32_t startTick;
};

// The capture clock in milliseconds.
uint32_t LVADGetTickCount();

// ---- installation and the system's default output ----

// The driver bundle that ships with the application: $MOVRA_PLUGINS_DIR, or
// the folder "PlugIns" beside the program, joined with the name.
std::string LVADGetBuiltInDriverPath(const char* driverName);
// The helper program that ships with the application, which the
// installation runs through pkexec: $MOVRA_HELPER_PROGRAM, else
// "MovraVadHelper" beside the program. It is run only when it and every
// folder above it are root's and writable by nobody else.
std::string LVADGetBuiltInHelperPath();
// The helper's service unit ($MOVRA_HELPER_UNIT_PATH, else
// /etc/systemd/system/movra-vad-helper.service).
std::string LVADGetHelperUnitPath();
// The helper program the service runs, copied out of the application by
// the installation ($MOVRA_HELPER_TOOL_PATH, else
// /usr/local/libexec/movra/MovraVadHelper).
std::string LVADGetInstalledHelperPath();
// The helper service's name for the service manager.
constexpr const char* kLVADHelperUnitName = "movra-vad-helper.service";
// The helper must be installed (again): its program or unit is missing,
// the service manager does not know the service, or the installed driver's
// library is not the one the application ships (the helper installs only
// the library it was built with).
bool IsVirtualAudioHelperUpdateNeeded();
// The driver installed (with the library the application ships, when it
// ships one), the helper program and its service unit installed and the
// device listed.
bool IsVirtualAudioDeviceInstalled();
// Installs the helper service with administrator rights (pkexec); false
// with the job's error "not available" where there is no pkexec. When the
// helper must be installed again (force, or IsVirtualAudioHelperUpdateNeeded)
// what is installed is removed first; a missing driver is then offered to
// the helper, which installs it.
bool InstallVirtualAudioDevice(LProcessInterface& progress, bool force = false);
// Removes the helper service, the installed driver, the helper program and
// the service unit, each as administrator, then restarts the audio host.
// 0 done (also when nothing was installed), 1 the user dismissed an
// administrator prompt (nothing after it ran), 2 a step failed (the reason
// in the job's error; the steps after it still run).
int UninstallVirtualAudioDevice(LProcessInterface& progress);
// The same with the reason of a failure written to the log.
int UninstallVirtualAudioDeviceAsAdministrator();
// Restarts this user's audio host; true when it was told to.
bool RestartCoreAudio(LProcessInterface& progress);
// Makes the output stored under "Audio"/"OutputDefault" the default again.
bool LVADRestoreDefaultOutput();

// The recording sound of the virtual device: starts the link (the virtual
// device becomes the default output) and answers its live source at 44100 Hz
// stereo. A link that does not start gives a silent source with
// LSoundErrorOpen and logs the reason.
LSoundSource LVADOpenRecordingSound();
