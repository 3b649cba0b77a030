// The media file reader over the FFmpeg libraries, as far as sound goes:
// open a file, choose its sound stream and decode that stream as a sound
// source.
#pragma once

#include <string>

#include "media/sound/sound_source.h"

struct AVFormatContext;

class LFFMPEGReader {
 public:
  LFFMPEGReader() = default;
  virtual ~LFFMPEGReader();
  LFFMPEGReader(const LFFMPEGReader&) = delete;
  LFFMPEGReader& operator=(const LFFMPEGReader&) = delete;

  // False when the libraries cannot open the file or read its streams.
  virtual bool Open(const char* path);

  // The sound stream to decode: streamIndex, or with -1 the reader's choice
  // (the first sound stream). False when that is no sound stream or the
  // libraries have no decoder for it; the libraries' own decoders need no
  // component, so componentName (260 bytes) is always left empty.
  static bool SelectAudioDecoder(LFFMPEGReader& reader, int streamIndex, char* componentName);

  // The stream's decoder as a source (its error byte tells failure: 1 no
  // file, 18 no such stream or, without countUnknownLength, no length the
  // container tells, 7 no decoder). With countUnknownLength a stream whose
  // length the container does not tell is decoded once to count its frames.
  // The decoder drops the priming frames the file declares.
  static LSoundSource& OpenAudioDecoder(LSoundSource& out, const LFFMPEGReader& reader, int streamIndex,
                                        bool countUnknownLength);

  const std::string& GetPath() const { return m_path; }

 private:
  AVFormatContext* m_format = nullptr;
  std::string m_path;
};

// The same on a path, without a reader.
LSoundSource& LOpenFFmpegSoundStream(LSoundSource& out, const char* path, int streamIndex, bool countUnknownLength);
