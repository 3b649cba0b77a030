// The variable-length LZW code stream of GIF images, packed least
// significant bit first.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/vector.h"

class LProcessInterface;

struct LZWCoderParams {
  int initialCodeSize = 0;
  int16_t clearCode = 0;
  int endCode = 0;
  // From the minimum code size m of an image block (2..8).
  static LZWCoderParams FromMinimumCodeSize(int m) {
    LZWCoderParams p;
    p.initialCodeSize = m + 1;
    p.clearCode = int16_t(1 << m);
    p.endCode = (1 << m) + 1;
    return p;
  }
};

// The code table: a trie of 4096 entries with first-child and next-sibling
// links (0 = none; code 0 is a root and never a child).
class LLZWDictionary {
 public:
  explicit LLZWDictionary(int firstFree) : m_firstFree(firstFree) {}
  // Next code = first free; entries zeroed (allocated on first use).
  bool Reset();
  // True with the entry's code when (prefix, byte) is known; otherwise adds
  // it under the next code and returns false.
  bool FindOrAdd(int prefix, uint8_t byte, int& found);
  int GetNextCode() const { return m_next; }

 private:
  struct Entry {
    uint16_t byte;
    uint16_t child;
    uint16_t sibling;
  };
  std::vector<Entry> m_entries;
  int m_firstFree;
  int m_next = 0;
};

// 0 done (out holds the code stream), 1 stopped, 2 failed (no input, no
// memory).
int LZWEncode(const LZWCoderParams& params, LProcessInterface& job, LSizedArray<uint8_t>& out, const uint8_t* indices,
              uint64_t count);
