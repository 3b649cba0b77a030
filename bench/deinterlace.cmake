# Deinterlacing filter: a 1920 x 1080 BGRA plane through the SSE2 rows beside
# the plain rows (no library of this generation keeps this filter).
movra_bench(deinterlace_bench deinterlace_bench.cpp LIBS movra_media_video)
