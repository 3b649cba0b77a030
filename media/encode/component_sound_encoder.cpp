#include "media/encode/component_sound_encoder.h"

#include <atomic>

namespace {
std::atomic<LAMRComponentFactory> g_amrFactory{nullptr};
}  // namespace

void LSetAMRComponentFactory(LAMRComponentFactory factory) { g_amrFactory = factory; }

LAMRComponentFactory LGetAMRComponentFactory() { return g_amrFactory; }
