/*
 * Drives the virtual output device through its function table, as an audio server would, against a
 * host kept in memory. Each test starts from a reset driver state and a new FakeHost whose table
 * goes to Initialize. Reads and writes then pass through the fixture's Get and Set, while the host
 * records the notices, stored values and rate requests that come back. Driver state outlives a
 * single test, so it is reset both before and after each one. Some tests also write that state
 * directly to reach cases that calls alone would take too long to set up, such as a full reference
 * count.
 */
#include "driver/vad_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/testing/test_support.h"

namespace {

// A host that keeps storage in memory and records what the driver tells it.
struct FakeHost {
  // The callbacks are captureless lambdas, so they can become plain function pointers; each finds
  // its FakeHost again through the table's context. That pointer is this object's own address, so
  // the host has to stay where it was built for as long as the driver holds the table.
  LAudioServerPlugInHostInterface table{};
  std::mutex mutex;
  // Signalled after a notice or a configuration request is recorded, so a test can wait for one
  // instead of sleeping.
  std::condition_variable changed;
  std::map<std::string, LStorageValue> storage;
  std::vector<std::pair<LAudioObjectID, uint32_t>> reported;
  std::vector<uint64_t> configurationRequests;

  FakeHost() {
    table.context = this;
    table.PropertiesChanged = [](const LAudioServerPlugInHostInterface* h, LAudioObjectID object, uint32_t count,
                                 const LAudioObjectPropertyAddress* addresses) -> LOSStatus {
      FakeHost* self = static_cast<FakeHost*>(h->context);
      std::lock_guard<std::mutex> lock(self->mutex);
      // Only the object and selector are kept; scope and element are dropped, so WasReported can't
      // tell them apart.
      for (uint32_t i = 0; i < count; i++) self->reported.push_back({object, addresses[i].selector});
      self->changed.notify_all();
      return 0;
    };
    table.CopyFromStorage = [](const LAudioServerPlugInHostInterface* h, const char* key,
                               LStorageValue* out) -> LOSStatus {
      FakeHost* self = static_cast<FakeHost*>(h->context);
      std::lock_guard<std::mutex> lock(self->mutex);
      auto it = self->storage.find(key);
      // A key that was never written gives an error and leaves the output untouched, which is what
      // a first start with empty storage looks like.
      if (it == self->storage.end()) return kLAudioUnknownPropertyError;
      *out = it->second;
      return 0;
    };
    table.WriteToStorage = [](const LAudioServerPlugInHostInterface* h, const char* key,
                              const LStorageValue* value) -> LOSStatus {
      FakeHost* self = static_cast<FakeHost*>(h->context);
      std::lock_guard<std::mutex> lock(self->mutex);
      self->storage[key] = *value;
      return 0;
    };
    table.RequestDeviceConfigurationChange = [](const LAudioServerPlugInHostInterface* h, LAudioObjectID,
                                                uint64_t action, void*) -> LOSStatus {
      FakeHost* self = static_cast<FakeHost*>(h->context);
      std::lock_guard<std::mutex> lock(self->mutex);
      // The request is only recorded, never carried out. A test has to call
      // PerformDeviceConfigurationChange itself to play the host's second step.
      self->configurationRequests.push_back(action);
      self->changed.notify_all();
      return 0;
    };
  }
  bool WasReported(LAudioObjectID object, uint32_t selector) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& r : reported)
      if (r.first == object && r.second == selector) return true;
    return false;
  }
};

class VADDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // No helper answers in this folder: the link stays unconnected.
    services = movra_testing::MakeTempFolder("vad-driver");
    // Set before the reset and Initialize, so the driver can't start up with an earlier folder.
    // The variable stays set after the test, and the next SetUp overwrites it.
    setenv("MOVRA_SYSTEM_SERVICE_DIR", services.c_str(), 1);
    LVADResetDriverStateForTests();
    driver = LVADGetDriverRef();
    ASSERT_EQ((*driver)->Initialize(driver, &host.table), kLAudioNoError);
  }
  void TearDown() override {
    // Runs while the host member is still alive, since members are destroyed only after TearDown,
    // so the state is reset before its host goes away.
    LVADResetDriverStateForTests();
    movra_testing::RemoveTree(services);
  }
  // Reads one property and passes the driver's status back unchecked, so tests can expect failures
  // too. The size argument is the room offered, and outSize receives the bytes the driver reports.
  LOSStatus Get(LAudioObjectID object, uint32_t selector, void* data, uint32_t size, uint32_t* outSize,
                uint32_t scope = kLScopeGlobal, uint32_t element = 0, uint32_t qualifierSize = 0,
                const void* qualifier = nullptr) {
    LAudioObjectPropertyAddress a{selector, scope, element};
    return (*driver)->GetPropertyData(driver, object, 1, &a, qualifierSize, qualifier, size, outSize, data);
  }
  std::string GetText(LAudioObjectID object, uint32_t selector, uint32_t element = 0) {
    // Text comes back as a pointer, hence the 8 bytes, and the caller must free it. Starting from
    // null makes a failed read yield "(none)" and keeps the free harmless.
    char* text = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(Get(object, selector, &text, 8, &size, kLScopeGlobal, element), kLAudioNoError);
    std::string out = text ? text : "(none)";
    free(text);
    return out;
  }
  LOSStatus Set(LAudioObjectID object, uint32_t selector, const void* data, uint32_t size) {
    LAudioObjectPropertyAddress a{selector, kLScopeGlobal, 0};
    return (*driver)->SetPropertyData(driver, object, 1, &a, 0, nullptr, size, data);
  }
  float Volume() {
    // -1 lies outside the 0 to 1 range, so a read that wrote nothing would not pass for a real
    // volume.
    float v = -1;
    uint32_t size = 0;
    EXPECT_EQ(Get(kLVADObjectVolume, LFourCC("lcsv"), &v, 4, &size), kLAudioNoError);
    return v;
  }

  std::string services;
  FakeHost host;
  LAudioServerPlugInDriverRef driver = nullptr;
};

TEST_F(VADDriver, FactoryAndInterfaceCounting) {
  uint8_t other[16] = {1};
  EXPECT_EQ(LVirtualAudioDevice_Create(nullptr, other), nullptr);
  EXPECT_EQ(LVirtualAudioDevice_Create(nullptr, kLAudioServerPlugInTypeUUID), driver);
  void* out = nullptr;
  EXPECT_EQ((*driver)->QueryInterface(driver, kLIUnknownUUID, &out), kLAudioNoError);
  EXPECT_EQ(out, driver);
  EXPECT_EQ((*driver)->QueryInterface(driver, other, &out), kLAudioNoInterfaceError);
  // The count reaches 0 on the first Release although both the factory and QueryInterface handed
  // out the driver, so at most one reference was held.
  EXPECT_EQ((*driver)->Release(driver), 0u);
  EXPECT_EQ((*driver)->Release(driver), 0u);  // stays at 0
  // The count sticks at its maximum: one more AddRef must not wrap it round to 0.
  LVADGetDriverState().referenceCount = UINT32_MAX;
  EXPECT_EQ((*driver)->AddRef(driver), UINT32_MAX);
  // A pointer that is not the driver reference is refused with a count of 0.
  EXPECT_EQ((*driver)->AddRef(reinterpret_cast<void*>(&out)), 0u);
  EXPECT_EQ((*driver)->CreateDevice(driver, nullptr, nullptr, nullptr), kLAudioUnsupportedOperationError);
}

TEST_F(VADDriver, NamesListsAndQualifiedReads) {
  EXPECT_EQ(GetText(kLVADObjectDevice, LFourCC("lnam")), "Movra Virtual Device");
  EXPECT_EQ(GetText(kLVADObjectDevice, LFourCC("uid ")), "MovraVirtualAudioDevice_UID");
  EXPECT_EQ(GetText(kLVADObjectBox, LFourCC("lnam")), "Null Box");
  EXPECT_EQ(GetText(kLVADObjectDevice, LFourCC("lchn"), 2), "RightElementName");
  EXPECT_EQ(GetText(kLVADObjectDevice, LFourCC("lchn"), 7), "unknown");
  // Lists give what fits.
  uint32_t ids[8] = {};
  uint32_t size = 0;
  // Room for 8 bytes holds two 4-byte ids, so the list is cut to the stream and the volume instead
  // of failing. The full global list below is 20 bytes, or five ids.
  ASSERT_EQ(Get(kLVADObjectDevice, LFourCC("ownd"), ids, 8, &size, kLScopeOutput), kLAudioNoError);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(ids[0], 8u);
  EXPECT_EQ(ids[1], 9u);
  ASSERT_EQ(Get(kLVADObjectDevice, LFourCC("ownd"), ids, sizeof(ids), &size, kLScopeGlobal), kLAudioNoError);
  EXPECT_EQ(size, 20u);
  // A fixed value needs its size.
  double rate = 0;
  EXPECT_EQ(Get(kLVADObjectDevice, LFourCC("nsrt"), &rate, 4, &size), kLAudioBadPropertySizeError);
  // Translations of the UID, and the item names of the selectors.
  const char* uid = "MovraVirtualAudioDevice_UID";
  const char* otherUid = "x";
  uint32_t object = 9;
  // The qualifier is the address of the char pointer, not the text itself, so its size is 8; the 4
  // bytes offered further down are refused.
  ASSERT_EQ(Get(kLVADObjectPlugIn, LFourCC("uidd"), &object, 4, &size, kLScopeGlobal, 0, 8, &uid), 0);
  EXPECT_EQ(object, 3u);
  ASSERT_EQ(Get(kLVADObjectPlugIn, LFourCC("uidb"), &object, 4, &size, kLScopeGlobal, 0, 8, &uid), 0);
  EXPECT_EQ(object, 2u);
  // An unknown UID is no error: the call succeeds and writes object 0 over the 2 left by the
  // previous read.
  ASSERT_EQ(Get(kLVADObjectPlugIn, LFourCC("uidb"), &object, 4, &size, kLScopeGlobal, 0, 8, &otherUid), 0);
  EXPECT_EQ(object, 0u);
  EXPECT_EQ(Get(kLVADObjectPlugIn, LFourCC("uidb"), &object, 4, &size, kLScopeGlobal, 0, 4, &uid),
            kLAudioBadPropertySizeError);
  uint32_t item = 4;
  char* name = nullptr;
  EXPECT_EQ(Get(kLVADObjectDataSource, LFourCC("scin"), &name, 8, &size, kLScopeGlobal, 0, 4, &item),
            kLAudioIllegalOperationError);
  item = 2;
  // The destination selector gives its items the same "Data Source Item" names as the source
  // selector.
  ASSERT_EQ(Get(kLVADObjectDataDestination, LFourCC("scin"), &name, 8, &size, kLScopeGlobal, 0, 4, &item), 0);
  EXPECT_STREQ(name, "Data Source Item 2");
  free(name);
  // Unknown objects, the reserved input ids and unknown selectors.
  EXPECT_EQ(Get(5, LFourCC("clas"), &object, 4, &size), kLAudioBadObjectError);
  EXPECT_EQ(Get(kLVADObjectMute, LFourCC("lcsv"), &object, 4, &size), kLAudioUnknownPropertyError);
  // This selector exists on the device in the output scope but not in the global one, so the scope
  // decides the answer.
  LAudioObjectPropertyAddress a{LFourCC("dflt"), kLScopeGlobal, 0};
  EXPECT_FALSE((*driver)->HasProperty(driver, kLVADObjectDevice, 1, &a));
  a.scope = kLScopeOutput;
  EXPECT_TRUE((*driver)->HasProperty(driver, kLVADObjectDevice, 1, &a));
  a = {LFourCC("clas"), kLScopeGlobal, 0};
  EXPECT_FALSE((*driver)->HasProperty(driver, 6, 1, &a));
}

TEST_F(VADDriver, VolumeLawAndConversions) {
  float zeroDb = 0.0f;
  ASSERT_EQ(Set(kLVADObjectVolume, LFourCC("lcdv"), &zeroDb, 4), kLAudioNoError);
  // The decibel range runs from -96 to 6, a span of 102, and the scalar is the square root of the
  // position in it. 0 dB lies 96 steps up, giving sqrt(96/102), about 0.970.
  EXPECT_NEAR(Volume(), std::sqrt(96.0 / 102.0), 1e-5);
  // Setting decibels also reports the scalar selector. There is no wait here, so the notice must
  // have been sent before Set returns.
  EXPECT_TRUE(host.WasReported(kLVADObjectVolume, LFourCC("lcsv")));
  float half = 0.5f;
  ASSERT_EQ(Set(kLVADObjectVolume, LFourCC("lcsv"), &half, 4), kLAudioNoError);
  float db = 0;
  uint32_t size = 0;
  ASSERT_EQ(Get(kLVADObjectVolume, LFourCC("lcdv"), &db, 4, &size), kLAudioNoError);
  // The law run backwards: 0.5 squared is 0.25, and 0.25 * 102 - 96 is -70.5.
  EXPECT_FLOAT_EQ(db, -70.5f);
  float tooLoud = 3.0f;
  ASSERT_EQ(Set(kLVADObjectVolume, LFourCC("lcsv"), &tooLoud, 4), kLAudioNoError);
  EXPECT_FLOAT_EQ(Volume(), 1.0f);
  // NaN compares false with both limits, so a plain range check would let it through; it has to
  // end up at the bottom of the range.
  float notANumber = NAN;
  ASSERT_EQ(Set(kLVADObjectVolume, LFourCC("lcdv"), &notANumber, 4), kLAudioNoError);
  EXPECT_FLOAT_EQ(Volume(), 0.0f);
  // The conversions clamp their input in place, then convert it.
  float value = 2.0f;
  // The same variable carries the input in and the result out: 2.0 is clamped to 1.0 and becomes 6
  // dB.
  ASSERT_EQ(Get(kLVADObjectVolume, LFourCC("lcsd"), &value, 4, &size), kLAudioNoError);
  EXPECT_FLOAT_EQ(value, 6.0f);
  value = 50.0f;
  ASSERT_EQ(Get(kLVADObjectVolume, LFourCC("lcds"), &value, 4, &size), kLAudioNoError);
  EXPECT_FLOAT_EQ(value, 1.0f);
  EXPECT_EQ(Set(kLVADObjectVolume, LFourCC("lcsv"), &half, 8), kLAudioBadPropertySizeError);
}

TEST_F(VADDriver, RateAndFormatChangesGoThroughTheHost) {
  double rate = 32000;
  EXPECT_EQ(Set(kLVADObjectDevice, LFourCC("nsrt"), &rate, 8), kLAudioIllegalOperationError);
  rate = 48000;
  // Success here means only that the change was requested; the rate itself stays put until the
  // host performs it.
  ASSERT_EQ(Set(kLVADObjectDevice, LFourCC("nsrt"), &rate, 8), kLAudioNoError);
  {
    // The request may arrive from another thread after Set has returned, hence the timed wait. The
    // block releases the mutex before the next driver calls, because a callback made on this
    // thread would have to lock it again.
    std::unique_lock<std::mutex> lock(host.mutex);
    ASSERT_TRUE(host.changed.wait_for(lock, std::chrono::seconds(10),
                                      [this] { return !host.configurationRequests.empty(); }));
    // The requested rate itself travels as the action number, and the same number goes back to the
    // driver below.
    EXPECT_EQ(host.configurationRequests[0], 48000u);
  }
  double current = 0;
  uint32_t size = 0;
  ASSERT_EQ(Get(kLVADObjectDevice, LFourCC("nsrt"), &current, 8, &size), kLAudioNoError);
  EXPECT_EQ(current, 44100.0);  // until the host performs the change
  EXPECT_EQ((*driver)->PerformDeviceConfigurationChange(driver, 3, 32000, nullptr), kLAudioBadObjectError);
  ASSERT_EQ((*driver)->PerformDeviceConfigurationChange(driver, 3, 48000, nullptr), kLAudioNoError);
  ASSERT_EQ(Get(kLVADObjectDevice, LFourCC("nsrt"), &current, 8, &size), kLAudioNoError);
  EXPECT_EQ(current, 48000.0);
  EXPECT_DOUBLE_EQ(LVADGetDriverState().hostTicksPerFrame, 1e9 / 48000.0);

  LAudioStreamBasicDescription format{};
  ASSERT_EQ(Get(kLVADObjectStream, LFourCC("sfmt"), &format, sizeof(format), &size), kLAudioNoError);
  EXPECT_EQ(format.sampleRate, 48000.0);
  format.bitsPerChannel = 16;
  EXPECT_EQ(Set(kLVADObjectStream, LFourCC("sfmt"), &format, sizeof(format)), kLAudioUnsupportedFormatError);
  // Put back to 32 so that the rate is the only thing wrong; an unsupported rate gives a different
  // error from an unsupported sample layout.
  format.bitsPerChannel = 32;
  format.sampleRate = 22050;
  EXPECT_EQ(Set(kLVADObjectStream, LFourCC("sfmt"), &format, sizeof(format)), kLAudioIllegalOperationError);
}

TEST_F(VADDriver, BoxAcquisitionSurvivesAReloadButTheNameDoesNot) {
  const char* name = "Renamed";
  ASSERT_EQ(Set(kLVADObjectBox, LFourCC("lnam"), &name, 8), kLAudioNoError);
  EXPECT_EQ(GetText(kLVADObjectBox, LFourCC("lnam")), "Renamed");
  uint32_t off = 0;
  ASSERT_EQ(Set(kLVADObjectBox, LFourCC("bxon"), &off, 4), kLAudioNoError);
  uint32_t ids[4];
  // Starts non-zero so that the 0 below proves the driver wrote an empty list. With the box
  // released, the plug-in lists no devices.
  uint32_t size = 9;
  ASSERT_EQ(Get(kLVADObjectPlugIn, LFourCC("dev#"), ids, sizeof(ids), &size), kLAudioNoError);
  EXPECT_EQ(size, 0u);
  // Reload: the state starts afresh, the flag comes back from storage.
  LVADResetDriverStateForTests();
  // The same FakeHost is passed again, so its storage map survives the reset. Nothing waits in
  // between, so the flag must already be stored when Set returns.
  ASSERT_EQ((*driver)->Initialize(driver, &host.table), kLAudioNoError);
  uint32_t acquired = 1;
  ASSERT_EQ(Get(kLVADObjectBox, LFourCC("bxon"), &acquired, 4, &size), kLAudioNoError);
  EXPECT_EQ(acquired, 0u);
  EXPECT_EQ(GetText(kLVADObjectBox, LFourCC("lnam")), "Null Box");
}

TEST_F(VADDriver, IOCountsClientsAndAdvancesOnePeriodPerCall) {
  uint32_t running = 0, size = 0;
  // Stopping with no client running is an error, so the count can't drop below zero.
  EXPECT_EQ((*driver)->StopIO(driver, 3, 0), kLAudioIllegalOperationError);
  ASSERT_EQ((*driver)->StartIO(driver, 3, 0), kLAudioNoError);
  ASSERT_EQ((*driver)->StartIO(driver, 3, 1), kLAudioNoError);
  ASSERT_EQ((*driver)->StopIO(driver, 3, 0), kLAudioNoError);
  ASSERT_EQ(Get(kLVADObjectDevice, LFourCC("goin"), &running, 4, &size), kLAudioNoError);
  EXPECT_EQ(running, 1u);
  // An anchor ten periods back: each call catches up by one period only.
  LVADDriverState& state = LVADGetDriverState();
  const double period = state.hostTicksPerFrame * kLVADZeroTimeStampPeriod;
  // Ten periods back means each of the three calls finds a period already due, without the test
  // having to sleep.
  state.anchorHostTime = LVADGetHostTime() - static_cast<uint64_t>(10 * period);
  double sampleTime = -1;
  uint64_t hostTime = 0, seed = 0;
  for (int call = 1; call <= 3; call++) {
    ASSERT_EQ((*driver)->GetZeroTimeStamp(driver, 3, 0, &sampleTime, &hostTime, &seed), kLAudioNoError);
    EXPECT_EQ(sampleTime, call * 16384.0);
    // The time is the anchor plus the whole offset, truncated once. At 44100 Hz a period is about
    // 371519274.376 ticks, so adding up truncated periods would already be one tick short by the
    // third call.
    EXPECT_EQ(hostTime, state.anchorHostTime + static_cast<uint64_t>(call * period));
    // The seed stays the same while the timeline continues unbroken.
    EXPECT_EQ(seed, 1u);
  }
  // No application: the mix goes nowhere and the operation succeeds.
  std::vector<float> mix(512 * 2, 0.25f);
  EXPECT_EQ((*driver)->DoIOOperation(driver, 3, 8, 0, kLIOOperationWriteMix, 512, nullptr, mix.data(), nullptr),
            kLAudioNoError);
  EXPECT_EQ((*driver)->DoIOOperation(driver, 3, 7, 0, kLIOOperationWriteMix, 512, nullptr, mix.data(), nullptr),
            kLAudioBadObjectError);
  // Both flags start at the opposite of what is expected, so the driver must write each of them
  // even for an operation it declines.
  bool willDo = true, inPlace = false;
  ASSERT_EQ((*driver)->WillDoIOOperation(driver, 3, 0, LFourCC("mixx"), &willDo, &inPlace), kLAudioNoError);
  EXPECT_FALSE(willDo);
  EXPECT_TRUE(inPlace);
  ASSERT_EQ((*driver)->StopIO(driver, 3, 1), kLAudioNoError);
  ASSERT_EQ(Get(kLVADObjectDevice, LFourCC("goin"), &running, 4, &size), kLAudioNoError);
  EXPECT_EQ(running, 0u);
}

}  // namespace
