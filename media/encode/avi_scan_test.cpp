// AVI recordings the program did not complete: the file as the writer left
// it after any packet (or within one, or followed by what a power cut
// leaves) repairs into exactly the file the writer completes for the
// packets it holds whole, across the OpenDML parts; damaged files are
// refused and stay as they were.
// test-labels: ffmpeg
#include "media/encode/avi_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/testing/test_support.h"
#include "media/encode/avi_writer.h"
#include "media/encode/avi_writer_test_media.h"
#include "media/encode/recording_repair.h"

using namespace avitest;

namespace {

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) {
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  }
  ASSERT_EQ(fclose(f), 0);
}

struct Cut {
  std::vector<uint8_t> left;      // the file as the writer left it after the packets
  std::vector<uint8_t> complete;  // the same file once the writer completed it
};

class AVIRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_dir.empty());
    m_units = MakeH264(m_dir, 120, "25", "320x240");
    ASSERT_EQ(m_units.size(), 120u);
    RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "4.92",
             "-ac", "2", "-f", "s16le", "-c:a", "pcm_s16le", m_dir + "/source.pcm"});
    m_pcm = ReadAll(m_dir + "/source.pcm");
    ASSERT_EQ(m_pcm.size(), 123u * 7680);
    // Each frame, then its 40 ms of sound; three frames are not taken after
    // frame 50, while the sound goes on.
    for (int i = 0, block = 0; i < 120; i++) {
      if (i == 51) {
        for (int k = 0; k < 3; k++) m_packets.push_back({false, block++});
      }
      m_packets.push_back({true, i});
      m_packets.push_back({false, block++});
    }
    size_t total = m_pcm.size();
    for (const AccessUnit& u : m_units) total += u.bytes.size();
    // Small parts and indexes, so that the file has several OpenDML parts
    // and standard indexes in each.
    m_limits.firstPartLimit = int64_t(total) / 4;
    m_limits.laterPartLimit = int64_t(total) / 5;
    m_limits.standardIndexEntries = 17;
  }
  void TearDown() override { RunTool({"rm", "-rf", m_dir}); }

  // Writes the first count packets and returns the file before and after
  // the writer completed it.
  Cut Write(size_t count) {
    const std::string path = m_dir + "/written-" + std::to_string(count) + ".avi";
    LVideoOutputFile file;
    EXPECT_TRUE(file.Open(path.c_str()));
    LAVIFileWriter w(&file);
    w.SetLimitsForTest(m_limits);
    LBitmapInfoHeader video;
    video.biWidth = 320;
    video.biHeight = 240;
    video.biBitCount = 12;
    video.biCompression = LRiffFourCC("H264");
    video.biSizeImage = 320 * 240 * 3 / 2;
    EXPECT_EQ(w.AddVideoStream(video, 25.0), 0);
    LWaveFormatEx wfx;
    wfx.wFormatTag = kLWaveFormatPCM;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = 48000;
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = 4;
    wfx.nAvgBytesPerSec = 192000;
    EXPECT_EQ(w.AddAudioStream(&wfx, sizeof wfx), 1);
    EXPECT_TRUE(w.WriteHeader());
    for (size_t p = 0; p < count; p++) {
      const size_t i = size_t(m_packets[p].index);
      LEncodedPacket packet;
      if (m_packets[p].video) {
        packet.SetData(m_units[i].bytes.data(), int(m_units[i].bytes.size()));
        packet.pts = packet.dts = int64_t(i + (i > 50 ? 3 : 0)) * 40;
        packet.timeBaseDen = 1000;
        packet.flags = m_units[i].key ? kLPacketFlagKey : 0;
        EXPECT_TRUE(w.WritePacket(&packet, 0));
      } else {
        packet.SetData(m_pcm.data() + i * 7680, 7680);
        packet.flags = kLPacketFlagKey;
        EXPECT_TRUE(w.WritePacket(&packet, 1));
      }
    }
    Cut cut;
    cut.left = ReadAll(path);
    // (Nothing written is no recording.)
    EXPECT_EQ(w.Finish(), count > 0) << w.GetErrorText();
    cut.complete = ReadAll(path);
    return cut;
  }
  // Repairs bytes as a recording; the status, and the file afterwards.
  // whole: the start-up repair (with its remux), else the chunk walk with
  // this test's part limits.
  int Repair(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* after, LRecordingRepairResult* result = nullptr,
             bool whole = false) {
    const std::string path = m_dir + "/Recording.avi";
    WriteAll(path, bytes);
    const LRecordingRepairResult r = whole ? LRepairRecording(path.c_str(), nullptr) : RepairWithLimits(path);
    if (result) *result = r;
    *after = ReadAll(path);
    EXPECT_EQ(movra_testing::CountEntriesStartingWith(m_dir, ".Recording.avi.repairing"), 0)
        << "the temporary copy stayed";
    return r.status;
  }
  LRecordingRepairResult RepairWithLimits(const std::string& path) {
    // As the start-up repair does it.
    const std::string temp = m_dir + "/.Recording.avi.repairing";
    LRecordingRepairResult r = LRepairAVIFromChunks(path, temp, nullptr, m_limits);
    if (r.status == kLRepairRecovered && rename(temp.c_str(), path.c_str()) != 0) r.status = kLRepairFailed;
    unlink(temp.c_str());
    return r;
  }

  // The end (ms) of the first count packets' video and sound, the longer.
  int64_t EndOf(size_t count) const {
    int64_t video = 0, sound = 0;
    for (size_t p = 0; p < count; p++) {
      const int i = m_packets[p].index;
      if (m_packets[p].video)
        video = (i + (i > 50 ? 3 : 0) + 1) * 40;
      else
        sound = (i + 1) * 40;
    }
    return std::max(video, sound);
  }

  struct Packet {
    bool video;
    int index;  // of the frame or the sound block
  };
  std::string m_dir = MakeTempDir();
  std::vector<Packet> m_packets;
  std::vector<AccessUnit> m_units;
  std::vector<uint8_t> m_pcm;
  LAVIWriterLimits m_limits;
};

TEST_F(AVIRepairTest, AFileLeftAfterAnyPacketRepairsToWhatTheWriterCompletesForIt) {
  // Within the first part (before and after its first standard index), at
  // the packets around the start of the first later part, in a later part
  // and at the end.
  Cut before = Write(0);
  ASSERT_GT(before.left.size(), 0u);
  const size_t all = m_packets.size();
  for (size_t count : {size_t(1), size_t(2), size_t(35), size_t(36), size_t(59), size_t(60), size_t(61), size_t(62),
                       size_t(101), size_t(103), size_t(177), all}) {
    SCOPED_TRACE(count);
    const Cut cut = Write(count);
    const Cut next = count < all ? Write(count + 1) : cut;
    ASSERT_GT(cut.left.size(), before.left.size());
    std::vector<uint8_t> repaired;
    // As left, and as a power cut leaves it: the next chunk partly
    // written, or the file's last block zeros.
    std::vector<std::vector<uint8_t>> cases = {cut.left};
    if (next.left.size() > cut.left.size() + 9) {
      cases.emplace_back(next.left.begin(), next.left.begin() + long(cut.left.size() + 4));
      // (Two bytes: a chunk of odd size ends with a padding byte.)
      cases.emplace_back(next.left.begin(), next.left.end() - 2);
    }
    cases.push_back(cut.left);
    cases.back().resize(cut.left.size() + 4096, 0);
    for (size_t k = 0; k < cases.size(); k++) {
      SCOPED_TRACE(k);
      LRecordingRepairResult r;
      ASSERT_EQ(Repair(cases[k], &repaired, &r), kLRepairRecovered) << r.reason;
      ASSERT_EQ(repaired, cut.complete);
      EXPECT_EQ(r.durationMs, EndOf(count));
    }
    before = cut;
  }
  // A completed file reads as it is: the repair writes it again unchanged.
  const Cut whole = Write(all);
  std::vector<uint8_t> repaired;
  ASSERT_EQ(Repair(whole.complete, &repaired), kLRepairRecovered);
  EXPECT_EQ(repaired, whole.complete);
}

TEST_F(AVIRepairTest, SoundPastThePicturesEndIsLeftOut) {
  // Through the first of the sound blocks of the frames not taken, sound
  // and pictures end within a block; the next blocks go.
  const Cut expected = Write(103);
  for (size_t count : {size_t(104), size_t(105)}) {
    SCOPED_TRACE(count);
    std::vector<uint8_t> repaired;
    LRecordingRepairResult r;
    ASSERT_EQ(Repair(Write(count).left, &repaired, &r), kLRepairRecovered) << r.reason;
    EXPECT_EQ(repaired, expected.complete);
    EXPECT_EQ(r.durationMs, 52 * 40);
  }
}

// Sound that stopped early (a device that went away) is no reason to drop
// the pictures after it: only a stream that runs past the other by what a
// stop in mid-write leaves is cut.
TEST_F(AVIRepairTest, PicturesLongAfterTheSoundEndedAreKept) {
  std::vector<Packet> packets;
  for (const Packet& p : m_packets)
    if (p.video || p.index < 10) packets.push_back(p);
  m_packets = packets;
  const Cut cut = Write(m_packets.size());
  std::vector<uint8_t> repaired;
  LRecordingRepairResult r;
  ASSERT_EQ(Repair(cut.left, &repaired, &r), kLRepairRecovered) << r.reason;
  EXPECT_EQ(repaired, cut.complete);
  EXPECT_EQ(r.durationMs, (119 + 3 + 1) * 40);
  const std::string path = m_dir + "/Recording.avi";
  std::string frames;
  RunTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v", "-show_entries", "stream=nb_read_frames",
           "-of", "default=nw=1:nk=1", path},
          &frames);
  EXPECT_EQ(frames, "120\n");
}

TEST_F(AVIRepairTest, AKilledRecordingInItsThirdPartReadsAndDecodesWhole) {
  const Cut cut = Write(205);
  const std::string path = m_dir + "/Killed.avi";
  WriteAll(path, cut.left);
  const LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
  ASSERT_EQ(r.status, kLRepairRecovered) << r.reason;
  // 101 frames (3 not taken after frame 50) and 104 blocks of sound.
  EXPECT_EQ(r.durationMs, 104 * 40);
  auto p = Probe(path);
  EXPECT_EQ(p["streams.stream.0.codec_name"], "h264");
  EXPECT_EQ(p["streams.stream.0.nb_read_frames"], "101");
  EXPECT_EQ(p["streams.stream.1.nb_frames"], std::to_string(104 * 1920));
  int status = 0;
  EXPECT_EQ(DecodeErrors(path, &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(movra_testing::CountEntriesStartingWith(m_dir, ".Killed.avi.repairing"), 0);
}

TEST_F(AVIRepairTest, DamagedFilesAreRefusedAndStayAsTheyWere) {
  const Cut cut = Write(40);
  std::mt19937 random(7);
  std::vector<uint8_t> noise(70000);
  for (uint8_t& b : noise) b = uint8_t(random());
  // The header alone: the first chunk's bytes are cut.
  std::vector<uint8_t> headerOnly = Write(1).left;
  ASSERT_GT(headerOnly.size(), 3u);
  headerOnly.erase(headerOnly.end() - 3, headerOnly.end());
  std::vector<uint8_t> notAvi = cut.left;
  memcpy(notAvi.data() + 8, "WAVE", 4);
  std::vector<uint8_t> hugeList = cut.left;
  hugeList[16] = hugeList[17] = hugeList[18] = 0xFF;  // the header list's size
  std::vector<uint8_t> noMovi(cut.left.begin(), cut.left.begin() + 4000);
  std::vector<uint8_t> garbageAfterHeader = Write(0).left;
  garbageAfterHeader.insert(garbageAfterHeader.end(), noise.begin(), noise.begin() + 500);
  // whole: the start-up repair, whose remux reads none of them either;
  // else the chunk walk alone.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool whole;
  } cases[] = {
      {"empty", {}, true},
      {"random bytes", noise, true},
      {"the first chunk cut", headerOnly, true},
      {"not AVI", notAvi, true},
      {"a header list past the end", hugeList, false},
      {"no movi list", noMovi, true},
      {"garbage after the header", garbageAfterHeader, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> after;
    EXPECT_EQ(Repair(c.bytes, &after, nullptr, c.whole), kLRepairFailed);
    EXPECT_EQ(after, c.bytes);
  }
}

// A still screen gives runs of frames not taken, each an empty chunk that
// holds its frame's time. A recording killed while the picture after such a
// run was being written (the run and the picture go out in one write) keeps
// the run: the repaired video lasts to its end.
TEST(AVIRepairOfStillScreens, EmptyChunksAfterTheLastPictureKeepTheirTime) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  const std::vector<AccessUnit> units = MakeH264(dir, 51, "30");
  ASSERT_EQ(units.size(), 51u);
  // 1/30 s of 48 kHz stereo 16-bit sound.
  const std::vector<uint8_t> sound(6400, 0x11);
  const struct {
    int pictures;
    int empty;
    bool withSound;
  } cases[] = {{10, 90, false}, {50, 50, false}, {10, 90, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pictures) + " pictures, " + std::to_string(c.empty) + " empty chunks" +
                 (c.withSound ? ", sound" : ""));
    const std::string path = dir + "/Killed.avi";
    std::vector<uint8_t> left;
    {
      LVideoOutputFile file;
      ASSERT_TRUE(file.Open(path.c_str()));
      LAVIFileWriter w(&file);
      LBitmapInfoHeader video;
      video.biWidth = 160;
      video.biHeight = 120;
      video.biBitCount = 12;
      video.biCompression = LRiffFourCC("H264");
      video.biSizeImage = 160 * 120 * 3 / 2;
      ASSERT_EQ(w.AddVideoStream(video, 30.0), 0);
      LWaveFormatEx wfx;
      wfx.wFormatTag = kLWaveFormatPCM;
      wfx.nChannels = 2;
      wfx.nSamplesPerSec = 48000;
      wfx.wBitsPerSample = 16;
      wfx.nBlockAlign = 4;
      wfx.nAvgBytesPerSec = 192000;
      if (c.withSound) {
        ASSERT_EQ(w.AddAudioStream(&wfx, sizeof wfx), 1);
      }
      ASSERT_TRUE(w.WriteHeader());
      const int slots = c.pictures + c.empty;
      for (int slot = 0; slot <= slots; slot++) {
        if (slot < c.pictures || slot == slots) {
          // The picture after the run: the writer adds the run's empty
          // chunks before it.
          const AccessUnit& unit = units[size_t(std::min(slot, c.pictures))];
          LEncodedPacket packet;
          packet.SetData(unit.bytes.data(), int(unit.bytes.size()));
          packet.pts = packet.dts = slot;
          packet.timeBaseDen = 30;
          packet.flags = unit.key ? kLPacketFlagKey : 0;
          ASSERT_TRUE(w.WritePacket(&packet, 0));
          if (slot == slots) {
            // Killed in the middle of that picture's data.
            left = ReadAll(path);
            ASSERT_GT(unit.bytes.size(), 20u);
            left.resize(left.size() - unit.bytes.size() / 2);
          }
        }
        if (c.withSound && slot < slots) {
          LEncodedPacket packet;
          packet.SetData(sound.data(), int(sound.size()));
          packet.flags = kLPacketFlagKey;
          ASSERT_TRUE(w.WritePacket(&packet, 1));
        }
      }
    }
    WriteAll(path, left);
    const LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
    ASSERT_EQ(r.status, kLRepairRecovered) << r.reason;
    EXPECT_EQ(r.durationMs, 3333);
    auto p = Probe(path);
    EXPECT_EQ(p["streams.stream.0.codec_name"], "h264");
    EXPECT_EQ(p["streams.stream.0.duration"], "3.333333");
    EXPECT_EQ(p["streams.stream.0.nb_frames"], "100");
    EXPECT_EQ(p["streams.stream.0.nb_read_frames"], std::to_string(c.pictures));
    if (c.withSound) {
      EXPECT_EQ(p["streams.stream.1.nb_frames"], "160000");  // samples: 3.333 s
    }
    int status = 0;
    EXPECT_EQ(DecodeErrors(path, &status), "");
    EXPECT_EQ(status, 0);
  }
  RunTool({"rm", "-rf", dir});
}

TEST(AVIKeyFrames, IntraPicturesAreKeyFrames) {
  const uint8_t idr[] = {0, 0, 0, 1, 9, 0x10, 0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x65, 0x88};
  const uint8_t inter[] = {0, 0, 0, 1, 9, 0x30, 0, 0, 1, 0x41, 0x9A};
  const uint8_t ivop[] = {0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB6, 0x10, 0x20};
  const uint8_t pvop[] = {0, 0, 1, 0xB6, 0x50, 0x20};
  const struct {
    const char* compression;
    const uint8_t* data;
    size_t size;
    bool key;
  } cases[] = {
      {"H264", idr, sizeof idr, true},   {"H264", inter, sizeof inter, false}, {"H264", idr, 0, false},
      {"avc1", idr, sizeof idr, true},   {"FMP4", ivop, sizeof ivop, true},    {"XVID", pvop, sizeof pvop, false},
      {"FMP4", idr, sizeof idr, false},  {"MJPG", inter, sizeof inter, true},  {"MJPG", inter, 0, false},
      {"HFYU", pvop, sizeof pvop, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.compression) + " " + std::to_string(c.size));
    uint32_t fourcc = 0;
    memcpy(&fourcc, c.compression, 4);
    EXPECT_EQ(LAVIIsKeyFrame(fourcc, c.data, c.size), c.key);
  }
}

}  // namespace
