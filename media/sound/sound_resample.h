// Polyphase windowed-sinc sample-rate conversion of a source.
#pragma once

#include <cstdint>
#include <memory>

#include "media/sound/sound_rows.h"
#include "media/sound/sound_source.h"

// The filter design shared by the resampling source (63 taps) and the
// resampling sink (15 taps): L phases, step M (input advance per output
// frame in 1/L input frames), L rows of taps coefficients, rowStride floats
// apart (taps rounded up to a multiple of 8, zero-padded).
class LSoundResampleFilter {
public:
  LSoundResampleFilter() = default;
  ~LSoundResampleFilter();
  LSoundResampleFilter(const LSoundResampleFilter&) = delete;
  LSoundResampleFilter& operator=(const LSoundResampleFilter&) = delete;

  // Fills the design; L = M = 0 and no table when taps is below 15 or even,
  // or when the table cannot be allocated. An output rate below 1 counts as
  // 44100. Returns true when a table was made.
  bool Design(int inputRate, int outputRate, int taps, bool narrowCutOff, bool approximatePhases);
  void Clear();

  int GetPhases() const { return m_phases; }
  int GetStep() const { return m_step; }
  int GetTaps() const { return m_taps; }
  int GetRowStride() const { return m_rowStride; }
  const float* GetTable() const { return m_table.get(); }
  const float* GetRow(int phase) const { return m_table.get() + static_cast<int64_t>(phase) * m_rowStride; }
  // The rows' arguments for this filter over a history of `channels`
  // interleaved channels (fill left 0).
  LSoundResampleRowArgs MakeRowArgs(const float* history, int channels) const;

  // The phase count and step alone (no table), as Design finds them; false
  // when there would be no filter.
  static bool FindPhases(int inputRate, int outputRate, bool approximatePhases, int* phases, int* step);

private:
  int m_phases = 0;  // L
  int m_step = 0;    // M
  int m_taps = 0;
  int m_rowStride = 0;
  std::unique_ptr<float[]> m_table;
};

// The resampling source: the output rate is the target; channels are the
// inner source's; the peak bound is doubled when it is 8 or less (the
// filter rings above the input's peak).
class LSoundSourceResample : public LSoundSourceFilter {
public:
  static constexpr int kTaps = 63;
  static constexpr int kHalf = kTaps / 2;
  static constexpr int64_t kHistoryFrames = 32768;
  static constexpr int64_t kMoveAt = 0x7F00;

  // A target below 1 becomes 44100. When the history cannot be allocated
  // the source carries error 9 and reads nothing.
  LSoundSourceResample(const LSoundSource& inner, int targetRate, bool narrowCutOff, bool approximatePhases);
  ~LSoundSourceResample() override;

  void Read(float* buffer, int64_t frames) override;
  int64_t GetPosition() override;
  int64_t GetLength() override;
  void SetPosition(int64_t frame) override;
  bool Query(int code, int64_t* value) override;

  const LSoundResampleFilter& GetFilter() const { return m_filter; }

  // Fills the design record of either resampler (LSoundResampleFilter::Design).
  static bool DesignFilter(LSoundResampleFilter* filter, int inputRate, int outputRate, int taps, bool narrowCutOff,
                           bool approximatePhases) {
    return filter->Design(inputRate, outputRate, taps, narrowCutOff, approximatePhases);
  }

private:
  void Refill();

  LSoundResampleFilter m_filter;
  int64_t m_position = kHalf + 1;  // first history frame under the window
  int64_t m_phase = 0;
  int64_t m_fill = 0;              // frames read after the 63-frame head
  std::unique_ptr<float[]> m_history;      // (63 + 32768) frames, interleaved
};
