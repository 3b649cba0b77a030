// Device lists, default devices, volumes and mute over one connection the
// process shares and keeps.
#include "platform/sys/pulse/pulse.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#include "platform/sys/pulse/pulse_connection.h"

namespace {

// Turns asynchronous requests to the sound server into calls that block until the reply is in. A
// public function hands a lambda to RunShared, which takes the process-wide mutex, obtains the
// shared connection and runs the lambda with the loop lock held. The lambda starts an operation
// and passes it to Run, which sleeps while callbacks on the loop thread fill a state struct on the
// caller's stack and signal. The mutex is not recursive, so a query must not call a function that
// itself goes through RunShared. The connection class, which the streams use as well, is
// implemented here too.
void CopyText(char* out, size_t size, const char* text) {
  if (size == 0) return;
  if (!text) text = "";
  size_t n = strlen(text);
  // Too long a text is cut to leave room for the terminator: 300 bytes into a 260-byte field keep
  // 259.
  if (n >= size) n = size - 1;
  memcpy(out, text, n);
  out[n] = 0;
}

// Either property is enough. A form factor other than "internal" does not settle it, the bus is
// still looked at: a "headphone" on "usb" gives false, a "headphone" on "pci" gives true. No
// property list, or neither property set, gives false.
bool IsBuiltIn(pa_proplist* props) {
  if (!props) return false;
  const char* formFactor = pa_proplist_gets(props, PA_PROP_DEVICE_FORM_FACTOR);
  if (formFactor && strcmp(formFactor, "internal") == 0) return true;
  const char* bus = pa_proplist_gets(props, PA_PROP_DEVICE_BUS);
  return bus && (strcmp(bus, "pci") == 0 || strcmp(bus, "platform") == 0);
}

void FillInfo(LPulseDeviceInfo& info, uint32_t index, const char* name, const char* description,
              const pa_sample_spec& spec, const pa_channel_map& map, pa_proplist* props) {
  info.index = index;
  CopyText(info.name, sizeof info.name, name);
  CopyText(info.description, sizeof info.description, description);
  info.channels = spec.channels;
  info.rate = static_cast<int>(spec.rate);
  info.isBuiltIn = IsBuiltIn(props);
  // The map has its own channel count, so the loop is bound by that and by the array size, not by
  // info.channels. Entries past the bound keep their zeroed defaults.
  for (int c = 0; c < static_cast<int>(map.channels) && c < kLPulseMaxChannels; c++) {
    info.positions[c] = map.map[c];
    CopyText(info.channelNames[c], sizeof info.channelNames[c], pa_channel_position_to_pretty_string(map.map[c]));
  }
}

// Lives on the stack of ListDevices, which is sound because Run does not return while the
// operation is still running on a good connection.
struct ListState {
  LPulseConnection* connection;
  std::vector<LPulseDeviceInfo>* out;
  bool failed = false;
};

// Called once per sink with eol 0, then once more with no sink: eol is positive at the end of the
// list and negative on an error. Only that last call signals, so the waiting thread is not woken
// for each entry. Entries received before an error stay in the list.
void SinkListCallback(pa_context*, const pa_sink_info* sink, int eol, void* user) {
  ListState* state = static_cast<ListState*>(user);
  if (eol < 0) state->failed = true;
  if (eol == 0 && sink) {
    LPulseDeviceInfo info;
    FillInfo(info, sink->index, sink->name, sink->description, sink->sample_spec, sink->channel_map,
             sink->proplist);
    state->out->push_back(info);
  }
  if (eol != 0) state->connection->Signal();
}

void SourceListCallback(pa_context*, const pa_source_info* source, int eol, void* user) {
  ListState* state = static_cast<ListState*>(user);
  if (eol < 0) state->failed = true;
  if (eol == 0 && source) {
    LPulseDeviceInfo info;
    FillInfo(info, source->index, source->name, source->description, source->sample_spec,
             source->channel_map, source->proplist);
    // A source that monitors no sink carries PA_INVALID_INDEX here; any other value is the index
    // of the sink it loops back.
    info.isMonitor = source->monitor_of_sink != PA_INVALID_INDEX;
    state->out->push_back(info);
  }
  if (eol != 0) state->connection->Signal();
}

struct ServerState {
  LPulseConnection* connection;
  char sink[kLPulseNameSize] = {};
  char source[kLPulseNameSize] = {};
  bool done = false;
};

// A null info means the request failed: done stays false, but the signal is still sent, or the
// waiting thread would sleep on.
void ServerInfoCallback(pa_context*, const pa_server_info* info, void* user) {
  ServerState* state = static_cast<ServerState*>(user);
  if (info) {
    CopyText(state->sink, sizeof state->sink, info->default_sink_name);
    CopyText(state->source, sizeof state->source, info->default_source_name);
    state->done = true;
  }
  state->connection->Signal();
}

bool RunShared(const std::function<bool(LPulseConnection&)>& query);

// The state is reset inside the query because RunShared may run it twice; the second run must not
// see names or the done flag of the first. The connection pointer is set after the reset, which
// overwrites it, and can differ between the two runs.
bool GetServerInfo(ServerState& state) {
  return RunShared([&](LPulseConnection& connection) {
    state = ServerState();
    state.connection = &connection;
    return connection.Run(pa_context_get_server_info(connection.GetContext(), ServerInfoCallback, &state)) &&
           state.done;
  });
}

struct SinkState {
  LPulseConnection* connection;
  bool found = false;
  pa_cvolume volume{};
  bool mute = false;
};

// A lookup by name uses the list protocol too: one call with the sink, then a closing call with
// eol set. For an unknown name only the closing call comes, with a negative eol, so found stays
// false and ReadSink fails.
void SinkInfoCallback(pa_context*, const pa_sink_info* sink, int eol, void* user) {
  SinkState* state = static_cast<SinkState*>(user);
  if (eol == 0 && sink) {
    state->found = true;
    state->volume = sink->volume;
    state->mute = sink->mute != 0;
  }
  if (eol != 0) state->connection->Signal();
}

// Shared by the calls whose reply is just yes or no. Run reports only that the reply came, so
// callers must also test result.success.
void SuccessCallback(pa_context*, int success, void* user) {
  LPulseResult* result = static_cast<LPulseResult*>(user);
  result->success = success != 0;
  result->connection->Signal();
}

// Reads the sink; the lock must be held.
bool ReadSink(LPulseConnection& connection, const char* name, SinkState& state) {
  if (!name || !*name) return false;
  state.connection = &connection;
  return connection.Run(pa_context_get_sink_info_by_name(connection.GetContext(), name, SinkInfoCallback, &state)) &&
         state.found;
}

// Scales so that 1.0 becomes PA_VOLUME_NORM (65536), rounded to the nearest step: 0.3 gives
// 19660.8, plus 0.5 and floored 19661. The negated test sends NaN to muted along with zero and
// negative values. The upper limit is applied while the value is still a double, since converting
// one that does not fit the integer type is undefined.
pa_volume_t VolumeFromFraction(double fraction) {
  if (!(fraction > 0)) return PA_VOLUME_MUTED;
  double v = std::floor(fraction * PA_VOLUME_NORM + 0.5);
  if (v > PA_VOLUME_MAX) v = PA_VOLUME_MAX;
  return static_cast<pa_volume_t>(v);
}

bool WriteSinkVolume(LPulseConnection& connection, const char* name, const pa_cvolume& volume) {
  LPulseResult result{&connection};
  return connection.Run(pa_context_set_sink_volume_by_name(connection.GetContext(), name, &volume,
                                                           SuccessCallback, &result)) &&
         result.success;
}

// The connection every query of this process goes through: made at the
// first query and kept, so that a start that asks several questions (the
// default input, its channels, the outputs' volumes) connects once. A
// connection the server dropped, a server named differently since
// (PULSE_SERVER changed) or a forked child's copy is replaced by a fresh one.
struct SharedConnection {
  LPulseConnection* connection = nullptr;
  std::string server;
  pid_t owner = 0;
};

std::mutex& SharedLock() {
  static std::mutex lock;
  return lock;
}

SharedConnection& Shared() {
  // Never destroyed: its loop thread may still run while the process exits.
  static SharedConnection* shared = new SharedConnection;
  return *shared;
}

// Joins the variables that decide which server a client finds, as a key to compare with the one
// stored at connect time. The line break after each keeps neighbouring values from running
// together, so moving text from one variable to the next still changes the key. Unset and empty
// count as the same.
std::string ServerAddress() {
  std::string address;
  for (const char* name : {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_RUNTIME_DIR"}) {
    const char* value = getenv(name);
    address += value ? value : "";
    address += '\n';
  }
  return address;
}

// The shared connection, connected; null when the server cannot be reached.
// Called with the shared lock held.
LPulseConnection* ConnectShared(bool fresh) {
  SharedConnection& shared = Shared();
  const std::string server = ServerAddress();
  if (shared.connection && shared.owner != getpid()) {
    // A forked child's copy: its loop thread is the parent's; left alone.
    shared.connection = nullptr;
  }
  if (shared.connection && (fresh || shared.server != server || !shared.connection->IsGood())) {
    // The destructor takes the loop lock and then stops the thread, so the caller must not hold
    // the loop lock here.
    delete shared.connection;
    shared.connection = nullptr;
  }
  if (shared.connection) return shared.connection;
  auto* connection = new LPulseConnection;
  if (!connection->Connect()) {
    delete connection;
    return nullptr;
  }
  // Stored only after a successful connect, so a failed attempt leaves no half-made connection
  // behind and the next query tries again.
  shared.connection = connection;
  shared.server = server;
  shared.owner = getpid();
  return connection;
}

// Runs the query on the shared connection with its loop locked. A query
// that fails because the connection went bad meanwhile (the server
// restarted) runs once more on a fresh connection.
bool RunShared(const std::function<bool(LPulseConnection&)>& query) {
  // Held for the whole query, so queries from different threads run one after another. The order
  // is always this mutex first, then the loop lock.
  std::lock_guard<std::mutex> guard(SharedLock());
  for (bool fresh : {false, true}) {
    LPulseConnection* connection = ConnectShared(fresh);
    if (!connection) return false;
    bool good = false;
    {
      // The inner block ends the loop lock before the next round, where ConnectShared deletes this
      // connection. The health of the connection is therefore read into good while the lock is
      // still held.
      LPulseLock lock(*connection);
      if (query(*connection)) return true;
      good = connection->IsGood();
    }
    // On a healthy connection the failure is the server's answer, such as an unknown sink, and
    // asking again would not change it. Only a broken connection leads to the second round, so a
    // query can run twice and has to reset its outputs at its start.
    if (good) return false;
  }
  return false;
}

}  // namespace

// ---- connection ----

static void ContextStateCallback(pa_context*, void* user) {
  static_cast<LPulseConnection*>(user)->Signal();
}

LPulseConnection::~LPulseConnection() { Disconnect(); }

bool LPulseConnection::Connect() {
  Disconnect();
  m_loop = pa_threaded_mainloop_new();
  if (!m_loop) return false;
  m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Movra");
  if (!m_context) {
    Disconnect();
    return false;
  }
  // Set before connecting so that no state change goes unnoticed; each one wakes the wait below.
  pa_context_set_state_callback(m_context, ContextStateCallback, this);
  // A null server name leaves the choice to the client configuration, and NOAUTOSPAWN makes the
  // call fail rather than launch a server. The context is set up without the lock because the loop
  // thread starts only afterwards.
  if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(m_loop) < 0) {
    Disconnect();
    return false;
  }
  // The lock is held from reading the state until the wait, which releases it while sleeping. A
  // change can thus not slip in between the two and leave this thread asleep.
  pa_threaded_mainloop_lock(m_loop);
  for (;;) {
    pa_context_state_t state = pa_context_get_state(m_context);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      // Disconnect stops the loop thread, which needs the lock to finish, so it is released first.
      pa_threaded_mainloop_unlock(m_loop);
      Disconnect();
      return false;
    }
    pa_threaded_mainloop_wait(m_loop);
  }
  pa_threaded_mainloop_unlock(m_loop);
  return true;
}

void LPulseConnection::Disconnect() {
  if (m_loop) {
    pa_threaded_mainloop_lock(m_loop);
    if (m_context) {
      // Cleared first, because disconnecting changes the state and would otherwise call back into
      // an object being torn down.
      pa_context_set_state_callback(m_context, nullptr, nullptr);
      pa_context_disconnect(m_context);
      pa_context_unref(m_context);
      m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_loop);
    // Stopping waits for the loop thread to end and must be done with the lock released; only then
    // may the loop be freed.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
  } else if (m_context) {
    pa_context_unref(m_context);
    m_context = nullptr;
  }
}

void LPulseConnection::Lock() { pa_threaded_mainloop_lock(m_loop); }
void LPulseConnection::Unlock() { pa_threaded_mainloop_unlock(m_loop); }
void LPulseConnection::Signal() { pa_threaded_mainloop_signal(m_loop, 0); }
void LPulseConnection::Wait() { pa_threaded_mainloop_wait(m_loop); }
bool LPulseConnection::IsInLoopThread() const { return m_loop && pa_threaded_mainloop_in_thread(m_loop); }
bool LPulseConnection::IsGood() const {
  return m_context && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context));
}

// A null operation means the request could not be sent. The state is checked again after each
// wake, since a signal may belong to something else; a context failure signals too, through
// ContextStateCallback, so a lost server ends the wait. The reference is released on both
// outcomes.
bool LPulseConnection::Run(pa_operation* operation) {
  if (!operation) return false;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && IsGood()) Wait();
  bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  return done;
}

// ---- lists and defaults ----

static bool ListDevices(std::vector<LPulseDeviceInfo>& out, bool sinks) {
  return RunShared([&](LPulseConnection& connection) {
    // Cleared per run, so a repeat on a fresh connection does not list devices twice.
    out.clear();
    ListState state{&connection, &out};
    pa_operation* operation = sinks
        ? pa_context_get_sink_info_list(connection.GetContext(), SinkListCallback, &state)
        : pa_context_get_source_info_list(connection.GetContext(), SourceListCallback, &state);
    return connection.Run(operation) && !state.failed;
  });
}

bool LPulseListSinks(std::vector<LPulseDeviceInfo>& out) { return ListDevices(out, true); }
bool LPulseListSources(std::vector<LPulseDeviceInfo>& out) { return ListDevices(out, false); }

bool LPulseGetDefaultSink(char* name, size_t size) {
  // Emptied up front so that each failing path leaves an empty text.
  CopyText(name, size, "");
  ServerState state;
  if (!GetServerInfo(state) || !state.sink[0]) return false;
  CopyText(name, size, state.sink);
  return true;
}

bool LPulseGetDefaultSource(char* name, size_t size) {
  CopyText(name, size, "");
  ServerState state;
  if (!GetServerInfo(state) || !state.source[0]) return false;
  CopyText(name, size, state.source);
  return true;
}

bool LPulseSetDefaultSink(const char* name) {
  if (!name || !*name) return false;
  return RunShared([&](LPulseConnection& connection) {
    LPulseResult result{&connection};
    return connection.Run(pa_context_set_default_sink(connection.GetContext(), name, SuccessCallback, &result)) &&
           result.success;
  });
}

// ---- volume and mute ----

bool LPulseGetSinkVolume(const char* name, std::vector<double>& channels) {
  return RunShared([&](LPulseConnection& connection) {
    // Cleared before the sink is read, so a failed call leaves the list empty, not with the levels
    // of an earlier call.
    channels.clear();
    SinkState state;
    if (!ReadSink(connection, name, state)) return false;
    for (int c = 0; c < state.volume.channels; c++)
      channels.push_back(static_cast<double>(state.volume.values[c]) / PA_VOLUME_NORM);
    return true;
  });
}

bool LPulseSetSinkVolumeAll(const char* name, double fraction) {
  return RunShared([&](LPulseConnection& connection) {
    // The sink is read first only for its channel count, which the volume to be written has to
    // carry.
    SinkState state;
    if (!ReadSink(connection, name, state)) return false;
    pa_cvolume volume;
    pa_cvolume_set(&volume, state.volume.channels, VolumeFromFraction(fraction));
    return WriteSinkVolume(connection, name, volume);
  });
}

bool LPulseSetSinkVolumeChannels(const char* name, const int* channelIndexes, const double* fractions,
                                 int count) {
  return RunShared([&](LPulseConnection& connection) {
    SinkState state;
    if (!ReadSink(connection, name, state)) return false;
    // Starts from the current volume so that channels not named keep their level. On a stereo
    // sink, indexes {0, 5} with fractions {0.5, 1.0} set channel 0 to 32768, skip 5 and leave
    // channel 1 alone. If an index appears twice, the later fraction wins.
    pa_cvolume volume = state.volume;
    bool any = false;
    for (int i = 0; i < count; i++) {
      if (channelIndexes[i] < 0 || channelIndexes[i] >= volume.channels) continue;
      volume.values[channelIndexes[i]] = VolumeFromFraction(fractions[i]);
      any = true;
    }
    // With no usable index nothing is written and the call fails.
    return any && WriteSinkVolume(connection, name, volume);
  });
}

bool LPulseSetSinkMute(const char* name, bool mute) {
  if (!name || !*name) return false;
  return RunShared([&](LPulseConnection& connection) {
    LPulseResult result{&connection};
    return connection.Run(pa_context_set_sink_mute_by_name(connection.GetContext(), name, mute ? 1 : 0,
                                                           SuccessCallback, &result)) &&
           result.success;
  });
}

// On failure *mute is left as it was.
bool LPulseGetSinkMute(const char* name, bool* mute) {
  return RunShared([&](LPulseConnection& connection) {
    SinkState state;
    if (!ReadSink(connection, name, state)) return false;
    *mute = state.mute;
    return true;
  });
}

// ---- modules ----

namespace {

struct ModuleState {
  LPulseConnection* connection;
  uint32_t index = PA_INVALID_INDEX;
};

void ModuleIndexCallback(pa_context*, uint32_t index, void* user) {
  ModuleState* state = static_cast<ModuleState*>(user);
  state->index = index;
  state->connection->Signal();
}

}  // namespace

int64_t LPulseLoadModule(const char* name, const char* arguments) {
  if (!name || !*name) return -1;
  // Wider than the server's 32-bit index, so -1 cannot collide with a real one.
  int64_t loaded = -1;
  RunShared([&](LPulseConnection& connection) {
    ModuleState state{&connection};
    if (!connection.Run(pa_context_load_module(connection.GetContext(), name, arguments ? arguments : "",
                                               ModuleIndexCallback, &state)) ||
        state.index == PA_INVALID_INDEX)
      return false;
    loaded = state.index;
    return true;
  });
  return loaded;
}

bool LPulseUnloadModule(int64_t index) {
  // Rejects the -1 of a failed load, and PA_INVALID_INDEX and above, before the value is narrowed
  // to 32 bits.
  if (index < 0 || index >= PA_INVALID_INDEX) return false;
  return RunShared([&](LPulseConnection& connection) {
    LPulseResult result{&connection};
    return connection.Run(pa_context_unload_module(connection.GetContext(), static_cast<uint32_t>(index),
                                                   SuccessCallback, &result)) &&
           result.success;
  });
}
