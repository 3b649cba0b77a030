/*
 * Reports removed sound server sources by name, although a removal event carries just an index.
 * Start subscribes on a connection of its own and then lists the sources into a map from index to
 * name. Later events add to that map or take an entry out and call the receiver. Start and Stop
 * hold the connection's lock while they change what the callbacks use.
 */
#include "platform/sys/pulse/pulse_watch.h"

#include <map>
#include <string>

#include "platform/sys/pulse/pulse_connection.h"

struct LPulseSourceWatch::Impl {
  LPulseConnection connection;
  LPulseSourceRemovedProc removed = nullptr;
  void* user = nullptr;
  // The sources known by index: a removal names only the index.
  std::map<uint32_t, std::string> names;

  // Serves the first listing and the single queries from OnEvent. The call with eol set carries no
  // source and signals the end.
  static void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* data) {
    Impl* self = static_cast<Impl*>(data);
    if (eol || !info) {
      self->connection.Signal();
      return;
    }
    self->names[info->index] = info->name ? info->name : "";
  }

  static void OnDone(pa_context*, int, void* data) { static_cast<Impl*>(data)->connection.Signal(); }

  static void OnEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* data) {
    Impl* self = static_cast<Impl*>(data);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE) return;
    const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (kind == PA_SUBSCRIPTION_EVENT_NEW) {
      // The name arrives later, through OnSourceInfo. The unref gives up only this reference; the
      // query goes on.
      if (pa_operation* op = pa_context_get_source_info_by_index(context, index, OnSourceInfo, self))
        pa_operation_unref(op);
      return;
    }
    if (kind != PA_SUBSCRIPTION_EVENT_REMOVE) return;
    const auto found = self->names.find(index);
    if (found == self->names.end()) return;
    // Copied because the erase destroys the string in the map.
    const std::string name = found->second;
    self->names.erase(found);
    if (self->removed) self->removed(self->user, name.c_str());
  }
};

LPulseSourceWatch::LPulseSourceWatch() = default;

LPulseSourceWatch::~LPulseSourceWatch() { Stop(); }

bool LPulseSourceWatch::Start(LPulseSourceRemovedProc removed, void* user) {
  Stop();
  auto impl = std::make_unique<Impl>();
  impl->removed = removed;
  impl->user = user;
  if (!impl->connection.Connect()) return false;
  {
    LPulseLock lock(impl->connection);
    pa_context* context = impl->connection.GetContext();
    pa_context_set_subscribe_callback(context, Impl::OnEvent, impl.get());
    // Subscribing comes before listing, so a source appearing in between is not missed. Seen
    // twice, it just fills the same entry again.
    if (!impl->connection.Run(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SOURCE, Impl::OnDone, impl.get())))
      return false;
    if (!impl->connection.Run(pa_context_get_source_info_list(context, Impl::OnSourceInfo, impl.get()))) return false;
  }
  // Set only on full success, so IsWatching stays false after a failed Start.
  m_impl = std::move(impl);
  return true;
}

void LPulseSourceWatch::Stop() {
  if (!m_impl) return;
  {
    LPulseLock lock(m_impl->connection);
    pa_context_set_subscribe_callback(m_impl->connection.GetContext(), nullptr, nullptr);
    m_impl->removed = nullptr;
  }
  m_impl->connection.Disconnect();
  m_impl.reset();
}

bool LPulseSourceWatch::IsWatching() const { return m_impl != nullptr; }
