// Small tasks of progress dialogs: the threaded video opener, whose worker
// relays its error, status and progress reports to the waiting dialog on
// the main thread, and the three cloud-save task records (the stored
// authorization, authorizing, and whether a name is taken in the account).
#pragma once

#include <cstdint>
#include <functional>

#include "core/threads/process_interface.h"
#include "core/threads/queued_notify.h"
#include "core/threads/signal_object.h"
#include "core/threads/thread.h"

class LUploadService;

// The opening worker. Its body runs the open job with the worker itself as
// the job context: what the job reports is posted and, on the main thread,
// handed to target unless a stop (a cancel) was raised meanwhile.
class VideoOpenThread : public LThread, public LQueuedNotifyDataHandler {
 public:
  enum : unsigned {
    kReportError = 0,
    kReportStatus = 1,
    kReportProgress = 2,
    kIndeterminateOn = 3,
    kIndeterminateOff = 4
  };
  static constexpr int kStatusTextBytes = 260;

  // open answers 0 done, 1 cancelled, 2 failed. The thread is not started.
  VideoOpenThread(LProcessInterface* target, std::function<int(LProcessInterface&)> open);
  ~VideoOpenThread() override;

  int GetResult() const { return m_result; }
  LSignalObjectRef GetFinished() const { return m_finished.Ref(); }

  // Reports of the body (any thread): posted to the main thread.
  void SetError(const char* text) override;
  void SetStatus(const char* text, int line) override;
  void SetProgress(double fraction) override;
  void SetProgressIndeterminateOn() override;
  void SetProgressIndeterminateOff() override;

  void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long length) override;

 protected:
  void ThreadProc() override;

 private:
  LQueuedNotifyDataSender m_sender;
  LProcessInterface* m_target;
  std::function<int(LProcessInterface&)> m_open;
  LSignalObject m_finished;
  int m_result = 2;
};

// The answer of a file check in the cloud account.
enum class CloudFileState { Exists, Absent, Unknown };

struct CloudAuthCheckTask {
  LUploadService* service;
  int32_t* status;
  // What CheckAuthorization answers; *status is 0 when the stored
  // authorization can be used.
  int Run(LProcessInterface& job);
};

struct CloudAuthorizeTask {
  LUploadService* service;
  int Run(LProcessInterface& job);  // 0 done, 1 cancelled, 2 failed
};

// Looks the path up with backslashes turned into slashes. Only a search
// that found the file answers "exists" and only one the service answered
// with "not found" answers "absent"; a cancelled or failed search is
// "unknown", so that a name that may be taken is never offered as free.
struct CloudFileCheckTask {
  LUploadService* service;
  const char* path;  // at most 259 characters
  CloudFileState* state;
  int Run(LProcessInterface& job);  // always 0
};
