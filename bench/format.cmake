# The formatter against the C library's snprintf.
movra_bench(format_bench format_bench.cpp LIBS movra_core_text)
