// Base64 encoder and decoder.
#include "core/settings/base64.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kGroupsPerLine = 19;  // 76 characters

}  // namespace

// Gives an upper bound for reserving, not the exact length. 57 bytes make 76 characters; the
// breaks add 76 / 76 * 2 + 2 = 4, so the answer is 80 where Base64Encode writes 78. Without
// padding it still rounds up to a multiple of 4.
int Base64EncodeGetRequiredLength(int length, unsigned flags) {
  int64_t r = int64_t(length) * 4 / 3;
  if (!(flags & LBase64NoPadding)) r += length % 3;
  int64_t unrounded = r;
  if (r % 4) r += 4 - r % 4;
  if (!(flags & LBase64NoLineBreaks)) r += unrounded / 76 * 2 + 2;
  return int(r);
}

// Appends to out and leaves what is there. A break follows each full line, even the last: 57 bytes
// end with "\r\n", while a final shorter group gets none after it.
void Base64Encode(const unsigned char* data, uint64_t length, LStringLongTemplate<char>& out, int flags) {
  if (data == nullptr) return;
  const bool breaks = !(flags & LBase64NoLineBreaks);
  uint64_t i = 0;
  int groups = 0;
  char quad[4];
  for (; i + 3 <= length; i += 3) {
    uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
    quad[0] = kAlphabet[v >> 18];
    quad[1] = kAlphabet[(v >> 12) & 63];
    quad[2] = kAlphabet[(v >> 6) & 63];
    quad[3] = kAlphabet[v & 63];
    out.Append(quad, 4);
    if (++groups == kGroupsPerLine) {
      groups = 0;
      if (breaks) out.Append("\r\n", 2);
    }
  }
  uint64_t left = length - i;
  if (left == 0) return;
  // One byte 0x4D gives v = 0x4D0000, the indexes 19 and 16, and so "TQ", then "==" unless padding
  // is off.
  uint32_t v = uint32_t(data[i]) << 16 | (left == 2 ? uint32_t(data[i + 1]) << 8 : 0);
  int n = 0;
  quad[n++] = kAlphabet[v >> 18];
  quad[n++] = kAlphabet[(v >> 12) & 63];
  if (left == 2) quad[n++] = kAlphabet[(v >> 6) & 63];
  if (!(flags & LBase64NoPadding))
    while (n < 4) quad[n++] = '=';
  out.Append(quad, uint64_t(n));
}

void Base64EncodeString(const unsigned char* data, uint64_t length, LStringLongTemplate<char>& out,
                        int flags) {
  // Emptied before the null check, so null data leaves an empty string and not the old text.
  out.Empty();
  if (data == nullptr) return;
  // The required length is an int; larger inputs are reserved by the appends.
  if (length < 0x60000000) {
    int required = Base64EncodeGetRequiredLength(int(length), unsigned(flags));
    if (required == 0) return;
    out.Reserve(uint64_t(required) + 1);
  }
  Base64Encode(data, length, out, flags);
}

int DecodeBase64Char(unsigned c) {
  if (c >= 'A' && c <= 'Z') return int(c - 'A');
  if (c >= 'a' && c <= 'z') return int(c - 'a') + 26;
  if (c >= '0' && c <= '9') return int(c - '0') + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

void LBase64Decode(const char* text, uint64_t length, LVector<unsigned char>& out) {
  out.SetSize(0);
  if (text == nullptr || length == 0) return;
  // Three bytes for every four characters begun, which skipped characters can only make too many.
  // When the memory is refused, out stays empty.
  if (!out.SetCapacity((length + 3) / 4 * 3)) return;
  uint32_t bits = 0;
  int count = 0;
  for (uint64_t i = 0; i < length; i++) {
    int d = DecodeBase64Char((unsigned char)text[i]);
    // Line breaks and '=' are passed over, so text with and without padding decodes alike.
    if (d < 0) continue;
    bits = bits << 6 | uint32_t(d);
    if (++count == 4) {
      out.Add((unsigned char)(bits >> 16));
      out.Add((unsigned char)(bits >> 8));
      out.Add((unsigned char)bits);
      bits = 0;
      count = 0;
    }
  }
  // Two characters left hold 12 bits, of which the upper 8 are the byte: "TQ" is 0x4D0, and 0x4D0
  // >> 4 is 0x4D. Three hold 18 bits and give two bytes. A single one has only 6 bits and is
  // dropped.
  if (count == 2) {
    out.Add((unsigned char)(bits >> 4));
  } else if (count == 3) {
    out.Add((unsigned char)(bits >> 10));
    out.Add((unsigned char)(bits >> 2));
  }
}
