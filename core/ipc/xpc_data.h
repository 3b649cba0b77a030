// Typed message elements of the XPC layer, key tables and the event
// interface that users of the layer implement.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "core/base/list.h"

typedef int LXPCDataType;
enum : int {
  LXPCDataTypeBool = 1,
  LXPCDataTypeInt64 = 2,
  LXPCDataTypeUInt64 = 3,
  LXPCDataTypeDouble = 4,
  LXPCDataTypeDate = 5,  // nanoseconds since 1970
  LXPCDataTypeData = 6,
  LXPCDataTypeUUID = 7,
  LXPCDataTypeString = 8,
  LXPCDataTypeFileDescriptor = 9,
  LXPCDataTypeObject = 10,  // a nested dictionary or an endpoint (mxpc::Object*)
};

// One entry of a key table; a table ends with an entry whose name is empty.
struct LXPCDictionaryKey {
  char name[260];
  LXPCDataType type;
};

struct LXPCDictionaryKeyListable : LXPCDictionaryKey {
  LXPCDictionaryKeyListable* next = nullptr;
};

// One element of a message.
//   value: the bool (non-zero true), the integer, the date, a pointer to the
//   data bytes, the 16 uuid bytes or the string, the descriptor, or the
//   object; length: the byte count of a data element; doubleValue: the
//   value of a double element.
struct LXPCData {
  char name[260] = {};
  LXPCDataType type = 0;
  int64_t value = -1;
  unsigned long length = 0;
  double doubleValue = 0;
};

struct LXPCDataListable : LXPCData {
  LXPCDataListable* next = nullptr;
};

typedef int LXPCErrorType;
enum : int {
  LXPCErrorOther = 0,
  LXPCErrorConnectionInvalid = 1,
  LXPCErrorConnectionInterrupted = 2,
  LXPCErrorTerminationImminent = 3,
};

// Receives the events of a client. Calls come on the layer's threads (one
// per connection, events of a connection one after another), never on the
// main thread. connection is the connection the event came on (0 for
// errors); message identifies a received message for LXPCBase::SendReply.
// String, data and uuid pointers of elements are valid only during the
// call; a descriptor element is a new descriptor the receiver owns.
class LXPCEventNotify {
 public:
  LXPCEventNotify() = default;
  virtual ~LXPCEventNotify() = default;
  LXPCEventNotify(const LXPCEventNotify&) = delete;
  LXPCEventNotify& operator=(const LXPCEventNotify&) = delete;

  virtual void EvConnectionError(long connection, LXPCErrorType error) { (void)connection, (void)error; }
  virtual void EvMessageSent(long connection) { (void)connection; }
  virtual void EvMessageReceived(long connection, long message, LList<LXPCDataListable>& elements) {
    (void)connection, (void)message, (void)elements;
  }
  virtual void EvReplyReceived(long connection, LList<LXPCDataListable>& elements) { (void)connection, (void)elements; }
  virtual void EvMessageReceived(long connection, long message, const LXPCData* elements, unsigned long count) {
    (void)connection, (void)message, (void)elements, (void)count;
  }
  virtual void EvReplyReceived(long connection, const LXPCData* elements, unsigned long count) {
    (void)connection, (void)elements, (void)count;
  }

  bool arrayForm = true;  // true: the array forms are called, false: the list forms
  bool attached = true;   // cleared when the client that uses it is destroyed
};

typedef LXPCEventNotify LXPCClientEventNotify;

// Who sent the event being delivered: valid inside an Ev* call on the
// layer's thread (zeros elsewhere).
struct LXPCPeer {
  pid_t pid = 0;
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
};
LXPCPeer LXPCGetEventPeer();

// Deletes every element of a list.
void LXPCFreeList(LList<LXPCDataListable>& elements);
