/*
 * Keeps the two process-wide hooks through which a component library offers the AMR encoder; they
 * are atomic, so registering and reading may happen on different threads.
 */
#include "media/encode/component_sound_encoder.h"

#include <atomic>

namespace {
std::atomic<LAMRComponentFactory> g_amrFactory{nullptr};
std::atomic<LAMRComponentEnsurer> g_amrEnsurer{nullptr};
}  // namespace

void LSetAMRComponentFactory(LAMRComponentFactory factory) { g_amrFactory = factory; }

LAMRComponentFactory LGetAMRComponentFactory() { return g_amrFactory; }

void LSetAMRComponentEnsurer(LAMRComponentEnsurer ensurer) { g_amrEnsurer = ensurer; }

int LEnsureAMRComponent(LProcessInterface* job, std::string& error) {
  // Read once, so the pointer tested is the one called.
  const LAMRComponentEnsurer ensurer = g_amrEnsurer;
  if (ensurer) return ensurer(job, error);
  error = "The AMR-NB sound encoder is not available: libavcodec has none and no encoder component is known";
  return 2;
}
