/*
 * Implements the base of the pull sources, their counted handle, the silent source and the
 * pass-through filter base. A handle never holds null: wherever a null pointer comes in, one
 * shared silent source takes its place, so callers can use the handle without a check and look at
 * the error code instead. That shared object outlives its handles by restoring its own count.
 * Filters copy the inner source's format once, when built, but forward timing calls each time.
 */
#include "media/sound/sound_source.h"

#include <errno.h>
#include <time.h>

#include <cstring>

LSoundSourceBase::LSoundSourceBase(int sampleRate, uchar channels, float peakBound)
    : LCountedObject(0), m_sampleRate(sampleRate), m_channels(channels), m_peakBound(peakBound) {
  // The initialisers store the raw arguments; the setters then replace invalid ones. The error
  // field already has its default by now, so a code set here stays.
  SetSampleRate(sampleRate);
  SetChannels(channels);
}

LSoundSourceBase::~LSoundSourceBase() = default;

void LSoundSourceBase::SetPosition(int64_t) {}

bool LSoundSourceBase::Query(int, int64_t*) { return false; }

bool LSoundSourceBase::IsLive() { return false; }

void LSoundSourceBase::WaitForData(unsigned ms) {
  struct timespec request;
  request.tv_sec = ms / 1000;
  // The nanosecond field must stay below one second, hence the split: 1500 ms becomes 1 s and
  // 500000000 ns. A signal ends the sleep early, and the loop below goes on with the time left.
  request.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  struct timespec remaining;
  while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

void LSoundSourceBase::SetSampleRate(int sampleRate) {
  if (sampleRate < 1) {
    m_sampleRate = kLSoundDefaultRate;
    m_error = LSoundErrorFormat;
  } else {
    m_sampleRate = sampleRate;
  }
}

void LSoundSourceBase::SetChannels(uchar channels) {
  if (channels == 0) {
    m_channels = 1;
    m_error = LSoundErrorFormat;
  } else {
    m_channels = channels;
  }
}

// ---------------------------------------------------------------------------

LSoundSource::LSoundSource() { m_source.Share(LSoundSourceNull::GetShared()); }

LSoundSource::LSoundSource(LSoundSourceBase* source) { m_source.Share(source ? source : LSoundSourceNull::GetShared()); }

LSoundSource::LSoundSource(const LSoundSource& other) = default;

LSoundSource::~LSoundSource() = default;

LSoundSource& LSoundSource::operator=(const LSoundSource& other) { return *this = other.Get(); }

LSoundSource& LSoundSource::operator=(LSoundSourceBase* source) {
  if (!source) source = LSoundSourceNull::GetShared();
  // Assigning the source already held, self-assignment included, leaves the count untouched.
  if (source != m_source.Get()) m_source.Share(source);
  return *this;
}

void LSoundSource::Reset() { *this = LSoundSourceNull::GetShared(); }

bool LSoundSource::IsNull() const { return m_source.Get() == LSoundSourceNull::GetShared(); }

// ---------------------------------------------------------------------------

LSoundSourceNull::LSoundSourceNull(uchar error) : LSoundSourceBase(11025, 1) { SetError(error); }

LSoundSourceBase* LSoundSourceNull::GetShared() {
  // A function-local static is created once even when two threads ask at
  // once; it is never deleted.
  static LSoundSourceBase* shared = [] {
    LSoundSourceBase* source = new LSoundSourceNull(LSoundErrorEmpty);
    // This reference belongs to no handle, so the count does not reach zero when the last handle
    // goes.
    source->AddRef();
    return source;
  }();
  return shared;
}

void LSoundSourceNull::OnLastRelease() {
  // The test is on identity, not on the error code: a separate silent source with the same code is
  // still deleted.
  if (this == GetShared()) {
    SetRefCount(1);
    return;
  }
  delete this;
}

LSoundSource LSoundSourceNull::Create(uchar error) { return LSoundSource(new LSoundSourceNull(error)); }

void LSoundSourceNull::Read(float* buffer, int64_t frames) {
  if (buffer && frames > 0) memset(buffer, 0, static_cast<size_t>(frames) * sizeof(float));
}

// ---------------------------------------------------------------------------

// The shared silent source stands for "no inner source": 44100 Hz, mono.
LSoundSourceFilter::LSoundSourceFilter(const LSoundSource& inner)
    : LSoundSourceBase(inner.IsNull() ? kLSoundDefaultRate : inner->GetSampleRate(),
                       inner.IsNull() ? 1 : inner->GetChannels(),
                       inner.IsNull() ? kLSoundUnknownPeak : inner->GetPeakBound()),
      m_inner(inner) {
  // The shared silent source carries an error itself, so a filter without an inner source ends up
  // here as well. The inner error is read only now; one set later does not reach this filter's own
  // code.
  if (m_inner->GetError() != LSoundErrorNone) SetError(LSoundErrorInner);
}

int64_t LSoundSourceFilter::GetPosition() { return m_inner->GetPosition(); }

int64_t LSoundSourceFilter::GetLength() { return m_inner->GetLength(); }

void LSoundSourceFilter::SetPosition(int64_t frame) { m_inner->SetPosition(frame); }

bool LSoundSourceFilter::Query(int code, int64_t* value) { return m_inner->Query(code, value); }

bool LSoundSourceFilter::IsLive() { return m_inner->IsLive(); }

void LSoundSourceFilter::WaitForData(unsigned ms) { m_inner->WaitForData(ms); }
