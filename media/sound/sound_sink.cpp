#include "media/sound/sound_sink.h"

LSoundSinkBase::LSoundSinkBase(int sampleRate, uchar channels, int tag)
    : m_sampleRate(sampleRate), m_channels(channels), m_tag(tag) {
  if (channels == 0) {
    m_channels = 1;
    m_flags |= LSoundSinkFlagRefuses;
  }
}

LSoundSinkBase::~LSoundSinkBase() = default;

void LSoundSinkBase::Truncate(int64_t) {}

LSoundSinkNull::LSoundSinkNull() : LSoundSinkBase(44100, 1, -1) { m_flags |= LSoundSinkFlagRefuses; }

LSoundSinkBase* LSoundSinkNull::GetShared() {
  static LSoundSinkBase* shared = [] {
    LSoundSinkBase* sink = new LSoundSinkNull();
    sink->AddRef();
    return sink;
  }();
  return shared;
}

LSoundSink::LSoundSink() : m_sink(LSoundSinkNull::GetShared()) { m_sink->AddRef(); }

LSoundSink::LSoundSink(LSoundSinkBase* sink) : m_sink(sink ? sink : LSoundSinkNull::GetShared()) {
  m_sink->AddRef();
}

LSoundSink::LSoundSink(const LSoundSink& other) : m_sink(other.m_sink) { m_sink->AddRef(); }

LSoundSink::~LSoundSink() { Release(m_sink); }

LSoundSink& LSoundSink::operator=(const LSoundSink& other) { return *this = other.m_sink; }

LSoundSink& LSoundSink::operator=(LSoundSinkBase* sink) {
  if (!sink) sink = LSoundSinkNull::GetShared();
  if (sink != m_sink) {
    sink->AddRef();
    LSoundSinkBase* old = m_sink;
    m_sink = sink;
    Release(old);
  }
  return *this;
}

void LSoundSink::Reset() { *this = LSoundSinkNull::GetShared(); }

bool LSoundSink::IsNull() const { return m_sink == LSoundSinkNull::GetShared(); }

void LSoundSink::Release(LSoundSinkBase* sink) {
  if (sink->m_refCount.Decrement() != 0) return;
  if (sink == LSoundSinkNull::GetShared()) {
    sink->m_refCount.Set(1);
    return;
  }
  delete sink;
}
