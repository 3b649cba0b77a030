// The local command socket: a Unix stream socket through which a second
// start of the program hands its command line to the instance that runs,
// and other local senders pass an argument list to a running program.
//
// Every connection carries one argument block of 33284 bytes and no reply.
// The socket lives in $XDG_RUNTIME_DIR (mode 0600); the receiver hears only
// peers of its own user, and refuses short, long and malformed blocks with a
// log line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "core/threads/thread.h"

constexpr int kLPipeArgumentCount = 128;
constexpr int kLPipeArgumentSize = 260;

// Native byte order: int32 count (1 to 128), then 128 slots of 260 bytes,
// each a NUL-terminated text. Slots from count on are ignored.
struct LPipeArgumentBlock {
  int32_t count;
  char arguments[kLPipeArgumentCount][kLPipeArgumentSize];
};
constexpr size_t kLPipeBlockSize = 33284;
static_assert(sizeof(LPipeArgumentBlock) == kLPipeBlockSize);

// How long a connection may take to bring its whole block (ms).
constexpr unsigned kLPipeReceiveTimeout = 5000;

// The socket path of name: ".spipe." and the name in $XDG_RUNTIME_DIR, for
// "movrad" in its "Shared" sub-folder (created 0700). Without a usable
// $XDG_RUNTIME_DIR the private folder "movra-runtime" in the user's cache
// folder is used (LGetRuntimeFolder): made 0700, refused unless ours and
// private. The path is empty when no safe folder is found or it does not
// fit a socket address.
void LPipeName(char* path, const char* name);

// Connects to the socket of name when it exists; the socket is
// non-blocking and close-on-exec. *socket is -1 when no instance listens.
void LPipeConnect(int* socket, const char* name);

// True when count is 1 to 128 and each of the first count slots holds a
// NUL within its 260 bytes.
bool LPipeIsBlockValid(const LPipeArgumentBlock& block);
// Fills a block from the first 128 arguments, each cut at 259 bytes (never
// inside a UTF-8 character).
void LPipeFillBlock(LPipeArgumentBlock& block, int argc, const char* const* argv);

// Sends the block on a connected non-blocking socket: partial sends go on
// with the rest, waiting up to 200 ms at a time for room. 0 sent, 1
// stopped, 2 failed.
[[nodiscard]] int LPipeSendBlock(int socket, const LPipeArgumentBlock& block, LProcessInterface& job);
// Connects to name and sends the arguments. False when no instance listens
// or the send failed.
[[nodiscard]] bool LPipeSendArguments(const char* name, int argc, const char* const* argv);

// Reads one block from a connection within ms: short reads are collected,
// the peer must then close (or stay silent) without sending more. 0 a
// valid block, 1 stopped, 2 refused (closed early, too long, too slow,
// invalid; each with a log line).
int LPipeReceiveBlock(int socket, LPipeArgumentBlock& block, LProcessInterface& job, unsigned ms);

// Receives a valid block on the main thread.
using LPipeBlockHandler = std::function<void(const LPipeArgumentBlock& block)>;

// Passes the blocks of a server's connections to the main queue in the
// order the connections were accepted, whichever handler thread finishes
// reading first: a command line sent after another ("-stop", then "-exit")
// is handled after it. A connection that brings no valid block gives up its
// place, at the latest after the receive timeout. Any thread.
class LPipeDeliveryOrder {
 public:
  // The next place, taken when a connection is accepted.
  uint64_t Reserve();
  // What the connection of `place` brought (null: nothing to deliver);
  // queues it and every block after it whose turn has come.
  void Deliver(uint64_t place, std::unique_ptr<LPipeArgumentBlock> block, const LPipeBlockHandler& handler);

 private:
  struct Arrived {
    std::shared_ptr<LPipeArgumentBlock> block;
    LPipeBlockHandler handler;
  };
  std::mutex m_lock;
  uint64_t m_next = 0;  // the next place handed out
  uint64_t m_turn = 0;  // the oldest place not yet passed on
  std::map<uint64_t, Arrived> m_arrived;
};

// The handler thread of one connection: reads the block and queues it to
// the main queue for handler, in its place of `order` when one is given.
// Owns the socket.
class LPipeReceiverThread : public LDetachedThread {
 public:
  LPipeReceiverThread(int socket, LPipeBlockHandler handler, unsigned timeoutMs,
                      std::shared_ptr<LPipeDeliveryOrder> order = nullptr, uint64_t place = 0);
  ~LPipeReceiverThread() override;

 protected:
  void ThreadProc() override;

 private:
  int m_socket;
  LPipeBlockHandler m_handler;
  unsigned m_timeout;
  std::shared_ptr<LPipeDeliveryOrder> m_order;
  uint64_t m_place;
};

// The server: accepts connections on the socket at path and gives each to
// OnConnection. The owner fills path (LPipeName) and handler, then starts
// the thread; StopThreadSoon (or the destructor) ends it and removes the
// socket.
class LPipeListenerBase : public LThread {
 public:
  LPipeListenerBase();
  // Stops the server and every handler thread.
  ~LPipeListenerBase() override;

  char path[260] = {};
  LPipeBlockHandler handler;
  unsigned timeoutMs = kLPipeReceiveTimeout;
  LDetachedThreadsOwner handlers;
  // The connections' blocks reach handler in the order they were accepted.
  std::shared_ptr<LPipeDeliveryOrder> order = std::make_shared<LPipeDeliveryOrder>();

 protected:
  void ThreadProc() override;
  // Receives each accepted connection (already checked to come from our
  // own user); may take the descriptor by setting socket to -1, else it is
  // closed when this returns.
  virtual void OnConnection(int& socket) = 0;
};

// A server whose connections are read by handler threads of class T,
// constructed as T(socket, handler, timeoutMs, order, place) and started
// detached with priority 20.
template <class T = LPipeReceiverThread>
class LPipeListenerWithThreads : public LPipeListenerBase {
 public:
  ~LPipeListenerWithThreads() override {
    StopAndWait();
    handlers.StopThreadsNow();
  }

 protected:
  void OnConnection(int& socket) override {
    const uint64_t place = order->Reserve();
    T* thread = new T(socket, handler, timeoutMs, order, place);
    socket = -1;
    if (!thread->StartDetached(handlers, LThreadPriorityNormal)) {
      handlers.Destruct(thread);
      order->Deliver(place, nullptr, handler);
    }
  }
};
