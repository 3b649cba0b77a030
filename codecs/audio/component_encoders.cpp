/*
 * Encodes float audio by handing it to helper programs, for Ogg Vorbis, Musepack, AMR and Speex.
 * The LCreate functions build the argument list, open the output file and return a sink, or a null
 * sink when a check or the open fails. LSoundSinkPipe streams 16-bit samples to its child as they
 * arrive, while the Speex writer collects a WAV file and encodes it in its destructor, so in both
 * cases the output is complete only once the sink is gone. LAMRFrameEncoder instead hands encoded
 * frames back: samples go in through WritePCM, FinishInput ends them, ReadFrame takes what
 * remains, and Finish checks the result.
 */
#include "codecs/audio/component_encoders.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <poll.h>

#include "codecs/audio/sound_file_sink.h"
#include "codecs/audio/wav_file.h"
#include "core/files/file.h"
#include "core/files/output_file.h"
#include "core/settings/settings.h"
#include "core/threads/process_interface.h"
#include "media/sound/sound_samples.h"

namespace {

constexpr uint8_t kAmrMagic[6] = {'#', '!', 'A', 'M', 'R', '\n'};

LSoundSink Refusing() { return LSoundSink(new LSoundSinkNull()); }

// The file that a component writes as its standard output; -1 when it
// cannot be opened.
int OpenComponentOutput(const char* path) { return LOpenOutputFile(path, O_WRONLY | O_CREAT | O_TRUNC, 0666); }

// Builds the header for a stream whose length is not known when it starts. The 46 bytes are 12 for
// RIFF and WAVE, 26 for the format chunk and 8 for the data chunk's head. Fields not set stay
// zero, among them the extension size at offset 36.
std::vector<uint8_t> WavStreamHeader(int rate, uchar channels) {
  std::vector<uint8_t> h(46, 0);
  // WAV fields are little-endian: the low byte goes first, whatever the machine's own order.
  auto put16 = [&](size_t at, uint32_t v) { h[at] = uint8_t(v), h[at + 1] = uint8_t(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
  memcpy(h.data(), "RIFF", 4);
  put32(4, 0xFFFFFFFFu);
  memcpy(h.data() + 8, "WAVEfmt ", 8);
  put32(16, 18);
  put16(20, 1);
  put16(22, channels);
  put32(24, uint32_t(rate));
  // Bytes per second with 2 bytes a sample: 44100 Hz stereo gives 176400, and the frame size below
  // is 4.
  put32(28, uint32_t(rate) * channels * 2);
  put16(32, uint32_t(channels) * 2);
  put16(34, 16);
  memcpy(h.data() + 38, "data", 4);
  // The RIFF size above is the largest 32-bit value. It also covers the 38 header bytes after its
  // own field, so the data size is 38 (0x26) less.
  put32(42, 0xFFFFFFD9u);
  return h;
}

// The speech encoder's WAV file is finished here and handed over (with the
// output opened at the start); the WAV file goes in every case.
class LSpeexFileWriter : public LSoundSinkBase {
 public:
  // The output is opened before the temporary file is made, so a path that cannot be written
  // leaves no temporary file behind. Channels above 2 are cut to 2 in the base, and the WAV file
  // uses that same count through GetChannels.
  LSpeexFileWriter(std::vector<std::string> argv, int rate, uchar channels, const char* outputPath)
      : LSoundSinkBase(rate, std::min<uchar>(channels, 2)),
        m_argv(std::move(argv)),
        m_output(OpenComponentOutput(outputPath)) {
    char folder[260];
    LFile::GetTempFolder(folder);
    std::string pattern = std::string(folder) + "/0XXXXXX.wav";
    const int fd = m_output == -1 ? -1 : mkstemps(pattern.data(), 4);
    if (fd >= 0) {
      fchmod(fd, 0666);
      close(fd);
      // Set only once the file exists, so a non-empty m_temp tells the destructor that there is a
      // file to encode and delete.
      m_temp = pattern;
      CreateWavPcmSink(m_inner, m_temp.c_str(), rate, GetChannels(), 16);
    }
    // The empty test has to come first, because m_inner is created only together with m_temp.
    if (m_temp.empty() || m_inner->IsRefusing()) m_flags |= LSoundSinkFlagRefuses;
  }
  ~LSpeexFileWriter() override {
    // Releasing the inner sink finishes the WAV file, which has to happen before the component
    // reads it.
    m_inner.Reset();
    if (!m_temp.empty()) {
      const std::string component = LComponentGetPath("speexenc4x64");
      if (!component.empty() && !m_argv.empty()) {
        std::vector<std::string> argv = m_argv;
        argv[0] = component;
        argv.push_back(m_temp);
        // The component writes to its standard output, which is the file opened in the
        // constructor.
        argv.push_back("-");
        LChildProcess child;
        // Wait comes before the unlink below, so the input stays in place until the component has
        // ended.
        if (child.Start(argv, LChildProcess::PipeNone, m_output)) child.Wait();
      }
      unlink(m_temp.c_str());
    }
    if (m_output != -1) close(m_output);
  }
  void Write(const float* frames, int64_t count) override {
    m_framesWritten += count;
    m_inner->Write(frames, count);
  }

 private:
  LSoundSink m_inner;
  std::vector<std::string> m_argv;
  int m_output;  // the open output file
  std::string m_temp;
};

}  // namespace

LSoundSinkPipe::LSoundSinkPipe(const std::vector<std::string>& argv, int sampleRate, uchar channels,
                               const std::vector<uint8_t>& header, int output)
    : LSoundSinkBase(sampleRate, channels) {
  m_buffer.resize(size_t(GetChannels()) * 8192);
  const bool started = m_child.Start(argv, LChildProcess::PipeInput, output);
  // The sink takes over output: the child has its own descriptor for it by now, and this one is
  // closed whether or not the start succeeded.
  if (output >= 0) close(output);
  if (!started || (!header.empty() && !m_child.Write(header.data(), header.size())))
    m_flags |= LSoundSinkFlagRefuses;
}

LSoundSinkPipe::~LSoundSinkPipe() {
  // The end of the input tells the component to finish its file.
  m_child.CloseInput();
  // Blocks until the encoder has ended. The input has to be closed first, or the child would go on
  // waiting for samples and neither side would finish.
  m_child.Wait();
}

void LSoundSinkPipe::Write(const float* frames, int64_t count) {
  if (IsRefusing()) return;
  // Counts the frames accepted, before they are sent, so a failed write below does not take them
  // back.
  m_framesWritten += count;
  const int channels = GetChannels();
  while (count > 0) {
    // m_buffer holds 8192 frames, so longer blocks are cut: 20000 frames go out as 8192, 8192 and
    // 3616.
    const int64_t n = std::min<int64_t>(count, 8192);
    LFloatToPCM16(m_buffer.data(), frames, n * channels);
    if (!m_child.Write(m_buffer.data(), size_t(n * channels) * 2)) {
      // One failed write makes the sink refuse for good, and later calls return at the top.
      m_flags |= LSoundSinkFlagRefuses;
      return;
    }
    frames += n * channels;
    count -= n;
  }
}

void LoadOggEncoderSettings(OggEncoderSettings& s, uchar sourceChannels) {
  char text[260] = {};
  _LUserSettingGetString("OggEncoder", "Quality", "", text);
  // Only a text starting with "0" selects bit rate mode; a setting that is missing gives quality
  // mode.
  s.qualityMode = text[0] != '0';
  s.stripComments = LUserSettingGetFlag("OggEncoder", "StripComments");
  s.vbrQuality = uint8_t(LUserSettingGetInt("OggEncoder", "VBRQuality", 4));
  s.vbrMinBitRate = uint16_t(LUserSettingGetInt("OggEncoder", "VBRMinBitRate", 96));
  s.vbrMaxBitRate = uint16_t(LUserSettingGetInt("OggEncoder", "VBRMaxBitRate", 128));
  s.channels = uint8_t(LUserSettingGetInt("OggEncoder", "Channels", sourceChannels));
  s.matchSourceChannels = LUserSettingGetFlag("OggEncoder", "MatchSourceChannels");
  // The values in use are written back, so defaults also appear in the store. Each call stands
  // before "&& ok" so that one failure does not skip the writes after it.
  bool ok = LUserSettingSetString("OggEncoder", "Quality", s.qualityMode ? "1" : "0");
  ok = LUserSettingSetString("OggEncoder", "StripComments", s.stripComments ? "1" : "0") && ok;
  ok = LUserSettingSetInt("OggEncoder", "VBRQuality", s.vbrQuality) && ok;
  ok = LUserSettingSetInt("OggEncoder", "VBRMinBitRate", s.vbrMinBitRate) && ok;
  ok = LUserSettingSetInt("OggEncoder", "VBRMaxBitRate", s.vbrMaxBitRate) && ok;
  ok = LUserSettingSetInt("OggEncoder", "Channels", s.channels) && ok;
  // A store that cannot be written keeps the values read for this writer.
  (void)ok;
}

void LoadSpeexEncoderSettings(SpeexEncoderSettings& s) {
  char text[260];
  s.QualityOption = LUserSettingGetInt("SPXEncoder", "QualityOption", 1);
  s.QualityPreset = LUserSettingGetInt("SPXEncoder", "QualityPreset", 8);
  _LUserSettingGetString("SPXEncoder", "CBRBitrate", "192", text);
  // Bit rates stay text in kbit/s here; LSpeexArguments turns them into bit/s.
  s.CBRBitrate = text;
  _LUserSettingGetString("SPXEncoder", "VBRBitrate", "192", text);
  s.VBRBitrate = text;
  _LUserSettingGetString("SPXEncoder", "ABRBitrate", "192", text);
  s.ABRBitrate = text;
  s.ApplyAGC = LUserSettingGetFlag("SPXEncoder", "ApplyAGC");
  s.ApplyDenoise = LUserSettingGetFlag("SPXEncoder", "ApplyDenoise");
}

std::vector<std::string> LOggVorbisArguments(const std::string& component, const char* outputPath,
                                             const OggEncoderSettings& s, int& rate, uchar channels,
                                             const LSoundTags* tags) {
  if (!LComponentPathFits(outputPath)) return {};
  // Changes the caller's rate too. The sink must be created with the changed value, because the
  // encoder is told it through -R and raw samples carry no rate of their own.
  if (!s.qualityMode && rate <= 7999) rate = 8000;
  const int downmixTarget = std::clamp<int>(s.channels, 1, 2);
  // Raw input: the pipe carries bare samples.
  std::vector<std::string> a = {component, "-r", "-C", std::to_string(channels), "-R", std::to_string(rate)};
  if (channels == 2 && downmixTarget == 1) a.push_back("--downmix");
  if (s.qualityMode) {
    a.insert(a.end(), {"-q", std::to_string(s.vbrQuality)});
  } else {
    // The upper limit is also held to 4.5 bits per sample and output channel. At 8000 Hz mono that
    // is 36 kbit/s, so the default 128 becomes 36; at 44100 Hz stereo it is 396, and 128 stays.
    const int maxRate =
        std::min<int>(s.vbrMaxBitRate, int(double(rate) * std::min<int>(channels, downmixTarget) * 4.5 / 1000));
    // The minimum may not exceed the lowered maximum: 96 becomes 36 in the 8000 Hz case.
    const int minRate = std::min<int>(s.vbrMinBitRate, maxRate);
    a.insert(a.end(), {"-m", std::to_string(minRate), "-M", std::to_string(maxRate)});
    // With a maximum of 48 or less, input of 44100 Hz and up is resampled to 16000. Above that,
    // 48000 Hz goes to 44100, while exactly 44100 is left alone.
    if (rate >= 44100) {
      if (maxRate <= 48)
        a.insert(a.end(), {"--resample", "16000"});
      else if (rate >= 44101)
        a.insert(a.end(), {"--resample", "44100"});
    }
  }
  if (s.stripComments) a.push_back("--discard-comments");
  if (tags) {
    static const struct {
      const char* tag;
      const char* option;
    } kTags[] = {{"TITLE", "--title"},    {"DATE", "--date"},   {"ALBUM", "--album"},
                 {"ARTIST", "--artist"},  {"GENRE", "--genre"}, {"TRACKNUMBER", "--tracknum"},
                 {"COMMENT", "--comment"}};
    for (const auto& t : kTags) {
      const auto it = tags->find(t.tag);
      if (it == tags->end() || it->second.empty()) continue;
      // Values are cut to 259 bytes, and a comment is passed as "tag=" and its text.
      const std::string value = it->second.substr(0, 259);
      a.push_back(t.option);
      a.push_back(strcmp(t.tag, "COMMENT") == 0 ? "tag=" + value : value);
    }
  }
  a.insert(a.end(), {"-Q", "-", "-o", outputPath});
  return a;
}

LSoundSink& LCreateOggVorbisSink(LSoundSink& out, const char* outputPath, const OggEncoderSettings& s, int sampleRate,
                                 uchar channels, const LSoundTags* tags) {
  const std::string component = LComponentGetPath("oggenc3x64");
  int rate = sampleRate;
  // Checked before the output is opened, because opening truncates it: a missing encoder leaves an
  // existing file as it was.
  if (component.empty() || !LComponentPathFits(outputPath)) return out = Refusing();
  // The encoder is told to write to "-", its standard output, which is the file opened below. This
  // call may raise rate, so the sink has to be created after it.
  const std::vector<std::string> argv = LOggVorbisArguments(component, "-", s, rate, channels, tags);
  const int file = argv.empty() ? -1 : OpenComponentOutput(outputPath);
  if (file == -1) return out = Refusing();
  return out = LSoundSink(new LSoundSinkPipe(argv, rate, channels, {}, file));
}

LSoundSink& LCreateMusepackSink(LSoundSink& out, const char* outputPath, int quality, int sampleRate, uchar channels) {
  // Goes up to the next of four rates, so 22050 becomes 32000 and 40000 becomes 44100; anything
  // above 44100 becomes 48000. The sink is created with this rate, not the caller's.
  const int rate = sampleRate <= 32000 ? 32000 : sampleRate <= 37800 ? 37800 : sampleRate <= 44100 ? 44100 : 48000;
  const std::string component = LComponentGetPath("mpcenc3x64");
  const int file = component.empty() || !LComponentPathFits(outputPath) ? -1 : OpenComponentOutput(outputPath);
  if (file == -1) return out = Refusing();
  const std::vector<std::string> argv = {component, "--quality", std::to_string(quality), "--silent", "--overwrite",
                                         "-",       "-"};
  // No argument gives the rate or channels, so the encoder learns them from the WAV header sent
  // ahead of the samples.
  return out = LSoundSink(new LSoundSinkPipe(argv, rate, channels, WavStreamHeader(rate, channels), file));
}

const char* LAMRModeName(int mode) {
  static const char* const kNames[] = {"MR475", "MR515", "MR59", "MR67", "MR74", "MR795", "MR102", "MR122"};
  return mode >= 0 && mode < 8 ? kNames[mode] : nullptr;
}

LSoundSink& LCreateAMRSink(LSoundSink& out, const char* outputPath, int modeRateSelection) {
  const std::string component = LComponentGetPath("amrenc3x64");
  const char* mode = LAMRModeName(modeRateSelection);
  // A mode outside 0 to 7 has no name and is turned away here, before the output file is touched.
  const int file = component.empty() || !mode || !LComponentPathFits(outputPath) ? -1 : OpenComponentOutput(outputPath);
  if (file == -1) return out = Refusing();
  return out = LSoundSink(new LSoundSinkPipe({component, mode, "-", "-"}, 8000, 1, {}, file));
}

// Also sets rate and lowers channels to at most 2, and the sink has to be created with both
// results. The rate is picked by range: 44100 gives 32000, 24000 gives 16000 and 12000 gives 8000.
std::vector<std::string> LSpeexArguments(const std::string& component, const SpeexEncoderSettings& s, int sampleRate,
                                         uchar& channels, int& rate) {
  rate = sampleRate > 24000 ? 32000 : sampleRate > 12000 ? 16000 : 8000;
  std::vector<std::string> a = {component, "--rate", std::to_string(rate)};
  if (channels >= 2) {
    a.push_back("--stereo");
    channels = 2;
  }
  // From kbit/s text to bit/s: "192" becomes "192000". Text that does not start with a number
  // gives "0".
  auto kbit = [](const std::string& text) { return std::to_string(atoi(text.c_str()) * 1000); };
  // An option outside 1 to 4 adds no argument, which leaves the choice to the encoder.
  switch (s.QualityOption) {
    case 1:
      a.insert(a.end(), {"--quality", std::to_string(s.QualityPreset)});
      break;
    case 2:
      a.insert(a.end(), {"--bitrate", kbit(s.CBRBitrate)});
      break;
    case 3:
      a.insert(a.end(), {"--vbr", "--vbr-max-bitrate", kbit(s.VBRBitrate)});
      break;
    case 4:
      a.insert(a.end(), {"--abr", kbit(s.ABRBitrate)});
      break;
  }
  // The band switch has to agree with the rate chosen above.
  a.push_back(rate == 8000 ? "-n" : rate == 16000 ? "-w" : "-u");
  if (s.ApplyAGC) a.push_back("--agc");
  if (s.ApplyDenoise) a.push_back("--denoise");
  return a;
}

LSoundSink& LCreateSpeexSink(LSoundSink& out, const char* outputPath, const SpeexEncoderSettings& s, int sampleRate,
                             uchar channels) {
  if (!LComponentPathFits(outputPath)) return out = Refusing();
  int rate = 8000;
  // The bare name only fills argv[0]; the writer's destructor puts the component's path there.
  std::vector<std::string> argv = LSpeexArguments("speexenc4x64", s, sampleRate, channels, rate);
  return out = LSoundSink(new LSpeexFileWriter(std::move(argv), rate, channels, outputPath));
}

LAMRFrameEncoder::LAMRFrameEncoder(int bitRate, bool& failed) {
  static const int kRates[8] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
  static const int kBytes[8] = {13, 14, 16, 18, 20, 21, 27, 32};
  // Stays true on the early return, so a missing component is reported as a failure.
  failed = true;
  for (int m = 0; m < 8; m++)
    if (kRates[m] == bitRate) m_mode = m;
  // Frame sizes include the header byte: 12200 bit/s is mode 7, with 32 bytes a frame. A bit rate
  // not in the table leaves m_mode as it was.
  m_frameBytes = kBytes[m_mode];
  const std::string component = LComponentGetPath("amrenc3x64");
  if (component.empty()) return;
  failed = !m_child.Start({component, LAMRModeName(int(m_mode)), "-", "-"},
                          LChildProcess::PipeInput | LChildProcess::PipeOutput);
}

LAMRFrameEncoder::~LAMRFrameEncoder() { Close(); }

void LAMRFrameEncoder::SetError(const char* text) {
  // The first error is kept, since later ones often only follow from it.
  if (m_error.empty()) m_error = text;
}

// count is in samples, two bytes each. Only samples that were fully written are added to the total
// that Finish checks against.
bool LAMRFrameEncoder::WritePCM(const int16_t* samples, size_t count) {
  if (m_child.GetWriteFd() < 0 || !m_child.Write(samples, count * 2)) {
    SetError("The AMR encoder component ended before its input");
    m_child.CloseInput();
    return false;
  }
  m_samplesWritten += int64_t(count);
  return true;
}

// Call it after the last ReadFrame, because frames not yet read count as missing.
bool LAMRFrameEncoder::Finish() {
  m_child.CloseInput();
  // A frame for every started block of 160 samples, and a clean exit.
  const int64_t expected = (m_samplesWritten + 159) / 160;
  if (m_error.empty() && m_framesRead < expected)
    SetError("The AMR encoder component gave fewer frames than its input");
  if (m_child.GetPid() > 0) {
    // Closed before Wait, so a child still writing to a full pipe gets an error instead of
    // blocking both processes for good.
    m_child.CloseOutput();
    const int status = m_child.Wait();
    if (status != 0) SetError("The AMR encoder component failed");
  }
  m_ended = true;
  return m_error.empty();
}

namespace {

std::unique_ptr<LComponentSoundEncoder> StartAMRComponent(int bitRate, std::string& error) {
  bool failed = true;
  auto encoder = std::make_unique<LAMRFrameEncoder>(bitRate, failed);
  if (!failed) return encoder;
  // The constructor reports only that it failed, so the component is looked up again to tell a
  // missing one from one that did not start.
  error = LComponentGetPath("amrenc3x64").empty() ? "The AMR encoder component is not installed"
                                                  : "The AMR encoder component could not be started";
  return nullptr;
}

// The component's program, installed inside job when it is missing.
int EnsureAMRComponent(LProcessInterface* job, std::string& error) {
  // Returns 0 when the component is there, 1 when the job was stopped and 2 with an error text.
  // The stop is tested again after the lookup, so an installation the user broke off counts as
  // stopped, not as missing.
  if (job && job->IsToStop()) return 1;
  const std::string path = job ? LComponentGetPathOrInstall(*job, "amrenc3x64") : LComponentGetPath("amrenc3x64");
  if (!path.empty()) return 0;
  if (job && job->IsToStop()) return 1;
  error =
      "3GP sound in AMR-NB needs the encoder component \"amrenc3x64\", which is not installed and could not be "
      "installed. Install it, or choose AAC sound in the 3GP encoder options.";
  return 2;
}

// The constructor of this static object registers both functions during program start-up, so no
// caller has to do it.
struct InstallAtLoad {
  InstallAtLoad() { LAMRInstallComponentEncoder(); }
} s_installAtLoad;

}  // namespace

void LAMRInstallComponentEncoder() {
  LSetAMRComponentFactory(StartAMRComponent);
  LSetAMRComponentEnsurer(EnsureAMRComponent);
}

// Ends the child at once, and frames it has not yet delivered are lost. FinishInput is the way to
// stop and still get them.
void LAMRFrameEncoder::Close() {
  m_ended = true;
  m_child.Kill();
}

// Takes raw bytes, which are not added to m_samplesWritten, and a failure only closes the input
// without setting an error.
void LAMRFrameEncoder::Write(const void* bytes, size_t length) {
  if (m_child.GetWriteFd() >= 0 && !m_child.Write(bytes, length)) m_child.CloseInput();
}

// Takes the six magic bytes off the front of the child's output once, so that each later read
// starts at a frame.
bool LAMRFrameEncoder::ConsumeHeader() {
  if (m_headerConsumed) return true;
  uint8_t magic[6];
  if (m_child.ReadFully(magic, 6) != 6) {
    Close();
    return false;
  }
  m_headerConsumed = true;
  return true;
}

int LAMRFrameEncoder::ReadFrameIfReady(void* buffer) {
  const int fd = m_child.GetReadFd();
  int pending = 0;
  if (fd < 0 || ioctl(fd, FIONREAD, &pending) != 0) return 0;
  // Reads only when a whole frame is pending, so the call does not block. In mode 7 the first
  // frame needs 32 + 6 = 38 bytes because of the header, later ones 32. A result of 0 can mean
  // that it is simply too early.
  if (pending < m_frameBytes + (m_headerConsumed ? 0 : 6)) return 0;
  if (!ConsumeHeader()) return 0;
  if (m_child.ReadFully(buffer, size_t(m_frameBytes)) != size_t(m_frameBytes)) return 0;
  m_framesRead++;
  return int(m_frameBytes);
}

// Waits for the next frame, unlike ReadFrameIfReady. An end exactly between two frames returns 0
// without an error; an end inside a frame sets one.
int LAMRFrameEncoder::ReadFrame(void* buffer) {
  if (m_child.GetReadFd() < 0) return 0;
  if (!ConsumeHeader()) {
    SetError("The AMR encoder component wrote no header");
    return 0;
  }
  const size_t got = m_child.ReadFully(buffer, size_t(m_frameBytes));
  if (got != size_t(m_frameBytes)) {
    if (got > 0) SetError("The AMR encoder component wrote a short frame");
    m_child.CloseOutput();
    return 0;
  }
  m_framesRead++;
  return int(m_frameBytes);
}

void LAMRFrameEncoder::FinishInput() {
  // The child finishes the frames of what it has and closes its output;
  // those frames stay in the pipe for ReadFrame.
  m_child.CloseInput();
}

bool LAMRFrameEncoder::IsDrained() {
  const int fd = m_child.GetReadFd();
  if (fd < 0 || m_ended) return true;
  // Drained means the read side has reached its end: no byte pending and
  // the writer gone. A pipe whose writer is still there is not drained.
  struct pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  int pending = 0;
  if (ioctl(fd, FIONREAD, &pending) != 0) return true;
  // A hang-up can be reported while bytes are still in the pipe, so both conditions are needed, or
  // the last frames would be lost.
  if (pending == 0 && (p.revents & POLLHUP)) {
    Close();
    return true;
  }
  return false;
}
