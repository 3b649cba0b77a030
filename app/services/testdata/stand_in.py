#!/usr/bin/python3
"""The maker's servers on 127.0.0.1 for the application services' tests.

Usage: stand_in.py ROOT LOG [--tls CERT KEY]
Serves ROOT's files by path (HTTP/1.0, connection closed after each
answer). ROOT/<path>.status holds a status line to answer instead (with an
empty body); ROOT/<path>.cut makes the answer announce the whole body but
send half of it; ROOT/<path>.trickle (a number of seconds) makes it send
the body one byte at a time, that long apart; ROOT/<path>.nolength makes
it leave out the Content-Length (the body ends with the close). Every request line is
appended to LOG; a request body is stored in ROOT/../posts/<n>. Prints
"port N" once it listens.
"""
import os
import socket
import ssl
import sys
import threading
import time

root, log = sys.argv[1], sys.argv[2]
tls = sys.argv[4:6] if len(sys.argv) >= 6 and sys.argv[3] == "--tls" else None
lock = threading.Lock()
posts = [0]


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(65536)
        if not piece:
            return None, b""
        data += piece
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
    while len(rest) < length:
        piece = conn.recv(1 << 20)
        if not piece:
            break
        rest += piece
    return lines[0], rest


def serve(conn, context):
    try:
        if context:
            conn = context.wrap_socket(conn, server_side=True)
        request, body = read_request(conn)
        if not request:
            return
        method, target, _ = request.split(" ", 2)
        path = target.split("?", 1)[0]
        with lock:
            with open(log, "a") as f:
                f.write(method + " " + target + "\n")
            if body:
                posts[0] += 1
                folder = os.path.join(os.path.dirname(root.rstrip("/")), "posts")
                os.makedirs(folder, exist_ok=True)
                with open(os.path.join(folder, str(posts[0])), "wb") as f:
                    f.write(body)
        local = os.path.normpath(os.path.join(root, path.lstrip("/")))
        if not local.startswith(os.path.normpath(root)):
            conn.sendall(b"HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            return
        if os.path.exists(local + ".status"):
            status = open(local + ".status").read().strip()
            conn.sendall(("HTTP/1.0 %s\r\nContent-Length: 0\r\n\r\n" % status).encode())
            return
        if not os.path.isfile(local):
            if method == "POST":
                conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok")
            else:
                conn.sendall(b"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            return
        data = open(local, "rb").read()
        head = ("HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(data)).encode()
        if os.path.exists(local + ".nolength"):
            head = b"HTTP/1.0 200 OK\r\n\r\n"
        if os.path.exists(local + ".cut"):
            conn.sendall(head + data[: len(data) // 2])
            return
        if os.path.exists(local + ".trickle"):
            pause = float(open(local + ".trickle").read().strip())
            conn.sendall(head)
            for i in range(len(data)):
                time.sleep(pause)
                conn.sendall(data[i : i + 1])
            return
        conn.sendall(head + data)
    except (OSError, ssl.SSLError, ValueError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def accept_loop(sock, context):
    while True:
        conn, _ = sock.accept()
        threading.Thread(target=serve, args=(conn, context), daemon=True).start()


sock = socket.socket()
sock.bind(("127.0.0.1", 0))
sock.listen(32)
context = None
if tls:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(tls[0], tls[1])
print("port %d" % sock.getsockname()[1], flush=True)
accept_loop(sock, context)
