// Input and output devices over the sound server's sources and sinks.
#include "media/sound/sound_device.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/sys/pulse/pulse.h"

const char kLSoundDefaultPlaybackDeviceName[] = "Default Playback Device";

namespace {

// A null out is skipped, which lets callers leave out results they don't want. Otherwise out must
// hold kLSoundDeviceTextSize bytes: longer text is cut to 259 characters and terminated, and a
// null text becomes an empty one.
void CopyText(char* out, const char* text) {
  if (!out) return;
  snprintf(out, kLSoundDeviceTextSize, "%s", text ? text : "");
}

// Input devices: sources that are not monitors of sinks.
bool ListInputs(std::vector<LPulseDeviceInfo>& out) {
  std::vector<LPulseDeviceInfo> all;
  // The result of the read is kept apart from the list: counting callers answer 0 on failure,
  // while the lookups ignore it and search whatever list they got.
  bool ok = LPulseListSources(all);
  out.clear();
  for (const LPulseDeviceInfo& info : all)
    if (!info.isMonitor) out.push_back(info);
  return ok;
}

// Lookups count only records with a UID (a server name is never empty, but
// the rule is kept).
const LPulseDeviceInfo* InputAt(const std::vector<LPulseDeviceInfo>& list, int index) {
  if (index < 0) return nullptr;
  // The position counts named records alone, and FindByName and GetById must count the same way
  // for their indices to work here. With names "a", "" and "b", index 1 is "b". The pointer
  // returned points into list, so it lasts no longer than the caller's vector.
  int n = 0;
  for (const LPulseDeviceInfo& info : list) {
    if (!info.name[0]) continue;
    if (n == index) return &info;
    n++;
  }
  return nullptr;
}

// Output indices start at 1 because 0 stands for the default: index 1 is the first named sink, and
// 0 or a negative index finds nothing.
const LPulseDeviceInfo* OutputAt(const std::vector<LPulseDeviceInfo>& list, int index) {
  return index >= 1 ? InputAt(list, index - 1) : nullptr;
}

// The sink that an output index names (index 0: the server's default).
bool SinkOfIndex(int index, LPulseDeviceInfo* out) {
  std::vector<LPulseDeviceInfo> sinks;
  if (!LPulseListSinks(sinks)) return false;
  // The server gives its default by name, so the record has to be searched for in the list just
  // read. A default that isn't listed counts as a failure, and out is written on success alone.
  if (index == 0) {
    char name[kLPulseNameSize];
    if (!LPulseGetDefaultSink(name, sizeof name)) return false;
    for (const LPulseDeviceInfo& info : sinks)
      if (strcmp(info.name, name) == 0) {
        *out = info;
        return true;
      }
    return false;
  }
  const LPulseDeviceInfo* info = OutputAt(sinks, index);
  if (!info) return false;
  *out = *info;
  return true;
}

constexpr double kVolumeFloor = 4.466835921509635e-7;  // 10^(-127/20)
constexpr double kVolumeRange = 2238721.1385678914;    // 10^(127/20)

}  // namespace

// ---- input devices ----

void LSoundInputDeviceListDeleteAll(LSoundInputDeviceRecord* list) {
  while (list) {
    // The link must be read before the delete, since the record that holds it is then gone. A null
    // list is simply an empty loop.
    LSoundInputDeviceRecord* next = list->next;
    delete list;
    list = next;
  }
}

void LSoundInputChannelListDeleteAll(LSoundInputChannelRecord* list) {
  while (list) {
    LSoundInputChannelRecord* next = list->next;
    delete list;
    list = next;
  }
}

void LSoundInputChannelName(char* out, int size, const char* elementName, int channel, int channelCount) {
  // Without room for even the terminator, out is left untouched; from size 1 up, snprintf cuts the
  // text to fit and terminates it.
  if (size <= 0) return;
  bool named = elementName && *elementName;
  if (!named) {
    if (channelCount == 1)
      snprintf(out, static_cast<size_t>(size), "Default");
    else
      snprintf(out, static_cast<size_t>(size), "Channel %d", channel + 1);
  } else if (channelCount == 1) {
    snprintf(out, static_cast<size_t>(size), "%s", elementName);
  } else {
    // The channel is counted from 0 but shown from 1: "Front Left" as channel 0 of 2 reads "Front
    // Left (Channel 1)".
    snprintf(out, static_cast<size_t>(size), "%s (Channel %d)", elementName, channel + 1);
  }
}

int LSoundInputDevice::Enumerate(LSoundInputDeviceRecord** list) {
  std::vector<LPulseDeviceInfo> inputs;
  bool ok = ListInputs(inputs);
  // Walks to the null link at the end of what the caller already has, so *list must be null or a
  // valid list on entry. New records go after the old ones, belong to the caller and are freed
  // with LSoundInputDeviceListDeleteAll.
  LSoundInputDeviceRecord** tail = list;
  while (*tail) tail = &(*tail)->next;
  int count = 0;
  for (const LPulseDeviceInfo& info : inputs) {
    LSoundInputDeviceRecord* record = new LSoundInputDeviceRecord;
    record->deviceId = info.index;
    CopyText(record->uid, info.name);
    CopyText(record->name, info.description);
    *tail = record;
    tail = &record->next;
    count++;
  }
  return ok ? count : 0;
}

bool LSoundInputDevice::FindByName(const char* text, int* index, uint32_t* deviceId) {
  if (!text || !*text) return false;
  std::vector<LPulseDeviceInfo> inputs;
  ListInputs(inputs);
  int n = 0;
  for (const LPulseDeviceInfo& info : inputs) {
    if (!info.name[0]) continue;
    // UID and description are tried together on each record, so the first record in server order
    // that matches either one wins. The outputs are written on a match alone.
    if (strcmp(info.name, text) == 0 || strcmp(info.description, text) == 0) {
      if (index) *index = n;
      if (deviceId) *deviceId = info.index;
      return true;
    }
    n++;
  }
  return false;
}

bool LSoundInputDevice::GetByIndex(int index, uint32_t* deviceId, char* uid, char* name) {
  std::vector<LPulseDeviceInfo> inputs;
  ListInputs(inputs);
  // Any of the three outputs may be null. When the index names no input, they all keep their old
  // contents.
  const LPulseDeviceInfo* info = InputAt(inputs, index);
  if (!info) return false;
  if (deviceId) *deviceId = info->index;
  CopyText(uid, info->name);
  CopyText(name, info->description);
  return true;
}

bool LSoundInputDevice::GetById(uint32_t deviceId, int* index, char* uid, char* name) {
  std::vector<LPulseDeviceInfo> inputs;
  ListInputs(inputs);
  int n = 0;
  for (const LPulseDeviceInfo& info : inputs) {
    if (!info.name[0]) continue;
    if (info.index == deviceId) {
      if (index) *index = n;
      CopyText(uid, info.name);
      CopyText(name, info.description);
      return true;
    }
    n++;
  }
  return false;
}

int LSoundInputDevice::GetCount() {
  std::vector<LPulseDeviceInfo> inputs;
  return ListInputs(inputs) ? static_cast<int>(inputs.size()) : 0;
}

bool LSoundInputDevice::GetDefault(int* index, char* uid) {
  // Emptied first so that each failure below leaves an empty text rather than an old one. A
  // monitor set as the default source is not in the input list, so its name isn't found there.
  CopyText(uid, "");
  char name[kLPulseNameSize];
  if (!LPulseGetDefaultSource(name, sizeof name)) return false;
  int found = -1;
  if (!FindByName(name, &found, nullptr)) return false;
  if (index) *index = found;
  CopyText(uid, name);
  return true;
}

int LSoundInputDevice::EnumerateChannels(uint32_t deviceId, LSoundInputChannelRecord** list) {
  std::vector<LPulseDeviceInfo> inputs;
  ListInputs(inputs);
  // As in Enumerate, channels are appended to the caller's list. An id that matches no input adds
  // nothing and gives 0.
  LSoundInputChannelRecord** tail = list;
  while (*tail) tail = &(*tail)->next;
  int count = 0;
  for (const LPulseDeviceInfo& info : inputs) {
    if (info.index != deviceId) continue;
    // One buffer holding every channel of the source.
    for (int c = 0; c < info.channels && c < kLPulseMaxChannels; c++) {
      LSoundInputChannelRecord* record = new LSoundInputChannelRecord;
      record->channel = c;
      // The name is built with the source's full channel count, which decides whether the channel
      // number is shown, even where the loop stops at kLPulseMaxChannels.
      LSoundInputChannelName(record->name, sizeof record->name, info.channelNames[c], c, info.channels);
      *tail = record;
      tail = &record->next;
      count++;
    }
    break;
  }
  return count;
}

int LSoundInputDevice::GetChannelCount(int index) {
  std::vector<LPulseDeviceInfo> inputs;
  ListInputs(inputs);
  const LPulseDeviceInfo* info = InputAt(inputs, index);
  return info ? info->channels : 0;
}

int LSoundChooseRate(int current, int wanted, const double* ranges, int count) {
  // Tested before the ranges, so an unknown current rate gives wanted even when ranges are
  // present.
  if (current == 0) return wanted;
  if (!ranges || count < 1) return current;
  int chosen = 0;
  bool found = false;
  for (int i = 0; i < count; i++) {
    // Pairs lie flat in the array, so the minimum of range i is at 2 * i and the maximum is not
    // consulted. With minima 8000, 44100 and 48000, a wanted 44100 takes the second. The order of
    // the ranges matters, as the first that reaches wanted ends the search.
    int minimum = static_cast<int>(ranges[2 * i]);
    if (minimum >= wanted) {
      chosen = minimum;
      found = true;
      break;
    }
  }
  // No minimum reaches wanted: with minima 8000 and 32000, a wanted 44100 gives 32000.
  if (!found) chosen = static_cast<int>(ranges[2 * (count - 1)]);
  return chosen != 0 ? chosen : current;
}

LSoundInputSelection::LSoundInputSelection(const char* deviceText, int channel_) {
  int index = -1;
  uint32_t deviceId = 0;
  if (!LSoundInputDevice::FindByName(deviceText, &index, &deviceId)) index = -1;
  device = index;
  channel = 0;
  int channelCount = 0;
  if (device >= 0) {
    LSoundInputChannelRecord* list = nullptr;
    channelCount = LSoundInputDevice::EnumerateChannels(deviceId, &list);
    int n = 0;
    for (LSoundInputChannelRecord* r = list; r; r = r->next, n++)
      if (n == channel_ && r->name[0]) channel = channel_;
    LSoundInputChannelListDeleteAll(list);
  }
  // Channel 0 of a source with several channels means all of them, whether it was asked for or is
  // the fallback for a bad request. A mono source or a missing device leaves this false.
  allChannels = channel == 0 && channelCount > 1;
}

bool LSoundInputSelection::GetDeviceName(char* name) const {
  return LSoundInputDevice::GetByIndex(device, nullptr, nullptr, name);
}

int LSoundInputSelection::GetNominalRate() const {
  std::vector<LPulseDeviceInfo> inputs;
  ListInputs(inputs);
  // The stored index is looked up in a list read on this call; -1, the value for a device not
  // found, gives a rate of 0.
  const LPulseDeviceInfo* info = InputAt(inputs, device);
  return info ? info->rate : 0;
}

// With no ranges to pass, the result is the source's own rate, or wanted when there is no device
// and the nominal rate is 0.
int LSoundInputSelection::ChooseRate(int wanted) const {
  // The server offers no list of rates for a source.
  return LSoundChooseRate(GetNominalRate(), wanted, nullptr, 0);
}

int LSoundInputSelection::SetNominalRate(int) const { return GetNominalRate(); }

// ---- output devices ----

void LSoundDeviceListDeleteAll(LSoundOutputDeviceRecord* list) {
  while (list) {
    LSoundOutputDeviceRecord* next = list->next;
    delete list;
    list = next;
  }
}

int LSoundPlayDevice::EnumerateDevices(LSoundOutputDeviceRecord** list) {
  std::vector<LPulseDeviceInfo> sinks;
  LPulseListSinks(sinks);
  LSoundOutputDeviceRecord** tail = list;
  while (*tail) tail = &(*tail)->next;
  int count = 0;
  for (const LPulseDeviceInfo& info : sinks) {
    LSoundOutputDeviceRecord* record = new LSoundOutputDeviceRecord;
    record->deviceId = info.index;
    CopyText(record->uid, info.name);
    CopyText(record->name, info.description);
    *tail = record;
    tail = &record->next;
    count++;
  }
  return count;
}

int LSoundPlayDevice::GetDeviceCount() {
  std::vector<LPulseDeviceInfo> sinks;
  LPulseListSinks(sinks);
  return static_cast<int>(sinks.size()) + 1;
}

int LSoundPlayDevice::FindDevice(const char* text) {
  // The default's text is matched in exact case. Another casing goes on to the search and still
  // gives 0 unless a sink bears that name.
  if (!text || !*text || strcmp(text, kLSoundDefaultPlaybackDeviceName) == 0) return 0;
  std::vector<LPulseDeviceInfo> sinks;
  LPulseListSinks(sinks);
  int n = 1;
  for (const LPulseDeviceInfo& info : sinks) {
    if (!info.name[0]) continue;
    if (strcasecmp(info.name, text) == 0 || strcasecmp(info.description, text) == 0) return n;
    n++;
  }
  return 0;
}

int LSoundPlayDevice::IndexOfDeviceId(int64_t deviceId) {
  std::vector<LPulseDeviceInfo> sinks;
  LPulseListSinks(sinks);
  int n = 1;
  for (const LPulseDeviceInfo& info : sinks) {
    if (!info.name[0]) continue;
    // Compared in 64 bits so that -1, the answer for no device, stays outside the range of the
    // unsigned 32-bit ids.
    if (static_cast<int64_t>(info.index) == deviceId) return n;
    n++;
  }
  return 0;
}

int64_t LSoundPlayDevice::GetAudioDeviceID(int index) {
  LPulseDeviceInfo info;
  if (index < 0 || !SinkOfIndex(index, &info)) return -1;
  return info.index;
}

int64_t LSoundPlayDevice::GetDefaultOutputDeviceID() { return GetAudioDeviceID(0); }

void LSoundPlayDevice::GetDeviceUID(int index, char* out) {
  // Index 0 gives the fixed text and not the present sink's name, so that passing the text to
  // FindDevice leads back to index 0, which goes on following the server's default.
  if (index == 0) {
    CopyText(out, kLSoundDefaultPlaybackDeviceName);
    return;
  }
  LPulseDeviceInfo info;
  CopyText(out, index > 0 && SinkOfIndex(index, &info) ? info.name : "");
}

LSoundPlayDevice LSoundPlayDevice::Resolve(const LSoundPlayDevice& device) {
  // Turns index 0 into the index of the sink that is the default now and keeps the channel pair:
  // (0, 0, 1) becomes (2, 0, 1) when the second sink is the default. Other devices come back
  // unchanged. Without a default the index is -1, which the volume and mute calls ignore.
  LSoundPlayDevice resolved = device;
  if (device.index == 0) {
    int64_t id = GetDefaultOutputDeviceID();
    if (id < 0)
      resolved = LSoundPlayDevice(-1, 0, 0);
    else
      resolved.index = IndexOfDeviceId(id);
  }
  return resolved;
}

bool LSoundPlayDevice::GetBuiltInDeviceUID(char* out) {
  CopyText(out, "");
  std::vector<LPulseDeviceInfo> sinks;
  LPulseListSinks(sinks);
  for (const LPulseDeviceInfo& info : sinks)
    if (info.isBuiltIn) {
      CopyText(out, info.name);
      return true;
    }
  return false;
}

void LSoundPlayDevice::SetAsSystemDefault() const {
  // Index 0 already is the default. A negative index needs no test of its own, because SinkOfIndex
  // finds no sink for it.
  if (index == 0) return;
  LPulseDeviceInfo info;
  if (SinkOfIndex(index, &info) && !LPulseSetDefaultSink(info.name))
    fprintf(stderr, "The sound server did not make %s the default output\n", info.name);
}

void LSoundPlayDevice::SetVolumeScalar(double v) const {
  LPulseDeviceInfo info;
  if (index < 0 || !SinkOfIndex(index, &info)) return;
  // Comparisons with NaN are false, so the negated form catches it where v < 0 would let it
  // through.
  if (!(v > 0)) v = 0;  // NaN too
  if (v > 1) v = 1;
  if (!LPulseSetSinkVolumeAll(info.name, v)) fprintf(stderr, "The sound server refused the volume of %s\n", info.name);
}

// Maps decibels to a linear scalar, with -127 at 0 and 127 at 1 to within rounding. For 121,
// 10^(121/20) is about 1122018, which divided by the range gives about 0.501.
double LSoundPlayDevice::ScalarFromDB(int v) { return (std::pow(10.0, v / 20.0) - kVolumeFloor) / kVolumeRange; }

LSoundDeviceDB LSoundPlayDevice::DBFromScalar(double s) {
  double c = s * kVolumeRange + kVolumeFloor;
  // Guards the logarithm: a negative or NaN scalar ends here as silence. Scalar 0 passes, as c is
  // then the floor, and comes out as -127 below.
  if (!(c > 0)) return -127;
  double d = 20.0 * std::log10(c);
  // Rounds to the nearest whole decibel, halves away from zero: 0.5 gives about 120.98 and so 121.
  d = d < 0 ? std::ceil(d - 0.5) : std::floor(d + 0.5);
  // The limits come before the cast because a signed char ends at 127; scalar 2 gives about 133.
  if (d > 127) d = 127;
  if (d <= -127) return -127;
  return static_cast<LSoundDeviceDB>(d);
}

void LSoundPlayDevice::SetVolumeDB(LSoundDeviceDB v) const {
  LPulseDeviceInfo info;
  if (index < 0 || !SinkOfIndex(index, &info) || info.channels < 1) return;
  double s = ScalarFromDB(v);
  // Names channels 0 and 1 alone, or just channel 0 on a mono sink, whereas SetVolumeScalar
  // addresses the sink as a whole.
  int channels[2] = {0, 1};
  double values[2] = {s, s};
  if (!LPulseSetSinkVolumeChannels(info.name, channels, values, info.channels >= 2 ? 2 : 1))
    fprintf(stderr, "The sound server refused the volume of %s\n", info.name);
}

LSoundDeviceDB LSoundPlayDevice::GetVolumeDB() const {
  LPulseDeviceInfo info;
  if (index < 0 || !SinkOfIndex(index, &info)) return 0;
  std::vector<double> volumes;
  // A sink whose volume can't be read reports silence, while an index without a sink reports 0.
  // Channel 0 speaks for the whole sink.
  if (!LPulseGetSinkVolume(info.name, volumes) || volumes.empty()) return -127;
  return DBFromScalar(volumes[0]);
}

void LSoundPlayDevice::SetMute(bool flag) const {
  LPulseDeviceInfo info;
  if (index < 0 || !SinkOfIndex(index, &info)) return;
  if (!LPulseSetSinkMute(info.name, flag)) fprintf(stderr, "The sound server refused to mute %s\n", info.name);
}
