// LVideoFileWriter: the output object of a recording or conversion that
// takes the program's own writer path. It keeps its own copy of the output
// settings, opens the output file, picks the container writer for the
// settings and owns the video encoder, the audio encoder and the writer.
// The encoder sinks hold it through its reference count; when the last
// reference goes (or Close is called first) both encoders are drained into
// the writer, the writer completes the file and the file is closed.
//
// WritePacket, SetVideoConfig and SetAudioConfig of this object take one
// lock, so the video and the sound thread may call them at the same time;
// the container writers below take none.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/base/counted_ptr.h"
#include "media/encode/output_settings.h"
#include "media/encode/video_container_writer.h"
#include "media/encode/video_file_writer_encoders.h"

class LDurabilityThread;
class LMP4FileWriterBase;
class LVideoFrame;
class LVideoFormat;

// Writer kinds.
enum LVideoWriterKind : int {
  kLVideoWriterNone = -1,
  kLVideoWriterAVI = 0,
  kLVideoWriterISO = 1,  // MP4, MOV or the FFmpeg muxer
  kLVideoWriterM2TS = 3,
};

// Which row of the writer table the settings take (1..7, see the .cpp).
int LVideoFileWriterChooseRow(const VideoOutputSettings& settings);
// The writer kind of a row.
int LVideoFileWriterKindOfRow(int row);

// Counted: the creator holds the first reference (LCountedPtr), each
// encoder sink one more; the last Release completes the file.
class LVideoFileWriter : public LCountedObject {
 public:
  // Copies the settings, opens path and chooses the writer. A file that
  // cannot be opened leaves the descriptor -1 (GetErrorText tells why);
  // the writer's WriteHeader then fails.
  LVideoFileWriter(const VideoOutputSettings& settings, bool multithreadingAllowed, const char* path);
  LVideoFileWriter(const LVideoFileWriter&) = delete;
  LVideoFileWriter& operator=(const LVideoFileWriter&) = delete;

  // Drains both encoders into the writer, completes the file and closes
  // it; once (later calls answer the same). True when the file is whole:
  // it was opened, every write succeeded and it holds something. A file
  // the writer left for the repair is noted (LIsRecordingLeftForRepair).
  [[nodiscard]] bool Close();
  // Why Close failed, or why the file could not be opened ("" when fine).
  const char* GetErrorText() const;

  const VideoOutputSettings& GetSettings() const { return m_settings; }
  bool IsMultithreadingAllowed() const { return m_multithreading; }
  int GetWriterKind() const { return m_writerKind; }
  int GetEncoderThreadCount() const { return m_encoderThreads; }
  void SetEncoderThreadCount(int count) { m_encoderThreads = count > 0 ? count : 1; }

  LVideoContainerWriter* GetContainerWriter() const { return m_writer; }
  // The MP4 or MOV writer (its add-track calls); null for other writers.
  LMP4FileWriterBase* GetMP4Writer() const { return m_mp4Writer; }
  LVideoOutputFile& GetOutputFile() { return m_file; }

  // Ownership passes to this object; each encoder handed over stands for
  // one count of the running-codec count, given back when it is deleted.
  void SetVideoEncoder(std::unique_ptr<LVideoEncoderBase> encoder);
  void SetAudioEncoder(std::unique_ptr<LAudioEncoderBase> encoder);
  LVideoEncoderBase* GetVideoEncoder() const { return m_videoEncoder.get(); }
  LAudioEncoderBase* GetAudioEncoder() const { return m_audioEncoder.get(); }

  int GetVideoStreamIndex() const { return m_videoStream; }
  void SetVideoStreamIndex(int index) { m_videoStream = index; }
  int GetAudioStreamIndex() const { return m_audioStream; }
  void SetAudioStreamIndex(int index) { m_audioStream = index; }
  bool IsFirstVideoFrameWritten() const { return m_firstVideoFrameWritten; }
  void SetFirstVideoFrameWritten(bool written) { m_firstVideoFrameWritten = written; }

  // The container writer's calls under this object's lock; false without
  // a writer.
  [[nodiscard]] bool WriteHeader();
  [[nodiscard]] bool WritePacket(LEncodedPacket* packet, int streamIndex);
  [[nodiscard]] bool SetVideoConfig(const void* data, int size);
  [[nodiscard]] bool SetAudioConfig(const void* data, int size);
  void SetDuration(int64_t milliseconds);

  // Encoder choice (video_file_writer_attach.cpp). Each answers the stream
  // index, or -1 when the encoder or the stream cannot be had (the reason in
  // GetErrorText); each refuses a writer of another kind.
  int AttachVideoEncoderAVI(LVideoFormat& format);
  int AttachVideoEncoder(LVideoFormat& format);
  int AttachVideoEncoderM2TS(LVideoFormat& format);
  int AttachSoundEncoderAVI(const VideoEncoderParams& params);
  // The sound stream of MP4, MOV and the FFmpeg container writer, and the
  // Blu-ray LPCM stream of M2TS.
  int AttachSoundEncoder(const VideoEncoderParams& params);
  int AttachPcmBlurayEncoder(const VideoEncoderParams& params);

  // Encodes a frame and writes its packets; false (reason kept) when the
  // encoder or the container refused.
  [[nodiscard]] bool EncodeVideoFrame(LVideoFrame& frame);
  // Encodes interleaved sound frames and writes their packets.
  [[nodiscard]] bool EncodeSound(const float* samples, int frames);
  // Keeps the first failure text of the encoding side.
  void SetError(const std::string& text);

 protected:
  ~LVideoFileWriter() override;

 private:
  void DrainVideo();
  void DrainAudio();
  // The durability thread's step (durable_output.h): the container writer's
  // bytes to the descriptor, fdatasync, then its journal.
  void MakeDurable();
  void StopDurability();
  // The MP4 and MOV writers journal the video configuration while the file
  // is written, as the completed file will hold it.
  void PassVideoConfigEarly();
  // Writes the packets the video encoder has given so far, in its order
  // (under the writer's lock: the video thread and the durability step both
  // collect them); false when the container refused one.
  bool WriteReadyVideoPackets(LEncodedPacket& packet);

  VideoOutputSettings m_settings;
  bool m_multithreading;
  std::string m_path;
  int m_writerKind = kLVideoWriterNone;
  int m_encoderThreads = 1;
  std::unique_ptr<LVideoEncoderBase> m_videoEncoder;
  std::unique_ptr<LAudioEncoderBase> m_audioEncoder;
  LVideoContainerWriter* m_writer = nullptr;
  LMP4FileWriterBase* m_mp4Writer = nullptr;
  int m_videoStream = -1;
  int m_audioStream = -1;
  bool m_firstVideoFrameWritten = false;
  LEncodedPacket m_videoPacket;    // the video thread's, see EncodeVideoFrame
  LEncodedPacket m_durablePacket;  // the durability step's
  LVideoOutputFile m_file;

  // The one lock of this writer: the container writer's calls from the video
  // and the sound thread.
  std::recursive_mutex m_lock;
  std::mutex m_errorLock;
  bool m_closed = false;
  bool m_closeResult = false;
  std::string m_error;

  // Every durability period after the header: see MakeDurable.
  std::unique_ptr<LDurabilityThread> m_durability;
  int m_syncFd = -1;  // the output's descriptor, duplicated for the thread
  bool m_videoConfigPassed = false;
};
