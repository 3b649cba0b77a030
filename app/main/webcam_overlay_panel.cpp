/*
 * Puts a webcam overlay node on top of a capture chain and keeps a plain pointer to it, so that
 * settings, camera and user moves can reach it while the chain lives. The node is created on the
 * capture thread and used from the main thread, so m_node is touched only under m_nodeLock. Camera
 * starts for a new node and placement reports are posted to the main queue, guarded by a weak
 * pointer to m_alive. The pointer is dropped when the capture ends or the node reports itself
 * gone.
 */
#include "app/main/webcam_overlay_panel.h"

#include <algorithm>

#include "app/main/message_box.h"
#include "app/options/app_settings.h"
#include "core/settings/settings.h"
#include "core/threads/main_queue.h"
#include "media/video/camera_device.h"

namespace {

const char kSection[] = "WebcamOverlay";

}  // namespace

MainWebcamOverlayPanel::MainWebcamOverlayPanel(LFlipEffectSettings* flip, LChromaKeyHelper* chromaKey)
    : m_flip(flip), m_chromaKey(chromaKey) {}

// Resetting m_alive comes first: tasks already queued, and the placement StopOverlay would post,
// then find it expired and leave the panel alone. The recorder is stopped last, even when no node
// is left to do it.
MainWebcamOverlayPanel::~MainWebcamOverlayPanel() {
  m_alive.reset();
  StopOverlay();
  m_recorder.StopCapture();
}

void MainWebcamOverlayPanel::SetHost(LWindow* host, std::function<void(const LRectangle&, int, int)> placed) {
  m_host = host;
  m_placed = std::move(placed);
}

bool MainWebcamOverlayPanel::IsEnabled() const { return SettingsReadFlagDefaultOff(kSection, "Enable"); }

LVideoSourcePtr MainWebcamOverlayPanel::CreateOverlayNode(const LVideoSourcePtr& chain, int captureMode) {
  // In these cases the chain goes back unchanged and m_node is not set, so later calls for the
  // node have no effect.
  if (captureMode == 2 || captureMode == 4 || !IsEnabled() || !LCaptureIsVideoAccessAuthorized()) return chain;
  auto* node = new WebcamOverlay(chain, &m_recorder, &m_notifyee, this, m_chromaKey, m_flip);
  LVideoSourcePtr handle(node);
  {
    std::lock_guard<std::recursive_mutex> lock(m_nodeLock);
    m_node = node;
    m_notifyee.SetOverlay(node);
    // Stored values are limited before use: a size of 120 becomes 90, a margin of 30 becomes 20,
    // an alignment of 5 becomes 2.
    node->SetPlacement(std::clamp(LUserSettingGetInt(kSection, "Size", 20), 5, 90),
                       std::clamp(LUserSettingGetInt(kSection, "Margin", 2), 0, 20),
                       std::min(LUserSettingGetInt(kSection, "VerAlign", 2), 2),
                       std::min(LUserSettingGetInt(kSection, "HorAlign", 2), 2));
    // A place the user dragged the inset to stays for the next chain (the
    // recording that follows the preview): only a change of the alignment,
    // margin or size gives the inset back to them.
  }
  // The task may run after the panel or the node has gone: the weak pointer covers the first,
  // ApplyCamera's check of m_node the second.
  std::weak_ptr<int> alive = m_alive;
  (void)LPostToMainQueue([this, alive] {  // without a main queue the camera stays off
    if (alive.lock()) ApplyCamera(true);
  });
  return handle;
}

void MainWebcamOverlayPanel::ApplyPlacement() {
  std::lock_guard<std::recursive_mutex> lock(m_nodeLock);
  // Without a node the function ends here, so a position set by hand is kept.
  if (!m_node) return;
  m_node->SetPlacement(std::clamp(LUserSettingGetInt(kSection, "Size", 20), 5, 90),
                       std::clamp(LUserSettingGetInt(kSection, "Margin", 2), 0, 20),
                       std::min(LUserSettingGetInt(kSection, "VerAlign", 2), 2),
                       std::min(LUserSettingGetInt(kSection, "HorAlign", 2), 2));
  LLockObjectScope settings(GetLock());
  GetSettings().customPosition = false;
}

void MainWebcamOverlayPanel::ForgetOverlayNode() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_nodeLock);
    m_node = nullptr;
    m_notifyee.SetOverlay(nullptr);
  }
  // A default rectangle with a 0 x 0 frame tells the host that no inset is left. It is posted
  // after the lock is released.
  PostPlacement(LRectangle(), 0, 0);
}

void MainWebcamOverlayPanel::StopOverlay() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_nodeLock);
    if (m_node) (void)m_node->StopWebcam();
  }
  ForgetOverlayNode();
}

void MainWebcamOverlayPanel::ApplyCamera(bool start) {
  std::lock_guard<std::recursive_mutex> lock(m_nodeLock);
  if (!m_node) return;
  const int mode = SettingsGetCaptureMode();
  LVideoCaptureDevice device;
  SettingsGetFormatAndAspectRatio(&device, kSection, "VideoDevice");
  // An empty stored device falls back to the first camera. If there is none either, the name stays
  // empty and a running camera is stopped below.
  if (!device.moniker.GetText()[0]) LGetFirstCaptureDeviceName(&device, 1);
  if (IsEnabled() && device.moniker.GetText()[0] && mode != 2 && mode != 4) {
    m_node->UseCamera(device, start);
  } else if (m_recorder.IsRunning()) {
    (void)m_node->StopWebcam();
  }
}

bool MainWebcamOverlayPanel::HasOverlayNode() {
  std::lock_guard<std::recursive_mutex> lock(m_nodeLock);
  return m_node != nullptr;
}

void MainWebcamOverlayPanel::EnableOverlay(bool on) {
  // Stored before ApplyCamera, which reads the setting again through IsEnabled. Switching off
  // leaves the node in the chain, so switching on again restarts its camera at once; a chain built
  // while the overlay was off has no node, and the camera waits for the next chain.
  SettingsStoreText(kSection, "Enable", on ? "1" : "0");
  if (on) {
    ApplyCamera(true);
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_nodeLock);
    if (m_node) (void)m_node->StopWebcam();
  }
  PostPlacement(LRectangle(), 0, 0);
}

void MainWebcamOverlayPanel::MarkManuallyPlaced() {
  LLockObjectScope lock(GetLock());
  GetSettings().customPosition = true;
}

void MainWebcamOverlayPanel::MoveOverlayBy(int dx, int dy) {
  std::lock_guard<std::recursive_mutex> lock(m_nodeLock);
  if (m_node) m_node->MoveBy(dx, dy);
}

void MainWebcamOverlayPanel::ResizeOverlayBy(int delta, int corner) {
  std::lock_guard<std::recursive_mutex> lock(m_nodeLock);
  if (m_node) m_node->ResizeBy(delta, corner);
}

void MainWebcamOverlayPanel::PostPlacement(const LRectangle& rect, int width, int height) {
  if (!m_host || !m_placed) return;
  std::weak_ptr<int> alive = m_alive;
  (void)LPostToMainQueue([this, alive, rect, width, height] {  // no main queue: nobody to tell
    if (alive.lock()) m_placed(rect, width, height);
  });
}

void MainWebcamOverlayPanel::ShowError(const char* text) { LMessageBoxOK(m_host, text, "Webcam Overlay Error"); }

void MainWebcamOverlayPanel::OverlayGone(WebcamOverlay* overlay) {
  std::lock_guard<std::recursive_mutex> lock(m_nodeLock);
  // A node of an older chain may go after a newer one has been registered; it must not clear the
  // newer pointer.
  if (m_node != overlay) return;
  m_node = nullptr;
  m_notifyee.SetOverlay(nullptr);
}
