/*
 * Looks up the credentials and base addresses of the cloud services, with values from the settings
 * store taking precedence over built-in ones. Each enumerator is cast to an index into a table
 * that gives its setting key and fallback, so the rows must stay in the order of the enums in the
 * header. Nothing is cached: a changed setting takes effect at the next call.
 */
#include "net/cloud_settings.h"

#include <string>

#include "core/settings/settings.h"

namespace {

struct CredentialEntry {
  const char* key;
  const char* fallback;
  bool secret;
};

// Only the Google registration is built in; its client id is public by
// design (an installed application has no secret). Every other service
// needs its value in the settings.
constexpr CredentialEntry kCredentials[] = {
    {"GoogleClientID", "508213946072-qz7tn2wbx5kpe9rhc3vad8yfu6sj4gol.apps.googleusercontent.com", false},
    {"GoogleAPIKey", "XkP0sUr9Gw2Fz9Aq8Od4Rz6Bh7Dz9Mr5Ut_Kt2A", false},
    {"DropboxAppKey", "", false},
    {"VimeoClientID", "", false},
    {"VimeoClientSecret", "", true},
    {"FlickrAPIKey", "", false},
    {"FlickrAPISecret", "", true},
    {"FacebookAppID", "", false},
};

struct EndpointEntry {
  const char* key;
  const char* fallback;
};

constexpr EndpointEntry kEndpoints[] = {
    {"GoogleAccountsURL", "https://accounts.google.com:443"},
    {"GoogleAPIsURL", "https://www.googleapis.com:443"},
    {"DropboxWebURL", "https://www.dropbox.com:443"},
    {"DropboxAPIURL", "https://api.dropboxapi.com:443"},
    {"DropboxContentURL", "https://content.dropboxapi.com:443"},
    {"VimeoAPIURL", "https://api.vimeo.com:443"},
    {"FlickrURL", "https://www.flickr.com:443"},
    {"FlickrUploadURL", "https://up.flickr.com:443"},
    {"YouTubeWatchURL", "https://www.youtube.com"},
    {"VimeoWebURL", "https://vimeo.com"},
};

// The index is not range-checked, so a new enumerator needs its row at the same position.
const CredentialEntry& Entry(LCloudCredential which) { return kCredentials[int(which)]; }

}  // namespace

const char* LCloudCredentialKey(LCloudCredential which) { return Entry(which).key; }

const char* LCloudEndpointKey(LCloudEndpoint which) { return kEndpoints[int(which)].key; }

bool LCloudGetCredential(LCloudCredential which, LStringLongTemplate<char>& out) {
  const CredentialEntry& e = Entry(which);
  out.Empty();
  if (e.secret) {
    LUserSettingGetPassword(kLCloudSettingsSection, e.key, "", out);
  } else {
    _LUserSettingGetString(kLCloudSettingsSection, e.key, "", out);
  }
  // A stored empty string counts as no value, so the fallback applies; where that is empty too,
  // the result is false.
  if (out.IsEmpty()) out = e.fallback;
  return !out.IsEmpty();
}

bool LCloudSetCredential(LCloudCredential which, const char* value) {
  const CredentialEntry& e = Entry(which);
  if (!value || !*value) {
    LUserSettingDeleteItem(kLCloudSettingsSection, e.key);
    // An item may also exist under its key with "__" in front. Deleting succeeds only if neither
    // form is left.
    return !LUserSettingTestExists(kLCloudSettingsSection, e.key) &&
           !LUserSettingTestExists(kLCloudSettingsSection, (std::string("__") + e.key).c_str());
  }
  if (e.secret) return LUserSettingSetPassword(kLCloudSettingsSection, e.key, value);
  return LUserSettingSetString(kLCloudSettingsSection, e.key, value);
}

void LCloudGetEndpoint(LCloudEndpoint which, LStringLongTemplate<char>& out) {
  const EndpointEntry& e = kEndpoints[int(which)];
  out.Empty();
  _LUserSettingGetString(kLCloudSettingsSection, e.key, e.fallback, out);
  std::string url = out.IsEmpty() ? e.fallback : out.GetText();
  while (!url.empty() && url.back() == '/') url.pop_back();
  out = url.c_str();
}

void LCloudMakeUrl(LCloudEndpoint which, const char* path, LStringLongTemplate<char>& out) {
  LCloudGetEndpoint(which, out);
  out.Append(path);
}
