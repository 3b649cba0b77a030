// What the application services' tests share: a fresh HOME, the maker's
// servers as one TLS stand-in on 127.0.0.1 (testdata/stand_in.py) whose
// address every host setting names, and helpers to lay out its documents.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "app/services/service_hosts.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "net/net_test_support.h"

namespace movra_services_testing {

class MakerServers {
 public:
  // Makes the folders, the certificates and the server; every host
  // setting then names it.
  // certificates: the folder of another server's certificates to share
  // (one trusted authority); empty makes new ones.
  bool Start(const std::string& certificates = "") {
    folder = movra_testing::MakeRunFolder("movra-services-server");
    if (folder.empty()) return false;
    if (certificates.empty() ? !movra_net_testing::MakeCertificates(folder)
                             : !movra_testing::ReadCommand("cp '" + certificates + "'/*.pem '" + certificates +
                                                           "'/*.key '" + folder + "'")
                                    .empty())
      return false;
    root = folder + "/root";
    log = folder + "/requests.log";
    movra_testing::ReadCommand("mkdir -p '" + root + "'");
    movra_net_testing::TrustTestAuthority(folder);
    if (!server.Start({"/usr/bin/python3", "testdata/stand_in.py", root, log, "--tls", folder + "/localhost.pem",
                       folder + "/localhost.key"},
                      "port "))
      return false;
    PointHostsHere();
    return true;
  }
  void PointHostsHere() {
    const std::string host = "localhost:" + std::to_string(server.port);
    for (LServiceHost h : {LServiceHost::Update, LServiceHost::Component, LServiceHost::MainWeb,
                           LServiceHost::CompanyWeb, LServiceHost::SecureWeb, LServiceHost::Report, LServiceHost::Help,
                           LServiceHost::BugReport, LServiceHost::Forum})
      EXPECT_TRUE(LUserSettingSetString("Services", LServiceHostKey(h), host.c_str()));
  }
  // A document at path (below root).
  void Put(const std::string& path, const std::string& content) const {
    const std::string local = root + path;
    movra_testing::ReadCommand("mkdir -p \"$(dirname '" + local + "')\"");
    movra_testing::WriteFile(local, content);
  }
  void Remove(const std::string& path) const { unlink((root + path).c_str()); }
  // How many requests named exactly this line ("GET /path").
  int CountRequests(const std::string& line) const {
    const std::string text = movra_testing::ReadFile(log);
    int count = 0;
    size_t at = 0;
    while ((at = text.find(line + "\n", at)) != std::string::npos) {
      if (at == 0 || text[at - 1] == '\n') ++count;
      at += line.size();
    }
    return count;
  }
  std::string Requests() const { return movra_testing::ReadFile(log); }
  std::string Post(int n) const { return movra_testing::ReadFile(folder + "/posts/" + std::to_string(n)); }

  std::string folder, root, log;
  movra_net_testing::Server server;
};

// A stand-in browser: an "xdg-open" first in PATH that appends each URL it
// is given to a file.
class StubBrowser {
 public:
  bool Install() {
    folder = movra_testing::MakeRunFolder("movra-services-browser");
    if (folder.empty()) return false;
    opened = folder + "/opened";
    movra_testing::WriteFile(folder + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened + "'\n");
    chmod((folder + "/xdg-open").c_str(), 0700);
    const char* path = getenv("PATH");
    setenv("PATH", (folder + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    return true;
  }
  std::string Opened() const { return movra_testing::ReadFile(opened); }
  // Waits (a guard of 60 s) until lines URLs were opened.
  bool WaitForLines(int lines) const {
    for (int i = 0; i < 6000; ++i) {
      const std::string text = Opened();
      if (std::count(text.begin(), text.end(), '\n') >= lines) return true;
      LSleepMs(10);
    }
    return false;
  }
  std::string folder, opened;
};

}  // namespace movra_services_testing
