// What every host of the multi-line editor shares: the painting of its
// background, text, selection, placeholder, caret and border, the measure of
// its text in a Qt font, its theme colours and the system clipboard.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QRectF>
#include <string>

#include "gui/editor/multi_line_edit.h"

class QPainter;

class LEditQtMeasurer : public LEditTextMeasurer {
 public:
  explicit LEditQtMeasurer(const QFont& font);
  void Measure(const char* text, size_t length, float& width, float& height) override;

 private:
  QFontMetricsF m_metrics;
};

// The Qt font of the editor's font record (name and pixel size) over base.
QFont LEditFontOfRecord(const LEditFontRecord& record, const QFont& base);
bool LEditGetClipboardText(std::string& text);
void LEditSetClipboardText(const std::string& text);
// Text, background, disabled background, border and placeholder colours of
// the current theme.
void LEditApplyThemeColours(LMultiLineEditModel& edit);

// Paints the editor in the control's coordinates (origin at its top left):
// the background, then in the content scrolled by the editor's offset the
// selection, placeholder, text and caret; dirty is the part to paint.
void LPaintMultiLineEditBody(QPainter& painter, const LMultiLineEditModel& edit, const QFont& font,
                             const QRectF& dirty, float charWidth, float charHeight);
// The one-pixel border inside the control's rectangle.
void LPaintMultiLineEditBorder(QPainter& painter, const LMultiLineEditModel& edit);
// Body, then border.
void LPaintMultiLineEdit(QPainter& painter, const LMultiLineEditModel& edit, const QFont& font, const QRectF& dirty,
                         float charWidth, float charHeight);
