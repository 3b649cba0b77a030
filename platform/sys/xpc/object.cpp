// Reference counting, error objects, the log hook and endpoints.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "platform/sys/xpc/xpc_internal.h"

namespace mxpc {

namespace {

// Counts references to objects, hands out the static error objects and sends formatted log lines
// to a replaceable handler or stderr. Retain and Release skip objects marked shared; for others,
// the Release that drops the last reference deletes the object. Log and LogAbout both end in
// WriteLine, the latter by way of LogForAccount.
std::atomic<void (*)(const char*)> gLogHandler{nullptr};

// Built at compile time: events reach handlers on any thread, also while
// other files' static constructors run (a program may start connections
// from one of them).
constinit ErrorObj gErrorOther(ErrorCode::Other);
constinit ErrorObj gErrorInvalid(ErrorCode::ConnectionInvalid);
constinit ErrorObj gErrorInterrupted(ErrorCode::ConnectionInterrupted);
constinit ErrorObj gErrorTerminating(ErrorCode::TerminationImminent);

}  // namespace

Object* Retain(Object* object) {
  // Relaxed order is enough, because the caller must already hold a reference that keeps the
  // object alive.
  if (object && !object->shared) object->refs.fetch_add(1, std::memory_order_relaxed);
  return object;
}

void Release(Object* object) {
  if (!object || object->shared) return;
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
  // The acquire-release order makes other threads' earlier writes visible before the delete.
  if (object->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

Kind GetKind(const Object* object) { return object->kind; }

Object* ErrorObject(ErrorCode code) {
  switch (code) {
    case ErrorCode::ConnectionInvalid: return &gErrorInvalid;
    case ErrorCode::ConnectionInterrupted: return &gErrorInterrupted;
    case ErrorCode::TerminationImminent: return &gErrorTerminating;
    default: return &gErrorOther;
  }
}

ErrorCode GetErrorCode(const Object* object) {
  if (!object || object->kind != Kind::Error) return ErrorCode::Other;
  return static_cast<const ErrorObj*>(object)->code;
}

Endpoint::~Endpoint() {
  if (fd >= 0) close(fd);
}

void SetLogHandler(void (*fn)(const char* line)) { gLogHandler.store(fn); }

namespace {

void WriteLine(const char* line) {
  // Loaded once, so a handler reset to null meanwhile cannot be called as null.
  if (auto fn = gLogHandler.load()) {
    fn(line);
  } else {
    fprintf(stderr, "xpc: %s\n", line);
  }
}

}  // namespace

void Log(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 511 characters plus the terminator.
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  WriteLine(line);
}

void LogAbout(uid_t account, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  LogForAccount(account, line, WriteLine);
}

}  // namespace mxpc
