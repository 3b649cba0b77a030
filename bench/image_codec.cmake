# Image file encoding of a 1920 x 1080 snapshot: our JPEG and PNG paths (the
# system codec layer with its pixel conversions) beside libjpeg-turbo and
# libpng called straight on the B,G,R,A rows; our GIF path (median-cut
# palette, error diffusion, LZW) timed alone.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MOVRA_BENCH_IMAGELIBS IMPORTED_TARGET libjpeg libpng16)
if(MOVRA_BENCH_IMAGELIBS_FOUND)
  movra_bench(image_codec_bench image_codec_bench.cpp LIBS movra_codecs_image PkgConfig::MOVRA_BENCH_IMAGELIBS)
endif()
