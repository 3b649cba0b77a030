# The live effects at 1920 x 1080 B,G,R,A on one core beside libyuv's
# colour, mirror and blend rows.
find_library(MOVRA_BENCH_EFFECTS_YUV yuv)
if(MOVRA_BENCH_EFFECTS_YUV AND TARGET movra_app_effects)
  movra_bench(effects_bench effects_bench.cpp LIBS movra_app_effects ${MOVRA_BENCH_EFFECTS_YUV})
endif()
