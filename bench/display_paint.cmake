# The video display's CPU path for a new 1080p frame in a 1280 x 720
# control (take the frame, scale it once, draw it) beside pixman's bilinear
# scaled composite and libswscale's bilinear scale; and the playback
# controller's pacing of pictures against the sound clock (needs a sound
# server).
find_library(MOVRA_BENCH_PAINT_PIXMAN pixman-1)
find_library(MOVRA_BENCH_PAINT_SWSCALE swscale)
find_library(MOVRA_BENCH_PAINT_AVUTIL avutil)
find_package(Qt6 QUIET COMPONENTS Widgets)
if(MOVRA_BENCH_PAINT_PIXMAN AND MOVRA_BENCH_PAINT_SWSCALE AND MOVRA_BENCH_PAINT_AVUTIL AND Qt6Widgets_FOUND
   AND TARGET movra_gui_video)
  movra_bench(display_paint_bench display_paint_bench.cpp
    LIBS movra_gui_video Qt6::Widgets ${MOVRA_BENCH_PAINT_PIXMAN} ${MOVRA_BENCH_PAINT_SWSCALE}
         ${MOVRA_BENCH_PAINT_AVUTIL})
  target_include_directories(display_paint_bench PRIVATE /usr/include/pixman-1)
endif()
if(TARGET movra_codecs_audio)
  movra_bench(pacing_bench pacing_bench.cpp LIBS movra_codecs_audio)
endif()
