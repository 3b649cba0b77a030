// One GLSL program (a vertex and a fragment shader linked together) with
// caches of its uniform and attribute locations and of the texture units it
// samples. Shader sources are numbered files, "%s/frag/%d.frag" and
// "%s/vert/%d.vert" under the shader folder, read once per process.
// Every call that touches GL runs inside a device scope (gl_scope.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The vertex shader that every program of a program set takes.
constexpr int kGPUCommonVertexShader = 592;
// Upper bound of the texture units a program tracks.
constexpr int kGPUMaxTrackedTextureUnits = 32;

// The folder that holds "frag" and "vert": MOVRA_SHADER_DIR from the
// environment, else the folder set with LGPUSetShaderFolder, else the
// source tree's resources/shaders compiled in. Copies at most 259 bytes.
void LGPUGetShaderFolder(char folder[260]);
void LGPUSetShaderFolder(const char* folder);  // null or "" clears it
// Builds "%s/frag/%d.frag" (or the vertex form) into path; false when it
// does not fit in 260 bytes.
bool LGPUMakeShaderPath(char path[260], int number, bool isVertex);

// Shader-text cache statistics for tests: files read from disk so far.
uint64_t LGPUShaderFileReads();
// Empties the shader-text cache (at exit, or when the folder changes).
void LGPUClearShaderCache();

class LGPUProgram
{
public:
  LGPUProgram() = default;
  LGPUProgram(const LGPUProgram&) = delete;
  LGPUProgram& operator=(const LGPUProgram& other);

  // Forgets names and flags without deleting GL objects.
  void Reset();
  // Reads (or takes from the cache) and compiles a shader; logs compile
  // errors and returns false for them.
  bool LoadShader(const char* path, bool isVertex);
  // Links both shaders; the linked flag is set only when linking succeeded
  // (a failed link is logged).
  void Link();
  bool IsValid() const;
  // Deletes the program object (not its shaders).
  void ReleaseLink();
  // Deletes the program and every shader it compiled.
  void Destroy();
  void Bind();
  void Unbind();

  int GetUniformLocation(const char* name);
  int GetAttribLocation(const char* name);
  bool SetUniformFloat(const char* name, float value);
  bool SetUniformVec4Array(const char* name, const float* data, size_t count);
  bool SetUniformMatrix(const char* name, const float matrix[16], bool transpose);

  void MarkTextureUnit(uint64_t unit);
  void SetSamplerArrayCount(uint64_t count) { m_samplerArrayCount = count; }
  bool SetSampler(int unit);
  bool SetSamplerArray();
  void BindSamplers();

  bool IsLinked() const { return m_linked; }
  bool IsBound() const { return m_bound; }
  unsigned GetProgramName() const { return m_program; }
  unsigned GetVertexShader() const { return m_vertexShader; }
  unsigned GetFragmentShader() const { return m_fragmentShader; }
  bool IsUnitMarked(int unit) const
  {
    return unit >= 0 && unit < kGPUMaxTrackedTextureUnits && m_unitFlags[unit] != 0;
  }
  uint64_t GetHighestUnit() const { return m_highestUnit; }
  uint64_t GetSamplerArrayCount() const { return m_samplerArrayCount; }

private:
  // Binds for one setter call; returns whether it was bound before.
  bool BindForCall();
  void UnbindAfterCall(bool wasBound);
  void ClearUnits();

  bool m_linked = false;
  bool m_bound = false;
  unsigned m_program = 0;
  unsigned m_vertexShader = 0;
  unsigned m_fragmentShader = 0;
  std::vector<std::pair<std::string, unsigned>> m_shaders;  // (path, shader name)
  uint8_t m_unitFlags[kGPUMaxTrackedTextureUnits] = {};
  uint64_t m_samplerArrayCount = 0;
  uint64_t m_highestUnit = 0;
  unsigned m_previousProgram = 0;
  std::vector<std::pair<std::string, int>> m_uniformCache;
  std::vector<std::pair<std::string, int>> m_attribCache;
};

// The texture units that programs may use: GL_MAX_TEXTURE_IMAGE_UNITS of
// the shared device, 2 when it reports 1 or less or cannot be asked, and at
// most kGPUMaxTrackedTextureUnits. Decided once.
int LGLMaxTextureUnits();
// The unit count for a driver's answer: 2 when the query failed or reported
// 1 or less, at most kGPUMaxTrackedTextureUnits.
int LGLClampTextureUnits(int reported, bool readFailed);
// Records the value read on a context (called by the device); returns the
// value kept.
int LGLRecordMaxTextureUnits(int reported, bool readFailed);
