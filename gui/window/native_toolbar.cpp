/*
 * Finds the QToolBar below the handle's top-level window, then shows, queries or validates it.
 * Each call looks it up afresh, so a toolbar may come or go between calls.
 */
#include "gui/window/native_toolbar.h"

#include <QAction>
#include <QToolBar>
#include <QVariant>
#include <functional>

QToolBar* LWindowGetNativeToolbar(LWindowHandle contentView) {
  if (!contentView || !contentView->window()) return nullptr;
  return contentView->window()->findChild<QToolBar*>();
}

void LWindowShowNativeToolbar(LWindowHandle contentView, bool show) {
  if (QToolBar* toolbar = LWindowGetNativeToolbar(contentView)) toolbar->setVisible(show);
}

bool LWindowIsNativeToolbarVisible(LWindowHandle contentView) {
  QToolBar* toolbar = LWindowGetNativeToolbar(contentView);
  // Asked relative to its parent, so a shown toolbar counts as visible even while the window is
  // hidden.
  return toolbar && toolbar->isVisibleTo(toolbar->parentWidget());
}

void LWindowValidateNativeToolbar(LWindowHandle contentView) {
  QToolBar* toolbar = LWindowGetNativeToolbar(contentView);
  if (!toolbar) return;
  for (QAction* action : toolbar->actions()) {
    if (!action->isVisible()) continue;
    // Without the hook the property is an invalid QVariant and the item keeps its state.
    const QVariant hook = action->property("movraValidate");
    if (hook.canConvert<std::function<bool()>>()) action->setEnabled(hook.value<std::function<bool()>>()());
  }
}
