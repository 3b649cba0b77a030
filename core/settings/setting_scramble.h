// Scrambled password values of the settings store.
//
// A scrambled value is the Base64 text (padding, "\r\n" after every 76
// characters) of the plain text, its NUL and zero bytes up to the next
// multiple of 8, enciphered with Blowfish (core/settings/blowfish.h) under a
// pass phrase. This keeps passwords unreadable at a glance in the 0600
// preferences file; it does not protect them from someone who has the
// program.
//
// The pass phrase is a setting: the environment variable
// MOVRA_PASSWORD_PHRASE when it is set and not empty, else the value of
// section "Security", key "PasswordPhrase" of the process's settings domain,
// else kLSettingDefaultPassPhrase. Values scrambled under one pass phrase do
// not unscramble under another, so every deliverable of one user must see
// the same one.
#pragma once

#include "core/base/string_long.h"

inline constexpr const char* kLSettingDefaultPassPhrase = "mutualkeyphrase47";
inline constexpr const char* kLSettingPassPhraseSection = "Security";
inline constexpr const char* kLSettingPassPhraseKey = "PasswordPhrase";
inline constexpr const char* kLSettingPassPhraseEnvironment = "MOVRA_PASSWORD_PHRASE";

// The pass phrase in use (see above); out: 260 bytes.
void LSettingGetPassPhrase(char* out);

// out becomes the scrambled form of text; empty for a null or empty text.
void LSettingEncrypt(LStringLongTemplate<char>& out, const char* text);
void LSettingEncryptWithPhrase(LStringLongTemplate<char>& out, const char* text, const char* phrase);
// Replaces a scrambled text in its buffer by the plain text (always shorter,
// so it fits where the scrambled text was); nothing for a null or empty text.
void LSettingDecrypt(char* text);
void LSettingDecrypt(LStringLongTemplate<char>& text);
void LSettingDecryptWithPhrase(LStringLongTemplate<char>& text, const char* phrase);
