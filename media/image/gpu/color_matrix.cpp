/*
 * Collects float rows and 4 x 4 matrices, then sets them as uniforms in one pass. Upload walks the
 * stored nodes in sequence, so the order of the Add calls decides which uniform gets which data.
 * The BT.601 helpers append fixed rows or work out the same sums on the CPU.
 */
#include "media/image/gpu/color_matrix.h"

#include "media/image/gpu/gpu_device.h"

void LColorMatrix::AddRow(float a, float b, float c, float d)
{
  m_vectors.push_back({a, b, c, d});
}

void LColorMatrix::AddScalarRow(float x)
{
  AddRow(x, 0, 0, 0);
}

void LColorMatrix::AddColourRow(uint16_t red, uint16_t green, uint16_t blue)
{
  AddRow((red >> 8) / 255.0f, (green >> 8) / 255.0f, (blue >> 8) / 255.0f, 1.0f);
}

void LColorMatrix::AddVectors(const float* data, uint64_t byteCount)
{
  const uint64_t floats = byteCount / 4;
  if (!floats || !data)
    return;
  // Rounds up to whole vectors: 5 floats give (5 + 3) / 4 = 2 vectors, and the last three floats
  // stay 0.
  std::vector<float> node(((floats + 3) / 4) * 4, 0.0f);
  for (uint64_t i = 0; i < floats; ++i)
    node[i] = data[i];
  m_vectors.push_back(std::move(node));
}

void LColorMatrix::AddMatrix(const float matrix[16])
{
  m_matrices.emplace_back(matrix, matrix + 16);
}

void LColorMatrix::Upload(LGPUDeviceGL& device) const
{
  int index = 0;
  // A node can hold several vectors, so the index advances by what the device returns and not by
  // one per node.
  for (const auto& node : m_vectors)
    index += device.SetVec4Uniforms(index, node.data(), node.size() / 4);
  int k = 0;
  for (const auto& matrix : m_matrices)
    device.SetMatrixUniform(k++, matrix.data());
}

void LColorMatrixAddYUVToRGBRows(LColorMatrix& matrix)
{
  matrix.AddRow(-0.062745102f, -0.50196081f, -0.50196081f, 0.0f);
  matrix.AddRow(1.1643835f, 0.0f, 1.5960267f, 0.0f);
  matrix.AddRow(1.1643835f, -0.39176649f, -0.81297183f, 0.0f);
  matrix.AddRow(1.1643835f, 2.0172319f, 0.0f, 0.0f);
}

void LColorMatrixAddRGBToYUVRows(LColorMatrix& matrix)
{
  matrix.AddRow(0.25678822f, 0.50412941f, 0.097905882f, 0.062745102f);
  matrix.AddRow(-0.14822291f, -0.29099283f, 0.43921569f, 0.0f);
  matrix.AddRow(0.43921569f, -0.36778834f, -0.071427375f, 0.0f);
}

void LGPUBT601FromRGB(int red, int green, int blue, float& y, float& cb, float& cr)
{
  const float r = red / 255.0f, g = green / 255.0f, b = blue / 255.0f;
  y = 0.25678822f * r + 0.50412941f * g + 0.097905882f * b + 0.062745102f;
  cb = -0.14822291f * r - 0.29099283f * g + 0.43921569f * b + 128.0f / 255.0f;
  cr = 0.43921569f * r - 0.36778834f * g - 0.071427375f * b + 128.0f / 255.0f;
}
