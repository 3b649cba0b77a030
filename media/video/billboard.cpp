// The billboard updater and the reports of the program's preview view.
#include "media/video/billboard.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "media/video/screen_capture.h"

namespace {

// The live updaters and the last state reported. A report and an
// updater's end both hold the lock: a source is never told of a report
// while it is being destroyed.
std::mutex g_lock;
std::vector<LScreenCaptureBillBoardUpdater*> g_updaters;
LBillboardViewState g_lastState;
bool g_reported = false;

void ApplyState(LScreenCaptureCG* source, const LBillboardViewState& state) {
  if (!source) return;
  if (!state.miniaturizing && state.windowVisible && !state.viewHidden) {
    source->SetBillboardRect(state.rectInPixels, state.windowNumber);
  } else {
    source->SetBillboardRect(LRectangle(), state.windowNumber);
  }
}

}  // namespace

void LReportBillboardViewState(const LBillboardViewState& state) {
  const std::lock_guard<std::mutex> lock(g_lock);
  g_lastState = state;
  g_reported = true;
  for (LScreenCaptureBillBoardUpdater* updater : g_updaters) updater->UpdateBillboardRect(state);
}

LScreenCaptureBillBoardUpdater::LScreenCaptureBillBoardUpdater(LScreenCaptureCG* source) : m_source(source) {
  const std::lock_guard<std::mutex> lock(g_lock);
  g_updaters.push_back(this);
  if (g_reported) ApplyState(source, g_lastState);
}

LScreenCaptureBillBoardUpdater::~LScreenCaptureBillBoardUpdater() { Deinit(); }

void LScreenCaptureBillBoardUpdater::Deinit() {
  const std::lock_guard<std::mutex> lock(g_lock);
  m_source.store(nullptr);
  g_updaters.erase(std::remove(g_updaters.begin(), g_updaters.end(), this), g_updaters.end());
}

void LScreenCaptureBillBoardUpdater::UpdateBillboardRect(const LBillboardViewState& state) {
  ApplyState(m_source.load(), state);
}
