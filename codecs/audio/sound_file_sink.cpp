#include "codecs/audio/sound_file_sink.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "codecs/audio/aiff_file.h"
#include "codecs/audio/au_file.h"
#include "codecs/audio/component_encoders.h"
#include "codecs/audio/dct_sound.h"
#include "codecs/audio/flac_file.h"
#include "codecs/audio/gsm_file.h"
#include "codecs/audio/raw_file.h"
#include "codecs/audio/sound_file.h"
#include "codecs/audio/wav_file.h"
#include "core/files/file.h"
#include "core/settings/settings.h"
#include "core/threads/flock_timed.h"
#include "media/sound/sound_source.h"

namespace {

// Formats whose writers come with the system audio file writer, the MP3
// encoder or the dictation and feed writers.
struct Pending {
  const char* ext;
  const char* format;
};
const Pending kPending[] = {
    {".mp3", "MP3"},          {".aac", "AAC"},
    {".m4a", "MPEG-4 audio"}, {".m4r", "MPEG-4 audio"},
    {".m4b", "MPEG-4 audio"}, {".caf", "Apple Lossless"},
    {".rss", "RSS feed"},     {".mov", "QuickTime audio"},
};

LSoundSink Unavailable(const char* format) {
  return LSoundSink(new LSoundSinkUnavailable(std::string("The ") + format + " writer is not available yet."));
}

// The default is 16-bit PCM at the source's format; a readable
// "WavCodec.wff" with a tag, channels and rate replaces what it holds.
WavCodecFormat WavFormat(int rate, uchar channels) {
  WavCodecFormat format;
  format.wfx.wFormatTag = 1;
  format.wfx.nChannels = channels;
  format.wfx.nSamplesPerSec = uint32_t(rate);
  format.wfx.nAvgBytesPerSec = uint32_t(2 * channels * rate);
  format.wfx.nBlockAlign = uint16_t(2 * channels);
  format.wfx.wBitsPerSample = 16;
  format.wfx.cbSize = 0;
  char folder[260], path[260];
  LFile::GetUserDataFolderApp(folder);
  LFile::_MakeFilePath(path, folder, "WavCodec", ".wff");
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    WavCodecFormat scratch = format;
    static_assert(sizeof(WavCodecFormat) >= 1028);
    if (flocktimed(fd, LOCK_SH, 100) == 0) {
      LReadFully(fd, &scratch, 1028);
      if (scratch.wfx.wFormatTag != 0 && scratch.wfx.nSamplesPerSec > 0 && scratch.wfx.nChannels != 0) format = scratch;
    }
    close(fd);
  }
  if (LUserSettingGetFlag("WavSettings", "SampleRateAuto")) format.wfx.nSamplesPerSec = uint32_t(rate);
  if (LUserSettingGetFlag("WavSettings", "ChansAuto")) format.wfx.nChannels = channels;
  return format;
}

RawAudioFormat RawFormat(const char* section, int codec, int rate, uchar channels) {
  RawAudioFormat f;
  f.MatchSourceChannels = LUserSettingGetFlag(section, "MatchSourceChannels");
  f.MatchSourceSampleRate = LUserSettingGetFlag(section, "MatchSourceSampleRate");
  f.SampleRate = f.MatchSourceSampleRate ? rate : LUserSettingGetInt(section, "SampleRate", rate);
  const int stored = f.MatchSourceChannels ? channels : LUserSettingGetInt(section, "Channels", channels);
  f.Channels = uchar(std::clamp(stored, 1, 255));
  f.Codec = LUserSettingGetInt(section, "Codec", codec);
  return f;
}

}  // namespace

LSoundSinkUnavailable::LSoundSinkUnavailable(std::string reason)
    : LSoundSinkBase(kLSoundDefaultRate, 1), m_reason(std::move(reason)) {
  m_flags |= LSoundSinkFlagRefuses;
}

bool LUserSettingGetFlag(const char* section, const char* key) {
  char text[260] = {};
  _LUserSettingGetString(section, key, "", text);
  return text[0] != 0 && text[0] != '0';
}

std::string LSoundSinkUnavailableReason(const LSoundSink& sink) {
  const auto* unavailable = dynamic_cast<const LSoundSinkUnavailable*>(sink.Get());
  return unavailable ? unavailable->GetReason() : std::string();
}

LSoundSink& CreateSoundFileSink(LSoundSink& out, const char* path, int sampleRate, uchar channels) {
  char ext[260];
  LFile::_GetFileExtensionFromPath(ext, path);
  auto is = [&](const char* e) { return strcasecmp(ext, e) == 0; };
  if (is(".wav")) return CreateWavSoundSink(out, path, WavFormat(sampleRate, channels));
  if (is(".au")) {
    LAuSettings s;
    s.CodecIndex = LUserSettingGetInt("AuEncoder", "CodecIndex", 0);
    s.SampleRate = LUserSettingGetFlag("AuEncoder", "MatchSourceSampleRate")
                       ? sampleRate
                       : LUserSettingGetInt("AuEncoder", "SampleRate", 44100);
    s.Channels = LUserSettingGetFlag("AuEncoder", "MatchSourceChannels")
                     ? channels
                     : LUserSettingGetInt("AuEncoder", "Channels", 2);
    return CreateAuSoundFileSink(out, path, s);
  }
  if (is(".aiff") || is(".aif") || is(".aifc")) {
    const int rate = LUserSettingGetInt("AIFFEncode", "SampleRate", sampleRate);
    const int chans = std::clamp(LUserSettingGetInt("AIFFEncode", "Channels", channels), 1, 255);
    const int size = LUserSettingGetInt("AIFFEncode", "SampleSize", 16);
    const int format = LUserSettingGetInt("AIFFEncode", "Format", 0);
    // IMA 4:1 ADPCM comes with the system audio file writer.
    if (format == 6) return out = Unavailable("IMA 4:1 AIFC");
    return out = is(".aifc") ? CreateAIFCSoundFileSink(path, rate, uchar(chans), size, format)
                             : CreateAIFFSoundFileSink(path, rate, uchar(chans), size, format);
  }
  if (is(".gsm")) return out = LGSMFileWriterCreate(path);
  if (is(".vox")) return out = CreateRawSoundFileSink(path, RawFormat("VoxAudio", 0, sampleRate, channels));
  if (is(".raw")) return out = CreateRawSoundFileSink(path, RawFormat("RawAudio", 3, sampleRate, channels));
  if (is(".flac")) {
    LFlacEncoderSettings s;
    s.compressionLevel = uint8_t(LUserSettingGetInt("FlacEncoder", "Compression", 2));
    s.bitDepth = uint8_t(LUserSettingGetInt("FlacEncoder", "BitDepth", 16));
    s.channels = LUserSettingGetFlag("FlacEncoder", "MatchSourceChannels")
                     ? channels
                     : uint8_t(LUserSettingGetInt("FlacEncoder", "Channels", channels));
    s.sampleRate = LUserSettingGetFlag("FlacEncoder", "MatchSourceSampleRate")
                       ? sampleRate
                       : LUserSettingGetInt("FlacEncoder", "SampleRate", sampleRate);
    return out = LFlacFileWriterCreate(path, s);
  }
  if (is(".ogg")) {
    OggEncoderSettings s;
    LoadOggEncoderSettings(s, channels);
    const uchar oggChannels = s.matchSourceChannels ? channels : uchar(std::clamp<int>(s.channels, 1, 255));
    return LCreateOggVorbisSink(out, path, s, sampleRate, oggChannels, nullptr);
  }
  if (is(".mpc"))
    return LCreateMusepackSink(out, path, LUserSettingGetInt("MPCEncoder", "Quality", 5), sampleRate, channels);
  if (is(".amr")) return LCreateAMRSink(out, path, LUserSettingGetInt("AMREncoder", "ModeRateSelection", 4));
  if (is(".spx")) {
    SpeexEncoderSettings s;
    LoadSpeexEncoderSettings(s);
    return LCreateSpeexSink(out, path, s, sampleRate, channels);
  }
  if (is(".dct")) {
    DCTEncoderSettings s;
    s.Load();
    auto header = std::make_unique<LDCTHeader>();
    return out = CreateDCTSoundFileSink(s.SampleRate, uchar(s.Channels), header, path);
  }
  for (const Pending& p : kPending)
    if (is(p.ext)) return out = Unavailable(p.format);
  return out = LSoundSink(new LSoundSinkNull());
}
