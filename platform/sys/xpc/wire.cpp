// The packet encoding of dictionaries.
//
// Body: u32 count, then per entry: u8 type, u16 key length, key bytes, value.
// Values: bool u8 (0 or 1); int64, uint64, date, double 8 bytes; data and
// string u32 length and bytes (strings hold no NUL); uuid 16 bytes;
// descriptor u32 index into the packet's passed descriptors; object u8
// kind (1 dictionary: a nested body, 2 endpoint: u32 descriptor index).
// Numbers are in native (little-endian) order. A key appears once per
// dictionary; a message holds at most kMaxEntries entries in all.
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <unordered_set>

#include "platform/sys/xpc/xpc_internal.h"

namespace mxpc {

namespace {

constexpr uint8_t kObjectDictionary = 1;
constexpr uint8_t kObjectEndpoint = 2;

template <typename T>
void Put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

bool PutFd(std::string& out, std::vector<int>& fds, int fd) {
  if (fd < 0 || fds.size() >= kMaxDescriptors) return false;
  Put<uint32_t>(out, static_cast<uint32_t>(fds.size()));
  fds.push_back(fd);
  return true;
}

bool EncodeBody(const Dictionary* dict, std::string& out, std::vector<int>& fds, int depth, size_t& entries) {
  if (depth > kMaxDepth) return false;
  // The receiver refuses a message of more entries: it is not sent.
  entries += dict->entries.size();
  if (entries > kMaxEntries) return false;
  Put<uint32_t>(out, static_cast<uint32_t>(dict->entries.size()));
  for (const Entry& e : dict->entries) {
    if (out.size() > kMaxMessageSize) return false;
    Put<uint8_t>(out, static_cast<uint8_t>(e.type));
    Put<uint16_t>(out, static_cast<uint16_t>(e.key.size()));
    out += e.key;
    switch (e.type) {
      case Type::Bool: Put<uint8_t>(out, e.i ? 1 : 0); break;
      case Type::Int64:
      case Type::Uint64:
      case Type::Date: Put<int64_t>(out, e.i); break;
      case Type::Double: Put<double>(out, e.d); break;
      case Type::Data:
      case Type::String:
        if (e.bytes.size() > kMaxMessageSize) return false;
        Put<uint32_t>(out, static_cast<uint32_t>(e.bytes.size()));
        out += e.bytes;
        break;
      case Type::Uuid: out += e.bytes; break;
      case Type::Fd:
        if (!PutFd(out, fds, e.fd)) return false;
        break;
      case Type::Object:
        if (e.object->kind == Kind::Dictionary) {
          Put<uint8_t>(out, kObjectDictionary);
          if (!EncodeBody(static_cast<const Dictionary*>(e.object), out, fds, depth + 1, entries)) return false;
        } else {
          Put<uint8_t>(out, kObjectEndpoint);
          if (!PutFd(out, fds, static_cast<const Endpoint*>(e.object)->fd)) return false;
        }
        break;
      default: return false;
    }
  }
  return true;
}

struct Reader {
  const uint8_t* p;
  size_t left;
  std::vector<int>& fds;
  size_t entries = 0;  // of every dictionary read so far

  template <typename T>
  bool Get(T& value) {
    if (left < sizeof(T)) return false;
    memcpy(&value, p, sizeof(T));
    p += sizeof(T);
    left -= sizeof(T);
    return true;
  }
  bool Bytes(std::string& s, size_t n) {
    if (left < n) return false;
    s.assign(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    return true;
  }
  // Takes the descriptor at the index read next; each is taken once.
  int TakeFd() {
    uint32_t index;
    if (!Get(index) || index >= fds.size() || fds[index] < 0) return -1;
    int fd = fds[index];
    fds[index] = -1;
    return fd;
  }
};

bool DecodeBody(Reader& r, Dictionary* dict, int depth) {
  if (depth > kMaxDepth) return false;
  uint32_t count;
  if (!r.Get(count)) return false;
  // Every entry takes at least 4 bytes: no count can claim more than that.
  if (count > r.left / 4) return false;
  r.entries += count;
  if (r.entries > kMaxEntries) return false;
  dict->entries.reserve(count);
  // The keys seen, as views of the packet: a repeated key refuses the
  // message, found in constant time per key.
  std::unordered_set<std::string_view> seen;
  seen.reserve(count);
  for (uint32_t n = 0; n < count; n++) {
    uint8_t type;
    uint16_t keyLength;
    std::string key;
    if (!r.Get(type) || !r.Get(keyLength)) return false;
    const char* keyBytes = reinterpret_cast<const char*>(r.p);
    if (keyLength == 0 || keyLength > kMaxKeyLength || !r.Bytes(key, keyLength)) return false;
    if (memchr(key.data(), 0, key.size()) || !seen.emplace(keyBytes, keyLength).second) return false;
    dict->entries.emplace_back();
    Entry& e = dict->entries.back();
    e.key = std::move(key);
    switch (static_cast<Type>(type)) {
      case Type::Bool: {
        uint8_t b;
        if (!r.Get(b) || b > 1) return false;
        e.i = b;
        break;
      }
      case Type::Int64:
      case Type::Uint64:
      case Type::Date:
        if (!r.Get(e.i)) return false;
        break;
      case Type::Double:
        if (!r.Get(e.d)) return false;
        break;
      case Type::Data:
      case Type::String: {
        uint32_t length;
        if (!r.Get(length) || !r.Bytes(e.bytes, length)) return false;
        if (type == static_cast<uint8_t>(Type::String) && memchr(e.bytes.data(), 0, e.bytes.size())) return false;
        break;
      }
      case Type::Uuid:
        if (!r.Bytes(e.bytes, 16)) return false;
        break;
      case Type::Fd:
        e.fd = r.TakeFd();
        if (e.fd < 0) return false;
        break;
      case Type::Object: {
        uint8_t kind;
        if (!r.Get(kind)) return false;
        if (kind == kObjectDictionary) {
          auto* nested = new Dictionary();
          e.object = nested;
          e.type = Type::Object;
          if (!DecodeBody(r, nested, depth + 1)) return false;
        } else if (kind == kObjectEndpoint) {
          auto* endpoint = new Endpoint();
          e.object = endpoint;
          e.type = Type::Object;
          endpoint->fd = r.TakeFd();
          if (endpoint->fd < 0) return false;
        } else {
          return false;
        }
        break;
      }
      default: return false;
    }
    e.type = static_cast<Type>(type);
  }
  return true;
}

}  // namespace

bool EncodeMessage(const PacketHeader& header, const Dictionary* dict, std::string& out, std::vector<int>& fds) {
  out.clear();
  fds.clear();
  out.reserve(256);
  out.append(reinterpret_cast<const char*>(&header), sizeof(header));
  size_t entries = 0;
  if (dict && !EncodeBody(dict, out, fds, 0, entries)) return false;
  return out.size() <= kMaxMessageSize;
}

Dictionary* DecodeDictionary(const uint8_t* data, size_t size, std::vector<int>& fds) {
  Reader r{data, size, fds};
  auto* dict = new Dictionary();
  if (!DecodeBody(r, dict, 0) || r.left != 0) {
    Release(dict);
    return nullptr;
  }
  return dict;
}

}  // namespace mxpc
