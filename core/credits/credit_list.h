// The process-wide list of credit texts: the parts of the program that may
// load other people's work register its notice here (usually from static
// initialisers); the about box reads the list. It lives until exit.
#pragma once

#include <cstdint>

// Adds a credit text (copied) to the list; the same text twice is kept once.
// Empty or null text is ignored.
void LAboutRegisterCredit(const char* text, uint32_t flags);

// How many credits are registered.
int LAboutGetCreditCount();
// Copies credit i (registration order) into out, cut at size - 1 bytes;
// false when there is no such credit.
bool LAboutGetCredit(int index, char* out, uint64_t size, uint32_t* flags = nullptr);
