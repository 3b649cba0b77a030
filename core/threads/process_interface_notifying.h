// A job context that forwards everything to the worker thread's own context
// and also posts every report to a window on the main thread as a queued
// notification, after the parent has seen it.
//
//   code 0  error text with its terminating zero        (length + 1 bytes)
//   code 1  LProcessNotifyStatus: text[260], int32 line  (264 bytes)
//   code 2  the progress fraction as a double            (8 bytes)
//   code 3  indeterminate progress on                    (no payload)
//   code 4  indeterminate progress off                   (no payload)
#pragma once

#include <stdint.h>

#include "core/threads/process_interface.h"
#include "core/threads/queued_notify.h"

enum {
  LProcessNotifyError = 0,
  LProcessNotifyStatusLine = 1,
  LProcessNotifyProgress = 2,
  LProcessNotifyIndeterminateOn = 3,
  LProcessNotifyIndeterminateOff = 4,
};

struct LProcessNotifyStatus {
  char text[260];  // at most 259 bytes, always zero-terminated
  int32_t line;
};
static_assert(sizeof(LProcessNotifyStatus) == 264, "status notification payload is 264 bytes");

class LProcessInterfaceNotifying : public LProcessInterfaceNested {
public:
  // handler may be null: the operations then only forward. The handler must
  // outlive the job or be removed first with SetHandler(nullptr).
  LProcessInterfaceNotifying(LProcessInterface* parent, LQueuedNotifyDataHandler* handler)
      : LProcessInterfaceNested(parent), m_sender(handler) {}
  ~LProcessInterfaceNotifying() override { m_sender.SetHandler(nullptr); }

  void SetHandler(LQueuedNotifyDataHandler* handler) { m_sender.SetHandler(handler); }

  void SetError(const char* text) override;
  void SetStatus(const char* text, int line) override;
  void SetProgress(double fraction) override;
  void SetProgressIndeterminateOn() override;
  void SetProgressIndeterminateOff() override;

private:
  LQueuedNotifyDataSender m_sender;
};
