/*
 * Shows a caption above a number that drops once a second, then calls a handler. Create builds the
 * hidden view and the timer. Start reads the duration from the settings and arms the timer; Tick
 * lowers the count and either arms it again or ends the run. m_running gates both, so a second
 * Start during a count changes nothing. The end of a count leaves the view as it is; Close or
 * Show(false) hides it.
 */
#include "app/effects/countdown_window.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "app/options/app_settings.h"

namespace {

constexpr int kTickMs = 1000;

QLabel* MakeText(QWidget* parent, const QString& text, double scale) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setStyleSheet("color: white; background: transparent;");
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * scale);
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace

LCountdownDlg::LCountdownDlg() : m_secondsLeft(SettingsGetCountdownDuration()) {}

LCountdownDlg::~LCountdownDlg() {
  if (m_timer) m_timer->stop();
  // The timer is made without a parent, so it is deleted here and not by Qt's object tree.
  delete m_timer;
  // The view belongs to its parent, which may already be gone.
}

void LCountdownDlg::Create(QWidget* parent) {
  if (m_view) return;
  m_view = new QWidget(parent);
  m_view->setObjectName("movraCountdown");
  m_view->setAutoFillBackground(true);
  // Its own colours (the theme's window grey would replace its darker
  // one): out of the dark theme's palettes, the texts too.
  m_view->setProperty("movraDark", false);
  QPalette palette = m_view->palette();
  palette.setColor(QPalette::Window, QColor(43, 43, 43));
  m_view->setPalette(palette);
  m_caption = MakeText(m_view, "Recording in", 1.5);
  m_number = MakeText(m_view, "", 2.5);
  ShowNumber(m_secondsLeft);
  m_view->hide();
  m_timer = new QTimer();
  m_timer->setSingleShot(true);
  QObject::connect(m_timer, &QTimer::timeout, [this] { Tick(); });
}

void LCountdownDlg::Layout(int x, int y, int width, int height) {
  if (!m_view) return;
  m_view->setGeometry(x, y, width, height);
  // A heightForWidth of 0 or less falls back to the size hint. With height 97, e 20 and f 30, top
  // is (97 - 50) / 2 = 23; texts taller than the view give a negative top.
  const int e =
      m_caption->heightForWidth(width) > 0 ? m_caption->heightForWidth(width) : m_caption->sizeHint().height();
  const int f = m_number->heightForWidth(width) > 0 ? m_number->heightForWidth(width) : m_number->sizeHint().height();
  const int top = (height - e - f) / 2;
  m_caption->setGeometry(0, top, width, e);
  m_number->setGeometry(0, top + e, width, f);
}

void LCountdownDlg::Show(bool show) {
  if (!m_view) return;
  m_view->setVisible(show);
  if (show) m_view->raise();
}

bool LCountdownDlg::IsVisible() const { return m_view && m_view->isVisible(); }

void LCountdownDlg::Start() {
  if (m_running) return;
  m_running = true;
  m_secondsLeft = SettingsGetCountdownDuration();
  ShowNumber(m_secondsLeft);
  if (m_timer) m_timer->start(kTickMs);
}

void LCountdownDlg::Tick() {
  if (!m_running) return;
  const int n = m_secondsLeft;
  m_secondsLeft = n - 1;
  // n is the count before this tick, so a duration of 3 ends on the third tick, and 0 or -2 on the
  // first. The state is reset before the handler runs, so the handler can call Start again.
  if (n < 2) {
    m_secondsLeft = SettingsGetCountdownDuration();
    m_running = false;
    if (m_finished) m_finished();
    return;
  }
  ShowNumber(n - 1);
  if (m_timer) m_timer->start(kTickMs);
}

void LCountdownDlg::Close() {
  m_running = false;
  if (m_timer) m_timer->stop();
  Show(false);
}

void LCountdownDlg::ShowNumber(int n) {
  snprintf(m_shown, sizeof(m_shown), "%i", n);
  if (m_number) m_number->setText(QString::fromUtf8(m_shown));
}

const char* LCountdownDlg::GetShownNumber() const { return m_shown; }
