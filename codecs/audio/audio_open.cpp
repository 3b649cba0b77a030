#include "codecs/audio/audio_open.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "codecs/audio/aiff_file.h"
#include "codecs/audio/au_file.h"
#include "codecs/audio/cache_file_source.h"
#include "codecs/audio/component_decoders.h"
#include "codecs/audio/dct_sound.h"
#include "codecs/audio/ffmpeg_reader.h"
#include "codecs/audio/flac_file.h"
#include "codecs/audio/gsm_file.h"
#include "codecs/audio/midi_source.h"
#include "codecs/audio/moh_file.h"
#include "codecs/audio/mp3_file.h"
#include "codecs/audio/plugin_decode.h"
#include "codecs/audio/project_import.h"
#include "codecs/audio/sound_file_sink.h"
#include "codecs/audio/system_audio_file.h"
#include "codecs/audio/voc_file.h"
#include "codecs/audio/wav_file.h"
#include "core/files/file.h"
#include "core/files/output_file.h"
#include "core/settings/settings.h"
#include "core/threads/process_interface.h"
#include "media/sound/sound_render.h"

namespace {

bool Good(const LSoundSource& s) { return s->GetError() == LSoundErrorNone; }

// A component's WAV file opened as a source that deletes it when it goes.
bool OpenDecoded(LSoundSource& out, const char* wavPath) {
  LSoundSource decoded;
  OpenTempWavSoundSource(decoded, wavPath);
  if (!Good(decoded)) {
    unlink(wavPath);
    return false;
  }
  out = decoded;
  return true;
}

// The chosen sound stream ("FFMPEGAUDIO" / "SoundStreamIndex", -1 the
// reader's choice) rendered into wavPath, then opened from there.
int DecodeThroughFFmpeg(LSoundSource& out, const char* path, const char* wavPath, LProcessInterface* job) {
  LCountedPtr<LFFMPEGReader> reader(new LFFMPEGReader);
  if (!reader->Open(path)) return LProcessResultFailed;
  const int stream = LUserSettingGetInt("FFMPEGAUDIO", "SoundStreamIndex", -1);
  char component[260];
  if (!reader->SelectAudioDecoder(stream, component, stream == -1)) return LProcessResultFailed;
  reader.Reset();
  LSoundSource decoded;
  LOpenFFmpegSoundStream(decoded, path, stream, true);
  if (!Good(decoded)) {
    out = decoded;
    return LProcessResultFailed;
  }
  const int rate = decoded->GetSampleRate() > 0 ? decoded->GetSampleRate() : 44100;
  const uchar channels = decoded->GetChannels() > 0 ? decoded->GetChannels() : 1;
  int result;
  {
    LSoundSink sink;
    CreateWavPcmSink(sink, wavPath, rate, channels, 16);
    char name[260], title[260];
    LFile::_GetFileNameFromPath(name, path);
    LFile::CompactFilePath(title, name, 45);
    // Without the limiter: the WAV writer clamps what exceeds full scale,
    // and the file keeps every frame of the stream.
    LSoundRenderToSinkParams params;
    params.title = title;
    params.source = decoded;
    params.sink = sink.Get();
    result = LSoundRenderToSink(job, params);
    // The sink goes first: its header then counts every frame.
  }
  if (result == LProcessResultDone && OpenDecoded(out, wavPath)) return LProcessResultDone;
  if (result != LProcessResultDone) unlink(wavPath);
  return result == LProcessResultStopped ? LProcessResultStopped : LProcessResultFailed;
}

}  // namespace

RawAudioFormat LLoadRawAudioFormat(bool vox) {
  const char* section = vox ? "VoxAudio" : "RawAudio";
  RawAudioFormat f;
  f.SampleRate = LUserSettingGetInt(section, "SampleRate", vox ? 8000 : 44100);
  f.Channels = uchar(std::clamp(LUserSettingGetInt(section, "Channels", 1), 1, 255));
  f.Codec = LUserSettingGetInt(section, "Codec", vox ? 0 : 3);
  f.MatchSourceChannels = LUserSettingGetFlag(section, "MatchSourceChannels");
  f.MatchSourceSampleRate = LUserSettingGetFlag(section, "MatchSourceSampleRate");
  return f;
}

std::string LReserveTempWav(const char* folder, LLockFile& lock) {
  for (int n = 1; n < 10000; n++) {
    char name[32], path[260];
    snprintf(name, sizeof name, "Temp%d", n);
    LFile::_MakeFilePath(path, folder, name, ".wav");
    const std::string lockPath = std::string(path) + ".lck";
    if (!lock.Lock(lockPath.c_str())) continue;
    if (!LFileExists(path)) return path;
    if (!LFile::TestFileShareWriteBlocked(path) && unlink(path) == 0) return path;
    lock.Unlock();
  }
  return {};
}

int ProcessAudioOpen(LSoundSource& out, const char* path, LProcessInterface* job, bool quiet, const char* tempFolder,
                     const LRawFormatAsker& askRawFormat) {
  char extension[260];
  LFile::_GetFileExtensionFromPath(extension, path);
  for (char* c = extension; *c; c++) *c = char(tolower(static_cast<unsigned char>(*c)));
  const std::string ext = extension;
  LProcessInterfaceVoid quietJob;
  LProcessInterface* context = job ? job : &quietJob;

  // A name that leads to something other than a regular file (a named pipe
  // put in a shared folder, a device) is refused before any reader,
  // converter or decoding process opens it; each reader refuses it too.
  out.Reset();
  if (!LNamedFileRefusal(path).empty()) {
    out = LSoundSourceNull::Create(LSoundErrorOpen);
    if (!quiet) LReportSoundFileOpenError(context, &out, path, nullptr);
    return LProcessResultFailed;
  }

  // Stage 1: our own readers. A lossless stream is known by its first bytes
  // as well: under another name it would reach a decoder that plays a
  // stream whose rate changes all at one rate.
  bool flacCut = false;
  if (ext == ".flac" || LIsFlacFile(path)) {
    out = LFlacFileOpen(path, &flacCut);
  } else if (ext == ".wav") {
    OpenWavSoundSource(out, path);
  } else if (ext == ".aif" || ext == ".aiff" || ext == ".aifc") {
    out = OpenAIFFSoundFile(path);
  } else if (ext == ".au") {
    OpenAuSoundFile(out, path);
  } else if (ext == ".aup") {
    ImportAudacityProject(out, context, path);
    if (context->IsToStop()) return LProcessResultStopped;
  } else if (ext == ".gsm") {
    out = LGSMFileOpen(path);
  } else if (ext == ".vox" || ext == ".raw" || ext == ".snd") {
    // The format goes to the reader as a record; the stored settings are
    // only read.
    RawAudioFormat format = LLoadRawAudioFormat(ext == ".vox");
    if (askRawFormat && !askRawFormat(format, ext == ".vox")) return LProcessResultStopped;
    out = OpenRawSoundFile(path, format);
  } else if (ext == ".qcp" || ext == ".voc") {
    if (ext == ".voc") OpenCreativeVoiceFile(out, path);
    if (ext == ".qcp" || out->GetError() == LSoundErrorUnsupported) {
      LDecodePaths paths;
      if (!LComponentPathFits(path)) return LProcessResultFailed;
      strcpy(paths.source, path);
      const int result = ext == ".qcp" ? LDecodeQCPToWav(context, paths) : LDecodeRCAVocToWav(context, paths);
      if (result == LProcessResultStopped) return result;
      if (result == LProcessResultDone && OpenDecoded(out, paths.output)) return LProcessResultDone;
    }
  } else if (ext == ".moh") {
    OpenMohSoundFile(out, path);
  } else if (ext == ".mid" || ext == ".midi" || ext == ".smf") {
    // A standard MIDI file, played by the SoundFont synthesiser.
    LMIDIFileSource::Create(out, context, path);
    if (context->IsToStop()) return LProcessResultStopped;
  } else if (ext == ".aud") {
    OpenSoundCacheFileSource(out, path);
  } else if (ext == ".mp3") {
    out = LMP3FileOpen(path);
  }
  if (Good(out)) return LProcessResultDone;
  // A stream whose rate changes within it is refused by our reader, and
  // the other decoders would play all of it at one rate (at the wrong
  // speed and pitch): the reader's error stands. So it does for a file
  // that ends within its headers, as one still being written does: a
  // decoder that opened it a moment later would meet its last frame half
  // written and, as the file grows, drop it and play what follows in its
  // place.
  if (!out.IsNull() && (out->GetError() == LSoundErrorRateChanges || flacCut)) {
    if (!quiet) LReportSoundFileOpenError(context, &out, path, nullptr);
    return LProcessResultFailed;
  }

  // Stage 2: the system's audio file services. When they fail too, the
  // own reader's error (a corrupt file, say) is the one worth reporting.
  {
    LSoundSource system;
    OpenSystemAudioFileSource(system, path);
    if (Good(system)) {
      out = system;
      return LProcessResultDone;
    }
    if (out.IsNull()) out = system;
  }

  // Stage 3: the temporary file of the converters, reserved by its lock.
  char folder[260];
  if (tempFolder && *tempFolder && LFolderExists(tempFolder)) {
    snprintf(folder, sizeof folder, "%s", tempFolder);
  } else {
    LFile::GetTempFolder(folder);
  }
  LLockFile lock;
  const std::string temp = LReserveTempWav(folder, lock);

  // Stage 4: converters.
  if (ext == ".dct") {
    out = OpenDCTSoundFile(*context, path);
    if (Good(out)) return LProcessResultDone;
  }
  const bool plugin = ext == ".spx" || ext == ".aac" || ext == ".oga" || ext == ".ogg" || ext == ".wma" ||
                      ext == ".wmv" || ext == ".rec" || ext == ".rcd" || ext == ".mpc" || ext == ".sd2";
  if ((ext == ".dart" || plugin) && !temp.empty()) {
    if (context->IsToStop()) return LProcessResultStopped;
    const int result =
        ext == ".dart" ? LoadDartFile(*context, path, temp.c_str()) : DecodeWithPlugin(*context, path, temp.c_str());
    if (result == LProcessResultStopped) return result;
    if (result == LProcessResultDone && OpenDecoded(out, temp.c_str())) return LProcessResultDone;
    if (ext == ".dart" && result != LProcessResultDone) return result;
  }
  if (ext == ".amr" && !temp.empty()) {
    LDecodePaths paths;
    if (LComponentPathFits(path) && temp.size() <= kLComponentMaxPath) {
      strcpy(paths.source, path);
      strcpy(paths.output, temp.c_str());
      struct stat st;
      if (LDecodeAMRToWav(context, paths) == LProcessResultDone && stat(temp.c_str(), &st) == 0 && st.st_size > 0) {
        // Headerless 16-bit samples at 8000 Hz, mono: a record of its own,
        // the user's raw settings untouched.
        RawAudioFormat amr;
        amr.SampleRate = 8000;
        amr.Channels = 1;
        amr.Codec = LRawCodecS16LE;
        LSoundSource decoded = OpenRawSoundFile(temp.c_str(), amr);
        // The reader keeps the file open; its name can go now.
        unlink(temp.c_str());
        if (Good(decoded)) {
          out = decoded;
          return LProcessResultDone;
        }
      }
    }
  }

  // Last, the FFmpeg decoders through a 16-bit WAV file, which also takes
  // streams whose length the container does not tell.
  if (ext != ".zlqn" && !temp.empty()) {
    const int result = DecodeThroughFFmpeg(out, path, temp.c_str(), context);
    if (result != LProcessResultFailed) return result;
  }

  if (!quiet) {
    LReportSoundFileOpenError(context, &out, path, temp.c_str());
    char text[300];
    snprintf(text, sizeof text, "Unable to open file of type '%s'.", extension);
    context->SetError(text);
  }
  return LProcessResultFailed;
}
