# The CPU live preview per new 1080p frame (scale to 1000 x 562 and paint)
# beside libswscale bilinear and libyuv's ARGBScale; the OpenGL renderer's
# upload, draw and read-back beside memcpy of the same bytes.
find_library(MOVRA_BENCH_PREVIEW_YUV yuv)
find_library(MOVRA_BENCH_PREVIEW_SWSCALE swscale)
find_library(MOVRA_BENCH_PREVIEW_AVUTIL avutil)
find_package(Qt6 QUIET COMPONENTS Gui)
if(MOVRA_BENCH_PREVIEW_YUV AND MOVRA_BENCH_PREVIEW_SWSCALE AND MOVRA_BENCH_PREVIEW_AVUTIL AND Qt6Gui_FOUND
   AND TARGET movra_media_image_ops AND TARGET movra_media_image_gpu)
  movra_bench(preview_bench preview_bench.cpp
    LIBS movra_media_image_ops movra_media_image_gpu Qt6::Gui ${MOVRA_BENCH_PREVIEW_YUV} ${MOVRA_BENCH_PREVIEW_SWSCALE}
         ${MOVRA_BENCH_PREVIEW_AVUTIL})
endif()
