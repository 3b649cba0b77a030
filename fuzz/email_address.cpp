// The address syntax and the list walk: every address the walk yields
// from a valid list is a valid address without blanks or line ends, and a
// valid single address is a valid one-address list unless it is too long
// for the walk.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/email_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* s = text.c_str();
  const bool one = LIsValidEmailAddress(s);
  const bool list = LIsValidEmailAddressList(s);
  if (one) {
    MOVRA_FUZZ_CHECK(strlen(s) <= 320 && !strpbrk(s, " \t\r\n,"));
    MOVRA_FUZZ_CHECK(list == (strlen(s) <= 259));
  }
  LEmailAddressListIterator it;
  LEmailAddressListFirst(it, s);
  int count = 0;
  for (bool more = it.item[0] != 0; more; more = LEmailAddressListNext(it)) {
    MOVRA_FUZZ_CHECK(strlen(it.item) <= 259);
    if (list) MOVRA_FUZZ_CHECK(LIsValidEmailAddress(it.item) && !strpbrk(it.item, "\r\n"));
    MOVRA_FUZZ_CHECK(++count <= int(size) + 1);
  }
  char domain[260];
  if (LEmailDomainOfAddress(s, domain)) MOVRA_FUZZ_CHECK(domain[0] && strlen(domain) <= 259 && !strchr(domain, '@'));
  return 0;
}
