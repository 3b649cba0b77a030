# The running program recording the 1920 x 1080 screen with sound, ended by
# SIGTERM, SIGINT and SIGHUP: the time from the signal to the process's end,
# beside FFmpeg recording the same into the same container.
movra_bench(signal_stop_bench signal_stop_bench.cpp LIBS movra_core_settings)
