// test-labels: ffmpeg
#include "media/encode/avi_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>
#include <cstring>

#include "media/encode/avi_writer_test_media.h"
#include "media/encode/recording_repair.h"
#include "media/ffmpeg/ffmpeg_calls.h"

using namespace avitest;

namespace {

// Muxes real H.264, motion-JPEG, PCM and MP3 data into AVI files and checks the result twice: byte
// by byte, through the RIFF walk and chunk counts below, and through ffprobe and ffmpeg, whose
// decoded checksums are compared with those of the source. A test opens the output file, adds the
// video stream, then any sound stream, writes the header and then hands over packets. Where Finish
// is not called, the end of the writer's scope completes the file, so the file is read back only
// after that scope. Each test instance works in a temporary directory of its own, removed
// afterwards unless KEEP is set in the environment.
struct AVIFixture : ::testing::Test {
  std::string dir = MakeTempDir();
  void TearDown() override {
    if (!getenv("KEEP")) RunTool({"rm", "-rf", dir});
  }
};

// Reads four bytes, lowest first, as RIFF stores its numbers. There is no bounds check, so at + 3
// must lie inside b.
uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

std::string FourCC(const std::vector<uint8_t>& b, size_t at) {
  return std::string(b.begin() + long(at), b.begin() + long(at) + 4);
}

// The top-level RIFF parts ("AVI ", "AVIX", ...); they must tile the file.
std::vector<std::string> RiffParts(const std::vector<uint8_t>& b) {
  std::vector<std::string> parts;
  size_t at = 0;
  // Twelve bytes are the least a part needs: "RIFF", its size and its type. The type is read at
  // offset 8.
  while (at + 12 <= b.size()) {
    if (FourCC(b, at) != "RIFF") return {"bad chunk at " + std::to_string(at)};
    parts.push_back(FourCC(b, at + 8));
    // The stored size leaves out the eight bytes of the id and the size field itself, so they are
    // added to reach the next part.
    at += 8 + LE32(b, at + 4);
  }
  // A size field that points past the end, or a tail shorter than twelve bytes, leaves at
  // different from the file size. The extra entry then makes a comparison with the expected list
  // fail.
  if (at != b.size()) parts.push_back("size mismatch");
  return parts;
}

// Looks at every byte offset, not only at chunk boundaries, so the same four letters inside
// picture or sound data would count too.
size_t Count(const std::vector<uint8_t>& b, const char* fourcc) {
  size_t n = 0;
  for (size_t i = 0; i + 4 <= b.size(); i++) n += memcmp(b.data() + i, fourcc, 4) == 0;
  return n;
}

LBitmapInfoHeader VideoHeader(const char* fourcc, int w, int h) {
  LBitmapInfoHeader bih;
  bih.biWidth = w;
  bih.biHeight = h;
  bih.biBitCount = fourcc[0] == 'H' ? 12 : 24;
  // The first letter goes into the lowest byte, so the little-endian number spells the code in the
  // file: "H264" becomes 0x34363248.
  bih.biCompression = uint32_t(uint8_t(fourcc[0])) | (uint32_t(uint8_t(fourcc[1])) << 8) |
                      (uint32_t(uint8_t(fourcc[2])) << 16) | (uint32_t(uint8_t(fourcc[3])) << 24);
  bih.biSizeImage = uint32_t(w * h * 3 / 2);
  return bih;
}

LWaveFormatEx PCMFormat() {
  LWaveFormatEx w;
  w.wFormatTag = kLWaveFormatPCM;
  w.nChannels = 2;
  w.nSamplesPerSec = 48000;
  w.wBitsPerSample = 16;
  // Two channels of 16 bits make 4 bytes per sample frame, and 48000 of those make 192000 bytes
  // per second.
  w.nBlockAlign = 4;
  w.nAvgBytesPerSec = 192000;
  return w;
}

// Writes the units at 25 fps (stamps in ms) and, with pcm, 40 ms of PCM per frame.
bool WriteFrames(LAVIFileWriter& w, const std::vector<AccessUnit>& units, const std::vector<uint8_t>* pcm,
                 int skipAfter = -1, int skip = 0) {
  // A refused packet does not stop the loop. WritePacket stands on the left of each && so that it
  // is called even after ok has become false, and the result is true only if every packet was
  // accepted.
  bool ok = true;
  for (size_t i = 0; i < units.size(); i++) {
    LEncodedPacket v;
    v.SetData(units[i].bytes.data(), int(units[i].bytes.size()));
    // Frames after skipAfter move skip frame times later. With 9 and 3, frame 9 stays at 360 ms
    // and frame 10 is stamped as frame 13, at 520 ms.
    int64_t frame = int64_t(i) + (skipAfter >= 0 && int(i) > skipAfter ? skip : 0);
    v.pts = v.dts = frame * 40;
    v.timeBaseDen = 1000;
    v.flags = units[i].key ? 1 : 0;
    ok = w.WritePacket(&v, 0) && ok;
    // 40 ms at 48000 Hz are 1920 sample frames of 4 bytes, so 7680 bytes. Once the PCM has no full
    // block left for a frame, that frame is written without sound. The sound's stamps count
    // samples and do not follow the skip.
    if (pcm && (i + 1) * 7680 <= pcm->size()) {
      LEncodedPacket a;
      a.SetData(pcm->data() + i * 7680, 7680);
      a.pts = int64_t(i) * 1920;
      a.timeBaseDen = 48000;
      a.flags = 1;
      ok = w.WritePacket(&a, 1) && ok;
    }
  }
  return ok;
}

// Gives 192000 bytes per second of tone: 2.4 seconds are 460800 bytes, the sound of 60 frames at
// 25 fps. The file stays in dir as source.pcm, which the sound comparisons decode again later.
std::vector<uint8_t> MakePCM(const std::string& dir, double seconds) {
  std::string path = dir + "/source.pcm";
  RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t",
           std::to_string(seconds), "-ac", "2", "-f", "s16le", "-c:a", "pcm_s16le", path});
  return ReadAll(path);
}

}  // namespace

TEST(AVIRate, SameAsLibavutil) {
  // Our rational helpers against the loaded libavutil's own.
  AVRational check = LFFMPEG_av_d2q(0.5, 100);
  // 0.5 must come back as 1/2. Without this check a library that failed to load could make the
  // comparisons below meaningless.
  ASSERT_EQ(check.den, 2) << "libavutil not loaded";
  for (double rate :
       {25.0, 30.0, 29.97, 30000.0 / 1001.0, 24000.0 / 1001.0, 59.94, 12.5, 0.01, 7.3, 1000.0, 33.333333}) {
    // The value converted is the frame duration, the inverse of the rate, with 1001000 as the
    // largest denominator allowed.
    LAVIRational ours = LAVIRationalFromDouble(1.0 / rate, 1001000);
    AVRational theirs = LFFMPEG_av_d2q(1.0 / rate, 1001000);
    EXPECT_EQ(ours.num, theirs.num) << rate;
    EXPECT_EQ(ours.den, theirs.den) << rate;
  }
  // Zero, a negative and a very large value are included because rounding and overflow differ
  // there. For instance 40 ms is 1.199 frames of 1001/30000 s and rounds to 1, while -7 ms is
  // -0.21 and rounds to 0.
  for (int64_t v : {int64_t(0), int64_t(1), int64_t(-7), int64_t(40), int64_t(1234567), int64_t(999999999999)}) {
    LAVIRational from = {1, 1000}, to = {1001, 30000};
    EXPECT_EQ(LAVIRescaleNearest(v, from, to), LFFMPEG_av_rescale_q(v, AVRational{1, 1000}, AVRational{1001, 30000}))
        << v;
    EXPECT_EQ(LAVIRescaleNearest(v, {1, 90000}, {1, 25}),
              LFFMPEG_av_rescale_q(v, AVRational{1, 90000}, AVRational{1, 25}))
        << v;
  }
  LVideoOutputFile file;
  LAVIFileWriter w(&file);
  // A refused stream must not use up an index: the valid call that follows still gets stream 0.
  EXPECT_EQ(w.AddVideoStream(VideoHeader("H264", 16, 16), 0.005), -1);
  EXPECT_EQ(w.AddVideoStream(VideoHeader("H264", 16, 16), 29.97), 0);
  // The "rate" is held as seconds per frame: 29.97 fps gives 100/2997.
  EXPECT_EQ(w.GetVideoRate().num, 100);
  EXPECT_EQ(w.GetVideoRate().den, 2997);
  // In units of 100 ns: 100/2997 s is 0.0333667 s, or 333667 units.
  EXPECT_EQ(w.GetFrameDuration(), 333667);
  // The rate is valid here; the call is refused because the writer takes a single video stream.
  EXPECT_EQ(w.AddVideoStream(VideoHeader("H264", 16, 16), 25.0), -1);
  EXPECT_FALSE(w.WriteHeader());  // file not open
}

TEST_F(AVIFixture, H264AndPCMAsAVI10) {
  std::vector<AccessUnit> units = MakeH264(dir, 60);
  ASSERT_EQ(units.size(), 60u);
  std::vector<uint8_t> pcm = MakePCM(dir, 2.4);
  ASSERT_EQ(pcm.size(), 60u * 7680);
  std::string path = dir + "/out.avi";
  LVideoOutputFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  {
    LAVIFileWriter w(&file);
    ASSERT_EQ(w.AddVideoStream(VideoHeader("H264", 160, 120), 25.0), 0);
    LWaveFormatEx wfx = PCMFormat();
    ASSERT_EQ(w.AddAudioStream(&wfx, sizeof(wfx)), 1);
    // A second sound stream is refused, and the refusal leaves the two streams already added
    // usable.
    ASSERT_EQ(w.AddAudioStream(&wfx, sizeof(wfx)), -1);
    ASSERT_TRUE(w.WriteHeader());
    EXPECT_EQ(w.GetHeaderSize(), 32390);
    ASSERT_TRUE(WriteFrames(w, units, &pcm));
    // An empty packet is accepted yet adds no frame, as the count of 60 below shows. An unknown
    // stream index is refused, but that does not turn Finish into a failure.
    LEncodedPacket empty;
    EXPECT_TRUE(w.WritePacket(&empty, 0));
    EXPECT_FALSE(w.WritePacket(&empty, 2));
    EXPECT_TRUE(w.Finish()) << w.GetErrorText();
    EXPECT_FALSE(file.IsOpen());
  }
  std::vector<uint8_t> b = ReadAll(path);
  EXPECT_EQ(RiffParts(b), std::vector<std::string>{"AVI "});
  // A file that fits in one part carries the old index only, with no trace of the OpenDML standard
  // or super indexes.
  EXPECT_EQ(Count(b, "idx1"), 1u);
  EXPECT_EQ(Count(b, "ix00") + Count(b, "ix01") + Count(b, "indx"), 0u);
  auto p = Probe(path);
  EXPECT_EQ(p["streams.stream.0.codec_name"], "h264");
  EXPECT_EQ(p["streams.stream.0.width"], "160");
  EXPECT_EQ(p["streams.stream.0.height"], "120");
  EXPECT_EQ(p["streams.stream.0.nb_read_frames"], "60");
  EXPECT_EQ(p["streams.stream.0.r_frame_rate"], "25/1");
  EXPECT_NEAR(atof(p["streams.stream.0.duration"].c_str()), 2.4, 0.001);
  EXPECT_EQ(p["streams.stream.1.codec_name"], "pcm_s16le");
  EXPECT_EQ(p["streams.stream.1.nb_frames"], "115200");  // samples: 2.4 s
  EXPECT_EQ(p["format.format_name"], "avi");
  int status = 0;
  EXPECT_EQ(DecodeErrors(path, &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(FrameMD5(path, "v"), FrameMD5(dir + "/source.h264", "v"));
  std::string ours, theirs;
  RunTool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"}, &ours);
  RunTool(
      {"ffmpeg", "-v", "error", "-f", "s16le", "-ar", "48000", "-ac", "2", "-i", dir + "/source.pcm", "-f", "md5", "-"},
      &theirs);
  EXPECT_EQ(ours, theirs);
  // Two failed ffmpeg runs would both give an empty string and compare equal, so the checksum must
  // also be non-empty.
  EXPECT_FALSE(ours.empty());
}

TEST_F(AVIFixture, TimeGapGivesEmptyChunks) {
  std::vector<AccessUnit> units = MakeH264(dir, 24);
  std::string path = dir + "/gap.avi";
  LVideoOutputFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  {
    LAVIFileWriter w(&file);
    ASSERT_EQ(w.AddVideoStream(VideoHeader("H264", 160, 120), 25.0), 0);
    ASSERT_TRUE(w.WriteHeader());
    ASSERT_TRUE(WriteFrames(w, units, nullptr, 9, 3));
  }
  std::vector<uint8_t> b = ReadAll(path);
  // idx1 entries: 27 chunks, three of them empty, right after frame 9.
  size_t idx = 0;
  // The last match is kept, since the index follows the media data and the same four letters could
  // turn up earlier inside a picture.
  for (size_t i = 0; i + 4 <= b.size(); i++)
    if (memcmp(b.data() + i, "idx1", 4) == 0) idx = i;
  ASSERT_GT(idx, 0u);
  ASSERT_EQ(LE32(b, idx + 4), 27u * 16);
  std::vector<uint32_t> sizes;
  // An index entry has 16 bytes: id, flags, offset and size. The size is therefore 12 bytes into
  // the entry, which for entry 0 is 20 bytes after the start of "idx1".
  for (size_t e = 0; e < 27; e++) sizes.push_back(LE32(b, idx + 8 + 16 * e + 12));
  for (size_t e = 0; e < 27; e++) EXPECT_EQ(sizes[e] == 0, e >= 10 && e <= 12) << e;
  auto p = Probe(path);
  // The three empty chunks hold their time: 27 chunks of 40 ms last 1.08 s, although there are
  // only 24 pictures.
  EXPECT_NEAR(atof(p["streams.stream.0.duration"].c_str()), 27 * 0.04, 0.001);
  int status = 0;
  EXPECT_EQ(DecodeErrors(path, &status), "");
  // The 24 real frames decode as the source's (the empty chunks carry no picture).
  std::vector<std::string> ours = FrameMD5(path, "v", {"-vsync", "passthrough"});
  // The AVI is decoded with passthrough timing so that ffmpeg neither repeats nor drops pictures
  // to even out the gap, which would upset this one-to-one comparison.
  std::vector<std::string> source = FrameMD5(dir + "/source.h264", "v");
  EXPECT_EQ(ours, source);
}

TEST_F(AVIFixture, OpenDMLPartsPastTheFirstLimit) {
  std::vector<AccessUnit> units = MakeH264(dir, 120, "25", "320x240");
  std::vector<uint8_t> pcm = MakePCM(dir, 4.8);
  std::string path = dir + "/odml.avi";
  LVideoOutputFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  size_t total = 0;
  for (auto& u : units) total += u.bytes.size();
  LAVIWriterLimits limits;
  // The limits follow the size of the encoded data, which varies with the encoder. A quarter in
  // the first part and a fifth in each later one spread the data over about five parts; the test
  // relies on three.
  limits.firstPartLimit = int64_t(total + pcm.size()) / 4;
  limits.laterPartLimit = int64_t(total + pcm.size()) / 5;
  limits.standardIndexEntries = 17;
  {
    LAVIFileWriter w(&file);
    w.SetLimitsForTest(limits);
    ASSERT_EQ(w.AddVideoStream(VideoHeader("H264", 320, 240), 25.0), 0);
    LWaveFormatEx wfx = PCMFormat();
    ASSERT_EQ(w.AddAudioStream(&wfx, sizeof(wfx)), 1);
    ASSERT_TRUE(w.WriteHeader());
    ASSERT_TRUE(WriteFrames(w, units, &pcm));
  }
  std::vector<uint8_t> b = ReadAll(path);
  std::vector<std::string> parts = RiffParts(b);
  ASSERT_GE(parts.size(), 3u);
  EXPECT_EQ(parts[0], "AVI ");
  for (size_t i = 1; i < parts.size(); i++) EXPECT_EQ(parts[i], "AVIX");
  EXPECT_EQ(Count(b, "idx1"), 1u);
  EXPECT_EQ(Count(b, "indx"), 2u);
  // 120 frames at 17 per standard index fill seven indexes (119 frames) and need an eighth for the
  // last frame. The integer division gives 7, so at least eight are required.
  EXPECT_GT(Count(b, "ix00"), 120u / 17);
  auto p = Probe(path);
  EXPECT_EQ(p["streams.stream.0.nb_read_frames"], "120");
  EXPECT_NEAR(atof(p["streams.stream.0.duration"].c_str()), 4.8, 0.001);
  EXPECT_EQ(p["streams.stream.1.nb_frames"], "230400");  // samples: 4.8 s
  int status = 0;
  EXPECT_EQ(DecodeErrors(path, &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(FrameMD5(path, "v"), FrameMD5(dir + "/source.h264", "v"));
  std::string ours, theirs;
  RunTool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"}, &ours);
  RunTool(
      {"ffmpeg", "-v", "error", "-f", "s16le", "-ar", "48000", "-ac", "2", "-i", dir + "/source.pcm", "-f", "md5", "-"},
      &theirs);
  EXPECT_EQ(ours, theirs);
}

TEST_F(AVIFixture, FullIndexRefusesLaterPackets) {
  std::vector<AccessUnit> units = MakeH264(dir, 30);
  std::string path = dir + "/full.avi";
  LVideoOutputFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  LAVIWriterLimits limits;
  // Room for 5 entries in each of 2 standard indexes, so 10 chunks for the stream.
  limits.standardIndexEntries = 5;
  limits.superIndexEntries = 2;
  {
    LAVIFileWriter w(&file);
    w.SetLimitsForTest(limits);
    ASSERT_EQ(w.AddVideoStream(VideoHeader("H264", 160, 120), 25.0), 0);
    ASSERT_TRUE(w.WriteHeader());
    int accepted = 0;
    for (size_t i = 0; i < units.size(); i++) {
      LEncodedPacket v;
      v.SetData(units[i].bytes.data(), int(units[i].bytes.size()));
      v.pts = int64_t(i);
      v.timeBaseDen = 25;
      v.flags = units[i].key;
      accepted += w.WritePacket(&v, 0);
    }
    // two standard indexes of five entries, the eleventh flushes the second
    EXPECT_EQ(accepted, 10);
    // Refusing packets because the index is full is not a failed recording: Finish succeeds and
    // the ten accepted frames stay readable.
    EXPECT_TRUE(w.Finish());
  }
  auto p = Probe(path);
  EXPECT_EQ(p["streams.stream.0.nb_read_frames"], "10");
  EXPECT_EQ(FrameMD5(path, "v").size(), 10u);
}

TEST_F(AVIFixture, MJPEGWithMP3Blocks) {
  std::string mjpeg = dir + "/source.mjpeg", mp3 = dir + "/source.mp3";
  ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=176x144:rate=10", "-frames:v",
                     "20", "-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-f", "mjpeg", mjpeg}),
            0);
  // The Xing header and ID3 tag are switched off so that the file holds plain MP3 frames from its
  // first byte and can be cut into blocks by size alone.
  ASSERT_EQ(RunTool({"ffmpeg",
                     "-v",
                     "error",
                     "-y",
                     "-f",
                     "lavfi",
                     "-i",
                     "sine=frequency=300:sample_rate=48000",
                     "-t",
                     "2",
                     "-ac",
                     "2",
                     "-c:a",
                     "libmp3lame",
                     "-b:a",
                     "128k",
                     "-write_xing",
                     "0",
                     "-id3v2_version",
                     "0",
                     "-f",
                     "mp3",
                     mp3}),
            0);
  std::vector<uint8_t> jpeg = ReadAll(mjpeg), audio = ReadAll(mp3);
  std::vector<size_t> cuts;
  // A picture starts with FF D8, and the FF of its next marker is checked as well to avoid false
  // cuts. The count of 20 below confirms that no cut is missing or extra.
  for (size_t i = 0; i + 2 < jpeg.size(); i++)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xD8 && jpeg[i + 2] == 0xFF) cuts.push_back(i);
  ASSERT_EQ(cuts.size(), 20u);
  std::string path = dir + "/mjpeg.avi";
  LVideoOutputFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  LMPEGLayer3WaveFormat fmt = LRiffMakeMP3Format(2, 48000, 128);
  // One MP3 frame is 1152 samples, 24 ms at 48000 Hz, and 24 ms at 128 kbit/s are 384 bytes.
  ASSERT_EQ(fmt.nBlockSize, 384);
  size_t blocks = 0;
  {
    LAVIFileWriter w(&file);
    ASSERT_EQ(w.AddVideoStream(VideoHeader("MJPG", 176, 144), 10.0), 0);
    ASSERT_EQ(w.AddAudioStream(&fmt, sizeof(fmt)), 1);
    ASSERT_TRUE(w.WriteHeader());
    // 12 bytes more than with PCM sound, which is what the MP3 format structure adds to the plain
    // wave format.
    EXPECT_EQ(w.GetHeaderSize(), 32402);
    size_t a = 0;
    for (size_t i = 0; i < cuts.size(); i++) {
      size_t end = i + 1 < cuts.size() ? cuts[i + 1] : jpeg.size();
      LEncodedPacket v;
      v.SetData(jpeg.data() + cuts[i], int(end - cuts[i]));
      v.pts = int64_t(i);
      v.timeBaseDen = 10;
      v.flags = 1;
      ASSERT_TRUE(w.WritePacket(&v, 0));
      // one and a half blocks of MP3 at a time
      for (int k = 0; k < 2 && a < audio.size(); k++) {
        // 576 bytes end in the middle of a 384-byte block, so the writer has to join the halves of
        // a block across packets. Two packets per picture make three blocks, at most 60 for the 20
        // pictures.
        size_t n = std::min<size_t>(576, audio.size() - a);
        LEncodedPacket p;
        p.SetData(audio.data() + a, int(n));
        ASSERT_TRUE(w.WritePacket(&p, 1));
        a += n;
      }
    }
    blocks = a / 384;
  }
  auto p = Probe(path);
  EXPECT_EQ(p["streams.stream.0.codec_name"], "mjpeg");
  EXPECT_EQ(p["streams.stream.0.nb_read_frames"], "20");
  EXPECT_EQ(p["streams.stream.1.codec_name"], "mp3");
  EXPECT_EQ(p["streams.stream.1.sample_rate"], "48000");
  int status = 0;
  EXPECT_EQ(DecodeErrors(path, &status), "");
  EXPECT_EQ(FrameMD5(path, "v"), FrameMD5(mjpeg, "v"));
  // Whole blocks only: the decoded MP3 frames are the source's first ones.
  std::vector<std::string> ours = FrameMD5(path, "a"), source = FrameMD5(mp3, "a");
  ASSERT_GE(source.size(), ours.size());
  // The decoder may return up to two frames fewer than the whole blocks handed over.
  EXPECT_GE(ours.size() + 2, blocks);
  EXPECT_EQ(ours, std::vector<std::string>(source.begin(), source.begin() + long(ours.size())));
}

// A recording that ends without a single chunk is a failure, as in the
// other containers; the file is still completed and readable.
TEST_F(AVIFixture, NothingRecordedIsAFailure) {
  for (bool withAudio : {false, true}) {
    std::string path = dir + (withAudio ? "/empty-av.avi" : "/empty-v.avi");
    LVideoOutputFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    LAVIFileWriter w(&file);
    ASSERT_EQ(w.AddVideoStream(VideoHeader("H264", 160, 120), 25.0), 0);
    LWaveFormatEx wfx = PCMFormat();
    if (withAudio) {
      ASSERT_EQ(w.AddAudioStream(&wfx, sizeof(wfx)), 1);
    }
    ASSERT_TRUE(w.WriteHeader());
    EXPECT_FALSE(w.Finish()) << withAudio;
    EXPECT_NE(std::string(w.GetErrorText()).find("Nothing was recorded"), std::string::npos) << w.GetErrorText();
    EXPECT_FALSE(file.IsOpen());
    // Even without a chunk the part's size field must match the file's length.
    EXPECT_EQ(RiffParts(ReadAll(path)), std::vector<std::string>{"AVI "});
  }
}

TEST_F(AVIFixture, WriteFailuresAreReported) {
  std::vector<AccessUnit> units = MakeH264(dir, 30);
  {
    LVideoOutputFile file;
    // Every write to /dev/full fails with ENOSPC, so the failure already shows at the header. The
    // later calls must keep failing, and the error text must still name the cause.
    file.Attach(open("/dev/full", O_WRONLY | O_CLOEXEC));
    LAVIFileWriter w(&file);
    ASSERT_EQ(w.AddVideoStream(VideoHeader("H264", 160, 120), 25.0), 0);
    EXPECT_FALSE(w.WriteHeader());
    EXPECT_FALSE(WriteFrames(w, units, nullptr));
    EXPECT_FALSE(w.Finish());
    EXPECT_NE(std::string(w.GetErrorText()).find("No space"), std::string::npos) << w.GetErrorText();
  }
  // The file size limit and the ignored signal apply to a whole process, so they are set in a
  // child. It reports through its exit code and leaves by _exit, so that the test framework's copy
  // in the child does no clean-up of its own.
  pid_t pid = fork();
  if (pid == 0) {
    // Going over the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
    // the write fails with EFBIG instead, the "too large" looked for below.
    signal(SIGXFSZ, SIG_IGN);
    // The limit must leave room for the header but not for all frames: the child passes only if
    // WriteHeader succeeds and a later packet fails.
    struct rlimit r = {20000, 20000};
    setrlimit(RLIMIT_FSIZE, &r);
    LVideoOutputFile file;
    if (!file.Open((dir + "/limited.avi").c_str())) _exit(3);
    LAVIFileWriter w(&file);
    w.AddVideoStream(VideoHeader("H264", 160, 120), 25.0);
    bool header = w.WriteHeader();
    bool wrote = WriteFrames(w, units, nullptr);
    bool finished = w.Finish();
    if (header && !wrote && !finished && strstr(w.GetErrorText(), "too large")) _exit(0);
    fprintf(stderr, "%d %d %d %s\n", header, wrote, finished, w.GetErrorText());
    _exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // What was written before the limit is still a readable file.
  int decodeStatus = 0;
  DecodeErrors(dir + "/limited.avi", &decodeStatus);
  auto p = Probe(dir + "/limited.avi");
  EXPECT_EQ(p["format.format_name"], "avi");
  EXPECT_EQ(p["streams.stream.0.codec_name"], "h264");
  EXPECT_GT(atoi(p["streams.stream.0.nb_read_frames"].c_str()), 0);
}

// A disk that fills while the file is written, its last bytes then taken
// by another file: the writer refuses the chunk it has no room for, and the
// file either gets its index or is left for the repair, which rebuilds it
// (index and all) with every chunk written once the space is freed.
TEST_F(AVIFixture, ADiskThatFillsLeavesAnIndexedFileOrOneForTheRepair) {
  const std::string disk = dir + "/disk";
  ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
  if (RunTool({"mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", disk}) != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here (mounting needs root)";
  // Declared before the file and the writer, so it is destroyed after them: the mount is no longer
  // busy when umount runs. It also runs when an ASSERT returns early, before TearDown deletes the
  // directory.
  struct Unmount {
    std::string path;
    ~Unmount() { RunTool({"umount", path}); }
  } unmount{disk};
  const std::vector<AccessUnit> units = MakeH264(dir, 50);
  ASSERT_EQ(units.size(), 50u);
  const std::vector<uint8_t> pcm = MakePCM(dir, 2.0);
  ASSERT_EQ(pcm.size(), 50u * 7680);
  const std::string path = disk + "/full.avi", filler = disk + "/other-program.bin";
  LVideoOutputFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  LAVIFileWriter w(&file);
  ASSERT_EQ(w.AddVideoStream(VideoHeader("H264", 160, 120), 25.0), 0);
  const LWaveFormatEx wfx = PCMFormat();
  ASSERT_EQ(w.AddAudioStream(&wfx, sizeof(wfx)), 1);
  ASSERT_TRUE(w.WriteHeader());
  // The clip over and over, a picture and its sound per frame; after 400
  // chunks (an idx1 of more than a page) the other file takes every byte
  // left, and the writer goes on until it refuses a chunk.
  int written = 0, pictures = 0;
  bool refused = false;
  for (int64_t frame = 0; !refused && frame < 100000; frame++) {
    // Each full round adds two chunks, so 400 is met exactly once, at frame 200. The index is then
    // 400 entries of 16 bytes, 6400 bytes, more than one 4096-byte page.
    if (written == 400) {
      const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_NE(fd, -1);
      static const char block[4096] = {};
      while (write(fd, block, sizeof block) > 0) {
      }
      close(fd);
    }
    // The clip starts over every 50 frames while the stamps run on: frame 50 is the clip's first
    // picture again, at 2000 ms.
    const AccessUnit& unit = units[size_t(frame % 50)];
    LEncodedPacket v;
    v.SetData(unit.bytes.data(), int(unit.bytes.size()));
    v.pts = v.dts = frame * 40;
    v.timeBaseDen = 1000;
    v.flags = unit.key ? 1 : 0;
    // Leaves before the sound of this frame, so written - pictures remains the number of sound
    // chunks. If the sound is refused instead, there is one picture more than sound chunks.
    if (!w.WritePacket(&v, 0)) {
      refused = true;
      break;
    }
    written++;
    pictures++;
    LEncodedPacket a;
    a.SetData(pcm.data() + size_t(frame % 50) * 7680, 7680);
    a.pts = frame * 1920;
    a.timeBaseDen = 48000;
    a.flags = 1;
    if (w.WritePacket(&a, 1))
      written++;
    else
      refused = true;
  }
  ASSERT_TRUE(refused) << "the disk never filled";
  // Fewer would mean that the disk filled before the other file was even created.
  EXPECT_GE(written, 400);
  EXPECT_FALSE(w.Finish());
  EXPECT_NE(std::string(w.GetErrorText()).find(strerror(ENOSPC)), std::string::npos) << w.GetErrorText();
  const bool indexed = Count(ReadAll(path), "idx1") == 1;
  // Exactly one of the two must hold. The next check then insists that this run met the case
  // without an index, since otherwise the repair below would go untested.
  EXPECT_NE(indexed, w.IsLeftForRepair()) << "a file without its index is left for the repair, one with it is not";
  EXPECT_FALSE(indexed) << "the full disk left room for the index: the case is not shown";
  // The space freed, the repair rebuilds what was left to it.
  ASSERT_EQ(unlink(filler.c_str()), 0);
  if (w.IsLeftForRepair()) {
    const LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
    EXPECT_EQ(r.status, kLRepairRecovered) << r.reason;
  }
  const std::vector<uint8_t> b = ReadAll(path);
  EXPECT_EQ(Count(b, "idx1"), 1u);
  int status = 0;
  EXPECT_EQ(DecodeErrors(path, &status), "");
  EXPECT_EQ(status, 0);
  // Every picture written, and the sound of as many frames.
  auto p = Probe(path);
  EXPECT_EQ(atoi(p["streams.stream.0.nb_read_frames"].c_str()), pictures);
  // Each sound chunk holds 1920 sample frames, and ffprobe counts those for PCM.
  EXPECT_EQ(atoi(p["streams.stream.1.nb_frames"].c_str()), (written - pictures) * 1920);
}

TEST_F(AVIFixture, VideoAndSoundFromTwoThreads) {
  std::vector<AccessUnit> units = MakeH264(dir, 50);
  std::vector<uint8_t> pcm = MakePCM(dir, 2.0);
  std::string path = dir + "/threads.avi";
  LVideoOutputFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  LAVIWriterLimits limits;
  limits.firstPartLimit = 60000;  // parts and index flushes while both threads write
  limits.laterPartLimit = 50000;
  limits.standardIndexEntries = 7;
  {
    LAVIFileWriter w(&file);
    w.SetLimitsForTest(limits);
    ASSERT_EQ(w.AddVideoStream(VideoHeader("H264", 160, 120), 25.0), 0);
    LWaveFormatEx wfx = PCMFormat();
    ASSERT_EQ(w.AddAudioStream(&wfx, sizeof(wfx)), 1);
    ASSERT_TRUE(w.WriteHeader());
    // Both threads count here, hence the atomic.
    std::atomic<int> failures{0};
    std::thread sound([&] {
      // 3840 bytes are 20 ms, so 100 sound chunks compete with 50 pictures. They carry no time
      // stamps; their order alone places them.
      for (size_t at = 0; at < pcm.size(); at += 3840) {
        LEncodedPacket a;
        a.SetData(pcm.data() + at, 3840);
        failures += !w.WritePacket(&a, 1);
      }
    });
    for (size_t i = 0; i < units.size(); i++) {
      LEncodedPacket v;
      v.SetData(units[i].bytes.data(), int(units[i].bytes.size()));
      v.pts = int64_t(i);
      v.timeBaseDen = 25;
      v.flags = units[i].key;
      failures += !w.WritePacket(&v, 0);
    }
    // The thread uses the writer and must end before the writer's scope does, which completes the
    // file.
    sound.join();
    EXPECT_EQ(failures.load(), 0);
  }
  // How the two streams interleave differs from run to run, so each is compared on its own, where
  // the order is fixed.
  EXPECT_EQ(FrameMD5(path, "v"), FrameMD5(dir + "/source.h264", "v"));
  std::string ours, theirs;
  RunTool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"}, &ours);
  RunTool(
      {"ffmpeg", "-v", "error", "-f", "s16le", "-ar", "48000", "-ac", "2", "-i", dir + "/source.pcm", "-f", "md5", "-"},
      &theirs);
  EXPECT_EQ(ours, theirs);
  // Confirms that a new part was really begun while both threads were writing; the sound alone,
  // 384000 bytes, is far above the first limit.
  EXPECT_GE(RiffParts(ReadAll(path)).size(), 2u);
}
