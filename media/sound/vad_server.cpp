/*
 * Carries the sound played into a virtual output device to the application, and installs,
 * activates and removes that device. Sound messages reach EvMessageReceived, pass through
 * WriteAudio into a ring guarded by ringLock and leave by ReadAudio; LVADSoundSource pulls them
 * into a ring of its own, from which a recording reads. Start comes first: it connects to the
 * helper, installing it when it does not answer, waits for the device and makes it the system's
 * default output. The output used before is kept in the settings, where LVADRestoreDefaultOutput
 * finds it.
 */
#include "media/sound/vad_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/sha256.h"
#include "core/diagnostics/log.h"
#include "core/files/file.h"
#include "core/ipc/vad_link.h"
#include "core/os/os_utils.h"
#include "core/os/secure_path.h"
#include "core/settings/settings.h"
#include "core/threads/child_process.h"
#include "media/sound/sound_device.h"

namespace {

constexpr const char* kDefaultSoundOut = "[Default Sound Out]";
constexpr const char* kDefaultPlaybackDevice = "Default Playback Device";

bool PathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A device setting: "[Default Sound Out]" stands for the default entry.
std::string ReadDeviceSetting(const char* section, const char* key) {
  // A setting that cannot be read counts as empty, which DeviceIndex turns into 0, meaning no
  // particular device.
  char value[1024] = {};
  if (!_LUserSettingGetString(section, key, "", value)) value[0] = 0;
  if (strcmp(value, kDefaultSoundOut) == 0) return kDefaultPlaybackDevice;
  return value;
}

// Keeps the first error a step reports.
class LVADStartJob : public LProcessInterfaceVoid {
 public:
  void SetError(const char* text) override {
    if (text && error.empty()) error = text;
  }
  std::string error;
};

int DeviceIndex(const std::string& text) { return text.empty() ? 0 : LSoundPlayDevice::FindDevice(text.c_str()); }

}  // namespace

// Milliseconds of the monotonic clock, so setting the system time does not disturb it. The value
// wraps after 2^32 ms, about 49.7 days; the unsigned difference of two ticks stays right across
// one wrap.
uint32_t LVADGetTickCount() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000);
}

// ---- the link ----

LVADServer::LVADServer() : ring(new float[kLVADRingCapacity]) {}

LVADServer::~LVADServer() { Disconnect(); }

void LVADServer::Disconnect() {
  // The id is taken and cleared in one step, so a second call, such as the destructor's after an
  // explicit Disconnect, finds 0 and destroys nothing twice.
  int id = clientId.exchange(0);
  if (id) LXPCClientManager::Destroy(id);  // closes its connections and the endpoint listener
}

// Sends one request to the helper and blocks until EvReplyReceived or EvConnectionError signals,
// or the wait runs out. The signal and the answer are reset before sending: a leftover signal from
// an earlier request would otherwise end this wait at once, and a timeout must count as a refusal.
bool LVADServer::SendAndWait(const char* name, int64_t value) {
  replySignal.Reset();
  lastReply = false;
  LList<LXPCDataListable> elements;
  elements.AddHead(LXPCBase::CreateXPCData(*LVADFindKey(arVADHelperTxKeys, name), value, 0));
  bool sent = LXPCClientManager::SendMessage(clientId, kLVADHelperServiceName, kLVADServiceConnection, elements, true);
  elements.DeleteAll();
  return sent && replySignal.WaitSignal(kLVADReplyWaitMs) && lastReply;
}

// Makes a new client, registers its endpoint with the helper and then offers the driver; true
// needs a positive reply to both. After a failure the client may still exist, which is why Start
// calls Disconnect before it installs.
bool LVADServer::Connect(const char* driverName) {
  Disconnect();
  int id = LXPCClientManager::Create(this);
  // The id must be stored before the first SendAndWait, which addresses its message through
  // clientId.
  clientId = id;
  if (!LXPCClientManager::Connect(id, kLVADHelperServiceName, kLVADServiceConnection, true)) return false;
  LXPCClientManager::AddKeys(id, arVADHelperTxKeys, false);
  LXPCClientManager::AddKeys(id, arVADHelperRxKeys, true);
  mxpc::Object* endpoint = LXPCClientManager::CreateEndPoint(id, kLVADEndPointConnectionName, kLVADEndPointConnection);
  if (!endpoint) return false;
  // The message carries the endpoint as a plain number, so this reference is held until the wait
  // is over and released on both outcomes.
  bool registered = SendAndWait(kLVADNewEndpoint, reinterpret_cast<intptr_t>(endpoint));
  mxpc::Release(endpoint);
  if (!registered) return false;
  std::string driver = LVADGetBuiltInDriverPath(driverName);
  if (!PathExists(driver)) return false;
  // The path too travels as a pointer; the local string outlives the call because SendAndWait
  // returns only after the reply, an error or the timeout.
  return SendAndWait(kLVADLoadDriver, reinterpret_cast<intptr_t>(driver.c_str()));
}

void LVADServer::EvReplyReceived(long, const LXPCData* elements, unsigned long count) {
  // Only the two known reply names wake the waiting step; other elements are passed over. A value
  // other than 0 means the helper agreed.
  for (unsigned long i = 0; i < count; i++)
    if (strcmp(elements[i].name, kLVADNewEndpointReply) == 0 || strcmp(elements[i].name, kLVADLoadDriverReply) == 0) {
      lastReply = elements[i].value != 0;
      replySignal.Signal();
    }
}

void LVADServer::EvConnectionError(long, LXPCErrorType) {
  // A waiting step ends at once; it counts as not answered.
  lastReply = false;
  replySignal.Signal();
}

void LVADServer::EvMessageReceived(long, long, const LXPCData* elements, unsigned long count) {
  // One message may hold several elements, handled in order. Sound goes into the ring; a volume
  // change of the virtual device is passed on to the real playback device and to the settings.
  for (unsigned long i = 0; i < count; i++) {
    const LXPCData& e = elements[i];
    if (strcmp(e.name, kLVADAudioData) == 0) {
      const auto* samples = reinterpret_cast<const float*>(static_cast<intptr_t>(e.value));
      if (!samples || e.length % (sizeof(float) * channels) != 0) {
        LLogWriteError("virtual device: a sound message of a broken size was dropped");
        std::lock_guard<std::recursive_mutex> lock(ringLock);
        dropped += static_cast<int64_t>(e.length / (sizeof(float) * channels));
        continue;
      }
      // The length is in bytes and WriteAudio counts single samples: 4096 bytes are 1024 samples,
      // or 512 stereo frames.
      WriteAudio(samples, static_cast<int64_t>(e.length / sizeof(float)));
    } else if (strcmp(e.name, kLVADVolumeChanged) == 0) {
      double volume = std::clamp(e.doubleValue, 0.0, 1.0);
      LSoundPlayDevice device(DeviceIndex(ReadDeviceSetting("Player", "Device")), 0, 1);
      device.SetMute(false);
      device.SetVolumeScalar(volume);
      char text[32];
      // The setting holds whole tenths, cut and not rounded: 0.55 is stored as 5. The device
      // itself gets the exact value.
      snprintf(text, sizeof(text), "%d", static_cast<int>(volume * 10));
      if (!LUserSettingSetString("Player", "Volume", text)) LLogWriteError("virtual device: cannot store the volume");
    }
  }
}

// Appends interleaved samples and never waits for the reader: when the ring is full the oldest
// sound gives way, and the loss is counted in frames in dropped. An incomplete frame at the end of
// the input is cut off, so the channels do not change places.
void LVADServer::WriteAudio(const float* samples, int64_t count) {
  if (!samples || count <= 0 || channels == 0) return;
  std::lock_guard<std::recursive_mutex> lock(ringLock);
  count -= count % channels;
  if (count > kLVADRingCapacity) {
    // Only the newest ring-full is kept.
    dropped += (count - kLVADRingCapacity) / channels;
    samples += count - kLVADRingCapacity;
    count = kLVADRingCapacity;
  }
  // The number of samples that do not fit. With room for 10, 8 filled and 4 arriving, over is 2:
  // the read position moves on by 2 and filled drops to 6 before the 4 are added.
  int64_t over = filled + count - kLVADRingCapacity;
  if (over > 0) {
    // The oldest whole frames make room.
    readIndex = (readIndex + over) % kLVADRingCapacity;
    filled -= over;
    dropped += over / channels;
  }
  int64_t writeIndex = (readIndex + filled) % kLVADRingCapacity;
  // The copy is split where the ring ends. With a capacity of 10 and a write position of 8, 5
  // samples go as 2 at the end and 3 at the start; when nothing wraps, the second copy has length
  // 0.
  int64_t first = std::min(count, kLVADRingCapacity - writeIndex);
  memcpy(ring.get() + writeIndex, samples, static_cast<size_t>(first) * sizeof(float));
  memcpy(ring.get(), samples + first, static_cast<size_t>(count - first) * sizeof(float));
  filled += count;
}

// Takes up to framesWanted frames out of the ring and returns how many it took, 0 when none wait.
// It does not block. The caller's buffer must hold framesWanted times the server's channels, not
// those the caller expects.
int64_t LVADServer::ReadAudio(LVADAudioBlock& block, float* samples) {
  std::lock_guard<std::recursive_mutex> lock(ringLock);
  // The format is filled in even when no frame is returned, so the caller can compare it with its
  // own.
  block.sampleRate = sampleRate;
  block.channels = channels;
  block.bitsPerSample = 32;
  block.reserved = 0;
  if (channels == 0 || !samples || block.framesWanted <= 0) return 0;
  int64_t n = std::min(filled, block.framesWanted * channels);
  int64_t first = std::min(n, kLVADRingCapacity - readIndex);
  memcpy(samples, ring.get() + readIndex, static_cast<size_t>(first) * sizeof(float));
  memcpy(samples + first, ring.get(), static_cast<size_t>(n - first) * sizeof(float));
  readIndex = (readIndex + n) % kLVADRingCapacity;
  filled -= n;
  return n / channels;
}

int64_t LVADServer::GetAvailableFrames() {
  std::lock_guard<std::recursive_mutex> lock(ringLock);
  return channels ? filled / channels : 0;
}

int64_t LVADServer::GetDroppedFrames() {
  std::lock_guard<std::recursive_mutex> lock(ringLock);
  return dropped;
}

bool LVADServer::StartWithoutProgress(const char* driverName) {
  LProcessInterfaceVoid progress;
  return Start(progress, driverName);
}

// Returns true when the virtual device is the default output, but also when the job asks to stop,
// so a caller that allows stopping has to check for that itself. False comes with an error in the
// job or from the installation.
bool LVADServer::Start(LProcessInterface& progress, const char* driverName) {
  // A connection that still works is kept, so a repeated Start does not make the driver connect
  // anew.
  if (!clientId || !LXPCClientManager::IsConnectionValid(clientId, kLVADHelperServiceName, kLVADServiceConnection)) {
    if (!Connect(driverName)) {
      Disconnect();
      // The helper did not answer, so the installation is forced even if its files look complete.
      if (!InstallVirtualAudioDevice(progress, true)) return false;
      if (!Connect(driverName)) {
        progress.SetError("The virtual audio device's helper does not answer.");
        return false;
      }
    }
  }
  if (progress.IsToStop()) return true;
  // Each round looks for the device afresh, since the audio host may still be loading the driver.
  // Only the waits are counted: 200 rounds of 100 ms reach the limit of 20000, and the time spent
  // in the device calls comes on top.
  for (unsigned elapsed = 0;;) {
    int virtualIndex = LSoundPlayDevice::FindDevice(kLVADDeviceName);
    if (virtualIndex > 0) {
      LSoundPlayDevice real = LSoundPlayDevice::Resolve(LSoundPlayDevice(0, 0, 1));
      // When the virtual device is already the default, the system can no longer tell which output
      // came before. The stored one is used then, next the built-in device, and -1 when there is
      // neither.
      if (real.index == virtualIndex) {
        int stored = DeviceIndex(ReadDeviceSetting("Audio", "OutputDefault"));
        char builtIn[1024] = {};
        if (stored > 0 && stored != virtualIndex) {
          real.index = stored;
        } else if (LSoundPlayDevice::GetBuiltInDeviceUID(builtIn)) {
          real.index = LSoundPlayDevice::FindDevice(builtIn);
        } else {
          real.index = -1;
        }
      }
      char uid[1024] = {};
      // Without a real device the uid stays empty, and the settings below are left as they are
      // instead of losing the last known output.
      if (real.index > 0) LSoundPlayDevice::GetDeviceUID(real.index, uid);
      if (uid[0] && !LUserSettingSetString("Audio", "OutputDefault", uid))
        LLogWriteError("virtual device: cannot store the previous output");
      // The switch comes after the previous output has been stored; a process ending between the
      // two steps still leaves the way back in the settings.
      LSoundPlayDevice(virtualIndex, 0, 1).SetAsSystemDefault();
      int player = DeviceIndex(ReadDeviceSetting("Player", "Device"));
      // A player set to the virtual device would feed its own output back into the sound being
      // captured, so it is moved to the real device. A valid choice of another device is kept.
      if ((player <= 0 || player == virtualIndex) && uid[0] && !LUserSettingSetString("Player", "Device", uid))
        LLogWriteError("virtual device: cannot store the playback device");
      // The stored tenths become a scalar: the default of 7 gives 0.7. The virtual and the
      // playback device get the same value, so the two volumes agree.
      double volume = LUserSettingGetInt("Player", "Volume", 7) / 10.0;
      LSoundPlayDevice(virtualIndex, 0, 1).SetVolumeScalar(volume);
      int playback = DeviceIndex(ReadDeviceSetting("Player", "Device"));
      if (playback > 0 && playback != virtualIndex) {
        LSoundPlayDevice(playback, 0, 1).SetMute(false);
        LSoundPlayDevice(playback, 0, 1).SetVolumeScalar(volume);
      }
      // The switch is checked by device id; if it has not taken effect, the whole round is
      // repeated after the wait.
      if (LSoundPlayDevice::GetDefaultOutputDeviceID() == LSoundPlayDevice::GetAudioDeviceID(virtualIndex))
        return true;
    }
    if (progress.ProcessWait(100) == 1) return true;
    elapsed += 100;
    progress.SetProgress(elapsed / 20000.0);
    if (elapsed >= 20000) {
      progress.SetError("Waiting for automatic driver loading timed out!\nRestart your computer to load the driver");
      return false;
    }
  }
}

// ---- the sound source ----

LVADSoundSource::LVADSoundSource(int rate, uchar ch, LVADServer* s, uint32_t tick)
    : LSoundSourceBase(rate, ch, kLSoundUnknownPeak),
      server(s),
      capacity(static_cast<int64_t>(GetSampleRate()) * GetChannels() * 4),
      tolerance(static_cast<int64_t>(GetSampleRate() * 0.05)),
      startTick(tick) {
  // The ring holds four seconds of samples, 352800 for stereo at 44100 Hz, and the tolerance is 50
  // ms, 2205 frames at that rate.
  ring.reset(new float[capacity]);
  block.reset(new float[kLSoundBlockFrames * GetChannels()]);
  // What waits already is old: the recording starts with fresh sound.
  if (!server) return;
  for (;;) {
    LVADAudioBlock header;
    header.framesWanted = kLSoundBlockFrames;
    // Sized by the server's channel count, since ReadAudio delivers that format even when this
    // source was made for another.
    std::vector<float> scratch(static_cast<size_t>(kLSoundBlockFrames) * std::max<int>(server->channels, 1));
    if (server->ReadAudio(header, scratch.data()) <= 0) break;
    // Sound in another format is only noted here; Create looks at the flag and makes the source
    // again.
    if (header.sampleRate != GetSampleRate() || header.channels != GetChannels()) server->formatMismatch = 1;
  }
}

// The source may come back in the server's format instead of the one asked for, so callers take
// rate and channels from the source. A mismatch shows here only if sound was waiting; otherwise
// Pull finds it later.
LSoundSource LVADSoundSource::Create(int rate, uchar channels, LVADServer* server, uint32_t startTick) {
  LSoundSource source(new LVADSoundSource(rate, channels, server, startTick));
  if (server && server->formatMismatch) {
    server->formatMismatch = 0;
    source = new LVADSoundSource(server->sampleRate, server->channels, server, startTick);
  }
  return source;
}

// The source works with a plain pointer to the server; the shared one is stored in it as keeper,
// so the link lives at least as long as the recording.
LSoundSource LVADSoundSource::Create(int rate, uchar channels, std::shared_ptr<LVADServer> server, uint32_t startTick) {
  LSoundSource source = Create(rate, channels, server.get(), startTick);
  static_cast<LVADSoundSource*>(source.Get())->keeper = std::move(server);
  return source;
}

// Compares the frames the clock calls for with those read, buffered and waiting, and leaves the
// difference in framesBehind for Read. After 2000 ms at 44100 Hz 88200 are expected; with 80000 at
// hand the gap of 8200 exceeds 2205, so 88200 is returned and Read makes up the difference with
// silence.
int64_t LVADSoundSource::GetLength() {
  const uint32_t elapsed = LVADGetTickCount() - startTick;
  const int64_t expected = static_cast<int64_t>(elapsed) * GetSampleRate() / 1000;
  const int64_t waiting = server ? server->GetAvailableFrames() : 0;
  const int64_t length = position + filled / GetChannels() + waiting;
  framesBehind = expected - length;
  return framesBehind > tolerance ? expected : length;
}

// Empties the link into the source's own ring. False means only that the format no longer matches;
// having no server or no new sound is true.
bool LVADSoundSource::Pull() {
  if (!server) return true;
  const int64_t ch = GetChannels();
  for (;;) {
    LVADAudioBlock header;
    header.framesWanted = kLSoundBlockFrames;
    // Checked before reading because block is sized for this source's channels; a server with more
    // of them would write past its end.
    if (server->channels != ch) {
      server->formatMismatch = 1;
      return false;
    }
    int64_t frames = server->ReadAudio(header, block.get());
    if (frames <= 0) return true;
    if (header.sampleRate != GetSampleRate() || header.channels != ch) {
      server->formatMismatch = 1;
      return false;
    }
    const int64_t n = frames * ch;
    if (n > FreeSamples()) continue;  // no room for the block: dropped whole
    int64_t writeIndex = (readIndex + filled) % capacity;
    int64_t first = std::min(n, capacity - writeIndex);
    memcpy(ring.get() + writeIndex, block.get(), static_cast<size_t>(first) * sizeof(float));
    memcpy(ring.get(), block.get() + first, static_cast<size_t>(n - first) * sizeof(float));
    filled += n;
  }
}

void LVADSoundSource::Read(float* buffer, int64_t frames) {
  const int64_t ch = GetChannels();
  const int64_t wanted = frames * ch;
  // After a format change the caller gets silence and the position stays where it is;
  // formatMismatch tells the owner why.
  if (!Pull()) {
    memset(buffer, 0, static_cast<size_t>(wanted) * sizeof(float));
    return;
  }
  // Fills the gap GetLength measured, so later sound keeps its place in time. The zeros go behind
  // what is buffered: 8200 stereo frames become 16400 zero samples, and framesBehind drops to 0 so
  // the gap is not filled twice.
  if (framesBehind > tolerance) {
    int64_t zeros = framesBehind * ch;
    // A gap larger than the free room discards the buffered sound and is filled only as far as
    // that room went, in whole frames. The rest stays in framesBehind.
    if (zeros > FreeSamples()) {
      zeros = FreeSamples() - FreeSamples() % ch;
      readIndex = (readIndex + filled) % capacity;
      filled = 0;
    }
    for (int64_t i = 0; i < zeros; i++) ring[(readIndex + filled + i) % capacity] = 0.0f;
    filled += zeros;
    framesBehind -= zeros / ch;
  }
  // A read is served whole or not at all: with too little buffered the caller gets silence, the
  // samples wait for the next read, and the position still advances.
  if (filled >= wanted) {
    int64_t first = std::min(wanted, capacity - readIndex);
    memcpy(buffer, ring.get() + readIndex, static_cast<size_t>(first) * sizeof(float));
    memcpy(buffer + first, ring.get(), static_cast<size_t>(wanted - first) * sizeof(float));
    readIndex = (readIndex + wanted) % capacity;
    filled -= wanted;
  } else {
    memset(buffer, 0, static_cast<size_t>(wanted) * sizeof(float));
  }
  position += frames;
}

// ---- installation ----

std::string LVADGetBuiltInDriverPath(const char* driverName) {
  // An environment variable that is empty counts as unset here, as in the path functions below.
  const char* folder = getenv("MOVRA_PLUGINS_DIR");
  std::string plugins;
  if (folder && *folder) {
    plugins = folder;
  } else {
    char program[4096] = {};
    LFile::GetProgramFolderApp(program);
    plugins = LVADJoinPath(program, "PlugIns");
  }
  return LVADJoinPath(plugins, driverName ? driverName : kLVADDriverBundleName);
}

std::string LVADGetBuiltInHelperPath() {
  const char* path = getenv("MOVRA_HELPER_PROGRAM");
  if (path && *path) return path;
  char program[4096] = {};
  LFile::GetProgramFolderApp(program);
  return LVADJoinPath(program, "MovraVadHelper");
}

std::string LVADGetHelperUnitPath() {
  const char* path = getenv("MOVRA_HELPER_UNIT_PATH");
  return path && *path ? path : "/etc/systemd/system/movra-vad-helper.service";
}

std::string LVADGetInstalledHelperPath() {
  const char* path = getenv("MOVRA_HELPER_TOOL_PATH");
  return path && *path ? path : "/usr/local/libexec/movra/MovraVadHelper";
}

namespace {

// Whether the service manager knows the helper's service (a unit file
// removed without a reload is still known).
bool IsHelperServiceKnown() {
  LStringLongTemplate<char> out;
  const char* query[] = {"systemctl", "show", "--property=LoadState", "--value", kLVADHelperUnitName, nullptr};
  // If the query itself fails, the service counts as unknown, which makes the helper due for
  // installation.
  if (LRunCommandCaptureOutput(out, query) != 0) return false;
  std::string state = out.GetText() ? out.GetText() : "";
  while (!state.empty() && (state.back() == '\n' || state.back() == ' ')) state.pop_back();
  return !state.empty() && state != "not-found";
}

// The SHA-256 of a file (empty when it cannot be read), remembered while
// the file keeps its identity, size and time.
std::string FileDigest(const std::string& path) {
  struct Known {
    dev_t device;
    ino_t inode;
    off_t size;
    // The time of the last status change, which also moves when the content is written. Unlike the
    // modification time, it cannot be set back by a program that copies file times.
    timespec changed;
    std::string digest;
  };
  static std::mutex mutex;
  static std::map<std::string, Known> known;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  // The checks use the open descriptor, so the identity stored with the digest belongs to the very
  // file that is read, even if the path is replaced meanwhile.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    return "";
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = known.find(path);
    if (it != known.end() && it->second.device == st.st_dev && it->second.inode == st.st_ino &&
        it->second.size == st.st_size && it->second.changed.tv_sec == st.st_ctim.tv_sec &&
        it->second.changed.tv_nsec == st.st_ctim.tv_nsec) {
      close(fd);
      return it->second.digest;
    }
  }
  // The lock is not held while hashing, so a large file does not block other callers. Two threads
  // may hash the same file at once; the later one just stores its result over the first.
  LSha256State state;
  std::vector<char> buffer(1 << 16);
  ssize_t n;
  while ((n = read(fd, buffer.data(), buffer.size())) > 0) state.Add(buffer.data(), static_cast<size_t>(n));
  close(fd);
  // A read that broke off yields no digest and is not remembered, so the next call tries again.
  if (n < 0) return "";
  const std::string digest = state.FinishHex();
  std::lock_guard<std::mutex> lock(mutex);
  known[path] = Known{st.st_dev, st.st_ino, st.st_size, st.st_ctim, digest};
  return digest;
}

// An installed driver whose library is not the one the application ships
// (another version of the application installed it). The helper installs
// only the library it was built with, so such a driver calls for the
// helper of this application.
bool IsOtherDriverInstalled() {
  const std::string shipped = LVADJoinPath(LVADGetBuiltInDriverPath(nullptr), kLVADDriverLibraryPath);
  const std::string installed = LVADJoinPath(LVADGetInstalledDriverPath(), kLVADDriverLibraryPath);
  if (!PathExists(shipped) || !PathExists(LVADGetInstalledDriverPath())) return false;
  // A driver folder without a readable library gives an empty digest, which differs from that of a
  // readable shipped one and so counts as another driver.
  return FileDigest(shipped) != FileDigest(installed);
}

}  // namespace

bool IsVirtualAudioHelperUpdateNeeded() {
  // The cheap file checks come first; the service query starts a program and the comparison may
  // hash two libraries, so they run only if the files are there.
  return !PathExists(LVADGetInstalledHelperPath()) || !PathExists(LVADGetHelperUnitPath()) || !IsHelperServiceKnown() ||
         IsOtherDriverInstalled();
}

bool IsVirtualAudioDeviceInstalled() {
  // Files alone are not enough: the audio host must also have loaded the driver, which shows in
  // the device being found.
  return PathExists(LVADGetInstalledDriverPath()) && PathExists(LVADGetInstalledHelperPath()) &&
         PathExists(LVADGetHelperUnitPath()) && !IsOtherDriverInstalled() &&
         LSoundPlayDevice::FindDevice(kLVADDeviceName) > 0;
}

namespace {

// Removes what is installed, then installs the helper service with
// administrator rights; false with the reason in the job's error.
bool InstallHelperService(LProcessInterface& progress) {
  char pkexec[260] = {};
  LWhich(pkexec, "pkexec");
  if (!pkexec[0]) {
    progress.SetError("not available");
    return false;
  }
  // pkexec runs the helper as root by its name: the name must lead, from
  // "/", only through folders that nobody but root can change.
  const std::string helper = LVADGetBuiltInHelperPath();
  std::string why;
  // Opened only to have the path checked; the descriptor is closed right after, and pkexec gets
  // the path by name.
  const int checked = LOpenSecurePath(helper.c_str(), 0, false, why);
  if (checked < 0) {
    progress.SetError(("The helper service is installed only from a folder that only the administrator can "
                       "change: " +
                       why)
                          .c_str());
    return false;
  }
  close(checked);
  // A helper installed again starts from nothing: the old service, its
  // program and the driver it installed go first.
  if (UninstallVirtualAudioDevice(progress) == 1) {
    progress.SetError("The installation was not authorised.");
    return false;
  }
  progress.SetProgress(0.5);
  // Only a dismissed prompt stopped the installation above. A removal that failed in part, result
  // 2, does not: the new helper is installed all the same.
  const char* argv[] = {pkexec, helper.c_str(), "--install-service", nullptr};
  int exitCode = -1;
  if (!LRunProcess(argv, &exitCode)) {
    // 126 and 127: the user refused or pkexec could not ask.
    progress.SetError(exitCode == 126 || exitCode == 127 ? "The installation was not authorised."
                                                         : "The helper service could not be installed.");
    return false;
  }
  return true;
}

}  // namespace

// Installs only what is missing: an outdated helper is replaced, an absent driver is fetched
// through it, and a complete installation returns at once unless force is set. The final restart
// of the audio host reports to a job of its own, so a host that is not running does not count as a
// failure.
bool InstallVirtualAudioDevice(LProcessInterface& progress, bool force) {
  const bool helperOutdated = force || IsVirtualAudioHelperUpdateNeeded();
  if (!helperOutdated && IsVirtualAudioDeviceInstalled()) return true;
  if (helperOutdated && !InstallHelperService(progress)) return false;
  progress.SetProgress(0.75);
  // The driver is copied by the helper (as root) from the bundle the
  // application offers it.
  if (!PathExists(LVADGetInstalledDriverPath())) {
    // A service that has just been started may not listen yet.
    LVADServer offer;
    bool offered = offer.Connect(kLVADDriverBundleName);
    // Up to five more tries with 500 ms before each, so 2.5 s of pauses in all plus the replies'
    // waiting times. A stop request during a pause ends the tries.
    for (int attempt = 0; !offered && attempt < 5 && !progress.ProcessWait(500); attempt++)
      offered = offer.Connect(kLVADDriverBundleName);
    // The helper's reply is not taken alone: the driver must really be in place.
    if (!offered || !PathExists(LVADGetInstalledDriverPath())) {
      progress.SetError("The virtual audio driver could not be installed.");
      return false;
    }
  }
  progress.SetProgress(1.0);
  // A host that is not running yet loads the new driver when it starts.
  LProcessInterfaceVoid quiet;
  (void)RestartCoreAudio(quiet);
  return true;
}

namespace {

// One administrator step of the removal: 0 done, 1 dismissed, 2 failed
// (the reason in the job's error).
int RunRemovalStep(LProcessInterface& progress, const char* const* argv) {
  int status = -1;
  const int result = LAuthorizationExecute(argv, true, "Uninstall Virtual Audio Device", &status);
  // The result tells whether the command could be run with authorisation, the status how it ended;
  // only 0 in both is done. A command that ran and failed gives a text such as "/bin/rm -f: exit
  // status 1".
  if (result == 1) return 1;
  if (result == 0 && status == 0) return 0;
  std::string text = std::string(argv[0]) + " " + (argv[1] ? argv[1] : "") + ": ";
  text += result != 0 ? LAuthorizationGetLastError() : "exit status " + std::to_string(status);
  progress.SetError(text.c_str());
  return 2;
}

}  // namespace

// Returns 0 when done or nothing was installed, 1 when a prompt was dismissed and 2 when a step
// failed. A failed step does not stop the later ones, so as much as possible is removed. The
// service goes first, so that the helper is stopped before its files are deleted.
int UninstallVirtualAudioDevice(LProcessInterface& progress) {
  const std::string driver = LVADGetInstalledDriverPath();
  const std::string tool = LVADGetInstalledHelperPath();
  const std::string unit = LVADGetHelperUnitPath();
  const bool hasDriver = PathExists(driver), hasTool = PathExists(tool), hasUnit = PathExists(unit);
  const bool hasJob = IsHelperServiceKnown();
  if (!hasJob && !hasDriver && !hasTool && !hasUnit) return 0;

  int result = 0;
  // Each step reports 1 when the prompt was dismissed: nothing after it runs.
  auto step = [&](const char* const* argv) {
    const int r = RunRemovalStep(progress, argv);
    // Once set, 2 stays: a later step that succeeds does not hide the failure.
    if (r == 2) result = 2;
    return r;
  };
  if (hasJob) {
    const char* disable[] = {"systemctl", "disable", "--now", kLVADHelperUnitName, nullptr};
    int status = -1;
    const int r = LAuthorizationExecute(disable, true, "Uninstall Virtual Audio Device", &status);
    if (r == 1) return 1;
    if (r != 0 || status != 0) {
      // Disabling can fail where stopping still works, for instance when the unit file is gone.
      // Its failure is therefore not reported; only that of the stop counts.
      const char* stop[] = {"systemctl", "stop", kLVADHelperUnitName, nullptr};
      if (step(stop) == 1) return 1;
    }
  }
  if (hasDriver) {
    // The driver is a folder and needs -r, the two below are single files. The -- keeps a path
    // from being read as an option.
    const char* removeDriver[] = {"/bin/rm", "-rf", "--", driver.c_str(), nullptr};
    if (step(removeDriver) == 1) return 1;
  }
  if (hasTool) {
    const char* removeTool[] = {"/bin/rm", "-f", "--", tool.c_str(), nullptr};
    if (step(removeTool) == 1) return 1;
  }
  if (hasUnit) {
    const char* removeUnit[] = {"/bin/rm", "-f", "--", unit.c_str(), nullptr};
    if (step(removeUnit) == 1) return 1;
  }
  // A host that is not running has nothing loaded to let go of.
  LVADStartJob restart;
  if (!RestartCoreAudio(restart)) LLogWrite("virtual device: after the removal: ", restart.error.c_str());
  return result;
}

int UninstallVirtualAudioDeviceAsAdministrator() {
  LVADStartJob job;
  const int result = UninstallVirtualAudioDevice(job);
  if (result == 2) LLogWrite("virtual device: the removal failed: ", job.error.c_str());
  return result;
}

// Takes the process id from the host's pid file, checks it and sends SIGHUP. True means only that
// the signal was sent; the device comes back some time later, so callers that need it have to wait
// for it.
bool RestartCoreAudio(LProcessInterface& progress) {
  // Only from the private run-time folder: in a shared one another user
  // could write the file and choose the process that is signalled.
  const std::string path = LVADGetAudioHostPidPath();
  if (path.empty()) {
    progress.SetError("No private runtime folder: the audio host cannot be found.");
    return false;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    progress.SetError("The audio host is not running.");
    return false;
  }
  // A host holds the file's lock while it runs; a free lock is a stale file.
  bool running = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  char text[32] = {};
  // One byte less than the buffer is read, so the zeroed text always ends in a 0 for atoi.
  ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
  close(fd);
  pid_t pid = n > 0 ? static_cast<pid_t>(atoi(text)) : 0;
  struct stat st;
  std::string proc = "/proc/" + std::to_string(pid);
  // Text that is no number gives 0, and kill with 0 or a negative id would signal whole process
  // groups, so ids below 1 are refused. The process must also exist and belong to this user, since
  // an old id may have been given to another program.
  if (!running || pid < 1 || stat(proc.c_str(), &st) != 0 || st.st_uid != geteuid()) {
    progress.SetError("The audio host is not running.");
    return false;
  }
  if (kill(pid, SIGHUP) != 0) {
    progress.SetError("The audio host could not be restarted.");
    return false;
  }
  return true;
}

bool LVADRestoreDefaultOutput() {
  int index = DeviceIndex(ReadDeviceSetting("Audio", "OutputDefault"));
  if (index <= 0) return false;
  LSoundPlayDevice(index, 0, 1).SetAsSystemDefault();
  // Success is judged by the default output the system now reports, not by the call having been
  // made.
  return LSoundPlayDevice::GetDefaultOutputDeviceID() == LSoundPlayDevice::GetAudioDeviceID(index);
}

// A failed start gives a null source carrying the open error, so the caller gets a source object
// in either case.
LSoundSource LVADOpenRecordingSound() {
  auto server = std::make_shared<LVADServer>();
  LVADStartJob job;
  if (!server->Start(job, kLVADDriverBundleName)) {
    LLogWrite("virtual device: the link did not start: ", job.error.empty() ? "no reason" : job.error.c_str());
    return LSoundSourceNull::Create(LSoundErrorOpen);
  }
  // Copied out first: the arguments of a call have no fixed order, and the pointer may already be
  // moved from when the format is read.
  const int rate = server->sampleRate;
  const uchar channels = server->channels;
  return LVADSoundSource::Create(rate, channels, std::move(server), LVADGetTickCount());
}
