// The encoder sinks over a video file writer: the video sink encodes each
// frame and hands its packets to the container writer at once; the sound
// sink does the same with interleaved float samples. Both hold a counted
// reference to the writer, so the file is completed when the last of them
// (and the creator's own reference) goes. A sink whose encoder or container
// refuses stops: the video sink carries error 2, the sound sink flag bit 0,
// and the writer keeps the reason (GetErrorText).
#pragma once

#include "core/base/counted_ptr.h"
#include "media/encode/video_file_writer.h"
#include "media/sound/sound_sink.h"
#include "media/video/video_sink.h"

using LVideoFileWriterPtr = LCountedPtr<LVideoFileWriter>;

class LVideoFileWriterVideoSink : public LVideoSinkBase {
 public:
  LVideoFileWriterVideoSink(const LVideoFileWriterPtr& writer, const LVideoFormat& format);
  bool WriteFrame(const LVideoFrame& frame) override;
  void SetEndTime(int64_t timeMs) override;
  // Completes the file now (both encoders drained, the container finished).
  bool Close() override;
  const char* GetErrorText() override { return m_writer->GetErrorText(); }

 private:
  LVideoFileWriterPtr m_writer;
};

class LWriterSoundSink : public LSoundSinkBase {
 public:
  LWriterSoundSink(const LVideoFileWriterPtr& writer, int sampleRate, int channels);
  void Write(const float* samples, int64_t frames) override;

 private:
  LVideoFileWriterPtr m_writer;
};

// The video sink of the writer for frames of format (the format may be
// adjusted to what the encoder takes: read it back from the sink); the error
// sink (code 2) when the writer has no container writer or no encoder.
LVideoSinkPtr CreateWriterVideoSink(const LVideoFileWriterPtr& writer, const LVideoFormat& format);
// The sound sink; the null sink when no sound stream can be had.
LSoundSink CreateWriterSoundSink(const LVideoFileWriterPtr& writer, int sampleRate, int channels);
