// The writer by extension: each extension's file as ffprobe or sox sees it,
// with no settings and with settings of each section.
#include "codecs/audio/sound_file_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/audio/sox_test_support.h"
#include "core/files/file.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"

using movra_testing::ReadFile;
using movra_testing::WriteFile;

namespace {

// Gives each test a fresh home folder and an empty settings cache, so what one test stores does
// not reach the next. Make writes through the same entry as callers do. A file is complete only
// when its last sink handle goes, which is why the tests put Make in braces of its own before they
// look at the result.
class SoundFileSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = movra_testing::MakeFreshHome("movra-sink");
    ASSERT_FALSE(m_home.empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    // Dropped once the new home exists, so that values cached under an earlier home are not served
    // to this test.
    LPrefsFlushCache();
  }
  void TearDown() override { LPrefsFlushCache(); }

  // Writes 0.5 s of a tone at 22050 Hz stereo through the front door.
  LSoundSink Make(const std::string& name, bool write = true) {
    const std::string path = m_home + "/" + name;
    LSoundSink sink;
    CreateSoundFileSink(sink, path.c_str(), 22050, 2);
    // A refusing sink is returned unwritten, so tests can examine the refusal itself.
    if (write && !sink->IsRefusing()) {
      // The buffer follows the sink's channel count, not the 2 that was asked for, because a
      // writer may choose its own: GSM needs 11025 samples, a stereo file 22050.
      const std::vector<float> tone = TestTone(11025, sink->GetChannels());
      sink->Write(tone.data(), 11025);
    }
    return sink;
  }
  std::string Probe(const std::string& name) { return FfprobeAudio(m_home + "/" + name); }

  std::string m_home;
};

// With no settings stored, this pins down the defaults. Rows whose rate is not 22050 belong to
// writers that do not simply keep the source's rate, such as AU at 44100, GSM at 8000 and Speex at
// 16000. The mixed-case names check that case is ignored.
TEST_F(SoundFileSinkTest, EveryWrittenExtensionWithoutSettings) {
  struct Case {
    const char* name;
    const char* probe;            // ffprobe's codec,rate,channels; empty: sox checks it
    const char* sox;              // sox's type options and the expected "rate channels"
    const char* sound = nullptr;  // the file holding the sound, when not name
  };
  const Case cases[] = {
      {"a.wav", "pcm_s16le,22050,2", ""},
      {"b.WAV", "pcm_s16le,22050,2", ""},
      {"c.Wav", "pcm_s16le,22050,2", ""},
      {"d.au", "pcm_s16be,44100,2", ""},
      {"e.aiff", "pcm_s16be,22050,2", ""},
      {"f.aif", "pcm_s16be,22050,2", ""},
      {"g.aifc", "pcm_s16be,22050,2", ""},
      {"h.gsm", "gsm,8000,1", ""},
      {"i.flac", "flac,22050,2", ""},
      {"l.ogg", "vorbis,22050,2", ""},
      {"m.mpc", "musepack8,32000,2", ""},
      {"n.spx", "speex,16000,2", ""},
      {"j.vox", "", "-t vox -r 22050"},
      {"k.raw", "", "-t raw -e signed -b 16 -L -r 22050 -c 2"},
      // 224 kbit/s needs one of the higher rates.
      {"o.mp3", "mp3,44100,2", ""},
      {"p.aac", "aac,22050,2", ""},
      {"q.m4a", "aac,22050,2", ""},
      {"r.m4r", "aac,22050,2", ""},
      {"s.M4B", "aac,22050,2", ""},
      {"t.caf", "alac,22050,2", ""},
      // The movie's sound keeps its own format (AAC, 44100 Hz, stereo).
      {"u.mov", "aac,44100,2", ""},
      {"v.rss", "mp3,44100,2", "", "v.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner block ends the sink's life, and so finishes the file, before it is probed.
      LSoundSink sink = Make(c.name);
      ASSERT_FALSE(sink->IsRefusing());
    }
    // The feed itself holds no sound, so its row names the MP3 file to probe instead.
    if (*c.probe) {
      EXPECT_EQ(Probe(c.sound ? c.sound : c.name), c.probe);
    } else {
      // Headerless: sox decodes the stated type to the length written.
      const std::vector<int16_t> samples = SoxSamples16(m_home + "/" + c.name, c.sox);
      const size_t channels = std::string(c.name) == "k.raw" ? 2 : 1;
      // The raw file gives 11025 * 2 = 22050 samples. The vox file gives 11024: its type packs two
      // 4-bit samples into a byte, so the odd last sample does not come back.
      EXPECT_EQ(samples.size(), 11025u * channels - (channels == 1 ? 1 : 0));
    }
  }
}

TEST_F(SoundFileSinkTest, ExtensionsWithoutAWriter) {
  // "a.wave" checks that an extension which merely begins like a known one is not taken for it.
  for (const char* name : {"a.wave", "noextension", "c.txt"}) {
    LSoundSink sink = Make(name);
    EXPECT_TRUE(sink->IsRefusing()) << name;
    // The null sink reports a format of its own, not the 22050 Hz stereo that was requested.
    EXPECT_EQ(sink->GetSampleRate(), 44100) << name;
    EXPECT_EQ(sink->GetChannels(), 1) << name;
  }
}

// Stores settings for several sections first and then makes the files, so each result also shows
// that a writer reads its own section and not a neighbour's.
TEST_F(SoundFileSinkTest, SectionsChooseTheFormat) {
  ASSERT_TRUE(LUserSettingSetInt("RawAudio", "Codec", 1));
  ASSERT_TRUE(LUserSettingSetInt("RawAudio", "SampleRate", 8000));
  // Out of range on purpose: RawFormat raises 0 to 1, which the mono file size below confirms.
  ASSERT_TRUE(LUserSettingSetInt("RawAudio", "Channels", 0));
  ASSERT_TRUE(LUserSettingSetInt("AuEncoder", "CodecIndex", 3));
  ASSERT_TRUE(LUserSettingSetString("AuEncoder", "MatchSourceSampleRate", "yes"));
  // Begins with 0 and so is off, which lets the stored single channel take effect. The "yes" above
  // is on, so the rate follows the source instead of the default 44100.
  ASSERT_TRUE(LUserSettingSetString("AuEncoder", "MatchSourceChannels", "0 no"));
  ASSERT_TRUE(LUserSettingSetInt("AuEncoder", "Channels", 1));
  ASSERT_TRUE(LUserSettingSetInt("AIFFEncode", "Format", 1));
  ASSERT_TRUE(LUserSettingSetInt("FlacEncoder", "BitDepth", 24));
  // Set together with a stored rate of 8000 to show that the flag wins: the probe expects 22050.
  // No such flag is set for the channels, so the stored 1 holds.
  ASSERT_TRUE(LUserSettingSetBool("FlacEncoder", "MatchSourceSampleRate", true));
  ASSERT_TRUE(LUserSettingSetInt("FlacEncoder", "SampleRate", 8000));
  ASSERT_TRUE(LUserSettingSetInt("FlacEncoder", "Channels", 1));
  // Replaces this type's default codec 0 with the one that ".raw" uses by default.
  ASSERT_TRUE(LUserSettingSetInt("VoxAudio", "Codec", 3));
  ASSERT_TRUE(LUserSettingSetBool("VoxAudio", "MatchSourceChannels", true));

  { Make("raw.raw"); }
  // Mu-law, 8000 Hz, mono: one byte a frame.
  EXPECT_EQ(ReadFile(m_home + "/raw.raw").size(), 11025u);
  { Make("au.au"); }
  EXPECT_EQ(Probe("au.au"), "pcm_mulaw,22050,1");
  { Make("sowt.aiff"); }
  // Format 1 stores the samples little-endian, where the default of the same extension is
  // big-endian.
  EXPECT_EQ(Probe("sowt.aiff"), "pcm_s16le,22050,2");
  { Make("deep.flac"); }
  EXPECT_EQ(Probe("deep.flac"), "flac,22050,1");
  // Asked separately, because the probe string holds only codec, rate and channels.
  EXPECT_EQ(SoxInfo("-b", m_home + "/deep.flac"), "24");
  { Make("pcm.vox"); }
  // 16-bit PCM at the source's two channels.
  EXPECT_EQ(ReadFile(m_home + "/pcm.vox").size(), 11025u * 4);
}

// The system audio file and movie formats by their sections.
TEST_F(SoundFileSinkTest, CompressedFormatsBySettings) {
  ASSERT_TRUE(LUserSettingSetInt("AIFFEncode", "Format", 6));
  // More than the two channels this format is given, so the probes below must show 2.
  ASSERT_TRUE(LUserSettingSetInt("AIFFEncode", "Channels", 6));
  ASSERT_TRUE(LUserSettingSetInt("AIFFEncode", "SampleRate", 16000));
  { Make("ima.aifc"); }
  // At most two channels of IMA 4:1, read back through the system reader.
  EXPECT_EQ(Probe("ima.aifc"), "adpcm_ima_qt,16000,2");
  { Make("ima.aif"); }
  // The plain extension must give the same encoding, since format 6 is tested before the extension
  // picks a writer.
  EXPECT_EQ(Probe("ima.aif"), "adpcm_ima_qt,16000,2");

  ASSERT_TRUE(LUserSettingSetInt("M4AEncoder", "CodecType", 1));
  ASSERT_TRUE(LUserSettingSetInt("M4AEncoder", "SampleRate", 32000));
  ASSERT_TRUE(LUserSettingSetInt("M4AEncoder", "Channels", 1));
  { Make("lossless.m4a"); }
  EXPECT_EQ(Probe("lossless.m4a"), "alac,32000,1");
  // The stored 32000 Hz and single channel remain, so the next file shows that the flags override
  // them.
  ASSERT_TRUE(LUserSettingSetBool("M4AEncoder", "MatchSourceSampleRate", true));
  ASSERT_TRUE(LUserSettingSetBool("M4AEncoder", "MatchSourceChannels", true));
  { Make("matched.m4a"); }
  EXPECT_EQ(Probe("matched.m4a"), "alac,22050,2");
  // Neither AAC nor ALAC, so the data format stays 0 and the sink must refuse.
  ASSERT_TRUE(LUserSettingSetInt("M4AEncoder", "CodecType", 7));
  EXPECT_TRUE(Make("unknown.m4a")->IsRefusing());

  ASSERT_TRUE(LUserSettingSetInt("ALACSettings", "BitDepth", 24));
  { Make("deep.caf"); }
  EXPECT_EQ(Probe("deep.caf"), "alac,22050,2");
  EXPECT_EQ(FfprobeStream(m_home + "/deep.caf", "bits_per_raw_sample"), "24");

  // Beyond the known profiles 0 to 2, which also leaves a data format of 0.
  ASSERT_TRUE(LUserSettingSetInt("AACEncoder", "Profile", 5));
  EXPECT_TRUE(Make("unknown.aac")->IsRefusing());

  ASSERT_TRUE(LUserSettingSetInt("MovEncoder", "CodecType", 0));
  ASSERT_TRUE(LUserSettingSetInt("MovEncoder", "SampleRate", 8000));
  ASSERT_TRUE(LUserSettingSetInt("MovEncoder", "Channels", 1));
  { Make("pcm.mov"); }
  EXPECT_EQ(Probe("pcm.mov"), "pcm_s16le,8000,1");
  ASSERT_TRUE(LUserSettingSetInt("MovEncoder", "CodecType", 2));
  // Only the rate is matched; the channel count still comes from the stored 1, hence 22050 Hz with
  // one channel.
  ASSERT_TRUE(LUserSettingSetBool("MovEncoder", "MatchSourceSampleRate", true));
  { Make("lossless.mov"); }
  EXPECT_EQ(Probe("lossless.mov"), "alac,22050,1");
  // The first codec type without a branch in CreateMovSink.
  ASSERT_TRUE(LUserSettingSetInt("MovEncoder", "CodecType", 3));
  EXPECT_TRUE(Make("none.mov")->IsRefusing());
}

// The feed names the finished MP3 file under the root address, escaped.
TEST_F(SoundFileSinkTest, FeedBesideItsSound) {
  ASSERT_TRUE(LUserSettingSetString("RSSEncode", "RootURL", "http://example.org/casts"));
  { Make("talk & news.rss"); }
  const std::string mp3 = m_home + "/talk & news.mp3";
  EXPECT_EQ(FfprobeAudio(mp3), "mp3,44100,2");
  const std::string feed = ReadFile(m_home + "/talk & news.rss");
  // The feed must state the size of the finished MP3 file, so both are read after the sink is
  // gone.
  const std::string size = std::to_string(ReadFile(mp3).size());
  // The same name is escaped in two ways: the ampersand is an XML entity in the title but %26 in
  // the address, where the space becomes %20.
  EXPECT_NE(feed.find("<title>talk &amp; news</title>\r\n"), std::string::npos) << feed;
  EXPECT_NE(feed.find("<link>http://example.org/casts</link>"), std::string::npos) << feed;
  EXPECT_NE(feed.find("<enclosure url=\"http://example.org/casts/talk%20%26%20news.mp3\" length=\"" + size +
                      "\" type=\"audio/mpeg\" />"),
            std::string::npos)
      << feed;
  // A well-formed document.
  int status = -1;
  // The quotes keep the shell from acting on the spaces and the ampersand in the name.
  movra_testing::ReadCommand("xmllint --noout '" + m_home + "/talk & news.rss' 2>&1", &status);
  EXPECT_EQ(status, 0);
  // A root that already ends in a slash must not gain a second one before the file name.
  ASSERT_TRUE(LUserSettingSetString("RSSEncode", "RootURL", "http://example.org/"));
  { Make("b.rss"); }
  EXPECT_NE(ReadFile(m_home + "/b.rss").find("url=\"http://example.org/b.mp3\""), std::string::npos);
}

TEST_F(SoundFileSinkTest, WavFormatFile) {
  char folder[260], path[260];
  LFile::GetUserDataFolderApp(folder);
  LFile::_MakeFilePath(path, folder, "WavCodec", ".wff");
  // 18 bytes: mu-law, mono, 8000 Hz, 8 bits.
  const uint8_t wfx[18] = {7, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 0, 0};
  // Values are little-endian: 0x40, 0x1F is 0x1F40, or 8000. With 18 of the 1028 bytes that
  // WavFormat asks for, this also covers the short record.
  WriteFile(path, std::string(reinterpret_cast<const char*>(wfx), 18));
  { Make("law.wav"); }
  EXPECT_EQ(Probe("law.wav"), "pcm_mulaw,8000,1");
  ASSERT_TRUE(LUserSettingSetString("WavSettings", "SampleRateAuto", "1"));
  ASSERT_TRUE(LUserSettingSetString("WavSettings", "ChansAuto", "true"));
  { Make("auto.wav"); }
  // The tag still comes from the record; only rate and channels are taken from the source.
  EXPECT_EQ(Probe("auto.wav"), "pcm_mulaw,22050,2");
  // A record without a tag leaves the default.
  WriteFile(path, std::string(18, '\0'));
  { Make("plain.wav"); }
  // The flags are still on here, but the default already has the source's rate and channels, so
  // they change nothing.
  EXPECT_EQ(Probe("plain.wav"), "pcm_s16le,22050,2");
}

}  // namespace
