// The version check: the version document on the update server (over
// HTTPS), the Help menu's check and the rare check at start-up.
#pragma once

#include <cstdint>
#include <string>

#include "app/services/server_documents.h"

class LProcessInterface;
class LWindow;

// Fetches "/versions/movra_mac.txt": 0 read, 1 stopped, 2 failed.
int VersionCheckFetch(LProcessInterface& job, VersionCheckInfo* out);
// "NewerVersion" when it names a newer version (no request); otherwise the
// fetch in a progress dialog, storing "NewerVersion".
int VersionCheckGetOnlineVersion(double* version);
// The Help menu's "Check for Updates".
void VersionCheckManual(LWindow* mainWindow);
// Start-up: true lets the start go on.
bool VersionCheckAtStartup(bool osCheckRequired);
// The product's page on the main web host.
std::string GetProductPageUrl();
