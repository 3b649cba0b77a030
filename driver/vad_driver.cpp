/*
 * Implements a virtual stereo output device as a table of C functions over one process-wide state
 * record. A host gets the table from the factory, calls Initialize, then queries and sets
 * properties on a fixed set of objects. Reads go through Answer, whose Value the getters turn into
 * a size or bytes; writes change the state under stateMutex and notify the host after releasing
 * it. A new sample rate is only requested from the host and takes effect in
 * PerformDeviceConfigurationChange. During IO, GetZeroTimeStamp derives the device clock from an
 * anchor set by StartIO, and DoIOOperation forwards the mixed frames to the app link.
 */
#include "driver/vad_driver.h"

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/ipc/vad_link.h"
#include "driver/vad_plugin_client.h"

namespace {

// The single state behind every call. stateMutex covers the property values and counters; StartIO
// and GetZeroTimeStamp take ioMutex around the time stamp fields. StartIO takes ioMutex while
// holding stateMutex, so code that needs both must keep that order or risk a deadlock.
LVADDriverState gState;

// Declared ahead so that the table below can be filled before the definitions.
LOSStatus QueryInterface(void* driver, const uint8_t uuid[16], void** out);
uint32_t AddRef(void* driver);
uint32_t Release(void* driver);
LOSStatus Initialize(LAudioServerPlugInDriverRef driver, const LAudioServerPlugInHostInterface* host);
LOSStatus CreateDevice(LAudioServerPlugInDriverRef, const void*, const void*, LAudioObjectID*);
LOSStatus DestroyDevice(LAudioServerPlugInDriverRef, LAudioObjectID);
LOSStatus AddDeviceClient(LAudioServerPlugInDriverRef driver, LAudioObjectID device, const void*);
LOSStatus RemoveDeviceClient(LAudioServerPlugInDriverRef driver, LAudioObjectID device, const void*);
LOSStatus PerformDeviceConfigurationChange(LAudioServerPlugInDriverRef driver, LAudioObjectID device,
                                           uint64_t action, void*);
LOSStatus AbortDeviceConfigurationChange(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint64_t,
                                         void*);
bool HasProperty(LAudioServerPlugInDriverRef driver, LAudioObjectID object, pid_t,
                 const LAudioObjectPropertyAddress* address);
LOSStatus IsPropertySettable(LAudioServerPlugInDriverRef driver, LAudioObjectID object, pid_t,
                             const LAudioObjectPropertyAddress* address, bool* out);
LOSStatus GetPropertyDataSize(LAudioServerPlugInDriverRef driver, LAudioObjectID object, pid_t,
                              const LAudioObjectPropertyAddress* address, uint32_t qualifierSize,
                              const void* qualifier, uint32_t* out);
LOSStatus GetPropertyData(LAudioServerPlugInDriverRef driver, LAudioObjectID object, pid_t,
                          const LAudioObjectPropertyAddress* address, uint32_t qualifierSize, const void* qualifier,
                          uint32_t size, uint32_t* outSize, void* outData);
LOSStatus SetPropertyData(LAudioServerPlugInDriverRef driver, LAudioObjectID object, pid_t,
                          const LAudioObjectPropertyAddress* address, uint32_t qualifierSize, const void* qualifier,
                          uint32_t size, const void* data);
LOSStatus StartIO(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint32_t);
LOSStatus StopIO(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint32_t);
LOSStatus GetZeroTimeStamp(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint32_t, double* sampleTime,
                           uint64_t* hostTime, uint64_t* seed);
LOSStatus WillDoIOOperation(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint32_t, uint32_t operation,
                            bool* willDo, bool* inPlace);
LOSStatus BeginIOOperation(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint32_t, uint32_t, uint32_t,
                           const void*);
LOSStatus DoIOOperation(LAudioServerPlugInDriverRef driver, LAudioObjectID device, LAudioObjectID stream, uint32_t,
                        uint32_t operation, uint32_t frames, const void*, void* mainBuffer, void*);
LOSStatus EndIOOperation(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint32_t, uint32_t, uint32_t,
                         const void*);

// Filled by position, so the order must follow LAudioServerPlugInDriverInterface exactly.
// Neighbours such as AddRef and Release or StartIO and StopIO have the same signature, and the
// compiler would accept them swapped.
LAudioServerPlugInDriverInterface gInterface = {
    nullptr,          QueryInterface,    AddRef,          Release,          Initialize,
    CreateDevice,     DestroyDevice,     AddDeviceClient, RemoveDeviceClient, PerformDeviceConfigurationChange,
    AbortDeviceConfigurationChange,      HasProperty,     IsPropertySettable, GetPropertyDataSize,
    GetPropertyData,  SetPropertyData,   StartIO,         StopIO,           GetZeroTimeStamp,
    WillDoIOOperation, BeginIOOperation, DoIOOperation,   EndIOOperation,
};
LAudioServerPlugInDriverInterface* gInterfacePointer = &gInterface;
// The address of the pointer, not of the table, is the driver's identity: it is what the host
// receives and what it must pass back.
const LAudioServerPlugInDriverRef gDriverRef = &gInterfacePointer;

// Compares addresses without dereferencing, so a null or foreign pointer is simply refused.
bool IsDriver(const void* driver) { return driver == gDriverRef; }

// Host time is counted in nanoseconds, so this is nanoseconds per frame: about 22675.74 at 44100
// and 20833.33 at 48000.
double TicksPerFrame(double rate) { return 1e9 / rate; }

// Initialize reads the flag under this key and SetPropertyData writes it there. With a changed
// key, a value stored earlier is no longer found.
constexpr const char* kBoxAcquiredKey = "box acquired";
constexpr const char* kBundleIdentifier = "com.kovsoftware.driver.MovraVirtualAudioDevice";

// ---- life and configuration ----

LOSStatus QueryInterface(void* driver, const uint8_t uuid[16], void** out) {
  // Both accepted interface ids lead to the same reference, because the table begins with the
  // three basic operations. Each success adds a reference that the caller gives back with Release.
  if (!IsDriver(driver)) return kLAudioBadObjectError;
  if (!out || !uuid) return kLAudioIllegalOperationError;
  if (memcmp(uuid, kLIUnknownUUID, 16) != 0 && memcmp(uuid, kLAudioServerPlugInDriverInterfaceUUID, 16) != 0)
    return kLAudioNoInterfaceError;
  {
    std::lock_guard<std::mutex> lock(gState.stateMutex);
    // The count sticks at its maximum instead of wrapping to 0.
    if (gState.referenceCount != UINT32_MAX) gState.referenceCount++;
  }
  *out = gDriverRef;
  return kLAudioNoError;
}

uint32_t AddRef(void* driver) {
  // A foreign reference gets 0, the same number Release gives when the last reference goes.
  if (!IsDriver(driver)) return 0;
  std::lock_guard<std::mutex> lock(gState.stateMutex);
  if (gState.referenceCount != UINT32_MAX) gState.referenceCount++;
  return gState.referenceCount;
}

// The count stops at 0, so an extra Release does not wrap around. Nothing is freed at 0: the table
// and the state are static and stay usable.
uint32_t Release(void* driver) {
  if (!IsDriver(driver)) return 0;
  std::lock_guard<std::mutex> lock(gState.stateMutex);
  if (gState.referenceCount != 0) gState.referenceCount--;
  return gState.referenceCount;
}

LOSStatus Initialize(LAudioServerPlugInDriverRef driver, const LAudioServerPlugInHostInterface* host) {
  if (!IsDriver(driver)) return kLAudioBadObjectError;
  // Only the pointer is kept, so the host's table must stay valid for as long as the driver may
  // report to it. A null host is accepted; the later reports and requests are then skipped.
  gState.host = host;
  if (host && host->CopyFromStorage) {
    LStorageValue value{kLStorageNone, 0};
    // The host is called before the mutex is taken. When the read fails, boxAcquired keeps the
    // value it had.
    if (host->CopyFromStorage(host, kBoxAcquiredKey, &value) == kLAudioNoError) {
      std::lock_guard<std::mutex> lock(gState.stateMutex);
      if (value.type == kLStorageBool) gState.boxAcquired = value.value != 0;
      // A number counts by its low 32 bits, so 1 means acquired and 0 means not. A value of
      // another type is ignored.
      if (value.type == kLStorageNumber) gState.boxAcquired = static_cast<int32_t>(value.value) != 0;
    }
  }
  {
    std::lock_guard<std::mutex> lock(gState.stateMutex);
    // Only a missing name gets the default, so a second Initialize keeps a name set in between.
    // The copy comes from strdup because the name setter releases the old one with free().
    if (!gState.boxName) gState.boxName = strdup("Null Box");
    // Derived from sampleRate and used by the device clock, so it has to be recomputed wherever
    // the rate is assigned.
    gState.hostTicksPerFrame = TicksPerFrame(gState.sampleRate);
  }
  // Started last, with the state filled in and the mutex released.
  LVADPluginXPCClient::GetInstance()->Connect();
  return kLAudioNoError;
}

// The one device is fixed, so devices can be neither created nor destroyed through the table.
LOSStatus CreateDevice(LAudioServerPlugInDriverRef, const void*, const void*, LAudioObjectID*) {
  return kLAudioUnsupportedOperationError;
}
LOSStatus DestroyDevice(LAudioServerPlugInDriverRef, LAudioObjectID) { return kLAudioUnsupportedOperationError; }

// Clients are not recorded; the call only checks that it is meant for this driver and device.
LOSStatus AddDeviceClient(LAudioServerPlugInDriverRef driver, LAudioObjectID device, const void*) {
  if (!IsDriver(driver) || device != kLVADObjectDevice) return kLAudioBadObjectError;
  return kLAudioNoError;
}
LOSStatus RemoveDeviceClient(LAudioServerPlugInDriverRef driver, LAudioObjectID device, const void*) {
  if (!IsDriver(driver) || device != kLVADObjectDevice) return kLAudioBadObjectError;
  return kLAudioNoError;
}

// The second half of a rate change: RequestRateChange sends the rate as the action and the host
// brings it back here.
LOSStatus PerformDeviceConfigurationChange(LAudioServerPlugInDriverRef driver, LAudioObjectID device,
                                           uint64_t action, void*) {
  if (!IsDriver(driver) || device != kLVADObjectDevice) return kLAudioBadObjectError;
  // The action is the rate in whole hertz, and only the two supported rates pass.
  if (action != 44100 && action != 48000) return kLAudioBadObjectError;
  std::lock_guard<std::mutex> lock(gState.stateMutex);
  // Rate and ticks change under one lock. An action of 48000 stores 48000.0 and about 20833.33
  // ticks per frame.
  gState.sampleRate = static_cast<double>(action);
  gState.hostTicksPerFrame = TicksPerFrame(gState.sampleRate);
  return kLAudioNoError;
}

// There is nothing to undo, since the rate is left alone until the change is performed.
LOSStatus AbortDeviceConfigurationChange(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint64_t,
                                         void*) {
  if (!IsDriver(driver) || device != kLVADObjectDevice) return kLAudioBadObjectError;
  return kLAudioNoError;
}

// ---- properties ----

// What one property answers: a fixed value (bytes), a list of entries
// (given as many as fit), a text, or a status.
struct Value {
  // Checked first by the getters; when it is not zero the other fields carry nothing.
  LOSStatus status = kLAudioNoError;
  std::vector<uint8_t> bytes;
  // Decides what a small buffer means: a list is cut to whole entries, while a fixed value is
  // refused.
  uint32_t entrySize = 0;  // non-zero: a list of entries of this size
  uint32_t reportedSize = 0;  // the size GetPropertyDataSize gives, when not the bytes'
  bool isText = false;
  std::string text;
};

// Copies the raw bytes, so T must be trivially copyable. An array works too: uint32_t[2] gives 8
// bytes.
template <typename T>
Value Fixed(const T& v) {
  Value out;
  out.bytes.resize(sizeof(T));
  memcpy(out.bytes.data(), &v, sizeof(T));
  return out;
}
Value U32(uint32_t v) { return Fixed(v); }
// Keeps the text in the Value. The malloc'ed copy for the reader is made only in GetPropertyData,
// so asking for the size or probing for existence allocates nothing that somebody must free.
Value Text(const std::string& text) {
  Value out;
  out.isText = true;
  out.text = text;
  return out;
}
Value Status(LOSStatus status) {
  Value out;
  out.status = status;
  return out;
}
// The entry size is set even without ids, so an empty list is a success with 0 bytes and needs no
// room in the caller's buffer.
Value List(std::initializer_list<uint32_t> ids) {
  Value out;
  out.entrySize = 4;
  for (uint32_t id : ids) {
    uint8_t b[4];
    memcpy(b, &id, 4);
    out.bytes.insert(out.bytes.end(), b, b + 4);
  }
  return out;
}
// A list of one entry whose announced size can exceed what is delivered: a 16-byte range may be
// announced as 32. Readers must go by the size GetPropertyData returns.
template <typename T>
Value OneEntry(const T& v, uint32_t reported) {
  Value out = Fixed(v);
  out.entrySize = sizeof(T);
  out.reportedSize = reported;
  return out;
}

const char* TextQualifier(uint32_t qualifierSize, const void* qualifier, bool* badSize) {
  *badSize = qualifierSize != 8 || !qualifier;
  // The qualifier points to a const char*, hence the 8 bytes. badSize reports a wrong shape only;
  // the text pointer itself can still be null, which callers handle.
  return *badSize ? nullptr : *static_cast<const char* const*>(qualifier);
}

// The one sample layout of the device, with only the rate varying. SetPropertyData compares
// requested formats with this result, so a change here also changes what is accepted.
LAudioStreamBasicDescription StreamFormat(double rate) {
  LAudioStreamBasicDescription f{};
  f.sampleRate = rate;
  f.formatID = LFourCC("lpcm");
  f.formatFlags = 9;
  // Two channels of 32 bits make 8 bytes per frame; DoIOOperation uses the same 8 to turn frames
  // into bytes.
  f.bytesPerPacket = 8;
  f.framesPerPacket = 1;
  f.bytesPerFrame = 8;
  f.channelsPerFrame = 2;
  f.bitsPerChannel = 32;
  return f;
}

// A square-law curve over 102 dB: 0 gives -96, 0.5 gives -96 + 102 * 0.25 = -70.5, and 1 gives 6.
float ScalarToDecibels(float s) { return -96.0f + 102.0f * s * s; }
// The inverse of ScalarToDecibels: -70.5 gives sqrt(25.5 / 102) = 0.5. The input must be clamped
// first, since below -96 the root would be of a negative number.
float DecibelsToScalar(float d) { return std::sqrt((d + 96.0f) / 102.0f); }
float ClampScalar(float s) { return s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s); }
float ClampDecibels(float d) {
  // NaN is tested by name because it compares false with everything and would otherwise pass
  // through to the return below.
  if (std::isnan(d) || d < -96.0f) return -96.0f;
  return d > 6.0f ? 6.0f : d;
}

// The folder of the bundle this library sits in.
std::string BundleFolder() {
  // dladdr finds the file that contains this very function, which is the driver library and not
  // the host program that loaded it.
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&BundleFolder), &info) || !info.dli_fname) return "";
  std::string path = info.dli_fname;
  // <bundle>/Contents/Linux/<library>
  for (int i = 0; i < 3; i++) {
    // Each round drops one path component: /a/X/Contents/Linux/lib.so ends as /a/X. A path with
    // too few slashes gives an empty string, which the caller treats as failure.
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    path.resize(slash);
  }
  return path;
}

// Must run before Answer, whose 'stdv' reply has a default for any id and would otherwise make an
// unknown object look real.
bool IsKnownObject(LAudioObjectID object) {
  switch (object) {
    case kLVADObjectPlugIn: case kLVADObjectBox: case kLVADObjectDevice: case kLVADObjectStream:
    case kLVADObjectVolume: case kLVADObjectMute: case kLVADObjectDataSource: case kLVADObjectDataDestination:
      return true;
    default: return false;
  }
}

// The answer of a property; with unknown set, 'who?' means the object has
// no such property. in is the caller's buffer (for the conversions).
Value Answer(LAudioObjectID object, const LAudioObjectPropertyAddress& a, uint32_t qualifierSize,
             const void* qualifier, const void* in, uint32_t inSize, bool probe = false) {
  const uint32_t s = a.selector;
  // Held while the answer is built, so it shows one consistent state; callers must not already
  // hold the mutex. It is a unique_lock because the icon branch lets go early.
  std::unique_lock<std::mutex> lock(gState.stateMutex);
  bool badSize = false;
  // The parent of each object: none for the plug-in, the plug-in for box and device, the device
  // for the stream and, through the default, for the controls.
  if (s == LFourCC("stdv")) {
    switch (object) {
      case kLVADObjectPlugIn: return U32(0);
      case kLVADObjectBox: case kLVADObjectDevice: return U32(kLVADObjectPlugIn);
      case kLVADObjectStream: return U32(kLVADObjectDevice);
      default: return U32(kLVADObjectDevice);
    }
  }
  switch (object) {
    case kLVADObjectPlugIn:
      if (s == LFourCC("bcls")) return U32(LFourCC("aobj"));
      if (s == LFourCC("clas")) return U32(LFourCC("aplg"));
      if (s == LFourCC("lmak")) return Text("KOV Software.");
      // Id 3 is listed only while the box is acquired, the same condition as for 'dev#' below.
      // Both lists have to change together.
      if (s == LFourCC("ownd")) return gState.boxAcquired ? List({2, 3}) : List({2});
      if (s == LFourCC("box#")) return List({2});
      if (s == LFourCC("dev#")) return gState.boxAcquired ? List({3}) : List({});
      if (s == LFourCC("uidb") || s == LFourCC("uidd")) {
        const char* uid = TextQualifier(qualifierSize, qualifier, &badSize);
        if (badSize) return Status(kLAudioBadPropertySizeError);
        // The box and the device share one UID, so the selector decides which id comes back. A
        // null or unknown text gives id 0 with a success status, not an error.
        bool match = uid && strcmp(uid, kLVADDeviceUID) == 0;
        return U32(match ? static_cast<uint32_t>(s == LFourCC("uidb") ? kLVADObjectBox : kLVADObjectDevice) : 0u);
      }
      if (s == LFourCC("rsrc")) return Text("");
      // Announces the custom property 'PCst' that the next branch answers, so the selector has to
      // be the same in both.
      if (s == LFourCC("cust")) {
        LAudioServerPlugInCustomPropertyInfo info{LFourCC("PCst"), LFourCC("cfst"), LFourCC("plst")};
        return OneEntry(info, sizeof(info));
      }
      if (s == LFourCC("PCst")) {
        const char* description = TextQualifier(qualifierSize, qualifier, &badSize);
        if (badSize) return Status(kLAudioBadPropertySizeError);
        // Existence probes stay out of the log. The null check is needed because %s must not be
        // given a null pointer.
        if (!probe) fprintf(stderr, "custom property qualifier: %s\n", description ? description : "(null)");
        return Text("NullAudio PlugIn Custom Property");
      }
      break;
    case kLVADObjectBox:
      if (s == LFourCC("bcls")) return U32(LFourCC("aobj"));
      if (s == LFourCC("clas")) return U32(LFourCC("abox"));
      if (s == LFourCC("lnam")) {
        // Without a name the answer is a null pointer as a fixed 8-byte value. It has the size of
        // a text answer but avoids building a string from null.
        if (!gState.boxName) {
          Value none = Fixed(static_cast<char*>(nullptr));
          return none;
        }
        return Text(gState.boxName);
      }
      if (s == LFourCC("lmak")) return Text("Apple Inc.");
      if (s == LFourCC("lmod")) return Text("Null Model");
      if (s == LFourCC("snum")) return Text("00000001");
      if (s == LFourCC("fwvn")) return Text("1.0");
      if (s == LFourCC("buid")) return Text(kLVADDeviceUID);
      if (s == LFourCC("tran")) return U32(LFourCC("virt"));
      if (s == LFourCC("bhau")) return U32(1);
      if (s == LFourCC("bhvi") || s == LFourCC("bhmi") || s == LFourCC("bpro") || s == LFourCC("bxof") ||
          s == LFourCC("iden"))
        return U32(0);
      if (s == LFourCC("bxon")) return U32(gState.boxAcquired ? 1 : 0);
      // With a device this is a fixed value and not a list, so a buffer under 4 bytes gets a size
      // error. The empty case is a list and accepts any size.
      if (s == LFourCC("bdv#")) {
        if (!gState.boxAcquired) return List({});
        return U32(kLVADObjectDevice);  // needs its 4 bytes
      }
      if (s == LFourCC("ownd")) return List({});
      break;
    case kLVADObjectDevice:
      if (s == LFourCC("bcls")) return U32(LFourCC("aobj"));
      if (s == LFourCC("clas")) return U32(LFourCC("adev"));
      if (s == LFourCC("lnam")) return Text(kLVADDeviceName);
      if (s == LFourCC("lmak")) return Text("KOV Software");
      if (s == LFourCC("uid ")) return Text(kLVADDeviceUID);
      if (s == LFourCC("muid")) return Text("MovraVirtualAudioDevice_ModelUID");
      if (s == LFourCC("tran")) return U32(LFourCC("virt"));
      if (s == LFourCC("akin")) return List({3});
      if (s == LFourCC("clkd") || s == LFourCC("hidn") || s == LFourCC("ltnc") || s == LFourCC("saft")) return U32(0);
      if (s == LFourCC("livn") || s == LFourCC("dflt") || s == LFourCC("sflt")) return U32(1);
      // The count of running clients becomes a flag: three running clients still give 1.
      if (s == LFourCC("goin")) return U32(gState.ioRunningCount != 0 ? 1 : 0);
      if (s == LFourCC("dch2")) {
        uint32_t channels[2] = {1, 2};
        return Fixed(channels);
      }
      if (s == LFourCC("srnd")) {
        // Zero-initialized, so the tag, bitmap, flags and coordinates go out as 0 and only the
        // count and labels are set.
        LAudioChannelLayoutStereo layout{};
        layout.count = 2;
        layout.descriptions[0].label = 1;
        layout.descriptions[1].label = 2;
        return Fixed(layout);
      }
      // In any other scope the list is empty, but the call still succeeds.
      if (s == LFourCC("stm#"))
        return (a.scope == kLScopeOutput || a.scope == kLScopeGlobal) ? List({8}) : List({});
      // Id 12 belongs to the global list only; the output scope stops at 11.
      if (s == LFourCC("ownd")) {
        if (a.scope == kLScopeOutput) return List({8, 9, 10, 11});
        if (a.scope == kLScopeGlobal) return List({8, 9, 10, 11, 12});
        return List({});
      }
      if (s == LFourCC("ctrl")) return List({9, 10, 11, 12});
      if (s == LFourCC("nsrt")) return Fixed(gState.sampleRate);
      if (s == LFourCC("nsr#")) return OneEntry(LAudioValueRange{44100.0, 44100.0}, 32);
      // The number of frames between two zero time stamps. GetZeroTimeStamp steps by the same
      // constant, so the host's expectation and the clock stay in agreement.
      if (s == LFourCC("ring")) return U32(kLVADZeroTimeStampPeriod);
      if (s == LFourCC("icon")) {
        // Nothing below needs the state, and the file check may be slow, so other calls are not
        // kept waiting for the disk.
        lock.unlock();
        std::string icon = BundleFolder();
        if (icon.empty()) return Status(kLAudioUnspecifiedError);
        icon += "/Contents/Resources/DeviceIcon.icns";
        // The file is looked for on each query. A missing icon gives an unspecified error and not
        // 'who?', so the property still counts as existing.
        if (access(icon.c_str(), R_OK) != 0) return Status(kLAudioUnspecifiedError);
        return Text("file://" + icon);
      }
      if (s == LFourCC("lchn")) {
        static const char* const names[] = {"MasterElementName", "LeftElementName", "RightElementName"};
        // The bound check protects the array index: elements 0 to 2 have names, and any higher one
        // gets "unknown".
        return Text(a.element < 3 ? names[a.element] : "unknown");
      }
      break;
    case kLVADObjectStream:
      if (s == LFourCC("bcls")) return U32(LFourCC("aobj"));
      if (s == LFourCC("clas")) return U32(LFourCC("astr"));
      if (s == LFourCC("lnam")) return Text("OutputStreamName");
      if (s == LFourCC("ownd")) return List({});
      if (s == LFourCC("sact")) return U32(gState.streamActive ? 1 : 0);
      if (s == LFourCC("sdir") || s == LFourCC("ltnc")) return U32(0);
      if (s == LFourCC("term")) return U32(LFourCC("spkr"));
      if (s == LFourCC("schn")) return U32(1);
      // Both format selectors share one answer, which follows the current rate.
      if (s == LFourCC("sfmt") || s == LFourCC("pft ")) return Fixed(StreamFormat(gState.sampleRate));
      if (s == LFourCC("sfma") || s == LFourCC("pfta"))
        return OneEntry(LAudioStreamRangedDescription{StreamFormat(44100.0), {44100.0, 44100.0}}, 112);
      break;
    case kLVADObjectVolume:
      if (s == LFourCC("bcls")) return U32(LFourCC("lvel"));
      if (s == LFourCC("clas")) return U32(LFourCC("vlme"));
      if (s == LFourCC("cscp")) return U32(kLScopeOutput);
      if (s == LFourCC("celm")) return U32(0);
      if (s == LFourCC("ownd")) return List({});
      if (s == LFourCC("lcsv")) return Fixed(gState.volume);
      if (s == LFourCC("lcdv")) return Fixed(ScalarToDecibels(gState.volume));
      if (s == LFourCC("lcdr")) return Fixed(LAudioValueRange{-96.0, 6.0});
      if (s == LFourCC("lcsd") || s == LFourCC("lcds")) {
        // Size queries and probes pass no input; 0 is converted then, which still yields the right
        // 4 bytes. With input, 'lcsd' turns 1.0 into 6.0 dB.
        float v = 0;
        if (in && inSize >= sizeof(float)) memcpy(&v, in, sizeof(float));
        float result = s == LFourCC("lcsd") ? ScalarToDecibels(ClampScalar(v)) : DecibelsToScalar(ClampDecibels(v));
        return Fixed(result);
      }
      break;
    case kLVADObjectMute:
      if (s == LFourCC("bcls")) return U32(LFourCC("togl"));
      if (s == LFourCC("clas")) return U32(LFourCC("mute"));
      if (s == LFourCC("cscp")) return U32(kLScopeOutput);
      if (s == LFourCC("celm")) return U32(0);
      if (s == LFourCC("ownd")) return List({});
      if (s == LFourCC("bcvl")) return U32(gState.mute ? 1 : 0);
      break;
    case kLVADObjectDataSource:
    case kLVADObjectDataDestination: {
      // The two selectors share their answers except for class, scope and the stored item.
      bool source = object == kLVADObjectDataSource;
      if (s == LFourCC("bcls")) return U32(LFourCC("slct"));
      if (s == LFourCC("clas")) return U32(source ? LFourCC("dsrc") : LFourCC("dest"));
      if (s == LFourCC("cscp")) return U32(source ? kLScopeOutput : kLScopePlayThrough);
      if (s == LFourCC("celm")) return U32(0);
      if (s == LFourCC("ownd")) return List({});
      if (s == LFourCC("scai")) return List({0, 1, 2, 3});
      if (s == LFourCC("scci")) return U32(source ? gState.dataSourceItem : gState.dataDestinationItem);
      if (s == LFourCC("scin")) {
        // The qualifier is the item number, 4 bytes, within the 0 to 3 that 'scai' lists. Item 2
        // gives "Data Source Item 2".
        if (qualifierSize != 4 || !qualifier) return Status(kLAudioBadPropertySizeError);
        uint32_t item;
        memcpy(&item, qualifier, 4);
        if (item > 3) return Status(kLAudioIllegalOperationError);
        return Text("Data Source Item " + std::to_string(item));
      }
      break;
    }
    default: break;
  }
  // Reached when no branch knew the selector. Exists relies on this status meaning exactly that,
  // so a known property must fail with a different one.
  return Status(kLAudioUnknownPropertyError);
}

// SetPropertyData relies on this list: its last branches take whatever selector is left over, for
// example any stream selector but 'sact' as a format. A selector added here needs its own branch
// there.
bool IsSettable(LAudioObjectID object, uint32_t s) {
  switch (object) {
    case kLVADObjectPlugIn: return s == LFourCC("PCst");
    case kLVADObjectBox: return s == LFourCC("lnam") || s == LFourCC("bxon") || s == LFourCC("iden");
    case kLVADObjectDevice: return s == LFourCC("nsrt");
    case kLVADObjectStream: return s == LFourCC("sact") || s == LFourCC("sfmt") || s == LFourCC("pft ");
    case kLVADObjectVolume: return s == LFourCC("lcsv") || s == LFourCC("lcdv");
    case kLVADObjectMute: return s == LFourCC("bcvl");
    case kLVADObjectDataSource: case kLVADObjectDataDestination: return s == LFourCC("scci");
    default: return false;
  }
}

// Whether the device has the property in this scope and element.
bool DeviceHasInScope(const LAudioObjectPropertyAddress& a) {
  // Used by HasProperty alone; the getters answer without this check.
  const uint32_t s = a.selector;
  // These belong to a direction, so the global scope does not have them.
  if (s == LFourCC("dflt") || s == LFourCC("sflt") || s == LFourCC("ltnc") || s == LFourCC("saft") ||
      s == LFourCC("dch2") || s == LFourCC("srnd"))
    return a.scope == kLScopeInput || a.scope == kLScopeOutput;
  if (s == LFourCC("stm#") || s == LFourCC("ownd")) return a.scope == kLScopeOutput || a.scope == kLScopeGlobal;
  if (s == LFourCC("lchn")) return a.element <= 2;
  return true;
}

uint32_t ValueSize(const Value& v) {
  // The announced size wins when there is one. A text counts as 8 whatever its length, because
  // only the pointer travels.
  if (v.reportedSize) return v.reportedSize;
  return v.isText ? 8 : static_cast<uint32_t>(v.bytes.size());
}

// Whether the object has the property at all (whatever the qualifier).
bool Exists(LAudioObjectID object, const LAudioObjectPropertyAddress& address) {
  static const uint8_t zero[8] = {};
  // The zero qualifier needs the size the object's selectors expect: 4 for an item number, 8 for a
  // text pointer. It then reads as item 0 or as a null text.
  uint32_t qualifierSize = object == kLVADObjectDataSource || object == kLVADObjectDataDestination ? 4 : 8;
  // Any other status, even an error, means that the selector is known.
  return Answer(object, address, qualifierSize, zero, nullptr, 0, true).status != kLAudioUnknownPropertyError;
}

bool HasProperty(LAudioServerPlugInDriverRef driver, LAudioObjectID object, pid_t,
                 const LAudioObjectPropertyAddress* address) {
  if (!IsDriver(driver) || !address || !IsKnownObject(object) || !Exists(object, *address)) return false;
  // Only the device is narrowed by scope and element; for the other objects knowing the selector
  // is enough.
  return object != kLVADObjectDevice || DeviceHasInScope(*address);
}

// Fixes the order of errors for the property calls: wrong driver, then missing pointers, then
// unknown object. The last argument is whichever pointer the caller cannot do without.
LOSStatus CheckCommon(LAudioServerPlugInDriverRef driver, LAudioObjectID object, const void* address,
                      const void* out) {
  if (!IsDriver(driver)) return kLAudioBadObjectError;
  if (!address || !out) return kLAudioIllegalOperationError;
  if (!IsKnownObject(object)) return kLAudioBadObjectError;
  return kLAudioNoError;
}

LOSStatus IsPropertySettable(LAudioServerPlugInDriverRef driver, LAudioObjectID object, pid_t,
                             const LAudioObjectPropertyAddress* address, bool* out) {
  if (LOSStatus status = CheckCommon(driver, object, address, out)) return status;
  // An unknown property is an error, not a property that cannot be set.
  if (!Exists(object, *address)) return kLAudioUnknownPropertyError;
  *out = IsSettable(object, address->selector);
  return kLAudioNoError;
}

LOSStatus GetPropertyDataSize(LAudioServerPlugInDriverRef driver, LAudioObjectID object, pid_t,
                              const LAudioObjectPropertyAddress* address, uint32_t qualifierSize,
                              const void* qualifier, uint32_t* out) {
  if (LOSStatus status = CheckCommon(driver, object, address, out)) return status;
  // Without an input buffer the volume conversions work on 0, which does not affect the size.
  Value v = Answer(object, *address, qualifierSize, qualifier, nullptr, 0);
  if (v.status) return v.status;
  *out = ValueSize(v);
  return kLAudioNoError;
}

LOSStatus GetPropertyData(LAudioServerPlugInDriverRef driver, LAudioObjectID object, pid_t,
                          const LAudioObjectPropertyAddress* address, uint32_t qualifierSize, const void* qualifier,
                          uint32_t size, uint32_t* outSize, void* outData) {
  if (LOSStatus status = CheckCommon(driver, object, address, outSize)) return status;
  // Checked here because CheckCommon was given outSize as its required pointer.
  if (!outData) return kLAudioIllegalOperationError;
  // For these two selectors outData brings the number to convert and receives the result.
  bool conversion = object == kLVADObjectVolume &&
                    (address->selector == LFourCC("lcsd") || address->selector == LFourCC("lcds"));
  if (conversion && size >= sizeof(float)) {
    // The clamped input is written back before it is converted.
    float v;
    memcpy(&v, outData, sizeof(float));
    // For 'lcds' an input of -120 becomes -96 in the buffer, and Answer then turns it into 0.0. A
    // buffer too small for a float skips this step and fails the size check below.
    v = address->selector == LFourCC("lcsd") ? ClampScalar(v) : ClampDecibels(v);
    memcpy(outData, &v, sizeof(float));
  }
  Value v = Answer(object, *address, qualifierSize, qualifier, outData, size);
  if (v.status) return v.status;
  if (v.isText) {
    // Tested before the copy is made, so a refused call leaves no allocation behind.
    if (size < 8) return kLAudioBadPropertySizeError;
    char* copy = strdup(v.text.c_str());
    // The pointer itself is written, and the copy is now the reader's. memcpy is used because
    // outData need not be aligned for a pointer.
    memcpy(outData, &copy, sizeof(copy));
    *outSize = 8;
    return kLAudioNoError;
  }
  if (v.entrySize) {
    // The smaller of what has room and what exists, in whole entries. With 10 bytes for four
    // 4-byte ids, min(2, 4) gives 2 entries and an outSize of 8.
    uint32_t fit = std::min<uint32_t>(size / v.entrySize, static_cast<uint32_t>(v.bytes.size()) / v.entrySize);
    // With nothing to copy the vector's data() may be null, which memcpy must not be given.
    if (fit) memcpy(outData, v.bytes.data(), static_cast<size_t>(fit) * v.entrySize);
    *outSize = fit * v.entrySize;
    return kLAudioNoError;
  }
  // A fixed value is delivered whole or not at all; a larger buffer is fine and outSize tells the
  // used part.
  if (size < v.bytes.size()) return kLAudioBadPropertySizeError;
  memcpy(outData, v.bytes.data(), v.bytes.size());
  *outSize = static_cast<uint32_t>(v.bytes.size());
  return kLAudioNoError;
}

// Reports changes to the host (never under the state mutex).
void ReportChanged(LAudioObjectID object, std::initializer_list<uint32_t> selectors) {
  const LAudioServerPlugInHostInterface* host = gState.host;
  // Without a host, or when it offers no such service, changes are dropped silently.
  if (!host || !host->PropertiesChanged) return;
  std::vector<LAudioObjectPropertyAddress> addresses;
  // Changes are reported for the global scope and element 0, whatever address the setter was
  // called with.
  for (uint32_t s : selectors) addresses.push_back({s, kLScopeGlobal, 0});
  host->PropertiesChanged(host, object, static_cast<uint32_t>(addresses.size()), addresses.data());
}

void RequestRateChange(double rate) {
  const LAudioServerPlugInHostInterface* host = gState.host;
  if (!host || !host->RequestDeviceConfigurationChange) return;
  // Runs on its own thread so that the setter returns without waiting for the host, which may
  // perform the change inside this request. Host and rate are captured by value because the
  // caller's locals are gone by then.
  std::thread([host, rate] {
    host->RequestDeviceConfigurationChange(host, kLVADObjectDevice, static_cast<uint64_t>(rate), nullptr);
  }).detach();
}

LOSStatus SetVolume(float scalar) {
  {
    std::lock_guard<std::mutex> lock(gState.stateMutex);
    // Setting the current volume again sends nothing to the app and reports nothing to the host.
    if (gState.volume == scalar) return kLAudioNoError;
    gState.volume = scalar;
    // Sent with the mutex held, so calls to the link follow the order in which the volumes were
    // stored.
    LVADPluginXPCClient::GetInstance()->SendVolumeChanged(scalar);
  }
  // One stored scalar backs both properties, so both have changed.
  ReportChanged(kLVADObjectVolume, {LFourCC("lcsv"), LFourCC("lcdv")});
  return kLAudioNoError;
}

// Stores a flag; reports the change when it was one.
template <typename T>
bool Store(T& field, T value) {
  // Comparing and storing under one lock means that of two threads setting the same new value only
  // one gets true, and so only one report goes out.
  std::lock_guard<std::mutex> lock(gState.stateMutex);
  if (field == value) return false;
  field = value;
  return true;
}

LOSStatus SetPropertyData(LAudioServerPlugInDriverRef driver, LAudioObjectID object, pid_t,
                          const LAudioObjectPropertyAddress* address, uint32_t qualifierSize, const void* qualifier,
                          uint32_t size, const void* data) {
  if (LOSStatus status = CheckCommon(driver, object, address, data)) return status;
  const uint32_t s = address->selector;
  // Checked before settability, so an unknown selector is told apart from a read-only one.
  if (!Exists(object, *address)) return kLAudioUnknownPropertyError;
  if (!IsSettable(object, s)) return kLAudioIllegalOperationError;
  uint32_t u32 = 0;
  // A short buffer leaves u32 at 0. Each branch that uses it checks the exact size first.
  if (size >= 4) memcpy(&u32, data, 4);
  switch (object) {
    // The custom property is only logged; nothing is stored and no change is reported. Both the
    // qualifier and the value are pointers to text.
    case kLVADObjectPlugIn: {
      if (size != 8) return kLAudioBadPropertySizeError;
      if (qualifierSize != 8 || !qualifier) return kLAudioBadPropertySizeError;
      fprintf(stderr, "custom property set: %s = %s\n", *static_cast<const char* const*>(qualifier),
              *static_cast<const char* const*>(data));
      return kLAudioNoError;
    }
    case kLVADObjectBox:
      if (s == LFourCC("lnam")) {
        if (size != 8) return kLAudioBadPropertySizeError;
        const char* name = *static_cast<const char* const*>(data);
        if (!name) return kLAudioIllegalOperationError;
        {
          // The caller keeps its own text, so a copy is stored. Readers get copies made under this
          // same mutex, so no reader is left with the freed one. The block ends before the report,
          // which must not run under the mutex.
          std::lock_guard<std::mutex> lock(gState.stateMutex);
          free(gState.boxName);
          gState.boxName = strdup(name);
        }
        ReportChanged(kLVADObjectBox, {LFourCC("lnam")});
        return kLAudioNoError;
      }
      // The two remaining box selectors both carry a 4-byte number.
      if (size != 4) return kLAudioBadPropertySizeError;
      if (s == LFourCC("bxon")) {
        bool acquired = u32 != 0;
        {
          std::lock_guard<std::mutex> lock(gState.stateMutex);
          // Leaves without writing to storage or reporting when nothing changes.
          if (gState.boxAcquired == acquired) return kLAudioNoError;
          gState.boxAcquired = acquired;
          const LAudioServerPlugInHostInterface* host = gState.host;
          if (host && host->WriteToStorage) {
            // Stored as a bool, one of the two types Initialize reads back. The write happens
            // under the mutex, so state and storage change in the same order; the host must not
            // call back for a property from inside it.
            LStorageValue value{kLStorageBool, acquired ? 1 : 0};
            host->WriteToStorage(host, kBoxAcquiredKey, &value);
          }
        }
        // Acquiring or releasing the box also changes its device list, so both selectors go out.
        ReportChanged(kLVADObjectBox, {LFourCC("bxon"), LFourCC("bdv#")});
        // The plug-in's device list follows the same flag. It is reported from its own thread, so
        // this call does not wait for the host to handle it.
        std::thread([] { ReportChanged(kLVADObjectPlugIn, {LFourCC("dev#")}); }).detach();
        return kLAudioNoError;
      }
      // 'iden': nothing is stored; the identify report follows after 2 s.
      std::thread([] {
        // Sleeps on a separate thread, so the setter itself returns at once.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ReportChanged(kLVADObjectBox, {LFourCC("iden")});
      }).detach();
      return kLAudioNoError;
    case kLVADObjectDevice: {
      if (size != 8) return kLAudioBadPropertySizeError;
      double rate;
      memcpy(&rate, data, 8);
      // Exact comparison is right here, since both rates are whole numbers that a double holds
      // exactly.
      if (rate != 44100.0 && rate != 48000.0) return kLAudioIllegalOperationError;
      double current;
      {
        // The mutex is held only for the read, because the calls below reach the host.
        std::lock_guard<std::mutex> lock(gState.stateMutex);
        current = gState.sampleRate;
      }
      if (rate != current) {
        // The rate is not stored here; the state changes when the host performs the request.
        RequestRateChange(rate);
        ReportChanged(kLVADObjectDevice, {LFourCC("nsrt")});
      }
      return kLAudioNoError;
    }
    case kLVADObjectStream:
      if (s == LFourCC("sact")) {
        if (size != 4) return kLAudioBadPropertySizeError;
        if (Store(gState.streamActive, u32 != 0)) ReportChanged(kLVADObjectStream, {LFourCC("sact")});
        return kLAudioNoError;
      } else {
        if (size != sizeof(LAudioStreamBasicDescription)) return kLAudioBadPropertySizeError;
        LAudioStreamBasicDescription f;
        memcpy(&f, data, sizeof(f));
        // Builds the layout for the requested rate and compares every field but reserved. A wrong
        // layout is therefore reported as an unsupported format before the rate is looked at.
        LAudioStreamBasicDescription want = StreamFormat(f.sampleRate);
        if (f.formatID != want.formatID || f.formatFlags != want.formatFlags ||
            f.bytesPerPacket != want.bytesPerPacket || f.framesPerPacket != want.framesPerPacket ||
            f.bytesPerFrame != want.bytesPerFrame || f.channelsPerFrame != want.channelsPerFrame ||
            f.bitsPerChannel != want.bitsPerChannel)
          return kLAudioUnsupportedFormatError;
        if (f.sampleRate != 44100.0 && f.sampleRate != 48000.0) return kLAudioIllegalOperationError;
        double current;
        {
          std::lock_guard<std::mutex> lock(gState.stateMutex);
          current = gState.sampleRate;
        }
        // Goes the same way as the device's rate: a request to the host, or plain success when the
        // rate is already in use.
        if (f.sampleRate != current) RequestRateChange(f.sampleRate);
        return kLAudioNoError;
      }
    case kLVADObjectVolume: {
      if (size != 4) return kLAudioBadPropertySizeError;
      float v;
      memcpy(&v, data, 4);
      // Decibels are clamped and converted, and the scalar is what is stored: 6 dB becomes 1.0 and
      // -96 dB becomes 0.0.
      return SetVolume(s == LFourCC("lcsv") ? ClampScalar(v) : DecibelsToScalar(ClampDecibels(v)));
    }
    case kLVADObjectMute:
      if (size != 4) return kLAudioBadPropertySizeError;
      if (Store(gState.mute, u32 != 0)) ReportChanged(kLVADObjectMute, {LFourCC("bcvl")});
      return kLAudioNoError;
    // Only the two selector objects get here, as IsSettable refused the rest.
    default: {
      if (size != 4) return kLAudioBadPropertySizeError;
      // The same range that 'scai' lists.
      if (u32 > 3) return kLAudioIllegalOperationError;
      // Just a reference: the field is first read or written inside Store, under the mutex.
      uint32_t& item = object == kLVADObjectDataSource ? gState.dataSourceItem : gState.dataDestinationItem;
      if (Store(item, u32)) ReportChanged(object, {LFourCC("scci")});
      return kLAudioNoError;
    }
  }
}

// ---- IO and timing ----

LOSStatus StartIO(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint32_t) {
  if (!IsDriver(driver) || device != kLVADObjectDevice) return kLAudioBadObjectError;
  LVADPluginXPCClient* link = LVADPluginXPCClient::GetInstance();
  // Done before the mutex is taken, and tried again at each start while the app is not connected.
  if (!link->IsAppConnected()) link->ConnectToApp();
  std::lock_guard<std::mutex> lock(gState.stateMutex);
  // Refuses another client rather than letting the count wrap to 0, which would look like an idle
  // device.
  if (gState.ioRunningCount == UINT64_MAX) return kLAudioIllegalOperationError;
  if (gState.ioRunningCount == 0) {
    gState.ioRunningCount = 1;
    // Only the first client starts a new timeline, with frame 0 at the present moment. Later
    // clients join the running one, since moving the anchor would make the clock jump for those
    // already playing.
    std::lock_guard<std::mutex> io(gState.ioMutex);
    gState.timeStampCount = 0;
    gState.anchorHostTime = LVADGetHostTime();
  } else {
    gState.ioRunningCount++;
  }
  return kLAudioNoError;
}

LOSStatus StopIO(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint32_t) {
  if (!IsDriver(driver) || device != kLVADObjectDevice) return kLAudioBadObjectError;
  std::lock_guard<std::mutex> lock(gState.stateMutex);
  // A stop without a start is refused, which keeps the unsigned count from wrapping.
  if (gState.ioRunningCount == 0) return kLAudioIllegalOperationError;
  gState.ioRunningCount--;
  return kLAudioNoError;
}

LOSStatus GetZeroTimeStamp(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint32_t, double* sampleTime,
                           uint64_t* hostTime, uint64_t* seed) {
  if (!IsDriver(driver) || device != kLVADObjectDevice) return kLAudioBadObjectError;
  std::lock_guard<std::mutex> lock(gState.ioMutex);
  // Nanoseconds for one whole period, the step of the device clock.
  const double ticksPerPeriod = gState.hostTicksPerFrame * kLVADZeroTimeStampPeriod;
  uint64_t now = LVADGetHostTime();
  // The end of the current period, always computed from the anchor. Adding rounded steps to the
  // last stamp would let the rounding errors build up.
  uint64_t next = gState.anchorHostTime + static_cast<uint64_t>(static_cast<double>(gState.timeStampCount + 1) *
                                                                ticksPerPeriod);
  // Moves on by one period at most per call. With a count of 0 and a time 1.2 periods after the
  // anchor, the count becomes 1 and the stamp lies one period after the anchor; if 2.5 periods
  // have passed, it takes a second call to reach 2.
  if (now >= next) gState.timeStampCount++;
  // Reported as a pair with the host time below, both from the same count. Outputs the caller does
  // not want may be null.
  if (sampleTime) *sampleTime = static_cast<double>(gState.timeStampCount * kLVADZeroTimeStampPeriod);
  if (hostTime)
    *hostTime = gState.anchorHostTime +
                static_cast<uint64_t>(static_cast<double>(gState.timeStampCount) * ticksPerPeriod);
  if (seed) *seed = 1;
  return kLAudioNoError;
}

LOSStatus WillDoIOOperation(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint32_t, uint32_t operation,
                            bool* willDo, bool* inPlace) {
  if (!IsDriver(driver) || device != kLVADObjectDevice) return kLAudioBadObjectError;
  // Tells the host which operations to call for; every other one is declined, and the buffers are
  // always used in place.
  if (willDo) *willDo = operation == kLIOOperationWriteMix || operation == kLIOOperationReadInput;
  if (inPlace) *inPlace = true;
  return kLAudioNoError;
}

// No work is tied to the start or end of an operation, so this and EndIOOperation only check the
// ids.
LOSStatus BeginIOOperation(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint32_t, uint32_t, uint32_t,
                           const void*) {
  if (!IsDriver(driver) || device != kLVADObjectDevice) return kLAudioBadObjectError;
  return kLAudioNoError;
}

LOSStatus DoIOOperation(LAudioServerPlugInDriverRef driver, LAudioObjectID device, LAudioObjectID stream, uint32_t,
                        uint32_t operation, uint32_t frames, const void*, void* mainBuffer, void*) {
  // Unlike the other IO calls this one also names the stream, and it has to be the device's only
  // one.
  if (!IsDriver(driver) || device != kLVADObjectDevice || stream != kLVADObjectStream) return kLAudioBadObjectError;
  // Only the mix is forwarded; other operations succeed with the buffers left as they are.
  if (operation != kLIOOperationWriteMix) return kLAudioNoError;
  LVADPluginXPCClient* link = LVADPluginXPCClient::GetInstance();
  // One message holds at most what the layer carries; larger cycles go in
  // whole-frame pieces.
  constexpr uint32_t kMaxFramesPerMessage = 8192;
  // Without an app the audio is dropped and the call still succeeds, so playback goes on for the
  // host.
  if (!link->IsAppConnected()) return kLAudioNoError;
  const auto* bytes = static_cast<const uint8_t*>(mainBuffer);
  // 20000 frames go out as 8192, 8192 and 3616. A null buffer sends nothing.
  for (uint32_t done = 0; bytes && done < frames;) {
    uint32_t n = std::min(frames - done, kMaxFramesPerMessage);
    // Widened before multiplying, so that the byte offset is not limited to 32 bits. A piece is at
    // most 8192 * 8 = 65536 bytes, which fits the signed length.
    link->SendAudioData(bytes + static_cast<size_t>(done) * 8, static_cast<int32_t>(n * 8));
    done += n;
  }
  return kLAudioNoError;
}

LOSStatus EndIOOperation(LAudioServerPlugInDriverRef driver, LAudioObjectID device, uint32_t, uint32_t, uint32_t,
                         const void*) {
  if (!IsDriver(driver) || device != kLVADObjectDevice) return kLAudioBadObjectError;
  return kLAudioNoError;
}

}  // namespace

LAudioServerPlugInDriverRef LVADGetDriverRef() { return gDriverRef; }
// Hands out the live state without locking, so a caller sharing it with other threads has to take
// the mutexes itself.
LVADDriverState& LVADGetDriverState() { return gState; }

// Puts the state back to fixed starting values. The host is forgotten, so no reports go out until
// the next Initialize, and the null name lets that call set the default again. The app link is not
// touched.
void LVADResetDriverStateForTests() {
  std::lock_guard<std::mutex> lock(gState.stateMutex);
  gState.boxAcquired = true;
  gState.sampleRate = 44100.0;
  gState.streamActive = true;
  gState.referenceCount = 0;
  gState.host = nullptr;
  free(gState.boxName);
  gState.boxName = nullptr;
  gState.hostTicksPerFrame = TicksPerFrame(44100.0);
  gState.ioRunningCount = 0;
  gState.volume = 0.0f;
  gState.mute = false;
  gState.dataSourceItem = gState.dataDestinationItem = 0;
  gState.timeStampCount = gState.anchorHostTime = 0;
}

uint64_t LVADGetHostTime() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Nanoseconds from a clock that setting the wall time does not move: 5 s and 250 ns give
  // 5000000250. TicksPerFrame counts in the same unit, so changing one means changing both.
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

extern "C" {

// C linkage and default visibility let the host find the function by its plain name. It does not
// count a reference, unlike QueryInterface, and returns null for any other type. The allocator is
// ignored.
__attribute__((visibility("default"))) void* LVirtualAudioDevice_Create(void*, const uint8_t typeUUID[16]) {
  if (!typeUUID || memcmp(typeUUID, kLAudioServerPlugInTypeUUID, 16) != 0) return nullptr;
  return gDriverRef;
}

// This and the following exports work on the same link object as the driver table, so a connection
// made here is also the one IO uses.
__attribute__((visibility("default"))) void LVADPluginConnectToXPCService() {
  LVADPluginXPCClient::GetInstance()->Connect();
}
__attribute__((visibility("default"))) void LVADPluginConnectToApp() {
  LVADPluginXPCClient::GetInstance()->ConnectToApp();
}
__attribute__((visibility("default"))) bool LVADServerIsConnectionValid() {
  return LVADPluginXPCClient::GetInstance()->IsAppConnected();
}
// Passes the block on in one piece, without the splitting DoIOOperation does, so the caller has to
// keep each block within what one message carries.
__attribute__((visibility("default"))) void LVADSendAudioData(const void* data, int32_t bytes) {
  LVADPluginXPCClient::GetInstance()->SendAudioData(data, bytes);
}
// Only sends the message: the stored volume stays as it is and the host gets no report.
__attribute__((visibility("default"))) void LVADSendVolumeChanged(double volume) {
  LVADPluginXPCClient::GetInstance()->SendVolumeChanged(volume);
}
}
