# The stated-sample walk in front of the openings of movie files beside
# libavformat's own opening of the same files: a three-hour recording and
# files that state far more than they hold.
movra_bench(movie_samples_bench movie_samples_bench.cpp LIBS movra_media_ffmpeg)
