/*
 * Turns shader source files into linked GLSL programs and sets uniforms and samplers on them.
 * LoadShader takes source text from a cache shared by the whole process, compiles it and keeps the
 * shader in the program object; Link then joins the vertex and the fragment shader. Both loads
 * must come before Link, because LoadShader drops a program that is already linked. The uniform
 * setters look up a location, make the program current, write the value and restore the program
 * that was current before. The texture unit limit is shared too, and the first value recorded
 * stays.
 */
#include "media/image/gpu/gpu_program.h"

#include "media/image/gpu/gl.h"
#include "media/image/gpu/gpu_device.h"
#include "media/image/gpu/gpu_log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifndef MOVRA_SHADER_SOURCE_DIR
#define MOVRA_SHADER_SOURCE_DIR "resources/shaders"
#endif

namespace {

struct ShaderTextCache
{
  // Guards entries; fileReads is atomic, so LGPUShaderFileReads can read it without the lock.
  std::recursive_mutex mutex;
  std::vector<std::pair<std::string, std::string>> entries;  // (path, text)
  std::atomic<uint64_t> fileReads{0};
};

ShaderTextCache& GetCache()
{
  // Made with new and not deleted, so no destructor can run at exit while another thread still
  // uses the cache.
  static ShaderTextCache* cache = new ShaderTextCache;  // lives until exit, used by any thread
  return *cache;
}

std::mutex s_folderMutex;
char s_folder[260] = {0};

// Cuts the text to size - 1 bytes and terminates it: with size 260, a text of 300 bytes keeps its
// first 259. A size of 0 is not allowed, since size - 1 would wrap around.
void CopyText(char* out, size_t size, const char* text)
{
  size_t length = strlen(text);
  if (length >= size)
    length = size - 1;
  memcpy(out, text, length);
  out[length] = 0;
}

bool ReadWholeFile(const char* path, std::string& text)
{
  // Binary mode keeps the bytes as they are on disk, without newline translation.
  FILE* file = fopen(path, "rb");
  if (!file)
    return false;
  text.clear();
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
    text.append(buffer, got);
  // fread returns 0 both at the end of the file and on an error, so ferror has to tell them apart.
  // An empty file gives true with an empty text, which LoadShader rejects.
  const bool ok = !ferror(file);
  fclose(file);
  return ok;
}

// 0 means not recorded yet. It cannot clash with a real value, because LGLClampTextureUnits
// returns at least 2.
std::atomic<int> s_maxTextureUnits{0};

}  // namespace

void LGPUGetShaderFolder(char folder[260])
{
  const char* env = getenv("MOVRA_SHADER_DIR");
  if (env && *env) {
    CopyText(folder, 260, env);
    return;
  }
  {
    // The copy is made under the lock, so a concurrent LGPUSetShaderFolder cannot leave a
    // half-written path in it.
    std::lock_guard<std::mutex> lock(s_folderMutex);
    if (s_folder[0]) {
      CopyText(folder, 260, s_folder);
      return;
    }
  }
  CopyText(folder, 260, MOVRA_SHADER_SOURCE_DIR);
}

void LGPUSetShaderFolder(const char* folder)
{
  std::lock_guard<std::mutex> lock(s_folderMutex);
  CopyText(s_folder, sizeof(s_folder), folder ? folder : "");
}

bool LGPUMakeShaderPath(char path[260], int number, bool isVertex)
{
  char folder[260];
  LGPUGetShaderFolder(folder);
  // snprintf returns the length the full text needs, so 260 or more means the path was cut. With
  // the compiled-in folder, fragment shader 443 becomes "resources/shaders/frag/443.frag".
  const int written = snprintf(path, 260, isVertex ? "%s/vert/%d.vert" : "%s/frag/%d.frag", folder, number);
  return written > 0 && written < 260;
}

uint64_t LGPUShaderFileReads()
{
  return GetCache().fileReads.load();
}

// Shaders already compiled stay in their programs; a path is read from disk again only when a
// program has to compile it anew.
void LGPUClearShaderCache()
{
  ShaderTextCache& cache = GetCache();
  std::lock_guard<std::recursive_mutex> lock(cache.mutex);
  cache.entries.clear();
}

int LGLClampTextureUnits(int reported, bool readFailed)
{
  // A report of 16 stays 16, 80 becomes 32, and 1 or a failed query becomes 2.
  return (readFailed || reported <= 1) ? 2 : std::min(reported, kGPUMaxTrackedTextureUnits);
}

int LGLRecordMaxTextureUnits(int reported, bool readFailed)
{
  int value = LGLClampTextureUnits(reported, readFailed);
  int expected = 0;
  // The first caller wins. When the exchange fails, expected receives the stored value: after 16
  // was recorded, a call with 8 returns 16.
  if (!s_maxTextureUnits.compare_exchange_strong(expected, value))
    return expected;
  return value;
}

int LGLMaxTextureUnits()
{
  int value = s_maxTextureUnits.load();
  if (value)
    return value;
  LGPUDeviceRef ref;
  ref.Get();  // creating the shared device records the value
  value = s_maxTextureUnits.load();
  // The fallback 2 is not stored, so a later call tries the device again.
  return value ? value : 2;
}

// ---------------------------------------------------------------------------

LGPUProgram& LGPUProgram::operator=(const LGPUProgram& other)
{
  if (this == &other)
    return *this;
  // The GL names are shared with the other program, but m_shaders is not copied, so Destroy on the
  // copy does not delete the shaders listed by the other one.
  m_linked = other.m_linked;
  m_bound = other.m_bound;
  m_program = other.m_program;
  m_vertexShader = other.m_vertexShader;
  m_fragmentShader = other.m_fragmentShader;
  memcpy(m_unitFlags, other.m_unitFlags, sizeof(m_unitFlags));
  m_highestUnit = other.m_highestUnit;
  m_samplerArrayCount = other.m_samplerArrayCount;
  // These locations belong to the program held before the assignment and would be wrong for the
  // new one.
  m_uniformCache.clear();
  m_attribCache.clear();
  return *this;
}

void LGPUProgram::ClearUnits()
{
  memset(m_unitFlags, 0, sizeof(m_unitFlags));
  // 0 stands both for no unit and for unit 0, so BindSamplers also tests the flags.
  m_highestUnit = 0;
  m_samplerArrayCount = 0;
}

// m_shaders is kept, so loading the same path later can take the compiled shader again.
void LGPUProgram::Reset()
{
  if (m_bound)
    Unbind();
  m_program = 0;
  m_vertexShader = 0;
  m_fragmentShader = 0;
  m_linked = false;
  ClearUnits();
}

bool LGPUProgram::LoadShader(const char* path, bool isVertex)
{
  // Runs first, so even a failing load leaves the program unlinked and Link has to be called
  // again.
  ReleaseLink();
  unsigned shader = 0;
  for (auto& entry : m_shaders) {
    // A listed name may already be deleted, as happens in Link when no program can be created;
    // glIsShader filters such names out.
    if (entry.first == path && entry.second && glIsShader(entry.second)) {
      shader = entry.second;
      break;
    }
  }
  if (!shader) {
    std::string text;
    ShaderTextCache& cache = GetCache();
    {
      // Held during the file read too, so two threads that ask for the same path do not both read
      // it.
      std::lock_guard<std::recursive_mutex> lock(cache.mutex);
      for (auto& entry : cache.entries) {
        if (entry.first == path && !entry.second.empty()) {
          text = entry.second;
          break;
        }
      }
      if (text.empty()) {
        // Counts attempts, including those that fail. Missing and empty files are not cached, so
        // the next load tries the disk again.
        cache.fileReads.fetch_add(1);
        if (!ReadWholeFile(path, text) || text.empty())
          return false;
        cache.entries.emplace_back(path, text);
      }
    }
    shader = glCreateShader(isVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (!shader)
      return false;
    const char* source = text.c_str();
    const GLint length = static_cast<GLint>(text.size());
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
      char log[2048] = {0};
      GLsizei logLength = 0;
      glGetShaderInfoLog(shader, sizeof(log) - 1, &logLength, log);
      LGPULog("shader \"%s\" does not compile: %s", path, log);
      // A shader that fails is not added to m_shaders, so the next load compiles it again.
      glDeleteShader(shader);
      return false;
    }
    m_shaders.emplace_back(path, shader);
  }
  if (isVertex)
    m_vertexShader = shader;
  else
    m_fragmentShader = shader;
  return true;
}

void LGPUProgram::Link()
{
  // Without both shaders nothing happens and no error is reported; IsLinked tells the caller.
  if (!m_vertexShader || !m_fragmentShader)
    return;
  if (!m_program) {
    m_program = glCreateProgram();
    if (!m_program) {
      glDeleteShader(m_vertexShader);
      glDeleteShader(m_fragmentShader);
      m_vertexShader = 0;
      m_fragmentShader = 0;
      return;
    }
  }
  glAttachShader(m_program, m_vertexShader);
  glAttachShader(m_program, m_fragmentShader);
  glLinkProgram(m_program);
  // Linking can assign new locations, so those found before it must not be reused.
  m_uniformCache.clear();
  m_attribCache.clear();
  GLint status = GL_FALSE;
  glGetProgramiv(m_program, GL_LINK_STATUS, &status);
  if (status != GL_TRUE) {
    char log[2048] = {0};
    GLsizei logLength = 0;
    glGetProgramInfoLog(m_program, sizeof(log) - 1, &logLength, log);
    LGPULog("shader program does not link: %s", log);
    m_linked = false;
    return;
  }
  m_linked = true;
}

bool LGPUProgram::IsValid() const
{
  if (!m_program || !glIsProgram(m_program))
    return false;
  // Clears older errors first, so that the check below sees just those of this query.
  LGLClearErrors();
  GLint status = GL_FALSE;
  glGetProgramiv(m_program, GL_LINK_STATUS, &status);
  return LGLNoError() && status == GL_TRUE;
}

void LGPUProgram::ReleaseLink()
{
  if (!m_program || !glIsProgram(m_program))
    return;
  // GL keeps a deleted program alive while it is current, so it is unbound before the deletion.
  if (m_bound)
    Unbind();
  glDeleteProgram(m_program);
  m_program = 0;
  m_linked = false;
}

void LGPUProgram::Destroy()
{
  if (m_program && glIsProgram(m_program)) {
    if (m_bound)
      Unbind();
    glDeleteProgram(m_program);
  }
  for (auto& entry : m_shaders) {
    if (entry.second && glIsShader(entry.second))
      glDeleteShader(entry.second);
  }
  // The names are dropped even when GL no longer knows them; the object can then load and link
  // from the start.
  m_shaders.clear();
  m_program = 0;
  m_vertexShader = 0;
  m_fragmentShader = 0;
  m_linked = false;
  m_bound = false;
  ClearUnits();
  m_uniformCache.clear();
  m_attribCache.clear();
}

void LGPUProgram::Bind()
{
  // An unlinked or invalid program leaves the current GL program as it was, which IsBound does not
  // report as an error.
  if (m_linked && IsValid()) {
    glUseProgram(m_program);
    m_bound = true;
  }
}

void LGPUProgram::Unbind()
{
  glUseProgram(0);
  m_bound = false;
}

int LGPUProgram::GetUniformLocation(const char* name)
{
  if (!m_program)
    return -1;
  for (auto& entry : m_uniformCache) {
    if (entry.first == name)
      return entry.second;
  }
  const int location = glGetUniformLocation(m_program, name);
  // A miss is not cached, so an unknown name is asked from GL each time. GL also answers -1 for a
  // uniform that the linked program does not use.
  if (location != -1)
    m_uniformCache.emplace_back(name, location);
  return location;
}

int LGPUProgram::GetAttribLocation(const char* name)
{
  if (!m_program)
    return -1;
  for (auto& entry : m_attribCache) {
    if (entry.first == name)
      return entry.second;
  }
  const int location = glGetAttribLocation(m_program, name);
  if (location != -1)
    m_attribCache.emplace_back(name, location);
  return location;
}

// The GL binding itself is asked (the flag of a copy may be stale); the
// program that was bound before the call is bound again after it.
bool LGPUProgram::BindForCall()
{
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  // There is one slot for the previous program, so UnbindAfterCall must run before the next
  // BindForCall on this object.
  m_previousProgram = unsigned(current);
  const bool wasBound = m_previousProgram == m_program;
  if (!wasBound)
    glUseProgram(m_program);
  return wasBound;
}

void LGPUProgram::UnbindAfterCall(bool wasBound)
{
  if (!wasBound)
    glUseProgram(m_previousProgram);
}

bool LGPUProgram::SetUniformFloat(const char* name, float value)
{
  const int location = GetUniformLocation(name);
  if (location == -1)
    return false;
  // glUniform calls act on the current program, hence the bind and restore around the write.
  const bool wasBound = BindForCall();
  glUniform1f(location, value);
  UnbindAfterCall(wasBound);
  return true;
}

bool LGPUProgram::SetUniformVec4Array(const char* name, const float* data, size_t count)
{
  const int location = GetUniformLocation(name);
  if (location == -1)
    return false;
  const bool wasBound = BindForCall();
  // count is in vectors of four floats: a count of 3 reads 12 floats from data.
  glUniform4fv(location, static_cast<GLsizei>(count), data);
  UnbindAfterCall(wasBound);
  return true;
}

bool LGPUProgram::SetUniformMatrix(const char* name, const float matrix[16], bool transpose)
{
  const int location = GetUniformLocation(name);
  if (location == -1)
    return false;
  const bool wasBound = BindForCall();
  // GL expects column-major order; transpose lets the caller pass a row-major matrix.
  glUniformMatrix4fv(location, 1, transpose ? GL_TRUE : GL_FALSE, matrix);
  UnbindAfterCall(wasBound);
  return true;
}

void LGPUProgram::MarkTextureUnit(uint64_t unit)
{
  // The limit is at most 32, which also keeps the index inside m_unitFlags. The first call may
  // create the shared device.
  if (unit >= static_cast<uint64_t>(LGLMaxTextureUnits()))
    return;
  m_unitFlags[unit] = 1;
  if (unit > m_highestUnit)
    m_highestUnit = unit;
}

bool LGPUProgram::SetSampler(int unit)
{
  char name[32];
  // Sampler N reads texture unit N: unit 3 writes the value 3 to "texUnit3".
  snprintf(name, sizeof(name), "texUnit%d", unit);
  const int location = GetUniformLocation(name);
  if (location == -1)
    return false;
  const bool wasBound = BindForCall();
  glUniform1i(location, unit);
  UnbindAfterCall(wasBound);
  if (unit >= 0 && unit < LGLMaxTextureUnits()) {
    m_unitFlags[unit] = 1;
    if (static_cast<uint64_t>(unit) > m_highestUnit)
      m_highestUnit = unit;
  }
  return true;
}

bool LGPUProgram::SetSamplerArray()
{
  // Keeps the loop below inside units; a count of 3 fills it with 0, 1, 2.
  if (m_samplerArrayCount > static_cast<uint64_t>(LGLMaxTextureUnits()))
    return false;
  const int location = GetUniformLocation("arTexUnit");
  if (location == -1)
    return false;
  GLint units[kGPUMaxTrackedTextureUnits];
  for (uint64_t i = 0; i < m_samplerArrayCount; ++i)
    units[i] = static_cast<GLint>(i);
  const bool wasBound = BindForCall();
  glUniform1iv(location, static_cast<GLsizei>(m_samplerArrayCount), units);
  UnbindAfterCall(wasBound);
  return true;
}

void LGPUProgram::BindSamplers()
{
  // A nonzero array count selects the array sampler, and the single unit flags are then ignored.
  if (m_samplerArrayCount) {
    SetSamplerArray();
    return;
  }
  for (uint64_t unit = 0; unit <= m_highestUnit && unit < kGPUMaxTrackedTextureUnits; ++unit) {
    if (m_unitFlags[unit])
      SetSampler(static_cast<int>(unit));
  }
}
