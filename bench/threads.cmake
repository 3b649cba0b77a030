# Pipe signals beside eventfd and std::condition_variable doing the same
# hand-over in the same run.
movra_bench(threads_bench threads_bench.cpp LIBS movra_core_threads)
