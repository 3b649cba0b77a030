#include "media/encode/ts_stream_end.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/encode/ts_packet.h"

namespace {

// A BDAV stream built PES by PES: each PES's source packets (arrival
// header counting up), its PTS and where it starts.
class Stream {
 public:
  // A PES of payload bytes; bounded: its length field set (sound), else 0
  // (pictures). cut: only its first packet is written.
  void Add(int pid, int64_t pts, size_t payload, bool bounded, bool cut = false) {
    std::vector<uint8_t> pes(19 + payload, 0xAB);
    const size_t header =
        LPESBuildHeader(pes.data(), pid == kLTSPidVideo ? 0xE0 : 0xBD, payload, pts, false, 0, !bounded);
    pes.resize(header + payload);
    if (!bounded) pes[4] = pes[5] = 0;
    starts.push_back(Count());
    int& continuity = pid == kLTSPidVideo ? m_video : m_audio;
    for (size_t at = 0; at < pes.size(); at += kLTSPayloadSize) {
      const size_t take = std::min(pes.size() - at, size_t(kLTSPayloadSize));
      uint8_t packet[192] = {0, 0, uint8_t(m_arrival >> 8), uint8_t(m_arrival)};
      m_arrival++;
      LTSBuildPayloadPacket(packet + 4, pid, at == 0, continuity, pes.data() + at, take);
      continuity = (continuity + 1) & 15;
      bytes.insert(bytes.end(), packet, packet + 192);
      if (cut) break;
    }
  }
  int64_t Count() const { return int64_t(bytes.size() / 192); }
  int Pid(int64_t i) const { return (bytes[size_t(i) * 192 + 5] & 0x1F) << 8 | bytes[size_t(i) * 192 + 6]; }

  std::vector<uint8_t> bytes;
  std::vector<int64_t> starts;

 private:
  int m_video = 0, m_audio = 0;
  int m_arrival = 0;
};

TEST(TSStreamEnd, PicturesPastTheSoundsEndBecomeNullPackets) {
  Stream s;
  // Pictures every 3000 ticks (30 a second) to 1.5 s; sound every 1800
  // ticks (20 ms) to 1 s: the writer held the rest of the sound back.
  int64_t video = 0, sound = 0;
  std::vector<int64_t> videoStarts;
  while (video < 135000 || sound < 90000) {
    if (video < 135000 && (video <= sound || sound >= 90000)) {
      s.Add(kLTSPidVideo, video, 500, false);
      videoStarts.push_back(s.starts.back());
      video += 3000;
    } else {
      s.Add(kLTSPidAudio, sound, 300, true);
      sound += 1800;
    }
  }
  const std::vector<uint8_t> before = s.bytes;
  const LTSStreamEnd end = LTSEndStreamsTogether(s.bytes.data(), s.Count(), true);
  ASSERT_EQ(s.bytes.size(), before.size());
  // The sound ends at 88200 + 1800 = 90000: pictures from 90000 on go
  // (15 of them), the one at 87000 stays and ends within a picture of it.
  ASSERT_EQ(end.nulledVideoStarts.size(), 15u);
  EXPECT_EQ(end.largestPts, 88200);
  int64_t lastVideo = -1;
  for (int64_t i = 0; i < s.Count(); i++) {
    // Arrival headers stay; packets are kept as they were or are null.
    EXPECT_EQ(memcmp(&s.bytes[size_t(i) * 192], &before[size_t(i) * 192], 4), 0);
    const bool kept = memcmp(&s.bytes[size_t(i) * 192], &before[size_t(i) * 192], 192) == 0;
    EXPECT_TRUE(kept || s.Pid(i) == kLTSPidNull) << i;
    if (kept && s.Pid(i) == kLTSPidVideo) lastVideo = i;
  }
  ASSERT_GE(lastVideo, 0);
  // The kept pictures are those before the first nulled one.
  EXPECT_LT(lastVideo, end.nulledVideoStarts.front());
  EXPECT_EQ(end.nulledVideoStarts.front(), videoStarts[30]);
}

TEST(TSStreamEnd, SoundPastThePicturesEndGoesAndACutPESToo) {
  Stream s;
  for (int k = 0; k < 10; k++) s.Add(kLTSPidVideo, k * 3000, 400, false);
  for (int k = 0; k < 30; k++) s.Add(kLTSPidAudio, k * 1800, 300, true);
  // A sound PES of which only the first packet reached the file.
  s.Add(kLTSPidAudio, 30 * 1800, 300, true, true);
  const LTSStreamEnd end = LTSEndStreamsTogether(s.bytes.data(), s.Count(), true);
  // The pictures end at 30000: the sound PES from 30600 on (13 of them)
  // and the cut one go.
  EXPECT_TRUE(end.nulledVideoStarts.empty());
  EXPECT_EQ(end.largestPts, 28800);
  int nulledStarts = 0;
  for (int64_t start : s.starts) nulledStarts += s.Pid(start) == kLTSPidNull;
  EXPECT_EQ(nulledStarts, 13 + 1);
}

TEST(TSStreamEnd, AnUnboundedLastPESCountsAsCutUnlessTheJournalProvesIt) {
  for (bool proven : {false, true}) {
    SCOPED_TRACE(proven);
    Stream s;
    for (int k = 0; k < 6; k++) {
      s.Add(kLTSPidAudio, k * 1500, 300, true);
      s.Add(kLTSPidVideo, k * 1500, 400, false);
    }
    const LTSStreamEnd end = LTSEndStreamsTogether(s.bytes.data(), s.Count(), proven);
    EXPECT_EQ(end.nulledVideoStarts.size(), proven ? 0u : 1u);
    EXPECT_EQ(s.Pid(s.starts.back()), proven ? kLTSPidVideo : kLTSPidNull);
  }
}

TEST(TSStreamEnd, PacketsWithoutPESAreLeftAlone) {
  // Garbage and a single stream: nothing to match, nothing nulled.
  std::vector<uint8_t> garbage(192 * 40);
  for (size_t i = 0; i < garbage.size(); i++) garbage[i] = uint8_t(i * 131 + 7);
  const std::vector<uint8_t> copy = garbage;
  const LTSStreamEnd end = LTSEndStreamsTogether(garbage.data(), 40, false);
  EXPECT_EQ(end.nulledPackets, 0);
  EXPECT_EQ(garbage, copy);
  Stream s;
  for (int k = 0; k < 5; k++) s.Add(kLTSPidVideo, k * 3000, 400, false);
  EXPECT_EQ(LTSEndStreamsTogether(s.bytes.data(), s.Count(), true).nulledPackets, 0);
}

}  // namespace
