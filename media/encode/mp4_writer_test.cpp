// The MP4 and MOV writers against FFmpeg's own reader and decoder and an
// independent box reader (testdata/mp4_boxes.py), with packets from real
// encoders (libx264, libx265, mpeg4, aac, libmp3lame).
// test-labels: ffmpeg
#include <gtest/gtest.h>

#include <memory>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <thread>
#include <string>

#include "media/encode/durable_output.h"
#include "media/encode/mp4_box.h"
#include "media/encode/mp4_writer.h"
#include "media/encode/mp4_writer_test_support.h"
#include "media/encode/output_settings.h"
#include "media/encode/video_file_writer.h"
#include "media/image/video_format.h"

namespace {

// Plays back packets that were encoded beforehand: frames written to it are ignored, and GetPacket
// gives the stored packets in order, then false. A writer that owns it can therefore drain it as
// if a real encoder still held the end of a recording.
class QueueVideoEncoder : public LVideoEncoderBase {
 public:
  explicit QueueVideoEncoder(const LTestStream& stream) : m_config(stream.config) {
    m_packets.assign(stream.packets.begin(), stream.packets.end());
  }
  bool WriteFrame(const LVideoFrame&) override { return true; }
  bool Flush() override { return true; }
  // False means that nothing is left, which ends a draining loop. The front packet is handed over
  // before pop_front destroys it.
  bool GetPacket(LEncodedPacket& packet) override {
    if (m_packets.empty()) return false;
    m_packets.front().CopyTo(packet);
    m_packets.pop_front();
    return true;
  }
  // The pointer leads into m_config, so it holds only as long as this encoder lives. It lets the
  // writer obtain the video configuration without a call to SetVideoConfig.
  bool GetConfigurationRecord(const uint8_t*& data, int& size) const override {
    data = m_config.data();
    size = int(m_config.size());
    return true;
  }

 private:
  std::deque<LTestPacket> m_packets;
  std::vector<uint8_t> m_config;
};

// The sound counterpart of QueueVideoEncoder. It offers no configuration record, so the test that
// uses it gives the AAC configuration to the writer itself.
class QueueAudioEncoder : public LAudioEncoderBase {
 public:
  explicit QueueAudioEncoder(const LTestStream& stream) {
    m_packets.assign(stream.packets.begin(), stream.packets.end());
  }
  bool Write(const float*, int) override { return true; }
  void Finish() override {}
  bool GetPacket(LEncodedPacket& packet) override {
    if (m_packets.empty()) return false;
    m_packets.front().CopyTo(packet);
    m_packets.pop_front();
    return true;
  }

 private:
  std::deque<LTestPacket> m_packets;
};

// The codecs are assigned after SetFormat, so the arguments stand whatever that call put there.
VideoOutputSettings MakeSettings(int format, int videoCodec = kLCodecH264, int audioCodec = kLCodecAAC) {
  VideoOutputSettings s;
  s.SetFormat(format, "");
  s.videoCodec = videoCodec;
  s.audioCodec = audioCodec;
  return s;
}

// Gives each test a new directory and the helpers that examine a finished file from outside:
// ffprobe for the streams, ffmpeg for decoded pictures and errors.
class MP4WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal. The unique name keeps tests that run at the same time apart.
    char pattern[] = "/tmp/movra-mp4-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { LTestRun("rm -rf '" + m_dir + "'"); }
  std::string Path(const char* name) const { return m_dir + "/" + name; }

  // ffprobe's streams and format as "section.key" -> value (quotes removed).
  static std::map<std::string, std::string> Probe(const std::string& path) {
    // With -count_frames ffprobe decodes the streams, so nb_read_frames counts frames that really
    // came out and not entries of the index. The flat format prints one key=value line for each
    // field.
    std::string text = LTestRun("ffprobe -v error -show_streams -show_format -count_frames -of flat '" + path + "'");
    std::map<std::string, std::string> map = LTestParseLines(text, '=');
    // Text values come in quotes and numbers may not, so one pair of quotes is taken off and tests
    // can compare plain strings. The size check keeps a lone quote from being cut.
    for (auto& kv : map)
      if (kv.second.size() >= 2 && kv.second.front() == '"') kv.second = kv.second.substr(1, kv.second.size() - 2);
    return map;
  }
  // MD5 column of ffmpeg's framemd5 of the first video stream.
  static std::vector<std::string> FrameMD5(const std::string& input, const char* format = nullptr) {
    std::string cmd = "ffmpeg -v error ";
    if (format) cmd += std::string("-f ") + format + " ";
    // Error text is merged into the output on purpose: it becomes extra entries in the list, so a
    // comparison with the expected hashes fails instead of passing unnoticed.
    cmd += "-i '" + input + "' -map 0:v:0 -f framemd5 - 2>&1";
    std::vector<std::string> md5s;
    std::string text = LTestRun(cmd);
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      // Lines that start with # are framemd5's header. The hash follows the last comma; a line
      // without a comma gives npos + 1, which wraps to 0, so the whole line is kept.
      if (!line.empty() && line[0] != '#') md5s.push_back(line.substr(line.rfind(',') + 1));
      pos = end + 1;
    }
    return md5s;
  }
  // Decodes the whole file and throws the result away; an empty string means that ffmpeg had
  // nothing to report. The exit status is appended so that a failure without any message still
  // gives a non-empty text.
  static std::string DecodeErrors(const std::string& path) {
    int status = 0;
    std::string text = LTestRun("ffmpeg -v error -i '" + path + "' -f null - 2>&1", &status);
    if (status != 0) text += " (exit status " + std::to_string(status) + ")";
    return text;
  }

  std::string m_dir;
};

// Writes video (and sound) packets interleaved by time through the writer.
void Feed(LVideoFileWriter& w, const LTestStream* video, const LTestStream* audio) {
  // A null stream counts as used up, so the same loop serves video alone, sound alone or neither.
  // A failed ASSERT_TRUE returns from Feed only: the caller goes on and still closes the writer.
  size_t v = 0, a = 0;
  LEncodedPacket packet;
  while ((video && v < video->packets.size()) || (audio && a < audio->packets.size())) {
    bool takeVideo = video && v < video->packets.size();
    if (takeVideo && audio && a < audio->packets.size()) {
      const LTestPacket& pv = video->packets[v];
      const LTestPacket& pa = audio->packets[a];
      // Video is placed by its decoding stamp, because samples are stored in decoding order. With
      // B-frames the first stamps are negative, so those frames go ahead of the first sound
      // packet.
      double tv = double(pv.dts) * pv.timeBaseNum / pv.timeBaseDen;
      // Sound is placed by its packet number and not by its stamps: packet 3 at 48 kHz counts as
      // 0.064 s. Sound stamped to start late is thus still written from the beginning, and MP3's
      // longer frames change only the order in the file.
      double ta = double(a) * 1024.0 / pa.timeBaseDen;
      // On equal times video goes first.
      takeVideo = tv <= ta;
    }
    if (takeVideo) {
      video->packets[v++].CopyTo(packet);
      ASSERT_TRUE(w.WritePacket(&packet, w.GetVideoStreamIndex()));
    } else {
      audio->packets[a++].CopyTo(packet);
      ASSERT_TRUE(w.WritePacket(&packet, w.GetAudioStreamIndex()));
    }
  }
}

struct Recording {
  bool ok = false;
  std::string error;
};

// One recording: tracks added, header, packets fed, then the video
// configuration handed over at the end (as the hardware encoder does).
Recording Record(const VideoOutputSettings& settings, const std::string& path, const LTestStream* video,
                 const LTestStream* audio, double frameRate = 30.0, int width = 160, int height = 96) {
  Recording r;
  LVideoFileWriter* w = new LVideoFileWriter(settings, false, path.c_str());
  // EXPECT and an explicit return are used here because ASSERT macros work only in functions that
  // return void.
  LMP4FileWriterBase* mp4 = w->GetMP4Writer();
  EXPECT_NE(mp4, nullptr);
  if (!mp4) {
    w->Release();
    return r;
  }
  // Tracks must be added before the header is written. Video goes first, which makes it trak1 and
  // sound trak2; with sound alone the sound is trak1.
  if (video) w->SetVideoStreamIndex(mp4->AddVideoTrack(LVideoFormat(LImageFormat(9, width, height), frameRate)));
  if (audio) {
    // The rate and channel count are fixed, so the sound streams passed in have to be 48 kHz
    // stereo.
    w->SetAudioStreamIndex(mp4->AddAudioTrack(48000, 2));
    EXPECT_TRUE(w->SetAudioConfig(audio->config.data(), int(audio->config.size())));
  }
  // After a failed header nothing is fed, but Close and the error text are still collected. The
  // case with a missing folder relies on this.
  if (w->WriteHeader()) {
    Feed(*w, video, audio);
    if (video) {
      EXPECT_TRUE(w->SetVideoConfig(video->config.data(), int(video->config.size())));
    }
  }
  r.ok = w->Close();
  // The text is copied before Release, which drops the only reference and with it the writer.
  r.error = w->GetErrorText();
  w->Release();
  return r;
}

// Tests assert this instead of skipping, so a machine without the libraries shows failures and not
// a silent pass.
bool HaveFFmpeg() {
  LFFMPEGLibrary* lib = LFFMPEGLibrary::Get();
  return lib && lib->avcodec && lib->avutil;
}

}  // namespace

TEST_F(MP4WriterTest, H264AndAACInMP4AndMOVReadAndDecodeAsWritten) {
  ASSERT_TRUE(HaveFFmpeg());
  LTestVideoOptions vo;
  // 45 frames at 30 a second last exactly 1.5 s, which gives the 1500 ms and 1.500000 expected
  // below.
  vo.frames = 45;
  LTestStream video, audio;
  ASSERT_TRUE(LTestEncodeVideo(vo, video));
  // An encoder may give more packets than the number asked for, so the checks below use
  // audio.packets.size() and not 70.
  ASSERT_TRUE(LTestEncodeAAC(48000, 70, audio));
  ASSERT_EQ(video.packets.size(), 45u);
  // B-frames: the first decoding stamp lies before the first presentation.
  ASSERT_LT(video.packets[0].dts, video.packets[0].pts);

  // The same pictures as a raw stream without any container. Decoding this gives the reference
  // hashes, so equal hashes from the MP4 or MOV show that no frame was lost, reordered or damaged
  // and that the decoder configuration fits.
  std::string es = Path("stream.h264");
  {
    FILE* f = fopen(es.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(video.elementary.data(), 1, video.elementary.size(), f);
    fclose(f);
  }
  std::vector<std::string> expected = FrameMD5(es, "h264");
  ASSERT_EQ(expected.size(), 45u);

  for (int format : {kLOutputFormatMP4, kLOutputFormatMOV}) {
    SCOPED_TRACE(format);
    std::string path = Path(format == kLOutputFormatMP4 ? "ours.mp4" : "ours.mov");
    Recording r = Record(MakeSettings(format), path, &video, &audio);
    ASSERT_TRUE(r.ok) << r.error;

    auto probe = Probe(path);
    // Reading a missing key with [] yields an empty string, so a field that ffprobe does not
    // report fails its comparison. It also inserts the key, so tests for absence must use count().
    EXPECT_EQ(probe["streams.stream.0.codec_name"], "h264");
    EXPECT_EQ(probe["streams.stream.0.width"], "160");
    EXPECT_EQ(probe["streams.stream.0.height"], "96");
    EXPECT_EQ(probe["streams.stream.0.nb_read_frames"], "45");
    EXPECT_EQ(probe["streams.stream.0.r_frame_rate"], "30/1");
    EXPECT_EQ(probe["streams.stream.0.duration"], "1.500000");
    EXPECT_EQ(probe["streams.stream.1.codec_name"], "aac");
    EXPECT_EQ(probe["streams.stream.1.sample_rate"], "48000");
    EXPECT_EQ(probe["streams.stream.1.channels"], "2");
    EXPECT_EQ(probe["streams.stream.1.nb_read_frames"], std::to_string(audio.packets.size()));
    EXPECT_EQ(probe["streams.stream.1.duration_ts"], std::to_string(audio.packets.size() * 1024));
    // FFmpeg has one demuxer for the whole family and reports the same name for MP4 and MOV.
    // Telling the two apart is left to the ftyp checks.
    EXPECT_EQ(probe["format.format_name"], "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(DecodeErrors(path), "");
    EXPECT_EQ(FrameMD5(path), expected);

    auto box = LTestReadBoxes(path);
    EXPECT_EQ(box.count("error"), 0u) << box["error"];
    const bool mov = format == kLOutputFormatMOV;
    if (mov) {
      // The reader gives boxes as offset:size:header length. Here that is an 8-byte header, major
      // brand, minor version and one compatible brand of 4 bytes each: 8 + 4 + 4 + 4 = 20.
      EXPECT_EQ(box["ftyp.box"], "0:20:8");
      EXPECT_EQ(box["ftyp.major"], "qt  ");
      EXPECT_EQ(box["ftyp.brands"], "qt  ");
      EXPECT_EQ(box["wide.box"], "20:8:8");
      EXPECT_EQ(box["moov.trak1.mdia.hdlr.pre_defined"], "6d686c72");
      EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsd.entry.vendor"], "46464d50");
      EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsd.entry.qualities"], "512,512");
      // The esds size is added up from its parts: 12 for box header and version, then descriptors
      // with a 5-byte tag and length each, around bodies of 3, 13, the AAC configuration and 1.
      // The fixed parts make 49, so a 2-byte configuration would give 51.
      EXPECT_EQ(box["moov.trak2.mdia.minf.stbl.stsd.entry.wave"],
                "6d703461:12,65736473:" + std::to_string(12 + 5 + 3 + 5 + 13 + 5 + audio.config.size() + 5 + 1) +
                    ",00000000:8");
    } else {
      // Four compatible brands instead of one make this 8 + 4 + 4 + 16 = 32 bytes, so everything
      // after it lies 12 bytes later than in the MOV.
      EXPECT_EQ(box["ftyp.box"], "0:32:8");
      EXPECT_EQ(box["ftyp.major"], "isom");
      EXPECT_EQ(box["ftyp.minor"], "512");
      EXPECT_EQ(box["ftyp.brands"], "isom,iso2,avc1,mp41");
      EXPECT_EQ(box["free.box"], "32:8:8");
      EXPECT_EQ(box["moov.trak1.mdia.hdlr.pre_defined"], "00000000");
      EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsd.entry.vendor"], "00000000");
    }
    // mdat right after the placeholder, holding every sample byte.
    size_t bytes = 0;
    for (const auto& p : video.packets) bytes += p.data.size();
    for (const auto& p : audio.packets) bytes += p.data.size();
    // The ftyp and the 8-byte placeholder come first: 20 + 8 = 28 for MOV, 32 + 8 = 40 for MP4.
    const int mdatAt = mov ? 28 : 40;
    // The size is the sum of all packets plus the 8-byte header, so any padding or a lost packet
    // between the samples would show here.
    EXPECT_EQ(box["mdat.box"], std::to_string(mdatAt) + ":" + std::to_string(bytes + 8) + ":8");

    EXPECT_EQ(box["moov.mvhd.version"], "0");
    EXPECT_EQ(box["moov.mvhd.size"], "108");
    EXPECT_EQ(box["moov.mvhd.timescale"], "1000");
    // The longer track: the AAC frames of 1024 at 48 kHz in ms, rounded up.
    const std::string audioMs = std::to_string((audio.packets.size() * 1024 * 1000 + 47999) / 48000);
    // Sound is the longer track from 71 packets on: 71 x 1024 / 48000 is 1.5147 s, so 1515 ms
    // after rounding up, against 1500 ms of video. Rounding down would cut off the end of the last
    // frame.
    EXPECT_EQ(box["moov.mvhd.duration"], audioMs);
    EXPECT_EQ(box["moov.mvhd.rate"], "0x10000");
    EXPECT_EQ(box["moov.mvhd.volume"], "0x100");
    EXPECT_EQ(box["moov.mvhd.matrix"], "0x10000,0x0,0x0,0x0,0x10000,0x0,0x0,0x0,0x40000000");
    // One more than the highest track ID in use; the recordings with a single track below expect
    // 2.
    EXPECT_EQ(box["moov.mvhd.next_track_id"], "3");

    EXPECT_EQ(box["moov.trak1.tkhd.flags"], "3");
    EXPECT_EQ(box["moov.trak1.tkhd.track_id"], "1");
    EXPECT_EQ(box["moov.trak1.tkhd.duration"], "1500");
    EXPECT_EQ(box["moov.trak1.tkhd.alternate_group"], "0");
    EXPECT_EQ(box["moov.trak1.tkhd.volume"], "0x0");
    EXPECT_EQ(box["moov.trak1.tkhd.width"], "160.0");
    EXPECT_EQ(box["moov.trak1.tkhd.height"], "96.0");
    EXPECT_EQ(box["moov.trak2.tkhd.track_id"], "2");
    EXPECT_EQ(box["moov.trak2.tkhd.alternate_group"], "1");
    EXPECT_EQ(box["moov.trak2.tkhd.volume"], "0x100");
    EXPECT_EQ(box["moov.trak2.tkhd.duration"], audioMs);

    // Video: timescale 15360, 512 a frame; B-frames start decoding two
    // frames early, so the one edit starts the media at 1024.
    const int64_t firstDts = video.packets[0].dts * 512;
    // At 30 frames a second each frame takes a whole number of units, 15360 / 30 = 512, so no
    // rounding builds up over the recording.
    EXPECT_EQ(box["moov.trak1.mdia.mdhd.timescale"], "15360");
    EXPECT_EQ(box["moov.trak1.mdia.mdhd.duration"], std::to_string(45 * 512));
    EXPECT_EQ(box["moov.trak1.mdia.mdhd.language"], "0x55c4");
    // The two numbers use different clocks: the length is in the movie's milliseconds, the start
    // in the track's own units. A first decoding stamp of -2 frames gives 2 x 512 = 1024, and the
    // entry reads 1500:1024.
    EXPECT_EQ(box["moov.trak1.edts.elst.entries"], "1500:" + std::to_string(-firstDts) + ":0x10000");
    EXPECT_EQ(box["moov.trak1.mdia.hdlr.handler"], "vide");
    EXPECT_EQ(box["moov.trak1.mdia.hdlr.name"], "566964656f48616e646c657200");
    EXPECT_EQ(box["moov.trak1.mdia.minf.vmhd.flags"], "1");
    EXPECT_EQ(box["moov.trak1.mdia.minf.dinf.dref.body"], "000000010000000c75726c2000000001");
    EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stts.entries"], "45:512");
    // Sample numbers count from 1, so a key frame every 12 frames gives 1, 13, 25 and 37 among 45
    // samples.
    EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stss.entries"], "1;13;25;37");
    // Only the presence of the table is checked, since its entries depend on how the encoder
    // arranged the B-frames.
    EXPECT_EQ(box.count("moov.trak1.mdia.minf.stbl.ctts.entries"), 1u);
    EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsz.count"], "45");
    // Zero says that the sizes differ and are listed one by one. When all samples share a size, as
    // with the single frame in EdgeRecordings, that size stands here instead.
    EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsz.sample_size"], "0");
    // 32-bit chunk offsets are enough for a file this small; the test beyond 4 GiB expects co64 in
    // their place.
    EXPECT_EQ(box.count("moov.trak1.mdia.minf.stbl.stco.entries"), 1u);
    EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsd.entry.type"], "avc1");
    EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsd.entry.width"], "160");
    EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsd.entry.resolution"], "0x480000,0x480000");
    EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsd.entry.frame_count"], "1");
    EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsd.entry.depth"], "24");
    EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsd.entry.pre_defined"], "-1");
    EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsd.entry.avcC"].substr(0, 2), "01");

    EXPECT_EQ(box["moov.trak2.mdia.mdhd.timescale"], "48000");
    EXPECT_EQ(box["moov.trak2.edts.elst.entries"], audioMs + ":0:0x10000");
    EXPECT_EQ(box["moov.trak2.mdia.hdlr.handler"], "soun");
    EXPECT_EQ(box["moov.trak2.mdia.minf.smhd.body"], "00000000");
    EXPECT_EQ(box["moov.trak2.mdia.minf.stbl.stts.entries"], std::to_string(audio.packets.size()) + ":1024");
    // Every AAC sample can start decoding, and a missing sync table says just that.
    EXPECT_EQ(box.count("moov.trak2.mdia.minf.stbl.stss.entries"), 0u);
    EXPECT_EQ(box["moov.trak2.mdia.minf.stbl.stsd.entry.type"], "mp4a");
    EXPECT_EQ(box["moov.trak2.mdia.minf.stbl.stsd.entry.channels"], "2");
    EXPECT_EQ(box["moov.trak2.mdia.minf.stbl.stsd.entry.sample_size"], "16");
    EXPECT_EQ(box["moov.trak2.mdia.minf.stbl.stsd.entry.rate"], "48000");
    // The stream ID follows the track ID: 2 for sound after video, 1 for sound alone.
    EXPECT_EQ(box["moov.trak2.mdia.minf.stbl.stsd.entry.esds.es_id"], "2");
    EXPECT_EQ(box["moov.trak2.mdia.minf.stbl.stsd.entry.esds.object_type"], "64");
    EXPECT_EQ(box["moov.trak2.mdia.minf.stbl.stsd.entry.esds.stream_type"], "21");
    EXPECT_EQ(box["moov.trak2.mdia.minf.stbl.stsd.entry.esds.sl"], "2");
    std::string asc;
    for (uint8_t b : audio.config) {
      // Two digits and the closing zero. The bytes are spelled in lower-case hex because the box
      // reader reports the configuration that way.
      char hex[3];
      snprintf(hex, sizeof hex, "%02x", b);
      asc += hex;
    }
    EXPECT_EQ(box["moov.trak2.mdia.minf.stbl.stsd.entry.esds.dsi"], asc);
    // Chunks: interleaved samples of one track never touch across the
    // other track's samples, so every stsc entry describes real runs.
    EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsc.entries"].substr(0, 2), "1:");
  }
}

TEST_F(MP4WriterTest, MOVWithMPEG4Part2AndMP3) {
  ASSERT_TRUE(HaveFFmpeg());
  LTestVideoOptions vo;
  vo.encoder = "mpeg4";
  // Without B-frames decoding and presentation order agree, which the checks for no ctts and an
  // edit from 0 depend on.
  vo.maxBFrames = 0;
  // MPEG-4 Part 2 has no NAL units, so there is no length-prefixed form of its packets.
  vo.lengthPrefixed = false;
  vo.frames = 20;
  LTestStream video, audio;
  ASSERT_TRUE(LTestEncodeVideo(vo, video));
  // The same helper serves MP3 when given another encoder name. That encoder is optional in a
  // libavcodec build, so its absence skips the test.
  if (!LTestEncodeAAC(48000, 30, audio, "libmp3lame")) GTEST_SKIP() << "no MP3 encoder in this libavcodec";
  std::string path = Path("mpeg4.mov");
  VideoOutputSettings settings = MakeSettings(kLOutputFormatMOV, kLCodecMPEG4, kLCodecMP3);
  // Makes sure that these settings are the writer's own case before the file is judged.
  ASSERT_TRUE(settings.IsOwnMOVOutput());
  Recording r = Record(settings, path, &video, &audio);
  ASSERT_TRUE(r.ok) << r.error;
  auto probe = Probe(path);
  EXPECT_EQ(probe["streams.stream.0.codec_name"], "mpeg4");
  EXPECT_EQ(probe["streams.stream.0.nb_read_frames"], "20");
  EXPECT_EQ(probe["streams.stream.1.codec_name"], "mp3");
  EXPECT_EQ(probe["streams.stream.1.sample_rate"], "48000");
  EXPECT_EQ(DecodeErrors(path), "");
  auto box = LTestReadBoxes(path);
  EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsd.entry.type"], "mp4v");
  EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsd.entry.esds.object_type"], "32");
  EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsd.entry.esds.stream_type"], "17");
  EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsd.entry.esds.es_id"], "1");
  EXPECT_EQ(box["moov.trak2.mdia.minf.stbl.stsd.entry.esds.object_type"], "107");
  // MP3 at 48 kHz: 1152 samples a frame.
  EXPECT_EQ(box["moov.trak2.mdia.minf.stbl.stts.entries"], std::to_string(audio.packets.size()) + ":1152");
  // No reordering: no ctts, and the edit list starts at 0.
  EXPECT_EQ(box.count("moov.trak1.mdia.minf.stbl.ctts.count"), 0u);
  // 20 frames of 512 are 10240 units, or 666.67 ms at 15360 units a second, rounded up to 667.
  EXPECT_EQ(box["moov.trak1.edts.elst.entries"], "667:0:0x10000");
}

TEST_F(MP4WriterTest, HEVCInMP4) {
  ASSERT_TRUE(HaveFFmpeg());
  LTestVideoOptions vo;
  vo.encoder = "libx265";
  vo.frames = 12;
  vo.maxBFrames = 0;
  vo.width = 128;
  vo.height = 64;
  LTestStream video;
  if (!LTestEncodeVideoInChild(vo, video, Path("x265.bin"))) GTEST_SKIP() << "no libx265 in this libavcodec";
  std::string es = Path("stream.hevc");
  FILE* f = fopen(es.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(video.elementary.data(), 1, video.elementary.size(), f);
  fclose(f);
  VideoOutputSettings settings = MakeSettings(kLOutputFormatMP4, kLCodecHEVC);
  settings.edit.frameRate = 30.0;
  std::string path = Path("hevc.mp4");
  // The size has to repeat the one given to the encoder, because Record otherwise declares its
  // default of 160 x 96.
  Recording r = Record(settings, path, &video, nullptr, 30.0, 128, 64);
  ASSERT_TRUE(r.ok) << r.error;
  auto probe = Probe(path);
  EXPECT_EQ(probe["streams.stream.0.codec_name"], "hevc");
  EXPECT_EQ(probe["streams.stream.0.codec_tag_string"], "hvc1");
  EXPECT_EQ(probe["streams.stream.0.nb_read_frames"], "12");
  EXPECT_EQ(DecodeErrors(path), "");
  // The raw HEVC stream serves as the reference here, decoded through the same helper as the file.
  EXPECT_EQ(FrameMD5(path), FrameMD5(es, "hevc"));
  auto box = LTestReadBoxes(path);
  EXPECT_EQ(box["ftyp.brands"], "isom,iso2,hevc,mp41");
  // 23-byte header from the SPS: Main profile, level 3, 4:2:0, 8 bits, 30 x 256 fps.
  std::string hvcc = box["moov.trak1.mdia.minf.stbl.stsd.entry.hvcC"];
  // 46 hex digits are 23 bytes, the fixed part of the record; the check after it looks at the
  // first byte that follows.
  EXPECT_EQ(hvcc.substr(0, 46), "0101600000009000000000001ef000fcfdf8f81e000f03");
  EXPECT_EQ(hvcc.substr(46, 2), "20");
}

TEST_F(MP4WriterTest, EdgeRecordings) {
  ASSERT_TRUE(HaveFFmpeg());
  LTestVideoOptions vo;
  vo.frames = 1;
  LTestStream one, audio;
  ASSERT_TRUE(LTestEncodeVideo(vo, one));
  ASSERT_TRUE(LTestEncodeAAC(48000, 10, audio));

  // One frame.
  {
    std::string path = Path("one.mp4");
    Recording r = Record(MakeSettings(kLOutputFormatMP4), path, &one, nullptr);
    ASSERT_TRUE(r.ok) << r.error;
    auto probe = Probe(path);
    EXPECT_EQ(probe["streams.stream.0.nb_read_frames"], "1");
    EXPECT_EQ(DecodeErrors(path), "");
    auto box = LTestReadBoxes(path);
    EXPECT_EQ(box["moov.mvhd.duration"], "34");  // 512 / 15360 s, rounded up
    EXPECT_EQ(box["moov.mvhd.next_track_id"], "2");
    // A single key frame: every sample is one, so no stss.
    EXPECT_EQ(box.count("moov.trak1.mdia.minf.stbl.stss.count"), 0u);
    // With one sample all sizes are trivially equal, so its size stands in the header of the table
    // and not 0.
    EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsz.sample_size"], std::to_string(one.packets[0].data.size()));
  }
  // Sound only: track 1, next ID 2; brands still follow the video codec.
  {
    std::string path = Path("sound.mp4");
    Recording r = Record(MakeSettings(kLOutputFormatMP4), path, nullptr, &audio);
    ASSERT_TRUE(r.ok) << r.error;
    auto probe = Probe(path);
    EXPECT_EQ(probe["streams.stream.0.codec_name"], "aac");
    EXPECT_EQ(probe.count("streams.stream.1.codec_name"), 0u);
    EXPECT_EQ(DecodeErrors(path), "");
    auto box = LTestReadBoxes(path);
    EXPECT_EQ(box["moov.trak1.tkhd.track_id"], "1");
    EXPECT_EQ(box["moov.mvhd.next_track_id"], "2");
    EXPECT_EQ(box["ftyp.brands"], "isom,iso2,avc1,mp41");
    EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsd.entry.esds.es_id"], "1");
    // Frames that touch in the file: one chunk.
    EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsc.entries"], "1:" + std::to_string(audio.packets.size()) + ":1");
    // Nothing lies between the sound packets in this file, so a single chunk offset covers all of
    // them.
    EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stco.count"], "1");
  }
  // Zero frames: a clear error, never success.
  {
    std::string path = Path("empty.mp4");
    // No track is added and Feed has nothing to do, so only the header and the closing take part.
    // Close has to return false although no write failed.
    Recording r = Record(MakeSettings(kLOutputFormatMP4), path, nullptr, nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("Nothing was recorded"), std::string::npos) << r.error;
    auto box = LTestReadBoxes(path);
    // ftyp takes 32 bytes, and the placeholder and an mdat without samples 8 each, which puts the
    // movie box at 48. Its size of 8 is a header without contents.
    EXPECT_EQ(box["moov.box"], "48:8:8");  // the empty movie box after ftyp, free, mdat
  }
  // A destination that cannot be created.
  {
    std::string path = Path("no-such-folder/x.mp4");
    Recording r = Record(MakeSettings(kLOutputFormatMP4), path, &one, &audio);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("Cannot create the file"), std::string::npos) << r.error;
    // The failed recording must not leave a file behind either.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
  }
}

TEST_F(MP4WriterTest, VariableFrameTimingKeepsEveryStamp) {
  ASSERT_TRUE(HaveFFmpeg());
  // Millisecond stamps with irregular gaps, as a screen recording gives.
  LTestVideoOptions vo;
  vo.frames = 12;
  vo.maxBFrames = 0;
  vo.timeBaseNum = 1;
  vo.timeBaseDen = 1000;
  // The first frame comes 100 ms after the start: an empty edit first.
  vo.stamps = {100, 133, 166, 250, 283, 500, 533, 566, 1100, 1133, 1166, 1200};
  LTestStream video;
  ASSERT_TRUE(LTestEncodeVideo(vo, video));
  std::string path = Path("vfr.mp4");
  // Record still declares 30 frames a second. That rate sets the timescale of 15360 and the length
  // of the last frame, while the stamps alone set the other lengths.
  Recording r = Record(MakeSettings(kLOutputFormatMP4), path, &video, nullptr);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(DecodeErrors(path), "");
  std::string times =
      LTestRun("ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 '" + path + "'");
  // 15360 units a second: every stamp rounds to the nearest unit.
  std::string expected, stts;
  std::vector<int64_t> units;
  for (int64_t ms : vo.stamps) {
    // 133 ms is 2042.88 units and becomes 2043, which ffprobe prints as 0.133008. The expected
    // text must therefore be built from the rounded units and not from the milliseconds.
    units.push_back(LMP4Rescale(ms, 15360, 1000, kLMP4RoundNearInf));
    char line[32];
    snprintf(line, sizeof line, "%.6f\n", double(units.back()) / 15360.0);
    expected += line;
  }
  EXPECT_EQ(times, expected);
  // Durations from the decoding stamps, equal runs merged; the last frame
  // lasts the default 512.
  units.push_back(units.back() + 512);
  // Each pass counts how many following gaps equal the one at i, then jumps over them. The stamps
  // 100, 133, 166 and 250 ms are 1536, 2043, 2550 and 3840 units, so the list begins 2:507;1:1290.
  // The extra stamp appended above gives the last frame its length.
  for (size_t i = 0; i + 1 < units.size();) {
    size_t run = 1;
    while (i + run + 1 < units.size() && units[i + run + 1] - units[i + run] == units[i + 1] - units[i]) run++;
    stts += (stts.empty() ? "" : ";") + std::to_string(run) + ":" + std::to_string(units[i + 1] - units[i]);
    i += run;
  }
  auto box = LTestReadBoxes(path);
  EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stts.entries"], stts);
  // A media start of -1 marks an empty edit, here 100 ms of nothing. The media run from unit 1536
  // to 18432 + 512 = 18944, which is 17408 units or 1133.33 ms, rounded up to 1134.
  EXPECT_EQ(box["moov.trak1.edts.elst.entries"], "100:-1:0x10000;1134:0:0x10000");
  // The movie and the track last from 0: the empty edit and the media.
  EXPECT_EQ(box["moov.trak1.tkhd.duration"], "1234");
  EXPECT_EQ(box["moov.mvhd.duration"], "1234");
}

// A track whose first sample comes after time 0 keeps its time: an empty
// edit goes before it, and the movie and track durations count from 0; the
// track that starts at 0 has the one edit it always had.
TEST_F(MP4WriterTest, ATrackThatStartsLateIsPlayedAtItsTime) {
  ASSERT_TRUE(HaveFFmpeg());
  LTestVideoOptions onTime, late;
  late.stamps.resize(size_t(late.frames));
  // The helper takes explicit stamps in units of the time base, so 15 / 30 is half a second; the
  // frame count and everything else stay as in onTime.
  for (int i = 0; i < late.frames; i++) late.stamps[size_t(i)] = 15 + i;  // from 0.5 s at 1/30
  LTestStream videoOnTime, videoLate, audioOnTime, audioLate;
  ASSERT_TRUE(LTestEncodeVideo(onTime, videoOnTime));
  ASSERT_TRUE(LTestEncodeVideo(late, videoLate));
  ASSERT_TRUE(LTestEncodeAAC(48000, 40, audioOnTime));
  // The same sound handed over from 0.5 s on (a trimmed input, a device
  // whose first block came late).
  audioLate = audioOnTime;
  // Only the stamps change: 24000 / 48000 is 0.5 s, and each packet follows 1024 samples after the
  // one before. Both versions carry the same sound data.
  for (size_t k = 0; k < audioLate.packets.size(); k++)
    audioLate.packets[k].pts = audioLate.packets[k].dts = 24000 + int64_t(k) * 1024;
  // B-frames: the late video's first sample also has a composition offset.
  ASSERT_LT(videoLate.packets[0].dts, videoLate.packets[0].pts);

  // 30 x 512 is exactly 15360 units, so this gives 1000 ms; the added 15359 rounds up only when
  // there is a remainder.
  const int64_t videoMs = (30 * 512 * 1000 + 15359) / 15360;  // 30 frames, rounded up
  const int64_t audioMs = (int64_t(audioOnTime.packets.size()) * 1024 * 1000 + 47999) / 48000;
  struct Case {
    int format;
    // In each case exactly one track is late: true means the sound, false the video.
    bool soundLate;
  };
  for (const Case c : {Case{kLOutputFormatMP4, true}, Case{kLOutputFormatMP4, false}, Case{kLOutputFormatMOV, true},
                       Case{kLOutputFormatMOV, false}}) {
    const bool mov = c.format == kLOutputFormatMOV;
    SCOPED_TRACE(std::string(mov ? "MOV" : "MP4") + (c.soundLate ? ", sound late" : ", video late"));
    const std::string path = Path(mov ? "late.mov" : "late.mp4");
    const LTestStream& video = c.soundLate ? videoOnTime : videoLate;
    const LTestStream& audio = c.soundLate ? audioLate : audioOnTime;
    Recording r = Record(MakeSettings(c.format), path, &video, &audio);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(DecodeErrors(path), "");

    const std::string lateStart = "0.500000", onTimeStart = "0.000000";
    auto probe = Probe(path);
    EXPECT_EQ(probe["streams.stream.0.start_time"], c.soundLate ? onTimeStart : lateStart);
    EXPECT_EQ(probe["streams.stream.1.start_time"], c.soundLate ? lateStart : onTimeStart);
    // The earliest packet of each stream is presented at its time.
    for (const char* stream : {"v", "a"}) {
      // Prints one presentation time a line for every packet of the stream.
      std::string times = LTestRun("ffprobe -v error -select_streams " + std::string(stream) +
                                   " -show_entries packet=pts_time -of csv=p=0 '" + path + "'");
      // Packets are listed in stored order, which need not be presentation order, so the smallest
      // time is looked for. With no packets the huge start value remains and the check fails.
      double earliest = 1e9;
      for (size_t at = 0; at < times.size();) {
        size_t end = times.find('\n', at);
        if (end == std::string::npos) end = times.size();
        // Blank lines are passed over, because atof would read them as 0 and make a late track
        // look punctual.
        if (end > at) earliest = std::min(earliest, atof(times.substr(at, end - at).c_str()));
        at = end + 1;
      }
      // True when the stream is sound and the sound is late, or when it is video and the sound is
      // not late.
      const bool isLate = (stream[0] == 'a') == c.soundLate;
      EXPECT_NEAR(earliest, isLate ? 0.5 : 0.0, 1e-6) << stream;
    }

    auto box = LTestReadBoxes(path);
    const std::string lateTrak = c.soundLate ? "moov.trak2" : "moov.trak1";
    const std::string onTimeTrak = c.soundLate ? "moov.trak1" : "moov.trak2";
    const int64_t lateMs = c.soundLate ? audioMs : videoMs, onTimeMs = c.soundLate ? videoMs : audioMs;
    // The late video's media starts at its first sample's composition offset.
    const int64_t mediaStart = c.soundLate ? 0 : (videoLate.packets[0].pts - videoLate.packets[0].dts) * 512;
    // The late video reads 500:-1 and then 1000:1024 when its first picture is decoded two frames
    // before it is shown. Late sound has no composition offset, so its media start at 0.
    EXPECT_EQ(box[lateTrak + ".edts.elst.entries"],
              "500:-1:0x10000;" + std::to_string(lateMs) + ":" + std::to_string(mediaStart) + ":0x10000");
    EXPECT_EQ(box[lateTrak + ".tkhd.duration"], std::to_string(500 + lateMs));
    // The track that starts at 0: one edit, as without the late one.
    const int64_t onTimeMedia = c.soundLate ? -videoOnTime.packets[0].dts * 512 : 0;
    // The punctual video shows its first picture at 0, so minus its first decoding stamp is the
    // offset to skip; sound needs none.
    EXPECT_EQ(box[onTimeTrak + ".edts.elst.entries"],
              std::to_string(onTimeMs) + ":" + std::to_string(onTimeMedia) + ":0x10000");
    EXPECT_EQ(box[onTimeTrak + ".tkhd.duration"], std::to_string(onTimeMs));
    // The movie lasts until the later of the two ends, and the late track's end includes its 500
    // ms of waiting.
    EXPECT_EQ(box["moov.mvhd.duration"], std::to_string(std::max(500 + lateMs, onTimeMs)));
  }
}

namespace {

// A writer whose media data get a sparse gap of `gap` bytes after the first
// sample, so that the file crosses 4 GiB without writing 4 GiB.
class GapMP4Writer : public LMP4FileWriter {
 public:
  using LMP4FileWriter::LMP4FileWriter;
  // Moves the write position forward and adds the same amount to the byte count, so that the mdat
  // size and the offsets of later samples stay true to the file. Without the second step the index
  // would point into the hole.
  bool SkipInMediaData(int64_t gap) {
    if (m_file->Seek(gap, SEEK_CUR) < 0) return false;
    m_mdatBytes += gap;
    return true;
  }
};

}  // namespace

TEST_F(MP4WriterTest, MediaDataBeyondFourGiBGetA64BitHeaderAndCo64) {
  ASSERT_TRUE(HaveFFmpeg());
  LTestVideoOptions vo;
  vo.frames = 10;
  vo.maxBFrames = 0;
  LTestStream video;
  ASSERT_TRUE(LTestEncodeVideo(vo, video));
  std::string path = Path("big.mp4");
  VideoOutputSettings settings = MakeSettings(kLOutputFormatMP4);
  LVideoOutputFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  // 4096 bytes past 4 GiB, so neither the mdat size nor the offsets after the gap fit in 32 bits.
  const int64_t gap = (int64_t(1) << 32) + 4096;
  {
    // The writer is used directly on the file, without LVideoFileWriter, because the gap needs
    // access to its members. The file is declared outside the block and so outlives it.
    GapMP4Writer w(&file, &settings);
    ASSERT_EQ(w.AddVideoTrack(LVideoFormat(LImageFormat(9, 160, 96), 30.0)), 0);
    // The configuration is given before the header here, while Record gives it after the last
    // packet; the writer has to accept both.
    w.SetVideoConfig(video.config.data(), int(video.config.size()));
    ASSERT_TRUE(w.WriteHeader());
    LEncodedPacket packet;
    for (size_t i = 0; i < video.packets.size(); i++) {
      video.packets[i].CopyTo(packet);
      // errno is looked at only after a refused packet past the gap, and before any other call can
      // change it. A file system with a smaller size limit skips the test; other failures reach
      // the assertion below.
      if (!w.WritePacket(&packet, 0) && i > 4 && (errno == EFBIG || errno == ENOSPC))
        GTEST_SKIP() << "this file system keeps no files beyond 4 GiB: " << w.GetErrorText();
      ASSERT_FALSE(w.HasFailed()) << w.GetErrorText();
      // The gap comes after the fifth packet, so five samples lie below 4 GiB and five above.
      if (i == 4 && !w.SkipInMediaData(gap)) GTEST_SKIP() << "this file system keeps no files beyond 4 GiB";
    }
    ASSERT_TRUE(w.Finish()) << w.GetErrorText();
  }
  auto box = LTestReadBoxes(path);
  // ftyp (32), then the 16-byte mdat header over the placeholder.
  size_t bytes = gap;
  for (const auto& p : video.packets) bytes += p.data.size();
  std::string order = box["order"];
  // The 64-bit header takes 16 bytes from offset 32, just the room of the 8-byte placeholder and
  // the normal 8-byte header. The samples start at 48 either way, so none has to be moved.
  EXPECT_EQ(order.substr(0, order.find(",moov")), "ftyp:0:32:8,mdat:32:" + std::to_string(bytes + 16) + ":16");
  // The samples before the gap touch each other and so do those after it, which makes two chunks.
  EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.co64.count"], "2");
  int64_t first = 48;
  int64_t second = first + gap;
  // The second chunk starts behind the first five samples and the gap.
  for (size_t i = 0; i < 5; i++) second += int64_t(video.packets[i].data.size());
  EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.co64.entries"], std::to_string(first) + ";" + std::to_string(second));
  // Both chunks hold five samples, so one entry that starts at chunk 1 describes them both.
  EXPECT_EQ(box["moov.trak1.mdia.minf.stbl.stsc.entries"], "1:5:1");
  auto probe = Probe(path);
  EXPECT_EQ(probe["streams.stream.0.nb_read_frames"], "10");
  EXPECT_EQ(DecodeErrors(path), "");
}

TEST_F(MP4WriterTest, RecordingStoppedWithoutCloseCompletesFromTheEncoders) {
  ASSERT_TRUE(HaveFFmpeg());
  LTestVideoOptions vo;
  vo.frames = 24;
  LTestStream video, audio;
  ASSERT_TRUE(LTestEncodeVideo(vo, video));
  ASSERT_TRUE(LTestEncodeAAC(48000, 20, audio));
  for (int format : {kLOutputFormatMP4, kLOutputFormatMOV}) {
    std::string path = Path(format == kLOutputFormatMP4 ? "stopped.mp4" : "stopped.mov");
    // The count is taken before this test registers its two encoders. Coming back to it at the end
    // shows that the writer signed both off.
    const int before = LFFMPEGGetRunningCodecCount();
    LVideoFileWriter* w = new LVideoFileWriter(MakeSettings(format), false, path.c_str());
    w->AddRef();  // a sink's reference
    LMP4FileWriterBase* mp4 = w->GetMP4Writer();
    ASSERT_NE(mp4, nullptr);
    w->SetVideoStreamIndex(mp4->AddVideoTrack(LVideoFormat(LImageFormat(9, 160, 96), 30.0)));
    w->SetAudioStreamIndex(mp4->AddAudioTrack(48000, 2));
    EXPECT_TRUE(w->SetAudioConfig(audio.config.data(), int(audio.config.size())));
    // The packets still in the encoders; the configuration comes from
    // the video encoder while draining.
    LFFMPEGAddRunningCodec(2);
    // The writer owns the encoders from here on. No packet is written by the test itself, so every
    // sample in the file comes from draining them.
    w->SetVideoEncoder(std::make_unique<QueueVideoEncoder>(video));
    w->SetAudioEncoder(std::make_unique<QueueAudioEncoder>(audio));
    ASSERT_TRUE(w->WriteHeader());
    // One of two references goes, so the recording is still open and its file must exist but need
    // not be complete yet.
    w->Release();
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    w->Release();  // the last reference: drained, completed, closed
    EXPECT_EQ(LFFMPEGGetRunningCodecCount(), before);
    auto probe = Probe(path);
    EXPECT_EQ(probe["streams.stream.0.nb_read_frames"], "24");
    EXPECT_EQ(probe["streams.stream.1.nb_read_frames"], std::to_string(audio.packets.size()));
    EXPECT_EQ(DecodeErrors(path), "");
  }
}

TEST_F(MP4WriterTest, WriteFailuresAreReportedNotHidden) {
  ASSERT_TRUE(HaveFFmpeg());
  LTestVideoOptions vo;
  vo.frames = 30;
  LTestStream video;
  ASSERT_TRUE(LTestEncodeVideo(vo, video));

  // A full disk.
  {
    // Opening /dev/full succeeds and writing to it fails with ENOSPC. Feed asserts that each
    // packet is taken, so this case passes only when the failure shows in the header or in
    // closing.
    Recording r = Record(MakeSettings(kLOutputFormatMP4), "/dev/full", &video, nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(strerror(ENOSPC)), std::string::npos) << r.error;
  }
  // A file-size limit reached half-way through the media data.
  {
    std::string path = Path("limited.mov");
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process when a file grows past the limit. When it is
    // ignored, the write fails with EFBIG, which the writer can report.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit low = old;
    // Only the soft limit is lowered, since a process may raise that again up to the hard limit
    // without special rights.
    low.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    LVideoFileWriter* w = new LVideoFileWriter(MakeSettings(kLOutputFormatMOV), false, path.c_str());
    w->SetVideoStreamIndex(w->GetMP4Writer()->AddVideoTrack(LVideoFormat(LImageFormat(9, 160, 96), 30.0)));
    ASSERT_TRUE(w->WriteHeader());
    LEncodedPacket packet;
    // The packets are written by hand here, because Feed would count the expected refusal as a
    // test failure.
    bool refused = false;
    for (const LTestPacket& p : video.packets) {
      p.CopyTo(packet);
      if (!w->WritePacket(&packet, 0)) {
        refused = true;
        break;
      }
    }
    bool ok = w->Close();
    std::string error = w->GetErrorText();
    w->Release();
    // The limit and the signal handler hold for the whole process, so they are put back before the
    // results are checked; the outcome waits in local variables until then.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(strerror(EFBIG)), std::string::npos) << error;
  }
}

// A disk that fills while MP4 and MOV files are written, its last bytes
// then taken by another file: the writer refuses the sample it has no room
// for, and the file is complete with the samples before it (index and
// all), its journal gone.
TEST_F(MP4WriterTest, ADiskThatFillsStillGetsTheIndex) {
  ASSERT_TRUE(HaveFFmpeg());
  const std::string disk = Path("disk");
  ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
  int status = -1;
  LTestRun("mount -t tmpfs -o size=8m tmpfs '" + disk + "' 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "no tmpfs can be mounted here (mounting needs root)";
  // Unmounts on every way out from here, a failed assertion included, and before TearDown removes
  // the directory. It is declared after the skip, so it exists only when the mount succeeded.
  struct Unmount {
    std::string path;
    ~Unmount() { LTestRun("umount '" + path + "'"); }
  } unmount{disk};
  LTestVideoOptions vo;
  vo.frames = 300;
  LTestStream video, audio;
  ASSERT_TRUE(LTestEncodeVideo(vo, video));
  ASSERT_TRUE(LTestEncodeAAC(48000, 400, audio));
  for (const int format : {kLOutputFormatMP4, kLOutputFormatMOV}) {
    const std::string path = disk + (format == kLOutputFormatMP4 ? "/full.mp4" : "/full.mov");
    const std::string filler = disk + "/other-program.bin";
    SCOPED_TRACE(path);
    LVideoFileWriter* w = new LVideoFileWriter(MakeSettings(format), false, path.c_str());
    LMP4FileWriterBase* mp4 = w->GetMP4Writer();
    ASSERT_NE(mp4, nullptr);
    w->SetVideoStreamIndex(mp4->AddVideoTrack(LVideoFormat(LImageFormat(9, 160, 96), 30.0)));
    w->SetAudioStreamIndex(mp4->AddAudioTrack(48000, 2));
    ASSERT_TRUE(w->SetAudioConfig(audio.config.data(), int(audio.config.size())));
    ASSERT_TRUE(w->WriteHeader());
    ASSERT_TRUE(w->SetVideoConfig(video.config.data(), int(video.config.size())));
    // Video and sound by time, the clips over and over (each round's
    // stamps after the last); after 500 packets the other file takes every
    // byte left, and the writer goes on until it refuses a packet.
    size_t v = 0, a = 0, written = 0;
    int64_t round = 0;
    bool refused = false;
    LEncodedPacket packet;
    // The upper bound ends the loop on a disk that never fills; refused then stays false and the
    // test fails with a message.
    while (!refused && written < 100000) {
      // This runs once, because the packet that follows either raises the count or ends the loop.
      if (written == 500) {
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_NE(fd, -1);
        static const char block[4096] = {};
        // Writes whole blocks until the disk takes no more. A short last write still counts as
        // progress, and the next one fails.
        while (write(fd, block, sizeof block) > 0) {
        }
        close(fd);
      }
      // A new round starts only when both clips are used up, so neither track gets ahead by a
      // whole clip.
      if (v == video.packets.size() && a == audio.packets.size()) {
        v = a = 0;
        round++;
      }
      // The same order as in Feed, except that here the remaining stream is taken without
      // comparing times once the other is used up.
      const bool takeVideo = a >= audio.packets.size() ||
                             (v < video.packets.size() && double(video.packets[v].dts) / 30.0 <= double(a) * 1024 / 48000);
      (takeVideo ? video.packets[v++] : audio.packets[a++]).CopyTo(packet);
      // Video stamps must keep rising from round to round. With 300 frames that start decoding at
      // -2, a round ends at 297 and the next begins at -2 + 300 = 298.
      if (takeVideo) {
        packet.pts += round * vo.frames;
        packet.dts += round * vo.frames;
      }
      if (w->WritePacket(&packet, takeVideo ? w->GetVideoStreamIndex() : w->GetAudioStreamIndex()))
        written++;
      else
        refused = true;
    }
    EXPECT_TRUE(refused) << "the disk never filled";
    EXPECT_GE(written, 500u);
    // Close reports the failure even though the file can be played: false means that not all of
    // the recording was kept, not that the file is unusable.
    EXPECT_FALSE(w->Close());
    const std::string error = w->GetErrorText();
    w->Release();
    EXPECT_NE(error.find(strerror(ENOSPC)), std::string::npos) << error;
    // Complete: it reads and decodes, with every sample written.
    EXPECT_EQ(DecodeErrors(path), "");
    const std::string counts =
        LTestRun("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + path + "'");
    // ffprobe prints one packet count a line for the two streams. The first atoi stops at the line
    // break and the second starts behind it; their sum must equal the packets the writer accepted.
    EXPECT_EQ(size_t(atoi(counts.c_str()) + atoi(counts.substr(counts.find('\n') + 1).c_str())), written) << counts;
    EXPECT_NE(access(LRecoveryJournalPathFor(path).c_str(), F_OK), 0) << "a complete file needs no journal";
    // Both files go, so that the next format starts with an empty disk.
    ASSERT_EQ(unlink(filler.c_str()), 0);
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
}

TEST_F(MP4WriterTest, VideoAndSoundThreadsWriteAtTheSameTime) {
  ASSERT_TRUE(HaveFFmpeg());
  LTestVideoOptions vo;
  vo.frames = 60;
  LTestStream video, audio;
  ASSERT_TRUE(LTestEncodeVideo(vo, video));
  ASSERT_TRUE(LTestEncodeAAC(48000, 100, audio));
  std::string path = Path("threads.mp4");
  LVideoFileWriter* w = new LVideoFileWriter(MakeSettings(kLOutputFormatMP4), true, path.c_str());
  LMP4FileWriterBase* mp4 = w->GetMP4Writer();
  ASSERT_NE(mp4, nullptr);
  w->SetVideoStreamIndex(mp4->AddVideoTrack(LVideoFormat(LImageFormat(9, 160, 96), 30.0)));
  w->SetAudioStreamIndex(mp4->AddAudioTrack(48000, 2));
  EXPECT_TRUE(w->SetAudioConfig(audio.config.data(), int(audio.config.size())));
  ASSERT_TRUE(w->WriteHeader());
  // Each thread has its own packet and its own result flag, so the writer is the one object they
  // share. WritePacket stands before the flag in the expression, so later packets are still
  // written after a failure.
  auto feed = [w](const LTestStream* stream, int index, bool* ok) {
    LEncodedPacket packet;
    for (const LTestPacket& p : stream->packets) {
      p.CopyTo(packet);
      *ok = w->WritePacket(&packet, index) && *ok;
    }
  };
  bool videoOk = true, audioOk = true;
  std::thread a(feed, &video, w->GetVideoStreamIndex(), &videoOk);
  std::thread b(feed, &audio, w->GetAudioStreamIndex(), &audioOk);
  // The flags are read, and the configuration and the end time set, only after both threads have
  // ended.
  a.join();
  b.join();
  EXPECT_TRUE(videoOk);
  EXPECT_TRUE(audioOk);
  EXPECT_TRUE(w->SetVideoConfig(video.config.data(), int(video.config.size())));
  // Longer than either track: 60 frames last 2000 ms, and 101 sound packets, for instance, 2155 ms
  // after rounding up. The movie takes this length while the video track keeps its own, as the two
  // duration checks show.
  w->SetDuration(2500);  // the recording's end time
  EXPECT_TRUE(w->Close()) << w->GetErrorText();
  w->Release();
  auto box = LTestReadBoxes(path);
  EXPECT_EQ(box["moov.mvhd.duration"], "2500");
  EXPECT_EQ(box["moov.trak1.tkhd.duration"], "2000");
  auto probe = Probe(path);
  EXPECT_EQ(probe["streams.stream.0.nb_read_frames"], "60");
  EXPECT_EQ(probe["streams.stream.1.nb_read_frames"], std::to_string(audio.packets.size()));
  EXPECT_EQ(DecodeErrors(path), "");
}

// Compares the box code's own conversion with av_d2q for each value and limit. Equal numerators
// and denominators matter, not just nearly equal quotients.
TEST(MP4BoxFFmpeg, FrameRatesReduceAsLibavutilDoes) {
  ASSERT_TRUE(HaveFFmpeg());
  // Frame lengths from usual and odd rates, then values that strain the limits: 1e-7 is far below
  // 1/100, 3.14159265 is above 1, and 0.0 has no reciprocal.
  const double values[] = {1.0 / 30,     1.0 / 25,    1.0 / 29.97, 1001.0 / 30000, 1.0 / 59.94,
                           1.0 / 23.976, 1.0 / 7.5,   1.0 / 0.5,   1.0 / 144,      1.0 / 12.345678,
                           1.0 / 1000,   0.123456789, 3.14159265,  1e-7,           0.0};
  for (double v : values)
    for (int max : {1001000, 65535, 100, INT_MAX}) {
      AVRational ref = LFFMPEG_av_d2q(v, max);
      // Neither value is a plausible result, so an output left unwritten is noticed.
      int num = -1, den = -1;
      LMP4DoubleToRational(v, max, num, den);
      EXPECT_EQ(num, ref.num) << v << " max " << max;
      EXPECT_EQ(den, ref.den) << v << " max " << max;
    }
}

TEST_F(MP4WriterTest, WritersDestroyedWithoutFinishCompleteTheirFiles) {
  ASSERT_TRUE(HaveFFmpeg());
  LTestVideoOptions vo;
  vo.frames = 5;
  LTestStream video;
  ASSERT_TRUE(LTestEncodeVideo(vo, video));
  for (int format : {kLOutputFormatMP4, kLOutputFormatMOV}) {
    SCOPED_TRACE(format);
    std::string path = Path(format == kLOutputFormatMP4 ? "d.mp4" : "d.mov");
    VideoOutputSettings settings = MakeSettings(format);
    // The test owns this file object and lends its address to the writer, so the writer may close
    // it but must not delete it.
    LVideoOutputFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    {
      // The two writer classes are different types, so one branch is cast to the base to give the
      // conditional expression a common pointer type.
      LMP4FileWriterBase* w = format == kLOutputFormatMP4
                                  ? static_cast<LMP4FileWriterBase*>(new LMP4FileWriter(&file, &settings))
                                  : new LMOVFileWriter(&file, &settings);
      ASSERT_EQ(w->AddVideoTrack(LVideoFormat(LImageFormat(9, 160, 96), 30.0)), 0);
      ASSERT_TRUE(w->WriteHeader());
      LEncodedPacket packet;
      for (const LTestPacket& p : video.packets) {
        p.CopyTo(packet);
        ASSERT_TRUE(w->WritePacket(&packet, 0));
      }
      // Set after the packets and just before the deletion, so the destructor is the first chance
      // to put it into the index.
      w->SetVideoConfig(video.config.data(), int(video.config.size()));
      // Finish is not called, so the destructor has to write the index and close the file.
      // Deleting through the base pointer must reach the derived class for that.
      delete w;
    }
    // The file object still exists, so this shows that the writer closed it and not that it went
    // out of scope.
    EXPECT_FALSE(file.IsOpen());
    auto probe = Probe(path);
    EXPECT_EQ(probe["streams.stream.0.nb_read_frames"], "5");
    EXPECT_EQ(DecodeErrors(path), "");
  }
}
