// What the cloud client tests share: a fresh home whose preferences keep
// passwords scrambled, the stand-in services of testdata/cloud_stand_in.py
// on 127.0.0.1 (TLS with the test's authority) with every service address
// of the settings pointed at it, its steering and what it saw, and the
// search for its tokens and secrets in the user's files (the preferences,
// the daily log) and on every command line seen while the tests ran.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/diagnostics/log.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "net/cloud_request.h"
#include "net/cloud_settings.h"
#include "net/json_light.h"
#include "net/net_test_support.h"
#include "net/oauth2.h"
#include "net/url_scheme.h"

namespace movra_cloud_testing {

using namespace movra_net_testing;

class ErrorJob : public StoppableJob {
 public:
  void SetError(const char* text) override { error = text ? text : ""; }
  std::string error;
};

// A job whose waits end at once when Stop is called (as the progress
// dialogs' waits do), and which keeps every status line it was given.
class RetryJob : public ErrorJob {
 public:
  bool IsToStop() override { return stop.load(); }
  bool ProcessWait(unsigned ms) override {
    std::unique_lock<std::mutex> hold(m_mutex);
    return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [this] { return stop.load(); });
  }
  void SetStatus(const char* text, int line) override {
    ErrorJob::SetStatus(text, line);
    std::lock_guard<std::mutex> hold(m_mutex);
    statuses.push_back(text ? text : "");
    m_changed.notify_all();
  }
  void Stop() {
    std::lock_guard<std::mutex> hold(m_mutex);
    stopMs = LMonotonicMs();
    stop = true;
    m_changed.notify_all();
  }
  // Waits (30 s at most) for a status line that holds text.
  bool WaitForStatus(const std::string& text) {
    std::unique_lock<std::mutex> hold(m_mutex);
    return m_changed.wait_for(hold, std::chrono::seconds(30), [&] {
      return std::any_of(statuses.begin(), statuses.end(),
                         [&](const std::string& s) { return s.find(text) != std::string::npos; });
    });
  }
  bool SawStatus(const std::string& text) {
    std::lock_guard<std::mutex> hold(m_mutex);
    return std::any_of(statuses.begin(), statuses.end(),
                       [&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
  std::vector<std::string> statuses;
  int64_t stopMs = 0;

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
};

// Every command line of the machine's processes seen while it runs, read
// from /proc/<pid>/cmdline over and over (arguments joined by blanks).
class CommandLineWatch {
 public:
  CommandLineWatch() : m_thread([this] { Run(); }) {}
  ~CommandLineWatch() { Stop(); }
  CommandLineWatch(const CommandLineWatch&) = delete;
  CommandLineWatch& operator=(const CommandLineWatch&) = delete;

  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  // Waits until a command line holding text has been seen (a guard of 30 s
  // against a hang).
  bool WaitFor(const std::string& text) const {
    for (const int64_t end = LMonotonicMs() + 30000; LMonotonicMs() < end; LSleepMs(5)) {
      std::lock_guard<std::mutex> hold(m_mutex);
      for (const std::string& line : m_seen)
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::set<std::string> Seen() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_seen;
  }

 private:
  void Run() {
    while (!m_stop) {
      DIR* proc = opendir("/proc");
      if (!proc) return;
      while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        std::string line = movra_testing::ReadFile(std::string("/proc/") + entry->d_name + "/cmdline");
        for (char& c : line)
          if (c == 0) c = ' ';
        if (line.empty()) continue;
        std::lock_guard<std::mutex> hold(m_mutex);
        m_seen.insert(line);
      }
      closedir(proc);
      LSleepMs(10);
    }
  }
  mutable std::mutex m_mutex;
  std::set<std::string> m_seen;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Tokens the tests store themselves besides those the stand-in hands out.
inline constexpr const char* kTestTokens[] = {"ya29.", "1//refresh-", "sl.dropbox-", "dbr-", "vimeo-token", "72157-flickr"};

struct CloudStandIn {
  std::string home, folder;
  Server server;
  std::unique_ptr<CommandLineWatch> commandLines;

  // watch: command lines are watched from now on (not in benchmarks).
  bool Start(const char* stem, bool watch = true) {
    if (watch) commandLines = std::make_unique<CommandLineWatch>();
    home = movra_testing::MakeFreshHome((std::string(stem) + "-home").c_str());
    // The daily log is written in this home from now on, and searched too.
    LLogWrite("Cloud services at 127.0.0.1");
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    folder = movra_testing::MakeRunFolder(stem);
    if (!MakeCertificates(folder)) return false;
    TrustTestAuthority(folder);
    if (!server.Start({"/usr/bin/python3", "testdata/cloud_stand_in.py", folder, folder + "/localhost.pem",
                       folder + "/localhost.key"},
                      "port "))
      return false;
    for (const LCloudEndpoint e :
         {LCloudEndpoint::GoogleAccounts, LCloudEndpoint::GoogleApis, LCloudEndpoint::DropboxWeb,
          LCloudEndpoint::DropboxApi, LCloudEndpoint::DropboxContent, LCloudEndpoint::VimeoApi,
          LCloudEndpoint::FlickrWeb, LCloudEndpoint::FlickrUpload, LCloudEndpoint::YouTubeWatch,
          LCloudEndpoint::VimeoWeb})
      if (!LUserSettingSetString(kLCloudSettingsSection, LCloudEndpointKey(e), Url("").c_str())) return false;
    return true;
  }
  // The browser: testdata/browser_stub.py as xdg-open on a PATH of our
  // own; it opens the page and starts "movra" with the redirect, which is
  // testdata/second_start.py: it leaves the redirect in folder/redirect
  // and waits there until the test has taken it.
  bool InstallBrowser() const {
    char stub[PATH_MAX], second[PATH_MAX];
    if (!realpath("testdata/browser_stub.py", stub) || !realpath("testdata/second_start.py", second)) return false;
    mkdir((folder + "/bin").c_str(), 0700);
    unlink((folder + "/bin/xdg-open").c_str());
    unlink((folder + "/bin/movra").c_str());
    if (symlink(stub, (folder + "/bin/xdg-open").c_str()) != 0) return false;
    if (symlink(second, (folder + "/bin/movra").c_str()) != 0) return false;
    setenv("PATH", (folder + "/bin:/usr/bin:/bin").c_str(), 1);
    setenv("MOVRA_TEST_BROWSER_OUT", (folder + "/redirect").c_str(), 1);
    return true;
  }
  // Runs a sign-in on a worker; the browser's redirect goes through change
  // (which may alter it) to the program's URL-scheme dispatch, as a second
  // start of the program would hand it over. redirect: where the browser
  // was sent.
  int SignIn(ErrorJob& job, const std::function<int()>& run,
             const std::function<std::string(const std::string&)>& change, std::string* redirect = nullptr) const {
    const std::string out = folder + "/redirect";
    unlink(out.c_str());
    int result = -1;
    std::thread worker([&] { result = run(); });
    std::string url;
    const int64_t end = LMonotonicMs() + 30000;  // a guard against a hang
    while (url.empty() && LMonotonicMs() < end) {
      url = movra_testing::ReadFile(out);
      if (url.empty()) LSleepMs(10);
    }
    EXPECT_NE(url, "") << "the browser got no redirect";
    // The second start's command line is in the process list; once it has
    // been seen the second start may end.
    if (!url.empty() && commandLines) {
      EXPECT_TRUE(commandLines->WaitFor("movra " + url)) << url;
    }
    unlink(out.c_str());
    if (redirect) *redirect = url;
    if (!url.empty())
      LUrlSchemeDispatch(LUrlSchemeRegistryGet(), change(url).c_str());
    else
      job.stop = true;
    worker.join();
    return result;
  }
  std::string Url(const std::string& path) const { return "https://localhost:" + std::to_string(server.port) + path; }

  // Merges a JSON object into the stand-in's steering.
  void Control(const std::string& json) const {
    StoppableJob job;
    LCloudAnswer answer;
    LStringLongTemplate<char> body(json.c_str());
    ASSERT_EQ(LCloudRequestText(job, "POST", Url("/control").c_str(), nullptr, &body, &answer, 20000), 0);
    ASSERT_EQ(answer.status, 200);
  }
  // A value of what the stand-in saw, by path ("refresh_count",
  // "auth[0]/state").
  std::string Seen(const char* path) const {
    StoppableJob job;
    LCloudAnswer answer;
    EXPECT_EQ(LCloudRequestText(job, "GET", Url("/seen").c_str(), nullptr, nullptr, &answer, 20000), 0);
    LJsonLightObject root;
    LJsonLightObjectInit(&root);
    const char* cursor = answer.body.GetText();
    LJsonLightParseObject(&cursor, &root);
    LStringLongTemplate<char> value;
    LJsonLightGetString(&root, path, value);
    LJsonLightObjectFree(&root);
    return value.GetText();
  }
  // The same with the escapes of its JSON text resolved.
  std::string SeenValue(const char* path) const {
    const std::string raw = Seen(path);
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) text += raw[i] == '\\' && i + 1 < raw.size() ? raw[++i] : raw[i];
    return text;
  }
  // What the stand-in saw, whole.
  std::string SeenText() const {
    StoppableJob job;
    LCloudAnswer answer;
    EXPECT_EQ(LCloudRequestText(job, "GET", Url("/seen").c_str(), nullptr, nullptr, &answer, 20000), 0);
    return answer.body.GetText();
  }
  // Where a token or secret of the stand-in, or one the tests stored, was
  // found in the clear: files of the home (the preferences, the daily log)
  // and command lines seen since Start. Ends the watch of command lines.
  std::string Leaks() const {
    StoppableJob job;
    LCloudAnswer answer;
    EXPECT_EQ(LCloudRequestText(job, "GET", Url("/issued").c_str(), nullptr, nullptr, &answer, 20000), 0);
    std::string secrets = answer.body.GetText();
    for (const char* token : kTestTokens) secrets += std::string(secrets.empty() ? "" : "\n") + token;
    std::vector<std::string> list;
    for (size_t start = 0, end; start < secrets.size(); start = end + 1) {
      end = std::min(secrets.find('\n', start), secrets.size());
      if (end > start) list.push_back(secrets.substr(start, end - start));
    }
    if (!commandLines) return "command lines were not watched\n";
    commandLines->Stop();
    std::string found;
    for (const std::string& line : commandLines->Seen())
      if (std::any_of(list.begin(), list.end(),
                      [&](const std::string& s) { return line.find(s) != std::string::npos; }))
        found += "command line: " + line + "\n";
    // The patterns go in a file, not on grep's command line.
    movra_testing::WriteFile(folder + "/secrets", secrets + "\n");
    found += movra_testing::ReadCommand("grep -rlF -f '" + folder + "/secrets' '" + home + "'");
    // The search reaches the preferences and the daily log.
    if (movra_testing::ReadCommand("find '" + home + "' -name '* Movra Log.txt' -size +0").empty())
      found += "no daily log in " + home + "\n";
    if (movra_testing::ReadCommand("grep -rl '" + std::string(kLCloudSettingsSection) + "' '" + home + "'").empty())
      found += "no preferences in " + home + "\n";
    return found;
  }
};

// A file of size bytes of a fixed pseudo-random sequence (seeded by the
// size), written at path.
inline std::string WriteNoiseFile(const std::string& path, size_t size) {
  std::string data(size, 0);
  uint32_t x = uint32_t(size) * 2654435761u + 1;
  for (char& c : data) c = char((x = x * 1103515245u + 12345u) >> 24);
  movra_testing::WriteFile(path, data);
  return path;
}

// testdata/counting_tls_server.py with a certificate of folder (made by
// MakeCertificates): it counts the connections it accepts.
struct CountingTlsServer {
  Server server;
  std::string countFile;

  bool Start(const std::string& folder, const char* certificate) {
    countFile = folder + "/accepted-" + certificate;
    unlink(countFile.c_str());
    return server.Start({"/usr/bin/python3", "testdata/counting_tls_server.py", folder + "/" + certificate + ".pem",
                         folder + "/" + certificate + ".key", countFile},
                        "port ");
  }
  std::string HostPort() const { return "localhost:" + std::to_string(server.port); }
  int Accepted() const { return atoi(movra_testing::ReadFile(countFile).c_str()); }
};

// Points a service's endpoint setting at url while it lives, then back at
// the stand-in.
class EndpointMoved {
 public:
  EndpointMoved(const CloudStandIn& services, LCloudEndpoint which, const std::string& url)
      : m_services(services), m_which(which) {
    EXPECT_TRUE(LUserSettingSetString(kLCloudSettingsSection, LCloudEndpointKey(which), url.c_str()));
  }
  ~EndpointMoved() {
    EXPECT_TRUE(LUserSettingSetString(kLCloudSettingsSection, LCloudEndpointKey(m_which), m_services.Url("").c_str()));
  }
  EndpointMoved(const EndpointMoved&) = delete;
  EndpointMoved& operator=(const EndpointMoved&) = delete;

 private:
  const CloudStandIn& m_services;
  LCloudEndpoint m_which;
};

inline std::string Password(const char* section, const char* key) {
  LStringLongTemplate<char> value;
  LUserSettingGetPassword(section, key, "", value);
  return value.GetText();
}

}  // namespace movra_cloud_testing
