// The H.264 / HEVC encoder of the output settings over libx264 / libx265:
// the bit-rate derivation, the hand-over to its encoding thread, the packet
// forms the containers need.
// test-labels: ffmpeg
#include "media/encode/ffmpeg_video_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/diagnostics/fault_record.h"
#include "media/encode/codec_config.h"
#include "media/encode/recording_test_support.h"
#include "media/ffmpeg/ffmpeg_calls.h"

namespace {

VideoOutputSettings SettingsFor(int format, int codec) {
  VideoOutputSettings s;
  s.SetFormat(format, "");
  s.videoCodec = codec;
  s.m2tsVideoCodec = codec;
  s.realTime = true;
  return s;
}

LVideoFrame Card(int width, int height, int index, int64_t timeMs) {
  LVideoFrame frame;
  EXPECT_TRUE(frame.GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, width, height)));
  movra_testing::DrawCard(frame.GetImage(), index);
  frame.SetTime(timeMs);
  return frame;
}

// Two live H.264 encoders for MP4 of 320 x 240 B,G,R,A pictures at 30 a
// second (two frame threads each), for tests that give them the same
// pictures and compare their streams.
struct H264Pair {
  const LVideoFormat format{LImageFormat(kLPixelFormatBGRA32, 320, 240), 30.0};
  LVTVideoEncoder one{SettingsFor(kLOutputFormatMP4, kLCodecH264), format, 2};
  LVTVideoEncoder other{SettingsFor(kLOutputFormatMP4, kLCodecH264), format, 2};
  ::testing::AssertionResult Ready() const {
    for (const LVTVideoEncoder* e : {&one, &other})
      if (e->HasFailed()) return ::testing::AssertionFailure() << e->GetErrorText();
    return ::testing::AssertionSuccess();
  }
};

// Every packet the encoder gives until it has none.
std::vector<LEncodedPacket> Collect(LVideoEncoderBase& encoder) {
  std::vector<LEncodedPacket> out;
  LEncodedPacket packet;
  while (encoder.GetPacket(packet)) {
    out.push_back(packet);
    out.back().data = out.back().buffer.data();
    packet.Reset();
  }
  return out;
}

// Completes both encoders and expects `count` packets from each, the same
// byte for byte.
void ExpectSameStreams(LVTVideoEncoder& one, LVTVideoEncoder& other, size_t count) {
  ASSERT_TRUE(one.Flush()) << one.GetErrorText();
  ASSERT_TRUE(other.Flush()) << other.GetErrorText();
  const std::vector<LEncodedPacket> a = Collect(one), b = Collect(other);
  ASSERT_EQ(a.size(), count);
  ASSERT_EQ(b.size(), a.size());
  for (size_t i = 0; i < a.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].pts, b[i].pts);
    ASSERT_EQ(a[i].size, b[i].size);
    EXPECT_EQ(0, memcmp(a[i].data, b[i].data, size_t(a[i].size)));
  }
}

}  // namespace

TEST(VideoEncoderTest, BitRateFromPictureRateAndQuality) {
  struct Row {
    int width, height;
    double fps;
    int level;
    int kbps;
  } rows[] = {
      {1280, 720, 30, 3, 5120},
      {1280, 720, 30, 0, 1280},
      {1920, 1080, 30, 3, 8192},
      {1920, 1080, 60, 3, 12288},
      {1920, 1080, 15, 4, 6144},
      {640, 360, 30, 3, 1024},
      // Past 3840 x 2160 the line through the last two rows goes on.
      {7680, 4320, 30, 3, 35840 + int((35840 - 16384) * (33177600.0 - 8294400) / (8294400 - 3686400) + 0.999)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << "x" << row.height << "@" << row.fps << " level " << row.level);
    EXPECT_EQ(LVTVideoEncoder::DeriveBitRate(row.width, row.height, row.fps, row.level), row.kbps);
  }
}

TEST(VideoEncoderTest, FramesPassThroughTheEncodingThreadInOrder) {
  LRDFaultSetStore([](const char*, const char*, const char*) {});
  struct Case {
    const char* name;
    int format;
    int codec;
    bool lengthPrefixed;
  } cases[] = {
      {"mp4 h264", kLOutputFormatMP4, kLCodecH264, true},
      {"m2ts h264", kLOutputFormatM2TS, kLCodecH264, false},
      {"mkv hevc", kLOutputFormatMKV, kLCodecHEVC, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LVTVideoEncoder encoder(SettingsFor(c.format, c.codec),
                            LVideoFormat(LImageFormat(kLPixelFormatBGRA32, 320, 240), 30.0), 2);
    ASSERT_FALSE(encoder.HasFailed()) << encoder.GetErrorText();
    EXPECT_EQ(encoder.IsLengthPrefixed(), c.lengthPrefixed);
    // 40 pictures, each handed over twice with the same time: the repeat is
    // accepted and not encoded. The writing side returns at once; packets
    // are collected as they come.
    std::vector<LEncodedPacket> packets;
    for (int i = 0; i < 40; i++) {
      LVideoFrame frame = Card(320, 240, i, i * 33);
      ASSERT_TRUE(encoder.WriteFrame(frame));
      ASSERT_TRUE(encoder.WriteFrame(frame));
      for (LEncodedPacket& p : Collect(encoder)) packets.push_back(std::move(p));
    }
    ASSERT_TRUE(encoder.Flush()) << encoder.GetErrorText();
    for (LEncodedPacket& p : Collect(encoder)) packets.push_back(std::move(p));
    EXPECT_FALSE(encoder.WriteFrame(Card(320, 240, 0, 5000))) << "a flushed encoder takes no more frames";
    ASSERT_EQ(packets.size(), 40u);
    for (size_t i = 1; i < packets.size(); i++) EXPECT_GT(packets[i].pts, packets[i - 1].pts) << i;
    ASSERT_TRUE(packets[0].IsKeyFrame());
    const LEncodedPacket& key = packets[0];
    const bool hevc = c.codec == kLCodecHEVC;
    if (c.lengthPrefixed) {
      // Length-prefixed units, the parameter sets in the record.
      const uint8_t* record = nullptr;
      int size = 0;
      ASSERT_TRUE(encoder.GetConfigurationRecord(record, size));
      EXPECT_EQ(record[0], 1);
      EXPECT_FALSE(LMP4IsAnnexB(key.data, key.size));
      const uint32_t first = uint32_t(key.data[0]) << 24 | key.data[1] << 16 | key.data[2] << 8 | key.data[3];
      EXPECT_LE(first + 4, uint32_t(key.size));
    } else {
      // Annex B with the sequence and picture parameter sets up front.
      ASSERT_TRUE(key.size > 5 && key.data[0] == 0 && key.data[1] == 0 && key.data[2] == 0 && key.data[3] == 1);
      const std::vector<LMP4NalUnit> units = LMP4SplitAnnexB(key.data, key.size);
      ASSERT_GE(units.size(), 3u);
      EXPECT_EQ(hevc ? (units[0].data[0] >> 1) & 0x3F : units[0].data[0] & 0x1F, hevc ? 32 : 7);
      EXPECT_EQ(units[1].data[0] & 0x1F, 8);
      // The first frame's packet is the first, a key frame, and carries the
      // encoder's message (its version and options).
      EXPECT_EQ(key.pts, 0);
      if (!hevc) {
        bool message = false;
        for (const LMP4NalUnit& unit : units) message = message || (unit.data[0] & 0x1F) == 6;
        EXPECT_TRUE(message);
      }
    }
  }
}

// Pictures stamped in ms reach a codec whose time base is the picture
// period (1/30 s). One that rounds to the slot its predecessor took while it
// lies after that slot's time takes the next slot; a repeat, one before the
// slot's time, and one after a picture that moved already are dropped as
// before.
TEST(VideoEncoderTest, APictureThatRoundsOntoItsPredecessorsSlotTakesTheNextOne) {
  const struct {
    const char* name;
    std::vector<int64_t> times;
    std::vector<int64_t> slots;
  } cases[] = {
      {"on time", {0, 33, 67, 100}, {0, 1, 2, 3}},
      {"late then early", {0, 20, 45, 100}, {0, 1, 2, 3}},
      {"repeated", {0, 33, 33, 67}, {0, 1, 2}},
      {"before the slot's time", {0, 40, 28, 100}, {0, 1, 3}},
      {"no drift", {0, 20, 45, 70, 100}, {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LFFMPEGMPEG4Encoder encoder;
    ASSERT_TRUE(encoder.Setup(LVideoFormat(LImageFormat(kLPixelFormatBGRA32, 320, 240), 30.0)))
        << encoder.GetErrorText();
    for (size_t i = 0; i < c.times.size(); i++) ASSERT_TRUE(encoder.WriteFrame(Card(320, 240, int(i), c.times[i])));
    ASSERT_TRUE(encoder.Flush()) << encoder.GetErrorText();
    std::vector<int64_t> slots;
    for (const LEncodedPacket& packet : Collect(encoder)) slots.push_back(packet.pts);
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, c.slots);
  }
}

TEST(VideoEncoderTest, HandedOverPicturesDoNotDependOnTheCallersPixelsAfterward) {
  LRDFaultSetStore([](const char*, const char*, const char*) {});
  // The same cards through two encoders: one keeps every frame alive to the
  // end, the other gets them all in one frame that the caller paints over
  // (and finally frees) as soon as each write returns, as a capture that
  // reuses its pictures does. The streams must be the same, byte for byte.
  H264Pair pair;
  ASSERT_TRUE(pair.Ready());
  LVTVideoEncoder &kept = pair.one, &reused = pair.other;
  std::vector<LVideoFrame> frames;
  auto shared = std::make_unique<LVideoFrame>();
  ASSERT_TRUE(shared->GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, 320, 240)));
  const uint8_t grey[4] = {128, 128, 128, 255};
  for (int i = 0; i < 30; i++) {
    frames.push_back(Card(320, 240, i, i * 33));
    ASSERT_TRUE(kept.WriteFrame(frames.back()));
    movra_testing::DrawCard(shared->GetImage(), i);
    shared->SetTime(i * 33);
    ASSERT_TRUE(reused.WriteFrame(*shared));
    ASSERT_EQ(shared->GetImage().Fill(grey), 0);
  }
  shared.reset();
  ExpectSameStreams(kept, reused, 30);
}

TEST(VideoEncoderTest, PicturesConvertedByTheirListedRowsEqualWholeConversions) {
  LRDFaultSetStore([](const char*, const char*, const char*) {});
  // A picture that changes in one band a frame (odd rows included, so the
  // pairs of rows widen), each frame listing its band as a producer does.
  // One encoder gets the lists, the other the same pictures marked wholly
  // changed: it converts every row. The streams must be the same, byte for
  // byte, also where a list cannot be used: a frame the caller left out
  // (the next list counts from a picture the encoder never saw), a picture
  // shown again later (its list counts from the frame before it), a list of
  // another producer, and a late frame that is skipped.
  H264Pair pair;
  ASSERT_TRUE(pair.Ready());
  LVTVideoEncoder &listed = pair.one, &whole = pair.other;
  const int producer = 0, other = 0;
  LVideoFrame picture = Card(320, 240, 0, 0);
  uint64_t serial = 0;
  int handed = 0;
  auto hand = [&](const LVideoFrame& frame, int64_t time) {
    LVideoFrame a, b;
    ASSERT_TRUE(a.ShareFrom(frame));
    ASSERT_TRUE(b.ShareFrom(frame));
    a.SetTime(time);
    b.SetTime(time);
    b.GetDamage().SetWhole();
    ASSERT_TRUE(listed.WriteFrame(a));
    ASSERT_TRUE(whole.WriteFrame(b));
    ++handed;
  };
  int64_t time = 0;
  for (int i = 1; i < 40; i++) {
    // The next picture: the last one with band i repainted.
    LVideoFrame next;
    ASSERT_TRUE(next.CopyFrom(picture));
    const int top = (i * 37) % 200 + (i & 1), bottom = top + 5 + (i % 7) * 3;
    LImageBuffer& image = next.GetImage();
    for (int y = top; y < bottom; ++y) {
      uint8_t* row = image.GetWritableData() + size_t(y) * image.GetStride();
      for (int x = 0; x < 320; ++x) {
        row[4 * x] = uint8_t(i * 29 + x);
        row[4 * x + 1] = uint8_t(i * 53 + y);
        row[4 * x + 2] = uint8_t(i * 11 + x + y);
        row[4 * x + 3] = 255;
      }
    }
    const uint64_t number = LVideoFrameDamageSerial();
    next.GetDamage().SetEmpty(i == 25 ? static_cast<const void*>(&other) : &producer, number, serial);
    next.GetDamage().Add(top, bottom);
    serial = number;
    picture = std::move(next);
    picture.GetDamage().pixels = picture.GetImage().GetData();  // lent with its list
    time += 33;
    if (i == 10) continue;  // left out
    hand(picture, time);
    if (i == 20) {
      time += 33;
      hand(picture, time);  // shown again
    }
    if (i == 30) {
      LVideoFrame late;
      ASSERT_TRUE(late.ShareFrom(picture));
      ASSERT_TRUE(listed.WriteFrame(late));  // not later than the last: skipped
      late.GetDamage().SetWhole();
      ASSERT_TRUE(whole.WriteFrame(late));
    }
  }
  // The lists were used: most frames converted a band, not the picture.
  EXPECT_EQ(whole.GetRowPairsConverted(), int64_t(handed) * 120);
  EXPECT_LT(listed.GetRowPairsConverted(), whole.GetRowPairsConverted() / 3);
  ExpectSameStreams(listed, whole, size_t(handed));
}

TEST(VideoEncoderTest, APictureDrawnIntoOnTheWayIsConvertedWhole) {
  LRDFaultSetStore([](const char*, const char*, const char*) {});
  // A still picture lent again and again with an empty list, as a still
  // screen is; from the fifth frame on a node on the way draws an inset into
  // it that changes every frame (into a copy: the producer holds the
  // pixels), and the frames keep the producer's list. The listed rows say
  // nothing of the inset: the encoder must convert those frames whole, and
  // its stream is the one made of whole conversions, byte for byte.
  H264Pair pair;
  ASSERT_TRUE(pair.Ready());
  LVTVideoEncoder &listed = pair.one, &whole = pair.other;
  const int producer = 0;
  LVideoFrame still = Card(320, 240, 0, 0);
  uint64_t serial = 0;
  const int count = 12;
  for (int i = 0; i < count; i++) {
    const uint64_t number = LVideoFrameDamageSerial();
    if (i == 0) {
      still.GetDamage().SetWhole();
      still.GetDamage().producer = &producer;
      still.GetDamage().serial = number;
    } else {
      still.GetDamage().SetEmpty(&producer, number, serial);
    }
    still.GetDamage().pixels = still.GetImage().GetData();
    serial = number;
    LVideoFrame a;
    ASSERT_TRUE(a.ShareFrom(still));
    a.SetTime(i * 33);
    if (i >= 4) {
      LImageBuffer& image = a.GetImage();
      for (int y = 150; y < 198; ++y) {
        uint8_t* row = image.GetWritableData() + size_t(y) * image.GetStride();
        for (int x = 200; x < 264; ++x) {
          row[4 * x] = 0;
          row[4 * x + 1] = uint8_t(16 * i);
          row[4 * x + 2] = 255;
        }
      }
      ASSERT_NE(image.GetData(), still.GetImage().GetData()) << "drawn into a copy";
    }
    LVideoFrame b;
    ASSERT_TRUE(b.ShareFrom(a));
    b.GetDamage().SetWhole();
    ASSERT_TRUE(listed.WriteFrame(a));
    ASSERT_TRUE(whole.WriteFrame(b));
  }
  // The still frames before the inset were not converted again.
  EXPECT_LT(listed.GetRowPairsConverted(), whole.GetRowPairsConverted());
  ExpectSameStreams(listed, whole, size_t(count));
}

TEST(VideoEncoderTest, BGRAFramesReachTheCodecAsLibswscaleConvertsThem) {
  LRDFaultSetStore([](const char*, const char*, const char*) {});
  // The hand-over converts B,G,R,A frames itself, only the rows each frame
  // lists as changed (a band of random pixels, from odd and even rows);
  // the codec must get the pictures libswscale makes of the whole frames
  // (SWS_BILINEAR, the same size), which the other encoder is given as they
  // are. The streams must be the same, byte for byte.
  const int w = 320, h = 240;
  LVTVideoEncoder ours(SettingsFor(kLOutputFormatMP4, kLCodecH264),
                       LVideoFormat(LImageFormat(kLPixelFormatBGRA32, w, h), 30.0), 2);
  LVTVideoEncoder theirs(SettingsFor(kLOutputFormatMP4, kLCodecH264),
                         LVideoFormat(LImageFormat(kLPixelFormatI420, w, h), 30.0), 2);
  ASSERT_FALSE(ours.HasFailed()) << ours.GetErrorText();
  ASSERT_FALSE(theirs.HasFailed()) << theirs.GetErrorText();
  SwsContext* scaler = LFFMPEG_sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR);
  ASSERT_NE(scaler, nullptr);
  std::mt19937 rng(3);
  const int producer = 0;
  LVideoFrame picture = Card(w, h, 0, 0);
  uint64_t serial = 0;
  const int count = 30;
  for (int i = 0; i < count; i++) {
    LVideoFrame next;
    ASSERT_TRUE(next.CopyFrom(picture));
    const int top = i == 0 ? 0 : int(rng() % (h - 20)), bottom = i == 0 ? h : top + 1 + int(rng() % 19);
    LImageBuffer& image = next.GetImage();
    for (int y = top; y < bottom; ++y) {
      uint8_t* row = image.GetWritableData() + size_t(y) * image.GetStride();
      for (int x = 0; x < 4 * w; ++x) row[x] = (x & 3) == 3 ? 255 : uint8_t(rng());
    }
    const uint64_t number = LVideoFrameDamageSerial();
    next.GetDamage().SetEmpty(&producer, number, serial);
    next.GetDamage().Add(top, bottom);
    serial = number;
    next.SetTime(i * 33);
    picture = std::move(next);
    picture.GetDamage().pixels = picture.GetImage().GetData();
    LVideoFrame listed;
    ASSERT_TRUE(listed.ShareFrom(picture));
    ASSERT_TRUE(ours.WriteFrame(listed));

    LVideoFrame scaled;
    LImageBuffer& yuv = scaled.GetImage();
    ASSERT_TRUE(yuv.Allocate(LImageFormat(kLPixelFormatI420, w, h)));
    uint8_t* planes[4] = {yuv.GetWritableData(), yuv.GetPlaneUData(), yuv.GetPlaneVData(), nullptr};
    const int strides[4] = {int(yuv.GetStride()), int(yuv.GetStrideU()), int(yuv.GetStrideV()), 0};
    const uint8_t* in[4] = {picture.GetImage().GetData(), nullptr, nullptr, nullptr};
    const int inStrides[4] = {int(picture.GetImage().GetStride()), 0, 0, 0};
    ASSERT_EQ(LFFMPEG_sws_scale(scaler, in, inStrides, 0, h, planes, strides), h);
    scaled.SetTime(i * 33);
    ASSERT_TRUE(theirs.WriteFrame(scaled));
  }
  LFFMPEG_sws_freeContext(scaler);
  // Most frames were converted by their band.
  EXPECT_LT(ours.GetRowPairsConverted(), int64_t(count) * (h / 2) / 3);
  ExpectSameStreams(ours, theirs, size_t(count));
}
