// The syntax of e-mail addresses and comma-separated address lists that
// every e-mail dialog and the SMTP client check, and the walk over a list.
// Pure functions over their text; any thread may call them.
#pragma once

// One address: at most 320 characters; a local part of 1 to 64 characters
// of the RFC 5322 atext set and dots (no dot first, last or twice in a
// row); one "@"; a domain of 1 to 255 letters, digits, "-" and ".", that
// begins and ends with a letter or digit and holds a dot but no "..".
bool LIsValidEmailAddress(const char* text);
// Addresses separated by commas; characters up to 32 may stand on either
// side of a comma, but nothing before the first address or after the last.
bool LIsValidEmailAddressList(const char* text);

// A walk over a list: item is the current address, empty once the walk
// has ended. It ends at the first address not followed by a comma.
struct LEmailAddressListIterator {
  const char* cursor = "";
  char item[260] = {};
};
void LEmailAddressListFirst(LEmailAddressListIterator& it, const char* list);
bool LEmailAddressListNext(LEmailAddressListIterator& it);

// The text after the last "@" (at most 259 characters) into domain (260
// bytes); false when there is no "@" or nothing follows it.
bool LEmailDomainOfAddress(const char* address, char* domain);
