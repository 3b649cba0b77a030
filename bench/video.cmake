# Video pipeline pixel loops against libyuv at 1920 x 1080.
find_library(MOVRA_BENCH_VIDEO_YUV yuv)
if(MOVRA_BENCH_VIDEO_YUV AND TARGET movra_media_image_ops)
  movra_bench(video_bench video_bench.cpp LIBS movra_media_image_ops ${MOVRA_BENCH_VIDEO_YUV})
endif()
