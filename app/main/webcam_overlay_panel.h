// The main window's side of the webcam overlay: the "WebcamOverlay"
// settings (on, size, margin, alignments, camera), the recorder of the
// overlay's camera, and the overlay node of the current main chain, which
// it creates when the chain is built, feeds its camera and forgets when the
// capture ends. The effect panel's controls drive it through the same calls.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "app/effects/webcam_overlay.h"

class LWindow;

class MainWebcamOverlayPanel : public WebcamOverlayPanel {
 public:
  MainWebcamOverlayPanel(LFlipEffectSettings* flip, LChromaKeyHelper* chromaKey);
  ~MainWebcamOverlayPanel() override;
  MainWebcamOverlayPanel(const MainWebcamOverlayPanel&) = delete;
  MainWebcamOverlayPanel& operator=(const MainWebcamOverlayPanel&) = delete;

  // The window the error boxes belong to, and where placements go (on the
  // main thread: the rectangle and the frame size).
  void SetHost(LWindow* host, std::function<void(const LRectangle&, int, int)> placed);
  // "Enable" of "WebcamOverlay", read again.
  bool IsEnabled() const;

  // Capture thread: the overlay node over chain (not in webcam and
  // capture-device capture, nor while it is off); its camera starts on the
  // main thread.
  LVideoSourcePtr CreateOverlayNode(const LVideoSourcePtr& chain, int captureMode);
  // The node of the ended chain is forgotten.
  void ForgetOverlayNode();
  // Whether the current chain holds an overlay node.
  bool HasOverlayNode();
  // Stops the node's camera (its errors are shown) and forgets it.
  void StopOverlay();
  // Main thread: the node is given the stored camera ("VideoDevice", else
  // the first camera).
  void ApplyCamera(bool start);
  // Turns the overlay on or off ("Enable" is stored; off stops the camera
  // and takes the inset away).
  void EnableOverlay(bool on);
  // The stored size, margin and alignments reach the current node, whose
  // inset goes back to its aligned place.
  void ApplyPlacement();
  // The user placed the inset by hand: it stays where it was put.
  void MarkManuallyPlaced();
  void MoveOverlayBy(int dx, int dy);
  void ResizeOverlayBy(int delta, int corner);

  // WebcamOverlayPanel.
  bool ReportsPlacement() const override { return m_host != nullptr; }
  void PostPlacement(const LRectangle& rect, int width, int height) override;
  void ShowError(const char* text) override;
  void OverlayGone(WebcamOverlay* overlay) override;

 private:
  LFlipEffectSettings* m_flip;
  LChromaKeyHelper* m_chromaKey;
  std::recursive_mutex m_nodeLock;
  WebcamOverlay* m_node = nullptr;
  MovraVideoRecorder m_recorder;
  WebcamOverlayNotifyee m_notifyee;
  LWindow* m_host = nullptr;
  std::function<void(const LRectangle&, int, int)> m_placed;
  // Tasks posted to the main queue run only while the panel lives.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
