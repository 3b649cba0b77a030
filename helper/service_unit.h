// The helper's systemd system unit.
#pragma once

#include <string>

// The text of the unit that runs program as the system service, confined
// to what the helper does: listen in its runtime folder /run/movra, read
// the bundles it is offered, write the plug-in folder plugInFolder (and
// nothing else) and signal each user's audio host.
std::string LVADHelperServiceUnit(const std::string& program, const std::string& plugInFolder);
