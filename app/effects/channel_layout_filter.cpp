/*
 * Remixes interleaved float sound from one channel layout to another, with both layouts chosen by
 * their index in one table. The constructor does all the setup and returns at the first step that
 * fails, so m_ready becomes true only after the resampler has been initialised. Read depends on
 * that flag: without it the caller's buffer is left untouched. Otherwise it pulls blocks from the
 * upstream into m_buffer and converts them straight into the output.
 */
#include "app/effects/channel_layout_filter.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "media/ffmpeg/ffmpeg_library.h"

namespace {

// Sets both the size of m_buffer and the longest pass in Read, so the two can't drift apart.
constexpr int64_t kPassFrames = 8192;

struct NamedLayout {
  const char* name;
  uint64_t mask;
};

// FFmpeg's named channel layouts, in the order of its own list.
const NamedLayout kLayouts[27] = {
    {"mono", AV_CH_LAYOUT_MONO},
    {"stereo", AV_CH_LAYOUT_STEREO},
    {"2.1", AV_CH_LAYOUT_2POINT1},
    {"3.0(back)", AV_CH_LAYOUT_2_1},
    {"3.0", AV_CH_LAYOUT_SURROUND},
    {"3.1", AV_CH_LAYOUT_3POINT1},
    {"4.0", AV_CH_LAYOUT_4POINT0},
    {"4.1", AV_CH_LAYOUT_4POINT1},
    {"quad(side)", AV_CH_LAYOUT_2_2},
    {"quad", AV_CH_LAYOUT_QUAD},
    {"5.0(side)", AV_CH_LAYOUT_5POINT0},
    {"5.1(side)", AV_CH_LAYOUT_5POINT1},
    {"5.0", AV_CH_LAYOUT_5POINT0_BACK},
    {"5.1", AV_CH_LAYOUT_5POINT1_BACK},
    {"6.0", AV_CH_LAYOUT_6POINT0},
    {"6.0(front)", AV_CH_LAYOUT_6POINT0_FRONT},
    {"hexagonal", AV_CH_LAYOUT_HEXAGONAL},
    {"6.1", AV_CH_LAYOUT_6POINT1},
    {"6.1(back)", AV_CH_LAYOUT_6POINT1_BACK},
    {"6.1(front)", AV_CH_LAYOUT_6POINT1_FRONT},
    {"7.0", AV_CH_LAYOUT_7POINT0},
    {"7.0(front)", AV_CH_LAYOUT_7POINT0_FRONT},
    {"7.1", AV_CH_LAYOUT_7POINT1},
    {"7.1(wide-side)", AV_CH_LAYOUT_7POINT1_WIDE},
    {"7.1(wide)", AV_CH_LAYOUT_7POINT1_WIDE_BACK},
    {"octagonal", AV_CH_LAYOUT_OCTAGONAL},
    {"downmix", AV_CH_LAYOUT_STEREO_DOWNMIX},
};

}  // namespace

int ChannelLayoutToIndex(uint64_t mask) {
  for (int i = 0; i < 27; ++i)
    if (kLayouts[i].mask == mask) return i;
  return -1;
}

// A mask of 0 stands for "no such layout", which the filter's constructor tests for.
uint64_t IndexToChannelLayout(int index) { return index >= 0 && index < 27 ? kLayouts[index].mask : 0; }

const char* ChannelLayoutName(int index) { return index >= 0 && index < 27 ? kLayouts[index].name : ""; }

LChannelLayoutFilter::LChannelLayoutFilter(const LSoundSource& upstream, int fromIndex, int toIndex)
    : LSoundSourceFilter(upstream) {
  SetPeakBound(16.0f);
  const int upstreamChannels = upstream.IsNull() ? 1 : std::max<int>(1, upstream->GetChannels());
  m_buffer.reset(new (std::nothrow) float[size_t(kPassFrames) * upstreamChannels]());
  const uint64_t from = IndexToChannelLayout(fromIndex), to = IndexToChannelLayout(toIndex);
  if (!from || !to || !m_buffer) return;
  LFFMPEGLibrary* lib;
  {
    std::lock_guard<std::recursive_mutex> lock(LFFMPEGGetMutex());
    lib = LFFMPEGLibrary::Get();
  }
  // These functions are looked up at run time, so one that wasn't found leaves its pointer null
  // and the filter not ready.
  if (!lib->av_channel_layout_from_mask || !lib->swr_alloc_set_opts2 || !lib->swr_init || !lib->swr_free ||
      !lib->swr_convert)
    return;
  AVChannelLayout inLayout{}, outLayout{};
  if (lib->av_channel_layout_from_mask(&inLayout, from) < 0 || lib->av_channel_layout_from_mask(&outLayout, to) < 0)
    return;
  m_inChannels = inLayout.nb_channels;
  m_outChannels = outLayout.nb_channels;
  // The upstream must deliver the channels of the "from" layout.
  if (m_inChannels != upstreamChannels) return;
  // Announced only once the upstream fits: with a "from" layout of 5.1 over a stereo source, 6 !=
  // 2 has already returned and the channel count stays as it was.
  SetChannels(uchar(m_outChannels));
  const int rate = upstream.IsNull() ? 44100 : upstream->GetSampleRate();
  if (lib->swr_alloc_set_opts2(&m_context, &outLayout, AV_SAMPLE_FMT_FLT, rate, &inLayout, AV_SAMPLE_FMT_FLT, rate, 0,
                               nullptr) < 0 ||
      !m_context)
    return;
  m_ready = lib->swr_init(m_context) >= 0;
}

LChannelLayoutFilter::~LChannelLayoutFilter() {
  // Tests the context and not m_ready, because a failed swr_init leaves a context that still has
  // to be freed.
  if (m_context) LFFMPEGLibrary::Get()->swr_free(&m_context);
}

void LChannelLayoutFilter::Read(float* out, int64_t frames) {
  if (GetError() != LSoundErrorNone || !m_ready || !out) return;
  LFFMPEGLibrary* lib = LFFMPEGLibrary::Get();
  // 20000 frames run as passes of 8192, 8192 and 3616.
  while (frames > 0) {
    const int n = int(std::min(frames, kPassFrames));
    m_inner->Read(m_buffer.get(), n);
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(m_buffer.get())};
    uint8_t* o[1] = {reinterpret_cast<uint8_t*>(out)};
    // A negative result is an error; the std::max below then counts it as 0 frames, and the whole
    // pass becomes silence.
    const int done = lib->swr_convert(m_context, o, n, in, n);
    // Without a rate change every frame comes out at once; a short count
    // leaves silence rather than stale samples.
    if (done < n)
      memset(out + int64_t(std::max(done, 0)) * m_outChannels, 0,
             size_t(n - std::max(done, 0)) * m_outChannels * sizeof(float));
    out += int64_t(n) * m_outChannels;
    frames -= n;
  }
}

LSoundSource CreateChannelLayoutFilter(const LSoundSource& upstream, int fromIndex, int toIndex) {
  // The upstream is dereferenced at once, so it has to hold a source.
  if (upstream->GetError() != LSoundErrorNone) return upstream;
  return LSoundSource(new LChannelLayoutFilter(upstream, fromIndex, toIndex));
}
