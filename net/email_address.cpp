/*
 * Checks and splits e-mail address text in place, allocating nothing. The list check and the walk
 * both cut addresses with TakeAddress and step over blanks with SkipBlanks, but only the check
 * judges syntax; the walk hands out what it finds. A walk starts with LEmailAddressListFirst and
 * keeps a pointer into the caller's list, so that text must outlive it.
 */
#include "net/email_address.h"

#include <cstring>

namespace {

bool IsLetterOrDigit(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// strchr also matches the terminating zero, so c is tested first to keep a zero byte out of the
// set.
bool IsAtext(unsigned char c) { return IsLetterOrDigit(c) || (c && strchr("!#$%&'*+-/=?^_`{|}~", c)); }

bool IsAddressEnd(char c) { return c == 0 || c == ' ' || c == '\t' || c == ','; }

// Without the cast, bytes from 128 up would be negative where char is signed and pass for blanks.
const char* SkipBlanks(const char* p) {
  while (*p && static_cast<unsigned char>(*p) <= 32) ++p;
  return p;
}

// Copies the address at p (up to a blank, tab or comma; at most 259
// characters taken) and answers where it ends.
const char* TakeAddress(const char* p, char* item) {
  size_t n = 0;
  while (!IsAddressEnd(*p)) {
    // Characters past 259 are dropped but still walked over, so the returned end gives the true
    // length.
    if (n < 259) item[n++] = *p;
    ++p;
  }
  item[n] = 0;
  return p;
}

}  // namespace

bool LIsValidEmailAddress(const char* text) {
  if (!text) return false;
  const size_t length = strlen(text);
  if (length > 320) return false;
  // Splits at the first "@"; a second one falls into the domain and fails its character check.
  const char* at = strchr(text, '@');
  if (!at) return false;
  const size_t localLength = size_t(at - text);
  const char* domain = at + 1;
  const size_t domainLength = strlen(domain);
  // Longer parts are invalid rather than cut.
  if (localLength < 1 || localLength > 64) return false;
  if (text[0] == '.' || text[localLength - 1] == '.') return false;
  for (size_t i = 0; i < localLength; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '.') {
      if (i + 1 < localLength && text[i + 1] == '.') return false;
    } else if (!IsAtext(c)) {
      return false;
    }
  }
  if (domainLength < 1 || domainLength > 255) return false;
  if (!IsLetterOrDigit(static_cast<unsigned char>(domain[0])) ||
      !IsLetterOrDigit(static_cast<unsigned char>(domain[domainLength - 1])))
    return false;
  bool dot = false;
  for (size_t i = 0; i < domainLength; ++i) {
    const unsigned char c = static_cast<unsigned char>(domain[i]);
    if (c == '.') {
      if (domain[i + 1] == '.') return false;
      dot = true;
    } else if (!IsLetterOrDigit(c) && c != '-') {
      return false;
    }
  }
  return dot;
}

bool LIsValidEmailAddressList(const char* text) {
  if (!text) return false;
  const char* p = text;
  char item[260];
  for (;;) {
    // An address ends at a blank, tab or comma; one of more than 259
    // characters is too long for any valid address.
    const char* end = TakeAddress(p, item);
    // The length is compared first because the cut copy could pass as valid by itself.
    if (size_t(end - p) > 259 || !LIsValidEmailAddress(item)) return false;
    if (!*end) return true;
    p = SkipBlanks(end);
    if (*p != ',') return false;
    p = SkipBlanks(p + 1);
  }
}

void LEmailAddressListFirst(LEmailAddressListIterator& it, const char* list) {
  const char* p = TakeAddress(list ? list : "", it.item);
  it.cursor = SkipBlanks(p);
}

bool LEmailAddressListNext(LEmailAddressListIterator& it) {
  if (!it.item[0]) return false;
  if (*it.cursor != ',') {
    it.item[0] = 0;
    return false;
  }
  const char* p = TakeAddress(SkipBlanks(it.cursor + 1), it.item);
  it.cursor = SkipBlanks(p);
  return it.item[0] != 0;
}

bool LEmailDomainOfAddress(const char* address, char* domain) {
  domain[0] = 0;
  const char* at = address ? strrchr(address, '@') : nullptr;
  if (!at || !at[1]) return false;
  // strncat appends and adds its own zero, so domain must already be empty and 259 characters fill
  // its 260 bytes.
  strncat(domain, at + 1, 259);
  return true;
}
