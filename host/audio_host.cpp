/*
 * Carries sound played into a null sink to a driver library loaded at run time, and answers the
 * driver's calls back to the host. Start builds the chain step by step, from the library to the
 * recording of the sink's monitor, and Stop takes it down starting with the recording. In between,
 * Capture hands recorded blocks to the driver, while the owner calls PassVolumeAndMute repeatedly.
 * The static service functions reach their LAudioHost through the context pointer; the storage
 * ones share a text file guarded by storageMutex.
 */
#include "host/audio_host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "platform/sys/pulse/pulse.h"

namespace {

// The sink and its recording share this rate. Start writes the channel count into the sink's
// arguments as a literal 2, which has to change together with kHostChannels.
constexpr int kHostRate = 44100;
constexpr int kHostChannels = 2;
constexpr const char* kLibraryInBundle = "Contents/Linux/MovraVirtualAudioDevice.so";

// The storage file: one "key=type:value" line per key.
std::map<std::string, LStorageValue> ReadStorage(const std::string& path) {
  std::map<std::string, LStorageValue> values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t equal = line.find('=');
    // In mute=b:1 the equals sign is at 4, the type letter at 5 and the number starts at 7.
    // Shorter lines are skipped, so the pointer below goes no further than the terminating zero.
    if (equal == std::string::npos || equal + 2 >= line.size()) continue;
    LStorageValue v{line[equal + 1] == 'b' ? kLStorageBool : kLStorageNumber, 0};
    v.value = strtoll(line.c_str() + equal + 3, nullptr, 10);
    values[line.substr(0, equal)] = v;
  }
  return values;
}

// Writes a complete new file beside the old one and renames it into place, so a failed write
// leaves the previous storage as it was.
bool WriteStorage(const std::string& path, const std::map<std::string, LStorageValue>& values) {
  std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const auto& [key, v] : values)
      out << key << '=' << (v.type == kLStorageBool ? 'b' : 'n') << ':' << v.value << '\n';
    // Buffered output may report an error only once it is flushed, so this comes before the check.
    // The end of the block closes the file before the rename.
    out.flush();
    if (!out) return false;
  }
  return rename(temporary.c_str(), path.c_str()) == 0;
}

LAudioHost* Self(const LAudioServerPlugInHostInterface* host) { return static_cast<LAudioHost*>(host->context); }

}  // namespace

// The driver gets plain function pointers, and context leads them back to this object, so it must
// stay at its address.
LAudioHost::LAudioHost() {
  hostInterface.PropertiesChanged = PropertiesChanged;
  hostInterface.CopyFromStorage = CopyFromStorage;
  hostInterface.WriteToStorage = WriteToStorage;
  hostInterface.DeleteFromStorage = DeleteFromStorage;
  hostInterface.RequestDeviceConfigurationChange = RequestDeviceConfigurationChange;
  hostInterface.context = this;
}

LAudioHost::~LAudioHost() { Stop(); }

bool LAudioHost::Start(const std::string& bundlePath, const std::string& sink, const std::string& storage) {
  storagePath = storage;
  sinkName = sink;
  std::string libraryPath = bundlePath + "/" + kLibraryInBundle;
  library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    error = "cannot load " + libraryPath + ": " + (why ? why : "?");
    return false;
  }
  auto factory = reinterpret_cast<LAudioPlugInFactory>(dlsym(library, kLAudioPlugInFactoryName));
  void* made = factory ? factory(nullptr, kLAudioServerPlugInTypeUUID) : nullptr;
  void* asked = nullptr;
  if (!made || (**static_cast<LAudioServerPlugInDriverRef>(made))
                       .QueryInterface(made, kLAudioServerPlugInDriverInterfaceUUID, &asked) != kLAudioNoError) {
    error = "the library offers no driver";
    Stop();
    return false;
  }
  // Set before Initialize: a callback made during it can then use driver, and Stop can release a
  // driver that failed to initialise.
  driver = static_cast<LAudioServerPlugInDriverRef>(asked);
  if ((*driver)->Initialize(driver, &hostInterface) != kLAudioNoError) {
    error = "the driver did not initialise";
    Stop();
    return false;
  }
  char* name = nullptr;
  uint32_t size = 0;
  LAudioObjectPropertyAddress address{LFourCC("lnam"), kLScopeGlobal, 0};
  std::string description = "Movra Virtual Device";
  if ((*driver)->GetPropertyData(driver, 3, getpid(), &address, 0, nullptr, 8, &size, &name) == kLAudioNoError &&
      name) {
    description = name;
    free(name);
  }
  // The sound server takes the description quoted; a quote inside would
  // end it early, so none is passed.
  for (char& c : description)
    if (c == '"' || c == '\'' || c == '\\') c = ' ';
  std::string arguments = "sink_name=" + sinkName + " format=float32le channels=2 rate=" +
                          std::to_string(kHostRate) + " sink_properties=\"device.description='" + description + "'\"";
  sinkModule = LPulseLoadModule("module-null-sink", arguments.c_str());
  if (sinkModule < 0) {
    error = "the sound server did not make the sink " + sinkName;
    Stop();
    return false;
  }
  if ((*driver)->StartIO(driver, 3, 0) != kLAudioNoError) {
    error = "the driver did not start IO";
    Stop();
    return false;
  }
  // Set once StartIO has succeeded, so that Stop calls StopIO only for IO that runs. Recording
  // opens afterwards, when the driver is ready for frames.
  ioStarted = true;
  if (!OpenRecord(kHostRate)) {
    error = "cannot record the sink's monitor";
    Stop();
    return false;
  }
  PassVolumeAndMute();
  return true;
}

bool LAudioHost::OpenRecord(int rate) {
  delete record;
  record = new LPulseRecord();
  // PulseAudio names a sink's monitor source after the sink, so the sink movra_virtual_device is
  // recorded from movra_virtual_device.monitor.
  std::string monitor = sinkName + ".monitor";
  return record->Open(monitor.c_str(), rate, kHostChannels, Capture, this);
}

// Works from any stage Start reached: the steps test their own fields and reset them, so the
// destructor can call it again after a failed Start. The recording goes first because its callback
// uses driver; the driver is released after its IO has stopped.
void LAudioHost::Stop() {
  delete record;
  record = nullptr;
  if (driver && ioStarted) (*driver)->StopIO(driver, 3, 0);
  ioStarted = false;
  if (sinkModule >= 0) (void)LPulseUnloadModule(sinkModule);  // gone with the server otherwise
  sinkModule = -1;
  if (driver) (*driver)->Release(driver);
  driver = nullptr;
  // The library stays loaded: its threads may still be finishing.
  library = nullptr;
}

// frameCount counts frames and not samples: 441 frames of two channels are 882 floats to copy.
void LAudioHost::Capture(void* user, const float* frames, size_t frameCount) {
  auto* self = static_cast<LAudioHost*>(user);
  LAudioServerPlugInDriverRef driver = self->driver;
  if (!driver || !frames || frameCount == 0) return;
  // The driver forwards the mix as it is; it gets its own writable copy.
  std::vector<float> mix(frames, frames + frameCount * kHostChannels);
  (*driver)->DoIOOperation(driver, 3, 8, 0, kLIOOperationWriteMix, static_cast<uint32_t>(frameCount), nullptr,
                           mix.data(), nullptr);
}

bool LAudioHost::SetDriverProperty(LAudioObjectID object, uint32_t selector, const void* data, uint32_t size) {
  LAudioObjectPropertyAddress address{selector, kLScopeGlobal, 0};
  return (*driver)->SetPropertyData(driver, object, getpid(), &address, 0, nullptr, size, data) == kLAudioNoError;
}

// Sends on what differs from the last values. Both begin at -1, which no reading can equal, so a
// new host passes on its first successful reading.
void LAudioHost::PassVolumeAndMute() {
  if (!driver) return;
  std::vector<double> channels;
  if (LPulseGetSinkVolume(sinkName.c_str(), channels) && !channels.empty()) {
    // The driver gets one volume for all channels, the loudest: 0.4 and 0.7 give 0.7.
    // Amplification is cut to 1.0, so a move from 1.3 to 1.2 sends nothing.
    double v = 0;
    for (double c : channels) v = std::max(v, c);
    if (v > 1.0) v = 1.0;
    if (v != lastVolume) {
      lastVolume = v;
      float scalar = static_cast<float>(v);
      SetDriverProperty(9, LFourCC("lcsv"), &scalar, 4);
    }
  }
  bool mute = false;
  if (LPulseGetSinkMute(sinkName.c_str(), &mute) && static_cast<int>(mute) != lastMute) {
    lastMute = mute ? 1 : 0;
    uint32_t value = mute ? 1 : 0;
    SetDriverProperty(10, LFourCC("bcvl"), &value, 4);
  }
}

// Accepted without effect: the host reads the device name once, in Start, and volume and mute go
// from the sink to the driver, not back.
LOSStatus LAudioHost::PropertiesChanged(const LAudioServerPlugInHostInterface*, LAudioObjectID, uint32_t,
                                        const LAudioObjectPropertyAddress*) {
  return kLAudioNoError;
}

LOSStatus LAudioHost::CopyFromStorage(const LAudioServerPlugInHostInterface* host, const char* key,
                                      LStorageValue* out) {
  LAudioHost* self = Self(host);
  std::lock_guard<std::mutex> lock(self->storageMutex);
  if (self->storagePath.empty() || !key || !out) return kLAudioUnspecifiedError;
  auto values = ReadStorage(self->storagePath);
  auto it = values.find(key);
  if (it == values.end()) return kLAudioUnknownPropertyError;
  *out = it->second;
  return kLAudioNoError;
}

LOSStatus LAudioHost::WriteToStorage(const LAudioServerPlugInHostInterface* host, const char* key,
                                     const LStorageValue* value) {
  LAudioHost* self = Self(host);
  // Held over the whole read, change and write; otherwise two overlapping calls could each write
  // back a map without the other's key.
  std::lock_guard<std::mutex> lock(self->storageMutex);
  // Such keys would not survive the line format: key a=b with the number 1 would be written as
  // a=b=n:1 and read back as key a of type bool.
  if (self->storagePath.empty() || !key || !*key || strchr(key, '\n') || strchr(key, '=') || !value)
    return kLAudioUnspecifiedError;
  auto values = ReadStorage(self->storagePath);
  values[key] = *value;
  return WriteStorage(self->storagePath, values) ? kLAudioNoError : kLAudioUnspecifiedError;
}

LOSStatus LAudioHost::DeleteFromStorage(const LAudioServerPlugInHostInterface* host, const char* key) {
  LAudioHost* self = Self(host);
  std::lock_guard<std::mutex> lock(self->storageMutex);
  if (self->storagePath.empty() || !key) return kLAudioUnspecifiedError;
  auto values = ReadStorage(self->storagePath);
  // Erasing a key that is not stored still succeeds, and the file is written again.
  values.erase(key);
  return WriteStorage(self->storagePath, values) ? kLAudioNoError : kLAudioUnspecifiedError;
}

LOSStatus LAudioHost::RequestDeviceConfigurationChange(const LAudioServerPlugInHostInterface* host,
                                                       LAudioObjectID device, uint64_t action, void* info) {
  // The change is performed at once. The sink and its monitor keep their
  // rate: the device's listeners read what the sound server gives them.
  LAudioHost* self = Self(host);
  if (!self->driver) return kLAudioUnspecifiedError;
  return (*self->driver)->PerformDeviceConfigurationChange(self->driver, device, action, info);
}
