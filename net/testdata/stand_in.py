#!/usr/bin/python3
"""A web server stand-in on 127.0.0.1 for the network tests.

Usage: stand_in.py FOLDER [--tls CERT KEY] [--plain-port N]
Prints "port N" and "ready" once it listens. Every answer is written byte by
byte as the route gives it (HTTP/1.0, connection closed after it). Uploads
and request heads are kept in FOLDER for the test to compare.
"""
import email
import email.policy
import hashlib
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse

folder = sys.argv[1]
tls = None
plain_port = 0
args = sys.argv[2:]
while args:
    if args[0] == "--tls":
        tls = (args[1], args[2])
        args = args[3:]
    elif args[0] == "--plain-port":
        plain_port = int(args[1])
        args = args[2:]
    else:
        sys.exit("unknown argument " + args[0])


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(65536)
        if not piece:
            return None, None, b"", b""
        data += piece
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    # a bytearray grows in place: a large body is not copied at every piece
    body = bytearray(rest)
    while len(body) < length:
        piece = conn.recv(1 << 20)
        if not piece:
            break
        body += piece
    return lines[0], headers, bytes(body), head


def answer(status, body=b"", headers=()):
    out = ("HTTP/1.0 %s\r\n" % status).encode()
    for h in headers:
        out += (h + "\r\n").encode()
    return out + b"\r\n" + body


def route(request_line, headers, body, head):
    method, path, _ = request_line.split(" ", 2)
    with open(os.path.join(folder, "last-request"), "wb") as f:
        f.write(head + b"\r\n\r\n" + body)
    if path == "/hello":
        return answer("200 OK", b"hello world", ["Content-Length: 11"])
    if path == "/empty":
        return answer("200 OK", b"", ["Content-Length: 0"])
    if path == "/chunked":
        return answer("200 OK", b"5\r\nhello\r\n0\r\n\r\n", ["Transfer-Encoding: chunked"])
    if path == "/dir/old.zip":
        return answer("302 Found", b"", ["Location: /new/file.zip"])
    if path == "/new/file.zip":
        return answer("200 OK", b"new file body", ["Content-Length: 13"])
    if path == "/dir/sub/up":
        return answer("302 Found", b"", ["location: ../x"])
    if path == "/dir/x":
        return answer("200 OK", b"x body", ["Content-Length: 6"])
    if path == "/twice":
        return answer("302 Found", b"", ["Location: /dir/old.zip"])
    if path == "/to-http":
        return answer("302 Found", b"", ["Location: http://127.0.0.1:%d/hello" % plain_port])
    if path == "/lower":
        # A lower-case length (names are case-insensitive) shorter than what
        # follows: the body ends at it.
        return answer("200 OK", b"0123456789abcdef", ["content-length: 4"])
    if path.startswith("/length-named/"):
        # Ten bytes under the header line the rest of the path spells
        # (percent-decoded), then the close.
        line = urllib.parse.unquote(path[len("/length-named/"):])
        return answer("200 OK", b"0123456789", [line])
    if path == "/nolength":
        return answer("200 OK", b"body without length\n" * 100)
    if path == "/missing":
        return answer("404 Not Found", b'{"error":"no such file"}', ["Content-Length: 24"])
    if path == "/lines":
        return answer("200 OK", b"first\r\nsecond\r\n\r\nafter")
    if path == "/trickle-headers":
        # A header block that never ends: a line every 0.2 s for 30 s.
        def trickle(conn):
            conn.sendall(b"HTTP/1.0 200 OK\r\n")
            end = time.monotonic() + 30
            while time.monotonic() < end:
                conn.sendall(b"X-Pad: more\r\n")
                time.sleep(0.2)
        return trickle
    if path == "/trickle-body":
        # A body of 1000 bytes, a byte every 0.2 s.
        def trickle_body(conn):
            conn.sendall(answer("200 OK", b"", ["Content-Length: 1000"]))
            for _ in range(1000):
                time.sleep(0.2)
                conn.sendall(b"x")
        return trickle_body
    if path in ("/trickle-nolength", "/trickle-huge"):
        # A byte a second for ten minutes: without a length, or under a
        # stated length of 1 GiB.
        def trickle_long(conn):
            stated = ["Content-Length: 1073741824"] if path == "/trickle-huge" else []
            conn.sendall(answer("200 OK", b"", stated))
            for _ in range(600):
                time.sleep(1)
                conn.sendall(b"x")
        return trickle_long
    if path.startswith("/nolength/"):
        # A body of that many bytes (i % 256), ended by the close alone.
        size = int(path[10:])
        return (answer("200 OK"), size, bytes(range(256)) * 4096)
    if path.startswith("/big/"):
        size = int(path[5:])
        block = bytes(range(256)) * 4096
        out = answer("200 OK", b"", ["Content-Length: %d" % size])
        return (out, size, block)
    if path == "/upload":
        message = email.message_from_bytes(
            b"Content-Type: " + headers["content-type"].encode() + b"\r\n\r\n" + body,
            policy=email.policy.HTTP)
        parts = list(message.iter_parts())
        with open(os.path.join(folder, "upload"), "wb") as f:
            f.write(parts[0].get_payload(decode=True))
        info = {"filename": parts[0].get_filename(), "type": parts[0].get_content_type(),
                "length": int(headers["content-length"]), "received": len(body)}
        text = json.dumps(info).encode()
        return answer("200 OK", text, ["Content-Length: %d" % len(text)])
    if path.startswith("/echo"):
        info = {"method": method, "path": path, "headers": headers, "body": body.decode("latin-1")}
        text = json.dumps(info).encode()
        return answer("201 Created", text, ["Content-Length: %d" % len(text)])
    if path == "/sink":
        digest = hashlib.sha256(body).hexdigest().encode()
        return answer("200 OK", digest, ["Content-Length: %d" % len(digest)])
    return answer("404 Not Found", b"", ["Content-Length: 0"])


def serve(conn):
    try:
        request = read_request(conn)
        if request[0] is None:
            return
        out = route(*request)
        if callable(out):
            out(conn)
        elif isinstance(out, tuple):
            head, size, block = out
            conn.sendall(head)
            while size > 0:
                conn.sendall(block[:size])
                size -= min(size, len(block))
        else:
            conn.sendall(out)
        if tls:
            try:
                conn.unwrap()
            except (OSError, ssl.SSLError):
                pass
    except (OSError, ssl.SSLError):
        pass
    finally:
        conn.close()


def main():
    context = None
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(tls[0], tls[1])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("port %d" % listener.getsockname()[1])
    print("ready", flush=True)
    while True:
        conn, _ = listener.accept()
        if context:
            try:
                conn = context.wrap_socket(conn, server_side=True)
            except (OSError, ssl.SSLError):
                conn.close()
                continue
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


main()
