// libsecret calls behind secret.h.
#include "platform/sys/secret/secret.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include <libsecret/secret.h>

#include "platform/sys/loader/system_library.h"

namespace {

// The libsecret functions this code reaches through Secret(). A further one has to be added here
// before it can be called that way.
#define SECRET_FUNCTIONS(X)           \
  X(secret_collection_for_alias_sync) \
  X(secret_collection_get_locked)     \
  X(secret_password_clear_sync)       \
  X(secret_password_free)             \
  X(secret_password_lookup_sync)      \
  X(secret_password_store_sync)       \
  X(secret_service_get_sync)
L_SYSTEM_LIBRARY_CALLS(SecretCalls, Secret, "libsecret-1.so.0", SECRET_FUNCTIONS)
#undef SECRET_FUNCTIONS

const SecretSchema* Schema() {
  // The attribute names must match the "domain" and "key" pairs passed to the store, look-up and
  // clear calls. The schema name takes part in the matching too, so a changed name would no longer
  // find passwords stored before.
  static const SecretSchema schema = {
      "com.kovsoftware.movra.Password",
      SECRET_SCHEMA_NONE,
      {
          {"domain", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  return &schema;
}

// A caller's buffer must hold 260 bytes; longer text is cut. Null means the caller wants no text.
// With a GError the result reads "text: message", without one just the text.
void SetError(char* error, const char* text, const GError* gerror) {
  if (error == nullptr) return;
  snprintf(error, 260, "%s%s%s", text, gerror ? ": " : "", gerror ? gerror->message : "");
}

// A session bus that can be reached without starting one.
bool SessionBusExists() {
  // A set address is taken at its word. Only the fallback path is looked at on disk, and it must
  // be a socket.
  const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && address[0]) return true;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime || !runtime[0]) return false;
  char path[512];
  snprintf(path, sizeof path, "%s/bus", runtime);
  struct stat info;
  return stat(path, &info) == 0 && S_ISSOCK(info.st_mode);
}

// True when the service's name has an owner now (no activation).
bool ServiceRunning(char* error) {
  GError* gerror = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &gerror);
  if (!bus) {
    SetError(error, "No session bus", gerror);
    g_clear_error(&gerror);
    return false;
  }
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &gerror);
  bool owned = false;
  if (reply) {
    // g_variant_get writes a gboolean, which is wider than bool, so the value needs a variable of
    // that type.
    gboolean value = FALSE;
    g_variant_get(reply, "(b)", &value);
    owned = value;
    g_variant_unref(reply);
  } else {
    SetError(error, "The session bus does not answer", gerror);
    g_clear_error(&gerror);
  }
  g_object_unref(bus);
  // A failed call has already set its own message; this one is for a reply that says no.
  if (!owned && reply) SetError(error, "No Secret Service runs in this session", nullptr);
  return owned;
}

// Goes from the cheap local checks to those that ask other processes. ServiceRunning has to come
// before the libsecret calls, which could otherwise start the service.
bool Usable(char* error) {
  const char* setting = getenv("MOVRA_SECRET_SERVICE");
  // Only the exact value "0" turns the service off; unset, empty or any other text leaves it on.
  if (setting && strcmp(setting, "0") == 0) {
    SetError(error, "The Secret Service is turned off (MOVRA_SECRET_SERVICE=0)", nullptr);
    return false;
  }
  if (!SessionBusExists()) {
    SetError(error, "No session bus", nullptr);
    return false;
  }
  if (!Secret()) {
    SetError(error, "The Secret Service library (libsecret-1.so.0) cannot be loaded", nullptr);
    return false;
  }
  if (!ServiceRunning(error)) return false;
  GError* gerror = nullptr;
  SecretService* service = Secret()->secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &gerror);
  if (!service) {
    SetError(error, "The Secret Service does not answer", gerror);
    g_clear_error(&gerror);
    return false;
  }
  SecretCollection* collection = Secret()->secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                            SECRET_COLLECTION_NONE, nullptr, &gerror);
  bool usable = false;
  if (!collection) {
    SetError(error, "The Secret Service has no default collection", gerror);
    g_clear_error(&gerror);
  } else {
    // A locked collection counts as unusable, and no unlocking is tried here.
    usable = !Secret()->secret_collection_get_locked(collection);
    if (!usable) SetError(error, "The Secret Service's default collection is locked", nullptr);
    g_object_unref(collection);
  }
  g_object_unref(service);
  return usable;
}

}  // namespace

bool LSecretServiceAnswers() {
  char error[260];
  return Usable(error);
}

// The service is checked anew on each call, since it can stop or be locked between two calls. A
// null password is stored as an empty one.
int LSecretStorePassword(const char* domain, const char* key, const char* password, char* error) {
  if (!Usable(error)) return LSecretUnavailable;
  char label[260];
  // At most 200 bytes of the key go into the label, 217 characters in all, which fits. The full
  // key is still stored as the attribute that look-ups use.
  snprintf(label, sizeof label, "Movra password (%.200s)", key);
  GError* gerror = nullptr;
  gboolean stored =
      Secret()->secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label, password ? password : "",
                                           nullptr, &gerror, "domain", domain, "key", key, nullptr);
  if (!stored) {
    SetError(error, "The Secret Service did not store the password", gerror);
    g_clear_error(&gerror);
    return LSecretUnavailable;
  }
  return LSecretDone;
}

int LSecretLookupPassword(const char* domain, const char* key, std::string& out, char* error) {
  // Cleared first, so out is empty after every failure. A stored empty password looks the same, so
  // callers must go by the return value.
  out.clear();
  if (!Usable(error)) return LSecretUnavailable;
  GError* gerror = nullptr;
  gchar* password =
      Secret()->secret_password_lookup_sync(Schema(), nullptr, &gerror, "domain", domain, "key", key, nullptr);
  // A null password can mean an error or no match, so the error is checked first.
  if (gerror) {
    SetError(error, "The Secret Service did not answer the look-up", gerror);
    g_clear_error(&gerror);
    return LSecretUnavailable;
  }
  if (!password) {
    SetError(error, "The Secret Service holds no such password", nullptr);
    return LSecretNotFound;
  }
  // Copied before libsecret's own free function releases the original.
  out = password;
  Secret()->secret_password_free(password);
  return LSecretDone;
}

int LSecretClearPassword(const char* domain, const char* key, char* error) {
  if (!Usable(error)) return LSecretUnavailable;
  GError* gerror = nullptr;
  gboolean removed =
      Secret()->secret_password_clear_sync(Schema(), nullptr, &gerror, "domain", domain, "key", key, nullptr);
  // FALSE also stands for both a failure and nothing to remove; only gerror tells them apart.
  if (gerror) {
    SetError(error, "The Secret Service did not remove the password", gerror);
    g_clear_error(&gerror);
    return LSecretUnavailable;
  }
  if (!removed) {
    SetError(error, "The Secret Service holds no such password", nullptr);
    return LSecretNotFound;
  }
  return LSecretDone;
}
