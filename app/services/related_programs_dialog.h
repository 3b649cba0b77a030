// The related-programs dialog: one tab per task category; each tab lists
// the maker's programs that serve its tasks as painted tiles with a start
// button, and a side panel shows up to three of its tasks chosen at random.
// A click on a tile opens the program's page; its button starts the program,
// installing it first when it is missing. A search field sends keywords to
// the maker's site search. The dialog counts its use in section
// "SuiteUsage".
#pragma once

#include <QRect>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/services/related_tables.h"
#include "gui/paint/paint_control.h"
#include "gui/paint/scroll_paint_control.h"
#include "gui/window/window.h"

class LRelatedProgramsDialog;

// One task of a program as its tile (or the featured panel) shows it.
struct LRelatedTaskItem {
  const LRelatedTask* task = nullptr;
  const LRelatedProgramInfo* program = nullptr;
  QRect hit;
};

// One program's tile: the tasks of the current tab it serves, and the
// geometry of its last painting (document pixels).
struct LRelatedProgramItem {
  const LRelatedProgramInfo* program = nullptr;
  QRect hit, button;
  bool pressed = false;
  bool hot = false;
  bool installed = false;
  std::vector<std::unique_ptr<LRelatedTaskItem>> tasks;
};

// What a tile sends its dialog: 1 start (or install and start) the program
// of the item, 2 open the program's page.
enum : int { kLTileRun = 1, kLTileOpenPage = 2 };

// The base of both lists: the program items, the fonts and the dialog the
// tiles talk to.
class LRelatedProgramsTile {
 public:
  virtual ~LRelatedProgramsTile();
  virtual void BindToControl(LRelatedProgramsDialog* dialog, int id);
  void Clear();
  // The item of program, appended when missing.
  LRelatedProgramItem& ItemFor(const LRelatedProgramInfo* program);
  const std::vector<std::unique_ptr<LRelatedProgramItem>>& Items() const { return m_items; }
  // The item under the pointer, or null.
  const LRelatedProgramItem* HotProgram() const { return m_hotProgram; }
  const LRelatedTaskItem* HotTask() const { return m_hotTask; }
  bool IsTooltipShown() const { return m_tooltipShown; }

 protected:
  void SetPointer(QWidget* view, bool hand, const std::string& tooltip);
  std::vector<std::unique_ptr<LRelatedProgramItem>> m_items;
  LRelatedProgramsDialog* m_dialog = nullptr;
  int m_id = 0;
  LRelatedProgramItem* m_hotProgram = nullptr;
  LRelatedTaskItem* m_hotTask = nullptr;
  bool m_tooltipShown = false;
  std::string m_tooltip;
};

// The program list: one tile per program in a vertical scroll view.
class LRelatedProgramsList : public LRelatedProgramsTile, public LScrollPaintControl {
 public:
  void BindToControl(LRelatedProgramsDialog* dialog, int id) override;
  void PaintContent(LPaintContext& context, int& height, int& width, bool measure) override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnRButtonDown(int x, int y) override;
  void OnRButtonUp(int x, int y) override;
  void OnMouseLeave() override;
  // Lays the tiles out for a width; the document height.
  int LayOut(int width);
  void Refill();

 private:
  LRelatedProgramItem* TileAt(int x, int y);
  int m_laidOutWidth = -1;
};

// The featured panel: "Featured Tasks" and a few task rows.
class LFeaturedTasksList : public LRelatedProgramsTile, public LPaintControl {
 public:
  void BindToControl(LRelatedProgramsDialog* dialog, int id) override;
  void OnPaint(LPaintContext& context) override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnRButtonDown(int x, int y) override;
  void OnMouseLeave() override;
  // The height three rows and the heading need.
  int NeededHeight() const;
  bool showOwnProgram = false;

 private:
  LRelatedTaskItem* RowAt(int x, int y);
};

// The maker's logo: a click opens the maker's home page.
class LRelatedLogoControl : public LPaintControl {
 public:
  void OnPaint(LPaintContext& context) override;
  void OnLButtonUp(int x, int y) override;
};

class LRelatedProgramsDialog : public LDialog {
 public:
  explicit LRelatedProgramsDialog(const char* category);
  ~LRelatedProgramsDialog() override;
  bool DoModal(LWindow* parent);

  void OnCreate() override;
  void OnWindowReady() override;
  void OnDestroy() override;
  bool OnOK() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  // From the tiles: kLTileRun with a task (null for a program tile) of
  // program, kLTileOpenPage with program.
  void OnTileMessage(int code, const LRelatedProgramInfo* program, const LRelatedTask* task);
  void ShowLaunchMenu();

  void FillTabs();
  void FillTiles();
  void AddTask(LRelatedProgramsTile& list, const LRelatedTask& row);
  void RunOrInstall(const LRelatedProgramInfo* program, const LRelatedTask* task);
  void OpenProgramPage(const LRelatedProgramInfo* program);
  std::string CurrentTabLabel() const;
  bool HasParent() const { return !m_noParent; }

  LRelatedProgramsList& ProgramList() { return m_list; }
  LFeaturedTasksList& Featured() { return m_featured; }

 private:
  void Search();
  LFeaturedTasksList m_featured;
  LRelatedProgramsList m_list;
  LRelatedLogoControl m_logo;
  int64_t m_startTime = 0;
  const LRelatedProgramInfo* m_pendingProgram = nullptr;
  const LRelatedTask* m_pendingTask = nullptr;
  bool m_noParent = true;
  bool m_filling = false;
  char m_wantedCategory[260] = {};
};

// Counts the opening ("SuiteUsage" "oi" with a parent, else "oe") and runs
// the dialog on the category's tab.
void ShowRelatedProgramsDialog(LWindow* parent, const char* category);
// The page a program's tile opens.
std::string LRelatedProgramPageUrl(const LRelatedProgramInfo& program);
// The site search's address for keywords (empty for none).
std::string LRelatedSearchUrl(const char* keywords);
// Counts one start from the dialog: "ar" (installed) or "ai", and the
// record of (program, tab, task) under "SuiteUsage\Links".
void LRelatedRecordLinkUse(const char* shortName, const char* tab, const char* taskText, bool installed);
// Picks min(n, 3) distinct numbers below n in random order.
std::vector<int> LRelatedPickFeatured(int n);
