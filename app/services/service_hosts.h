// The maker's servers. Every host is a setting of section "Services" (a
// host name, optionally with ":port"); every request and every page of the
// maker goes over HTTPS. Host names are never logged. No host is built in:
// a service whose host is not set fetches and opens nothing.
#pragma once

#include <string>

enum class LServiceHost {
  Update,      // version files, component versions, notices
  Component,   // component archives
  MainWeb,     // the product's pages; fallback for component archives
  CompanyWeb,  // knowledge base, the company's pages, related programs
  SecureWeb,   // the referral request and its thank-you page
  Report,      // survey comments, site search
  Help,        // online help pages
  BugReport,   // the bug-report page and the crash-report upload
  Forum,       // the user forum
};

// The settings key of a host ("UpdateHost", ...) and its default (empty:
// unset).
const char* LServiceHostKey(LServiceHost host);
const char* LServiceHostDefault(LServiceHost host);
// The host as stored (or its default); empty when unset or when the stored
// text holds anything but letters, digits, '.', '-', ':' and '[' ']'.
std::string LServiceHostGet(LServiceHost host);
// A usable host is set: the empty text (the default) means unset.
bool LServiceHostIsSet(LServiceHost host);
// The project's own page ("Services"/"ProjectPage"): an https:// or
// http:// address, else empty (unset, or any other text). The Help items
// open it where the maker's pages are not set.
std::string LServiceProjectPage();
// "https://" + the host + path (path begins with '/'); empty when the host
// is not valid.
std::string LServiceUrl(LServiceHost host, const char* path);
// The same; when it is empty failure says why ("no host is set
// ("Services"/"UpdateHost")").
std::string LServiceUrl(LServiceHost host, const char* path, std::string& failure);
