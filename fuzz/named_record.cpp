// Named-record files: the pairs of a record's text. Writing what was read
// and reading it again gives the same record, and no field is lost or left
// without a name.
#include <cstring>
#include <set>
#include <string>

#include "core/settings/file_store.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  LFileStoreDataRecord record;
  record.ParseFields(text.c_str());
  LStringLongTemplate<char> content;
  record.BuildContent(content, true);
  for (const LFileStoreDataRecordField* f = record.fields.head; f; f = f->next) MOVRA_FUZZ_CHECK(f->name[0] != 0);

  LFileStoreDataRecord again;
  again.ParseFields(content.GetText());
  MOVRA_FUZZ_CHECK(again.fields.GetCount() == record.fields.GetCount());
  LStringLongTemplate<char> second;
  again.BuildContent(second, true);
  MOVRA_FUZZ_CHECK(strcmp(second.GetText(), content.GetText()) == 0);

  // Merging the text into the record read from it changes nothing (when
  // every name is there once: of a repeated name, reads see the first field
  // and a merge fills the first field with each value in turn).
  std::set<std::string> names;
  for (const LFileStoreDataRecordField* f = record.fields.head; f; f = f->next) names.insert(f->name);
  if (names.size() == record.fields.GetCount()) {
    again.MergeFields(text.c_str());
    again.BuildContent(second, true);
    MOVRA_FUZZ_CHECK(strcmp(second.GetText(), content.GetText()) == 0);
  }
  return 0;
}
