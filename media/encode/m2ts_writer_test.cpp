// test-labels: ffmpeg
#include "media/encode/m2ts_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <sys/wait.h>

#include <atomic>
#include <cmath>
#include <sstream>
#include <thread>
#include <csignal>
#include <cstring>

#include "core/testing/test_support.h"
#include "media/encode/avi_writer_test_media.h"
#include "media/encode/clip_info.h"
#include "media/encode/durable_output.h"
#include "media/encode/output_settings.h"
#include "media/encode/recording_repair.h"

using namespace avitest;

namespace {

// One Blu-ray LPCM frame: 4-byte header (2880 bytes, stereo, 96 kHz, 24 bit)
// and 480 stereo samples of a tone, big-endian.
std::vector<uint8_t> LPCMFrame(int index) {
  std::vector<uint8_t> f = {0x0B, 0x40, 0x34, 0xC0};
  for (int i = 0; i < 480; i++) {
    // The sample number runs on across frames, so frame 1 starts at sample 480 with the phase
    // where frame 0 stopped and the tone has no jump at the joins.
    double t = double(index * 480 + i) / 96000.0;
    // The peak of 4000000 stays under the signed 24-bit limit of 8388607, so the three bytes
    // pushed below hold the whole value, sign included.
    int32_t v = int32_t(std::sin(2 * M_PI * 440 * t) * 4000000);
    for (int ch = 0; ch < 2; ch++) {
      f.push_back(uint8_t(v >> 16));
      f.push_back(uint8_t(v >> 8));
      f.push_back(uint8_t(v));
    }
  }
  // The payload is 480 * 2 * 3 = 2880 bytes, the 0x0B40 in the header's first two bytes; change
  // the sample count and the header must change with it.
  return f;
}

// The tool's result is dropped, so a script that fails shows up only when the text a caller looks
// for is absent. The script path is relative and depends on the working directory of the test run.
std::string Python(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/python3", "testdata/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  RunTool(argv, &out);
  return out;
}

// A plain substring match, not a JSON parse: the spacing and key order in the expected texts must
// be those the scripts print.
bool Has(const std::string& json, const std::string& text) { return json.find(text) != std::string::npos; }

// Every test gets a directory of its own, so fixed file names such as clip.m2ts cannot collide.
// Setting KEEP in the environment leaves the directory behind for inspection.
struct M2TSFixture : ::testing::Test {
  std::string dir = MakeTempDir();
  void TearDown() override {
    if (!getenv("KEEP")) RunTool({"rm", "-rf", dir});
  }
};

// Writes video (25 fps, 90 kHz stamps) and, with audio, LPCM frames of 5 ms
// delivered ahead of the video as a sound thread would.
bool WriteBDAV(LM2TSFileWriter& w, const std::vector<AccessUnit>& units, bool audio) {
  // Only a failed header stops the run. Later failures are remembered in ok while the remaining
  // packets are still offered, so the writer is also exercised after its first error.
  if (!w.WriteHeader()) return false;
  int audioFrame = 0;
  bool ok = true;
  for (size_t i = 0; i < units.size(); i++) {
    // Before picture 0 this sends frames 0 to 15 (80 ms of 5 ms each), then 8 more before each
    // further picture. With 60 pictures the sound ends at 59 * 40 + 80 = 2440 ms, which is 488
    // frames.
    if (audio) {
      // audio up to 80 ms ahead of the frame time
      while (audioFrame * 5 < int(i) * 40 + 80) {
        std::vector<uint8_t> f = LPCMFrame(audioFrame);
        LEncodedPacket a;
        a.SetData(f.data(), int(f.size()));
        // Stamps count samples: 480 units of 1/96000 s are 5 ms.
        a.pts = audioFrame * 480;
        a.timeBaseNum = 1;
        a.timeBaseDen = 96000;
        a.flags = 1;
        // The call stands left of &&, so it still runs when ok is already false.
        ok = w.WritePacket(&a, LM2TSFileWriter::kAudioStream) && ok;
        audioFrame++;
      }
    }
    LEncodedPacket v;
    v.SetData(units[i].bytes.data(), int(units[i].bytes.size()));
    // 3600 ticks of 1/90000 s are 40 ms, one picture at 25 fps. Equal stamps for decoding and
    // presentation mean that no picture is reordered.
    v.pts = v.dts = int64_t(i) * 3600;
    v.timeBaseNum = 1;
    v.timeBaseDen = 90000;
    v.flags = units[i].key ? 1 : 0;
    ok = w.WritePacket(&v, LM2TSFileWriter::kVideoStream) && ok;
  }
  return ok;
}

}  // namespace

// Writes 60 pictures with sound in Blu-ray mode, then checks the result from three sides: the
// ffmpeg tools decode it, one script walks its packets and another reads the clip information.
TEST_F(M2TSFixture, BDAVWithLPCMReadsBackFrameExact) {
  std::vector<AccessUnit> units = MakeH264(dir, 60);
  ASSERT_EQ(units.size(), 60u);
  VideoOutputSettings s;
  s.m2tsBdav = true;
  s.edit.frameRate = 25.0;
  std::string path = dir + "/clip.m2ts";
  snprintf(s.m2tsPath, sizeof(s.m2tsPath), "%s", path.c_str());
  LVideoOutputFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  {
    // The inner block ends the writer's life before the file is read back.
    LM2TSFileWriter w(&file, &s);
    ASSERT_TRUE(WriteBDAV(w, units, true));
    EXPECT_TRUE(w.Finish()) << w.GetErrorText();
    // After Finish the packet count must fill whole units of 32 packets, 32 * 192 = 6144 bytes
    // each.
    EXPECT_EQ(w.GetSourcePackets() % 32, 0);
  }
  auto p = Probe(path);
  EXPECT_EQ(p["streams.stream.0.codec_name"], "h264");
  EXPECT_EQ(p["streams.stream.0.nb_read_frames"], "60");
  EXPECT_EQ(p["streams.stream.0.width"], "160");
  EXPECT_EQ(p["streams.stream.1.codec_name"], "pcm_bluray");
  EXPECT_EQ(p["streams.stream.1.sample_rate"], "96000");
  EXPECT_EQ(p["format.format_name"], "mpegts");
  // 60 pictures at 25 fps last 2.4 s; the tolerance is a little more than one 40 ms picture.
  double duration = atof(p["streams.stream.0.duration"].c_str());
  EXPECT_NEAR(duration, 2.4, 0.05);
  int status = 0;
  EXPECT_EQ(DecodeErrors(path, &status), "");
  EXPECT_EQ(status, 0);
  auto ours = FrameMD5(path, "v");
  auto source = FrameMD5(dir + "/source.h264", "v");
  ASSERT_EQ(ours.size(), 60u);
  // Equal hashes for each picture show that packing and unpacking changed no picture and kept
  // their order.
  EXPECT_EQ(ours, source);
  // Every audio frame arrives (none is dropped at the end).
  EXPECT_EQ(FrameMD5(path, "a").size(), size_t((59 * 40 + 80) / 5));

  // 192 is the packet size: a 188-byte transport packet behind a 4-byte arrival stamp.
  std::string ts = Python("ts_check.py", {path, "192"});
  EXPECT_TRUE(Has(ts, "\"errors\": []")) << ts;
  EXPECT_TRUE(Has(ts, "\"first_pids\": [0, 256, 31]")) << ts;
  EXPECT_FALSE(Has(ts, "\"pcr_count\": 0,")) << ts;
  // PAT, PMT and SIT every half second of decoding time: frames 0, 13, 26, 39, 52.
  EXPECT_TRUE(Has(ts, "\"0\": 5,") && Has(ts, "\"256\": 5,") && Has(ts, "\"31\": 5")) << ts;

  // The writer was built without a path argument, so the clip information's place comes from
  // m2tsPath, with .clpi in place of .m2ts.
  std::string clpi = Python("clpi_read.py", {dir + "/clip.clpi"});
  EXPECT_TRUE(Has(clpi, "\"errors\": []")) << clpi;
  EXPECT_TRUE(Has(clpi, "\"ts_type_info\": [30, 128, \"HDMV\"]")) << clpi;
  EXPECT_TRUE(Has(clpi, "\"pcr_pid\": 4097")) << clpi;
  EXPECT_TRUE(Has(clpi, "\"presentation_start\": 27000000")) << clpi;
  EXPECT_TRUE(Has(clpi, "{\"pid\": 4113, \"coding_type\": 27, \"b1\": 67, \"b2\": 48")) << clpi;
  EXPECT_TRUE(Has(clpi, "\"lang\": \"eng\"")) << clpi;
  // key frames at 0, 12, 24, 36, 48: the first left out, four fine entries
  EXPECT_TRUE(Has(clpi, "\"type\": 1, \"coarse\": [{\"fine_ref\": 0")) << clpi;
  size_t fines = 0;
  // Stepping one past each hit keeps find from returning the same place again; npos ends the loop
  // before the step.
  for (size_t at = 0; (at = clpi.find("pts_fine", at)) != std::string::npos; at++) fines++;
  EXPECT_EQ(fines, 4u);
  // The count in the clip information has to match the file on disk, padding packets included.
  EXPECT_TRUE(Has(clpi, "\"source_packets\": " + std::to_string(ReadAll(path).size() / 192))) << clpi;
}

// Has ffmpeg make a stream, splits it into bare video and sound, and packs those again with the
// writer, once without and once with a stamp offset of 1000 ms.
TEST_F(M2TSFixture, PlainModeAC3AndPTSOffset) {
  // MPEG-2 video and AC-3 in 188-byte packets; the first stamp moves by the offset.
  std::string src = dir + "/src.ts";
  // B pictures are switched off so that decoding order is display order; the loop below can then
  // stamp picture i with i * 40 ms.
  ASSERT_EQ(RunTool({"ffmpeg", "-v",     "error", "-y",
                     "-f",     "lavfi",  "-i",    "testsrc=size=160x120:rate=25",
                     "-f",     "lavfi",  "-i",    "sine=frequency=440:sample_rate=48000",
                     "-t",     "1",      "-c:v",  "mpeg2video",
                     "-bf",    "0",      "-c:a",  "ac3",
                     "-f",     "mpegts", src}),
            0);
  // Take the packets apart again with ffmpeg's own demuxer, as elementary streams.
  ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-y", "-i", src, "-map", "0:v", "-c", "copy", "-f", "mpeg2video",
                     dir + "/v.m2v"}),
            0);
  ASSERT_EQ(
      RunTool({"ffmpeg", "-v", "error", "-y", "-i", src, "-map", "0:a", "-c", "copy", "-f", "ac3", dir + "/a.ac3"}), 0);
  std::vector<uint8_t> video = ReadAll(dir + "/v.m2v"), audio = ReadAll(dir + "/a.ac3");
  // Pictures start at picture start codes (00 00 01 00), with the sequence header before I pictures.
  std::vector<size_t> cuts;
  // The bound keeps the reads up to i + 3 inside the buffer.
  for (size_t i = 0; i + 4 < video.size(); i++) {
    if (video[i] == 0 && video[i + 1] == 0 && video[i + 2] == 1 && (video[i + 3] == 0 || video[i + 3] == 0xB3)) {
      if (video[i + 3] == 0xB3 || cuts.empty() || !(video[cuts.back() + 3] == 0xB3 && i - cuts.back() < 200))
        cuts.push_back(i);
    }
  }
  size_t ac3Frame = 0;
  ASSERT_GT(audio.size(), 8u);
  {
    // frame size of 48 kHz AC-3 from frmsizecod (words)
    static const int sizes[] = {64,  64,  80,  80,  96,  96,  112,  112,  128,  128,  160,  160, 192,
                                192, 224, 224, 256, 256, 320, 320,  384,  384,  448,  448,  512, 512,
                                640, 640, 768, 768, 896, 896, 1024, 1024, 1152, 1152, 1280, 1280};
    // The low six bits of byte 4 index the table, whose entries are 16-bit words, hence the
    // doubling: code 20 gives 384 words, 768 bytes. The first frame's size is then used for the
    // whole stream.
    ac3Frame = size_t(sizes[audio[4] & 0x3F]) * 2;
  }
  for (int64_t offsetMs : {0, 1000}) {
    VideoOutputSettings s;
    s.m2tsBdav = false;
    s.m2tsVideoCodec = 2;
    s.m2tsAudioCodec = 86019;
    s.m2tsPtsOffset = offsetMs;
    std::string path = dir + "/plain" + std::to_string(offsetMs) + ".m2ts";
    LVideoOutputFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    LM2TSFileWriter w(&file, &s);
    ASSERT_TRUE(w.WriteHeader());
    size_t a = 0;
    for (size_t i = 0; i < cuts.size(); i++) {
      size_t end = i + 1 < cuts.size() ? cuts[i + 1] : video.size();
      // An AC-3 frame holds 1536 samples, 32 ms at 48 kHz. One frame goes before each of pictures
      // 0 to 3, then two before picture 4, as 4 * 32 and 5 * 32 are both within 160 ms. Frames
      // later than the last picture are left out.
      while (a * ac3Frame < audio.size() && a * 32 <= i * 40) {
        LEncodedPacket p;
        p.SetData(audio.data() + a * ac3Frame, int(ac3Frame));
        p.pts = int64_t(a) * 32;
        p.timeBaseDen = 1000;
        ASSERT_TRUE(w.WritePacket(&p, 2));
        a++;
      }
      LEncodedPacket p;
      p.SetData(video.data() + cuts[i], int(end - cuts[i]));
      p.pts = int64_t(i) * 40;
      p.timeBaseDen = 1000;
      // Cuts that open with a sequence header are the ones a decoder can start from, so they alone
      // carry the key flag.
      p.flags = video[cuts[i] + 3] == 0xB3 ? 1 : 0;
      ASSERT_TRUE(w.WritePacket(&p, 1));
    }
    // The writer is still alive when the file is read below, so Finish itself must have brought
    // the output to its full length.
    EXPECT_TRUE(w.Finish());
    EXPECT_EQ(ReadAll(path).size() % 188, 0u);
    auto probe = Probe(path);
    // In this mode the probe lists sound as stream 0 and video as stream 1, the other way round
    // from the Blu-ray file tested above.
    EXPECT_EQ(probe["streams.stream.0.codec_name"] + "," + probe["streams.stream.1.codec_name"], "ac3,mpeg2video");
    EXPECT_EQ(probe["streams.stream.1.nb_read_frames"], "25");
    EXPECT_EQ(FrameMD5(path, "v"), FrameMD5(dir + "/v.m2v", "v"));
    std::string ts = Python("ts_check.py", {path, "188"});
    EXPECT_TRUE(Has(ts, "\"errors\": []")) << ts;
    // first video PES stamp: 0.7 s plus the offset
    std::string first = "\"4113\": [" + std::to_string(63000 + offsetMs * 90) + ",";
    // The second round expects 63000 + 1000 * 90 = 153000 ticks.
    EXPECT_TRUE(Has(ts, first)) << ts;
  }
}

TEST_F(M2TSFixture, RefusalsAndPadding) {
  VideoOutputSettings s;
  std::string path = dir + "/r.m2ts";
  snprintf(s.m2tsPath, sizeof(s.m2tsPath), "%s", path.c_str());
  LVideoOutputFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  LM2TSFileWriter w(&file, &s);
  ASSERT_TRUE(w.WriteHeader());
  LEncodedPacket empty;
  // An empty packet is an error for this writer, even on a stream it handles.
  EXPECT_FALSE(w.WritePacket(&empty, 1));
  uint8_t byte = 0;
  LEncodedPacket other;
  other.SetData(&byte, 1);
  EXPECT_TRUE(w.WritePacket(&other, 5));  // other streams are ignored
  // Neither the header call nor the ignored stream has produced a packet: the tables wait for the
  // first accepted one.
  EXPECT_EQ(w.GetSourcePackets(), 0);
  // Length-prefixed data after an avcC: a length that overruns refuses.
  const uint8_t avcc[] = {1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 2, 0x67, 0x64, 1, 0, 2, 0x68, 0xEE};
  // This record announces four-byte lengths (0xFF), one SPS of two bytes (67 64) and one PPS of
  // two bytes (68 EE).
  w.SetVideoConfig(avcc, sizeof(avcc));
  // The length says 9 but a single byte follows.
  const uint8_t bad[] = {0, 0, 0, 9, 0x65};
  LEncodedPacket v;
  v.SetData(bad, sizeof(bad));
  v.pts = 0;
  v.flags = 1;
  EXPECT_FALSE(w.WritePacket(&v, 1));
  const uint8_t good[] = {0, 0, 0, 2, 0x65, 0x88};
  v.SetData(good, sizeof(good));
  // The refusal above must not spoil the writer: a well-formed picture right after it is accepted
  // and the recording still finishes.
  EXPECT_TRUE(w.WritePacket(&v, 1));
  EXPECT_TRUE(w.Finish());
  std::vector<uint8_t> bytes = ReadAll(path);
  // A single tiny picture is filled up to one full unit of 32 packets.
  ASSERT_EQ(bytes.size(), 32u * 192);
  // The video PES carries parameter sets then the unit, each after 00 00 00 01 / 00 00 01.
  const uint8_t expect[] = {0, 0, 1, 0x67, 0x64, 0, 0, 1, 0x68, 0xEE, 0, 0, 0, 1, 0x65, 0x88};
  // The pointer-range constructor keeps the zero bytes, where a C string would stop at the first.
  // The search runs over raw file bytes, so it relies on the 16-byte run lying inside one
  // transport packet.
  std::string all(bytes.begin(), bytes.end());
  EXPECT_NE(all.find(std::string(expect, expect + sizeof(expect))), std::string::npos);
}

// A recording that ends without a single packet is a failure, as in the
// other containers, and leaves no clip information file.
TEST_F(M2TSFixture, NothingRecordedIsAFailure) {
  // The rule holds with and without Blu-ray packaging, so both modes run through the same steps.
  for (bool bdav : {true, false}) {
    VideoOutputSettings s;
    s.m2tsBdav = bdav;
    std::string path = dir + (bdav ? "/empty-bdav.m2ts" : "/empty-plain.m2ts");
    snprintf(s.m2tsPath, sizeof(s.m2tsPath), "%s", path.c_str());
    LVideoOutputFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    LM2TSFileWriter w(&file, &s);
    ASSERT_TRUE(w.WriteHeader());
    uint8_t byte = 0;
    LEncodedPacket other;
    other.SetData(&byte, 1);
    EXPECT_TRUE(w.WritePacket(&other, 5));  // another stream: not a recording
    EXPECT_FALSE(w.Finish()) << bdav;
    EXPECT_NE(std::string(w.GetErrorText()).find("Nothing was recorded"), std::string::npos) << w.GetErrorText();
    char clip[260];
    LClipInfoMakePath(clip, path.c_str());
    // access must fail here: a clip information file would describe a recording that does not
    // exist.
    EXPECT_NE(access(clip, F_OK), 0) << clip;
  }
}

// A link planted where the journal's next copy is written (the fixed name
// "<journal>.new" of earlier versions) in a shared output folder: the
// durability step writes its own new file, the file the link names stays
// as it was, and the journal is a file.
TEST_F(M2TSFixture, TheJournalIsNeverWrittenThroughALink) {
  std::vector<AccessUnit> units = MakeH264(dir, 30);
  const std::string victim = dir + "/victim.txt";
  movra_testing::WriteFile(victim, "victim");
  VideoOutputSettings s;
  s.m2tsBdav = true;
  s.edit.frameRate = 25.0;
  const std::string path = dir + "/shared.m2ts";
  snprintf(s.m2tsPath, sizeof(s.m2tsPath), "%s", path.c_str());
  const std::string journal = LRecoveryJournalPathFor(path);
  // The link points at an existing file, so a write that followed it would replace the text
  // checked below.
  ASSERT_EQ(symlink(victim.c_str(), (journal + ".new").c_str()), 0);
  LVideoOutputFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  LM2TSFileWriter w(&file, &s, path.c_str());
  ASSERT_TRUE(WriteBDAV(w, units, true));
  // The durability step has two halves, called in this order while the recording is still open.
  ASSERT_TRUE(w.PrepareDurable());
  EXPECT_TRUE(w.CompleteDurable());
  EXPECT_EQ(movra_testing::ReadFile(victim), "victim");
  struct stat info;
  // lstat looks at the journal itself; stat would follow a link and report its target as a regular
  // file.
  ASSERT_EQ(lstat(journal.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // The durability step in the middle must leave the recording able to finish normally.
  EXPECT_TRUE(w.Finish()) << w.GetErrorText();
}

TEST_F(M2TSFixture, WriteFailureIsReported) {
  std::vector<AccessUnit> units = MakeH264(dir, 24);
  VideoOutputSettings s;
  snprintf(s.m2tsPath, sizeof(s.m2tsPath), "%s/full.m2ts", dir.c_str());
  {
    LVideoOutputFile file;
    // Writes to /dev/full fail with ENOSPC, which gives a full disk without filling one.
    file.Attach(open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(file.IsOpen());
    LM2TSFileWriter w(&file, &s);
    // The failure must come out while packets are written, and Finish must not hide it later; the
    // error text still has to name the cause.
    EXPECT_FALSE(WriteBDAV(w, units, false));
    EXPECT_FALSE(w.Finish());
    EXPECT_NE(std::string(w.GetErrorText()).find("No space"), std::string::npos) << w.GetErrorText();
  }
  // A file size limit: SIGXFSZ ignored, the write fails with EFBIG.
  pid_t pid = fork();
  // The limit and the ignored signal apply to a whole process, and a lowered hard limit cannot
  // normally be raised again, so they are confined to a child.
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    // 8192 bytes hold 42 packets of 192 bytes, so the limit is reached early in the recording.
    struct rlimit r = {8192, 8192};
    setrlimit(RLIMIT_FSIZE, &r);
    LVideoOutputFile file;
    if (!file.Open((dir + "/limited.m2ts").c_str())) _exit(3);
    LM2TSFileWriter w(&file, &s);
    bool wrote = WriteBDAV(w, units, false);
    bool finished = w.Finish();
    // Only this combination counts as success. _exit leaves the child without running the test
    // framework's shutdown or removing the directory the parent still uses.
    if (!wrote && !finished && strstr(w.GetErrorText(), "too large")) _exit(0);
    fprintf(stderr, "%d %d %s\n", wrote, finished, w.GetErrorText());
    _exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Two threads feed one writer at the same time, without any order between them, and no picture or
// sound frame may be lost or altered.
TEST_F(M2TSFixture, VideoAndSoundThreadsAndClipPathFromStream) {
  std::vector<AccessUnit> units = MakeH264(dir, 48);
  VideoOutputSettings s;  // no M2TS_Path: the clip information goes beside the stream
  std::string path = dir + "/threads.m2ts";
  LVideoOutputFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  {
    LM2TSFileWriter w(&file, &s, path.c_str());
    ASSERT_TRUE(w.WriteHeader());
    // Both threads add to the counter, so it is atomic. Failures are counted and checked after the
    // join because an ASSERT inside the lambda would leave only the lambda.
    std::atomic<int> failures{0};
    std::thread sound([&] {
      // Eight 5 ms frames match one 40 ms picture, so 384 frames cover the same 1920 ms as the 48
      // pictures.
      for (int i = 0; i < 48 * 8; i++) {
        std::vector<uint8_t> f = LPCMFrame(i);
        LEncodedPacket a;
        a.SetData(f.data(), int(f.size()));
        a.pts = int64_t(i) * 5;
        a.timeBaseDen = 1000;
        failures += !w.WritePacket(&a, LM2TSFileWriter::kAudioStream);
      }
    });
    for (size_t i = 0; i < units.size(); i++) {
      LEncodedPacket v;
      v.SetData(units[i].bytes.data(), int(units[i].bytes.size()));
      v.pts = int64_t(i) * 40;
      v.timeBaseDen = 1000;
      v.flags = units[i].key;
      failures += !w.WritePacket(&v, LM2TSFileWriter::kVideoStream);
    }
    // The sound thread must have ended before Finish, or it could still deliver packets to a
    // finished writer.
    sound.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(w.Finish()) << w.GetErrorText();
  }
  EXPECT_EQ(FrameMD5(path, "v"), FrameMD5(dir + "/source.h264", "v"));
  EXPECT_EQ(FrameMD5(path, "a").size(), size_t(48 * 8));
  std::string ts = Python("ts_check.py", {path, "192"});
  EXPECT_TRUE(Has(ts, "\"errors\": []")) << ts;
  std::string clpi = Python("clpi_read.py", {dir + "/threads.clpi"});
  EXPECT_TRUE(Has(clpi, "\"errors\": []")) << clpi;
  // 30 fps default frame rate: 0x40, wide screen by default: 0x30
  EXPECT_TRUE(Has(clpi, "\"b1\": 64, \"b2\": 48")) << clpi;
}

TEST_F(M2TSFixture, SoundFarBehindVideoKeepsArrivalClockRising) {
  // All video first, then two seconds of sound: thousands of packets with
  // no video in between still get clock references and rising arrival stamps.
  std::vector<AccessUnit> units = MakeH264(dir, 50);
  VideoOutputSettings s;
  std::string path = dir + "/behind.m2ts";
  LVideoOutputFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  {
    LM2TSFileWriter w(&file, &s, path.c_str());
    ASSERT_TRUE(w.WriteHeader());
    // The pictures take the stamps to 49 * 40 = 1960 ms before the first sound packet arrives with
    // stamp 0, so arrival times cannot simply follow each packet's own stamp.
    for (size_t i = 0; i < units.size(); i++) {
      LEncodedPacket v;
      v.SetData(units[i].bytes.data(), int(units[i].bytes.size()));
      v.pts = int64_t(i) * 40;
      v.timeBaseDen = 1000;
      v.flags = units[i].key;
      ASSERT_TRUE(w.WritePacket(&v, LM2TSFileWriter::kVideoStream));
    }
    // 400 frames of 5 ms span the same two seconds as the 50 pictures.
    for (int i = 0; i < 400; i++) {
      std::vector<uint8_t> f = LPCMFrame(i);
      LEncodedPacket a;
      a.SetData(f.data(), int(f.size()));
      a.pts = int64_t(i) * 5;
      a.timeBaseDen = 1000;
      ASSERT_TRUE(w.WritePacket(&a, LM2TSFileWriter::kAudioStream));
    }
    EXPECT_TRUE(w.Finish());
  }
  std::string ts = Python("ts_check.py", {path, "192"});
  // The script's output can be long for a stream like this, so a failure prints only its start.
  EXPECT_TRUE(Has(ts, "\"errors\": []")) << ts.substr(0, 400);
  EXPECT_EQ(FrameMD5(path, "a").size(), 400u);
  int status = 0;
  EXPECT_EQ(DecodeErrors(path, &status), "");
}

TEST_F(M2TSFixture, PlainModeH264WithRawAACFrames) {
  // Raw AAC frames and their AudioSpecificConfig, as an AAC encoder gives
  // them: the writer puts them into ADTS for the transport stream.
  std::vector<AccessUnit> units = MakeH264(dir, 25);
  std::string adtsPath = dir + "/source.aac";
  ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=500:sample_rate=44100", "-t",
                     "1", "-ac", "2", "-c:a", "aac", "-f", "adts", adtsPath}),
            0);
  std::vector<uint8_t> adts = ReadAll(adtsPath);
  struct Frame {
    size_t at, size;
  };
  std::vector<Frame> frames;
  // Seven bytes are the shortest ADTS header; less than that at the end is not parsed.
  for (size_t at = 0; at + 7 <= adts.size();) {
    ASSERT_EQ(adts[at], 0xFF);
    // The lowest bit of byte 1 is set when there is no checksum; otherwise two more header bytes
    // follow.
    size_t header = (adts[at + 1] & 1) ? 7 : 9;
    // The 13-bit length is spread over three bytes and includes the header. Bytes 80 2E 7F give 0
    // + 46 * 8 + 3 = 371, which leaves 364 bytes of raw frame after a 7-byte header.
    size_t length = ((adts[at + 3] & 3u) << 11) | (size_t(adts[at + 4]) << 3) | (adts[at + 5] >> 5);
    frames.push_back({at + header, length - header});
    at += length;
  }
  // One second at 44100 Hz is about 43 frames of 1024 samples, so 40 or fewer means the splitting
  // went wrong.
  ASSERT_GT(frames.size(), 40u);
  unsigned profile = adts[2] >> 6, freq = (adts[2] >> 2) & 0xF, channels = ((adts[2] & 1) << 2) | (adts[3] >> 6);
  // ADTS stores the object type less one, hence the + 1. The four frequency bits straddle the two
  // bytes: profile 1, frequency index 4 and 2 channels give 12 10 in hex.
  uint8_t asc[2] = {uint8_t(((profile + 1) << 3) | (freq >> 1)), uint8_t(((freq & 1) << 7) | (channels << 3))};

  VideoOutputSettings s;
  s.m2tsBdav = false;
  s.m2tsVideoCodec = 28;
  s.m2tsAudioCodec = 86018;
  std::string path = dir + "/aac.m2ts";
  LVideoOutputFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  {
    LM2TSFileWriter w(&file, &s);
    ASSERT_TRUE(w.WriteHeader());
    // The configuration goes in before the first sound packet, since the raw frames do not carry
    // the rate and channel count an ADTS header needs.
    w.SetAudioConfig(asc, 2);
    size_t a = 0;
    for (size_t i = 0; i < units.size(); i++) {
      // Compares the frame's start in whole milliseconds with the picture's: frame 1 starts at 23
      // ms and goes out before picture 1 at 40 ms.
      while (a < frames.size() && int64_t(a) * 1024 * 1000 / 44100 <= int64_t(i) * 40) {
        LEncodedPacket p;
        p.SetData(adts.data() + frames[a].at, int(frames[a].size));
        p.pts = int64_t(a) * 1024;
        p.timeBaseDen = 44100;
        ASSERT_TRUE(w.WritePacket(&p, 2));
        a++;
      }
      LEncodedPacket v;
      v.SetData(units[i].bytes.data(), int(units[i].bytes.size()));
      v.pts = int64_t(i) * 40;
      v.timeBaseDen = 1000;
      v.flags = units[i].key;
      ASSERT_TRUE(w.WritePacket(&v, 1));
    }
    // The last picture is at 960 ms, so frames from 42 on (975 ms) are still waiting. They are
    // sent too, because the sound is compared with the complete source below.
    for (; a < frames.size(); a++) {
      LEncodedPacket p;
      p.SetData(adts.data() + frames[a].at, int(frames[a].size));
      p.pts = int64_t(a) * 1024;
      p.timeBaseDen = 44100;
      ASSERT_TRUE(w.WritePacket(&p, 2));
    }
    EXPECT_TRUE(w.Finish());
  }
  auto probe = Probe(path);
  EXPECT_EQ(probe["streams.stream.0.codec_name"], "aac");
  EXPECT_EQ(probe["streams.stream.0.sample_rate"], "44100");
  EXPECT_EQ(probe["streams.stream.1.codec_name"], "h264");
  EXPECT_EQ(probe["streams.stream.1.nb_read_frames"], "25");
  int status = 0;
  EXPECT_EQ(DecodeErrors(path, &status), "");
  // Equal hashes show that the headers the writer rebuilt decode to the same sound as the ones
  // ffmpeg wrote.
  EXPECT_EQ(FrameMD5(path, "a"), FrameMD5(adtsPath, "a"));
  EXPECT_EQ(FrameMD5(path, "v"), FrameMD5(dir + "/source.h264", "v"));
  std::string ts = Python("ts_check.py", {path, "188"});
  EXPECT_TRUE(Has(ts, "\"errors\": []")) << ts.substr(0, 400);
}

// A recording killed while the sound lagged behind the pictures (the sound
// thread delivered nothing for its last second): the repair ends the
// pictures with the sound, within a picture, and the clip information
// names only packets the stream holds.
TEST_F(M2TSFixture, ARepairEndsTheStreamsOfAKilledRecordingTogether) {
  std::vector<AccessUnit> units = MakeH264(dir, 60);
  ASSERT_EQ(units.size(), 60u);
  VideoOutputSettings s;
  s.m2tsBdav = true;
  s.edit.frameRate = 25.0;
  const std::string path = dir + "/killed.m2ts";
  snprintf(s.m2tsPath, sizeof(s.m2tsPath), "%s", path.c_str());
  // The child plays the killed recorder. It leaves through _exit, so no destructor gets a chance
  // to complete the file.
  const pid_t pid = fork();
  if (pid == 0) {
    LVideoOutputFile file;
    if (!file.Open(path.c_str())) _exit(3);
    LM2TSFileWriter w(&file, &s, path.c_str());
    // Sound and pictures run together for 35 pictures; the loop below continues the same time line
    // with pictures alone.
    const std::vector<AccessUnit> first(units.begin(), units.begin() + 35);
    if (!WriteBDAV(w, first, true)) _exit(4);
    // 25 more pictures (a second) without sound, then the durability step.
    for (size_t i = 35; i < units.size(); i++) {
      LEncodedPacket v;
      v.SetData(units[i].bytes.data(), int(units[i].bytes.size()));
      v.pts = v.dts = int64_t(i) * 3600;
      v.timeBaseNum = 1;
      v.timeBaseDen = 90000;
      v.flags = units[i].key ? 1 : 0;
      if (!w.WritePacket(&v, LM2TSFileWriter::kVideoStream)) _exit(5);
    }
    // This puts what was written so far, and the journal for it, in place; the repair in the
    // parent works from the files left on disk.
    if (!w.PrepareDurable() || !w.CompleteDurable()) _exit(6);
    _exit(0);  // killed: never finished
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A failure prints the raw wait status, on Linux with the exit code in the second byte: _exit(5)
  // appears as 1280.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const LRecordingRepairResult r = LRepairRecording(path.c_str(), nullptr);
  ASSERT_EQ(r.status, kLRepairRecovered) << r.reason;
  int decodeStatus = 0;
  EXPECT_EQ(DecodeErrors(path, &decodeStatus), "");
  // Each stream's end: its latest packet's time plus duration.
  std::string out;
  RunTool(
      {"ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pts_time,duration_time", "-of", "csv=p=0", path},
      &out);
  double end[2] = {0, 0};
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    int stream = -1;
    double pts = 0, duration = 0;
    // Lines without three readable fields, such as a packet whose duration is N/A, are skipped.
    // The maximum is kept because packets need not be listed in order of their end times.
    if (sscanf(line.c_str(), "%d,%lf,%lf", &stream, &pts, &duration) == 3 && stream >= 0 && stream < 2)
      end[stream] = std::max(end[stream], pts + duration);
  }
  // The sound reached 34 * 40 + 80 ms; the pictures went on to 2.4 s.
  EXPECT_NEAR(end[1] - end[0], 0.0, 0.040 + 0.005) << out;
  // Guards the comparison above, which would also pass if no line had been read and both ends were
  // still 0.
  EXPECT_GT(end[0], 1.0);
  const std::string clpi = Python("clpi_read.py", {dir + "/killed.clpi"});
  EXPECT_TRUE(Has(clpi, "\"errors\": []")) << clpi;
  // The repair changes the stream's length, so the clip information must count the packets of the
  // repaired file.
  EXPECT_TRUE(Has(clpi, "\"source_packets\": " + std::to_string(ReadAll(path).size() / 192))) << clpi;
}
