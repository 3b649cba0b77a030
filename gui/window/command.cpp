/*
 * Routes commands and numbered messages to windows, directly or through the main queue. Commands
 * look the handle up as a window, run OnCommand and then refresh the controls if the window is
 * still there and visible. Messages go through a locked registry that maps a handle to a record
 * with a stack of handlers. A queued message holds its record, not a handler, and the receiver is
 * chosen at delivery. The registry lock is released before a handler runs, so OnMessage may itself
 * register, unregister or send.
 */
#include "gui/window/command.h"

#include <QWidget>
#include <algorithm>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "core/os/associated_data.h"
#include "core/threads/main_queue.h"
#include "gui/window/views.h"
#include "gui/window/window.h"
#include "gui/window/window_associations.h"

namespace {

bool IsMainThread() {
  // Without a current main queue the caller counts as the main thread, so work is done in place.
  LMainQueue* queue = LGetCurrentMainQueue();
  return queue == nullptr || queue->IsQueueThread();
}

// One record per window with registered handlers.
struct MessageRecord {
  LWindow* window = nullptr;
  // Other threads compare this value under the registry lock; it is never dereferenced here.
  LWindowHandle handle = nullptr;
  std::vector<LInterWinMessageHandler*> handlers;  // the last one receives
};

struct MessageRegistry {
  std::mutex lock;
  std::list<std::shared_ptr<MessageRecord>> records;
};

MessageRegistry& Registry() {
  // Allocated once and never deleted, so handlers destroyed during program exit can still
  // unregister.
  static MessageRegistry* registry = new MessageRegistry();
  return *registry;
}

std::shared_ptr<MessageRecord> FindRecordByHandle(LWindowHandle handle) {
  if (!handle) return nullptr;
  MessageRegistry& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.lock);
  for (const auto& record : registry.records) {
    if (record->handle == handle) return record;
  }
  return nullptr;
}

// Main thread: the handler that receives the record's messages now, or
// null when the record left the registry.
LInterWinMessageHandler* CurrentHandler(const std::shared_ptr<MessageRecord>& record) {
  MessageRegistry& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.lock);
  // Records are compared by identity. If a window's last handler leaves and a new one registers,
  // that makes a new record, and messages queued for the old one are dropped. The returned pointer
  // is used without the lock, which relies on handlers being registered and unregistered on the
  // main thread only.
  if (std::find(registry.records.begin(), registry.records.end(), record) == registry.records.end()) {
    return nullptr;
  }
  return record->handlers.empty() ? nullptr : record->handlers.back();
}

void DeliverMessage(const std::shared_ptr<MessageRecord>& record, int32_t message, intptr_t data1, intptr_t data2) {
  LInterWinMessageHandler* handler = CurrentHandler(record);
  // The handler test comes first: null means the record may have left the registry, and then
  // record->window must not be touched. Command messages have their own path and are not passed to
  // handlers.
  if (!handler || message == kLMessageCommand || !record->window->IsWindow()) {
    return;
  }
  handler->OnMessage(static_cast<uint32_t>(message), data1, data2);
}

// Wakes a sending worker when its task ran or was dropped unrun.
struct SendWaiter {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  void Finish() {
    std::lock_guard<std::mutex> hold(lock);
    finished = true;
    done.notify_all();
  }
};

struct SendGuard {
  std::shared_ptr<SendWaiter> waiter;
  ~SendGuard() { waiter->Finish(); }
};

// Runs task on the main thread; with wait, returns after it ran there.
bool RunOnMainThread(LMainQueueTask task, bool wait) {
  // A waiting call on the main thread skips the queue, so the task has finished when this returns.
  if (wait && IsMainThread()) {
    task();
    return true;
  }
  if (!wait) {
    return LPostToMainQueue(std::move(task));
  }
  auto waiter = std::make_shared<SendWaiter>();
  auto guard = std::make_shared<SendGuard>(SendGuard{waiter});
  if (!LPostToMainQueue([task = std::move(task), guard]() { task(); })) {
    return false;
  }
  guard.reset();
  std::unique_lock<std::mutex> hold(waiter->lock);
  waiter->done.wait(hold, [&] { return waiter->finished; });
  return true;
}

void DeliverPostedCommand(LViewRef view, uint32_t command, uint32_t detail) {
  // The view may be gone: only its address is looked up until it is known
  // to be a live view.
  LWindow* window = LWindowFromHandle(view);
  if (window) {
    if (!window->IsWindow()) return;
    window->OnCommand(command, detail);
    // OnCommand may have closed the window, so IsWindow is asked again before the controls are
    // refreshed.
    if (window->IsWindow() && window->IsVisible()) window->UpdateControls();
    return;
  }
  // The casts below are valid only for a live view, so this test must come first. Of the views
  // that are not windows, only paint controls take the command; for others it is dropped.
  if (!LCocoaViewBase::IsLiveView(view)) return;
  auto* paintView = dynamic_cast<LCocoaPaintControlImpl*>(static_cast<LCocoaViewBase*>(view));
  if (paintView && paintView->paintControl()) {
    paintView->paintControl()->OnHostCommand(command, detail);
  }
}

}  // namespace

// --- commands ---

bool LHandleSendCommand(LWindowHandle handle, uint32_t command, uint32_t detail) {
  LWindow* window = LWindowFromHandle(handle);
  if (!window) return false;
  // True means that the handle belongs to a window, not that OnCommand ran: a window that fails
  // IsWindow also answers true.
  if (!window->IsWindow()) return true;
  window->OnCommand(command, detail);
  if (window->IsWindow() && window->IsVisible()) window->UpdateControls();
  return true;
}

bool LHandlePostCommand(LWindowHandle handle, uint32_t command, uint32_t detail) {
  // From another thread the handle is only carried, never dereferenced.
  if (!handle) return false;
  // On the main thread a dead handle is refused at once. On other threads it is noticed only at
  // delivery, so true there just means that the command was queued.
  if (IsMainThread() && !LWindowFromHandle(handle) && !LCocoaViewBase::IsLiveView(handle)) return false;
  return LPostToMainQueue([handle, command, detail]() { DeliverPostedCommand(handle, command, detail); });
}

bool LWindow::SendCommand(uint32_t command) { return LHandleSendCommand(m_contentView, command, 0); }
bool LWindow::PostCommand(uint32_t command) { return LHandlePostCommand(m_contentView, command, 0); }

// The owner is found from the content view; without a parent handle or a suitable ancestor there
// is no target and the answer is false.
bool LWindow::SendCommandToOwner(uint32_t command) {
  LViewRef target = LGetCommandTargetView(m_contentView);
  return target && LHandleSendCommand(target, command, 0);
}

bool LWindow::PostCommandToOwner(uint32_t command) {
  LViewRef target = LGetCommandTargetView(m_contentView);
  return target && LHandlePostCommand(target, command, 0);
}

// The command goes to the window passed in, not to one looked up from the view. Buttons rely on
// the negative case when their ButtonUp command is -1: nothing is sent, yet the controls are
// refreshed.
bool LViewSendCommand(LViewRef view, int32_t command, int32_t detail, LWindow* window) {
  if (!view || !view->window() || !window || !window->IsWindow()) return false;
  if (command < 0) {
    if (window->IsVisible()) window->UpdateControls();
    return false;
  }
  window->OnCommand(static_cast<uint32_t>(command), static_cast<uint32_t>(detail));
  if (window->IsWindow() && window->IsVisible()) window->UpdateControls();
  return true;
}

bool LViewPostCommand(LViewRef view, int32_t command, LWindow* window) {
  (void)view;
  // Unlike LViewSendCommand, a negative command is refused here without refreshing the controls.
  if (!window || command < 0 || !window->IsWindow()) return false;
  return LHandlePostCommand(window->GetHandle(), static_cast<uint32_t>(command), 0);
}

// --- messages ---

bool LHandleSendMessage(LWindowHandle handle, int32_t message, intptr_t data1, intptr_t data2) {
  if (!handle) return false;
  // A command packed as a message carries the id in data1 and the detail in data2, both cut to 32
  // bits. It needs no registered handler.
  if (message == kLMessageCommand) {
    if (IsMainThread()) {
      return LHandleSendCommand(handle, static_cast<uint32_t>(data1), static_cast<uint32_t>(data2));
    }
    bool delivered = false;
    RunOnMainThread(
        [&]() { delivered = LHandleSendCommand(handle, static_cast<uint32_t>(data1), static_cast<uint32_t>(data2)); },
        true);
    return delivered;
  }
  // A window without handlers has no record, so the call fails here before anything is run or
  // queued.
  std::shared_ptr<MessageRecord> record = FindRecordByHandle(handle);
  if (!record) return false;
  return RunOnMainThread([record, message, data1, data2]() { DeliverMessage(record, message, data1, data2); }, true);
}

bool LHandlePostMessage(LWindowHandle handle, int32_t message, intptr_t data1, intptr_t data2, bool queueAlways) {
  if (!handle) return false;
  if (message == kLMessageCommand) {
    return LHandlePostCommand(handle, static_cast<uint32_t>(data1), static_cast<uint32_t>(data2));
  }
  std::shared_ptr<MessageRecord> record = FindRecordByHandle(handle);
  if (!record) return false;
  // Without queueAlways a main-thread caller gets the message delivered before this returns, so
  // the handler runs nested in the caller. LPostMessage passes true to avoid that.
  if (!queueAlways && IsMainThread()) {
    DeliverMessage(record, message, data1, data2);
    return true;
  }
  return RunOnMainThread([record, message, data1, data2]() { DeliverMessage(record, message, data1, data2); }, false);
}

bool LSendMessage(LWindowHandle handle, int32_t message, intptr_t data1, intptr_t data2) {
  return handle && LHandleSendMessage(handle, message, data1, data2);
}

bool LPostMessage(LWindowHandle handle, int32_t message, intptr_t data1, intptr_t data2) {
  return handle && LHandlePostMessage(handle, message, data1, data2, true);
}

// --- registry ---

LInterWinMessageHandler::~LInterWinMessageHandler() { Unregister(); }

void LInterWinMessageHandler::Register(LWindow* window, int32_t id) {
  // The id is only tested for its sign and is not stored. A handler serves one window at a time
  // and must be unregistered before it can move to another.
  if (id < 0 || m_window || !window) return;
  MessageRegistry& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.lock);
  std::shared_ptr<MessageRecord> record;
  for (const auto& candidate : registry.records) {
    if (candidate->window == window) record = candidate;
  }
  if (!record) {
    record = std::make_shared<MessageRecord>();
    record->window = window;
    // The handle is read when the window's first handler registers; later changes arrive through
    // LMessageRegistryUpdateHandle.
    record->handle = window->GetHandle();
    registry.records.push_front(record);
  }
  // The newest handler goes to the back, where CurrentHandler looks. With A and then B registered
  // B receives; if B leaves before a queued message runs, A gets it.
  record->handlers.push_back(this);
  m_window = window;
}

void LInterWinMessageHandler::Unregister() {
  if (!m_window) return;
  MessageRegistry& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.lock);
  for (auto it = registry.records.begin(); it != registry.records.end(); ++it) {
    MessageRecord& record = **it;
    if (record.window != m_window) continue;
    record.handlers.erase(std::remove(record.handlers.begin(), record.handlers.end(), this), record.handlers.end());
    // Erasing invalidates both the iterator and possibly the record reference, so the loop must
    // stop right after.
    if (record.handlers.empty()) registry.records.erase(it);
    break;
  }
  // Clearing this lets the handler register again and turns the destructor's repeated call into a
  // no-op.
  m_window = nullptr;
}

// Without this call, lookups by the new handle would find no record and messages would be refused.
// A window with no handlers has nothing to update.
void LMessageRegistryUpdateHandle(LWindow* window, LWindowHandle handle) {
  MessageRegistry& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.lock);
  for (const auto& record : registry.records) {
    if (record->window == window) record->handle = handle;
  }
}

// --- targets ---

LViewRef LGetCommandTargetView(LViewRef view) {
  if (!view) return nullptr;
  // A stored parent handle wins over the widget tree, so a dialog can name an owner that is not
  // its ancestor.
  if (auto* parent = static_cast<LViewRef>(LAssociatedData::GetDataDirect(view, LParentHandleKey()))) {
    return parent;
  }
  // The walk starts at the parent, so a content view does not find itself. An ancestor that is no
  // window but carries the property also ends it.
  for (QWidget* ancestor = view->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
    if (LWindowFromHandle(ancestor) || ancestor->property("movraRoutesCommands").toBool()) {
      return ancestor;
    }
  }
  return nullptr;
}
