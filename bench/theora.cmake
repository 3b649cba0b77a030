# Live Theora: libtheora's own encoder at each speed level beside FFmpeg's
# libtheora wrapper (milliseconds per 1280 x 720 picture), and the pictures a
# paced 30 fps recording keeps through either.
if(TARGET movra_media_encode)
  movra_bench(theora_bench theora_bench.cpp LIBS movra_media_encode)
endif()
