# Whole-screen grabs: our shared-memory path beside a plain XGetImage of the
# same area in the same run. Needs an X display ($DISPLAY).
find_package(PkgConfig QUIET)
pkg_check_modules(MOVRA_BENCH_X11 QUIET IMPORTED_TARGET x11)
if(MOVRA_BENCH_X11_FOUND)
  movra_bench(screen_bench screen_bench.cpp LIBS movra_platform_sys_x11capture PkgConfig::MOVRA_BENCH_X11)
endif()

# The screen source's CPU per frame beside ffmpeg's x11grab device, and its
# allocations per frame on the way to I420.
movra_bench(screen_source_bench screen_source_bench.cpp LIBS movra_media_video movra_core_threads)
