# Image operations against libyuv and libswscale at 1920 x 1080.
find_library(MOVRA_BENCH_YUV yuv)
find_library(MOVRA_BENCH_SWSCALE swscale)
find_library(MOVRA_BENCH_AVUTIL avutil)
if(MOVRA_BENCH_YUV AND MOVRA_BENCH_SWSCALE AND MOVRA_BENCH_AVUTIL AND TARGET movra_media_image_ops)
  movra_bench(image_ops_bench image_ops_bench.cpp
    LIBS movra_media_image_ops ${MOVRA_BENCH_YUV} ${MOVRA_BENCH_SWSCALE} ${MOVRA_BENCH_AVUTIL})
endif()
