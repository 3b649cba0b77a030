// Follow-mouse and zoom of screen recordings. The controller keeps the
// settings (changeable at any time from the main thread); for each capture
// it makes a node in the chain that registers a callback with the screen
// source, which asks it before every grab for the rectangle to grab. The
// rectangle follows a window, follows the pointer (moving only when the
// pointer comes near its edge) or is zoomed in on its centre.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/threads/queued_notify.h"
#include "core/base/rectangle.h"
#include "media/video/video_source.h"

class LSimpleFollowMouseAndZoom;

// The notification with the rectangle worked out (payload: an LRectangle).
constexpr unsigned kFollowMouseNotifyRect = 28;

class LVideoSourceFollowMouse : public LVideoSourceFilter {
 public:
  LVideoSourceFollowMouse(const LVideoSourcePtr& upstream, LSimpleFollowMouseAndZoom* controller,
                          LQueuedNotifyDataHandler* notify);
  ~LVideoSourceFollowMouse() override;

  // The rectangle of the next grab for the pointer at (x, y); windowRect is
  // the followed window's rectangle, null when none is followed or it is not
  // on screen. Called with the controller's lock held.
  LRectangle ComputeRect(int mouseX, int mouseY, const LRectangle* windowRect);

 private:
  friend class LSimpleFollowMouseAndZoom;
  void Reset(const LRectangle& rect);

  LQueuedNotifyDataSender m_notify;
  int m_followMouse = 0;
  int m_zoom = 100;
  int32_t m_window = 0;
  LRectangle m_display;
  LRectangle m_target;
  LRectangle m_current;
  LRectangle m_smoothed;  // unset while left == right
  LSimpleFollowMouseAndZoom* m_controller;
};

class LSimpleFollowMouseAndZoom {
 public:
  LSimpleFollowMouseAndZoom() = default;
  ~LSimpleFollowMouseAndZoom();
  LSimpleFollowMouseAndZoom(const LSimpleFollowMouseAndZoom&) = delete;
  LSimpleFollowMouseAndZoom& operator=(const LSimpleFollowMouseAndZoom&) = delete;

  // A new node over the chain; its callback goes to the screen source at
  // the chain's end. notify receives the rectangles while following.
  LVideoSourcePtr CreateNode(const LVideoSourcePtr& source, LQueuedNotifyDataHandler* notify);
  // Bit 0: follow the pointer.
  void SetFollowMouse(int flags);
  // Percent; 100 is no zoom.
  void SetZoom(int percent);
  // The capture rectangle (screen pixels).
  void SetRect(const LRectangle& rect);
  // A window to follow (0: none).
  void SetWindow(int32_t window);
  // The target moved to be centred on (x, y), its size kept.
  void CenterOn(int x, int y);
  // The screen whose rectangle bounds the capture (0: the first).
  void SetCaptureMonitor(int screen);

  LRectangle GetRect();
  // Where following the pointer last put the grab, kept across a new node
  // (a restarted capture); false when no grab has followed the pointer
  // since the rectangle was last given (SetRect, CenterOn).
  bool GetFollowedRect(LRectangle& rect);
  bool HasNode();

  // The screen source's callback (context: the controller).
  static void Callback(LRectangle* capture, void* context);

 private:
  friend class LVideoSourceFollowMouse;
  LRectangle DisplayRect() const;

  LVideoSourceFollowMouse* m_node = nullptr;
  int m_followMouse = 0;
  int m_zoom = 100;
  int32_t m_window = 0;
  LRectangle m_rect;
  LRectangle m_followed;  // unset while left == right
  int m_monitor = 0;
  std::recursive_mutex m_lock;
};
