# GPU conversions and scaling at 1920 x 1080 (upload, draw, read-back) beside
# libyuv doing the same work on the CPU in the same run.
find_library(MOVRA_LIBYUV_GPU yuv)
if(MOVRA_LIBYUV_GPU)
  movra_bench(gpu_bench gpu_bench.cpp LIBS movra_media_image_gpu ${MOVRA_LIBYUV_GPU})
else()
  message(STATUS "libyuv missing: gpu_bench is not built")
endif()
