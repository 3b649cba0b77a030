/*
 * Builds the about box and gathers the text it shows. LAboutBoxDoModal gets the dialog from
 * LAboutBoxCreate, runs it and deletes it. The distributor, the web page and the licence text are
 * read once, while the dialog is built, so a setting or credit that changes later shows in the
 * next box and not in an open one. A QApplication must exist by then, because its style supplies
 * the palette and the icon.
 */
#include "app/services/about_box.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/services/about_credits.h"
#include "app/services/service_hosts.h"
#include "core/os/os_utils.h"
#include "core/settings/shared_settings.h"
#include "gui/window/modal_loops.h"

const char kLAboutLicenceText[] =
    "MOVRA LICENCE AGREEMENT\r\n\r\n"
    "This agreement is between you and KOV Software about the use of Movra.\r\n\r\n"
    "1. You may install and use Movra on computers that you own or control.\r\n"
    "2. Movra is provided \"as is\", without warranty of any kind. KOV Software is not liable for any damage "
    "that results from its use, to the extent the law allows.\r\n"
    "3. You may not sell, rent or redistribute Movra, or remove its notices.\r\n"
    "4. Recordings you make with Movra are yours. Respect the rights of others when you record.\r\n"
    "5. Movra may use separately licensed components; their notices follow this agreement.";

std::string LAboutGetLicenceText() {
  std::string text = kLAboutLicenceText;
  // The agreement is already in text, so LAboutGetCredits puts its separator before the first
  // notice too. With A and B registered in that order the result is agreement, separator, B,
  // separator, A.
  LAboutGetCredits(text);
  return text;
}

std::string LAboutGetDistributorName() {
  char name[260];
  _LSharedSettingGetString("Distributor", "Name", "KOV Software", name);
  return name;
}

std::string LAboutGetDistributorUrl() {
  char url[260];
  _LSharedSettingGetString("Distributor", "URL", "", url);
  std::string text = url;
  if (text.empty()) {
    // The product page on the maker's host, else the project's page; none:
    // the box shows no link.
    text = LServiceUrl(LServiceHost::MainWeb, "/capture/index.html");
    return text.empty() ? LServiceProjectPage() : text;
  }
  if (text.find("://") == std::string::npos) text = "https://" + text;
  return text;
}

// With a parent given, Qt deletes the dialog along with that parent, so a caller that deletes it
// must do so before the parent is destroyed.
QDialog* LAboutBoxCreate(QWidget* parent) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName("aboutBox");
  dialog->setWindowTitle("About Movra");
  // The light appearance, not the dark theme of the other windows.
  dialog->setPalette(QApplication::style()->standardPalette());
  dialog->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(dialog);
  auto* tabs = new QTabWidget(dialog);
  tabs->setObjectName("tabs");
  layout->addWidget(tabs);

  auto* about = new QWidget(tabs);
  auto* aboutLayout = new QVBoxLayout(about);
  auto* icon = new QLabel(about);
  icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MediaPlay).pixmap(64, 64));
  icon->setAlignment(Qt::AlignHCenter);
  auto* name = new QLabel("Movra", about);
  QFont bold = name->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.25);
  name->setFont(bold);
  name->setAlignment(Qt::AlignHCenter);
  auto* version = new QLabel("Version 13.03", about);
  version->setAlignment(Qt::AlignHCenter);
  auto* distributor =
      new QLabel(QString::fromStdString("Distributed by " + LAboutGetDistributorName()).toHtmlEscaped(), about);
  distributor->setAlignment(Qt::AlignHCenter);
  const QString url = QString::fromStdString(LAboutGetDistributorUrl());
  auto* link = new QLabel(about);
  link->setObjectName("webPage");
  // Escaping keeps a quote in the address from ending the href attribute.
  link->setText("<a href=\"" + url.toHtmlEscaped() + "\">Movra Web Page</a>");
  // QLabel does not open the link itself here: a click or key press only emits linkActivated, and
  // the handler below passes the target on.
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  link->setAlignment(Qt::AlignHCenter);
  // Hidden explicitly, the label stays hidden when the dialog is shown; otherwise it would offer a
  // link with an empty target.
  link->setVisible(!url.isEmpty());
  QObject::connect(link, &QLabel::linkActivated,
                   [](const QString& target) { LOpenWebPage(target.toUtf8().constData()); });
  for (QWidget* w : {static_cast<QWidget*>(icon), static_cast<QWidget*>(name), static_cast<QWidget*>(version),
                     static_cast<QWidget*>(distributor), static_cast<QWidget*>(link)})
    aboutLayout->addWidget(w);
  aboutLayout->addStretch();
  tabs->addTab(about, "About");

  auto* licence = new QPlainTextEdit(tabs);
  licence->setObjectName("licence");
  licence->setReadOnly(true);
  QString text = QString::fromStdString(LAboutGetLicenceText());
  text.replace("\r\n", "\n");
  licence->setPlainText(text);
  tabs->addTab(licence, "License Terms");
  // No component registers credits: the "Credits" tab is left out.

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  layout->addWidget(buttons);
  dialog->resize(520, 360);
  return dialog;
}

void LAboutBoxDoModal(QWidget* parent) {
  // While the program is leaving the box is not shown.
  if (LModalLoopScope::IsToGiveWay()) return;
  QDialog* dialog = LAboutBoxCreate(parent);
  {
    // Lets the loop scope end the box from outside, as reject() makes exec() return. The inner
    // block ends the scope before the delete below, because the callback holds the bare dialog
    // pointer.
    const LModalLoopScope scope([dialog] { dialog->reject(); });
    dialog->exec();
  }
  delete dialog;
}
