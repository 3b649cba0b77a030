// The credits text of the about box, joined from the process-wide credit list
// (core/credits/credit_list.h).
#pragma once

#include <string>

#include "core/credits/credit_list.h"

// The separator between two notices: CR LF CR LF, 19 equals signs, CR LF CR LF.
inline constexpr const char* kLAboutCreditSeparator = "\r\n\r\n===================\r\n\r\n";

// Appends every registered credit, newest registration first, to out; a separator
// goes before each one when out is not empty.
void LAboutGetCredits(std::string& out);
