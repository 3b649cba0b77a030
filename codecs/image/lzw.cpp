/*
 * Compresses palette indexes into codes of growing width. LZWEncode keeps the code of the longest
 * known string as prefix and asks the dictionary for prefix plus the next byte; on a miss it sends
 * the prefix through the bit packer and starts again from that byte. Indexes double as root codes,
 * so they must lie below the clear code.
 */
#include "codecs/image/lzw.h"

#include <cstring>

#include "core/threads/process_interface.h"

bool LLZWDictionary::Reset() {
  if (m_entries.empty()) m_entries.resize(1 << 12);
  memset(m_entries.data(), 0, m_entries.size() * sizeof(Entry));
  m_next = m_firstFree;
  return true;
}

bool LLZWDictionary::FindOrAdd(int prefix, uint8_t byte, int& found) {
  int code = m_entries[size_t(prefix)].child;
  int last = 0;
  while (code) {
    if (m_entries[size_t(code)].byte == byte) {
      found = code;
      return true;
    }
    last = code;
    code = m_entries[size_t(code)].sibling;
  }
  // Nothing here bounds the code: the caller must Reset before it passes 4095, the last slot.
  const int added = m_next++;
  if (last)
    m_entries[size_t(last)].sibling = uint16_t(added);
  else
    m_entries[size_t(prefix)].child = uint16_t(added);
  m_entries[size_t(added)].byte = byte;
  found = added;
  return false;
}

namespace {

class BitPacker {
 public:
  bool Put(int code, int size) {
    m_bits |= uint64_t(code) << m_pending;
    m_pending += size;
    while (m_pending >= 8) {
      if (!Append(uint8_t(m_bits))) return false;
      m_bits >>= 8;
      m_pending -= 8;
    }
    return true;
  }
  bool Finish() { return m_pending ? Append(uint8_t(m_bits)) : true; }
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }
  size_t Size() const { return m_size; }

 private:
  bool Append(uint8_t b) {
    // Room grows by 8192 bytes at a time, so Bytes() can be longer than the stream and Size()
    // gives its true end.
    if (m_size == m_bytes.size()) {
      try {
        m_bytes.resize(m_bytes.size() + 8192);
      } catch (...) {
        return false;
      }
    }
    m_bytes[m_size++] = b;
    return true;
  }
  std::vector<uint8_t> m_bytes;
  size_t m_size = 0;
  uint64_t m_bits = 0;
  int m_pending = 0;
};

}  // namespace

int LZWEncode(const LZWCoderParams& params, LProcessInterface& job, LSizedArray<uint8_t>& out, const uint8_t* indices,
              uint64_t count) {
  if (!indices || count == 0) return 2;
  int size = params.initialCodeSize;
  BitPacker bits;
  if (!bits.Put(params.clearCode, size)) return 2;
  LLZWDictionary dictionary(params.endCode + 1);
  if (!dictionary.Reset()) return 2;
  int prefix = indices[0];
  for (uint64_t i = 1; i < count;) {
    if (job.IsToStop()) return 1;
    const uint8_t b = indices[i++];
    int code;
    if (dictionary.FindOrAdd(prefix, b, code)) {
      prefix = code;
      continue;
    }
    if (!bits.Put(prefix, size)) return 2;
    if (dictionary.GetNextCode() == 4095) {
      // The clear code still goes out at the old width, and the width drops afterwards.
      if (!bits.Put(params.clearCode, size)) return 2;
      dictionary.Reset();
      size = params.initialCodeSize;
    } else if ((1 << size) < dictionary.GetNextCode()) {
      // At nine bits this happens when the next code is 513: code 512, the first that needs ten
      // bits, has just been added.
      size++;
    }
    job.SetProgress(double(i) / double(count));
    prefix = b;
  }
  if (!bits.Put(prefix, size) || !bits.Put(params.endCode, size) || !bits.Finish()) return 2;
  if (!out.Allocate(bits.Size())) return 2;
  memcpy(out.data, bits.Bytes().data(), bits.Size());
  return 0;
}
