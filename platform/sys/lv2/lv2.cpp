/*
 * Hosts LV2 plug-ins through lilv. One process-wide World holds the loaded plug-in data and the
 * table that turns URIs into numeric ids; listing, lookup, opening and state work take its lock,
 * while Run, Reset and the control accessors do not. Open instantiates a plug-in and connects its
 * ports to buffers the instance owns. Run then points the audio ports at the caller's buffers,
 * writes MIDI events into the atom inputs, runs the block and delivers the worker's responses.
 * State texts are checked before lilv parses them, and control values pass between lilv and the
 * instance through two callbacks.
 */
#include "platform/sys/lv2/lv2.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <sord/sord.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace {

// The plug-in world: loaded once, kept for the life of the process. lilv's
// world is not safe across threads, so every use takes the lock; running an
// instance does not.
struct World {
  std::mutex lock;
  LilvWorld* world = nullptr;
  std::unordered_map<std::string, LV2_URID> ids;
  // Unmap returns pointers into these strings that outlast its lock, so entries are added and
  // never removed. A vector would relocate its string objects on growth, and a short text stored
  // inside one would move along.
  std::deque<std::string> uris;  // id - 1 -> URI; a deque keeps each text where it is
  LV2_URID_Map map{};
  LV2_URID_Unmap unmap{};
  LV2_Feature mapFeature{LV2_URID__map, &map};
  LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};
  // LV2 wants the feature list closed by a null pointer. The entries point at members of this same
  // object, so a World has to stay at one address.
  const LV2_Feature* features[3] = {&mapFeature, &unmapFeature, nullptr};
  LilvNode* inputPort = nullptr;
  LilvNode* outputPort = nullptr;
  LilvNode* audioPort = nullptr;
  LilvNode* controlPort = nullptr;
  LilvNode* atomPort = nullptr;
  LilvNode* presetClass = nullptr;
  LilvNode* label = nullptr;

  World() {
    map.handle = this;
    map.map = [](LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID {
      return static_cast<World*>(handle)->Map(uri);
    };
    unmap.handle = this;
    unmap.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID id) -> const char* {
      World* w = static_cast<World*>(handle);
      std::lock_guard<std::mutex> guard(w->mapLock);
      // Ids out of range, 0 included, give null: with two URIs mapped, 1 and 2 answer and 3 does
      // not.
      return id >= 1 && id <= w->uris.size() ? w->uris[id - 1].c_str() : nullptr;
    };
    world = lilv_world_new();
    lilv_world_load_all(world);
    inputPort = lilv_new_uri(world, LV2_CORE__InputPort);
    outputPort = lilv_new_uri(world, LV2_CORE__OutputPort);
    audioPort = lilv_new_uri(world, LV2_CORE__AudioPort);
    controlPort = lilv_new_uri(world, LV2_CORE__ControlPort);
    atomPort = lilv_new_uri(world, LV2_ATOM__AtomPort);
    presetClass = lilv_new_uri(world, LV2_PRESETS__Preset);
    label = lilv_new_uri(world, "http://www.w3.org/2000/01/rdf-schema#label");
  }

  // Map is also called by plug-ins from their own threads: it takes a lock
  // of its own around the table.
  LV2_URID Map(const char* uri) {
    std::lock_guard<std::mutex> guard(mapLock);
    auto found = ids.find(uri);
    if (found != ids.end()) return found->second;
    // The text goes in first, so the new size is the id: an empty table gives its first URI id 1.
    uris.emplace_back(uri);
    LV2_URID id = static_cast<LV2_URID>(uris.size());
    ids.emplace(uri, id);
    return id;
  }

  // Separate from lock because Open holds lock while a plug-in instantiates, and the plug-in may
  // map URIs at that moment: with a single non-recursive mutex the thread would wait for itself.
  // The order is lock first, then mapLock.
  std::mutex mapLock;
};

// The first call builds the World and so bears the wait for lilv to load the installed plug-ins'
// data; other threads calling meanwhile wait for that one construction.
World& GetWorld() {
  // Never destroyed: instances may outlive static destruction order.
  static World* world = new World;
  return *world;
}

// Takes ownership of the node: the text is copied out before the node holding it is freed. A null
// node gives an empty string. Not for nodes that lilv merely lends.
std::string NodeText(LilvNode* node) {
  std::string text = node ? lilv_node_as_string(node) : "";
  if (node) lilv_node_free(node);
  return text;
}

// The caller holds w.lock. The plug-in returned belongs to the world, so it is not freed here or
// by callers.
const LilvPlugin* FindLocked(World& w, const char* uri) {
  LilvNode* node = lilv_new_uri(w.world, uri);
  if (!node) return nullptr;
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w.world), node);
  lilv_node_free(node);
  return plugin;
}

// Ownership differs between these getters: the plug-in's URI and class URI are lent by lilv and
// read in place, while the name and author are new nodes that NodeText frees.
LLV2PluginEntry EntryOf(const LilvPlugin* plugin) {
  LLV2PluginEntry entry;
  entry.uri = lilv_node_as_uri(lilv_plugin_get_uri(plugin));
  entry.name = NodeText(lilv_plugin_get_name(plugin));
  entry.maker = NodeText(lilv_plugin_get_author_name(plugin));
  const LilvNode* classUri = lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin));
  entry.instrument = classUri && strcmp(lilv_node_as_uri(classUri), LV2_CORE__InstrumentPlugin) == 0;
  return entry;
}

// Takes ownership of the node, as NodeText does. A missing node, or one that is neither float nor
// integer, gives the fallback.
float NumberOf(LilvNode* node, float fallback) {
  float value = node && (lilv_node_is_float(node) || lilv_node_is_int(node)) ? lilv_node_as_float(node) : fallback;
  if (node) lilv_node_free(node);
  return value;
}

}  // namespace

std::vector<LLV2PluginEntry> LLV2ListPlugins() {
  World& w = GetWorld();
  std::lock_guard<std::mutex> guard(w.lock);
  std::vector<LLV2PluginEntry> out;
  const LilvPlugins* plugins = lilv_world_get_all_plugins(w.world);
  LILV_FOREACH(plugins, i, plugins) out.push_back(EntryOf(lilv_plugins_get(plugins, i)));
  // Sorting makes the order independent of how lilv enumerates its collection.
  std::sort(out.begin(), out.end(), [](const LLV2PluginEntry& a, const LLV2PluginEntry& b) { return a.uri < b.uri; });
  return out;
}

bool LLV2FindPlugin(const char* uri, LLV2PluginEntry* out) {
  if (!uri || !*uri) return false;
  World& w = GetWorld();
  std::lock_guard<std::mutex> guard(w.lock);
  const LilvPlugin* plugin = FindLocked(w, uri);
  if (!plugin) return false;
  // A null out turns the call into a plain test for presence.
  if (out) *out = EntryOf(plugin);
  return true;
}

namespace {

// Whether every IRI written out in a Turtle text (<...>, outside strings
// and comments) is absolute: a scheme and its colon. The Turtle reader
// loses memory over a relative one when there is no base to resolve it
// against, as in every text here.
bool HasOnlyAbsoluteIris(const std::string& text) {
  const size_t n = text.size();
  // Each branch leaves i on the last character of what it skipped, since the loop's own increment
  // steps past it.
  for (size_t i = 0; i < n; i++) {
    const char c = text[i];
    if (c == '#') {
      while (i < n && text[i] != '\n' && text[i] != '\r') i++;
    } else if (c == '"' || c == '\'') {
      // Three equal quotes open a long string, in which a lone quote is ordinary text. An empty
      // short string followed by a space fails this test and closes at its second quote.
      const bool isLong = text.compare(i, 3, std::string(3, c)) == 0;
      i += isLong ? 3 : 1;
      for (; i < n; i++) {
        if (text[i] == '\\') {
          // Skips the escaped character as well, so an escaped quote does not end the string.
          i++;
        } else if (isLong ? text.compare(i, 3, std::string(3, c)) == 0 : text[i] == c) {
          if (isLong) i += 2;
          break;
        }
      }
    } else if (c == '<') {
      // The scheme is a letter, then letters, digits, plus, minus or dot, up to a colon. With
      // urn:a the scan stops at the colon and the IRI passes; with http//x it stops at the slash,
      // and an empty IRI has no first letter, so both are refused.
      size_t k = i + 1;
      if (k >= n || !isalpha(static_cast<unsigned char>(text[k]))) return false;
      while (k < n &&
             (isalnum(static_cast<unsigned char>(text[k])) || text[k] == '+' || text[k] == '-' || text[k] == '.'))
        k++;
      if (k >= n || text[k] != ':') return false;
      while (k < n && text[k] != '>') k++;
      i = k;
    }
  }
  return true;
}

// Whether a state text has a subject typed as a preset. lilv reads a state
// from the first such subject and, for a text without one, dereferences
// nothing: every text is checked here first, parsed the way lilv parses it
// (Turtle, with the prefixes lilv declares), once its IRIs are known to be
// absolute.
bool HasPresetSubject(const std::string& text) {
  if (!HasOnlyAbsoluteIris(text)) return false;
  // A sord world of its own keeps this trial parse out of the shared plug-in world.
  SordWorld* world = sord_world_new();
  SerdNode base = SERD_NODE_NULL;
  SerdEnv* env = serd_env_new(&base);
  const char* prefixes[][2] = {{"atom", "http://lv2plug.in/ns/ext/atom#"},
                               {"lv2", "http://lv2plug.in/ns/lv2core#"},
                               {"pset", "http://lv2plug.in/ns/ext/presets#"},
                               {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
                               {"rdfs", "http://www.w3.org/2000/01/rdf-schema#"},
                               {"state", "http://lv2plug.in/ns/ext/state#"},
                               {"xsd", "http://www.w3.org/2001/XMLSchema#"}};
  for (const auto& prefix : prefixes)
    serd_env_set_prefix_from_strings(env, reinterpret_cast<const uint8_t*>(prefix[0]),
                                     reinterpret_cast<const uint8_t*>(prefix[1]));
  // The second index, ordered by object, predicate and subject, serves the lookup below, where the
  // subject is the unknown.
  SordModel* model = sord_new(world, SORD_SPO | SORD_OPS, false);
  SerdReader* reader = sord_new_reader(model, env, SERD_TURTLE, nullptr);
  serd_reader_read_string(reader, reinterpret_cast<const uint8_t*>(text.c_str()));
  SordNode* type =
      sord_new_uri(world, reinterpret_cast<const uint8_t*>("http://www.w3.org/1999/02/22-rdf-syntax-ns#type"));
  SordNode* preset = sord_new_uri(world, reinterpret_cast<const uint8_t*>(LV2_PRESETS__Preset));
  SordNode* subject = sord_get(model, nullptr, type, preset, nullptr);
  const bool found = subject != nullptr;
  // sord_get hands over a reference, so the subject is freed like the two nodes made here. The
  // world goes last because the nodes and the model belong to it.
  sord_node_free(world, subject);
  sord_node_free(world, preset);
  sord_node_free(world, type);
  serd_reader_free(reader);
  sord_free(model);
  serd_env_free(env);
  sord_world_free(world);
  return found;
}

// The state of a text, or null when it does not parse as one.
LilvState* ParseState(World& w, const std::string& text) {
  // The caller holds w.lock and frees the result with lilv_state_free.
  if (text.empty() || !HasPresetSubject(text)) return nullptr;
  return lilv_state_new_from_string(w.world, &w.map, text.c_str());
}

// The URI of the plug-in a state applies to; null when the state names
// it by something else (a literal, a blank node) or not at all.
const char* StatePluginUri(const LilvState* state) {
  // The text returned belongs to the state and is gone once the state is freed.
  const LilvNode* uri = lilv_state_get_plugin_uri(state);
  return uri && lilv_node_is_uri(uri) ? lilv_node_as_uri(uri) : nullptr;
}

}  // namespace

std::string LLV2StatePluginUri(const std::string& state) {
  World& w = GetWorld();
  std::lock_guard<std::mutex> guard(w.lock);
  LilvState* parsed = ParseState(w, state);
  if (!parsed) return {};
  const char* uri = StatePluginUri(parsed);
  // Copied before the state is freed, since uri points into it.
  std::string text = uri ? uri : "";
  lilv_state_free(parsed);
  return text;
}

// Holds what the plug-in keeps pointers to: port buffers, the schedule and the feature list. It
// sits on the heap, so those addresses hold until Close replaces it; the connected vectors must
// not be resized while the instance is open.
struct LLV2Instance::Impl {
  const LilvPlugin* plugin = nullptr;
  LilvInstance* instance = nullptr;
  bool active = false;
  // Indexed by port number, leaving the slots of other ports unused, so the size is settled before
  // an address is given out.
  std::vector<float> controlOutputs;               // values the plug-in reports
  std::vector<std::vector<uint64_t>> atomBuffers;  // one per atom port, 8-byte aligned
  std::vector<bool> atomIsInput;
  // Parallel to atomBuffers and atomIsInput: entry i of each describes the same port.
  std::vector<uint32_t> atomPorts;
  std::vector<float> scratch;  // inputs without a buffer read this silence
  std::vector<float> discard;  // outputs without a buffer write here
  std::vector<std::string> presetUris;
  LV2_URID sequenceType = 0, chunkType = 0, midiType = 0;
  // Work a plug-in schedules is done at once, on the thread that runs it
  // (rendering here is never real time); the responses are handed back
  // after the run, from a buffer made at instantiation.
  const LV2_Worker_Interface* worker = nullptr;
  LV2_Worker_Schedule schedule{};
  LV2_Feature scheduleFeature{LV2_WORKER__schedule, &schedule};
  const LV2_Feature* features[4] = {};
  std::vector<uint8_t> responses;
  // Bytes in use, as packed records of a 4-byte size followed by its data.
  size_t responseBytes = 0;
};

namespace {

LV2_Worker_Status Respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
  auto* impl = static_cast<LLV2Instance::Impl*>(handle);
  // The subtraction cannot wrap, as responseBytes never passes the buffer's size. A 12-byte
  // response needs 16 bytes, so 4096 of them fill the 65536 and the next is refused.
  if (sizeof(uint32_t) + size > impl->responses.size() - impl->responseBytes) return LV2_WORKER_ERR_NO_SPACE;
  // Copied with memcpy because records are not aligned: after a first response of 5 bytes the next
  // size sits at offset 9.
  memcpy(&impl->responses[impl->responseBytes], &size, sizeof(size));
  memcpy(&impl->responses[impl->responseBytes + sizeof(size)], data, size);
  impl->responseBytes += sizeof(size) + size;
  return LV2_WORKER_SUCCESS;
}

// Runs the plug-in's work function inside the very call that schedules it, with Respond collecting
// the answers. The request is refused until Open has stored the worker and the instance, and for
// plug-ins without a worker interface.
LV2_Worker_Status ScheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
  auto* impl = static_cast<LLV2Instance::Impl*>(handle);
  if (!impl->worker || !impl->worker->work || !impl->instance) return LV2_WORKER_ERR_UNKNOWN;
  return impl->worker->work(lilv_instance_get_handle(impl->instance), Respond, impl, size, data);
}

// Hands the responses of the work done during a run back to the plug-in.
void DeliverResponses(LLV2Instance::Impl& impl) {
  if (!impl.worker) return;
  LV2_Handle handle = lilv_instance_get_handle(impl.instance);
  // responseBytes is read again on each pass, so if work_response schedules more work, the
  // responses that adds are delivered in this same loop.
  for (size_t at = 0; at + sizeof(uint32_t) <= impl.responseBytes;) {
    uint32_t size;
    memcpy(&size, &impl.responses[at], sizeof(size));
    if (impl.worker->work_response) impl.worker->work_response(handle, size, &impl.responses[at + sizeof(size)]);
    at += sizeof(size) + size;
  }
  impl.responseBytes = 0;
  // Called after a run even when no response was waiting.
  if (impl.worker->end_run) impl.worker->end_run(handle);
}

}  // namespace

// m_impl is never null, here or after Close, so the other methods look at m_impl->instance without
// checking the pointer.
LLV2Instance::LLV2Instance() : m_impl(new Impl) {}
LLV2Instance::~LLV2Instance() { Close(); }

bool LLV2Instance::IsOpen() const { return m_impl->instance != nullptr; }

// The plug-in is freed before the buffers and control values its ports point at. On a closed
// instance this merely renews the empty state, so Open and the destructor call it unconditionally.
void LLV2Instance::Close() {
  if (m_impl->instance) {
    if (m_impl->active) lilv_instance_deactivate(m_impl->instance);
    lilv_instance_free(m_impl->instance);
  }
  m_impl.reset(new Impl);
  m_uri.clear();
  m_audioIn.clear();
  m_audioOut.clear();
  m_controls.clear();
  m_controlValues.clear();
  m_presetNames.clear();
}

bool LLV2Instance::Open(const char* uri, double rate) {
  // Whatever was open goes first, so a failed Open leaves the instance closed rather than on its
  // former plug-in.
  Close();
  World& w = GetWorld();
  std::lock_guard<std::mutex> guard(w.lock);
  const LilvPlugin* plugin = uri ? FindLocked(w, uri) : nullptr;
  if (!plugin) return false;
  Impl& impl = *m_impl;
  // The plug-in passes this handle back to ScheduleWork, long after Open has returned, which is
  // why the schedule lives in Impl and not on the stack.
  impl.schedule.handle = &impl;
  impl.schedule.schedule_work = ScheduleWork;
  impl.features[0] = w.features[0];
  impl.features[1] = w.features[1];
  // The fourth entry is still null from its initialiser and ends the list.
  impl.features[2] = &impl.scheduleFeature;
  impl.responses.assign(64 << 10, 0);
  LilvInstance* instance = lilv_plugin_instantiate(plugin, rate, impl.features);
  if (!instance) return false;
  impl.worker =
      static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance, LV2_WORKER__interface));
  impl.plugin = plugin;
  impl.instance = instance;
  m_uri = uri;
  m_rate = rate;
  impl.scratch.assign(kMaxBlockFrames, 0.0f);
  impl.discard.assign(kMaxBlockFrames, 0.0f);
  const uint32_t ports = lilv_plugin_get_num_ports(plugin);
  impl.controlOutputs.assign(ports, 0.0f);
  // The values live in m_controlValues: reserve so that their addresses hold.
  m_controlValues.reserve(ports);
  impl.sequenceType = w.Map(LV2_ATOM__Sequence);
  impl.chunkType = w.Map(LV2_ATOM__Chunk);
  impl.midiType = w.Map(LV2_MIDI__MidiEvent);
  for (uint32_t i = 0; i < ports; i++) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
    bool input = lilv_port_is_a(plugin, port, w.inputPort);
    if (lilv_port_is_a(plugin, port, w.audioPort)) {
      (input ? m_audioIn : m_audioOut).push_back(i);
      // Holds the port until Run connects the caller's buffers. Inputs share scratch and outputs
      // share discard.
      lilv_instance_connect_port(instance, i, input ? impl.scratch.data() : impl.discard.data());
    } else if (lilv_port_is_a(plugin, port, w.controlPort)) {
      if (!input) {
        lilv_instance_connect_port(instance, i, &impl.controlOutputs[i]);
        continue;
      }
      // lilv hands these nodes over, or leaves them null where the port states no value; NumberOf
      // copes with both and frees them.
      LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
      lilv_port_get_range(plugin, port, &def, &min, &max);
      LLV2ControlPort control;
      control.index = i;
      // The symbol is lent by the port and so not freed, unlike the name, which NodeText takes
      // over.
      control.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
      control.name = NodeText(lilv_port_get_name(plugin, port));
      control.minimum = NumberOf(min, 0.0f);
      control.maximum = NumberOf(max, 1.0f);
      // Needs the minimum set first: a port that states a minimum of -20 and no default starts at
      // -20.
      control.defaultValue = NumberOf(def, control.minimum);
      m_controls.push_back(control);
      m_controlValues.push_back(control.defaultValue);
      // The plug-in reads this slot directly from now on. At most one value is pushed per port, so
      // the reservation above suffices.
      lilv_instance_connect_port(instance, i, &m_controlValues.back());
    } else if (lilv_port_is_a(plugin, port, w.atomPort)) {
      impl.atomPorts.push_back(i);
      impl.atomIsInput.push_back(input);
      // 4096 words of 8 bytes, 32768 bytes in all. When the outer vector grows, the inner ones are
      // moved with their storage, so addresses already connected still hold.
      impl.atomBuffers.emplace_back(kMaxBlockFrames / 2, 0);
      lilv_instance_connect_port(instance, i, impl.atomBuffers.back().data());
    } else {
      // Ports of other kinds get a full block's buffer too, so that none stays unconnected.
      lilv_instance_connect_port(instance, i, input ? impl.scratch.data() : impl.discard.data());
    }
  }
  // Factory presets.
  LilvNodes* presets = lilv_plugin_get_related(plugin, w.presetClass);
  LILV_FOREACH(nodes, p, presets) {
    const LilvNode* preset = lilv_nodes_get(presets, p);
    // Reads the preset's own data into the world, where the label lookup below and
    // ApplyFactoryPreset later look for it.
    lilv_world_load_resource(w.world, preset);
    LilvNode* label = lilv_world_get(w.world, preset, w.label, nullptr);
    // A preset without a label goes by its URI, so that names and presetUris grow together and one
    // index fits both.
    std::string name = label ? lilv_node_as_string(label) : lilv_node_as_uri(preset);
    if (label) lilv_node_free(label);
    impl.presetUris.emplace_back(lilv_node_as_uri(preset));
    m_presetNames.push_back(name);
  }
  lilv_nodes_free(presets);
  lilv_instance_activate(instance);
  // Tells Close that a deactivate is due before the instance is freed.
  impl.active = true;
  return true;
}

// The index is a position in GetControls(), not a port number: if ports 0 and 1 are audio and port
// 2 is the first input control, that control has index 0. Out of range gives 0.
float LLV2Instance::GetControl(int index) const {
  return index >= 0 && index < static_cast<int>(m_controlValues.size()) ? m_controlValues[index] : 0.0f;
}

// Writes the memory the port is connected to, so the plug-in finds the value at its next run. An
// index out of range is ignored; the port's minimum and maximum are not consulted.
void LLV2Instance::SetControl(int index, float value) {
  if (index >= 0 && index < static_cast<int>(m_controlValues.size())) m_controlValues[index] = value;
}

// Port connections and control values survive this, as both stay in the host's memory and are not
// reconnected.
void LLV2Instance::Reset() {
  if (!m_impl->instance) return;
  lilv_instance_deactivate(m_impl->instance);
  lilv_instance_activate(m_impl->instance);
}

void LLV2Instance::Run(const float* const* inputs, float* const* outputs, uint32_t frames, const LLV2MidiEvent* events,
                       size_t eventCount) {
  Impl& impl = *m_impl;
  if (!impl.instance || frames == 0) return;
  // A request for 10000 frames renders 8192 and leaves the rest of the output untouched. The event
  // check below uses the reduced count.
  if (frames > kMaxBlockFrames) frames = kMaxBlockFrames;
  // Connected anew on each run, since the caller's buffers may differ. A null array or a null
  // entry falls back on scratch or discard.
  for (size_t i = 0; i < m_audioIn.size(); i++)
    lilv_instance_connect_port(impl.instance, m_audioIn[i],
                               const_cast<float*>(inputs && inputs[i] ? inputs[i] : impl.scratch.data()));
  for (size_t i = 0; i < m_audioOut.size(); i++)
    lilv_instance_connect_port(impl.instance, m_audioOut[i], outputs && outputs[i] ? outputs[i] : impl.discard.data());
  // Atom ports: an empty event sequence in, the whole buffer offered out.
  for (size_t i = 0; i < impl.atomPorts.size(); i++) {
    auto* atom = reinterpret_cast<LV2_Atom_Sequence*>(impl.atomBuffers[i].data());
    if (impl.atomIsInput[i]) {
      // The atom's size omits its own 8-byte header but counts the 8-byte sequence body, so an
      // empty sequence has size 8. Setting it here drops the previous block's events.
      atom->atom.size = sizeof(LV2_Atom_Sequence_Body);
      atom->atom.type = impl.sequenceType;
      // By the same count, 32768 - 8 = 32760 bytes, room for 1364 events of 24 bytes after the
      // body.
      const uint32_t capacity = static_cast<uint32_t>(impl.atomBuffers[i].size() * 8 - sizeof(LV2_Atom));
      for (size_t e = 0; e < eventCount; e++) {
        const LLV2MidiEvent& event = events[e];
        // An unusable event is passed over by itself; those after it are still considered.
        if (event.size < 1 || event.size > 3 || event.frame >= frames) continue;
        const uint32_t bytes = static_cast<uint32_t>(sizeof(LV2_Atom_Event)) + 8;  // the message padded to 8
        // Each event takes the same 24 bytes, so once one does not fit, no later one would.
        if (atom->atom.size + bytes > capacity) break;
        // The size counts from the start of the body, so this is the first free byte: offset 8 for
        // the first event, 32 for the second.
        auto* out = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<uint8_t*>(&atom->body) + atom->atom.size);
        out->time.frames = event.frame;
        // The true message length, for example 2 for a program change, though the slot keeps its 8
        // bytes with the remainder zeroed.
        out->body.size = event.size;
        out->body.type = impl.midiType;
        uint8_t* message = reinterpret_cast<uint8_t*>(out + 1);
        memset(message, 0, 8);
        memcpy(message, event.bytes, event.size);
        atom->atom.size += bytes;
      }
    } else {
      // For an output the size announces the space on offer. The plug-in replaces size and type
      // with those of what it writes, so both are set again before each run.
      atom->atom.size = static_cast<uint32_t>(impl.atomBuffers[i].size() * 8 - sizeof(LV2_Atom));
      atom->atom.type = impl.chunkType;
    }
    atom->body.unit = 0;
    atom->body.pad = 0;
  }
  // Responses go back after the run and before the next one, as the LV2 worker extension asks.
  lilv_instance_run(impl.instance, frames);
  DeliverResponses(impl);
}

namespace {

// Handed to lilv as the user pointer of GetPortValue and SetPortValue. It lives on the caller's
// stack and is used just during that one call. Entry i of controls and of values belong together.
struct StateContext {
  LLV2Instance* self;
  const std::vector<LLV2ControlPort>* controls;
  std::vector<float>* values;
  LV2_URID floatType, doubleType, intType;
};

const void* GetPortValue(const char* symbol, void* user, uint32_t* size, uint32_t* type) {
  auto* context = static_cast<StateContext*>(user);
  for (size_t i = 0; i < context->controls->size(); i++) {
    if ((*context->controls)[i].symbol == symbol) {
      *size = sizeof(float);
      *type = context->floatType;
      // Points into the live values instead of a copy, so they must stay put until lilv has taken
      // the state. An unknown symbol gives null with size and type 0.
      return &(*context->values)[i];
    }
  }
  *size = 0;
  *type = 0;
  return nullptr;
}

// Converts a saved value to float and stores it under the matching symbol. Type and size must both
// agree: a 4-byte integer 3 becomes 3.0, while any other type leaves the control as it was.
void SetPortValue(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
  auto* context = static_cast<StateContext*>(user);
  float v;
  if (type == context->floatType && size == sizeof(float)) {
    // memcpy, because nothing here establishes the alignment of value.
    memcpy(&v, value, sizeof(v));
  } else if (type == context->doubleType && size == sizeof(double)) {
    double d;
    memcpy(&d, value, sizeof(d));
    v = static_cast<float>(d);
  } else if (type == context->intType && size == sizeof(int32_t)) {
    int32_t n;
    memcpy(&n, value, sizeof(n));
    v = static_cast<float>(n);
  } else {
    return;
  }
  // These values are the memory the ports are connected to, so a restored control needs no
  // separate call to the plug-in.
  for (size_t i = 0; i < context->controls->size(); i++)
    if ((*context->controls)[i].symbol == symbol) (*context->values)[i] = v;
}

}  // namespace

std::string LLV2Instance::SaveState() const {
  if (!m_impl->instance) return {};
  World& w = GetWorld();
  std::lock_guard<std::mutex> guard(w.lock);
  StateContext context{const_cast<LLV2Instance*>(this),
                       &m_controls,
                       const_cast<std::vector<float>*>(&m_controlValues),
                       w.Map(LV2_ATOM__Float),
                       w.Map(LV2_ATOM__Double),
                       w.Map(LV2_ATOM__Int)};
  // lilv asks GetPortValue for the control values and the plug-in itself for any further
  // properties.
  LilvState* state = lilv_state_new_from_instance(m_impl->plugin, m_impl->instance, &w.map, nullptr, nullptr, nullptr,
                                                  nullptr, GetPortValue, &context, 0, w.features);
  if (!state) return {};
  // The subject given here is an absolute IRI, which HasOnlyAbsoluteIris requires when the text is
  // read back.
  char* text = lilv_state_to_string(w.world, &w.map, &w.unmap, state, "urn:movra:plugin-state", nullptr);
  lilv_state_free(state);
  // This lilv writes the statements without the prefixes they use: declare
  // them, so that the text reads back anywhere.
  std::string out;
  if (text && *text) {
    // A text that already declares prefixes is left as it is.
    if (!strstr(text, "@prefix")) {
      out =
          "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
          "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
          "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
          "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
          "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
          "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
          "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";
    }
    out += text;
  }
  // lilv allocated the text, so it is released with lilv's own function once copied.
  lilv_free(text);
  return out;
}

bool LLV2Instance::RestoreState(const std::string& state) {
  if (!m_impl->instance) return false;
  World& w = GetWorld();
  std::lock_guard<std::mutex> guard(w.lock);
  LilvState* parsed = ParseState(w, state);
  if (!parsed) return false;
  const char* uri = StatePluginUri(parsed);
  // Settled before anything is restored, so a state of another plug-in leaves the controls alone.
  // uri points into parsed and must be compared before that is freed.
  const bool ours = uri && m_uri == uri;
  if (ours) {
    StateContext context{
        this, &m_controls, &m_controlValues, w.Map(LV2_ATOM__Float), w.Map(LV2_ATOM__Double), w.Map(LV2_ATOM__Int)};
    lilv_state_restore(parsed, m_impl->instance, SetPortValue, &context, 0, w.features);
  }
  lilv_state_free(parsed);
  return ours;
}

bool LLV2Instance::ApplyFactoryPreset(int index) {
  // The index counts as in GetFactoryPresetNames(); a closed instance or an index out of range
  // gives false.
  if (!m_impl->instance || index < 0 || index >= static_cast<int>(m_impl->presetUris.size())) return false;
  World& w = GetWorld();
  std::lock_guard<std::mutex> guard(w.lock);
  LilvNode* node = lilv_new_uri(w.world, m_impl->presetUris[index].c_str());
  // Built from the data that Open loaded into the world for this preset, so no text check is
  // involved.
  LilvState* state = node ? lilv_state_new_from_world(w.world, &w.map, node) : nullptr;
  if (node) lilv_node_free(node);
  if (!state) return false;
  StateContext context{
      this, &m_controls, &m_controlValues, w.Map(LV2_ATOM__Float), w.Map(LV2_ATOM__Double), w.Map(LV2_ATOM__Int)};
  lilv_state_restore(state, m_impl->instance, SetPortValue, &context, 0, w.features);
  lilv_state_free(state);
  return true;
}
