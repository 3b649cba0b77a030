// Desktop notifications through the session bus's notification service
// (org.freedesktop.Notifications). One notification shows at a time: a new
// one replaces the current one, and each is taken away after its time. A
// click on it (the "default" action) and its closing by the user are
// reported on the main thread. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class LDesktopNotifierReceiver;

class LDesktopNotifier {
 public:
  // What happened to the current notification: clicked or closed by the
  // user.
  enum : int { kClicked = 1, kDismissed = 2 };

  explicit LDesktopNotifier(std::function<void(int type)> onActivation);
  ~LDesktopNotifier();
  LDesktopNotifier(const LDesktopNotifier&) = delete;
  LDesktopNotifier& operator=(const LDesktopNotifier&) = delete;

  // Shows the notification (title over text) for seconds, after taking
  // away the current one. False when no notification service answered.
  bool Send(const char* text, const char* title, int seconds);
  // Takes the current notification away (nothing when none shows).
  void Remove();
  // The service's id of the current notification; 0 when none shows.
  uint32_t GetCurrentId() const;

 private:
  std::unique_ptr<LDesktopNotifierReceiver> m_receiver;
};
