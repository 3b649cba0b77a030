// A window's own full-screen mode: Enter remembers the window's frame and
// title and shows it over the whole screen (the window manager's full-screen
// state); Leave gives the window its normal state, frame and title back.
// Leave on a state that is not active does nothing, so it may be called
// again safely. Main thread only.
#pragma once

#include <QRect>
#include <string>

class LWindow;

class LFullScreenState {
 public:
  LFullScreenState() = default;
  ~LFullScreenState();
  LFullScreenState(const LFullScreenState&) = delete;
  LFullScreenState& operator=(const LFullScreenState&) = delete;

  // The window the state serves (not owned); records whether it is
  // resizable.
  void SetWindow(LWindow* window);
  // Shows the window full screen; false without a window or when active.
  bool Enter();
  void Leave();
  bool IsActive() const { return m_active; }
  const QRect& GetSavedFrame() const { return m_savedFrame; }

 private:
  LWindow* m_window = nullptr;
  bool m_active = false;
  QRect m_savedFrame;
  bool m_wasMaximized = false;
  std::string m_savedTitle;
};
