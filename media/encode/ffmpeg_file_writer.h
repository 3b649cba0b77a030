// LFFMPEGFileWriter: the container writer over libavformat for the H.264 and
// HEVC outputs the own writers do not take (Matroska, Flash video, M4V, MP4
// or MOV with other sound codecs). It declares the streams, routes encoded
// packets into the muxer and lets it write through the video file writer's
// output file. Calls come under the video file writer's lock. MP4 and MOV
// are written in fragments while recording and rewritten as the ordinary
// file by Finish (fragmented_movie.h); their muxer gets no packet, and no
// fragment is forced, before every stream has given its first one (a sound
// stream that never does is left out).
#pragma once

#include <memory>
#include <string>

#include "media/encode/output_settings.h"
#include "media/encode/video_container_writer.h"
#include "media/image/video_format.h"

struct AVFormatContext;
struct AVStream;
struct AVIOContext;
class LFFMPEGOutputReadBack;
class LFragmentedMovieStart;

class LFFMPEGFileWriter : public LVideoContainerWriter {
 public:
  LFFMPEGFileWriter(const VideoOutputSettings* settings, LVideoOutputFile* file, const char* path);
  ~LFFMPEGFileWriter() override;

  // The muxer's short name by format and codec ("" when none applies).
  static const char* ChooseMuxer(const VideoOutputSettings& settings);

  int AddVideoStream(const LVideoFormat& format);
  // codec: the sound codec the stream is declared with (ours, the one its
  // encoder encodes); 0 takes the settings' codec.
  int AddAudioStream(int sampleRate, int channels, int blockAlign, int frameSize, int codec = 0);

  bool WriteHeader() override;
  bool WritePacket(LEncodedPacket* packet, int streamIndex) override;
  bool SetVideoConfig(const void* data, int size) override;
  bool SetAudioConfig(const void* data, int size) override;
  bool Finish() override;
  // After Finish: the file stays fragmented, for the repair at the next
  // start.
  bool IsLeftForRepair() const override { return m_leftForRepair; }
  // The muxer's output buffer goes to the file too.
  bool PrepareDurable() override;

 private:
  bool SetExtradata(AVStream* stream, const void* data, int size);
  void Free();
  // At Finish: the fragmented file rewritten in the ordinary layout in its
  // place (fragmented_movie.h); false (kept, the reason set) when that fails.
  bool FinishFragments();

  const VideoOutputSettings* m_settings;
  VideoEncoderParams m_params;
  std::string m_muxer;
  AVFormatContext* m_context = nullptr;
  AVIOContext* m_io = nullptr;
  // Serves the muxer's reading back of the output (MP4 fast start) from
  // the file's descriptor.
  std::unique_ptr<LFFMPEGOutputReadBack> m_readBack;
  AVStream* m_video = nullptr;
  AVStream* m_audio = nullptr;
  int m_videoIndex = -1;
  int m_audioIndex = -1;
  bool m_headerWritten = false;
  bool m_finished = false;
  bool m_finishResult = false;
  // The recording's name; the movie muxer writes fragments while recording
  // (set by WriteHeader), and the finished file has its movie box at the
  // front.
  std::string m_path;
  bool m_fragmented = false;
  bool m_fastStart = false;
  bool m_leftForRepair = false;
  // A fragmented recording's packets until every stream has begun
  // (fragmented_movie.h); its output is the context that writes the file.
  std::unique_ptr<LFragmentedMovieStart> m_start;
};
