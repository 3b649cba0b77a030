/*
 * Routes links of one URL scheme to callbacks registered by name, and lets a job wait until the
 * browser opens such a link. Dispatch takes the name from the link and runs the matching callback
 * under the registry lock. A redirect waiter registers itself as such a callback, stores the
 * delivered text under a lock of its own and then raises the signal the job waits on. It must
 * exist before the page is opened, since a link whose name is not registered is dropped.
 */
#include "net/url_scheme.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "core/os/os_utils.h"
#include "core/text/escape.h"
#include "core/threads/process_interface.h"

// Owned by the registry's list. context is only handed back to the callback; deleting a node
// leaves it alone.
struct LUrlSchemeNode {
  LUrlSchemeNode* next = nullptr;
  char name[260] = {};
  LUrlSchemeCallback callback = nullptr;
  void* context = nullptr;
};

namespace {

const char kScheme[] = "kov.movra:";

// Registration, removal and dispatch all cut names here, so a name over 259 bytes still matches
// itself, while two names with the same first 259 bytes count as one.
void CopyName(char* out, const char* name) {
  size_t n = name ? strlen(name) : 0;
  if (n > 259) n = 259;
  if (n) memcpy(out, name, n);
  out[n] = 0;
}

}  // namespace

LUrlSchemeRegistry::~LUrlSchemeRegistry() { LUrlSchemeRegistryClear(*this); }

LUrlSchemeRegistry& LUrlSchemeRegistryGet() {
  static LUrlSchemeRegistry registry;
  return registry;
}

// Resets the head without deleting nodes, so the registry must be empty; Clear is what frees them.
void LUrlSchemeRegistryInit(LUrlSchemeRegistry& registry) {
  std::lock_guard<std::recursive_mutex> lock(registry.lock);
  registry.first = nullptr;
}

void LUrlSchemeRegistryClear(LUrlSchemeRegistry& registry) {
  std::lock_guard<std::recursive_mutex> lock(registry.lock);
  while (LUrlSchemeNode* node = registry.first) {
    registry.first = node->next;
    delete node;
  }
}

void LUrlSchemeRegistryDestroy(LUrlSchemeRegistry& registry) { LUrlSchemeRegistryClear(registry); }

// Each name has at most one node: registering it again replaces callback and context in place, so
// the latest registration wins.
void LUrlSchemeRegisterWaiter(LUrlSchemeRegistry& registry, const char* name, LUrlSchemeCallback callback,
                              void* context) {
  char key[260];
  CopyName(key, name);
  std::lock_guard<std::recursive_mutex> lock(registry.lock);
  for (LUrlSchemeNode* node = registry.first; node; node = node->next) {
    if (strcmp(node->name, key) == 0) {
      node->callback = callback;
      node->context = context;
      return;
    }
  }
  LUrlSchemeNode* node = new LUrlSchemeNode;
  memcpy(node->name, key, sizeof key);
  node->callback = callback;
  node->context = context;
  node->next = registry.first;
  registry.first = node;
}

void LUrlSchemeUnregisterWaiter(LUrlSchemeRegistry& registry, const char* name) {
  char key[260];
  CopyName(key, name);
  std::lock_guard<std::recursive_mutex> lock(registry.lock);
  // at points to the link that leads to the node, so the first node is unlinked like any other. An
  // unknown name changes nothing.
  for (LUrlSchemeNode** at = &registry.first; *at; at = &(*at)->next) {
    if (strcmp((*at)->name, key) == 0) {
      LUrlSchemeNode* node = *at;
      *at = node->next;
      delete node;
      return;
    }
  }
}

void LUrlSchemeDispatch(LUrlSchemeRegistry& registry, const char* url) {
  // The scheme matches in either case; the -1 leaves out the terminating NUL, so 10 characters are
  // compared.
  if (!url || strncasecmp(url, kScheme, sizeof kScheme - 1) != 0) return;
  const char* rest = url + sizeof kScheme - 1;
  if (rest[0] == '/' && rest[1] == '/') rest += 2;
  LStringLongTemplate<char> text;
  LUrlDecodeAppend(&text, rest, nullptr);
  const char* delivered = text.GetText();
  char path[260];
  size_t n = strcspn(delivered, "?#");
  CopyName(path, std::string(delivered, n).c_str());
  n = strlen(path);
  // Drops one trailing slash only. n shrinks with it, so a path of just "/" counts as empty and is
  // ignored.
  if (n > 0 && path[n - 1] == '/') path[--n] = 0;
  if (n == 0) return;
  std::lock_guard<std::recursive_mutex> lock(registry.lock);
  for (LUrlSchemeNode* node = registry.first; node; node = node->next) {
    if (strcmp(node->name, path) == 0) {
      // Runs with the lock held, so another thread cannot destroy a waiter in the middle of its
      // callback. The callback may unregister its own name, which deletes node, so node is not
      // touched afterwards. delivered is valid only during the call.
      if (node->callback) node->callback(delivered, node->context);
      return;
    }
  }
}

// The registry stores this object's address and is used again by the destructor, so it must
// outlive the waiter.
LRedirectWaiter::LRedirectWaiter(const char* name, LUrlSchemeRegistry& registry) : m_registry(registry) {
  CopyName(m_name, name);
  LUrlSchemeRegisterWaiter(m_registry, m_name, LRedirectWaiterOnUrl, this);
}

LRedirectWaiter::~LRedirectWaiter() {
  // Only when the name still leads here: a later waiter of the same name
  // keeps its registration.
  std::lock_guard<std::recursive_mutex> lock(m_registry.lock);
  for (LUrlSchemeNode* node = m_registry.first; node; node = node->next) {
    if (strcmp(node->name, m_name) == 0) {
      // Takes the lock a second time, which works because it is recursive; the check and the
      // removal thus form one step. The node is gone afterwards, so the loop must end here.
      if (node->context == this) LUrlSchemeUnregisterWaiter(m_registry, m_name);
      break;
    }
  }
}

LStringLongTemplate<char> LRedirectWaiter::GetReceivedUrl() {
  std::lock_guard<std::mutex> lock(m_textLock);
  return m_text;
}

void LRedirectWaiterOnUrl(const char* text, void* context) { LRedirectWaiterSignal(context, text); }

void LRedirectWaiterSignal(void* context, const char* text) {
  LRedirectWaiter* waiter = static_cast<LRedirectWaiter*>(context);
  {
    std::lock_guard<std::mutex> lock(waiter->m_textLock);
    // Stored before the signal is raised, so whoever wakes finds the text in place. A second
    // redirect replaces the first.
    waiter->m_text = text;
  }
  waiter->m_signal.Signal();
}

// Returns 0 when the redirect came, 1 when the job was cancelled or the second signal was raised,
// and 2 when the group wait ended with neither.
int LWaitForBrowserRedirect(LRedirectWaiter& waiter, LProcessInterface& job, const LSignalObjectRef* second) {
  job.SetProgressIndeterminateOn();
  job.SetStatus("Waiting for redirect from web browser", 0);
  job.SetStatus("Click Cancel if there is a problem in the browser.", 1);
  int result;
  if (!second) {
    result = job.ProcessWaitSignalForever(waiter.GetSignal()) == 0 ? 0 : 1;
  } else {
    LSignalObjectGroup group;
    group.Add(waiter.GetSignal());
    group.Add(*second);
    const int r = job.ProcessWaitSignalObjectGroupForever(group);
    // The second signal is tested first, so when both are raised the result is 1 even though a
    // redirect arrived.
    if (r == 1 || second->IsSignaled())
      result = 1;
    else
      result = waiter.GetSignal().IsSignaled() ? 0 : 2;
  }
  job.SetProgressIndeterminateOff();
  return result;
}

// With no second signal the result is only 0 or 1. After 0 the caller reads the link with
// GetReceivedUrl.
int LAuthorizeInBrowser(LRedirectWaiter& waiter, LProcessInterface& job, const char* url) {
  LOpenWebPage(url);
  return LWaitForBrowserRedirect(waiter, job, nullptr);
}
