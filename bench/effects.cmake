# The live effects at 1920 x 1080 B,G,R,A on one core beside libyuv's
# colour, mirror and blend rows, pixman's OVER, libavfilter's colorkey plus
# overlay and QPainter.
find_library(MOVRA_BENCH_EFFECTS_YUV yuv)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(MOVRA_BENCH_EFFECTS_REFS IMPORTED_TARGET pixman-1 libavfilter libavutil)
endif()
if(MOVRA_BENCH_EFFECTS_YUV AND MOVRA_BENCH_EFFECTS_REFS_FOUND AND TARGET movra_app_effects)
  movra_bench(effects_bench effects_bench.cpp
              LIBS movra_app_effects ${MOVRA_BENCH_EFFECTS_YUV} PkgConfig::MOVRA_BENCH_EFFECTS_REFS)
endif()
