// Passwords in the Secret Service of the user's session (libsecret).
//
// Items use the schema "com.kovsoftware.movra.Password" with the
// attributes "domain" (the settings domain) and "key" (the full settings
// key of the password) and go to the default collection.
//
// The service is used only when it answers without asking the user
// anything: a Secret Service already owns its name on the session bus (it
// is never started on demand) and its default collection exists and is
// unlocked. The environment variable MOVRA_SECRET_SERVICE=0 turns it off.
#pragma once

#include <string>

enum : int {
  LSecretDone = 0,
  LSecretNotFound = 1,     // lookups only
  LSecretUnavailable = 2,  // no Secret Service answers, or it failed
};

// True when a Secret Service can be used now (see above).
bool LSecretServiceAnswers();

// Each answers LSecretDone, LSecretNotFound or LSecretUnavailable, with the
// reason in error (260 bytes) when it is not done.
[[nodiscard]] int LSecretStorePassword(const char* domain, const char* key, const char* password, char* error);
int LSecretLookupPassword(const char* domain, const char* key, std::string& out, char* error);
int LSecretClearPassword(const char* domain, const char* key, char* error);
