#!/usr/bin/python3
"""Stand-ins of the cloud services on 127.0.0.1 for the cloud client tests.

Usage: cloud_stand_in.py FOLDER CERT KEY
Serves TLS with CERT/KEY, prints "port N" once it listens. The test steers
the answers with POST /control (a JSON object merged into the settings) and
reads what the stand-in saw with GET /seen.
"""
import base64
import hashlib
import json
import secrets
import ssl
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder, cert, key = sys.argv[1:4]
lock = threading.Lock()
control = {"refresh": "ok", "refresh_scope": None, "expires_in": 3600}
seen = {"auth": [], "token": [], "refresh_count": 0, "exchange_count": 0}
codes = {}  # code -> (challenge, client_id)
refresh_tokens = set()


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=(), chunked=False):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        if chunked:
            for i in range(0, len(data), 7):
                piece = data[i:i + 7]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.wfile.write(data)
        self.close_connection = True

    def body(self):
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path == "/seen":
            with lock:
                return self.answer(200, seen)
        if url.path == "/o/oauth2/auth":
            code = "4/" + secrets.token_urlsafe(24)
            with lock:
                seen["auth"].append(query)
                codes[code] = (query.get("code_challenge"), query.get("client_id"))
            location = "kov.movra:googleauth?" + urllib.parse.urlencode(
                {"code": code, "state": query.get("state", ""), "scope": query.get("scope", "")})
            return self.answer(302, b"", [("Location", location)])
        return self.answer(404, {"error": "no such route"})

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        data = self.body()
        if url.path == "/control":
            with lock:
                control.update(json.loads(data))
            return self.answer(200, {})
        if url.path == "/o/oauth2/token":
            form = dict(urllib.parse.parse_qsl(data.decode(), keep_blank_values=True))
            with lock:
                seen["token"].append(sorted(form.keys()))
                return self.token(form)
        return self.answer(404, {"error": "no such route"})

    def token(self, form):
        if self.headers.get("Content-Type") != "application/x-www-form-urlencoded":
            return self.answer(400, {"error": "invalid_request"})
        if form.get("grant_type") == "authorization_code":
            seen["exchange_count"] += 1
            issued = codes.pop(form.get("code"), None)
            verifier = form.get("code_verifier", "")
            if (not issued or len(verifier) != 64 or form.get("redirect_uri") != "kov.movra:googleauth"
                    or issued[1] != form.get("client_id")
                    or b64url(hashlib.sha256(verifier.encode()).digest()) != issued[0]):
                return self.answer(400, {"error": "invalid_grant"})
            refresh = "1//refresh-" + secrets.token_hex(16)
            refresh_tokens.add(refresh)
            return self.answer(200, {"access_token": "ya29.access-" + secrets.token_hex(16),
                                     "expires_in": control["expires_in"], "refresh_token": refresh,
                                     "token_type": "Bearer"}, chunked=True)
        if form.get("grant_type") == "refresh_token":
            seen["refresh_count"] += 1
            mode = control["refresh"]
            if mode == "503":
                return self.answer(503, b"busy")
            if mode == "401":
                return self.answer(401, {"error": "unauthorized_client"})
            if mode == "invalid_grant" or form.get("refresh_token") not in refresh_tokens:
                return self.answer(400, {"error": "invalid_grant"})
            reply = {"access_token": "ya29.renewed-" + secrets.token_hex(16), "token_type": "Bearer"}
            if control["refresh_scope"] is not None:
                reply["scope"] = control["refresh_scope"]
            if control["expires_in"]:
                reply["expires_in"] = control["expires_in"]
            return self.answer(200, reply)
        return self.answer(400, {"error": "unsupported_grant_type"})


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("port %d" % server.server_address[1], flush=True)
server.serve_forever()
