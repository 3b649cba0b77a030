/*
 * Turns dictation files into a sound source and a sound sink, with one temporary WAV file per
 * channel block in between. The reader does its work in the constructor: it loads the container,
 * spreads the blocks over temporary files, opens each as a WAV source, and afterwards interleaves
 * what they deliver. The writer goes the other way: Write splits frames over the channel sinks,
 * and Finish collects their files into blocks and saves the container. Failures show as the
 * source's error code or the sink's refusal flag, so callers check those after construction and
 * after Finish.
 */
#include "codecs/audio/dct_sound.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/files/output_file.h"
#include "codecs/audio/sound_file.h"
#include "codecs/audio/sound_file_sink.h"
#include "codecs/audio/wav_file.h"
#include "core/files/file.h"
#include "core/settings/settings.h"
#include "core/threads/flock_timed.h"
#include "core/threads/process_interface.h"

namespace {

// Creates an empty file with a unique name and returns its path, or an empty string on failure.
// The caller owns the file and must unlink it.
std::string MakeTemp() {
  char folder[260];
  LFile::GetTempFolder(folder);
  std::string path = std::string(folder) + "/0XXXXXX";
  const int fd = mkstemps(path.data(), 0);
  if (fd < 0) return {};
  fchmod(fd, 0666);
  close(fd);
  return path;
}

WavCodecFormat ChannelFormat(int rate) {
  WavCodecFormat f;
  f.wfx.wFormatTag = 0x0031;
  f.wfx.nChannels = 1;
  f.wfx.nSamplesPerSec = uint32_t(rate);
  static const int kRates[] = {8000, 11025, 16000, 22050, 32000, 44100};
  f.wfx.nAvgBytesPerSec = 1625;
  // A block of 65 bytes holds 320 samples, so 8000 Hz gives 8000 * 65 / 320 = 1625 bytes per
  // second and 22050 Hz gives 4478, rounded down. Rates outside the list keep 1625.
  for (int r : kRates)
    if (r == rate) f.wfx.nAvgBytesPerSec = uint32_t(rate * 65 / 320);
  f.wfx.nBlockAlign = 65;
  f.wfx.wBitsPerSample = 0;
  f.wfx.cbSize = 2;
  // The samples per block as a little-endian 16-bit value, the two extra bytes that cbSize
  // announces: 64, then 1.
  f.extra[0] = 320 & 255;
  f.extra[1] = 320 >> 8;
  return f;
}

}  // namespace

// Rounds up to the next supported rate, with 22050 as the ceiling: 12000 becomes 16000, and 44100
// becomes 22050.
int DCTEncoderSettings::SnapRate(int rate) {
  return rate > 16000 ? 22050 : rate > 11025 ? 16000 : rate > 8000 ? 11025 : 8000;
}

void DCTEncoderSettings::Load() {
  SampleRate = SnapRate(LUserSettingGetInt("DCTEncoder", "SampleRate", 22050));
  // The same range of 1 to 32 channels that the container accepts.
  Channels = std::clamp(LUserSettingGetInt("DCTEncoder", "Channels", 2), 1, 32);
  MatchSourceChannels = LUserSettingGetFlag("DCTEncoder", "MatchSourceChannels");
}

LDCTFileReader::LDCTFileReader(LProcessInterface& job, const char* path)
    : LSoundSourceBase(44100, 1, kLSoundUnknownPeak) {
  // Tested apart from Load so that a missing file reports an open error and not a format error.
  if (!LFileExists(path)) {
    SetError(LSoundErrorOpen);
    return;
  }
  LDCTReadHeader header;
  std::vector<LDCTDataBlock> blocks;
  LDCTFile file(path, header, blocks);
  if (file.Load(job) != LProcessResultDone) {
    SetError(LSoundErrorFormat);
    return;
  }
  // Load succeeds for an encrypted file but gives no channels, so this has to come before the test
  // for empty blocks, which would report a format error.
  if (header.keyState == 1) {
    SetError(kDCTErrorEncrypted);
    return;
  }
  if (blocks.empty() || blocks.size() > 32) {
    SetError(LSoundErrorFormat);
    return;
  }
  int rate = 0;
  for (size_t i = 0; i < blocks.size(); i++) {
    if (job.IsToStop()) {
      SetError(LSoundErrorInner);
      return;
    }
    Channel c;
    c.temp = MakeTemp();
    // Stored before anything can fail, so the destructor finds and removes the temporary file
    // after an early return too.
    m_channels.push_back(c);
    Channel& channel = m_channels.back();
    const int fd = channel.temp.empty() ? -1 : LOpenOutputFile(channel.temp.c_str(), O_WRONLY | O_TRUNC, 0);
    const bool written = fd >= 0 && LWriteFully(fd, blocks[i].data.data(), int64_t(blocks[i].data.size()));
    if (fd >= 0) close(fd);
    // The data is on disk now; dropping it here keeps the channels from staying in memory until
    // the loop ends.
    blocks[i].data = {};
    if (written) OpenWavSoundSource(channel.source, channel.temp.c_str());
    if (!written || channel.source->GetError() != LSoundErrorNone) {
      SetError(LSoundErrorInner);
      return;
    }
    // Each block of a dictation of several channels is one mono channel.
    if (blocks.size() > 1 && channel.source->GetChannels() != 1) {
      SetError(LSoundErrorFormat);
      return;
    }
    rate = std::max(rate, channel.source->GetSampleRate());
    job.SetProgress(0.5 + 0.5 * double(i + 1) / double(blocks.size()));
  }
  SetSampleRate(rate);
  // A single block may have several channels of its own and keeps them; otherwise the block count
  // is the channel count.
  SetChannels(uchar(m_channels.size() == 1 ? m_channels[0].source->GetChannels() : m_channels.size()));
}

LDCTFileReader::~LDCTFileReader() {
  for (Channel& c : m_channels) {
    // The source goes first, so its file is no longer in use when it is removed.
    c.source.Reset();
    if (!c.temp.empty()) unlink(c.temp.c_str());
  }
}

void LDCTFileReader::Read(float* out, int64_t frames) {
  const int n = GetChannels();
  if (frames <= 0) return;
  // A source in error still fills the whole buffer with silence, so callers never see stale
  // samples.
  if (GetError() != LSoundErrorNone || m_channels.empty()) {
    std::fill(out, out + frames * n, 0.0f);
    return;
  }
  if (m_channels.size() == 1) {
    m_channels[0].source->Read(out, frames);
    return;
  }
  // One float per frame is enough because the constructor refused blocks that aren't mono when
  // there are several.
  m_buffer.resize(size_t(frames));
  for (int j = 0; j < n; j++) {
    m_channels[size_t(j)].source->Read(m_buffer.data(), frames);
    // Sample k of channel j goes to k * n + j: with two channels, frame 3 of the second lands at
    // index 7.
    for (int64_t k = 0; k < frames; k++) out[k * n + j] = m_buffer[size_t(k)];
  }
}

int64_t LDCTFileReader::GetPosition() { return m_channels.empty() ? 0 : m_channels[0].source->GetPosition(); }
int64_t LDCTFileReader::GetLength() { return m_channels.empty() ? 0 : m_channels[0].source->GetLength(); }

void LDCTFileReader::SetPosition(int64_t frame) {
  // All channels move together; Read takes the same number of frames from each and would otherwise
  // mix different moments.
  for (Channel& c : m_channels) c.source->SetPosition(frame);
}

LDCTFileWriter::LDCTFileWriter(int rate, uchar channels, std::unique_ptr<LDCTHeader> header, const char* path)
    : LSoundSinkBase(rate, channels), m_header(std::move(header)), m_path(path) {
  if (!m_header) m_header = std::make_unique<LDCTHeader>();
  const WavCodecFormat format = ChannelFormat(rate);
  for (int i = 0; i < GetChannels(); i++) {
    Channel c;
    c.temp = MakeTemp();
    if (!c.temp.empty()) CreateWavSoundSink(c.sink, c.temp.c_str(), format);
    // Taken before c is moved away. A failed channel is still stored, so Finish can remove its
    // file.
    const bool failed = c.temp.empty() || c.sink->IsRefusing();
    m_channels.push_back(std::move(c));
    if (failed) {
      m_flags |= LSoundSinkFlagRefuses;
      break;
    }
  }
}

LDCTFileWriter::~LDCTFileWriter() {
  // A destructor has nobody to tell: callers who need to know call Finish.
  (void)Finish();
}

bool LDCTFileWriter::Finish() {
  if (m_finished) return !IsRefusing();
  // Set before the work, so the destructor's call after an explicit Finish returns the earlier
  // result and doesn't save again.
  m_finished = true;
  std::vector<LDCTDataBlock> blocks;
  bool ok = !IsRefusing();
  for (Channel& c : m_channels) {
    // The sink is released before its file is read back, so that nothing is still writing to it.
    c.sink.Reset();
    if (ok && !c.temp.empty()) {
      const int fd = open(c.temp.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st;
      LDCTDataBlock block;
      ok = fd >= 0 && flocktimed(fd, LOCK_SH, 3000) == 0 && fstat(fd, &st) == 0;
      if (ok) {
        block.data.resize(size_t(st.st_size));
        ok = LReadFully(fd, block.data.data(), st.st_size) == st.st_size;
      }
      if (fd >= 0) close(fd);
      blocks.push_back(std::move(block));
    }
    // Runs after a failure too: once ok is false the remaining channels are no longer read, but
    // their files still go.
    if (!c.temp.empty()) unlink(c.temp.c_str());
  }
  if (ok) {
    LProcessInterfaceVoid job;
    LDCTFile file(m_path.c_str(), *m_header, blocks);
    ok = file.Save(job) == LProcessResultDone;
  }
  // Keeps the failure for later Finish calls, which answer from this flag.
  if (!ok) m_flags |= LSoundSinkFlagRefuses;
  return ok;
}

void LDCTFileWriter::Write(const float* frames, int64_t count) {
  if (IsRefusing() || m_finished || m_channels.empty()) return;
  const int n = GetChannels();
  if (n == 1) {
    m_channels[0].sink->Write(frames, count);
  } else {
    for (int64_t k = 0; k < count; k++)
      for (int j = 0; j < n; j++) m_channels[size_t(j)].sink->Write(frames + k * n + j, 1);
  }
  m_framesWritten = m_channels[0].sink->GetFramesWritten();
  if (m_channels[0].sink->IsRefusing()) m_flags |= LSoundSinkFlagRefuses;
}

LSoundSource OpenDCTSoundFile(LProcessInterface& job, const char* path) {
  job.SetStatus("Loading DCT File", 0);
  job.SetStatus(path, 1);
  // A source comes back even when loading failed; the caller has to ask it for its error.
  auto* reader = new LDCTFileReader(job, path);
  return LSoundSource(reader);
}

LSoundSink CreateDCTSoundFileSink(int rate, uchar channels, std::unique_ptr<LDCTHeader>& header, const char* path) {
  return LSoundSink(new LDCTFileWriter(rate, channels, std::move(header), path));
}
