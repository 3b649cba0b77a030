# Live Theora: libtheora's own encoder at each speed level beside FFmpeg's
# libtheora wrapper (milliseconds per 1280 x 720 picture), the pictures a
# paced 30 fps recording keeps through either, and (with an X display) the
# share of the pictures a live OGV recording of a moving window keeps through
# the whole chain (capture thread, queue, encoding chain, Ogg output) beside
# FFmpeg's x11grab into libtheora.
if(TARGET movra_media_encode)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MOVRA_THEORA_BENCH_X11 REQUIRED IMPORTED_TARGET x11)
  movra_bench(theora_bench theora_bench.cpp
    LIBS movra_media_encode movra_core_threads PkgConfig::MOVRA_THEORA_BENCH_X11)
endif()
