// B,G,R,A to I420 (BT.601, video range) with the bytes that libswscale
// (FFmpeg 5.1, x86-64) gives for a same-size conversion of AV_PIX_FMT_BGRA
// to AV_PIX_FMT_YUV420P with SWS_BILINEAR, the conversion the encoder
// hand-over made before it converted only changed rows:
// - luma per pixel, (8414 R + 16519 G + 3208 B + 0x84100) >> 15;
// - chroma of each source row from pixel pairs, at 15 bits (the row
//   kernels' bgraPairsToScalerChroma); an odd width pairs its last pixel
//   with itself (the scaler reads the 4 bytes after the row there, which
//   lie outside the picture);
// - each chroma row filtered from source rows 2j-1 .. 2j+2 with the taps
//   1,3,3,1 / 8 (edges folded onto the first and last rows; other taps for
//   odd and small heights, worked out as the scaler's bilinear filter set-up
//   does), rounded as its vector filter rounds (the row kernels'
//   scalerChromaTaps), except the last chroma row, which the scaler
//   filters with exact rounding: (2^18 + sum) >> 19; a single tap rounds
//   as (s + 64) >> 7.
// Rows can be converted alone: a source row range gives its luma rows and
// every chroma row whose taps read one of its rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/image/convert/row_kernels.h"

class LBGRAToI420Bilinear {
 public:
  // Plans the chroma filter for a picture size (1 .. 65535 each way); false
  // for another size. The same size again does nothing.
  bool SetSize(int width, int height);
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }

  // The chroma rows [first, end) whose taps read a source row in [top, bottom).
  void GetChromaRowsReading(int top, int bottom, int& first, int& end) const;

  // Converts source rows [top, bottom) (clamped to the picture) into the
  // planes Y, U, V: those luma rows and every chroma row that reads one of
  // them (the others keep their bytes). source holds the whole picture.
  // The row kernels of the level in use unless `kernels` is given.
  void ConvertRows(const uint8_t* source, ptrdiff_t sourceStride, uint8_t* const planes[3],
                   const ptrdiff_t strides[3], int top, int bottom, const LConvertRowKernels* kernels = nullptr);

  // The vertical filter: for chroma row j, its first source row and taps
  // (GetTaps() coefficients from GetCoefficients() + j * GetTaps()).
  int GetTaps() const { return m_taps; }
  int GetFirstRow(int chromaRow) const { return m_first[size_t(chromaRow)]; }
  const int16_t* GetCoefficients() const { return m_coefficients.data(); }

  static constexpr int kMaxTaps = 16;

 private:
  // The 15-bit chroma of source row `row` (U, then V at +m_rowStride).
  const int16_t* RowChroma(const uint8_t* source, ptrdiff_t sourceStride, int row, const LConvertRowKernels& k);

  int m_width = 0, m_height = 0, m_chromaWidth = 0, m_chromaHeight = 0;
  int m_taps = 0;
  std::vector<int> m_first;
  std::vector<int16_t> m_coefficients;
  // Chroma of source rows in use: taps + 1 slots by row modulo their count,
  // each tagged with its row (-1: none), cleared by each conversion.
  size_t m_rowStride = 0;
  std::vector<int16_t> m_rows;
  std::vector<int> m_slotRow;
};
