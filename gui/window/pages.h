// Dialogs made of pages: the property sheet (pages as tabs above OK,
// Cancel and Help; OK asks every page that has been shown) and the wizard
// (one page at a time under a title and a subtitle, with Back, Next, Finish,
// Cancel and Help; Next validates the page and moves to the next page that
// wants to be shown). A task page runs a job as soon as it is shown, with
// itself as the job context; leaving the page stops the job.
#pragma once

#include <memory>
#include <vector>

#include "gui/window/modal.h"
#include "gui/window/panels.h"

class QLabel;
class QStackedWidget;
class QTabWidget;
class LPropertySheet;
class LWizard;

class LPropertyPage : public LEmbeddedWindow {
 public:
  LPropertyPage() : LEmbeddedWindow(false, false) { opaque = false; }
  virtual void OnPageShown() {}
  virtual void OnPageHidden() {}
  void EndDialog(int32_t code) override;
  void Close() override;
  void CreateInSheet(const LDialogGenData& genData, LPropertySheet* owner);

  LPropertySheet* sheet = nullptr;
  int minWidth = 0, minHeight = 0;  // points
  bool wasShown = false;
};

class LPropertySheet : public LDialog {
 public:
  LPropertySheet();
  ~LPropertySheet() override;
  void AddPage(LPropertyPage* page, const LDialogGenData& genData, const char* tabTitle);
  bool DoModal(LWindowHandle parentHandle, const char* title, int firstTab = 0);
  void SelectTab(int index);
  int GetCurrentTab() const;
  LPropertyPage* GetCurrentPage() const;

  void OnCreate() override;
  bool OnOK() override;
  bool OnCancel() override { return true; }
  void OnWindowReady() override;
  void OnDestroy() override;
  void UpdateControls() override;

  int maxPageWidth = 0, maxPageHeight = 0;
  char title[260] = {};

 private:
  void Fit(LPropertyPage* page);
  void OnTabChanged(int index);
  QTabWidget* m_tabs = nullptr;
  std::vector<LPropertyPage*> m_pages;
  int m_current = -1;
};

class LWizardPage : public LPropertyPage {
 public:
  LWizardPage() { opaque = true; }
  virtual bool IsPageIncluded() { return true; }
  virtual bool IsTaskPage() { return false; }
  void Close() override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  void SetGenData(const LDialogGenData& data);

  // Button changes; nothing while the page has no live wizard.
  void EnableWizardButtons(bool enableNext);
  void EnableWizardBack(bool enableBack);
  void ShowWizardNextButton(bool show);
  void ShowWizardFinishButton(bool show);
  void ShowWizardCancelButton(bool show);
  void ShowWizardButtonsDisabled();
  void ShowWizardFinishOnly();
  void PressNextOrFinish();
  void SetTitle(const char* text);

  LWizard* wizard = nullptr;
  bool advancePending = false;
  QWidget* viewItem = nullptr;
  QLabel* titleLabel = nullptr;
  QLabel* subtitleLabel = nullptr;
  bool showBack = false, showNext = true, showFinish = false, showHelp = false;
  int pageWidth = 0, pageHeight = 0;
  std::unique_ptr<LDialogGenData> genData;
};

class LWizardTaskPage : public LWizardPage, public LModalWait {
 public:
  LWizardTaskPage(int32_t statusLine0Id = -1, int32_t statusLine1Id = -1, int32_t statusLine2Id = -1,
                  int32_t progressBarId = -1);
  bool IsTaskPage() override { return true; }
  virtual void RunPageTask() = 0;

  void OnCreate() override;
  void OnPageShown() override;
  void OnPageHidden() override;
  bool OnCancel() override;
  void SetStatus(const char* text, int line) override;
  void SetProgress(double fraction) override;
  void SetProgressIndeterminateOn() override;
  void SetProgressIndeterminateOff() override;
  void SetError(const char* text) override;

  bool stopRequested = false;
  int32_t statusLineIds[3];
  int32_t progressBarId;
};

class LWizard : public LDialog {
 public:
  LWizard();
  ~LWizard() override;
  void AddPage(LWizardPage* page, const char* pageTitle, const char* subtitle, int w, int h, bool showHelp);
  void AddPageFromGenData(LWizardPage* page, const LDialogGenData& genData, const char* pageTitle, const char* subtitle,
                          bool showHelp);
  bool DoModal(LWindowHandle parentHandle, const char* title);
  void SetCancelText(const char* text);
  void SetFinishText(const char* text);
  LWizardPage* GetCurrentPage() const;
  int GetCurrentIndex() const { return m_current; }
  void LayoutButtons(int x, int y, int w, int h);
  void Next();
  void Back();
  void Finish();

  void OnCreate() override;
  void OnWindowReady() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  bool OnCancel() override;
  void OnDestroy() override;
  void UpdateControls() override;

  int height = 0, width = 0;
  char title[260] = {};
  int maxPageWidth = 0, maxPageHeight = 0;

 private:
  friend class LWizardPage;
  void Select(int index);
  void InitPage(LWizardPage* page);
  QStackedWidget* m_stack = nullptr;
  std::vector<LWizardPage*> m_pages;
  int m_current = -1;
};

constexpr int32_t kLWizardBack = 0x4261636B;    // 'Back'
constexpr int32_t kLWizardFinish = 0x66696E21;  // 'fin!'
