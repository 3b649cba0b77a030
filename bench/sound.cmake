# Sound hot loops: our resampler beside libswresample converting 10 s of
# stereo 48000 -> 44100 Hz, and the limiter per second of stereo.
find_library(MOVRA_LIBSWRESAMPLE swresample)
find_library(MOVRA_LIBAVUTIL_SOUND avutil)
if(MOVRA_LIBSWRESAMPLE AND MOVRA_LIBAVUTIL_SOUND)
  movra_bench(sound_bench sound_bench.cpp
              LIBS movra_media_sound ${MOVRA_LIBSWRESAMPLE} ${MOVRA_LIBAVUTIL_SOUND})
else()
  message(STATUS "libswresample missing: sound_bench is not built")
endif()
