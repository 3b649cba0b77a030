// Named records: fields, typed accessors, the encoded content and merging.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/settings/file_store.h"
#include "core/text/escape.h"
#include "core/text/text_conversions.h"
#include "core/text/string_short.h"

namespace {

// Decimal with one optional sign after leading blanks and control
// characters; saturates at +-9223372036854775807.
int64_t TextToInt64(const char* text) {
  // Reads digits up to the first other character, so text without a leading number gives 0.
  const unsigned char* p = (const unsigned char*)text;
  while (*p && *p <= ' ') p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    unsigned digit = *p - '0';
    // Tests value * 10 + digit > INT64_MAX in a form that cannot overflow. With value
    // 922337203685477580, a next digit of 7 gives the limit 922337203685477580 and is still taken,
    // reaching the maximum exactly; an 8 gives 922337203685477579 and saturates.
    if (value > (uint64_t(INT64_MAX) - digit) / 10) {
      value = uint64_t(INT64_MAX);
      break;
    }
    value = value * 10 + digit;
  }
  return negative ? -int64_t(value) : int64_t(value);
}

// Names are cut to 63 bytes on a character boundary. Bytes that are no
// UTF-8 character (a run of continuation bytes) offer no boundary, and the
// cut would leave nothing, which is not stored: those are cut at the byte.
void CopyFieldName(char* out, const char* name) {
  if (!name) name = "";
  utf8strlcpy(out, name, 64);
  if (out[0] == 0 && name[0] != 0) {
    memcpy(out, name, 63);
    out[63] = 0;
  }
}

// Calls add(name, value) for each pair of an encoded text.
template <typename F>
void ForEachPair(const char* text, F add) {
  const char* p = text ? text : "";
  while (*p) {
    LStringLongTemplate<char> name, value;
    // Each decoder's result moves p to the separator that stopped it. A name ends at '=' or '&'
    // but a value only at '&', so "c=x=y" gives c the value "x=y", and "flag" without '=' keeps an
    // empty value.
    p += LUrlDecodeAppend(&name, p, "=&");
    if (*p == '=') {
      p++;
      p += LUrlDecodeField(&value, p, '&');
    }
    if (*p == '&') p++;
    // The callback may move the value away, as this string is dropped right after the call.
    if (!name.IsEmpty()) add(name.GetText(), value);
  }
}

}  // namespace

bool LFileStoreDataRecordOwner::Save(LFileStoreDataRecord& record) { return store->SaveRecord(record); }

LFileStoreDataRecord::~LFileStoreDataRecord() { Close(); }

void LFileStoreDataRecord::Close() {
  if (owner) {
    // The save has to come first: it goes through the owner and needs the names and fields that
    // the lines below drop.
    if (modified && !Save()) fprintf(stderr, "The record \"%s\" cannot be saved\n", name);
    delete owner;
    owner = nullptr;
  }
  FreeFields();
  name[0] = 0;
  storedName[0] = 0;
  modified = false;
}

bool LFileStoreDataRecord::Save() {
  // Changing name alone does not set modified, so a rename waits for the first save after a field
  // has changed.
  if (!modified || owner == nullptr) return true;
  if (!owner->Save(*this)) return false;
  modified = false;
  return true;
}

LFileStoreDataRecordField* LFileStoreDataRecord::FindField(const char* fieldName) const {
  char key[64];
  // The key is cut exactly as stored names are, so a name over 63 bytes still finds its field, and
  // two names with the same kept bytes share one. The search starts at the head, so the first of a
  // repeated name is found.
  CopyFieldName(key, fieldName);
  for (LFileStoreDataRecordField* f = fields.head; f; f = f->next)
    if (strcmp(f->name, key) == 0) return f;
  return nullptr;
}

void LFileStoreDataRecord::SetString(const char* fieldName, const char* value) {
  if (!value) value = "";
  LFileStoreDataRecordField* field = FindField(fieldName);
  if (field) {
    // An equal value must not become dirty: it would cause a needless write, and in a merge it
    // would beat a newer value that another process has saved.
    if (strcmp(field->value.GetText(), value) == 0) return;
  } else {
    field = new LFileStoreDataRecordField;
    CopyFieldName(field->name, fieldName);
    fields.AddTail(field);
  }
  field->value = value;
  field->dirty = true;
  modified = true;
}

void LFileStoreDataRecord::SetInt(const char* fieldName, int value) {
  char text[32];
  snprintf(text, sizeof text, "%d", value);
  SetString(fieldName, text);
}

void LFileStoreDataRecord::SetInt64(const char* fieldName, int64_t value) {
  char text[32];
  snprintf(text, sizeof text, "%" PRId64, value);
  SetString(fieldName, text);
}

void LFileStoreDataRecord::SetDouble(const char* fieldName, double value) {
  char text[260];
  LFormatDouble(text, sizeof text, value);
  SetString(fieldName, text);
}

void LFileStoreDataRecord::GetString(const char* fieldName, const char* def, char* out) const {
  LFileStoreDataRecordField* field = FindField(fieldName);
  // An existing empty value is returned as it is; def stands in only for a missing field, unlike
  // in the number getters.
  utf8strlcpy(out, field ? field->value.GetText() : (def ? def : ""), 260);
}

void LFileStoreDataRecord::GetString(const char* fieldName, const char* def, LStringLongTemplate<char>& out) const {
  LFileStoreDataRecordField* field = FindField(fieldName);
  out = field ? field->value.GetText() : (def ? def : "");
}

int LFileStoreDataRecord::GetInt(const char* fieldName, int def) const {
  LFileStoreDataRecordField* field = FindField(fieldName);
  // A missing field and an empty value both give def, but text without a number gives 0: with def
  // 7, "" reads as 7 and "x" as 0.
  if (!field || field->value.IsEmpty()) return def;
  return int(strtol(field->value.GetText(), nullptr, 10));
}

// Goes by the number, so "12" is true while the word "true" reads as 0 and is false, whatever def
// is.
bool LFileStoreDataRecord::GetBool(const char* fieldName, bool def) const { return GetInt(fieldName, def) != 0; }

int64_t LFileStoreDataRecord::GetInt64(const char* fieldName, int64_t def) const {
  LFileStoreDataRecordField* field = FindField(fieldName);
  if (!field || field->value.IsEmpty()) return def;
  return TextToInt64(field->value.GetText());
}

double LFileStoreDataRecord::GetDouble(const char* fieldName, double def) const {
  LFileStoreDataRecordField* field = FindField(fieldName);
  if (!field || field->value.IsEmpty()) return def;
  return LParseDouble(field->value.GetText());
}

void LFileStoreDataRecord::ParseFields(const char* text) {
  FreeFields();
  // Pairs are appended without a search for an earlier field of that name. A repeated name
  // therefore makes two fields: lookups see the first, and BuildContent writes both.
  ForEachPair(text, [this](const char* fieldName, LStringLongTemplate<char>& value) {
    auto* field = new LFileStoreDataRecordField;
    CopyFieldName(field->name, fieldName);
    field->value = static_cast<LStringLongTemplate<char>&&>(value);
    fields.AddTail(field);
  });
}

void LFileStoreDataRecord::MergeFields(const char* text) {
  ForEachPair(text, [this](const char* fieldName, LStringLongTemplate<char>& value) {
    LFileStoreDataRecordField* field = FindField(fieldName);
    if (field) {
      // A dirty field holds a change made here, so it wins over the file. Fields that the text
      // does not mention stay in the record; a merge never removes one.
      if (!field->dirty) field->value = value.GetText();
      return;
    }
    field = new LFileStoreDataRecordField;
    CopyFieldName(field->name, fieldName);
    field->value = static_cast<LStringLongTemplate<char>&&>(value);
    fields.AddTail(field);
  });
}

void LFileStoreDataRecord::BuildContent(LStringLongTemplate<char>& out, bool clearDirty) {
  out.Empty();
  for (LFileStoreDataRecordField* f = fields.head; f; f = f->next) {
    if (f != fields.head) out.AppendChar('&');
    LUrlEncodeAppend(&out, f->name);
    out.AppendChar('=');
    LUrlEncodeAppend(&out, f->value.GetText());
    // Once the flag is cleared, the next MergeFields lets the file's value replace this one, so a
    // caller that still has to retry a save must keep the flags.
    if (clearDirty) f->dirty = false;
  }
}
