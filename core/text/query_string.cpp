/*
 * Splits the text at its delimiters and decodes each part in the same pass.
 */
#include "core/text/query_string.h"

#include "core/text/escape.h"

void LParseUrlQuery(LHashTableTemplate<char>& map, const char* text) {
  if (text == nullptr) return;
  LStringLongTemplate<char> name(8192);
  LStringLongTemplate<char> value(8192);
  while (*text) {
    name.Empty();
    value.Empty();
    text += LUrlDecodeAppend(&name, text, "=&");
    // Without '=' the text already stands at '&' or its end.
    if (*text == '=') text++;
    text += LUrlDecodeField(&value, text, '&');
    if (!name.IsEmpty()) map.Add(name.GetText(), value.GetText());
    if (*text == '&') text++;
  }
}
