/*
 * Groups shader programs by the job they do and gives each group one process-wide instance. Making
 * a set stores its shader numbers and empty program objects, without GL work. LoadPrograms later
 * compiles and links them inside a device scope, and must run before a program from GetProgram can
 * draw.
 */
#include "media/image/gpu/gpu_program_set.h"

#include "media/image/gpu/gpu_device.h"

void LGPUProgramSet::Init(int number, int)
{
  m_numbers[0] = number;
  m_count = 1;
  m_programs.reset(new LGPUProgram[1]);
}

void LGPUProgramSet::InitPair(int number0, int number1, int, int)
{
  m_numbers[0] = number0;
  m_numbers[1] = number1;
  m_count = 2;
  m_programs.reset(new LGPUProgram[2]);
}

bool LGPUProgramSet::LoadPrograms(int vertexNumber)
{
  for (uint64_t i = 0; i < m_count; ++i) {
    LGPUProgram& program = m_programs[i];
    // Linked programs are skipped, so calling this before each draw is cheap, and a call after a
    // failure resumes at the program that failed.
    if (program.IsLinked())
      continue;
    char path[260];
    if (!LGPUMakeShaderPath(path, m_numbers[i], false) || !program.LoadShader(path, false))
      return false;
    if (!LGPUMakeShaderPath(path, vertexNumber, true) || !program.LoadShader(path, true))
      return false;
    // A failed link still ends in true here, so callers ask IsValid afterwards, as
    // LGPUDrawImageInto does.
    program.Link();
  }
  return true;
}

LGPUProgram* LGPUProgramSet::GetProgram(uint64_t index)
{
  return index < m_count ? &m_programs[index] : nullptr;
}

void LGPUProgramSet::DestroyGL()
{
  for (uint64_t i = 0; i < m_count; ++i)
    m_programs[i].Destroy();
}

namespace {

// Function-local statics: made on first use, which is before any thread
// runs for the sets touched by the static initialiser below.
LGPUProgramSet& MakeSet(LGPUProgramSet& set, int a, int b)
{
  // A second number of 0 marks a set with one program.
  if (b)
    set.InitPair(a, b);
  else
    set.Init(a);
  return set;
}

}  // namespace

// The set is made with new and not deleted, so its destructor does not run at exit, when a GL
// context may be gone.
#define MOVRA_GPU_SET(function, a, b)                       \
  LGPUProgramSet& function()                                \
  {                                                         \
    static LGPUProgramSet* set = &MakeSet(*new LGPUProgramSet, a, b); \
    return *set;                                            \
  }

MOVRA_GPU_SET(LGPUDrawSetBGRA, 443, 0)
MOVRA_GPU_SET(LGPUDrawSetNV12, 443, 449)
MOVRA_GPU_SET(LGPUDrawSetI420, 445, 447)
MOVRA_GPU_SET(LGPUCubicFilterSet, 507, 509)
MOVRA_GPU_SET(LGPUPlainScaleSet, 473, 475)
MOVRA_GPU_SET(LGPUNegativeSet, 531, 0)
MOVRA_GPU_SET(LGPUNV12ToRGBSet, 537, 0)
MOVRA_GPU_SET(LGPURGBToNV12Set, 556, 558)
MOVRA_GPU_SET(LGPUI420ToRGBSet, 590, 0)
MOVRA_GPU_SET(LGPUToneSet, 471, 0)

#undef MOVRA_GPU_SET

LGPUProgramSet& LGPUProgramSetForCode(int code)
{
  if (code == 9)
    return LGPUDrawSetI420();
  if (code == 11)
    return LGPUDrawSetNV12();
  return LGPUDrawSetBGRA();
}

namespace {
// Make every set at load so that later threads only read them.
struct SetsAtLoad
{
  SetsAtLoad()
  {
    LGPUDrawSetBGRA();
    LGPUDrawSetNV12();
    LGPUDrawSetI420();
    LGPUCubicFilterSet();
    LGPUPlainScaleSet();
    LGPUNegativeSet();
    LGPUNV12ToRGBSet();
    LGPURGBToNV12Set();
    LGPUI420ToRGBSet();
    LGPUToneSet();
  }
} s_setsAtLoad;
}  // namespace
