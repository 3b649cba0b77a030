// Notices from the maker: a text file on the update server (fetched over
// HTTPS at most once a week and kept as "notifications-en.txt" in the data
// folder), one query-string record per line; the first record that applies
// and was not dismissed goes to the main window's info bar. A "webpage"
// button opens only https: addresses.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/services/server_documents.h"

class LProcessInterface;

// The record applies now on the system osMajor.osMinor (the running
// system's version, LServicesOSVersionCode) and was neither dismissed nor
// put off less than 12 hours ago.
bool LPushNotificationIsDue(const LPushNotificationData& record, int64_t now, int osMajor, int osMinor);
// The current record is still a valid notice (before a button acts).
bool LPushNotificationIsValid(const LPushNotificationData& record);
// "Viewed" = now (and "RemindLater" deleted), or "RemindLater" = now.
void LPushNotificationMarkViewed(const std::string& id, int64_t now);
void LPushNotificationRemindLater(const std::string& id, int64_t now);
// The local file, downloaded when "Polled" is 7 days old: true when there
// is a fresh local file to read.
bool LPushNotificationPollFile(LProcessInterface& job);
std::string LPushNotificationLocalPath();

// What the client needs of the main window.
class LPushNotificationHost {
 public:
  virtual ~LPushNotificationHost() = default;
  // The info bar shows nothing and the window is the active one.
  virtual bool CanShowNotice() = 0;
  // Posts command (810) to the main thread.
  virtual void PostCommand(uint32_t command) = 0;
  // Shows body with the buttons' labels (empty: no button); the close
  // button sends 813, the buttons 811 and 812.
  virtual void ShowNotice(const std::string& body, const std::string& button1, const std::string& button2) = 0;
  // Runs the related program key (installing it first); true when started.
  virtual bool RunRelatedProgram(const std::string& key) = 0;
};

class LPushNotificationClient {
 public:
  LPushNotificationClient() = default;
  ~LPushNotificationClient();
  LPushNotificationClient(const LPushNotificationClient&) = delete;
  LPushNotificationClient& operator=(const LPushNotificationClient&) = delete;

  // Starts the thread "LPNC" when "Settings"/"Runs" is above 1.
  void Start(LPushNotificationHost* host);
  void Stop();
  // 810 show, 811 and 812 the buttons, 813 close: true when handled.
  bool OnCommand(uint32_t command);
  bool IsRunning() const { return m_thread.joinable(); }
  const LPushNotificationData& Current() const { return m_current; }

  // The waits of the thread (tests shorten them).
  unsigned firstWaitMs = 300000;
  unsigned passWaitMs = 60000;

 private:
  void ThreadProc();
  // Waits ms or until Stop; false when stopped.
  bool Wait(unsigned ms);
  void DoButtonAction(const LPushNotificationButton& button);

  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::atomic<LPushNotificationHost*> m_host{nullptr};
  LPushNotificationData m_current;
};
