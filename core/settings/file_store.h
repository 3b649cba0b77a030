// Named-record files: a store of small records, one text file per record in
// a folder.
//
// A record file is the record's name percent-escaped (A-Z a-z 0-9 and
// ! - . _ ~ kept, every other byte as %XX with upper-case digits) followed by
// ".dat". Its content is one line without a line end: encoded name '='
// encoded value for each field, joined by '&'. Readers take a shared flock,
// savers an exclusive one, each waiting up to the store's lock time-out
// (10 s). A save merges in the fields that this record did not change from
// the file on disk, so processes that change different fields of one record
// keep each other's changes.
//
// A record and a store belong to one thread at a time. The store must
// outlive every record attached to it.
#pragma once

#include <cstdint>

#include "core/base/list.h"
#include "core/files/file.h"
#include "core/base/string_long.h"

class LFileStoreDataRecord;
class LFileStoreDataStoreAppFolder;

struct LFileStoreDataRecordField {
  LFileStoreDataRecordField* next = nullptr;
  char name[64] = {};  // at most 63 bytes; longer names are cut
  LStringLongTemplate<char> value;
  bool dirty = false;  // changed through this record since the last save
};

// Saves a record into its store.
class LFileStoreDataRecordOwner {
 public:
  explicit LFileStoreDataRecordOwner(LFileStoreDataStoreAppFolder* owningStore) : store(owningStore) {}
  virtual ~LFileStoreDataRecordOwner() = default;
  [[nodiscard]] virtual bool Save(LFileStoreDataRecord& record);

  LFileStoreDataStoreAppFolder* store;
};

class LFileStoreDataRecord {
 public:
  LFileStoreDataRecordOwner* owner = nullptr;  // owned; null while detached
  char name[260] = {};        // a caller renames the record by changing it
  char storedName[260] = {};  // the file it was loaded from or saved as
  LList<LFileStoreDataRecordField> fields;
  bool modified = false;

  LFileStoreDataRecord() = default;
  // Saves a modified attached record (a failure is lost here: callers that
  // need to know call Save first).
  ~LFileStoreDataRecord();
  LFileStoreDataRecord(const LFileStoreDataRecord&) = delete;
  LFileStoreDataRecord& operator=(const LFileStoreDataRecord&) = delete;

  // As the destructor; the record is then empty, detached and reusable.
  void Close();
  // Saves a modified attached record; true when there was nothing to save.
  // On failure the record stays modified and its fields stay dirty, so a
  // later save can try again.
  [[nodiscard]] bool Save();
  bool IsAttached() const { return owner != nullptr; }

  void SetString(const char* name, const char* value);
  void SetInt(const char* name, int value);
  void SetInt64(const char* name, int64_t value);
  void SetDouble(const char* name, double value);
  void GetString(const char* name, const char* def, char* out) const;  // out: 260 bytes
  // The whole value (def when there is no such field).
  void GetString(const char* name, const char* def, LStringLongTemplate<char>& out) const;
  int GetInt(const char* name, int def) const;
  bool GetBool(const char* name, bool def) const;
  int64_t GetInt64(const char* name, int64_t def) const;
  double GetDouble(const char* name, double def) const;

  LFileStoreDataRecordField* FindField(const char* name) const;
  void FreeFields() { fields.DeleteAll(); }
  // Replaces the fields by the pairs of an encoded text (none dirty).
  void ParseFields(const char* text);
  // Merges the pairs of an encoded text: fields not dirty take the file's
  // value, unknown names are appended.
  void MergeFields(const char* text);
  // The encoded content; clears every dirty flag when clearDirty is set.
  void BuildContent(LStringLongTemplate<char>& out, bool clearDirty);
};

class LFileStoreDataRecordEnumerator {
 public:
  LFileStoreDataRecordEnumerator(LFileStoreDataStoreAppFolder* store, LFileStoreDataRecord& record);
  virtual ~LFileStoreDataRecordEnumerator() = default;
  // Loads the next record into record; at the end the record is closed
  // (detached). Callers loop while the record is attached.
  virtual void Next(LFileStoreDataRecord& record);

  LFileStoreDataStoreAppFolder* store;
  LFile::FolderIterator iterator;
};

class LFileStoreDataStoreAppFolder {
 public:
  char folder[260] = {};
  unsigned lockTimeoutMs = 10000;
  char lastError[520] = {};  // why the last load or save failed

  LFileStoreDataStoreAppFolder() = default;
  explicit LFileStoreDataStoreAppFolder(const char* storeFolder);

  // The program data folder, the usual parent of stores.
  static void GetAppFolder(char* out);
  // storeFolder = parent joined with name; the folder is created (0700) when
  // missing.
  static void CreateFolder(char* storeFolder, const char* parent, const char* name);
  // The record file path; false (out empty) for an empty name or when the
  // escaped name or the whole path would not fit in 259 bytes.
  static bool MakeRecordPath(char* out, const char* storeFolder, const char* name);
  // The escaped file name of a record without ".dat"; false when cut.
  static bool EscapeRecordName(char* out, const char* name);

  bool RecordExists(const char* name) const;
  void NewRecord(LFileStoreDataRecord& record, const char* name);
  bool OpenRecord(LFileStoreDataRecord& record, const char* name);
  void OpenOrCreateRecord(LFileStoreDataRecord& record, const char* name);
  bool DeleteRecord(const char* name);
  // A new enumerator owned by the caller, with the first record loaded.
  LFileStoreDataRecordEnumerator* EnumerateRecords(LFileStoreDataRecord& record);

  bool LoadRecordFile(const char* name, LFileStoreDataRecord& record);
  // False when nothing was written (lock time-out, a write failure, a name
  // that makes no valid path); the record's dirty fields are then kept.
  [[nodiscard]] bool SaveRecord(LFileStoreDataRecord& record);

 private:
  void Attach(LFileStoreDataRecord& record, const char* name, const char* storedName);
  [[nodiscard]] bool SaveNumbered(LFileStoreDataRecord& record, int& fd);
};
