// What the cloud client tests share: a fresh home whose preferences keep
// passwords scrambled, the stand-in services of testdata/cloud_stand_in.py
// on 127.0.0.1 (TLS with the test's authority) with every service address
// of the settings pointed at it, its steering and what it saw.
#pragma once

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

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

struct CloudStandIn {
  std::string home, folder;
  Server server;

  bool Start(const char* stem) {
    home = movra_testing::MakeFreshHome((std::string(stem) + "-home").c_str());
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
  // own; it opens the page and leaves the redirect in folder/redirect.
  bool InstallBrowser() const {
    char stub[PATH_MAX];
    if (!realpath("testdata/browser_stub.py", stub)) return false;
    mkdir((folder + "/bin").c_str(), 0700);
    unlink((folder + "/bin/xdg-open").c_str());
    if (symlink(stub, (folder + "/bin/xdg-open").c_str()) != 0) return false;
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
  // What the stand-in saw, whole.
  std::string SeenText() const {
    StoppableJob job;
    LCloudAnswer answer;
    EXPECT_EQ(LCloudRequestText(job, "GET", Url("/seen").c_str(), nullptr, nullptr, &answer, 20000), 0);
    return answer.body.GetText();
  }
  // Files of the home that hold one of the stand-in's tokens in the clear.
  std::string FilesWithTokens() const {
    return movra_testing::ReadCommand("grep -rlE 'ya29\\.|1//refresh-|sl\\.dropbox-' '" + home + "'");
  }
};

inline std::string Password(const char* section, const char* key) {
  LStringLongTemplate<char> value;
  LUserSettingGetPassword(section, key, "", value);
  return value.GetText();
}

}  // namespace movra_cloud_testing
