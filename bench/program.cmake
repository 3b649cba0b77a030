# The running program recording the 1920 x 1080 screen with sound for 10 s,
# beside FFmpeg's screen and sound grabbers with the same encoder and preset
# and beside the headless recorder, each in a child process of its own.
# Then a desktop and full-motion content drawn by a child X client, recorded
# by FFmpeg and the headless recorder in alternating pairs, and the desktop
# again beside busy processes.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MOVRA_PROGRAM_BENCH_X11 REQUIRED IMPORTED_TARGET x11)
movra_bench(program_bench program_bench.cpp
  LIBS movra_media_encode movra_media_sound movra_core_settings movra_core_threads
       movra_platform_sys_x11capture PkgConfig::MOVRA_PROGRAM_BENCH_X11)
