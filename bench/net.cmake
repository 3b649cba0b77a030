# 200 MB downloaded and uploaded over TLS on 127.0.0.1: our HTTPS download
# and upload beside the curl program against the same servers.
movra_bench(net_bench net_bench.cpp LIBS movra_net)
target_compile_definitions(net_bench PRIVATE MOVRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
