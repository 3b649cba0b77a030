#!/usr/bin/python3
"""A stand-in mail server for the SMTP tests, on 127.0.0.1 (or --host).

Prints "port N" once it listens. Every message is stored as
FOLDER/msg-<n>.eml (the data as received, after the dots are removed) with
its accepted recipients in FOLDER/msg-<n>.rcpt; every command it is given
is one line of FOLDER/log.txt (its verb, and the address of RCPT).

Options: --cert PEM KEY (STARTTLS offered), --implicit (TLS from the first
byte; needs --cert), --no-starttls (no STARTTLS even with --cert),
--broken-starttls (answers 220 and then sends bytes that are no TLS),
--user NAME PASSWORD (AUTH, only over TLS), --auth MECHANISM... (the
mechanisms offered; PLAIN and LOGIN when not given; CRAM-MD5 is offered
only by name and always fails), --no-ehlo (EHLO answered 502, RFC 5321
4.2.4), --accept ADDRESS (may repeat: only these recipients are accepted,
others get 550), --port N, --host ADDRESS. AUTH is logged with its
mechanism; FOLDER/msg-<n>.transport says "tls" or "plain".
"""
import argparse
import asyncio
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def main():
    p = argparse.ArgumentParser()
    p.add_argument("folder")
    p.add_argument("--cert", nargs=2)
    p.add_argument("--implicit", action="store_true")
    p.add_argument("--no-starttls", action="store_true")
    p.add_argument("--broken-starttls", action="store_true")
    p.add_argument("--user", nargs=2)
    p.add_argument("--accept", action="append")
    p.add_argument("--auth", nargs="+", default=["PLAIN", "LOGIN"])
    p.add_argument("--no-ehlo", action="store_true")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--host", default="127.0.0.1")
    a = p.parse_args()

    log = open(os.path.join(a.folder, "log.txt"), "a", buffering=1)
    count = [0]

    context = None
    if a.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(a.cert[0], a.cert[1])

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, options):
            if a.accept and address not in a.accept:
                return "550 5.1.1 No such user here"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            count[0] += 1
            stem = os.path.join(a.folder, "msg-%d" % count[0])
            with open(stem + ".rcpt", "w") as f:
                f.write("\n".join(envelope.rcpt_tos) + "\n")
            with open(stem + ".eml", "wb") as f:
                f.write(envelope.original_content)
            with open(stem + ".transport", "w") as f:
                f.write("tls\n" if session.ssl else "plain\n")
            return "250 Message accepted"

    def authenticate(server, session, envelope, mechanism, data):
        ok = (a.user and isinstance(data, LoginPassword) and data.login == a.user[0].encode()
              and data.password == a.user[1].encode())
        # handled=False: the server answers 535 to a refused password.
        return AuthResult(success=bool(ok), handled=False)

    class Server(SMTP):
        async def auth_CRAM__MD5(self, _, args):
            return AuthResult(success=False)

    def logged(name):
        original = getattr(SMTP, "smtp_" + name)

        async def method(self, arg):
            shown = ""
            if name == "RCPT":
                shown = " " + arg
            elif name == "AUTH" and arg:
                shown = " " + arg.split()[0].upper()  # never the credentials
            log.write(name + shown + "\n")
            if name == "EHLO" and a.no_ehlo:
                await SMTP.push(self, "502 5.5.1 Command not implemented")
                return
            if name == "STARTTLS" and a.broken_starttls:
                await SMTP.push(self, "220 Ready to start TLS")
                self.transport.write(b"this is not a TLS record\r\n" * 4)
                self.transport.close()
                return
            return await original(self, arg)

        setattr(Server, "smtp_" + name, method)

    for name in ("HELO", "EHLO", "STARTTLS", "AUTH", "MAIL", "RCPT", "DATA", "QUIT", "RSET"):
        logged(name)

    offered = context if (context and not a.implicit and not a.no_starttls) else None
    if a.broken_starttls:
        # STARTTLS is offered, the handshake never comes.
        offered = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)

    def factory():
        excluded = [m for m in ("PLAIN", "LOGIN", "CRAM-MD5") if m not in a.auth]
        return Server(Handler(), hostname="stand-in", tls_context=offered, data_size_limit=None,
                      authenticator=authenticate if a.user else None,
                      # Implicit TLS is TLS too (the library only counts STARTTLS).
                      auth_require_tls=not a.implicit,
                      auth_exclude_mechanism=excluded, loop=loop)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(
        loop.create_server(factory, host=a.host, port=a.port,
                           ssl=context if a.implicit else None))
    print("port %d" % server.sockets[0].getsockname()[1], flush=True)
    try:
        loop.run_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
