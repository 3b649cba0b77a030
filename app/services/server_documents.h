// Readers of the documents the maker's servers send: the component version
// document, the program's version document and the notice records. They
// take any text and never read outside it.
#pragma once

#include <cstdio>
#include <string>

struct LPushNotificationButton {
  int action = 0;  // 0 none, 1 "webpage", 2 "install", 3 "later", -1 other
  std::string label;
  std::string page;       // "webpage": the address
  std::string comp, key;  // "install": the data's "comp" and "key"
  bool swift = false;
};

struct LPushNotificationData {
  std::string id;
  int os = 0;  // 0 any, 1 "mac", 2 "win", -1 other
  int osmin = 0, osmax = 2147483647;
  int appmin = 0, appmax = 2147483647;
  int svnmin = 0, svnmax = 2147483647;
  std::string datemin, datemax;
  std::string body;
  LPushNotificationButton button1, button2;
};

// Reads one line (ended by CR, LF, CR LF or LF CR, or the end); false at
// the end of the file.
bool LPushNotificationReadLine(FILE* file, std::string& line);
// Fills record from one line; false for an empty line. usable is false when
// a name of "vital" is a key this program does not know.
bool LPushNotificationParse(const std::string& line, LPushNotificationData& record, bool* usable);
// A component version document: 0 with version and the lower-case
// SHA-256 ("version=<number>", "sha256=<64 hex digits>"), 2 when either is
// missing or malformed.
int LComponentParseVersionDocument(const char* text, double* version, std::string& sha256);

struct VersionCheckInfo {
  double version = 0;
  std::string info;
};

// Reads "version=", then "info=", then "download=" (each found from the
// end of the previous value; values end at '&', at most 259 bytes): 0, or
// 2 when a key is missing or its value is empty at the end of the text.
int VersionCheckParse(const char* text, VersionCheckInfo* out);
