/*
 * Fetches a weekly text file of notices, picks the first record that applies now and hands it to
 * the main window. The client's thread polls, reads and filters the records, leaves its choice in
 * m_current and posts 810; OnCommand then shows that record and later turns button and close
 * commands into stored settings. Those settings, Viewed or RemindLater under each notice id, are
 * what the due check reads on later passes and starts. Stop sets a flag under m_lock that the
 * waits and the download job read, and the destructor joins the thread.
 */
#include "app/services/push_notifications.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/services/service_hosts.h"
#include "app/services/services_common.h"
#include "core/files/file.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "core/text/date_time.h"
#include "core/threads/process_interface.h"
#include "net/http_client.h"
#include "net/net_utilities.h"

namespace {

// An upper bound with this value sets no limit; lower bounds use 0 for that.
constexpr int kNoBound = 2147483647;

// A notice's settings section: "PushNotifications/<id>"; ids that would
// reach another key are refused.
bool NoticeSection(const std::string& id, std::string& section) {
  if (id.empty() || id.find('/') != std::string::npos || id.find('\\') != std::string::npos) return false;
  section = "PushNotifications/" + id;
  return true;
}

// A bound packs a version as major * 100 + minor, so 1013 is 10.13. The minors count only when the
// majors are equal: 11.0 passes a lower bound of 1013 although 0 is below 13.
bool CompareVersion(int major, int minor, int bound, bool atLeast) {
  const int bMajor = bound / 100, bMinor = bound % 100;
  if (major != bMajor) return atLeast ? major > bMajor : major < bMajor;
  return atLeast ? minor >= bMinor : minor <= bMinor;
}

bool IsDigits(const char* text) {
  if (!*text) return false;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

// Only web addresses of the https scheme are opened.
bool IsHttpsAddress(const std::string& page) {
  if (strncasecmp(page.c_str(), "https://", 8) != 0 || page.size() <= 8) return false;
  // As unsigned char, bytes above 127 do not turn negative and fail the test against 32.
  for (unsigned char c : page)
    if (c <= 32 || c == 127) return false;
  return true;
}

}  // namespace

bool LPushNotificationIsDue(const LPushNotificationData& r, int64_t now, int osMajor, int osMinor) {
  std::string section;
  if (NoticeSection(r.id, section)) {
    // Viewed is tested first, so it wins over a RemindLater that is still stored.
    if (LServicesGetInt64(section.c_str(), "Viewed", 0) > 0) return false;
    const int64_t later = LServicesGetInt64(section.c_str(), "RemindLater", 0);
    // 43200 seconds are 12 hours: put off at 1000, the notice is due again from 44200.
    if (later >= 1 && now < later + 43200) return false;
  }
  if (r.os != 0 && r.os != 1) return false;
  if (r.osmin > 0 && !CompareVersion(osMajor, osMinor, r.osmin, true)) return false;
  if (r.osmax != kNoBound && !CompareVersion(osMajor, osMinor, r.osmax, false)) return false;
  int vMajor = 0, vMinor = 0;
  sscanf(kLServicesVersion, "%d.%d", &vMajor, &vMinor);
  const int app = vMajor * 100 + vMinor;
  if (r.appmin > 0 && app < r.appmin) return false;
  if (r.appmax != kNoBound && app > r.appmax) return false;
  const int revision = atoi(kLServicesBuildRevision);
  // A revision bound can only be met by a build whose revision is all digits; for other text atoi
  // would give a misleading number, so the notice is held back.
  if (r.svnmin > 0 && (!IsDigits(kLServicesBuildRevision) || revision < r.svnmin)) return false;
  if (r.svnmax != kNoBound && (!IsDigits(kLServicesBuildRevision) || revision > r.svnmax)) return false;
  if (!r.datemin.empty()) {
    int64_t t = 0;
    // Both dates include their whole day: datemin counts from its first second, datemax up to its
    // last.
    LDateTime::SetDateTime(t, r.datemin.c_str(), "00:00:00");
    if (now < t) return false;
  }
  if (!r.datemax.empty()) {
    int64_t t = 0;
    LDateTime::SetDateTime(t, r.datemax.c_str(), "23:59:59");
    if (now > t) return false;
  }
  return true;
}

bool LPushNotificationIsValid(const LPushNotificationData& r) {
  return !r.id.empty() && r.os >= 0 && r.os <= 2 && r.osmin <= r.osmax && r.appmin <= r.appmax &&
         r.svnmin <= r.svnmax && !r.body.empty() && !(r.button1.action == 0 && r.button2.action != 0);
}

// Viewed and RemindLater replace each other, so a notice keeps one state. An id that NoticeSection
// refuses stores nothing.
void LPushNotificationMarkViewed(const std::string& id, int64_t now) {
  std::string section;
  if (!NoticeSection(id, section)) return;
  (void)LServicesSetInt64(section.c_str(), "Viewed", now);
  (void)LUserSettingDeleteItem(section.c_str(), "RemindLater");
}

void LPushNotificationRemindLater(const std::string& id, int64_t now) {
  std::string section;
  if (!NoticeSection(id, section)) return;
  (void)LServicesSetInt64(section.c_str(), "RemindLater", now);
  (void)LUserSettingDeleteItem(section.c_str(), "Viewed");
}

std::string LPushNotificationLocalPath() {
  char folder[260];
  LFile::GetUserDataFolderApp(folder);
  return std::string(folder) + "/notifications-en.txt";
}

bool LPushNotificationPollFile(LProcessInterface& job) {
  const std::string local = LPushNotificationLocalPath();
  const int64_t now = LServicesNow();
  const int64_t polled = LServicesGetInt64("PushNotifications", "Polled", 0);
  // 604800 seconds are 7 days. Within them the result depends only on the local copy being there,
  // so a failed poll is not repeated until the week is over.
  if (polled > 0 && polled + 604800 >= now) return access(local.c_str(), F_OK) == 0;
  char folder[260];
  LFile::GetUserDataFolderApp(folder);
  if (!LFolderExists(folder) && !LFile::CreateFolderTree(folder)) return false;
  // The download goes to a private file beside the local copy, which it
  // replaces only when complete.
  std::string temp = std::string(folder) + "/.notifications-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  // mkostemp fills in the X's in place, hence the writable buffer. It also creates the file, of
  // which only the name is needed later.
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  const std::string url = LServiceUrl(LServiceHost::Update, "/components/notifications/movra.txt");
  const int r = url.empty() ? 2 : LHttpsDownloadToFile(job, url.c_str(), name.data(), false,
                                                                      LHttpLimits{uint64_t(4) << 20});
  // Result 1 leaves Polled as it was, so the next start polls again; success and failure both use
  // up the week.
  if (r != 1) (void)LServicesSetInt64("PushNotifications", "Polled", now);
  bool replaced = false;
  if (r == 0) replaced = rename(name.data(), local.c_str()) == 0;
  // After a successful rename the private name is gone, so this removes only a download that was
  // not used.
  unlink(name.data());
  return replaced;
}

LPushNotificationClient::~LPushNotificationClient() {
  Stop();
  // The thread works on this object, and destroying a joinable std::thread ends the program, so
  // the stop must be followed by a join.
  if (m_thread.joinable()) m_thread.join();
}

void LPushNotificationClient::Start(LPushNotificationHost* host) {
  m_host = host;
  // The host is already stored here, so commands reach it even when no thread starts. A thread
  // that has finished but was not joined still counts as joinable.
  if (LUserSettingGetInt("Settings", "Runs", 0) <= 1 || m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stop = false;
  }
  m_thread = std::thread([this] { ThreadProc(); });
}

void LPushNotificationClient::Stop() {
  m_host = nullptr;
  // Changing m_stop under the lock keeps a waiter from missing the wake-up between its test and
  // its sleep.
  std::lock_guard<std::mutex> lock(m_lock);
  m_stop = true;
  m_wake.notify_all();
}

bool LPushNotificationClient::Wait(unsigned ms) {
  std::unique_lock<std::mutex> lock(m_lock);
  // wait_for returns the predicate's value, so a stop made before or during the wait gives false
  // without waiting out the time.
  return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
}

namespace {

class ClientJob : public LProcessInterfaceVoid {
 public:
  explicit ClientJob(std::function<bool()> stopped) : m_stopped(std::move(stopped)) {}
  bool IsToStop() override { return m_stopped(); }

 private:
  std::function<bool()> m_stopped;
};

}  // namespace

void LPushNotificationClient::ThreadProc() {
  prctl(PR_SET_NAME, "LPNC", 0, 0, 0);
  if (!Wait(firstWaitMs)) return;
  // The job takes m_lock whenever it is asked, so it must not be asked while this thread holds
  // that lock.
  ClientJob job([this] {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_stop;
  });
  if (!LPushNotificationPollFile(job)) return;
  const int fd = open(LPushNotificationLocalPath().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  // The shared lock is not waited for: if an exclusive one is held elsewhere, the thread ends.
  // Closing the file releases it.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    close(fd);
    return;
  }
  FILE* file = fdopen(fd, "rb");
  if (!file) {
    close(fd);
    return;
  }
  std::vector<LPushNotificationData> records;
  std::string line;
  while (!job.IsToStop() && LPushNotificationReadLine(file, line)) {
    LPushNotificationData record;
    bool usable = false;
    // A line that cannot be parsed ends the reading but keeps the records before it; one that
    // parses but is not usable is only skipped.
    if (!LPushNotificationParse(line, record, &usable)) break;
    if (usable) records.push_back(std::move(record));
  }
  fclose(file);
  if (records.empty()) return;
  for (;;) {
    if (job.IsToStop()) return;
    // The notices' system bounds are the running system's version, the one
    // the services send as "osver".
    const int os = LServicesOSVersionCode();
    const LPushNotificationData* due = nullptr;
    for (const LPushNotificationData& r : records)
      if (LPushNotificationIsDue(r, LServicesNow(), os / 100, os % 100)) {
        due = &r;
        break;
      }
    if (due) {
      LPushNotificationHost* host = m_host;
      if (!host) return;
      // If the window cannot take a notice now, the choice is dropped: after passWaitMs the search
      // starts over and may pick another record.
      if (host->CanShowNotice()) {
        // m_current must be filled before 810 is posted, because its handler reads it. The thread
        // then ends, so it offers at most one notice.
        m_current = *due;
        host->PostCommand(810);
        return;
      }
    }
    if (!Wait(passWaitMs)) return;
  }
}

void LPushNotificationClient::DoButtonAction(const LPushNotificationButton& button) {
  const std::string id = m_current.id;
  switch (button.action) {
    case 1:
      // A refused address still marks the notice viewed; otherwise it would be chosen first again
      // and hold back the ones after it.
      if (IsHttpsAddress(button.page)) LOpenURL(button.page.c_str());
      LPushNotificationMarkViewed(id, LServicesNow());
      break;
    case 2:
      // Only a program that started marks the notice viewed; after a failure it stays due.
      if (LPushNotificationHost* host = m_host.load(); host && host->RunRelatedProgram(button.key))
        LPushNotificationMarkViewed(id, LServicesNow());
      break;
    case 3:
      LPushNotificationRemindLater(id, LServicesNow());
      break;
    default:
      break;
  }
}

bool LPushNotificationClient::OnCommand(uint32_t command) {
  switch (command) {
    case 810:
      if (LPushNotificationHost* host = m_host.load(); host && LPushNotificationIsValid(m_current))
        host->ShowNotice(m_current.body, m_current.button1.action > 0 ? m_current.button1.label : "",
                         m_current.button1.action > 0 && m_current.button2.action != 0 ? m_current.button2.label : "");
      return true;
    case 811:
    case 812:
      if (LPushNotificationIsValid(m_current)) {
        const LPushNotificationButton button = command == 811 ? m_current.button1 : m_current.button2;
        DoButtonAction(button);
      }
      // The emptied record has no id and so fails LPushNotificationIsValid, which makes a repeated
      // press do nothing.
      m_current = LPushNotificationData();
      return true;
    case 813:
      LPushNotificationMarkViewed(m_current.id, LServicesNow());
      m_current = LPushNotificationData();
      return true;
    default:
      return false;
  }
}
