#!/usr/bin/python3
"""Mail servers that misbehave, written from RFC 5321, on 127.0.0.1.

Prints "port N" once it listens, then serves connections one at a time.

  endless-greeting: the greeting never ends: a continuation line
      ("220-...", RFC 5321 4.2.1) every 0.5 s, for at most 30 s.
  close-in-data N: a plain server (EHLO without extensions, MAIL, RCPT,
      DATA answered 354) that closes the connection after N bytes of the
      message's data.
"""
import socket
import sys
import time


def lines(conn):
    buffer = b""
    while True:
        while b"\n" not in buffer:
            chunk = conn.recv(4096)
            if not chunk:
                return
            buffer += chunk
        line, buffer = buffer.split(b"\n", 1)
        yield line.rstrip(b"\r"), buffer


def endless_greeting(conn):
    end = time.monotonic() + 30
    try:
        while time.monotonic() < end:
            conn.sendall(b"220-stand-in greets you, and goes on\r\n")
            time.sleep(0.5)
    except OSError:
        pass


def close_in_data(conn, limit):
    conn.sendall(b"220 stand-in ESMTP\r\n")
    pending = b""
    for line, rest in lines(conn):
        verb = line[:4].upper()
        if verb == b"EHLO":
            conn.sendall(b"250 stand-in\r\n")
        elif verb == b"HELO" or verb == b"MAIL" or verb == b"RCPT" or verb == b"RSET":
            conn.sendall(b"250 OK\r\n")
        elif verb == b"DATA":
            conn.sendall(b"354 End data with <CR><LF>.<CR><LF>\r\n")
            pending = rest
            break
        elif verb == b"QUIT":
            conn.sendall(b"221 Bye\r\n")
            return
        else:
            conn.sendall(b"502 5.5.1 Command not implemented\r\n")
    received = len(pending)
    while received < limit:
        chunk = conn.recv(min(4096, limit - received))
        if not chunk:
            break
        received += len(chunk)
    # Gone mid-message: the rest of the data meets a closed connection.
    conn.shutdown(socket.SHUT_RDWR)


def main():
    mode = sys.argv[1]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print("port %d" % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        with conn:
            if mode == "endless-greeting":
                endless_greeting(conn)
            elif mode == "close-in-data":
                close_in_data(conn, int(sys.argv[2]))


if __name__ == "__main__":
    main()
