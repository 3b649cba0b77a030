// The about box: the program's name, version, distributor and web page on
// the "About" tab, and the licence agreement followed by the components'
// notices (newest first) on "License Terms". Shown in the light appearance.
#pragma once

#include <string>

class QWidget;
class QDialog;

// The program's own licence agreement.
extern const char kLAboutLicenceText[];
// The agreement and the registered notices, joined as the box shows them.
std::string LAboutGetLicenceText();
// The distributor's name and web page ("Distributor"/"Name" and "URL" of
// the shared settings; an address without a scheme gets "https://").
std::string LAboutGetDistributorName();
std::string LAboutGetDistributorUrl();
// Builds the dialog (tests show it themselves); the caller owns it.
QDialog* LAboutBoxCreate(QWidget* parent);
// Runs the about box modally.
void LAboutBoxDoModal(QWidget* parent);
