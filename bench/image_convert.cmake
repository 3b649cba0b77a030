# Pixel-format conversion at 1920 x 1080 beside libyuv and libswscale
# (SWS_POINT) doing the same conversions in the same run.
find_library(MOVRA_LIBYUV yuv)
find_library(MOVRA_LIBSWSCALE swscale)
find_library(MOVRA_LIBAVUTIL avutil)
if(MOVRA_LIBYUV AND MOVRA_LIBSWSCALE AND MOVRA_LIBAVUTIL)
  movra_bench(image_convert_bench image_convert_bench.cpp
              LIBS movra_media_image_convert ${MOVRA_LIBYUV} ${MOVRA_LIBSWSCALE} ${MOVRA_LIBAVUTIL})
else()
  message(STATUS "libyuv or libswscale missing: image_convert_bench is not built")
endif()

# The encoder hand-over's B,G,R,A to I420 beside libswscale (SWS_BILINEAR),
# whose bytes it gives, in alternating rounds.
if(MOVRA_LIBSWSCALE AND MOVRA_LIBAVUTIL)
  movra_bench(bgra_i420_bilinear_bench bgra_i420_bilinear_bench.cpp
              LIBS movra_media_image_convert ${MOVRA_LIBSWSCALE} ${MOVRA_LIBAVUTIL})
endif()
