// What the cloud client tests share: a fresh home whose preferences keep
// passwords scrambled, the stand-in services of testdata/cloud_stand_in.py
// on 127.0.0.1 (TLS with the test's authority) with every service address
// of the settings pointed at it, its steering and what it saw.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "net/cloud_request.h"
#include "net/cloud_settings.h"
#include "net/json_light.h"
#include "net/net_test_support.h"
#include "net/oauth2.h"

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
          LCloudEndpoint::FlickrWeb, LCloudEndpoint::FlickrUpload})
      if (!LUserSettingSetString(kLCloudSettingsSection, LCloudEndpointKey(e), Url("").c_str())) return false;
    return true;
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
    return movra_testing::ReadCommand("grep -rlE 'ya29\\.|1//refresh-' '" + home + "'");
  }
};

inline std::string Password(const char* section, const char* key) {
  LStringLongTemplate<char> value;
  LUserSettingGetPassword(section, key, "", value);
  return value.GetText();
}

}  // namespace movra_cloud_testing
