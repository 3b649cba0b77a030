// Sound input and output devices: the sound server's sources and sinks,
// enumerated afresh on every call. A device's UID is its server name, its
// name the server's description, its id the server's object index.
#pragma once

#include <cstdint>

constexpr int kLSoundDeviceTextSize = 260;

// The text that stands for output index 0 wherever a device is named by text.
extern const char kLSoundDefaultPlaybackDeviceName[];

// ---- input devices ----

struct LSoundInputDeviceRecord {
  LSoundInputDeviceRecord* next = nullptr;
  uint32_t deviceId = 0;
  char uid[kLSoundDeviceTextSize] = {};
  char name[kLSoundDeviceTextSize] = {};
};

struct LSoundInputChannelRecord {
  LSoundInputChannelRecord* next = nullptr;
  int channel = 0;  // 0-based within its buffer
  char name[kLSoundDeviceTextSize] = {};
};

void LSoundInputDeviceListDeleteAll(LSoundInputDeviceRecord* list);
void LSoundInputChannelListDeleteAll(LSoundInputChannelRecord* list);

// The shown name of channel (0-based) of a buffer of channelCount channels
// whose element name is elementName (null or empty when unnamed): "Default"
// or "Channel %d" unnamed, the name or "%s (Channel %d)" named.
void LSoundInputChannelName(char* out, int size, const char* elementName, int channel, int channelCount);

class LSoundInputDevice {
public:
  // Appends one record per input device (monitors of outputs are not
  // inputs) in the server's order; answers the count, 0 when the server
  // cannot be read.
  static int Enumerate(LSoundInputDeviceRecord** list);
  // Exact (case-sensitive) match of UID or name; false for an empty text.
  static bool FindByName(const char* text, int* index, uint32_t* deviceId);
  static bool GetByIndex(int index, uint32_t* deviceId, char* uid, char* name);
  static bool GetById(uint32_t deviceId, int* index, char* uid, char* name);
  static int GetCount();
  static bool GetDefault(int* index, char* uid);
  static int EnumerateChannels(uint32_t deviceId, LSoundInputChannelRecord** list);
  static int GetChannelCount(int index);
};

// The rate choice: the first range whose minimum (truncated) is at least
// wanted, else the last range's minimum; current when that is 0 or there
// are no ranges; wanted when current is 0. ranges holds count pairs of
// minimum and maximum.
int LSoundChooseRate(int current, int wanted, const double* ranges, int count);

class LSoundInputSelection {
public:
  LSoundInputSelection() = default;
  LSoundInputSelection(const char* deviceText, int channel);

  bool GetDeviceName(char* name) const;
  int GetNominalRate() const;
  int ChooseRate(int wanted) const;
  // The server fixes a source's rate: the current rate is answered.
  int SetNominalRate(int rate) const;

  int device = -1;
  int channel = 0;
  bool allChannels = false;
};

// ---- output devices ----

struct LSoundOutputDeviceRecord {
  LSoundOutputDeviceRecord* next = nullptr;
  uint32_t deviceId = 0;
  char uid[kLSoundDeviceTextSize] = {};
  char name[kLSoundDeviceTextSize] = {};
};

void LSoundDeviceListDeleteAll(LSoundOutputDeviceRecord* list);

// A level in whole decibels: 127 is full volume, -127 silence.
typedef signed char LSoundDeviceDB;

class LSoundPlayDevice {
public:
  LSoundPlayDevice() = default;
  LSoundPlayDevice(int index_, int left, int right) : index(index_), leftChannel(left), rightChannel(right) {}

  static int EnumerateDevices(LSoundOutputDeviceRecord** list);
  // Records + 1 (the default entry).
  static int GetDeviceCount();
  // 0 for "Default Playback Device" and for names not found; case ignored.
  static int FindDevice(const char* text);
  static int IndexOfDeviceId(int64_t deviceId);
  // Index 0: the current default output; -1 when out of range or unknown.
  static int64_t GetAudioDeviceID(int index);
  static int64_t GetDefaultOutputDeviceID();
  static void GetDeviceUID(int index, char* out);
  static LSoundPlayDevice Resolve(const LSoundPlayDevice& device);
  static bool GetBuiltInDeviceUID(char* out);

  void SetAsSystemDefault() const;
  void SetVolumeScalar(double v) const;
  void SetVolumeDB(LSoundDeviceDB v) const;
  LSoundDeviceDB GetVolumeDB() const;
  void SetMute(bool flag) const;

  // The scale of SetVolumeDB and GetVolumeDB.
  static double ScalarFromDB(int v);
  static LSoundDeviceDB DBFromScalar(double s);

  bool operator==(const LSoundPlayDevice& o) const {
    return index == o.index && leftChannel == o.leftChannel && rightChannel == o.rightChannel;
  }

  int index = 0;
  int leftChannel = 0;
  int rightChannel = 0;
};
