// Time arithmetic, track set-up, configuration records and chunking of the
// MP4/MOV writer, without files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "core/diagnostics/fault_record.h"
#include "media/encode/mp4_box.h"
#include "media/encode/mp4_movie_box.h"
#include "media/encode/mp4_writer.h"
#include "media/encode/video_file_writer.h"
#include "media/image/video_format.h"

namespace {

std::string Hex(const LMP4BoxBuffer& b) {
  std::string s;
  // Two digits and the terminator that snprintf writes.
  char h[3];
  for (size_t i = 0; i < b.GetSize(); i++) {
    snprintf(h, sizeof h, "%02x", b.GetData()[i]);
    s += h;
  }
  return s;
}

VideoOutputSettings Settings(int format, int video = kLCodecH264, int audio = kLCodecAAC) {
  VideoOutputSettings s;
  s.SetFormat(format, "");
  s.videoCodec = video;
  s.audioCodec = audio;
  return s;
}

}  // namespace

TEST(MP4Box, RescaleRoundsAsAsked) {
  struct {
    int64_t a, b, c;
    LMP4Rounding r;
    int64_t expected;
  } cases[] = {
      {7, 1, 2, kLMP4RoundZero, 3},
      {-7, 1, 2, kLMP4RoundZero, -3},
      {7, 1, 2, kLMP4RoundInf, 4},
      {-7, 1, 2, kLMP4RoundInf, -4},
      {7, 1, 2, kLMP4RoundDown, 3},
      {-7, 1, 2, kLMP4RoundDown, -4},
      {7, 1, 2, kLMP4RoundUp, 4},
      {-7, 1, 2, kLMP4RoundUp, -3},
      {5, 1, 2, kLMP4RoundNearInf, 3},
      {-5, 1, 2, kLMP4RoundNearInf, -3},
      {4, 1, 3, kLMP4RoundNearInf, 1},
      {512, 1000, 15360, kLMP4RoundUp, 34},
      {INT64_MAX / 2, 4, 2, kLMP4RoundZero, INT64_MAX - 1},
      {1, 1, 0, kLMP4RoundZero, INT64_MIN},
      {int64_t(1) << 62, 8, 1, kLMP4RoundZero, INT64_MIN},
  };
  // Among the cases, 512 * 1000 / 15360 is 33.3 and rounds up to 34. INT64_MAX / 2 * 4 overflows
  // 64 bits on the way although the final result fits, so the product needs a wider type; 2^62 * 8
  // does not fit at all and gives INT64_MIN.
  for (const auto& c : cases)
    EXPECT_EQ(LMP4Rescale(c.a, c.b, c.c, c.r), c.expected) << c.a << "*" << c.b << "/" << c.c << " r" << c.r;
  EXPECT_EQ(LMP4RescaleQ(3, 1, 30, 1, 15360, kLMP4RoundNearInf), 1536);
  // 33 * 15360 / 1000 is 506.88, so the nearest unit is 507.
  EXPECT_EQ(LMP4RescaleQ(33, 1, 1000, 1, 15360, kLMP4RoundNearInf), 507);
}

TEST(MP4Writer, VideoTrackTimescaleFromTheFrameRate) {
  struct {
    double rate;
    int timescale;
    int duration;
  } cases[] = {
      {30.0, 15360, 512}, {25.0, 12800, 512}, {29.97, 11988, 400}, {30000.0 / 1001.0, 30000, 1001},
      {60.0, 15360, 256}, {0.0, 15360, 512},  // no rate: 30
  };
  // The expected pairs are the rate as a fraction with both terms doubled while the timescale is
  // small: 30/1 becomes 15360/512 and 29.97 = 2997/100 becomes 11988/400, while 30000/1001 stays
  // as it is.
  VideoOutputSettings s = Settings(kLOutputFormatMP4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    LVideoOutputFile file;
    LMP4FileWriter w(&file, &s);
    // The odd size 161 x 99 is given on purpose: the track must round both sides up to even
    // numbers.
    ASSERT_EQ(w.AddVideoTrack(LVideoFormat(LImageFormat(9, 161, 99), c.rate)), 0);
    EXPECT_EQ(w.GetTrack(0).timescale, c.timescale);
    EXPECT_EQ(w.GetTrack(0).defaultDuration, c.duration);
    EXPECT_EQ(w.GetTrack(0).width, 162);
    EXPECT_EQ(w.GetTrack(0).height, 100);
    // A file takes one video and one sound track; a second of either kind is refused with -1 and
    // leaves the first in place.
    EXPECT_EQ(w.AddVideoTrack(LVideoFormat(LImageFormat(9, 16, 16), 30.0)), -1);
    ASSERT_EQ(w.AddAudioTrack(44100, 2), 1);
    EXPECT_EQ(w.GetTrack(1).timescale, 44100);
    EXPECT_EQ(w.GetTrack(1).samplesPerFrame, 1024);
    EXPECT_EQ(w.AddAudioTrack(44100, 2), -1);
  }
  // Sound first takes index 0; MP3 below 32 kHz has 576 samples a frame.
  VideoOutputSettings mp3 = Settings(kLOutputFormatMOV, kLCodecH264, kLCodecMP3);
  LVideoOutputFile file;
  LMOVFileWriter w(&file, &mp3);
  ASSERT_EQ(w.AddAudioTrack(22050, 1), 0);
  EXPECT_EQ(w.GetTrack(0).samplesPerFrame, 576);
  EXPECT_EQ(w.AddVideoTrack(LVideoFormat(LImageFormat(9, 16, 16), 30.0)), 1);
}

TEST(MP4MovieBox, DecoderConfigurationRecords) {
  const std::vector<uint8_t> annexB = {0,    0,    0,    1,    0x67, 0x64, 0x00, 0x1f, 0xac, 0xd9, 0,    0,   1,
                                       0x68, 0xeb, 0xe3, 0xcb, 0x22, 0xc0, 0,    0,    1,    0x06, 0x05, 0xff};
  struct {
    std::vector<uint8_t> config;
    const char* expected;
  } cases[] = {
      {annexB, "0000002361766343016400 1fffe10006 6764001facd9 01 0006 68ebe3cb22c0 fdf8f800"},
      {{0x01, 0x4d, 0x40, 0x1e, 0xff, 0xe1, 0x00, 0x00}, "0000001061766343014d401effe10000"},  // verbatim
      {{0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1f, 0xac}, "0000000861766343"},                        // no PPS
      {{0, 0, 1, 0x67, 0x64}, "0000000861766343"},                                             // under 7 bytes
  };
  for (const auto& c : cases) {
    LMP4BoxBuffer b;
    // In the first case the size is 8 for the header, 6 fixed bytes, 2 + 6 for the SPS, 1 + 2 + 6
    // for the PPS and 4 closing bytes: 35, or 0x23. Without usable parameter sets the box is still
    // written, but empty, with size 8.
    LMP4PutAvcC(b, c.config);
    std::string expected = c.expected;
    // The spaces in the expected text only separate the fields for the reader.
    expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
    EXPECT_EQ(Hex(b), expected);
  }
  // Splitting: a zero before 00 00 01 belongs to the start code.
  auto units = LMP4SplitAnnexB(annexB.data(), int(annexB.size()));
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].size, 6);
  EXPECT_EQ(units[1].size, 6);
  // The third unit is neither SPS nor PPS; the splitter returns it, while the record above leaves
  // it out.
  EXPECT_EQ(units[2].size, 3);

  // hvcC needs all of VPS, SPS and PPS; its fields come from the SPS (a
  // Main profile, level 3 stream).
  const std::vector<uint8_t> hevc = {
      0,    0,    0,    0x01, 0x40, 0x01, 0x0c, 0x01, 0xff, 0xff, 0x01, 0x60, 0,    0,    0x03, 0,    0x90,
      0,    0,    0x03, 0,    0,    0x03, 0,    0x1e, 0x95, 0x98, 0x09, 0,    0,    0,    0x01, 0x42, 0x01,
      0x01, 0x01, 0x60, 0,    0,    0x03, 0,    0x90, 0,    0,    0x03, 0,    0,    0x03, 0,    0x1e, 0xa0,
      0x10, 0x20, 0x41, 0x65, 0x95, 0x9a, 0x49, 0x32, 0xbc, 0x05, 0xa0, 0x20, 0,    0,    0x03, 0,    0x20,
      0,    0,    0x03, 0x03, 0xc1, 0,    0,    0,    0x01, 0x44, 0x01, 0xc1, 0x72, 0xb4, 0x22, 0x40};
  LMP4BoxBuffer h;
  // The frame rate ends up in the record as frames per 256 seconds: 29.97 * 256 is 7672, the 1df8
  // in the expected text.
  LMP4PutHvcC(h, hevc, 29.97);
  const std::string hvcc = Hex(h);
  // 16 digits are the box header and 46 are the 23 fixed bytes before the parameter set arrays.
  EXPECT_EQ(hvcc.substr(0, 16 + 46),
            "0000007668766343"
            "0101600000009000000000001ef000fcfdf8f81df80f03");
  // The first array follows at digit 16 + 46 = 62: unit type 0x20, the VPS, with a count of one.
  EXPECT_EQ(hvcc.substr(62, 6), "200001");
  // The first 72 bytes end before the start code of the PPS, so one of the three sets is absent
  // and the box stays empty.
  std::vector<uint8_t> noPps(hevc.begin(), hevc.begin() + 72);
  LMP4BoxBuffer h2;
  LMP4PutHvcC(h2, noPps, 30.0);
  EXPECT_EQ(Hex(h2), "0000000868766343");

  LMP4BoxBuffer d;
  LMP4PutDescriptor(d, 3, 300);
  // The length always takes four bytes of seven bits here, the first three with the top bit set:
  // 300 = 2 * 128 + 44 gives 80 80 82 2c.
  EXPECT_EQ(Hex(d), "038080822c");
}

TEST(MP4Writer, TouchingSamplesShareChunksUpToTheLimit) {
  VideoOutputSettings s = Settings(kLOutputFormatMP4);
  LVideoOutputFile file;
  char path[] = "/tmp/movra-mp4-chunks-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_NE(fd, -1);
  file.Attach(fd);
  {
    LMP4FileWriter w(&file, &s);
    ASSERT_EQ(w.AddVideoTrack(LVideoFormat(LImageFormat(9, 16, 16), 30.0)), 0);
    ASSERT_EQ(w.AddAudioTrack(48000, 2), 1);
    ASSERT_TRUE(w.WriteHeader());
    std::vector<uint8_t> big(600000, 0x11), small(100, 0x22);
    LEncodedPacket p;
    // Reuses one packet, so it is reset before every fill. Stamps count 1/30 s, and each third one
    // is a key frame.
    auto put = [&](const std::vector<uint8_t>& bytes, int stream, int64_t stamp) {
      p.Reset();
      p.pts = p.dts = stamp;
      p.timeBaseDen = 30;
      p.flags = stamp % 3 == 0 ? kLPacketFlagKey : 0;
      p.SetData(bytes.data(), int(bytes.size()));
      return w.WritePacket(&p, stream);
    };
    // Two touching 600000-byte packets exceed 1048575: two chunks; then
    // small ones join; a sound packet in between breaks the run.
    ASSERT_TRUE(put(big, 0, 0));
    ASSERT_TRUE(put(big, 0, 1));
    ASSERT_TRUE(put(small, 0, 2));
    ASSERT_TRUE(put(small, 0, 3));
    ASSERT_TRUE(put(small, 1, 0));
    ASSERT_TRUE(put(small, 0, 4));
    // Empty packets are accepted and ignored; unknown streams refused;
    // oversized samples refused before anything is written.
    p.Reset();
    EXPECT_TRUE(w.WritePacket(&p, 0));
    EXPECT_FALSE(put(small, 2, 5));
    // A refused oversized sample leaves a fault record; the empty store function keeps it from
    // being saved outside the test.
    LRDFaultSetStore([](const char*, const char*, const char*) {});
    // One byte over the limit, the smallest size that must be refused; the fault text is expected
    // to contain that size, 10000001.
    std::vector<uint8_t> huge(kLMP4MaxSampleSize + 1);
    EXPECT_FALSE(put(huge, 0, 5));
    char fault[260] = {};
    ASSERT_TRUE(LRDFaultGetValue("ID", fault));
    EXPECT_NE(strstr(fault, "PKT_SZ"), nullptr) << fault;
    EXPECT_NE(strstr(fault, "10000001"), nullptr) << fault;
    LRDFaultSetStore(nullptr);
    // Only the six accepted packets count: two big ones, three small pictures and one small sound
    // packet.
    EXPECT_EQ(w.GetMediaDataSize(), 2 * 600000u + 4 * 100u);

    LMP4BoxBuffer moov;
    w.BuildMovieBox(moov);
    const LMP4Track& v = w.GetTrack(0);
    // 600000 + 600000 passes the limit, so sample 1 opens chunk 2. Samples 2 and 3 bring that
    // chunk to 600200 bytes and stay in it. The sound packet then lies between, so sample 4 opens
    // chunk 3.
    EXPECT_EQ(v.chunkCount, 3);
    EXPECT_EQ(v.samples[0].chunk, 1);
    EXPECT_EQ(v.samples[0].samplesInChunk, 1);
    EXPECT_EQ(v.samples[1].chunk, 2);
    EXPECT_EQ(v.samples[1].samplesInChunk, 3);
    EXPECT_EQ(v.samples[4].chunk, 3);
    // Video stamps 0 and 3 are the multiples of three.
    EXPECT_EQ(v.keyFrameCount, 2);
    // Built twice, the same result.
    LMP4BoxBuffer again;
    w.BuildMovieBox(again);
    EXPECT_EQ(Hex(moov), Hex(again));
    ASSERT_TRUE(w.Finish()) << w.GetErrorText();
    // The size test matters because an empty packet may be accepted; one with data must be refused
    // once the file is finished.
    EXPECT_FALSE(w.WritePacket(&p, 0) && p.size > 0);
  }
  EXPECT_FALSE(file.IsOpen());
  unlink(path);
}

TEST(MP4Writer, VideoStampsThatDoNotRiseArePushedForward) {
  VideoOutputSettings s = Settings(kLOutputFormatMP4);
  LVideoOutputFile file;
  char path[] = "/tmp/movra-mp4-stamps-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_NE(fd, -1);
  file.Attach(fd);
  LMP4FileWriter w(&file, &s);
  ASSERT_EQ(w.AddVideoTrack(LVideoFormat(LImageFormat(9, 16, 16), 30.0)), 0);
  ASSERT_TRUE(w.WriteHeader());
  const uint8_t byte = 0;
  LEncodedPacket p;
  // Stamps 0, 2, 2 (again), 1 (back), none, 5; time base 1/30 -> 512 units.
  const int64_t stamps[] = {0, 2, 2, 1, kLNoTimeStamp, 5};
  for (int64_t stamp : stamps) {
    p.Reset();
    p.pts = p.dts = stamp;
    p.timeBaseDen = 30;
    p.SetData(&byte, 1);
    ASSERT_TRUE(w.WritePacket(&p, 0));
  }
  // Stamp 2 is 1024. The repeated 2 and the step back to 1 each land one unit after the previous
  // sample, at 1025 and 1026. A sample without a stamp follows by the default duration of 512, and
  // stamp 5 is far enough ahead to keep its own 2560.
  const int64_t expected[] = {0, 1024, 1025, 1026, 1026 + 512, 2560};
  const LMP4Track& t = w.GetTrack(0);
  ASSERT_EQ(t.sampleCount, 6);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(t.samples[i].dts, expected[i]) << i;
    EXPECT_EQ(t.samples[i].compositionOffset, 0) << i;
  }
  // The last sample has no successor to measure against, so it gets the default duration.
  EXPECT_EQ(t.duration, 2560 + 512);
  EXPECT_TRUE(w.Finish()) << w.GetErrorText();
  unlink(path);
}

TEST(VideoFileWriter, WriterTable) {
  struct {
    int format;
    int video;
    int audio;
    bool bdav;
    int aviType;
    int aviFFmpegType;
    int row;
  } cases[] = {
      {kLOutputFormatM2TS, kLCodecH264, kLCodecPCMBluRay, true, 0, 2, 1},
      {kLOutputFormatM2TS, kLCodecMPEG2Video, kLCodecAC3, false, 0, 2, 2},
      {kLOutputFormatM2TS, kLCodecH264, kLCodecAC3, true, 0, 2, 6},  // the FFmpeg muxer
      {kLOutputFormatAVI, 0, 0, false, 0, 2, 3},
      {kLOutputFormatAVI, 0, 0, false, 0, 0, 7},
      {kLOutputFormatAVI, 0, 0, false, 0, 1, 7},
      {kLOutputFormatMP4, kLCodecH264, kLCodecAAC, false, 0, 2, 4},
      {kLOutputFormatMP4, kLCodecHEVC, kLCodecMP3, false, 0, 2, 4},
      {kLOutputFormatMP4, kLCodecMPEG4, kLCodecAAC, false, 0, 2, 7},
      {kLOutputFormatMOV, kLCodecMPEG4, kLCodecAAC, false, 0, 2, 5},
      {kLOutputFormatMOV, kLCodecH264, kLCodecMP3, false, 0, 2, 5},
      {kLOutputFormatMKV, kLCodecH264, kLCodecAAC, false, 0, 2, 6},
      {kLOutputFormatMKV, kLCodecVP9, kLCodecAAC, false, 0, 2, 7},
  };
  for (const auto& c : cases) {
    VideoOutputSettings s;
    s.SetFormat(c.format, "");
    s.videoCodec = c.video;
    s.audioCodec = c.audio;
    s.m2tsBdav = c.bdav;
    // The codecs go into both the general and the M2TS fields, so one pair of table columns serves
    // all formats.
    s.m2tsVideoCodec = c.video;
    s.m2tsAudioCodec = c.audio;
    s.aviType = c.aviType;
    s.aviFFmpegType = c.aviFFmpegType;
    SCOPED_TRACE(testing::Message() << "format " << c.format << " video " << c.video);
    EXPECT_EQ(LVideoFileWriterChooseRow(s), c.row);
    // Row 7 means that no writer of our own fits. Row 6 still counts as one, although it uses the
    // FFmpeg muxer.
    EXPECT_EQ(s.UsesOwnVideoWriter(), c.row != 7);
  }
  EXPECT_EQ(LVideoFileWriterKindOfRow(1), kLVideoWriterM2TS);
  EXPECT_EQ(LVideoFileWriterKindOfRow(3), kLVideoWriterAVI);
  EXPECT_EQ(LVideoFileWriterKindOfRow(5), kLVideoWriterISO);
  EXPECT_EQ(LVideoFileWriterKindOfRow(7), kLVideoWriterNone);
}

TEST(VideoOutputFile, CountsWritesAndKeepsTheFirstFailure) {
  // A write without an open file fails, counts no bytes and marks the object as failed, so a
  // caller that only checks HasFailed at the end still notices.
  LVideoOutputFile closed;
  EXPECT_FALSE(closed.Write("abc", 3));
  EXPECT_EQ(closed.GetBytesWritten(), 0u);
  EXPECT_TRUE(closed.HasFailed());
  EXPECT_EQ(closed.Seek(0, SEEK_SET), -1);

  LVideoOutputFile full;
  ASSERT_TRUE(full.Open("/dev/full"));
  EXPECT_FALSE(full.Write("abc", 3));
  EXPECT_NE(std::string(full.GetErrorText()).find(strerror(ENOSPC)), std::string::npos);

  char path[] = "/tmp/movra-out-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_NE(fd, -1);
  // mkstemp is used only to get a unique name; the class under test opens the file itself.
  close(fd);
  LVideoOutputFile file;
  ASSERT_TRUE(file.Open(path));
  EXPECT_TRUE(file.Write("hello", 5));
  EXPECT_EQ(file.Tell(), 5);
  EXPECT_EQ(file.GetBytesWritten(), 5u);
  EXPECT_FALSE(file.HasFailed());
  // Close-on-exec is set.
  EXPECT_NE(fcntl(file.GetDescriptor(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  unlink(path);
}

TEST(VideoFileWriter, CreatesTheWriterOfItsRow) {
  char dir[] = "/tmp/movra-vfw-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // Writers released without Close and without a header leave a fault
  // record; keep it out of the settings store.
  LRDFaultSetStore([](const char*, const char*, const char*) {});
  struct {
    int format;
    int kind;
    bool writer;
  } cases[] = {
      {kLOutputFormatM2TS, kLVideoWriterM2TS, true}, {kLOutputFormatAVI, kLVideoWriterAVI, true},
      {kLOutputFormatMP4, kLVideoWriterISO, true},   {kLOutputFormatMOV, kLVideoWriterISO, true},
      {kLOutputFormatMKV, kLVideoWriterISO, true},  // the FFmpeg muxer
      {kLOutputFormatGIF, kLVideoWriterNone, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    VideoOutputSettings s;
    s.SetFormat(c.format, "");
    s.aviType = 0;
    s.aviFFmpegType = 2;
    s.m2tsBdav = true;
    s.m2tsVideoCodec = kLCodecH264;
    s.m2tsAudioCodec = kLCodecPCMBluRay;
    std::string path = std::string(dir) + "/out" + std::to_string(c.format);
    // Created with new because its life ends through Release below.
    LVideoFileWriter* w = new LVideoFileWriter(s, false, path.c_str());
    EXPECT_EQ(w->GetWriterKind(), c.kind);
    EXPECT_EQ(w->GetContainerWriter() != nullptr, c.writer);
    // MKV shares the writer kind of MP4 and MOV but must not be handed out as an MP4 writer.
    EXPECT_EQ(w->GetMP4Writer() != nullptr, c.format == kLOutputFormatMP4 || c.format == kLOutputFormatMOV);
    // Without a container writer the object can still be used, but header and close fail and the
    // error text says something.
    if (!c.writer) {
      EXPECT_FALSE(w->WriteHeader());
      EXPECT_FALSE(w->Close());
      EXPECT_STRNE(w->GetErrorText(), "");
    }
    w->Release();
    unlink(path.c_str());
    // The output name has no extension, so a clip information file would carry .clpi appended to
    // it. Whatever is left would make the rmdir below fail.
    unlink((path + ".clpi").c_str());
  }
  // Restored only after the last Release, since releasing is what leaves the fault records.
  LRDFaultSetStore(nullptr);
  rmdir(dir);
}
