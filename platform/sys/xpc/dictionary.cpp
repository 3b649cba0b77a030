// Dictionaries: typed entries under text keys.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/sys/xpc/xpc_internal.h"

namespace mxpc {

namespace {

// Keeps typed values under text keys in a list searched from the front. Setters pass through
// SlotFor, which finds or appends the entry and drops its old value; typed getters pass through
// Lookup and fall back to zero, false, null or -1. An entry owns its descriptor and one reference
// to its object, and ClearEntry gives both up. Pointers from getters lead into the dictionary's
// own storage, so use them before it is changed or freed.
bool ValidKey(const char* key) {
  if (!key || !*key) return false;
  // Looking one byte past the limit tells a key of exactly kMaxKeyLength, which passes, from a
  // longer one without scanning the rest.
  return strnlen(key, kMaxKeyLength + 1) <= kMaxKeyLength;
}

Dictionary* AsDict(Object* object) {
  return object && object->kind == Kind::Dictionary ? static_cast<Dictionary*>(object) : nullptr;
}

const Dictionary* AsDict(const Object* object) {
  return object && object->kind == Kind::Dictionary ? static_cast<const Dictionary*>(object) : nullptr;
}

// The entry comes back already emptied, so setters must reject bad values before calling this if
// the old value is to survive.
Entry* SlotFor(Object* dict, const char* key, Type type) {
  Dictionary* d = AsDict(dict);
  if (!d || !ValidKey(key)) return nullptr;
  Entry* e = d->Slot(key);
  e->type = type;
  return e;
}

// The type must match exactly: a value stored as Int64 is not found when asked for as Uint64.
const Entry* Lookup(const Object* dict, const char* key, Type type) {
  const Dictionary* d = AsDict(dict);
  if (!d || !key) return nullptr;
  const Entry* e = d->Find(key);
  return e && e->type == type ? e : nullptr;
}

}  // namespace

void ClearEntry(Entry& entry) {
  if (entry.fd >= 0) close(entry.fd);
  // Marks the descriptor as gone, so that clearing the entry again cannot close a number since
  // reused elsewhere.
  entry.fd = -1;
  Release(entry.object);
  entry.object = nullptr;
  entry.bytes.clear();
  entry.i = 0;
  entry.d = 0;
  entry.type = Type::None;
}

Dictionary::~Dictionary() {
  for (Entry& e : entries) ClearEntry(e);
  Release(remote);
}

Entry* Dictionary::Find(const char* key) {
  for (Entry& e : entries)
    if (e.key == key) return &e;
  return nullptr;
}

const Entry* Dictionary::Find(const char* key) const {
  for (const Entry& e : entries)
    if (e.key == key) return &e;
  return nullptr;
}

// A replaced key keeps its place and the count stays the same; a new key goes to the end. The
// pointer is meant for immediate use, as a later append may move the entries.
Entry* Dictionary::Slot(const char* key) {
  if (Entry* e = Find(key)) {
    ClearEntry(*e);
    return e;
  }
  entries.emplace_back();
  entries.back().key = key;
  return &entries.back();
}

Object* DictionaryCreate() { return new Dictionary(); }

void DictionarySetBool(Object* dict, const char* key, bool value) {
  if (Entry* e = SlotFor(dict, key, Type::Bool)) e->i = value ? 1 : 0;
}

void DictionarySetInt64(Object* dict, const char* key, int64_t value) {
  if (Entry* e = SlotFor(dict, key, Type::Int64)) e->i = value;
}

void DictionarySetUint64(Object* dict, const char* key, uint64_t value) {
  // Shares the signed field and keeps the bits: the largest uint64_t is held as -1 and cast back
  // by DictionaryGetUint64.
  if (Entry* e = SlotFor(dict, key, Type::Uint64)) e->i = static_cast<int64_t>(value);
}

void DictionarySetDouble(Object* dict, const char* key, double value) {
  if (Entry* e = SlotFor(dict, key, Type::Double)) e->d = value;
}

void DictionarySetDate(Object* dict, const char* key, int64_t nanoseconds) {
  if (Entry* e = SlotFor(dict, key, Type::Date)) e->i = nanoseconds;
}

void DictionarySetData(Object* dict, const char* key, const void* bytes, size_t length) {
  // Null with length 0 stores an empty value; null with any other length leaves the existing entry
  // as it was.
  if (!bytes && length) return;
  if (Entry* e = SlotFor(dict, key, Type::Data)) e->bytes.assign(static_cast<const char*>(bytes), length);
}

void DictionarySetUuid(Object* dict, const char* key, const uint8_t uuid[16]) {
  if (!uuid) return;
  if (Entry* e = SlotFor(dict, key, Type::Uuid)) e->bytes.assign(reinterpret_cast<const char*>(uuid), 16);
}

void DictionarySetString(Object* dict, const char* key, const char* value) {
  if (!value) return;
  if (Entry* e = SlotFor(dict, key, Type::String)) e->bytes = value;
}

bool DictionarySetFd(Object* dict, const char* key, int fd) {
  // Makes SlotFor's checks early, so the call below cannot return null and strand the new
  // duplicate.
  if (fd < 0 || !AsDict(dict) || !ValidKey(key)) return false;
  // The entry gets its own duplicate and the caller keeps fd. Duplicating before SlotFor means a
  // failure leaves the old entry intact.
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  Entry* e = SlotFor(dict, key, Type::Fd);
  e->fd = copy;
  return true;
}

void DictionarySetValue(Object* dict, const char* key, Object* value) {
  // EncodeBody treats any object that is not a dictionary as an endpoint, so other kinds must not
  // get in.
  if (!value || (value->kind != Kind::Dictionary && value->kind != Kind::Endpoint)) return;
  // A dictionary holding a reference to itself would never reach zero references.
  if (value == dict) return;
  if (Entry* e = SlotFor(dict, key, Type::Object)) e->object = Retain(value);
}

Type DictionaryGetType(const Object* dict, const char* key) {
  const Dictionary* d = AsDict(dict);
  if (!d || !key) return Type::None;
  const Entry* e = d->Find(key);
  return e ? e->type : Type::None;
}

size_t DictionaryGetCount(const Object* dict) {
  const Dictionary* d = AsDict(dict);
  return d ? d->entries.size() : 0;
}

bool DictionaryGetBool(const Object* dict, const char* key) {
  const Entry* e = Lookup(dict, key, Type::Bool);
  return e && e->i != 0;
}

int64_t DictionaryGetInt64(const Object* dict, const char* key) {
  const Entry* e = Lookup(dict, key, Type::Int64);
  return e ? e->i : 0;
}

uint64_t DictionaryGetUint64(const Object* dict, const char* key) {
  const Entry* e = Lookup(dict, key, Type::Uint64);
  return e ? static_cast<uint64_t>(e->i) : 0;
}

double DictionaryGetDouble(const Object* dict, const char* key) {
  const Entry* e = Lookup(dict, key, Type::Double);
  return e ? e->d : 0;
}

int64_t DictionaryGetDate(const Object* dict, const char* key) {
  const Entry* e = Lookup(dict, key, Type::Date);
  return e ? e->i : 0;
}

// An empty entry gives a non-null pointer and length 0, which tells it apart from a missing one.
const void* DictionaryGetData(const Object* dict, const char* key, size_t* length) {
  const Entry* e = Lookup(dict, key, Type::Data);
  if (length) *length = e ? e->bytes.size() : 0;
  return e ? e->bytes.data() : nullptr;
}

const uint8_t* DictionaryGetUuid(const Object* dict, const char* key) {
  const Entry* e = Lookup(dict, key, Type::Uuid);
  return e ? reinterpret_cast<const uint8_t*>(e->bytes.data()) : nullptr;
}

const char* DictionaryGetString(const Object* dict, const char* key) {
  const Entry* e = Lookup(dict, key, Type::String);
  return e ? e->bytes.c_str() : nullptr;
}

// The caller owns the returned duplicate and must close it.
int DictionaryDupFd(const Object* dict, const char* key) {
  const Entry* e = Lookup(dict, key, Type::Fd);
  return e ? fcntl(e->fd, F_DUPFD_CLOEXEC, 0) : -1;
}

// The reference stays with the dictionary: a caller that keeps the object longer must Retain it.
Object* DictionaryGetValue(const Object* dict, const char* key) {
  const Entry* e = Lookup(dict, key, Type::Object);
  return e ? e->object : nullptr;
}

// Stops as soon as fn returns false. fn must not add entries to this dictionary, as that can
// invalidate the loop.
void DictionaryForEach(const Object* dict, const std::function<bool(const char* key, Type type)>& fn) {
  const Dictionary* d = AsDict(dict);
  if (!d) return;
  for (const Entry& e : d->entries)
    if (!fn(e.key.c_str(), e.type)) return;
}

Object* DictionaryGetRemoteConnection(const Object* dict) {
  const Dictionary* d = AsDict(dict);
  return d ? d->remote : nullptr;
}

PeerCredentials DictionaryGetCredentials(const Object* dict) {
  const Dictionary* d = AsDict(dict);
  return d ? d->credentials : PeerCredentials{};
}

Object* DictionaryCreateReply(Object* request) {
  Dictionary* d = AsDict(request);
  if (!d || !d->wantsReply || !d->remote) return nullptr;
  // The atomic exchange lets one caller through, even across threads; later calls get null. It
  // follows the checks above, so a refused request is not marked as replied.
  if (d->replied.exchange(true)) return nullptr;
  auto* reply = new Dictionary();
  reply->isReply = true;
  reply->replyTo = d->id;
  // The reply holds its own reference to the connection, given back in ~Dictionary, and so may
  // outlive the request.
  reply->remote = static_cast<Connection*>(Retain(d->remote));
  return reply;
}

}  // namespace mxpc
