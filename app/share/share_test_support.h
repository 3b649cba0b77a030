// What the sharing tests share: the cloud stand-ins of net/testdata on
// 127.0.0.1 started with their browser and a folder for the tests'
// recordings, and YouTube and Google Drive signed in through the stand-in's
// consent page.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/base/string_long.h"
#include "net/cloud_settings.h"
#include "net/cloud_test_support.h"
#include "net/google_oauth.h"
#include "net/youtube.h"

namespace movra_share_testing {

using movra_cloud_testing::CloudStandIn;
using movra_cloud_testing::ErrorJob;

// Starts services as stem (the stand-in and its helpers are found from
// net/, which becomes the working folder), installs its browser, makes
// media (folder/media) and signs YouTube and Google Drive in. The error,
// empty when all of it went.
inline std::string StartStandInSignedIn(CloudStandIn& services, const char* stem, std::string& media) {
  if (chdir("../../net") != 0) return "no net/ beside the test's folder";
  if (!services.Start(stem)) return "the stand-in did not start";
  if (!services.InstallBrowser()) return "the browser stand-in could not be installed";
  media = services.folder + "/media";
  mkdir(media.c_str(), 0700);
  const auto asIs = [](const std::string& url) { return url; };
  ErrorJob youTube;
  if (services.SignIn(
          youTube, [&] { return YouTubeAuthorize(youTube, kGoogleScopesYouTube); }, asIs) != 0)
    return "YouTube sign-in: " + youTube.error;
  LStringLongTemplate<char> clientId;
  if (!LCloudGetCredential(LCloudCredential::GoogleClientId, clientId)) return "no Google client id";
  ErrorJob drive;
  if (services.SignIn(
          drive,
          [&] { return GoogleOAuthAuthorize(drive, kGoogleDriveAuthCache, kGoogleScopeDriveFile, clientId.GetText()); },
          asIs) != 0)
    return "Google Drive sign-in: " + drive.error;
  return "";
}

}  // namespace movra_share_testing
