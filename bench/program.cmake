# The running program recording the 1920 x 1080 screen with sound for 10 s,
# beside FFmpeg's screen and sound grabbers with the same encoder and preset
# and beside the headless recorder, each in a child process of its own.
movra_bench(program_bench program_bench.cpp
  LIBS movra_media_encode movra_media_sound movra_core_settings movra_core_threads)
