/*
 * Passes each frame from the capture thread first to the recording sink and then, by pointer, to a
 * display thread that owns the preview side. Two signals pace the hand-over: m_posted wakes the
 * display thread, and m_done releases the writer. The writer blocks in between, so one frame at
 * most is in flight and its pixels need no copy. Errors of either side surface through HasError
 * and GetError, the recording sink's first.
 */
#include "media/video/record_display_node.h"

#include "media/video/format_adapt.h"
#include "media/video/recorder_helper.h"

LVideoDisplayThread::LVideoDisplayThread(const LVideoFormat& format, const LVideoSinkPtr& preview,
                                         LVideoRecorderHelper* helper, const LSignalObject& posted,
                                         const LSignalObject& done)
    : LThread("display"), m_format(format), m_preview(preview), m_posted(posted), m_done(done), m_helper(helper) {}

LVideoDisplayThread::~LVideoDisplayThread() { StopAndWait(); }

void LVideoDisplayThread::ThreadProc() {
  if (m_preview.HasError()) {
    m_error = 1;
  } else {
    if (m_helper) m_preview = m_helper->CreateDisplaySink(m_preview);
    m_preview = LAdaptVideoSinkToFormat(m_format, m_preview);
    while (!IsToStop() && m_error.load() == 0) {
      if (ProcessWaitSignal(m_posted, LWaitForever) != 0) break;
      m_posted.Reset();
      // The destructor wakes the thread with no frame set; a healthy preview then gives code 0 and
      // the loop ends on the stop test.
      if (!m_frame || !m_preview.WriteFrame(*m_frame)) m_error = m_preview.GetError();
      // Cleared before m_done is signalled, because the writer may destroy the frame as soon as it
      // goes on.
      m_frame = nullptr;
      m_done.Signal();
    }
  }
  // Whatever ended the thread, a writer waiting for its frame goes on.
  m_frame = nullptr;
  m_done.Signal();
}

LVideoSinkRecordAndDisplay::LVideoSinkRecordAndDisplay(const LVideoSinkPtr& recording, const LVideoSinkPtr& preview,
                                                       LVideoRecorderHelper* helper)
    : m_thread(recording.GetFormat(), preview, helper, m_posted, m_done), m_recording(recording) {
  m_posted.Reset();
  m_done.Reset();
  if (!recording.HasError() && recording.GetFormat().IsValid()) {
    LVideoFormat format = recording.GetFormat();
    format.UpdateStrides();
    m_format = format;
    m_lastFrameTime = recording.GetLastFrameTime();
    m_threadStarted = m_thread.Start(LThreadPriorityNormal);
    if (!m_threadStarted) m_error = kVideoErrorCannotDeliver;
  } else {
    m_error = kVideoErrorCannotDeliver;
  }
}

LVideoSinkRecordAndDisplay::~LVideoSinkRecordAndDisplay() {
  // The stop request comes before the signal: woken the other way round, the thread could find no
  // stop and wait again for good.
  m_thread.StopThreadSoon();
  m_posted.Signal();
  if (m_threadStarted) m_thread.StopAndWait();
}

bool LVideoSinkRecordAndDisplay::HasError() {
  if (m_recording.HasError()) return true;
  return m_error != kVideoErrorNone || m_thread.GetError() != 0;
}

uint8_t LVideoSinkRecordAndDisplay::GetError() {
  if (m_recording.HasError()) return m_recording.GetError();
  if (m_error != kVideoErrorNone) return m_error;
  return uint8_t(m_thread.GetError());
}

bool LVideoSinkRecordAndDisplay::WriteFrame(const LVideoFrame& frame) {
  if (m_error != kVideoErrorNone) return false;
  const LVideoFrame* shown = &frame;
  LVideoFrame readBack;
  if (frame.GetImage().IsOnGPU()) {
    if (!readBack.CopyFrom(frame) || !readBack.GetImage().ReadBackFromGPU()) return false;
    shown = &readBack;
  }
  if (m_record && !m_recording.WriteFrame(*shown)) return false;
  if (m_display && m_thread.GetError() == 0) {
    m_done.Reset();
    m_thread.SetFrame(shown);
    m_posted.Signal();
    // The display thread signals done for each frame and once more when it
    // ends; its end also ends the wait, should it come between the test
    // above and the reset.
    m_done.WaitSignalDual(m_thread.GetFinishedSignal(), LWaitForever);
  }
  if (m_record) m_lastFrameTime = shown->GetTime();
  // A frame that was recorded still gives false once the preview has failed.
  return !HasError();
}
