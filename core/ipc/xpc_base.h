// The part of an XPC client that sends and receives: key lists, the
// conversion between element lists and dictionaries, and event handling.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>

#include "core/ipc/xpc_connection.h"
#include "core/ipc/xpc_data.h"

struct LXPCBaseShared;

class LXPCBase {
 public:
  explicit LXPCBase(LXPCEventNotify* notify);
  virtual ~LXPCBase();
  LXPCBase(const LXPCBase&) = delete;
  LXPCBase& operator=(const LXPCBase&) = delete;

  // A copy of key at the head of the receive or the send list.
  void AddKey(const LXPCDictionaryKey& key, bool receive);

  // Sends elements (those named in the send keys) on a connection. With a
  // reply, the peer's reply reaches EvReplyReceived; without, EvMessageSent
  // follows once the message has been handed over. False when it could not
  // be sent.
  [[nodiscard]] bool SendMessage(long connection, const LList<LXPCDataListable>& elements, bool withReply);
  // Answers a message received with a reply handler (message as passed to
  // EvMessageReceived). False when it wants no reply or was answered.
  [[nodiscard]] bool SendReply(long message, const LList<LXPCDataListable>& elements);
  void SetupConnectionHandlerAndResume(LXPCConnection& connection);

  // Peers are checked on every event: by default only peers running as our
  // own user or as root are heard; events from others are dropped with a
  // log line. AllowPeerUid adds one more user; AllowAnyPeer turns the check
  // off (for a service that checks each caller itself).
  void AllowPeerUid(uid_t uid);
  void AllowAnyPeer();

  static void SetXPCDictionary(mxpc::Object* dictionary, const LList<LXPCDictionaryKeyListable>& keys,
                               const LList<LXPCDataListable>& elements);
  static void GetXPCDictionary(const mxpc::Object* dictionary, const LList<LXPCDictionaryKeyListable>& keys,
                               LList<LXPCDataListable>& elements);
  static LXPCDataListable* CreateXPCData(const LXPCDictionaryKey& key, long value, unsigned long length);
  static LXPCDataListable* CreateXPCDataDouble(const LXPCDictionaryKey& key, double value);

  LXPCEventNotify* notify;
  LList<LXPCDictionaryKeyListable> sendKeys;
  LList<LXPCDictionaryKeyListable> receiveKeys;

 protected:
  friend struct LXPCBaseShared;
  // Detaches the interface and waits until no event is being delivered;
  // no event reaches this object afterwards. Derived destructors call it
  // before they free what events use.
  void DetachEvents();
  // An event of a connection (reply: a reply to one of our requests).
  void HandleEvent(mxpc::Object* event, const mxpc::PeerCredentials& peer, bool reply);
  bool IsPeerAllowed(const mxpc::PeerCredentials& peer);
  void ErrorHandler(mxpc::Object* error);

  std::shared_ptr<LXPCBaseShared> shared;
  std::mutex keysMutex;  // guards both key lists
  uid_t allowedUid;
  bool anyPeer = false;
};

// What the layer's handlers hold: they reach the client only through it,
// so a destroyed client is never called.
struct LXPCBaseShared {
  std::recursive_mutex mutex;
  LXPCBase* base = nullptr;
};
