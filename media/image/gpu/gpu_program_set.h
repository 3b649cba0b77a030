// An ordered list of programs built from fragment-shader numbers, one per
// destination plane of a conversion, each paired with the common vertex
// shader. Sets are plain values made before main() (no GL work); their
// programs are compiled on first use inside a device scope.
#pragma once

#include "media/image/gpu/gpu_program.h"

#include <cstdint>
#include <memory>

class LGPUProgramSet
{
public:
  LGPUProgramSet() = default;
  LGPUProgramSet(const LGPUProgramSet&) = delete;
  LGPUProgramSet& operator=(const LGPUProgramSet&) = delete;

  void Init(int number, int unused = 0);
  void InitPair(int number0, int number1, int unused0 = 0, int unused1 = 0);
  // Loads and links every program not linked yet; false when a shader file
  // is missing or empty, or a shader does not compile.
  bool LoadPrograms(int vertexNumber = kGPUCommonVertexShader);
  LGPUProgram* GetProgram(uint64_t index);
  uint64_t GetCount() const { return m_count; }
  int GetNumber(uint64_t index) const { return index < m_count ? m_numbers[index] : -1; }
  // Deletes the GL objects of every program (with a context current).
  void DestroyGL();

private:
  int m_numbers[4] = {};
  std::unique_ptr<LGPUProgram[]> m_programs;
  uint64_t m_count = 0;
};

// The sets made at program load (fragment-shader numbers in brackets).
LGPUProgramSet& LGPUDrawSetBGRA();      // 443
LGPUProgramSet& LGPUDrawSetNV12();      // 443, 449
LGPUProgramSet& LGPUDrawSetI420();      // 445, 447
LGPUProgramSet& LGPUCubicFilterSet();   // 507, 509
LGPUProgramSet& LGPUPlainScaleSet();    // 473, 475
LGPUProgramSet& LGPUNegativeSet();      // 531
LGPUProgramSet& LGPUNV12ToRGBSet();     // 537
LGPUProgramSet& LGPURGBToNV12Set();     // 556, 558
LGPUProgramSet& LGPUI420ToRGBSet();     // 590
// Brightness, contrast and gamma of B,G,R,A pictures: the GPU form of the
// tone table (media/image/ops/tone_table.h).
LGPUProgramSet& LGPUToneSet();          // 471

// The draw set for a source pixel code: I420 for 9, NV12 for 11, B,G,R,A
// otherwise.
LGPUProgramSet& LGPUProgramSetForCode(int code);
