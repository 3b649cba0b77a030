// Uniform data handed to a conversion program: rows of four floats (the
// program's "v4fUniform%d" vectors or "arv4fUniform%d" arrays) and 4 x 4
// matrices ("m4Uniform%d"), uploaded in the order added.
#pragma once

#include <cstdint>
#include <vector>

class LGPUDeviceGL;

class LColorMatrix
{
public:
  void AddRow(float a, float b, float c, float d);
  void AddScalarRow(float x);
  // Colour of three 16-bit channels: (red >> 8) / 255, ..., 1.0.
  void AddColourRow(uint16_t red, uint16_t green, uint16_t blue);
  // byteCount / 4 floats as ceil(n / 4) vectors, the last completed with 0.
  void AddVectors(const float* data, uint64_t byteCount);
  void AddMatrix(const float matrix[16]);
  // Sets the uniforms on the device's default (current) program.
  void Upload(LGPUDeviceGL& device) const;

  bool IsEmpty() const { return m_vectors.empty() && m_matrices.empty(); }
  // Inspection for tests: vector nodes (4 floats per vector) and matrices.
  const std::vector<std::vector<float>>& GetVectorNodes() const { return m_vectors; }
  const std::vector<std::vector<float>>& GetMatrices() const { return m_matrices; }

private:
  std::vector<std::vector<float>> m_vectors;
  std::vector<std::vector<float>> m_matrices;
};

// The BT.601 video-range rows (offset, red, green, blue) of YCbCr to RGB.
void LColorMatrixAddYUVToRGBRows(LColorMatrix& matrix);
// The BT.601 video-range rows (Y, Cb, Cr) of RGB to YCbCr, applied to
// (R, G, B, 1); the chroma rows have no offset, the programs centre them.
void LColorMatrixAddRGBToYUVRows(LColorMatrix& matrix);

// BT.601 video-range Y, Cb, Cr (0..1) of an 8-bit colour, as the GPU clear
// and the programs use them.
void LGPUBT601FromRGB(int red, int green, int blue, float& y, float& cb, float& cr);
