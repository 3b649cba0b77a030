// The interface between an audio server (here the audio host) and a driver
// library it loads: the driver's table of 22 operations, the host's table
// of services, and the plain records properties travel in. Plain C types
// only, so that a host built apart from the driver can load it.
#pragma once

#include <sys/types.h>

#include <cstdint>

// Zero is success and every failure code is non-zero, so callers can test a status with a plain
// if.
typedef int32_t LOSStatus;
typedef uint32_t LAudioObjectID;

// Four-character codes, first character in the high byte.
constexpr uint32_t LFourCC(const char (&c)[5]) {
  // The reference to a five-element array makes the compiler reject text that isn't exactly four
  // characters plus the terminator, which is why a short code carries its padding space, as in
  // "uid ". Going through unsigned char keeps a character above 0x7F from sign-extending over the
  // others. "glob" gives 0x676C6F62.
  return (static_cast<uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(c[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(c[3]));
}

enum : LOSStatus {
  kLAudioNoError = 0,
  kLAudioBadObjectError = static_cast<LOSStatus>(LFourCC("!obj")),
  kLAudioIllegalOperationError = static_cast<LOSStatus>(LFourCC("nope")),
  kLAudioUnknownPropertyError = static_cast<LOSStatus>(LFourCC("who?")),
  kLAudioBadPropertySizeError = static_cast<LOSStatus>(LFourCC("!siz")),
  kLAudioUnsupportedFormatError = static_cast<LOSStatus>(LFourCC("!dat")),
  kLAudioUnsupportedOperationError = static_cast<LOSStatus>(LFourCC("unop")),
  kLAudioUnspecifiedError = static_cast<LOSStatus>(LFourCC("what")),
  // The top bit is set, so as a signed 32-bit value this is -2147483644. Test for failure with !=
  // 0, not with > 0.
  kLAudioNoInterfaceError = static_cast<LOSStatus>(0x80000004u),
};

constexpr uint32_t kLScopeGlobal = LFourCC("glob");
constexpr uint32_t kLScopeInput = LFourCC("inpt");
constexpr uint32_t kLScopeOutput = LFourCC("outp");
constexpr uint32_t kLScopePlayThrough = LFourCC("ptru");
constexpr uint32_t kLIOOperationWriteMix = LFourCC("rite");
constexpr uint32_t kLIOOperationReadInput = LFourCC("read");

// Three 32-bit fields without padding, 12 bytes, so an array of them can be handed over as a
// pointer and a count.
struct LAudioObjectPropertyAddress {
  uint32_t selector;
  uint32_t scope;
  uint32_t element;
};

// 40 bytes.
struct LAudioStreamBasicDescription {
  double sampleRate;
  uint32_t formatID;
  uint32_t formatFlags;
  // For uncompressed audio the sizes depend on each other: bytesPerFrame is channelsPerFrame *
  // bitsPerChannel / 8, and bytesPerPacket is framesPerPacket * bytesPerFrame. Two channels of 32
  // bits give 8 and, with one frame per packet, 8 again.
  uint32_t bytesPerPacket;
  uint32_t framesPerPacket;
  uint32_t bytesPerFrame;
  uint32_t channelsPerFrame;
  uint32_t bitsPerChannel;
  // Fills the record to 8 + 8 * 4 = 40 bytes explicitly, so no hidden tail padding is left.
  uint32_t reserved;
};

// Equal minimum and maximum describe a single allowed value.
struct LAudioValueRange {
  double minimum;
  double maximum;
};

// 56 bytes.
struct LAudioStreamRangedDescription {
  LAudioStreamBasicDescription format;
  LAudioValueRange sampleRateRange;
};

struct LAudioChannelDescription {
  uint32_t label;
  uint32_t flags;
  float coordinates[3];
};

// A stereo layout: 52 bytes.
struct LAudioChannelLayoutStereo {
  uint32_t tag;
  uint32_t bitmap;
  // Number of descriptions in use. The total size is 3 * 4 + 2 * 20 = 52 bytes.
  uint32_t count;
  LAudioChannelDescription descriptions[2];
};

struct LAudioServerPlugInCustomPropertyInfo {
  uint32_t selector;
  uint32_t dataType;
  uint32_t qualifierType;
};

// A value the host keeps for the driver across loads.
enum : int32_t { kLStorageNone = 0, kLStorageBool = 1, kLStorageNumber = 2 };
// The type decides how value is read; a bool is kept as 0 or 1 in the same 64-bit field.
struct LStorageValue {
  int32_t type;
  int64_t value;
};

// Text values (names, UIDs, URLs) travel as a char* that the reader owns
// and frees with free(); a qualifier or set value of text type is a
// const char* that stays the caller's.
struct LAudioServerPlugInHostInterface {
  // The addresses belong to the driver and last only for the call, so a host that needs them later
  // must copy them.
  LOSStatus (*PropertiesChanged)(const LAudioServerPlugInHostInterface* host, LAudioObjectID object, uint32_t count,
                                 const LAudioObjectPropertyAddress* addresses);
  // The driver looks at out only when the call returns kLAudioNoError, and then picks the reading
  // by its type.
  LOSStatus (*CopyFromStorage)(const LAudioServerPlugInHostInterface* host, const char* key, LStorageValue* out);
  LOSStatus (*WriteToStorage)(const LAudioServerPlugInHostInterface* host, const char* key,
                              const LStorageValue* value);
  LOSStatus (*DeleteFromStorage)(const LAudioServerPlugInHostInterface* host, const char* key);
  // The action number is the driver's own. The host hands it back through
  // PerformDeviceConfigurationChange when the change may take effect; this driver puts the new
  // sample rate in it.
  LOSStatus (*RequestDeviceConfigurationChange)(const LAudioServerPlugInHostInterface* host, LAudioObjectID device,
                                                uint64_t action, void* info);
  void* context;  // the host's own
};

// Declared ahead because the driver reference is a pointer to a pointer to this table and appears
// in the table's own signatures. A host calls an operation as (*driver)->StartIO(driver, ...).
struct LAudioServerPlugInDriverInterface;
typedef LAudioServerPlugInDriverInterface** LAudioServerPlugInDriverRef;

// The order of the members is the binary contract between separately built host and driver. Moving
// or inserting one breaks each side that was not rebuilt, and the driver fills the table by
// position.
struct LAudioServerPlugInDriverInterface {
  void* reserved;
  // The array bound on uuid is not enforced by the language: the parameter is a plain pointer to
  // 16 bytes.
  LOSStatus (*QueryInterface)(void* driver, const uint8_t uuid[16], void** out);
  uint32_t (*AddRef)(void* driver);
  uint32_t (*Release)(void* driver);
  LOSStatus (*Initialize)(LAudioServerPlugInDriverRef driver, const LAudioServerPlugInHostInterface* host);
  LOSStatus (*CreateDevice)(LAudioServerPlugInDriverRef driver, const void* description, const void* clientInfo,
                            LAudioObjectID* outDevice);
  LOSStatus (*DestroyDevice)(LAudioServerPlugInDriverRef driver, LAudioObjectID device);
  LOSStatus (*AddDeviceClient)(LAudioServerPlugInDriverRef driver, LAudioObjectID device, const void* clientInfo);
  LOSStatus (*RemoveDeviceClient)(LAudioServerPlugInDriverRef driver, LAudioObjectID device, const void* clientInfo);
  LOSStatus (*PerformDeviceConfigurationChange)(LAudioServerPlugInDriverRef driver, LAudioObjectID device,
                                                uint64_t action, void* info);
  LOSStatus (*AbortDeviceConfigurationChange)(LAudioServerPlugInDriverRef driver, LAudioObjectID device,
                                              uint64_t action, void* info);
  bool (*HasProperty)(LAudioServerPlugInDriverRef driver, LAudioObjectID object, pid_t client,
                      const LAudioObjectPropertyAddress* address);
  LOSStatus (*IsPropertySettable)(LAudioServerPlugInDriverRef driver, LAudioObjectID object, pid_t client,
                                  const LAudioObjectPropertyAddress* address, bool* outSettable);
  LOSStatus (*GetPropertyDataSize)(LAudioServerPlugInDriverRef driver, LAudioObjectID object, pid_t client,
                                   const LAudioObjectPropertyAddress* address, uint32_t qualifierSize,
                                   const void* qualifier, uint32_t* outSize);
  // size is the room in outData and outSize receives the bytes written, which can be fewer. For
  // the volume conversions outData is also the input.
  LOSStatus (*GetPropertyData)(LAudioServerPlugInDriverRef driver, LAudioObjectID object, pid_t client,
                               const LAudioObjectPropertyAddress* address, uint32_t qualifierSize,
                               const void* qualifier, uint32_t size, uint32_t* outSize, void* outData);
  LOSStatus (*SetPropertyData)(LAudioServerPlugInDriverRef driver, LAudioObjectID object, pid_t client,
                               const LAudioObjectPropertyAddress* address, uint32_t qualifierSize,
                               const void* qualifier, uint32_t size, const void* data);
  // Starts and stops are counted, so each successful StartIO needs its own StopIO.
  LOSStatus (*StartIO)(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint32_t client);
  LOSStatus (*StopIO)(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint32_t client);
  // The sample time and host time form one pair: the frame position and the clock value at which
  // it falls.
  LOSStatus (*GetZeroTimeStamp)(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint32_t client,
                                double* outSampleTime, uint64_t* outHostTime, uint64_t* outSeed);
  LOSStatus (*WillDoIOOperation)(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint32_t client,
                                 uint32_t operation, bool* outWillDo, bool* outInPlace);
  LOSStatus (*BeginIOOperation)(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint32_t client,
                                uint32_t operation, uint32_t frames, const void* cycleInfo);
  LOSStatus (*DoIOOperation)(LAudioServerPlugInDriverRef driver, LAudioObjectID device, LAudioObjectID stream,
                             uint32_t client, uint32_t operation, uint32_t frames, const void* cycleInfo,
                             void* mainBuffer, void* secondaryBuffer);
  LOSStatus (*EndIOOperation)(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint32_t client,
                              uint32_t operation, uint32_t frames, const void* cycleInfo);
};

// The type the factory is asked for, and the two interfaces QueryInterface
// knows.
constexpr uint8_t kLAudioServerPlugInTypeUUID[16] = {0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A,
                                                     0xB9, 0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB};
constexpr uint8_t kLAudioServerPlugInDriverInterfaceUUID[16] = {0xEE, 0xA5, 0x77, 0x3D, 0xCC, 0x43, 0x49, 0xF1,
                                                                0x8E, 0x00, 0x8F, 0x96, 0xE7, 0xD2, 0x3B, 0x17};
constexpr uint8_t kLIUnknownUUID[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};

// The factory every driver library exports.
typedef void* (*LAudioPlugInFactory)(void* allocator, const uint8_t typeUUID[16]);
// The host looks the factory up by this text, so it has to match the exported function's name
// letter for letter.
constexpr const char* kLAudioPlugInFactoryName = "LVirtualAudioDevice_Create";
