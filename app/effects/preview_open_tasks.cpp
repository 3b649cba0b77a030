/*
 * Runs an opening job on a worker thread, carries its reports to the main thread, and wraps three
 * upload service calls as tasks. The job reports to the worker itself, whose setters pack each
 * report into bytes and post it; EvQueuedNotifyData unpacks it later and calls the target. Both
 * sides must agree on code and layout, as a status or progress report of another length is
 * dropped.
 */
#include "app/effects/preview_open_tasks.h"

#include <cstring>
#include <string>

#include "net/upload_service.h"

VideoOpenThread::VideoOpenThread(LProcessInterface* target, std::function<int(LProcessInterface&)> open)
    : LThread("VideoOpenThread"), m_sender(this), m_target(target), m_open(std::move(open)) {}

// Delivery is ended first, then the worker is waited for, since it uses members that are destroyed
// after this body.
VideoOpenThread::~VideoOpenThread() {
  QueuedNotifyDataHandlerDestroy();
  StopAndWait();
}

void VideoOpenThread::ThreadProc() {
  if (m_open) m_result = m_open(*this);
  // Signalled after m_result is set, so whoever waited may read it; without a job it stays 2.
  // Reports may still be queued at this point.
  m_finished.Signal();
}

void VideoOpenThread::SetError(const char* text) {
  const char* t = text ? text : "";
  // The terminator is sent too: "broken" goes as 7 bytes and the receiver takes 6 as text. Null
  // goes as an empty text of 1 byte.
  m_sender.NotifyData(kReportError, t, strlen(t) + 1);
}

void VideoOpenThread::SetStatus(const char* text, int line) {
  // The record has 264 bytes, 260 of text and 4 for the line. Zero filling and copying at most 259
  // characters keep the text terminated.
  char report[kStatusTextBytes + sizeof(int32_t)] = {};
  if (text) strncpy(report, text, kStatusTextBytes - 1);
  const int32_t l = line;
  memcpy(report + kStatusTextBytes, &l, sizeof(l));
  m_sender.NotifyData(kReportStatus, report, sizeof(report));
}

void VideoOpenThread::SetProgress(double fraction) {
  m_sender.NotifyData(kReportProgress, &fraction, sizeof(fraction));
}

void VideoOpenThread::SetProgressIndeterminateOn() { m_sender.NotifyData(kIndeterminateOn); }

void VideoOpenThread::SetProgressIndeterminateOff() { m_sender.NotifyData(kIndeterminateOff); }

void VideoOpenThread::EvQueuedNotifyData(unsigned int code, const void* data, unsigned long length) {
  // After a cancel, reports still on their way do not reach the dialog.
  if (IsToStop() || !m_target) return;
  switch (code) {
    case kReportError:
      if (data && length > 0) m_target->SetError(std::string(static_cast<const char*>(data), length - 1).c_str());
      break;
    case kReportStatus:
      if (data && length == kStatusTextBytes + sizeof(int32_t)) {
        char text[kStatusTextBytes];
        memcpy(text, data, kStatusTextBytes);
        text[kStatusTextBytes - 1] = 0;
        int32_t line;
        memcpy(&line, static_cast<const char*>(data) + kStatusTextBytes, sizeof(line));
        m_target->SetStatus(text, line);
      }
      break;
    case kReportProgress:
      if (data && length == sizeof(double)) {
        double fraction;
        memcpy(&fraction, data, sizeof(fraction));
        m_target->SetProgress(fraction);
      }
      break;
    case kIndeterminateOn:
      m_target->SetProgressIndeterminateOn();
      break;
    case kIndeterminateOff:
      m_target->SetProgressIndeterminateOff();
      break;
    default:
      break;
  }
}

int CloudAuthCheckTask::Run(LProcessInterface& job) { return service->CheckAuthorization(job, status, 0); }

int CloudAuthorizeTask::Run(LProcessInterface& job) { return service->Authorize(job, 0); }

int CloudFileCheckTask::Run(LProcessInterface& job) {
  char copy[260] = {};
  if (path) strncpy(copy, path, sizeof(copy) - 1);
  for (char* c = copy; *c; ++c)
    if (*c == '\\') *c = '/';
  const int answer = service->FindFile(job, copy);
  *state = answer == 0                         ? CloudFileState::Exists
           : answer == kLUploadServiceNotFound ? CloudFileState::Absent
                                               : CloudFileState::Unknown;
  // A cancelled or failed search shows only in *state.
  return 0;
}
