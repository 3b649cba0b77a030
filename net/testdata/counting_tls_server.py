#!/usr/bin/python3
"""A TLS server on 127.0.0.1 that counts the connections it accepts.

Usage: counting_tls_server.py CERT KEY COUNT_FILE
Prints "port N" once it listens. After every accepted connection COUNT_FILE
holds the number accepted so far. Each connection gets a server handshake
with CERT/KEY; a client that takes it is answered 503 (HTTP/1.1) and the
connection is closed.
"""
import os
import socket
import ssl
import sys
import threading

cert, key, count_file = sys.argv[1:4]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print("port %d" % listener.getsockname()[1], flush=True)


def serve(connection):
    connection.settimeout(20)
    try:
        with context.wrap_socket(connection, server_side=True) as tls:
            tls.recv(65536)
            tls.sendall(b"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    except (OSError, ssl.SSLError):
        pass
    finally:
        connection.close()


accepted = 0
while True:
    connection, _ = listener.accept()
    accepted += 1
    with open(count_file + ".new", "w") as out:
        out.write("%d\n" % accepted)
    os.replace(count_file + ".new", count_file)
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
