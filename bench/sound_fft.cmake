# FFT, noise-gate ramp and one-pole filters: our FFT beside libavutil's
# double-precision transform, and the vector rows beside their references.
find_library(MOVRA_LIBAVUTIL_FFT avutil)
if(MOVRA_LIBAVUTIL_FFT)
  movra_bench(sound_fft_bench sound_fft_bench.cpp LIBS movra_media_sound ${MOVRA_LIBAVUTIL_FFT})
else()
  message(STATUS "libavutil missing: sound_fft_bench is not built")
endif()
