// The recording countdown: "Recording in" above a large number counting the
// seconds down ("CountdownDuration" of section "Settings", default 3). It is
// a child view of the main window with its own one-second timer; when the
// count runs out it reports the end (the main window's countdown-finished
// message) and stops.
#pragma once

#include <functional>

class QWidget;
class QLabel;
class QTimer;

class LCountdownDlg {
 public:
  LCountdownDlg();
  ~LCountdownDlg();
  LCountdownDlg(const LCountdownDlg&) = delete;
  LCountdownDlg& operator=(const LCountdownDlg&) = delete;

  // Makes the view inside parent (once), hidden.
  void Create(QWidget* parent);
  // What runs when the count has run out (message 54 of the main window).
  void SetFinishedHandler(std::function<void()> handler) { m_finished = std::move(handler); }
  // Places the view (pixels of the parent) and lays the two texts out as one
  // block centred vertically.
  void Layout(int x, int y, int width, int height);
  void Show(bool show);
  bool IsVisible() const;
  bool IsCreated() const { return m_view != nullptr; }
  // Starts counting unless already running.
  void Start();
  // One tick of the one-second timer.
  void Tick();
  // Ends the window: the timer stops and the view hides.
  void Close();

  bool IsRunning() const { return m_running; }
  int GetSecondsLeft() const { return m_secondsLeft; }
  const char* GetShownNumber() const;

 private:
  void ShowNumber(int n);

  QWidget* m_view = nullptr;
  QLabel* m_caption = nullptr;
  QLabel* m_number = nullptr;
  QTimer* m_timer = nullptr;
  int m_secondsLeft;
  bool m_running = false;
  std::function<void()> m_finished;
  mutable char m_shown[32] = {};
};
