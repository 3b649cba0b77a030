// Redirects from the web browser through the program's URL scheme
// ("kov.movra:" or "kov.movra://", then the waiting client's name and its
// query). The main thread hands every such URL to LUrlSchemeDispatch; a
// client that expects one creates an LRedirectWaiter under its name, opens
// the authorisation page and waits.
#pragma once

#include <mutex>

#include "core/base/string_long.h"
#include "core/threads/signal_object.h"

class LProcessInterface;

using LUrlSchemeCallback = void (*)(const char* text, void* context);

struct LUrlSchemeNode;

// The process-wide list of waiters under a recursive mutex.
struct LUrlSchemeRegistry {
  std::recursive_mutex lock;
  LUrlSchemeNode* first = nullptr;
  LUrlSchemeRegistry() = default;
  ~LUrlSchemeRegistry();
  LUrlSchemeRegistry(const LUrlSchemeRegistry&) = delete;
  LUrlSchemeRegistry& operator=(const LUrlSchemeRegistry&) = delete;
};

// The registry of the process.
LUrlSchemeRegistry& LUrlSchemeRegistryGet();
void LUrlSchemeRegistryInit(LUrlSchemeRegistry& registry);
void LUrlSchemeRegistryClear(LUrlSchemeRegistry& registry);
void LUrlSchemeRegistryDestroy(LUrlSchemeRegistry& registry);

// The name's handler becomes {callback, context}, replacing an earlier one.
void LUrlSchemeRegisterWaiter(LUrlSchemeRegistry& registry, const char* name, LUrlSchemeCallback callback,
                              void* context);
void LUrlSchemeUnregisterWaiter(LUrlSchemeRegistry& registry, const char* name);
// Delivers a "kov.movra:" URL, decoded ("+" a blank, %XX a byte), to the
// waiter named by its path; anything else is dropped without a message.
// The application's URL handler calls this for every URL of the scheme.
void LUrlSchemeDispatch(LUrlSchemeRegistry& registry, const char* url);

// A waiter registered under its name from construction to destruction.
class LRedirectWaiter {
 public:
  explicit LRedirectWaiter(const char* name, LUrlSchemeRegistry& registry = LUrlSchemeRegistryGet());
  ~LRedirectWaiter();
  LRedirectWaiter(const LRedirectWaiter&) = delete;
  LRedirectWaiter& operator=(const LRedirectWaiter&) = delete;

  const char* GetName() const { return m_name; }
  LSignalObjectRef GetSignal() const { return m_signal.Ref(); }
  // The delivered text (path and query, decoded); empty before a redirect.
  LStringLongTemplate<char> GetReceivedUrl();

 private:
  friend void LRedirectWaiterSignal(void* context, const char* text);
  char m_name[260] = {};
  LSignalObject m_signal;
  std::mutex m_textLock;
  LStringLongTemplate<char> m_text;
  LUrlSchemeRegistry& m_registry;
};

// The registry's callback of a waiter: passes the text on to
// LRedirectWaiterSignal.
void LRedirectWaiterOnUrl(const char* text, void* context);
// Stores the text as the waiter's received URL and signals the waiter.
void LRedirectWaiterSignal(void* context, const char* text);
// 0 the redirect came, 1 cancelled (or second was signalled), 2 otherwise.
// Shows "Waiting for redirect from web browser" with indeterminate
// progress while it waits; there is no time-out.
int LWaitForBrowserRedirect(LRedirectWaiter& waiter, LProcessInterface& job, const LSignalObjectRef* second);
// Opens the page in the default browser, then waits.
int LAuthorizeInBrowser(LRedirectWaiter& waiter, LProcessInterface& job, const char* url);
