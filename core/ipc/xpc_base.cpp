/*
 * Turns element lists into message dictionaries and back, and delivers incoming events to the
 * notify interface. On the way out, SendMessage and SendReply fill a dictionary by way of the send
 * keys. On the way in, a connection's handler locks the shared block, finds the client through it
 * and calls HandleEvent, which checks the peer, picks out the values named in the receive keys and
 * calls the interface. Names without a key are skipped in both directions, so keys have to be
 * added before the messages that need them.
 */
#include "core/ipc/xpc_base.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/diagnostics/log.h"
#include "core/text/format.h"
#include "core/text/utf.h"

namespace {

// One per thread, so a callback sees the peer of the event its own thread is delivering, even
// while other clients deliver elsewhere.
thread_local LXPCPeer tEventPeer;

// Sets the peer of the event being delivered for the length of a scope.
class EventPeerScope {
 public:
  explicit EventPeerScope(const mxpc::PeerCredentials& peer) : saved_(tEventPeer) {
    tEventPeer.pid = peer.pid;
    tEventPeer.uid = peer.uid;
    tEventPeer.gid = peer.gid;
  }
  ~EventPeerScope() { tEventPeer = saved_; }

 private:
  // Put back rather than cleared, so that a delivery nested on the same thread returns the outer
  // event's peer.
  LXPCPeer saved_;
};

// When a name was added twice the newest key wins, since AddKey puts keys at the head. The caller
// holds the lock that guards the list.
const LXPCDictionaryKeyListable* FindKey(const LList<LXPCDictionaryKeyListable>& keys, const char* name) {
  for (const LXPCDictionaryKeyListable* k = keys.head; k; k = k->next)
    if (strcmp(k->name, name) == 0) return k;
  return nullptr;
}

}  // namespace

LXPCPeer LXPCGetEventPeer() { return tEventPeer; }

void LXPCFreeList(LList<LXPCDataListable>& elements) { elements.DeleteAll(); }

// allowedUid starts as our own user, so it admits nobody extra until AllowPeerUid changes it.
LXPCBase::LXPCBase(LXPCEventNotify* n) : notify(n), shared(std::make_shared<LXPCBaseShared>()), allowedUid(geteuid()) {
  shared->base = this;
}

LXPCBase::~LXPCBase() {
  // Comes before the keys are freed, because an event in delivery reads receiveKeys. When a
  // derived destructor has already detached, this second call finds notify null and changes
  // nothing.
  DetachEvents();
  std::lock_guard<std::mutex> lock(keysMutex);
  sendKeys.DeleteAll();
  receiveKeys.DeleteAll();
}

void LXPCBase::DetachEvents() {
  // Handlers hold this mutex for the whole delivery, so taking it waits for a running event to
  // finish. It is recursive, so a callback that gets here on the delivering thread does not block
  // on itself.
  std::lock_guard<std::recursive_mutex> lock(shared->mutex);
  if (notify) notify->attached = false;
  notify = nullptr;
  shared->base = nullptr;
}

void LXPCBase::AddKey(const LXPCDictionaryKey& key, bool receive) {
  auto* copy = new LXPCDictionaryKeyListable();
  memcpy(copy->name, key.name, sizeof(copy->name));
  // Ends the name even when it fills the whole array, as strcmp in FindKey needs.
  copy->name[sizeof(copy->name) - 1] = 0;
  copy->type = key.type;
  std::lock_guard<std::mutex> lock(keysMutex);
  (receive ? receiveKeys : sendKeys).AddHead(copy);
}

void LXPCBase::AllowPeerUid(uid_t uid) { allowedUid = uid; }
void LXPCBase::AllowAnyPeer() { anyPeer = true; }

bool LXPCBase::IsPeerAllowed(const mxpc::PeerCredentials& peer) {
  // With the defaults, a process running as user 1000 hears users 1000 and 0, while an event from
  // user 1001 is logged and dropped. geteuid is asked each time and so follows a later change of
  // user; allowedUid keeps the value from construction.
  if (anyPeer || peer.uid == 0 || peer.uid == geteuid() || peer.uid == allowedUid) return true;
  char line[260];
  tsprintf(line, "XPC: dropped an event from pid %d, user %u", static_cast<int>(peer.pid),
           static_cast<unsigned>(peer.uid));
  LLogWriteError(line);
  return false;
}

// The key's type decides how a value is written, not the element's own type: an element holding 5
// under a Bool key is sent as true. Elements that cannot be written are left out without an error,
// so the message may carry fewer values than the list.
void LXPCBase::SetXPCDictionary(mxpc::Object* dictionary, const LList<LXPCDictionaryKeyListable>& keys,
                                const LList<LXPCDataListable>& elements) {
  for (const LXPCDataListable* e = elements.head; e; e = e->next) {
    const LXPCDictionaryKeyListable* key = FindKey(keys, e->name);
    if (!key) continue;
    const char* name = e->name;
    // The value field holds either a number or an address. Only the data, UUID, string and object
    // cases may use it as a pointer.
    const void* pointer = reinterpret_cast<const void*>(static_cast<intptr_t>(e->value));
    switch (key->type) {
      case LXPCDataTypeBool: mxpc::DictionarySetBool(dictionary, name, e->value != 0); break;
      case LXPCDataTypeInt64: mxpc::DictionarySetInt64(dictionary, name, e->value); break;
      case LXPCDataTypeUInt64: mxpc::DictionarySetUint64(dictionary, name, static_cast<uint64_t>(e->value)); break;
      case LXPCDataTypeDouble: mxpc::DictionarySetDouble(dictionary, name, e->doubleValue); break;
      case LXPCDataTypeDate: mxpc::DictionarySetDate(dictionary, name, e->value); break;
      case LXPCDataTypeData:
        // A null pointer with length 0 is a valid empty block; with any other length there is
        // nothing to read, so the entry is left out.
        if (pointer || e->length == 0) mxpc::DictionarySetData(dictionary, name, pointer, e->length);
        break;
      case LXPCDataTypeUUID:
        if (pointer) mxpc::DictionarySetUuid(dictionary, name, static_cast<const uint8_t*>(pointer));
        break;
      case LXPCDataTypeString:
        if (pointer) mxpc::DictionarySetString(dictionary, name, static_cast<const char*>(pointer));
        break;
      case LXPCDataTypeFileDescriptor:
        // Checked before the cast, which would otherwise turn 4294967296 into descriptor 0.
        if (e->value >= 0 && e->value <= INT32_MAX) mxpc::DictionarySetFd(dictionary, name, static_cast<int>(e->value));
        break;
      case LXPCDataTypeObject:
        if (pointer) mxpc::DictionarySetValue(dictionary, name, const_cast<mxpc::Object*>(static_cast<const mxpc::Object*>(pointer)));
        break;
      default: break;
    }
  }
}

void LXPCBase::GetXPCDictionary(const mxpc::Object* dictionary, const LList<LXPCDictionaryKeyListable>& keys,
                                LList<LXPCDataListable>& elements) {
  // The key list is newest first; adding at the head gives the elements in
  // the order of the tables the keys came from.
  for (const LXPCDictionaryKeyListable* key = keys.head; key; key = key->next) {
    // A value is taken only when it has the type its key says.
    if (static_cast<int>(mxpc::DictionaryGetType(dictionary, key->name)) != key->type) continue;
    auto* e = new LXPCDataListable();
    memcpy(e->name, key->name, sizeof(e->name));
    e->type = key->type;
    switch (key->type) {
      case LXPCDataTypeBool: e->value = mxpc::DictionaryGetBool(dictionary, key->name) ? 1 : 0; break;
      case LXPCDataTypeInt64: e->value = mxpc::DictionaryGetInt64(dictionary, key->name); break;
      case LXPCDataTypeUInt64:
        // Stored bit for bit in the signed field: the largest unsigned value shows as -1, and the
        // cast back in SetXPCDictionary restores it.
        e->value = static_cast<int64_t>(mxpc::DictionaryGetUint64(dictionary, key->name));
        break;
      case LXPCDataTypeDouble: e->doubleValue = mxpc::DictionaryGetDouble(dictionary, key->name); break;
      case LXPCDataTypeDate: e->value = mxpc::DictionaryGetDate(dictionary, key->name); break;
      case LXPCDataTypeData: {
        size_t length = 0;
        const void* data = mxpc::DictionaryGetData(dictionary, key->name, &length);
        // The element keeps the address it was given and the bytes are not copied here; the same
        // goes for UUIDs, strings and objects.
        e->value = reinterpret_cast<intptr_t>(data);
        e->length = length;
        break;
      }
      case LXPCDataTypeUUID:
        e->value = reinterpret_cast<intptr_t>(mxpc::DictionaryGetUuid(dictionary, key->name));
        break;
      case LXPCDataTypeString:
        e->value = reinterpret_cast<intptr_t>(mxpc::DictionaryGetString(dictionary, key->name));
        break;
      case LXPCDataTypeFileDescriptor: e->value = mxpc::DictionaryDupFd(dictionary, key->name); break;
      case LXPCDataTypeObject:
        e->value = reinterpret_cast<intptr_t>(mxpc::DictionaryGetValue(dictionary, key->name));
        break;
      default:
        // The element is not in the list yet, so it has to be freed here. The continue goes on
        // with the next key of the outer loop.
        delete e;
        continue;
    }
    elements.AddHead(e);
  }
}

// The caller owns the new element. An address passed as value is stored as a plain number, so what
// it points at must live until the element has been written to a dictionary.
LXPCDataListable* LXPCBase::CreateXPCData(const LXPCDictionaryKey& key, long value, unsigned long length) {
  auto* e = new LXPCDataListable();
  memcpy(e->name, key.name, sizeof(e->name));
  e->name[sizeof(e->name) - 1] = 0;
  e->type = key.type;
  e->value = value;
  e->length = length;
  return e;
}

LXPCDataListable* LXPCBase::CreateXPCDataDouble(const LXPCDictionaryKey& key, double value) {
  // The -1 is only a filler, since a Double key makes SetXPCDictionary read doubleValue.
  LXPCDataListable* e = CreateXPCData(key, -1, 0);
  e->doubleValue = value;
  return e;
}

void LXPCBase::ErrorHandler(mxpc::Object* error) {
  LXPCErrorType type = LXPCErrorOther;
  switch (mxpc::GetErrorCode(error)) {
    case mxpc::ErrorCode::ConnectionInvalid: type = LXPCErrorConnectionInvalid; break;
    case mxpc::ErrorCode::ConnectionInterrupted: type = LXPCErrorConnectionInterrupted; break;
    case mxpc::ErrorCode::TerminationImminent: type = LXPCErrorTerminationImminent; break;
    default: break;
  }
  // The connection argument is 0, so the interface learns the kind of error but not which
  // connection had it.
  notify->EvConnectionError(0, type);
}

// Runs with the shared mutex held by the calling handler, which keeps the client and its interface
// attached from the first check to the callback. Error events are passed on before the user check,
// which applies to dictionaries only.
void LXPCBase::HandleEvent(mxpc::Object* event, const mxpc::PeerCredentials& peer, bool reply) {
  if (!notify || !notify->attached) return;
  EventPeerScope scope(peer);
  mxpc::Kind kind = mxpc::GetKind(event);
  if (kind == mxpc::Kind::Error) {
    ErrorHandler(event);
    return;
  }
  if (kind != mxpc::Kind::Dictionary) return;
  if (!IsPeerAllowed(peer)) return;
  long connection = reinterpret_cast<long>(mxpc::DictionaryGetRemoteConnection(event));
  LList<LXPCDataListable> elements;
  {
    // Released before the callback. This mutex is not recursive, and a callback that sends a
    // message or adds a key takes it again.
    std::lock_guard<std::mutex> lock(keysMutex);
    GetXPCDictionary(event, receiveKeys, elements);
  }
  if (elements.IsEmpty()) return;  // nothing we know
  if (notify->arrayForm) {
    unsigned long count = static_cast<unsigned long>(elements.GetCount());
    // The array lives only for the callback, as do the elements in list form, so the interface
    // must copy whatever it wants to keep.
    std::vector<LXPCData> list(count);
    LXPCData* array = list.data();
    unsigned long i = 0;
    for (LXPCDataListable* e = elements.head; e; e = e->next) array[i++] = *e;
    if (reply) {
      notify->EvReplyReceived(connection, array, count);
    } else {
      // The event is passed as a number that SendReply turns back into the request.
      notify->EvMessageReceived(connection, reinterpret_cast<long>(event), array, count);
    }
  } else if (reply) {
    notify->EvReplyReceived(connection, elements);
  } else {
    notify->EvMessageReceived(connection, reinterpret_cast<long>(event), elements);
  }
  elements.DeleteAll();
}

bool LXPCBase::SendMessage(long connection, const LList<LXPCDataListable>& elements, bool withReply) {
  auto* handle = reinterpret_cast<mxpc::Object*>(connection);
  if (!handle) return false;
  mxpc::Object* dictionary = mxpc::DictionaryCreate();
  {
    std::lock_guard<std::mutex> lock(keysMutex);
    SetXPCDictionary(dictionary, sendKeys, elements);
  }
  // The handlers capture the shared block and not this, because a reply may arrive after the
  // client is gone. They then find base null and do nothing.
  std::shared_ptr<LXPCBaseShared> state = shared;
  bool sent;
  if (withReply) {
    sent = mxpc::ConnectionSendMessageWithReply(
        handle, dictionary, [state](mxpc::Object* event, const mxpc::PeerCredentials& peer) {
          std::lock_guard<std::recursive_mutex> lock(state->mutex);
          if (state->base) state->base->HandleEvent(event, peer, true);
        });
  } else {
    sent = mxpc::ConnectionSendMessage(handle, dictionary);
    if (sent) {
      // EvMessageSent is raised from the barrier and not from here, and only if the send
      // succeeded. The interface may have been detached by then, so it is checked again under the
      // shared mutex.
      mxpc::ConnectionSendBarrier(handle, [state, connection] {
        std::lock_guard<std::recursive_mutex> lock(state->mutex);
        LXPCBase* base = state->base;
        if (base && base->notify && base->notify->attached) base->notify->EvMessageSent(connection);
      });
    }
  }
  // Drops our creation reference, whether or not the message was sent.
  mxpc::Release(dictionary);
  return sent;
}

// Uses the send keys as SendMessage does, but sets no barrier, so no EvMessageSent follows a
// reply.
bool LXPCBase::SendReply(long message, const LList<LXPCDataListable>& elements) {
  auto* request = reinterpret_cast<mxpc::Object*>(message);
  if (!request || mxpc::GetKind(request) != mxpc::Kind::Dictionary) return false;
  mxpc::Object* reply = mxpc::DictionaryCreateReply(request);
  if (!reply) return false;
  {
    std::lock_guard<std::mutex> lock(keysMutex);
    SetXPCDictionary(reply, sendKeys, elements);
  }
  bool sent = mxpc::ConnectionSendMessage(mxpc::DictionaryGetRemoteConnection(request), reply);
  mxpc::Release(reply);
  return sent;
}

void LXPCBase::SetupConnectionHandlerAndResume(LXPCConnection& connection) {
  if (!connection.handle) return;
  std::shared_ptr<LXPCBaseShared> state = shared;
  // The handler is set before the resume, so the connection does not start delivering without one.
  mxpc::ConnectionSetEventHandler(connection.handle, [state](mxpc::Object* event, const mxpc::PeerCredentials& peer) {
    std::lock_guard<std::recursive_mutex> lock(state->mutex);
    if (state->base) state->base->HandleEvent(event, peer, false);
  });
  // The flag keeps a second call from resuming again; such a call only replaces the handler.
  if (connection.suspended) {
    mxpc::ConnectionResume(connection.handle);
    connection.suspended = false;
  }
}
