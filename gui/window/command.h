// Commands and numbered messages to windows.
//
// A command (32-bit id, 32-bit detail) ends in LWindow::OnCommand followed by
// LWindow::UpdateControls. A message (32-bit id, two pointer-size values)
// ends in the LInterWinMessageHandler registered for the window. Both can be
// sent (delivered before the call returns; from another thread the caller
// waits for the main thread) or posted (queued for the main thread through
// the current main queue, which every event loop of the main thread runs,
// modal loops included).
//
// Posting and sending messages work from any thread: the handler registry
// is locked and looked up by handle value only, so a worker never touches a
// window the main thread is freeing.
#pragma once

#include <cstdint>

#include "gui/window/window_types.h"

bool LHandleSendCommand(LWindowHandle handle, uint32_t command, uint32_t detail);
bool LHandlePostCommand(LWindowHandle handle, uint32_t command, uint32_t detail);

bool LHandleSendMessage(LWindowHandle handle, int32_t message, intptr_t data1, intptr_t data2);
bool LHandlePostMessage(LWindowHandle handle, int32_t message, intptr_t data1, intptr_t data2, bool queueAlways);
bool LSendMessage(LWindowHandle handle, int32_t message, intptr_t data1, intptr_t data2);
bool LPostMessage(LWindowHandle handle, int32_t message, intptr_t data1, intptr_t data2);

// The view that stands for the window a view belongs to: the parent handle
// of a dialog, else the nearest ancestor that is a window's content view.
LViewRef LGetCommandTargetView(LViewRef view);

// Sends a command to a window as a control does (negative commands only
// refresh the controls and answer false).
bool LViewSendCommand(LViewRef view, int32_t command, int32_t detail, LWindow* window);
bool LViewPostCommand(LViewRef view, int32_t command, LWindow* window);

// A window's receiver of numbered messages; usually a member of the window.
// Several handlers may be registered for one window: the one registered last
// receives the messages, and unregistering it gives them back to the one
// before.
class LInterWinMessageHandler {
 public:
  LInterWinMessageHandler() = default;
  virtual ~LInterWinMessageHandler();
  LInterWinMessageHandler(const LInterWinMessageHandler&) = delete;
  LInterWinMessageHandler& operator=(const LInterWinMessageHandler&) = delete;

  virtual void OnMessage(uint32_t message, intptr_t data1, intptr_t data2) = 0;

  // Main thread. Nothing for a negative id or when already registered.
  void Register(LWindow* window, int32_t id);
  void Unregister();
  LWindow* GetRegisteredWindow() const { return m_window; }

 private:
  LWindow* m_window = nullptr;
};

// The window tells the registry when its handle changes (main thread).
void LMessageRegistryUpdateHandle(LWindow* window, LWindowHandle handle);
