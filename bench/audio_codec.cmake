# Audio codecs beside their reference libraries on the same input: our
# Layer III decoder and libmpg123, our FLAC encoder at level 5 and libFLAC,
# our GSM 06.10 coder and libgsm.
find_library(MOVRA_LIBMPG123 mpg123)
find_library(MOVRA_LIBFLAC FLAC)
find_library(MOVRA_LIBGSM gsm)
find_path(MOVRA_GSM_INCLUDE gsm.h PATH_SUFFIXES gsm)
if(MOVRA_LIBMPG123 AND MOVRA_LIBFLAC AND MOVRA_LIBGSM AND MOVRA_GSM_INCLUDE)
  movra_bench(audio_codec_bench audio_codec_bench.cpp
              LIBS movra_codecs_audio ${MOVRA_LIBMPG123} ${MOVRA_LIBFLAC} ${MOVRA_LIBGSM})
  target_include_directories(audio_codec_bench PRIVATE ${MOVRA_GSM_INCLUDE})
else()
  message(STATUS "libmpg123, libFLAC or libgsm missing: audio_codec_bench is not built")
endif()
