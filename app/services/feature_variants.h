// Feature variants: presentation choices drawn once per installation and
// kept for good in "SVar" of section "Software", a string of tokens without
// separators. A token begins with a capital letter that follows a
// non-capital (or starts the string). Two forms: a named pair ("<name>on" /
// "<name>off") and a four-character code whose off form has its fourth
// character raised by 12 ("Cgci" / "Cgcu").
#pragma once

#include <string>

// Pair form: true when onToken is found in "SVar", false when offToken is;
// otherwise one bit is drawn and the matching token appended and stored.
bool LSplitTestIsOn(const char* onToken, const char* offToken);
bool LSplitTestGetPair(const char* onToken, const char* offToken);
// Code form (see LSplitTestFindCode); an unknown code is drawn and stored.
bool LSplitTestIsCodeOn(const char* code);
bool LSplitTestGetCode(const char* code);
// Looks for code among the tokens of text: 1 found on, 0 found off, -1 not
// found.
int LSplitTestFindCode(const char* text, const char* code);
// Draws a bit for code and stores its token; answers the bit.
bool LSplitTestChooseCode(const char* code);

// 31 random bits.
int LSplitTestRandom();
// The host-name hash mixed into the random bits.
int LSplitTestHostNameHash(const char* hostName);
void LSplitTestClear();
void LSplitTestGetString(std::string& out);
void LSplitTestGetInstallerString(std::string& out);

// Tests replace the bit source (null: back to the random pool).
using LSplitTestBitSource = int (*)();
void LSplitTestSetBitSource(LSplitTestBitSource source);

// The accessors of the variants the program consults.
bool SplitTestShowPreviewV2();
bool SplitTestNotifyCamAudio();
bool SplitTestHotkeyReset();
bool SplitTestCgci();
bool SplitTestPSei();
bool SplitTestIHUk();
bool SplitTestDdcl();
bool SplitTestNg7c();
bool SplitTestAklk();
bool SplitTestSraj();
bool SplitTestDend();
bool SplitTestB4ml();
bool SplitTestRLwe();
// Computed once per process.
bool SplitTestXk7j();
bool SplitTestC3rd();
bool SplitTestYl0b();
bool SplitTestJ9ak();
