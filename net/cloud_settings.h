// Where the cloud clients find their services and which registration they
// present. Every service address (scheme, host and port) and every
// application credential is a setting of the current user in one section,
// so an administrator, or a test with a stand-in server, points the clients
// elsewhere. Credential secrets are kept in the store's password form;
// nothing here writes a credential to a log.
#pragma once

#include "core/base/string_long.h"

inline constexpr const char* kLCloudSettingsSection = "CloudServices";
// The answer of a service whose credential has no value.
inline constexpr const char* kLCloudNotAvailable = "not available";

enum class LCloudCredential {
  GoogleClientId,     // "GoogleClientID"
  GoogleApiKey,       // "GoogleAPIKey"
  DropboxAppKey,      // "DropboxAppKey"
  VimeoClientId,      // "VimeoClientID"
  VimeoClientSecret,  // "VimeoClientSecret" (password form)
  FlickrApiKey,       // "FlickrAPIKey"
  FlickrApiSecret,    // "FlickrAPISecret" (password form)
  FacebookAppId,      // "FacebookAppID"
};

enum class LCloudEndpoint {
  GoogleAccounts,  // "GoogleAccountsURL": consent page and token endpoint
  GoogleApis,      // "GoogleAPIsURL": Drive, YouTube and the uploads
  DropboxWeb,      // "DropboxWebURL": the authorisation page
  DropboxApi,      // "DropboxAPIURL"
  DropboxContent,  // "DropboxContentURL"
  VimeoApi,        // "VimeoAPIURL"
  FlickrWeb,       // "FlickrURL"
  FlickrUpload,    // "FlickrUploadURL"
  YouTubeWatch,    // "YouTubeWatchURL": the watch pages of uploaded videos
  VimeoWeb,        // "VimeoWebURL": the pages of uploaded videos
};

// The setting's key.
const char* LCloudCredentialKey(LCloudCredential which);
const char* LCloudEndpointKey(LCloudEndpoint which);
// The credential's value (its stored value, else its built-in default);
// false with out empty when there is none: the service is not available.
bool LCloudGetCredential(LCloudCredential which, LStringLongTemplate<char>& out);
// Stores a credential (secrets in the password form); an empty value
// deletes it, so the built-in default applies again.
[[nodiscard]] bool LCloudSetCredential(LCloudCredential which, const char* value);
// The base URL of an endpoint without a trailing slash ("https://host" or
// "https://host:port").
void LCloudGetEndpoint(LCloudEndpoint which, LStringLongTemplate<char>& out);
// The base URL followed by path.
void LCloudMakeUrl(LCloudEndpoint which, const char* path, LStringLongTemplate<char>& out);
