# Messages of 3528 bytes (one AUDIO_DATA block) between two processes through
# our messaging layer, beside plain socketpair writes and reads of the same
# bytes.
movra_bench(xpc_bench xpc_bench.cpp LIBS movra_platform_sys_xpc)
