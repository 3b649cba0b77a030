# The frame mailbox's hand-over of a 1080p I420 picture (conversion to
# B,G,R,A on the producer's thread and the swap) beside libyuv's I420ToARGB.
find_library(MOVRA_LIBYUV yuv)
if(MOVRA_LIBYUV)
  movra_bench(playback_bench playback_bench.cpp LIBS movra_media_video ${MOVRA_LIBYUV})
else()
  message(STATUS "libyuv missing: playback_bench is not built")
endif()
