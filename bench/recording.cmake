# A whole recording: the 1920 x 1080 screen to H.264 MP4 for 10 s at 30 fps
# through the recorder, beside FFmpeg's own screen grabber and libx264 at the
# same preset, run as a child process of the same program.
movra_bench(recording_bench recording_bench.cpp LIBS movra_media_encode movra_core_threads)
# The first second of a live recording against the rest: the widest gap
# between pictures with the encoders that take longest to start.
movra_bench(recording_start_bench recording_start_bench.cpp LIBS movra_media_encode movra_core_threads)
