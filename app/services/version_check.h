// The version check: the version document on the update server (over
// HTTPS), the Help menu's check and the rare check at start-up.
#pragma once

#include <cstdint>
#include <string>

class LProcessInterface;
class LWindow;

struct VersionCheckInfo {
  double version = 0;
  std::string info;
};

// Reads "version=", then "info=", then "download=" (each found from the
// end of the previous value; values end at '&', at most 259 bytes): 0, or
// 2 when a key is missing or its value is empty at the end of the text.
int VersionCheckParse(const char* text, VersionCheckInfo* out);
// Fetches "/versions/movra_mac.txt": 0 read, 1 stopped, 2 failed.
int VersionCheckFetch(LProcessInterface& job, VersionCheckInfo* out);
// "NewerVersion" when it names a newer version (no request); otherwise the
// fetch in a progress dialog, storing "NewerVersion".
int VersionCheckGetOnlineVersion(double* version);
// The Help menu's "Check for Updates".
void VersionCheckManual(LWindow* mainWindow);
// Start-up: true lets the start go on.
bool VersionCheckAtStartup(bool osCheckRequired);
// Local midnight of the running system's release date.
int64_t GetOSReleaseDate();
// The product's page on the main web host.
std::string GetProductPageUrl();
