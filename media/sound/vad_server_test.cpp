#include "media/sound/vad_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ipc/vad_link.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"

namespace {

// Frame f carries f on the left and -f on the right.
std::vector<float> Frames(int64_t from, int64_t count) {
  std::vector<float> out(static_cast<size_t>(count) * 2);
  for (int64_t i = 0; i < count; i++) {
    out[2 * i] = static_cast<float>(from + i);
    out[2 * i + 1] = -static_cast<float>(from + i);
  }
  return out;
}

LXPCData AudioElement(const void* bytes, unsigned long length) {
  LXPCData e;
  strcpy(e.name, kLVADAudioData);
  e.type = LXPCDataTypeData;
  e.value = reinterpret_cast<intptr_t>(bytes);
  e.length = length;
  return e;
}

TEST(VADServerRing, MessagesAddWholeFramesAndReadsNeverWait) {
  LVADServer server;
  std::vector<float> block = Frames(0, 512);
  LXPCData e = AudioElement(block.data(), 4096);
  server.EvMessageReceived(0, 0, &e, 1);
  EXPECT_EQ(server.GetAvailableFrames(), 512);
  // A message that is not a whole number of frames is dropped whole.
  e = AudioElement(block.data(), 4092);
  server.EvMessageReceived(0, 0, &e, 1);
  EXPECT_EQ(server.GetAvailableFrames(), 512);

  std::vector<float> out(2000);
  LVADAudioBlock header;
  header.framesWanted = 300;
  ASSERT_EQ(server.ReadAudio(header, out.data()), 300);
  EXPECT_EQ(header.sampleRate, 44100);
  EXPECT_EQ(header.channels, 2);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[599], -299.0f);
  header.framesWanted = 1000;
  ASSERT_EQ(server.ReadAudio(header, out.data()), 212);
  EXPECT_EQ(out[0], 300.0f);
  EXPECT_EQ(server.ReadAudio(header, out.data()), 0);
  EXPECT_EQ(server.GetDroppedFrames(), 511);  // the broken message's frames count as lost
}

TEST(VADServerRing, AnOverrunDropsTheOldestWholeFrames) {
  struct Case {
    int64_t pieceFrames;  // written in pieces of this many frames
    int64_t totalFrames;
  } cases[] = {{1000, kLVADRingCapacity / 2 + 10}, {7, kLVADRingCapacity / 2 + 3}, {kLVADRingCapacity, kLVADRingCapacity}};
  for (const Case& c : cases) {
    LVADServer server;
    for (int64_t f = 0; f < c.totalFrames; f += c.pieceFrames) {
      int64_t n = std::min(c.pieceFrames, c.totalFrames - f);
      std::vector<float> piece = Frames(f, n);
      server.WriteAudio(piece.data(), n * 2);
    }
    const int64_t capacityFrames = kLVADRingCapacity / 2;
    const int64_t lost = c.totalFrames - capacityFrames;
    EXPECT_EQ(server.GetAvailableFrames(), capacityFrames);
    EXPECT_EQ(server.GetDroppedFrames(), lost);
    std::vector<float> out(static_cast<size_t>(kLVADRingCapacity));
    LVADAudioBlock header;
    header.framesWanted = capacityFrames;
    ASSERT_EQ(server.ReadAudio(header, out.data()), capacityFrames);
    // Every frame read is whole and in order, starting after the lost ones.
    for (int64_t i = 0; i < capacityFrames; i += 997) {
      ASSERT_EQ(out[2 * i], static_cast<float>(lost + i)) << i;
      ASSERT_EQ(out[2 * i + 1], -static_cast<float>(lost + i)) << i;
    }
  }
}

TEST(VADServerRing, VolumeChangesAreStoredInTenths) {
  movra_testing::MakeFreshHome("vad-server-volume");
  LVADServer server;
  LXPCData e;
  strcpy(e.name, kLVADVolumeChanged);
  e.type = LXPCDataTypeDouble;
  for (double volume : {0.55, 1.0, 0.0}) {
    e.doubleValue = volume;
    server.EvMessageReceived(0, 0, &e, 1);
    EXPECT_EQ(LUserSettingGetInt("Player", "Volume", -1), static_cast<int>(volume * 10));
  }
}

TEST(VADSoundSource, StartsFreshAndFillsALaggingClockWithSilence) {
  LVADServer server;
  std::vector<float> old = Frames(0, 100);
  server.WriteAudio(old.data(), 200);
  // A capture that started a second ago and has had no sound since.
  LSoundSource source = LVADSoundSource::Create(44100, 2, &server, LVADGetTickCount() - 1000);
  EXPECT_EQ(server.GetAvailableFrames(), 0);  // what waited was dropped
  EXPECT_TRUE(source->IsLive());
  EXPECT_GE(source->GetLength(), 44100);
  std::vector<float> fresh = Frames(1, 64);
  server.WriteAudio(fresh.data(), 128);
  std::vector<float> out(2 * 64, 7.0f);
  source->Read(out.data(), 64);
  // The fresh frames come first, then the gap's silence follows.
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[127], -64.0f);
  source->Read(out.data(), 64);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(source->GetPosition(), 128);
}

TEST(VADInstall, WithoutPkexecTheInstallationIsNotAvailable) {
  std::string empty = movra_testing::MakeTempFolder("vad-no-pkexec");
  std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", empty.c_str(), 1);
  setenv("MOVRA_HELPER_UNIT_PATH", (empty + "/none.service").c_str(), 1);
  struct Job : LProcessInterfaceVoid {
    std::string error;
    void SetError(const char* text) override { error = text; }
  } job;
  EXPECT_FALSE(InstallVirtualAudioDevice(job, true));
  EXPECT_EQ(job.error, "not available");
  setenv("PATH", savedPath.c_str(), 1);
  movra_testing::RemoveTree(empty);
}

}  // namespace
