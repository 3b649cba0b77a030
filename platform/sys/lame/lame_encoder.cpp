/*
 * Wraps one LAME encoder behind an untyped handle that the constructor obtains and Close releases.
 * Settings are passed straight to the library; Start then applies them, Encode turns float frames
 * into MP3 bytes, and Finish drains the rest and closes the encoder. Without a handle, setters do
 * nothing, getters answer 0, Start is false, and Encode and Finish answer -1.
 */
#include "platform/sys/lame/lame_encoder.h"

#include <lame/lame.h>

namespace {
lame_global_flags* Flags(void* handle) { return static_cast<lame_global_flags*>(handle); }
}  // namespace

LLameEncoder::LLameEncoder() : m_handle(lame_init()) {}

LLameEncoder::~LLameEncoder() { Close(); }

void LLameEncoder::Close() {
  if (m_handle) lame_close(Flags(m_handle));
  // Clearing the handle lets Close run again, as the destructor does after Finish.
  m_handle = nullptr;
}

void LLameEncoder::SetChannels(int channels) {
  if (m_handle) lame_set_num_channels(Flags(m_handle), channels);
}

int LLameEncoder::GetChannels() const { return m_handle ? lame_get_num_channels(Flags(m_handle)) : 0; }

void LLameEncoder::SetMode(int mode) {
  // The cast relies on the header's mode constants having the same numbers as LAME's MPEG_mode.
  if (m_handle) lame_set_mode(Flags(m_handle), MPEG_mode(mode));
}

void LLameEncoder::SetForceMidSide(bool on) {
  if (m_handle) lame_set_force_ms(Flags(m_handle), on ? 1 : 0);
}

void LLameEncoder::SetErrorProtection(bool on) {
  if (m_handle) lame_set_error_protection(Flags(m_handle), on ? 1 : 0);
}

void LLameEncoder::SetCompressionRatio(float ratio) {
  if (m_handle) lame_set_compression_ratio(Flags(m_handle), ratio);
}

void LLameEncoder::SetBitRate(int kbps) {
  if (m_handle) lame_set_brate(Flags(m_handle), kbps);
}

int LLameEncoder::GetBitRate() const { return m_handle ? lame_get_brate(Flags(m_handle)) : 0; }

void LLameEncoder::SetQuality(int quality) {
  if (m_handle) lame_set_quality(Flags(m_handle), quality);
}

void LLameEncoder::SetVariableBitRate(bool on) {
  if (m_handle) lame_set_VBR(Flags(m_handle), on ? vbr_mtrh : vbr_off);
}

void LLameEncoder::SetVBRRange(int minKbps, int maxKbps) {
  if (!m_handle) return;
  lame_set_VBR_min_bitrate_kbps(Flags(m_handle), minKbps);
  lame_set_VBR_max_bitrate_kbps(Flags(m_handle), maxKbps);
}

void LLameEncoder::SetVBRQuality(int quality) {
  if (m_handle) lame_set_VBR_q(Flags(m_handle), quality);
}

void LLameEncoder::SetSampleRate(int in, int out) {
  if (!m_handle) return;
  lame_set_in_samplerate(Flags(m_handle), in);
  lame_set_out_samplerate(Flags(m_handle), out);
}

// Must follow the setters and precede Encode; LAME reports refused settings as a negative value.
bool LLameEncoder::Start() { return m_handle && lame_init_params(Flags(m_handle)) >= 0; }

int LLameEncoder::Encode(const float* interleaved, int frames, uint8_t* out, int outSize) {
  if (!m_handle) return -1;
  // Reads two floats per frame, so 1152 frames take 2304 values.
  return lame_encode_buffer_interleaved_ieee_float(Flags(m_handle), interleaved, frames, out, outSize);
}

int LLameEncoder::Finish(uint8_t* out, int outSize) {
  if (!m_handle) return -1;
  const int n = lame_encode_flush(Flags(m_handle), out, outSize);
  // Closes even if the flush failed, so a later Encode answers -1 until a new object is made.
  Close();
  return n;
}
