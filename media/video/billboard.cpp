// The billboard updater.
#include "media/video/billboard.h"

#include "media/video/screen_capture.h"

void LScreenCaptureBillBoardUpdater::UpdateBillboardRect(const LBillboardViewState& state) {
  LScreenCaptureCG* source = m_source.load();
  if (!source) return;
  if (!state.miniaturizing && state.windowVisible && !state.viewHidden) {
    source->SetBillboardRect(state.rectInPixels);
  } else {
    source->SetBillboardRect(LRectangle());
  }
}
