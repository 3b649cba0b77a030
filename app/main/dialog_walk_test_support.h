// A walk through the windows the main menu opens, as a user takes it on the
// test X server: every item of the menu bar whose title ends in "..." (the
// items that ask something before they act) or that is the program's
// "About" item is chosen, each window that comes up is measured
// (gui/window/window_layout_test_support.h), photographed into the build
// folder ("test-artefacts/dialogs") and closed with Escape (its Cancel or
// Close button when Escape does not close it). The items are read from the
// menu bar when the test runs; a test program walks one share of them
// (every n-th item) so that a few programs walk the menus side by side.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/main/main_window_test_support.h"
#include "app/main/message_box.h"
#include "gui/window/menu.h"
#include "gui/window/message_box.h"
#include "gui/window/window_layout_test_support.h"
#include "gui/window/window_test_app.h"

namespace movra_dialog_walk {

using namespace movra_layout_testing;

// The visible top-level windows of the program other than menus and tips.
inline std::vector<QWidget*> ShownWindows() {
  std::vector<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || qobject_cast<QMenu*>(w)) continue;
    const Qt::WindowType type = w->windowType();
    if (type == Qt::ToolTip || type == Qt::Popup) continue;
    out.push_back(w);
  }
  return out;
}

// A menu item to walk: its path of titles and the action.
struct LMenuItemToWalk {
  std::string path;
  QAction* action = nullptr;
};

// The items of the menu bar that open a window: titles ending in "..." and
// the "About" item, each command once, in the menu bar's order.
inline std::vector<LMenuItemToWalk> ItemsOpeningWindows(QMenu* bar) {
  std::vector<LMenuItemToWalk> out;
  std::set<int> commands;
  std::function<void(QMenu*, const std::string&)> walk = [&](QMenu* menu, const std::string& path) {
    for (QAction* a : menu->actions()) {
      if (a->isSeparator() || !a->isVisible()) continue;
      const QString title = PlainText(a->text());
      const std::string here = path.empty() ? title.toStdString() : path + " > " + title.toStdString();
      if (a->menu()) {
        walk(a->menu(), here);
        continue;
      }
      const bool asks = title.endsWith(QLatin1String("...")) || title.endsWith(QChar(0x2026));
      if (!asks && !title.startsWith(QLatin1String("About "))) continue;
      if (!commands.insert(a->data().toInt()).second) continue;
      out.push_back({here, a});
    }
  };
  walk(bar, "");
  return out;
}

// Measures, photographs and closes each window that comes up while an item
// runs, as a user would: once the window stopped moving and has the
// keyboard, Escape; when it stays, a click on its Cancel or Close button.
// A modal window runs its own loop inside the item's command, so the
// watcher works in steps of a timer and never waits inside one (a nested
// wait would hold back the keys and clicks the window is to get).
class LWindowWatcher {
 public:
  LWindowWatcher(std::string item, const std::vector<QWidget*>& before)
      : m_item(std::move(item)), m_known(before.begin(), before.end()) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Step(); });
    m_timer.start(50);
  }
  int GetSeen() const { return m_seen; }
  // Windows that stayed long enough to be measured.
  int GetInspected() const { return m_inspected; }
  bool IsIdle() const { return !m_current && m_waiting.empty(); }

 private:
  enum Phase { kSettling, kFocusing, kEscaped, kClicked };

  void Step() {
    if (!m_current) {
      (void)Find();
      return;
    }
    QWidget* top = m_current;
    const double now = movra_testing::SteadySeconds();
    if (!top->isVisible()) {
      Resume(now);
      return;
    }
    // A window its answer opened (a progress window, a question) comes
    // first; this one waits for it.
    if (m_phase != kSettling && Find()) {
      m_waiting.push_back({top, m_phase});
      return;
    }
    switch (m_phase) {
      case kSettling: {
        const QRect frame = top->frameGeometry();
        m_steady = frame == m_lastFrame && top->windowHandle()->isExposed() ? m_steady + 1 : 0;
        m_lastFrame = frame;
        if (m_steady < 6) return;
        // A window showing progress is given time to end by itself.
        if (top->findChild<QProgressBar*>() && now - m_foundAt < 10) return;
        Inspect(top);
        m_phase = kFocusing;
        m_deadline = now + 5;
        m_activated = false;
        return;
      }
      case kFocusing: {
        const std::string id = std::to_string(top->winId());
        std::string focus = movra_testing::ReadCommand("xdotool getwindowfocus 2>/dev/null");
        focus.erase(focus.find_last_not_of("\n ") + 1);
        if (focus != id && now < m_deadline) {
          if (!m_activated && now > m_deadline - 3) {
            movra_testing::ReadCommand("xdotool windowactivate " + id + " 2>&1");
            m_activated = true;
          }
          return;
        }
        LTestXdotool("key --clearmodifiers Escape");
        m_phase = kEscaped;
        m_clicks = 0;
        m_deadline = now + 5;
        return;
      }
      case kEscaped:
      case kClicked:
        if (now < m_deadline) return;
        // A user clicks Cancel when Escape did nothing, and clicks again
        // when the first click did nothing either.
        if (m_clicks < 2 && ClickCancel(top)) {
          if (m_clicks++ == 1)
            printf("%s: \"%s\" took a second click on its Cancel\n", m_item.c_str(),
                   top->windowTitle().toUtf8().constData());
          m_phase = kClicked;
          m_deadline = now + 5;
          return;
        }
        // Said, not failed: the walk measures windows, and a window its
        // buttons do not close is closed as its title bar's box would.
        printf("%s: \"%s\" stayed open after Escape and two clicks on its Cancel (%s)\n", m_item.c_str(),
               top->windowTitle().toUtf8().constData(),
               SaveWindowScreenshot(top, FileStem(m_item + "-" + top->windowTitle().toStdString()) + "-stuck").c_str());
        top->close();
        Resume(now);
        return;
    }
  }

  // Clicks the window's Cancel (or Close, or Skip All) button; false when
  // it has none.
  static bool ClickCancel(QWidget* top) {
    for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
      const QString text = PlainText(b->text());
      if (!b->isVisible() || (text != "Cancel" && text != "Close" && text != "Skip All")) continue;
      const QPoint at = b->mapToGlobal(b->rect().center());
      LTestXdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
      return true;
    }
    return false;
  }

  // The window that waited for the one just gone carries on, with time
  // for its answer again.
  void Resume(double now) {
    m_current = nullptr;
    while (!m_waiting.empty() && !m_current) {
      const Waiting w = m_waiting.back();
      m_waiting.pop_back();
      if (!w.top || !w.top->isVisible()) continue;
      m_current = w.top;
      m_phase = w.phase;
      m_deadline = now + 5;
    }
  }

  bool Find() {
    for (QWidget* w : ShownWindows()) {
      if (m_known.count(w) || !w->windowHandle()) continue;
      m_known.insert(w);
      QObject::connect(w, &QObject::destroyed, &m_timer, [this, w] { m_known.erase(w); });
      m_current = w;
      m_phase = kSettling;
      m_steady = 0;
      m_lastFrame = QRect();
      m_foundAt = movra_testing::SteadySeconds();
      ++m_seen;
      return true;
    }
    return false;
  }

  void Inspect(QWidget* top) {
    ++m_inspected;
    const std::string title = top->windowTitle().toStdString();
    const std::string path = SaveWindowScreenshot(top, FileStem(m_item + "-" + title));
    for (const std::string& fault : CheckWindowLayout(top))
      ADD_FAILURE() << m_item << ": \"" << title << "\" (" << path << "): " << fault;
  }

  struct Waiting {
    QPointer<QWidget> top;
    Phase phase;
  };
  std::string m_item;
  std::set<QWidget*> m_known;
  std::vector<Waiting> m_waiting;
  QTimer m_timer;
  QPointer<QWidget> m_current;
  Phase m_phase = kSettling;
  QRect m_lastFrame;
  int m_steady = 0;
  double m_deadline = 0;
  double m_foundAt = 0;
  int m_clicks = 0;
  bool m_activated = false;
  int m_seen = 0;
  int m_inspected = 0;
};

// Opens the main window in a fresh home and walks share (0 to shares - 1)
// of the items that open windows: each shown window is measured,
// photographed and closed; an item that opens no window of its own shows
// its work in the main window, which is measured and photographed instead.
inline void WalkMenuItems(const char* stem, int share, int shares) {
  LTestApp("xcb");
  movra_main_testing::PrepareTestHome(stem);
  movra_main_testing::StoreRecordingPresets({{"WarnShortMovie", "0"}, {"MinimizeOnScreenCapture", "0"}});
  std::vector<std::string> boxes;
  // A box is the program's answer, not a window to walk: it is cancelled.
  LSetMessageBoxHook([&](LMessageBoxRequest& request) {
    boxes.push_back(request.title + ": " + request.text);
    return 2;
  });
  // So is a box of the toolkit's own (an item that says it is not
  // available here).
  LMessageBoxTestHook toolkitBoxes = LMessageBoxSetTestHook([&](LMessageBoxInfo& info) {
    boxes.push_back(std::string(info.messageText) + ": " + (info.informativeText.data ? info.informativeText.data : ""));
    return info.button2[0] ? 2 : 1;
  });
  std::unique_ptr<MainDialog> window;
  movra_main_testing::OpenMainWindow(window);
  ASSERT_TRUE(window);
  QWidget* main = window->GetNativeWindow();
  QMenu* bar = LMenuGetMainMenu().menu;
  ASSERT_NE(bar, nullptr);
  const std::vector<LMenuItemToWalk> items = ItemsOpeningWindows(bar);
  ASSERT_GE(items.size(), 8u) << "the menu bar's items that open windows";
  for (size_t i = static_cast<size_t>(share); i < items.size(); i += static_cast<size_t>(shares)) {
    SCOPED_TRACE(items[i].path);
    // An item may rebuild menus (a new previous selection does): its
    // actions are looked up again by their path before each use.
    const std::vector<LMenuItemToWalk> current = ItemsOpeningWindows(bar);
    const auto found = std::find_if(current.begin(), current.end(),
                                    [&](const LMenuItemToWalk& c) { return c.path == items[i].path; });
    ASSERT_NE(found, current.end()) << items[i].path << " is gone from the menus";
    const LMenuItemToWalk& item = *found;
    // The menu updates its items when it opens.
    if (auto* menu = qobject_cast<QMenu*>(item.action->parent())) emit menu->aboutToShow();
    ASSERT_TRUE(item.action->isEnabled()) << item.path << " is disabled in an idle window";
    const std::vector<QWidget*> before = ShownWindows();
    const size_t boxCount = boxes.size();
    LWindowWatcher watcher(item.path, before);
    item.action->trigger();
    // Windows without a loop of their own come up after the command.
    LTestRunUntil([&] { return watcher.GetSeen() > 0 && watcher.IsIdle(); }, 3000);
    ASSERT_TRUE(LTestRunUntil([&] { return watcher.IsIdle() && ShownWindows().size() <= before.size(); }, 30000))
        << item.path << " left a window open";
    if (watcher.GetInspected() > 0 || boxes.size() > boxCount) continue;
    // The item's work shows in the main window.
    LTestWaitUntilSteady(main);
    const std::string path = SaveWindowScreenshot(main, FileStem(item.path + "-main-window"));
    for (const std::string& fault : CheckWindowLayout(main))
      ADD_FAILURE() << item.path << ": the main window (" << path << "): " << fault;
  }
  window->Shutdown();
  window.reset();
  LSetMessageBoxHook(nullptr);
  LMessageBoxSetTestHook(std::move(toolkitBoxes));
}

}  // namespace movra_dialog_walk
