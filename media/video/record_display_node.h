// LVideoSinkRecordAndDisplay: the sink in front of a recording sink while
// the live preview is on. Each frame goes to the recording sink on the
// calling (capture) thread and, through a hand-over that waits until it is
// shown, to the preview sink on the node's own display thread. During a
// pause the capture thread turns recording off and the preview goes on.
#pragma once

#include <atomic>

#include "core/threads/signal_object.h"
#include "core/threads/thread.h"
#include "media/video/video_sink.h"

class LVideoRecorderHelper;

class LVideoDisplayThread : public LThread {
 public:
  LVideoDisplayThread(const LVideoFormat& format, const LVideoSinkPtr& preview, LVideoRecorderHelper* helper,
                      const LSignalObject& posted, const LSignalObject& done);
  ~LVideoDisplayThread() override;

  // 0 while the preview works; 1 when the preview sink came with an error,
  // otherwise the preview sink's code once it failed.
  int GetError() const { return m_error.load(); }
  void SetFrame(const LVideoFrame* frame) { m_frame = frame; }

 protected:
  void ThreadProc() override;

 private:
  std::atomic<int> m_error{0};
  LVideoFormat m_format;
  LVideoSinkPtr m_preview;
  const LSignalObject& m_posted;
  const LSignalObject& m_done;
  std::atomic<const LVideoFrame*> m_frame{nullptr};
  LVideoRecorderHelper* m_helper;
};

class LVideoSinkRecordAndDisplay : public LVideoSinkBase {
 public:
  // helper: whose CreateDisplaySink gives the final preview sink (may be
  // null). A recording sink with an error or an invalid format gives a node
  // with error 2 whose display thread never starts.
  LVideoSinkRecordAndDisplay(const LVideoSinkPtr& recording, const LVideoSinkPtr& preview,
                             LVideoRecorderHelper* helper);
  ~LVideoSinkRecordAndDisplay() override;

  bool HasError() override;
  uint8_t GetError() override;
  // To the recording sink when recording, then to the preview when
  // displaying (waiting until the display thread is done with it, or has
  // ended). False when the recording sink refused it or the node failed.
  bool WriteFrame(const LVideoFrame& frame) override;
  void SetEndTime(int64_t timeMs) override { m_recording.SetEndTime(timeMs); }
  bool Close() override { return m_recording->Close(); }
  const char* GetErrorText() override { return m_recording->GetErrorText(); }

  // Set by the capture thread between frames.
  void SetModes(bool display, bool record) {
    m_display = display;
    m_record = record;
  }
  bool IsDisplaying() const { return m_display; }
  bool IsRecording() const { return m_record; }
  const LVideoSinkPtr& GetRecordingSink() const { return m_recording; }

 private:
  LSignalObject m_posted;
  LSignalObject m_done;
  LVideoDisplayThread m_thread;
  LVideoSinkPtr m_recording;
  bool m_display = true;
  bool m_record = true;
  bool m_threadStarted = false;
};
