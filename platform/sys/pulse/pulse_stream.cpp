// Playback and record streams, each on its own connection and event thread.
#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/sys/pulse/pulse.h"
#include "platform/sys/pulse/pulse_connection.h"

namespace {

// Moves audio between the server and a caller's function, pushed by callbacks on a separate loop
// thread for each stream. For playback, Open connects a corked stream, Start uncorks it or builds
// a new one, and the server's requests reach the render function through WriteRequested; Stop
// corks and flushes. For recording, data flows to the capture function from a successful Open
// until Close. Stream state is guarded by the connection's loop lock, which the loop thread holds
// while callbacks run and which waiting functions release while they sleep.
void StreamStateCallback(pa_stream*, void* user) { static_cast<LPulseConnection*>(user)->Signal(); }

void StreamSuccessCallback(pa_stream*, int success, void* user) {
  LPulseResult* result = static_cast<LPulseResult*>(user);
  result->success = success != 0;
  result->connection->Signal();
}

// Waits (lock held) until the stream is ready; false when it failed.
bool WaitStreamReady(LPulseConnection& connection, pa_stream* stream) {
  for (;;) {
    pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) return true;
    // The connection is checked as well as the stream, so a lost server ends the wait. The state
    // is read before the first wait, as the stream may be ready already.
    if (!PA_STREAM_IS_GOOD(state) || !connection.IsGood()) return false;
    connection.Wait();
  }
}

// Callbacks run with the loop lock held, so once it is taken here none is under way, and after
// they are cleared none can start. That lets the owner delete its Impl afterwards. The caller's
// pointer is nulled through the reference.
void DropStream(LPulseConnection& connection, pa_stream*& stream) {
  if (!stream) return;
  LPulseLock lock(connection);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  stream = nullptr;
}

// Upper limit for one render call; larger requests are split.
constexpr size_t kMaxSliceFrames = 8192;

}  // namespace

// ---- playback ----

struct LPulsePlayback::Impl {
  LPulseConnection connection;
  pa_stream* stream = nullptr;
  LPulseRenderProc render = nullptr;
  void* user = nullptr;
  size_t frameBytes = 4;
  // Tells WriteRequested whether it may render. It is tested before each slice, so a request that
  // arrives while the stream is stopped writes nothing.
  std::atomic<bool> running{false};
  // The stream waits corked (connected stopped, or stopped since): a start
  // uncorks it.
  bool waitsCorked = false;
  int maxFrames = 0;
  pa_sample_spec spec{};
  pa_channel_map map{};
  std::string sinkName;

  bool Connect(bool corked);

  // Lock held (event thread or a caller holding it).
  void WriteRequested(size_t bytes) {
    // Splits a request into slices. With 8-byte frames, 100000 bytes are asked for as 65536 and
    // then 34464, if the server's buffer offers that much each time; a remainder smaller than a
    // frame is left.
    while (bytes >= frameBytes && running.load()) {
      size_t want = bytes;
      if (want > kMaxSliceFrames * frameBytes) want = kMaxSliceFrames * frameBytes;
      void* data = nullptr;
      size_t size = want;
      // The size goes in as the wish and comes back as the room actually provided, which can be
      // smaller or larger, hence the clamp and the rounding to whole frames.
      if (pa_stream_begin_write(stream, &data, &size) < 0 || !data) return;
      if (size > want) size = want;
      size -= size % frameBytes;
      if (size == 0) {
        pa_stream_cancel_write(stream);
        return;
      }
      size_t written = render(user, data, size);
      // The answer of the render function is cut to whole frames and to the buffer size, so a
      // miscounted return value cannot shift the channels or make the server read past the data.
      written -= written % frameBytes;
      if (written > size) written = size;
      if (written == 0) {
        // The buffer from pa_stream_begin_write must be either written or cancelled. Rendering
        // nothing also ends this request, or the loop would ask again without end.
        pa_stream_cancel_write(stream);
        return;
      }
      // No free function is passed because the memory belongs to the stream.
      pa_stream_write(stream, data, written, nullptr, 0, PA_SEEK_RELATIVE);
      bytes -= written;
    }
  }

  static void WriteCallback(pa_stream*, size_t bytes, void* user) {
    static_cast<Impl*>(user)->WriteRequested(bytes);
  }
};

LPulsePlayback::LPulsePlayback() = default;
LPulsePlayback::~LPulsePlayback() { Close(); }

bool LPulsePlayback::Open(const char* sinkName, int rate, int channels, const int* deviceChannels,
                          LPulseRenderProc render, void* user) {
  Close();
  if (rate < 1 || channels < 1 || channels > static_cast<int>(PA_CHANNELS_MAX) || !render) return false;
  Impl* impl = new Impl;
  impl->render = render;
  impl->user = user;
  // Each sample takes 4 bytes: stereo gives 8-byte frames.
  impl->frameBytes = static_cast<size_t>(channels) * 4;
  if (!impl->connection.Connect()) {
    delete impl;
    return false;
  }

  pa_sample_spec spec;
  spec.format = PA_SAMPLE_S32LE;
  spec.rate = static_cast<uint32_t>(rate);
  spec.channels = static_cast<uint8_t>(channels);

  // The sink's own channel positions, to address its channels by number.
  std::vector<LPulseDeviceInfo> sinks;
  pa_channel_map map;
  bool haveMap = false;
  // The server addresses channels by position, not by number, so each wanted number is translated
  // into the position the sink has there. With a sink of front left and front right, {1, 0} gives
  // a map of front right, front left and so swaps the two. These lookups use the process's shared
  // connection, not the stream's.
  if (deviceChannels) {
    char defaultSink[kLPulseNameSize];
    const char* wanted = sinkName && *sinkName ? sinkName : nullptr;
    // The default is looked up only to read its positions; impl->sinkName stays empty, so the
    // choice of sink is still the server's.
    if (!wanted && LPulseGetDefaultSink(defaultSink, sizeof defaultSink)) wanted = defaultSink;
    if (wanted && LPulseListSinks(sinks)) {
      for (const LPulseDeviceInfo& info : sinks) {
        if (strcmp(info.name, wanted) != 0) continue;
        pa_channel_map_init(&map);
        map.channels = static_cast<uint8_t>(channels);
        haveMap = true;
        for (int c = 0; c < channels; c++) {
          int device = deviceChannels[c];
          if (device < 0 || device >= info.channels || device >= kLPulseMaxChannels) {
            // A single number outside the sink drops the whole map, and the automatic layout below
            // is used instead of a partly filled one.
            haveMap = false;
            break;
          }
          map.map[c] = static_cast<pa_channel_position_t>(info.positions[device]);
        }
        break;
      }
    }
  }
  if (!haveMap) pa_channel_map_init_auto(&map, static_cast<unsigned>(channels), PA_CHANNEL_MAP_DEFAULT);

  impl->spec = spec;
  impl->map = map;
  impl->sinkName = sinkName ? sinkName : "";
  // Set before connecting, so that Close can clean up after a failure.
  m_impl = impl;
  // A first, stopped connection checks the sink and the format.
  bool ok;
  {
    LPulseLock lock(impl->connection);
    ok = impl->Connect(true);
  }
  // Outside the lock's block, because Close stops the loop thread.
  if (!ok) Close();
  return ok;
}

// Lock held. A new stream, playing at once on an uncorked connection (the
// server asks for data as soon as it is ready) or waiting corked.
bool LPulsePlayback::Impl::Connect(bool corked) {
  // A repeated start replaces the old stream. Its callbacks are cleared first, so the disconnect
  // does not trigger them.
  if (stream) {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
  }
  stream = pa_stream_new(connection.GetContext(), "Movra playback", &spec, &map);
  if (!stream) return false;
  pa_stream_set_state_callback(stream, StreamStateCallback, &connection);
  pa_stream_set_write_callback(stream, WriteCallback, this);
  // About 100 ms queued at the server, asked for in steps of 10 ms.
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  // At 48000 Hz stereo, 4800 frames of 8 bytes make a target of 38400 bytes, and the request step
  // is 480 frames or 3840 bytes. Fields set to -1 leave the choice to the server.
  attr.tlength = static_cast<uint32_t>(spec.rate / 10 * frameBytes);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(spec.rate / 100 * frameBytes);
  attr.fragsize = static_cast<uint32_t>(-1);
  int flags = PA_STREAM_ADJUST_LATENCY;
  if (corked) flags |= PA_STREAM_START_CORKED;
  bool ok = pa_stream_connect_playback(stream, sinkName.empty() ? nullptr : sinkName.c_str(), &attr,
                                       static_cast<pa_stream_flags_t>(flags), nullptr, nullptr) >= 0 &&
            WaitStreamReady(connection, stream);
  waitsCorked = ok && corked;
  if (ok) {
    // The server may grant other sizes than asked for, so the slice limit follows what it reports:
    // 38400 bytes give 4800 frames. The constant caps it, as WriteRequested never asks for more.
    const pa_buffer_attr* actual = pa_stream_get_buffer_attr(stream);
    size_t bytes = actual ? actual->tlength : attr.tlength;
    maxFrames = static_cast<int>(bytes / frameBytes);
    if (maxFrames > static_cast<int>(kMaxSliceFrames)) maxFrames = kMaxSliceFrames;
  }
  return ok;
}

void LPulsePlayback::Close() {
  if (!m_impl) return;
  Impl* impl = m_impl;
  m_impl = nullptr;
  // Cleared before the stream is dropped, so a write in progress on the loop thread ends after its
  // current slice. Then come the stream, the connection's thread and last the memory that both
  // refer to.
  impl->running.store(false);
  DropStream(impl->connection, impl->stream);
  impl->connection.Disconnect();
  delete impl;
}

bool LPulsePlayback::Start() {
  if (!m_impl) return false;
  LPulseLock lock(m_impl->connection);
  // Set before uncorking or connecting: both wait with the lock released, and requests arriving in
  // that time must already find it true.
  m_impl->running.store(true);
  // A corked stream plays on where it is: the sink keeps the timing it has
  // for it. A new stream instead joins a sink that may have gone idle in the
  // meantime, and an idle null sink takes its next block only after up to
  // 2 s (every start after a pause or a move stalled that long).
  if (m_impl->stream && m_impl->waitsCorked && pa_stream_get_state(m_impl->stream) == PA_STREAM_READY) {
    LPulseResult uncorked{&m_impl->connection};
    if (m_impl->connection.Run(pa_stream_cork(m_impl->stream, 0, StreamSuccessCallback, &uncorked)) &&
        uncorked.success) {
      m_impl->waitsCorked = false;
      // What the server takes now is written at once, not at its next request.
      const size_t writable = pa_stream_writable_size(m_impl->stream);
      // The render function runs on the thread that called Start here, with the loop lock held. A
      // size of -1 means an error, and nothing is written; the stream still counts as started.
      if (writable != static_cast<size_t>(-1)) m_impl->WriteRequested(writable);
      return true;
    }
  }
  // Reached when there is no ready corked stream or uncorking failed.
  if (!m_impl->Connect(false)) {
    m_impl->running.store(false);
    return false;
  }
  return true;
}

void LPulsePlayback::Stop() {
  if (!m_impl) return;
  LPulseLock lock(m_impl->connection);
  // Cleared first, since the two waits below release the lock and a request arriving meanwhile
  // must not refill what is being flushed.
  m_impl->running.store(false);
  if (!m_impl->stream) return;
  LPulseResult corked{&m_impl->connection};
  m_impl->connection.Run(pa_stream_cork(m_impl->stream, 1, StreamSuccessCallback, &corked));
  // If corking failed, the next Start does not try to uncork this stream but makes a new one.
  m_impl->waitsCorked = corked.success;
  LPulseResult flushed{&m_impl->connection};
  m_impl->connection.Run(pa_stream_flush(m_impl->stream, StreamSuccessCallback, &flushed));
}

int LPulsePlayback::GetMaxFramesPerSlice() const { return m_impl ? m_impl->maxFrames : 0; }

int64_t LPulsePlayback::GetSinkIndex() const {
  if (!m_impl) return -1;
  LPulseLock lock(m_impl->connection);
  if (!m_impl->stream) return -1;
  uint32_t index = pa_stream_get_device_index(m_impl->stream);
  return index == PA_INVALID_INDEX ? -1 : static_cast<int64_t>(index);
}

// ---- record ----

struct LPulseRecord::Impl {
  LPulseConnection connection;
  pa_stream* stream = nullptr;
  LPulseCaptureProc capture = nullptr;
  void* user = nullptr;
  int rate = 0;
  int channels = 0;

  // Drains all fragments waiting, not just the one announced, with the loop lock held by the loop
  // thread.
  static void ReadCallback(pa_stream* stream, size_t, void* user) {
    Impl* impl = static_cast<Impl*>(user);
    size_t frameBytes = static_cast<size_t>(impl->channels) * sizeof(float);
    for (;;) {
      const void* data = nullptr;
      size_t bytes = 0;
      // Zero bytes mean the buffer is empty, and then there is nothing to drop.
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      // Null data with a size is a gap in the recording. It is not passed on, but it still has to
      // be dropped, or the next peek would return it again.
      if (data) impl->capture(impl->user, static_cast<const float*>(data), bytes / frameBytes);
      pa_stream_drop(stream);
    }
  }
};

namespace {

struct SourceSpecState {
  LPulseConnection* connection;
  pa_sample_spec spec{};
  bool found = false;
};

// Only the sample format is kept from the reply. An unknown source brings just the closing call,
// so found stays false and Open fails.
void SourceSpecCallback(pa_context*, const pa_source_info* source, int eol, void* user) {
  SourceSpecState* state = static_cast<SourceSpecState*>(user);
  if (eol == 0 && source) {
    state->spec = source->sample_spec;
    state->found = true;
  }
  if (eol != 0) state->connection->Signal();
}

}  // namespace

LPulseRecord::LPulseRecord() = default;
LPulseRecord::~LPulseRecord() { Close(); }

bool LPulseRecord::Open(const char* sourceName, int rate, int channels, LPulseCaptureProc capture, void* user) {
  Close();
  if (!capture || rate < 0 || channels < 0 || channels > static_cast<int>(PA_CHANNELS_MAX)) return false;
  Impl* impl = new Impl;
  // Set at once, so each later failure can go through Close.
  m_impl = impl;
  impl->capture = capture;
  impl->user = user;
  if (!impl->connection.Connect()) {
    Close();
    return false;
  }
  bool ok = false;
  {
    LPulseLock lock(impl->connection);
    // The lookup needs a name, so an empty one is replaced by the server's alias for its default
    // source. The same name is used to connect the stream.
    const char* name = sourceName && *sourceName ? sourceName : "@DEFAULT_SOURCE@";
    SourceSpecState state{&impl->connection};
    if (impl->connection.Run(
            pa_context_get_source_info_by_name(impl->connection.GetContext(), name, SourceSpecCallback, &state)) &&
        state.found) {
      // Rate and channels are settled separately: rate 0 with channels 1 on a 48000 Hz stereo
      // source records mono at 48000 Hz.
      impl->rate = rate > 0 ? rate : static_cast<int>(state.spec.rate);
      impl->channels = channels > 0 ? channels : state.spec.channels;
      pa_sample_spec spec;
      spec.format = PA_SAMPLE_FLOAT32LE;
      spec.rate = static_cast<uint32_t>(impl->rate);
      spec.channels = static_cast<uint8_t>(impl->channels);
      pa_channel_map map;
      pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
      impl->stream = pa_stream_new(impl->connection.GetContext(), "Movra capture", &spec, &map);
      if (impl->stream) {
        // Both callbacks are in place before connecting; the read callback relies on
        // impl->channels, set above.
        pa_stream_set_state_callback(impl->stream, StreamStateCallback, &impl->connection);
        pa_stream_set_read_callback(impl->stream, Impl::ReadCallback, impl);
        // Fragments of about 20 ms.
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
        // At 48000 Hz stereo this is 960 frames of 8 bytes, 7680 bytes per fragment.
        attr.fragsize = static_cast<uint32_t>(impl->rate / 50 * impl->channels * sizeof(float));
        ok = pa_stream_connect_record(impl->stream, name, &attr, PA_STREAM_ADJUST_LATENCY) >= 0 &&
             WaitStreamReady(impl->connection, impl->stream);
      }
    }
  }
  if (!ok) Close();
  return ok;
}

void LPulseRecord::Close() {
  if (!m_impl) return;
  Impl* impl = m_impl;
  m_impl = nullptr;
  // The stream goes first, so capture is not called again once this returns; then the loop thread
  // is stopped and the Impl freed.
  DropStream(impl->connection, impl->stream);
  impl->connection.Disconnect();
  delete impl;
}

// The values in use, with zeros given to Open already resolved; 0 while closed.
int LPulseRecord::GetRate() const { return m_impl ? m_impl->rate : 0; }
int LPulseRecord::GetChannels() const { return m_impl ? m_impl->channels : 0; }
