/*
 * Lets code write through a handle without a null test, by putting one shared sink that discards
 * sound wherever a null pointer or nothing is given, and by comparing with that instance to tell
 * an empty handle.
 */
#include "media/sound/sound_sink.h"

LSoundSinkBase::LSoundSinkBase(int sampleRate, uchar channels, int tag)
    : LCountedObject(0), m_sampleRate(sampleRate), m_channels(channels), m_tag(tag) {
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

void LSoundSinkNull::OnLastRelease() {
  // Only the shared instance survives its last release; a null sink created separately is deleted
  // like other counted objects.
  if (this == GetShared()) {
    SetRefCount(1);
    return;
  }
  delete this;
}

LSoundSink::LSoundSink() { m_sink.Share(LSoundSinkNull::GetShared()); }

LSoundSink::LSoundSink(LSoundSinkBase* sink) { m_sink.Share(sink ? sink : LSoundSinkNull::GetShared()); }

LSoundSink::LSoundSink(const LSoundSink& other) = default;

LSoundSink::~LSoundSink() = default;

LSoundSink& LSoundSink::operator=(const LSoundSink& other) { return *this = other.Get(); }

LSoundSink& LSoundSink::operator=(LSoundSinkBase* sink) {
  if (!sink) sink = LSoundSinkNull::GetShared();
  // Assigning the sink already held leaves its count untouched.
  if (sink != m_sink.Get()) m_sink.Share(sink);
  return *this;
}

void LSoundSink::Reset() { *this = LSoundSinkNull::GetShared(); }

bool LSoundSink::IsNull() const { return m_sink.Get() == LSoundSinkNull::GetShared(); }
