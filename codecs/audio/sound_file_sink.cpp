/*
 * Picks a sound writer by the path's extension and fills its encoder settings from the user's
 * settings, with defaults that often come from the source. CreateSoundFileSink hands the work to
 * CreateWriterOfExtension, which builds simple writers itself and sends WAV, raw, M4A and movie
 * sound through helpers that first assemble a format record. The sink travels in the caller's out
 * reference, which is filled and then returned. Settings are read anew at each call. Whether the
 * writer refused is asked only once it exists, and a refusal is then explained through the job.
 */
#include "codecs/audio/sound_file_sink.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "codecs/audio/aac_encoder.h"
#include "codecs/audio/aiff_file.h"
#include "codecs/audio/au_file.h"
#include "codecs/audio/component_encoders.h"
#include "codecs/audio/dct_sound.h"
#include "codecs/audio/flac_file.h"
#include "codecs/audio/gsm_file.h"
#include "codecs/audio/mp3_writer.h"
#include "codecs/audio/raw_file.h"
#include "codecs/audio/rss_feed.h"
#include "codecs/audio/sound_file.h"
#include "codecs/audio/system_audio_file.h"
#include "codecs/audio/wav_file.h"
#include "core/files/file.h"
#include "core/files/output_file.h"
#include "core/settings/settings.h"
#include "core/threads/flock_timed.h"
#include "core/threads/process_interface.h"
#include "media/sound/sound_source.h"

namespace {

// AAC of section "AACEncoder" as the file writer takes it: the rate at most
// 48000, the profile's format (0 for an unknown profile: a refusing sink).
void LoadAACFileFormat(SystemAudioFileFormat& f, int sourceRate) {
  f.sampleRate = std::min(sourceRate, 48000);
  const int profile = LUserSettingGetInt("AACEncoder", "Profile", 0);
  f.dataFormat = profile == 0   ? kLAudioFormatAAC
                 : profile == 1 ? kLAudioFormatAACHE
                 : profile == 2 ? kLAudioFormatAACHEv2
                                : 0;
  // A missing setting gives mode 1, but a stored value outside 0 to 3 gives mode 0, not the
  // default.
  const int mode = LUserSettingGetInt("AACEncoder", "BitRateControlMode", 1);
  f.bitRateControlMode = mode >= 0 && mode <= 3 ? mode : 0;
  f.averageBitRate = uint16_t(LUserSettingGetInt("AACEncoder", "ABRBitRate", 128));
  const int quality = LUserSettingGetInt("AACEncoder", "VBRQuality", 100);
  // Scales a percentage to the range up to 127 with integer division: 50 gives 6350 / 100 = 63,
  // and 100 gives 127. Larger settings stop at 127.
  f.vbrQuality = quality <= 100 ? quality * 127 / 100 : 127;
}

// Codec type 0 is AAC and 1 is ALAC. Any other type keeps the zero data format set at the start,
// which the writer refuses.
void CreateM4ASink(LSoundSink& out, const char* path, int rate, uchar channels) {
  SystemAudioFileFormat f;
  f.bitsPerSample = 16;
  f.channels = channels;
  f.fileType = kLAudioFileM4A;
  f.dataFormat = 0;
  const int codec = LUserSettingGetInt("M4AEncoder", "CodecType", 0);
  if (codec == 1) {
    f.dataFormat = kLAudioFormatALAC;
    // The match flag wins over a stored rate. Without either, the source's rate is still used,
    // because it is the default of the lookup.
    f.sampleRate = LUserSettingGetFlag("M4AEncoder", "MatchSourceSampleRate")
                       ? rate
                       : LUserSettingGetInt("M4AEncoder", "SampleRate", rate);
    f.channels = LUserSettingGetFlag("M4AEncoder", "MatchSourceChannels")
                     ? channels
                     : uint8_t(LUserSettingGetInt("M4AEncoder", "Channels", channels));
    f.bitsPerSample = uint8_t(LUserSettingGetInt("M4AEncoder", "SampleSize", 16));
  } else if (codec == 0) {
    // Sets the rate, data format and bit rate fields only; the channels, sample size and file type
    // from above stay.
    LoadAACFileFormat(f, rate);
  }
  CreateSystemAudioFileSink(out, path, f);
}

// The movie's sound by the "MovEncoder" codec type; an unknown type builds
// no settings and the writer refuses.
void CreateMovSink(LSoundSink& out, const char* path, int rate, uchar channels) {
  // Unlike the other formats of this writer family, the movie's sound follows the source only
  // where a match flag is set: without settings a 22050 Hz source still gives 44100 Hz stereo.
  const MovAudioSettings m = LoadMovAudioSettings(44100, 2, 16);
  SystemAudioFileFormat f;
  f.sampleRate = m.matchSourceSampleRate ? rate : m.sampleRate;
  f.channels = m.matchSourceChannels ? channels : m.channels;
  f.bitsPerSample = m.sampleSize;
  f.dataFormat = 0;
  if (m.codecType == 0) {
    f.dataFormat = kLAudioFormatLinearPCM;
  } else if (m.codecType == 1) {
    // The limit comes after the choice of rate, so it also holds for a matched source: 96000
    // becomes 48000. PCM and ALAC keep the higher rate.
    f.sampleRate = std::min(f.sampleRate, 48000);
    // Profiles 1 and 2 share one format here, and an unknown profile falls back to plain AAC,
    // where LoadAACFileFormat would produce a refusing sink.
    f.dataFormat = m.profile == 1 || m.profile == 2 ? kLAudioFormatAACHE : kLAudioFormatAAC;
    // The setting counts for two channels, half for each: 128 stays 128 for stereo and becomes 64
    // for mono.
    f.averageBitRate = f.channels * (m.abrBitRate / 2);
  } else if (m.codecType == 2) {
    f.dataFormat = kLAudioFormatALAC;
  }
  CreateAssetWriterSoundSink(out, path, f);
}

// The default is 16-bit PCM at the source's format; a readable
// "WavCodec.wff" with a tag, channels and rate replaces what it holds.
WavCodecFormat WavFormat(int rate, uchar channels) {
  WavCodecFormat format;
  format.wfx.wFormatTag = 1;
  format.wfx.nChannels = channels;
  format.wfx.nSamplesPerSec = uint32_t(rate);
  // Two bytes per 16-bit sample: stereo at 22050 Hz gives 2 * 2 * 22050 = 88200 bytes a second and
  // a block of 4 bytes.
  format.wfx.nAvgBytesPerSec = uint32_t(2 * channels * rate);
  format.wfx.nBlockAlign = uint16_t(2 * channels);
  format.wfx.wBitsPerSample = 16;
  format.wfx.cbSize = 0;
  char folder[260], path[260];
  LFile::GetUserDataFolderApp(folder);
  LFile::_MakeFilePath(path, folder, "WavCodec", ".wff");
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    // The file is read over a copy of the default, so a record shorter than 1028 bytes keeps
    // default values past its end, and a rejected one leaves format untouched.
    WavCodecFormat scratch = format;
    // The read below stores 1028 bytes straight into the struct, so a smaller struct would be
    // overrun.
    static_assert(sizeof(WavCodecFormat) >= 1028);
    // If the shared lock is not obtained, the file is not read and the default stands.
    if (flocktimed(fd, LOCK_SH, 100) == 0) {
      LReadFully(fd, &scratch, 1028);
      // The fields decide, not the number of bytes read: an 18-byte file with a tag, rate and
      // channel count is accepted.
      if (scratch.wfx.wFormatTag != 0 && scratch.wfx.nSamplesPerSec > 0 && scratch.wfx.nChannels != 0) format = scratch;
    }
    close(fd);
  }
  // Applied after the file, so that the source's values also win over a stored record.
  if (LUserSettingGetFlag("WavSettings", "SampleRateAuto")) format.wfx.nSamplesPerSec = uint32_t(rate);
  if (LUserSettingGetFlag("WavSettings", "ChansAuto")) format.wfx.nChannels = channels;
  return format;
}

// Serves both headerless types; codec is only the default for a section that stores none.
RawAudioFormat RawFormat(const char* section, int codec, int rate, uchar channels) {
  RawAudioFormat f;
  f.MatchSourceChannels = LUserSettingGetFlag(section, "MatchSourceChannels");
  f.MatchSourceSampleRate = LUserSettingGetFlag(section, "MatchSourceSampleRate");
  f.SampleRate = f.MatchSourceSampleRate ? rate : LUserSettingGetInt(section, "SampleRate", rate);
  const int stored = f.MatchSourceChannels ? channels : LUserSettingGetInt(section, "Channels", channels);
  // Clamped before narrowing to a byte: 0 becomes 1, and 300 becomes 255 instead of wrapping to
  // 44.
  f.Channels = uchar(std::clamp(stored, 1, 255));
  f.Codec = LUserSettingGetInt(section, "Codec", codec);
  return f;
}

}  // namespace

bool LUserSettingGetFlag(const char* section, const char* key) {
  char text[260] = {};
  _LUserSettingGetString(section, key, "", text);
  // Only the first character counts: "0 no" is off, while "yes" and even "false" are on.
  return text[0] != 0 && text[0] != '0';
}

namespace {

LSoundSink& CreateWriterOfExtension(LSoundSink& out, const char* path, int sampleRate, uchar channels) {
  char ext[260];
  LFile::_GetFileExtensionFromPath(ext, path);
  // Compares the whole extension with its dot and ignores case: ".WAV" matches ".wav", ".wave"
  // does not.
  auto is = [&](const char* e) { return strcasecmp(ext, e) == 0; };
  if (is(".wav")) return CreateWavSoundSink(out, path, WavFormat(sampleRate, channels));
  if (is(".au")) {
    LAuSettings s;
    s.CodecIndex = LUserSettingGetInt("AuEncoder", "CodecIndex", 0);
    // The defaults here are fixed, not the source's: without settings, 22050 Hz sound becomes a
    // 44100 Hz stereo file.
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
    // Format 6 leaves the AIFF writers for the system one and is stored as AIFC whichever of the
    // three extensions was given. At most two channels are passed on, so a setting of 6 becomes 2.
    if (format == 6) {
      SystemAudioFileFormat f;
      f.sampleRate = rate;
      f.channels = uint8_t(std::min(chans, 2));
      f.bitsPerSample = uint8_t(size);
      f.fileType = kLAudioFileAIFC;
      f.bigEndian = true;
      f.dataFormat = kLAudioFormatIMA4;
      CreateSystemAudioFileSink(out, path, f);
      return out;
    }
    return out = is(".aifc") ? CreateAIFCSoundFileSink(path, rate, uchar(chans), size, format)
                             : CreateAIFFSoundFileSink(path, rate, uchar(chans), size, format);
  }
  // Takes neither rate nor channels from the caller; the result is 8000 Hz mono.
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
    LFlacReadSeekpointSettings(s);
    return out = LFlacFileWriterCreate(path, s);
  }
  if (is(".ogg")) {
    OggEncoderSettings s;
    LoadOggEncoderSettings(s, channels);
    // The stored count is limited to 1 to 255 before it is narrowed; a matched count already fits.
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
    // Rate and channels come from the settings alone, so the source's values play no part.
    return out = CreateDCTSoundFileSink(s.SampleRate, uchar(s.Channels), header, path);
  }
  if (is(".mp3")) {
    MP3EncoderSettings s;
    LoadMP3EncoderSettings(s);
    return out = LMP3FileWriterCreate(path, s, sampleRate, channels);
  }
  if (is(".rss")) {
    RssFeedSettings s;
    char root[260] = {};
    _LUserSettingGetString("RSSEncode", "RootURL", "", root);
    s.rootURL = root;
    // The feed comes with an MP3 file beside it, hence the same encoder settings as for ".mp3".
    LoadMP3EncoderSettings(s.mp3);
    WriteRssFeed(out, path, s, sampleRate, channels);
    return out;
  }
  if (is(".aac")) {
    SystemAudioFileFormat f;
    f.channels = channels;
    f.bitsPerSample = 16;
    f.fileType = kLAudioFileADTS;
    LoadAACFileFormat(f, sampleRate);
    CreateSystemAudioFileSink(out, path, f);
    return out;
  }
  if (is(".m4a") || is(".m4r") || is(".m4b")) {
    CreateM4ASink(out, path, sampleRate, channels);
    return out;
  }
  if (is(".caf")) {
    SystemAudioFileFormat f;
    f.sampleRate = sampleRate;
    f.channels = channels;
    f.bitsPerSample = uint8_t(LUserSettingGetInt("ALACSettings", "BitDepth", 16));
    f.fileType = kLAudioFileCAF;
    f.dataFormat = kLAudioFormatALAC;
    CreateSystemAudioFileSink(out, path, f);
    return out;
  }
  if (is(".mov")) {
    CreateMovSink(out, path, sampleRate, channels);
    return out;
  }
  // Leaves a real object in out, so the caller can ask IsRefusing without first testing for an
  // empty sink.
  return out = LSoundSink(new LSoundSinkNull());
}

}  // namespace

bool LReportRefusedSoundFile(LProcessInterface* job, const char* path) {
  // Without a job the name is not examined at all. A false answer therefore means that nothing was
  // reported, not that the file could be created.
  const std::string reason = job ? LOutputNameRefusal(path) : std::string();
  if (reason.empty()) return false;
  job->SetError(("Cannot create the file \"" + std::string(path) + "\": " + reason).c_str());
  return true;
}

LSoundSink& CreateSoundFileSink(LSoundSink& out, const char* path, int sampleRate, uchar channels,
                                LProcessInterface* job) {
  CreateWriterOfExtension(out, path, sampleRate, channels);
  // The answer is dropped because the caller learns of the refusal from out itself. An unknown
  // extension also arrives here, and gets a message only if the name gives a reason.
  if (out->IsRefusing()) (void)LReportRefusedSoundFile(job, path);
  return out;
}
