# A 100 MB attachment sent over STARTTLS with AUTH LOGIN to the stand-in
# mail server on 127.0.0.1: our SMTP client beside msmtp sending the same
# message to the same server.
movra_bench(email_bench email_bench.cpp LIBS movra_net)
target_compile_definitions(email_bench PRIVATE MOVRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
