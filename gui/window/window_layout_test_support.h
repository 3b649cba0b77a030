// What a shown window of the program must satisfy on the test X server,
// read from the toolkit's own widget tree (LCheckWindowLayout): its frame
// lies inside the screen's available area; every visible control lies
// inside the view it belongs to; no text is cut (a label's text fits its
// width and height, a button's text and mark fit the button, a list's
// column titles and cells fit their columns, a tab shows its whole title);
// and the window is no larger than what it holds by more than its margins.
// LSaveWindowScreenshot keeps what the screen shows of it as a test
// artefact in the build folder.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QTextDocument>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/window/button_view.h"

namespace movra_layout_testing {


// A widget named for a failure message: its class, its text and its place.
inline std::string Describe(const QWidget* w) {
  QString text;
  if (const auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
  if (text.size() > 40) text = text.left(40) + "...";
  const QRect g = w->geometry();
  return std::string(w->metaObject()->className()) + " \"" + text.toStdString() + "\" at " + std::to_string(g.x()) +
         "," + std::to_string(g.y()) + " " + std::to_string(g.width()) + "x" + std::to_string(g.height());
}

// Whether w sits in the scrolled part of a scroll area (its place there
// depends on the scroll position, not on the view around it).
inline bool IsScrolledContent(const QWidget* w) {
  for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
    if (area && area->viewport() == p) return true;
  }
  return false;
}

inline QString PlainText(const QString& text) {
  QString out = text;
  out.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  return out.section('\t', 0, 0);
}

// The text faults of one control, added to faults.
inline void CheckControlText(const QWidget* w, std::vector<std::string>& faults) {
  const QFontMetrics fm = w->fontMetrics();
  if (const auto* label = qobject_cast<const QLabel*>(w)) {
    if (label->text().isEmpty() || label->pixmap().isNull() == false) return;
    const QRect box = label->contentsRect();
    const bool rich = Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText;
    if (label->wordWrap()) {
      const int need = fm.boundingRect(box.adjusted(label->indent() > 0 ? label->indent() : 0, 0, 0, 0),
                                       Qt::TextWordWrap | int(label->alignment()), PlainText(label->text()))
                           .height();
      if (!rich && need > box.height() + 2)
        faults.push_back("wrapped text cut at its foot: " + Describe(w) + ", needs height " + std::to_string(need));
      return;
    }
    const int need = rich ? label->sizeHint().width() - 2 * label->margin() : fm.horizontalAdvance(PlainText(label->text()));
    if (need > box.width() + 1) faults.push_back("text cut: " + Describe(w) + ", needs width " + std::to_string(need));
    if (fm.height() > box.height() + 2) faults.push_back("text taller than its label: " + Describe(w));
    return;
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
    if (button->text().isEmpty()) return;
    const QString text = PlainText(button->text());
    const auto* view = dynamic_cast<const LCocoaButtonImpl*>(w);
    int need = 0;
    if (view && (view->isTypeCheckBox() || view->isTypeRadioButton())) {
      // A check box or radio button drawn by the button view: its size
      // hint is its mark and its text.
      const QStyle* style = view->style();
      const bool box = view->isTypeCheckBox();
      need = style->pixelMetric(box ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth, nullptr, view) +
             style->pixelMetric(box ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing, nullptr,
                                view) +
             fm.horizontalAdvance(text);
    } else {
      need = fm.horizontalAdvance(text) + (button->icon().isNull() ? 0 : button->iconSize().width() + 4) + 6;
    }
    if (need > button->width() + 1) faults.push_back("text cut: " + Describe(w) + ", needs width " + std::to_string(need));
    if (fm.height() > button->height() + 2) faults.push_back("text taller than its button: " + Describe(w));
    return;
  }
  if (const auto* header = qobject_cast<const QHeaderView*>(w)) {
    const QAbstractItemModel* model = header->model();
    if (!model || header->orientation() != Qt::Horizontal) return;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int i = 0; i < header->count(); ++i) {
      if (header->isSectionHidden(i) || header->sectionSize(i) <= 0) continue;
      const QString text = model->headerData(i, Qt::Horizontal).toString();
      if (text.isEmpty()) continue;
      const int need = header->fontMetrics().horizontalAdvance(text) + 2 * margin;
      if (need > header->sectionSize(i))
        faults.push_back("column title cut: \"" + text.toStdString() + "\" in " + std::to_string(header->sectionSize(i)) +
                         " px, needs " + std::to_string(need));
    }
    return;
  }
  if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
    for (int i = 0; i < tabs->count(); ++i) {
      const QString text = PlainText(tabs->tabText(i));
      if (tabs->tabRect(i).width() < tabs->fontMetrics().horizontalAdvance(text))
        faults.push_back("tab title cut: \"" + text.toStdString() + "\"");
    }
    return;
  }
  if (const auto* view = qobject_cast<const QAbstractItemView*>(w)) {
    const QAbstractItemModel* model = view->model();
    if (!model || qobject_cast<const QHeaderView*>(w)) return;
    const QRect viewport = view->viewport()->rect();
    // The cells in sight (the first rows): a cell's text fits its column.
    for (int row = 0; row < std::min(model->rowCount(), 20); ++row) {
      for (int column = 0; column < model->columnCount(); ++column) {
        const QModelIndex index = model->index(row, column);
        const QRect cell = view->visualRect(index);
        if (!cell.isValid() || !viewport.intersects(cell)) continue;
        const QString text = model->data(index, Qt::DisplayRole).toString();
        if (text.isEmpty()) continue;
        const bool icon = !model->data(index, Qt::DecorationRole).isNull();
        const int need = view->fontMetrics().horizontalAdvance(text) + (icon ? view->iconSize().width() + 4 : 0) + 6;
        if (need > cell.width())
          faults.push_back("cell cut: \"" + text.toStdString() + "\" in " + std::to_string(cell.width()) +
                           " px, needs " + std::to_string(need));
      }
    }
  }
}

// The layout faults of a shown top-level window (empty when none).
inline std::vector<std::string> CheckWindowLayout(QWidget* top) {
  std::vector<std::string> faults;
  const QRect frame = top->frameGeometry();
  QScreen* screen = top->screen() ? top->screen() : QGuiApplication::primaryScreen();
  const QRect available = screen->availableGeometry();
  if (!available.contains(frame)) {
    faults.push_back("window " + std::to_string(frame.width()) + "x" + std::to_string(frame.height()) + " at " +
                     std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " is not inside the screen's " +
                     std::to_string(available.width()) + "x" + std::to_string(available.height()) + " at " +
                     std::to_string(available.x()) + "," + std::to_string(available.y()));
  }
  QRect content;
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (w->isWindow() || !w->isVisibleTo(top) || w->width() <= 0 || w->height() <= 0) continue;
    if (IsScrolledContent(w)) continue;
    QWidget* parent = w->parentWidget();
    if (!parent->rect().contains(w->geometry()))
      faults.push_back("control outside its view: " + Describe(w) + " in " + Describe(parent));
    CheckControlText(w, faults);
    // What the window holds: its controls that show something of their own
    // (a view spanning the whole window is a frame, not content).
    const QRect inTop(w->mapTo(top, QPoint(0, 0)), w->size());
    if (inTop.size() != top->size()) content = content.united(inTop & top->rect());
  }
  if (!content.isEmpty()) {
    // The margins are the ones the window keeps at its left and top edges
    // (at least a button row's height): more room than that at its right
    // or bottom is empty window.
    const int margin = std::max({content.left(), content.top(), 2 * top->fontMetrics().height()});
    const int right = top->width() - content.right() - 1;
    const int bottom = top->height() - content.bottom() - 1;
    if (right > margin + 8 || bottom > margin + 8)
      faults.push_back("window " + std::to_string(top->width()) + "x" + std::to_string(top->height()) +
                       " larger than its contents (" + std::to_string(content.width()) + "x" +
                       std::to_string(content.height()) + " at " + std::to_string(content.x()) + "," +
                       std::to_string(content.y()) + "): " + std::to_string(right) + " px empty at the right, " +
                       std::to_string(bottom) + " at the bottom");
  }
  return faults;
}

// A file name made of the letters and digits of text.
inline std::string FileStem(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += c;
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "window" : out;
}

// Saves what the screen shows of the window, frame included, as
// test-artefacts/dialogs/<stem>.png in the build folder; its path.
inline std::string SaveWindowScreenshot(QWidget* top, const std::string& stem) {
  const char* build = getenv("MOVRA_BINARY_DIR");
  const QString folder = QString::fromStdString(std::string(build ? build : ".") + "/test-artefacts/dialogs");
  QDir().mkpath(folder);
  const QRect frame = top->frameGeometry();
  QScreen* screen = QGuiApplication::primaryScreen();
  const QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  const QString path = folder + "/" + QString::fromStdString(stem) + ".png";
  EXPECT_TRUE(shot.save(path, "PNG")) << path.toStdString();
  return path.toStdString();
}

}  // namespace movra_layout_testing
