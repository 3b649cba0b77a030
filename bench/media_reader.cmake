# The media file reader beside FFmpeg's command-line tools in one run: 1080p
# H.264 decoded to B,G,R,A, a transport stream's video index, a 60 s
# conversion to Matroska.
movra_bench(media_reader_bench media_reader_bench.cpp LIBS movra_codecs_convert movra_codecs_audio movra_media_encode)
