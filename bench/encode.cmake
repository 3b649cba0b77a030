# H.264 recording through our chain beside the ffmpeg program at the same
# encoder settings (frames per second, processor time per frame).
if(TARGET movra_media_encode)
  movra_bench(encode_bench encode_bench.cpp LIBS movra_media_encode)
endif()
