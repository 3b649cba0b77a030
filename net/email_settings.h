// The "Email" settings: which transport sends, the SMTP server and its
// account, the reply address; the first-use defaults; the list of
// well-known SMTP hosts the settings dialog offers.
#pragma once

#include <cstdint>

inline constexpr const char kLEmailSection[] = "Email";

// A flag counts as set when its value is non-empty and does not begin
// with "0"; with emptyIsYes an empty value counts as set too.
bool LEmailFlagIsSet(const char* key, bool emptyIsYes = false);

// Takes the first-use defaults once ("DefaultsSet"): this system keeps no
// mail account, so only the flag is stored.
void EnsureEmailDefaults();
// The system's outgoing mail host and account: Linux keeps none, so both
// are emptied and the answer is false.
bool LGetDefaultMailAccount(char* host, char* account);

// The entries of the SMTP host box: "--Most Popular--", the popular
// entries, a separator (empty text), then every entry in label order.
// Entries read "Label [host]" or "Label [host:25]".
const char* const* LSmtpHostPresets(uint64_t* count);
inline constexpr uint64_t kLSmtpPresetSeparator = 10;

// The host stored from the host box's text (out: 260 bytes): empty for an
// empty text or the header entry (index 0); the text between "[" and "]"
// when there is a "["; else the text without outer blanks.
void LEmailHostFromBoxText(char* out, const char* text, int64_t selected);
// The first entry after the header whose text holds "[host]"; -1 when none.
int64_t LSmtpPresetIndexOfHost(const char* host);
// Whether choosing the entry ticks the secure-connection box (it holds no
// ":25").
bool LSmtpPresetWantsTls(const char* entry);
