#!/usr/bin/python3
"""Stand-ins of the cloud services on 127.0.0.1 for the cloud client tests.

Usage: cloud_stand_in.py FOLDER CERT KEY
Serves TLS with CERT/KEY, prints "port N" once it listens. The test steers
the answers with POST /control (a JSON object merged into the settings) and
reads what the stand-in saw with GET /seen.

Faults: control "faults" is a list of {"method", "path" (a prefix),
"times" (default 1)} with either "status" (answered at once, the body read
and dropped, with "retry_after" as Retry-After when given) or "cut" (the
connection is broken after that many bytes of the body; services whose
protocol keeps what arrived keep them: Google's resumable sessions, tus,
Dropbox upload sessions) or "trickle" (the body is read, then a whole
200 answer goes out one byte every "trickle" seconds until the client
leaves).

Google resumable sessions (Drive and YouTube uploads) follow the public
description: PUT to the session address with "Content-Range: bytes a-b/N"
and the bytes, or "bytes */N" without a body to ask what the session has;
308 with "Range: bytes=0-M" (none when it holds nothing) until it is whole,
then 200 with the resource.
"""
import base64
import email.parser
import email.policy
import hashlib
import json
import os
import secrets
import socket
import ssl
import sys
import threading
import time
import types
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from oauthlib.oauth1.rfc5849 import signature, utils

folder, cert, key = sys.argv[1:4]
lock = threading.Lock()
control = {"refresh": "ok", "refresh_scope": None, "expires_in": 3600, "page_size": 100}
seen = {"auth": [], "token": [], "refresh_count": 0, "exchange_count": 0, "dropbox": [], "yt_polls": 0, "vimeo_create": [], "tus_patches": [], "tus_heads": 0}
tus = {}
codes = {}  # code -> (challenge, client_id)
FOLDER = "application/vnd.google-apps.folder"
drive = {}  # id -> {"title", "parents", "mimeType", "content", "trashed"}
drive_counter = [0]
seen["drive_created"] = []  # titles of folders and files made, in order
seen["drive_uploads"] = []  # {"title", "method", "type", "sha256", "size"}
refresh_tokens = set()
sessions = {}  # Google resumable sessions: id -> {"kind", "length", "data", "meta", "type", "target", "result"}
dropbox_refresh = set()
dropbox_offline_codes = set()
seen["dropbox_refresh_count"] = 0
seen["vimeo_deleted"] = []
seen["faults_hit"] = 0
seen["session_puts"] = []  # {"range", "token"}
# Every token, refresh token and secret handed out or known to the
# stand-in: none of them may be found in the program's files or on a
# command line.
handed_out = ["flickr-secret", "vimeo-client-secret", "72157-flickr-access", "flickr-ts"]


def issue(value):
    with lock:
        handed_out.append(value)
    return value


class Cut(Exception):
    """The handler's connection was broken on purpose."""


def take_fault(method, path):
    with lock:
        for fault in control.get("faults") or []:
            if fault.get("method", method) == method and path.startswith(fault["path"]) and fault.get("times", 1) > 0:
                fault["times"] = fault.get("times", 1) - 1
                seen["faults_hit"] += 1
                return dict(fault)
    return None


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
        if self.cut is not None:
            self.rfile.read(min(self.cut, length))
            self.drop()
        return self.rfile.read(length)

    def read_body_into(self, out, length):
        """Reads the body into out (a file or bytearray) as it comes; with a
        cut, only its first bytes, then the connection breaks (Cut)."""
        left = length if self.cut is None else min(self.cut, length)
        while left:
            piece = self.rfile.read(min(left, 1 << 20))
            if not piece:
                raise Cut()
            if isinstance(out, bytearray):
                out.extend(piece)
            else:
                out.write(piece)
            left -= len(piece)
        if self.cut is not None:
            if hasattr(out, "flush"):
                out.flush()
            self.drop()

    def drop(self):
        self.close_connection = True
        self.wfile.flush()
        self.connection.shutdown(socket.SHUT_RDWR)
        raise Cut()

    def run(self, inner):
        self.cut = None
        url = urllib.parse.urlsplit(self.path)
        fault = take_fault(self.command, url.path)
        if fault and "status" in fault:
            if self.command not in ("GET", "HEAD", "DELETE"):
                self.rfile.read(int(self.headers.get("Content-Length", "0")))
            headers = [("Retry-After", fault["retry_after"])] if "retry_after" in fault else []
            return self.answer(fault["status"], fault.get("body", {"error": "stand-in fault %d" % fault["status"]}),
                               headers)
        if fault and "trickle" in fault:
            return self.trickle(fault["trickle"])
        if fault:
            self.cut = fault["cut"]
        try:
            return inner()
        except Cut:
            self.close_connection = True

    def trickle(self, seconds):
        if self.command not in ("GET", "HEAD", "DELETE"):
            self.rfile.read(int(self.headers.get("Content-Length", "0")))
        body = json.dumps({"access_token": "ya29.trickled", "expires_in": 3600, "token_type": "Bearer"}).encode()
        data = (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                b"Connection: close\r\n\r\n%s" % (len(body), body))
        self.close_connection = True
        for i in range(len(data)):
            try:
                self.wfile.write(data[i:i + 1])
                self.wfile.flush()
            except OSError:
                return
            time.sleep(seconds)

    def do_GET(self):
        return self.run(self.get)

    def do_POST(self):
        return self.run(self.post)

    def do_PUT(self):
        return self.run(self.put)

    def do_PATCH(self):
        return self.run(self.patch)

    def do_HEAD(self):
        return self.run(self.head)

    def do_DELETE(self):
        return self.run(self.delete)

    def get(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path == "/seen":
            with lock:
                return self.answer(200, seen)
        if url.path == "/issued":
            with lock:
                return self.answer(200, b"\n".join(value.encode() for value in handed_out))
        if url.path == "/o/oauth2/auth":
            code = "4/" + secrets.token_urlsafe(24)
            with lock:
                seen["auth"].append(query)
                codes[code] = (query.get("code_challenge"), query.get("client_id"))
            location = "kov.movra:googleauth?" + urllib.parse.urlencode(
                {"code": code, "state": query.get("state", ""), "scope": query.get("scope", "")})
            return self.answer(302, b"", [("Location", location)])
        if url.path.startswith("/drive/v2/files") or url.path.startswith("/drive/v2/permissionIds/"):
            return self.drive("GET", url, query, b"")
        if url.path == "/youtube/v3/videos":
            with lock:
                seen["yt_polls"] += 1
                polls = control.get("yt_polls", [])
                if not polls:
                    return self.answer(500, b"")
                item = polls[min(seen["yt_polls"] - 1, len(polls) - 1)]
                return self.answer(200, {"items": [item] if item else []})
        if url.path == "/youtube/v3/videoCategories":
            with lock:
                seen["yt_category_gets"] = seen.get("yt_category_gets", 0) + 1
                seen["yt_category_query"] = url.query
                status = control.get("yt_categories_status", 200)
                items = control.get("yt_categories", [])
            return self.answer(status, {"kind": "youtube#videoCategoryListResponse", "items": items})
        if url.path == "/youtube/v3/channels":
            return self.answer(200, {"items": [{"snippet": {"title": "Chan"}, "status": {"isLinked": True}}]})
        if url.path.startswith("/services/oauth/"):
            base = "https://localhost:%d%s" % (self.server.server_address[1], url.path)
            params = urllib.parse.parse_qsl(url.query)
            header = self.headers.get("Authorization", "")
            if url.path.endswith("/request_token"):
                if not oauth1_ok("GET", base, params, header, ""):
                    return self.answer(401, b"oauth_problem=signature_invalid")
                return self.answer(200, b"oauth_callback_confirmed=true&oauth_token=rt1&oauth_token_secret=rts1")
            if url.path.endswith("/authorize"):
                location = "kov.movra:flickrauth?" + urllib.parse.urlencode(
                    {"oauth_token": query.get("oauth_token", ""), "oauth_verifier": "ver1"})
                with lock:
                    seen["auth"].append(query)
                return self.answer(302, b"", [("Location", location)])
            if url.path.endswith("/access_token"):
                if not oauth1_ok("GET", base, params, header, "rts1") or query.get("oauth_verifier") != "ver1":
                    return self.answer(401, b"oauth_problem=signature_invalid")
                return self.answer(200, b"fullname=F&oauth_token=72157-flickr-access&oauth_token_secret=flickr-ts"
                                        b"&user_nsid=12%4000N&username=u")
        if url.path == "/oauth/authorize":
            code = secrets.token_urlsafe(24)
            with lock:
                seen["auth"].append(query)
                codes[code] = (query.get("code_challenge"), query.get("client_id"))
            location = "kov.movra://vimeoauth?" + urllib.parse.urlencode({"code": code, "state": query.get("state", "")})
            return self.answer(302, b"", [("Location", location)])
        if url.path == "/oauth/verify":
            ok = self.headers.get("Authorization", "").startswith("bearer vimeo-")
            return self.answer(200 if ok else 401, {})
        if url.path == "/oauth2/authorize":
            code = secrets.token_urlsafe(24)
            with lock:
                seen["auth"].append(query)
                codes[code] = (query.get("code_challenge"), query.get("client_id"))
            answer = {"code": code, "state": query.get("state", "")}
            if query.get("token_access_type") == "offline":
                with lock:
                    dropbox_offline_codes.add(code)
            if control.get("dropbox_deny"):
                answer = {"error": "access_denied", "state": query.get("state", "")}
            location = "kov.movra:dropboxauth?" + urllib.parse.urlencode(answer)
            return self.answer(302, b"", [("Location", location)])
        if url.path == "/2/files/download":
            arg = json.loads(self.headers.get("Dropbox-API-Arg", "{}"))
            with open(dropbox_file(arg["path"]), "rb") as f:
                return self.answer(200, f.read())
        return self.answer(404, {"error": "no such route"})

    def patch(self):
        target = os.path.join(folder, "tus.bin")
        offset = int(self.headers["Upload-Offset"])
        length = int(self.headers["Content-Length"])
        with lock:
            seen["tus_patches"].append({"offset": offset, "length": length})
            stall = control.get("tus_stall", 0)
            drop = control.get("tus_drop_after")
            control["tus_drop_after"] = None
        if offset != os.path.getsize(target):
            self.body()
            return self.answer(409, {})
        if stall:
            self.body()
            return self.answer(204, b"", [("Upload-Offset", str(offset)), ("Tus-Resumable", "1.0.0")])
        if drop is not None:
            self.cut = drop
        with open(target, "ab") as f:
            self.read_body_into(f, length)
        if drop is not None:
            # The connection breaks in the middle of the body.
            self.close_connection = True
            self.connection.shutdown(2)
            return
        return self.answer(204, b"", [("Upload-Offset", str(os.path.getsize(target))), ("Tus-Resumable", "1.0.0")])

    def head(self):
        target = os.path.join(folder, "tus.bin")
        with lock:
            seen["tus_heads"] += 1
        self.send_response(200)
        self.send_header("Upload-Offset", str(os.path.getsize(target)))
        self.send_header("Upload-Length", str(tus.get("length", 0)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def delete(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/videos/"):
            if not self.headers.get("Authorization", "").startswith("bearer vimeo-"):
                return self.answer(401, {"error": "unauthorized"})
            with lock:
                seen["vimeo_deleted"].append({"id": url.path[len("/videos/"):]})
            return self.answer(204, b"")
        return self.drive("DELETE", url, dict(urllib.parse.parse_qsl(url.query)), self.body())

    def put(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        if query.get("upload_id"):
            return self.session_put(query["upload_id"])
        return self.drive("PUT", url, query, self.body())

    def start_session(self, kind, meta, target=None):
        """A resumable session (its address goes back in Location)."""
        # Called with the lock held (Drive) or not (YouTube): one statement.
        ident = "%s-%d" % (kind, secrets.randbelow(1 << 30))
        sessions[ident] = {"kind": kind, "length": int(self.headers.get("X-Upload-Content-Length", "-1")),
                           "data": bytearray(), "meta": meta, "target": target,
                           "type": self.headers.get("X-Upload-Content-Type", ""), "result": None}
        path = "/upload/youtube/v3/videos" if kind == "yt" else "/upload/drive/v2/files"
        return "https://localhost:%d%s?uploadType=resumable&upload_id=%s" % (self.server.server_address[1], path, ident)

    def session_put(self, ident):
        token = self.headers.get("Authorization", "")
        content_range = self.headers.get("Content-Range", "")
        length = int(self.headers.get("Content-Length", "0"))
        with lock:
            seen["session_puts"].append({"range": content_range, "token": token[len("Bearer "):][:12]})
            session = sessions.get(ident)
        if not token.startswith("Bearer ya29."):
            self.rfile.read(length)
            return self.answer(401, {"error": {"code": 401, "message": "Invalid Credentials"}})
        if session is None:
            self.rfile.read(length)
            return self.answer(404, {"error": {"code": 404, "message": "no such upload session"}})
        total = session["length"]
        if content_range.startswith("bytes */"):
            self.rfile.read(length)
        else:
            first, _, rest = content_range[len("bytes "):].partition("-")
            last, _, size = rest.partition("/")
            if int(first) != len(session["data"]) or int(last) - int(first) + 1 != length or int(size) != total:
                self.rfile.read(length)
                return self.answer(400, {"error": {"code": 400, "message": "Content-Range does not follow the session"}})
            self.read_body_into(session["data"], length)
        if session["result"] is None and len(session["data"]) == total:
            with lock:
                session["result"] = self.finish_session(session)
        if session["result"] is not None:
            return self.answer(200, session["result"])
        headers = [("Range", "bytes=0-%d" % (len(session["data"]) - 1))] if session["data"] else []
        return self.answer(308, b"", headers)

    def finish_session(self, session):
        content = bytes(session["data"])
        digest = hashlib.sha256(content).hexdigest()
        if session["kind"] == "yt":
            seen["yt_video"] = {"size": len(content), "type": session["type"], "sha256": digest}
            seen["yt_video_count"] = seen.get("yt_video_count", 0) + 1
            return {} if control.get("yt_no_id") else {"id": "vid-1"}
        meta = session["meta"]
        if session["target"]:
            ident = session["target"]
            drive[ident]["content"] = content
        else:
            ident = self.new_item(meta["title"], meta["parents"][0]["id"], session["type"], content)
        seen["drive_uploads"].append({"title": meta["title"], "method": "resumable", "size": len(content),
                                      "type": session["type"], "sha256": digest})
        return self.resource(ident)

    def post(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/2/"):
            return self.dropbox(url.path)
        data = self.body()
        query = dict(urllib.parse.parse_qsl(url.query))
        if url.path == "/oauth2/token":
            form = dict(urllib.parse.parse_qsl(data.decode(), keep_blank_values=True))
            if form.get("grant_type") == "refresh_token":
                with lock:
                    seen["dropbox_refresh_count"] += 1
                    if form.get("refresh_token") not in dropbox_refresh or form.get("client_id") != "k7f2mq9x4wz1a8e":
                        return self.answer(400, {"error": "invalid_grant", "error_description": "refresh token is invalid"})
                return self.answer(200, {"access_token": issue("sl.dropbox-renewed-" + secrets.token_hex(16)),
                                         "token_type": "bearer", "expires_in": 14400})
            with lock:
                issued = codes.pop(form.get("code"), None)
                verifier = form.get("code_verifier", "")
                if (not issued or form.get("grant_type") != "authorization_code" or issued[1] != form.get("client_id")
                        or form.get("redirect_uri") != "kov.movra:dropboxauth"
                        or b64url(hashlib.sha256(verifier.encode()).digest()) != issued[0]):
                    return self.answer(400, {"error": "invalid_grant"})
                offline = form.get("code") in dropbox_offline_codes
            reply = {"access_token": issue("sl.dropbox-" + secrets.token_hex(16)), "token_type": "bearer",
                     "expires_in": 14400}
            if offline:
                reply["refresh_token"] = issue("dbr-" + secrets.token_hex(16))
                with lock:
                    dropbox_refresh.add(reply["refresh_token"])
            return self.answer(200, reply)
        if url.path == "/control":
            with lock:
                control.update(json.loads(data))
                refresh_tokens.update(json.loads(data).get("refresh_tokens", []))
                if "yt_polls" in json.loads(data):
                    seen["yt_polls"] = 0
            return self.answer(200, {})
        if url.path == "/o/oauth2/token":
            form = dict(urllib.parse.parse_qsl(data.decode(), keep_blank_values=True))
            with lock:
                seen["token"].append({"fields": ",".join(sorted(form.keys()))})
                return self.token(form)
        if url.path == "/services/upload/":
            message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + self.headers["Content-Type"].encode() + b"\r\n\r\n" + data)
            params, content = [], b""
            for part in message.iter_parts():
                if part.get_param("name", header="content-disposition") == "photo":
                    content = part.get_payload(decode=True)
                else:
                    params.append((part.get_param("name", header="content-disposition"),
                                   part.get_payload(decode=True).decode()))
            base = "https://localhost:%d/services/upload/" % self.server.server_address[1]
            good = oauth1_ok("POST", base, params, self.headers.get("Authorization"), "flickr-ts")
            with lock:
                seen["flickr"] = {"signature_ok": good, "sha256": hashlib.sha256(content).hexdigest(),
                                  "fields": dict(params)}
                mode = control.get("flickr_answer", "ok")
            if not good:
                body = b'<?xml version="1.0" encoding="utf-8" ?>\n<rsp stat="fail"><err code="96" msg="x"/></rsp>'
            elif mode == "fail98":
                body = b'<?xml version="1.0" encoding="utf-8" ?>\n<rsp stat="fail"><err code="98" msg="x"/></rsp>'
            elif mode == "nolength_garbage":
                body = b"<html>busy</html>"
            else:
                body = b'<?xml version="1.0" encoding="utf-8" ?>\n<rsp stat="ok"><photoid>5551</photoid></rsp>'
            if mode.startswith("nolength"):
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(body)
                self.close_connection = True
                return
            return self.answer(200, body)
        if url.path == "/oauth/access_token":
            arg = json.loads(data)
            expected = "basic " + base64.b64encode(b"vimeo-client-id:vimeo-client-secret").decode()
            with lock:
                issued = codes.pop(arg.get("code"), None)
                if (not issued or self.headers.get("Authorization") != expected
                        or arg.get("redirect_uri") != "kov.movra://vimeoauth"
                        or b64url(hashlib.sha256(arg.get("code_verifier", "").encode()).digest()) != issued[0]):
                    return self.answer(400, {"error": "invalid_grant"})
            return self.answer(200, {"access_token": issue("vimeo-" + secrets.token_hex(16))})
        if url.path == "/me/videos":
            with lock:
                seen["vimeo_create"].append(json.loads(data))
                tus["length"] = json.loads(data)["upload"]["size"]
                open(os.path.join(folder, "tus.bin"), "wb").close()
            link = "https://localhost:%d/tus/1" % self.server.server_address[1]
            return self.answer(200, {"uri": "/videos/12345", "upload": {"upload_link": link}})
        if url.path == "/upload/youtube/v3/videos":
            with lock:
                seen["yt_start"] = {"metadata": data.decode(), "length": self.headers.get("X-Upload-Content-Length")}
                seen["yt_start_count"] = seen.get("yt_start_count", 0) + 1
                if control.get("yt_start_error"):
                    return self.answer(403, {"error": {"errors": [{"reason": "quotaExceeded"}]}})
                location = control.get("yt_location")
            if not self.headers.get("Authorization", "").startswith("Bearer ya29."):
                return self.answer(401, {"error": {"code": 401, "message": "Invalid Credentials"}})
            location = location or self.start_session("yt", json.loads(data))
            return self.answer(200, b"", [("Location", location)])
        if url.path.startswith("/drive/") or url.path.startswith("/upload/"):
            return self.drive("POST", url, dict(urllib.parse.parse_qsl(url.query)), data)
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
            handed_out.append(refresh)
            refresh_tokens.add(refresh)
            access = "ya29.access-" + secrets.token_hex(16)
            handed_out.append(access)
            return self.answer(200, {"access_token": access,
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
            handed_out.append(reply["access_token"])
            if control["refresh_scope"] is not None:
                reply["scope"] = control["refresh_scope"]
            if control["expires_in"]:
                reply["expires_in"] = control["expires_in"]
            return self.answer(200, reply)
        return self.answer(400, {"error": "unsupported_grant_type"})

    def dropbox(self, path):
        token = self.headers.get("Authorization", "")[len("Bearer "):]
        if not token.startswith("sl."):
            self.body()
            return self.answer(401, {"error_summary": "invalid_access_token/"})
        if token in (control.get("dropbox_expired") or []):
            self.body()
            return self.answer(401, {"error_summary": "expired_access_token/",
                                     "error": {".tag": "expired_access_token"}})
        if path == "/2/users/get_current_account":
            self.body()
            status = control.get("account_status", 200)
            return self.answer(status, {"account_id": "dbid:1"} if status == 200 else {"error_summary": "failed/"})
        if path.startswith("/2/files/upload"):
            arg = json.loads(self.headers["Dropbox-API-Arg"])
            length = int(self.headers["Content-Length"])
            with lock:
                if path == "/2/files/upload_session/start":
                    session = "session-%d" % len(seen["dropbox"])
                    target, offset = os.path.join(folder, session), 0
                elif path == "/2/files/upload":
                    session, target, offset = None, dropbox_file(arg["path"]), 0
                else:
                    session = arg["cursor"]["session_id"]
                    target, offset = os.path.join(folder, session), arg["cursor"]["offset"]
                seen["dropbox"].append({"endpoint": path, "arg": json.dumps(arg, sort_keys=True), "size": length})
            have = os.path.getsize(target) if session and os.path.exists(target) else 0
            if have != offset:
                self.rfile.read(length)
                error = {".tag": "incorrect_offset", "correct_offset": have}
                if path == "/2/files/upload_session/finish":
                    error = {".tag": "lookup_failed", "lookup_failed": error}
                return self.answer(409, {"error_summary": "incorrect_offset/..", "error": error})
            with open(target, "ab" if session else "wb") as f:
                self.read_body_into(f, length)
            if path == "/2/files/upload_session/finish":
                os.replace(target, dropbox_file(arg["commit"]["path"]))
                target = dropbox_file(arg["commit"]["path"])
            if path == "/2/files/upload_session/start":
                return self.answer(200, {"session_id": session})
            digest = hashlib.sha256()
            with open(target, "rb") as f:
                for piece in iter(lambda: f.read(1 << 20), b""):
                    digest.update(piece)
            with lock:
                seen["dropbox"][-1]["sha256"] = digest.hexdigest()
            return self.answer(200, {"name": os.path.basename(target), "size": os.path.getsize(target)})
        arg = json.loads(self.body() or b"{}")
        with lock:
            seen["dropbox"].append({"endpoint": path, "arg": json.dumps(arg, sort_keys=True)})
        if path == "/2/files/list_folder" or path == "/2/files/list_folder/continue":
            names = sorted(os.listdir(dropbox_root()))
            start = int(arg.get("cursor", "0"))
            page = names[start:start + 2]
            entries = [{".tag": "file", "name": name, "path_display": "/" + name,
                        "size": os.path.getsize(os.path.join(dropbox_root(), name))} for name in page]
            entries.append({".tag": "deleted", "name": "gone", "path_display": "/gone"})
            more = start + 2 < len(names)
            return self.answer(200, {"entries": entries, "has_more": more, "cursor": str(start + 2) if more else ""})
        folders = control.get("dropbox_folders", {})  # path -> shared folder id or None
        pages = control.get("dropbox_pages", [])  # answers of the sharing lists, page by page
        if path in ("/2/sharing/list_folders", "/2/sharing/list_folders/continue",
                    "/2/sharing/list_folder_members", "/2/sharing/list_folder_members/continue"):
            page = int(arg.get("cursor", "0"))
            if path == "/2/sharing/list_folder_members" and arg.get("shared_folder_id") not in folders.values():
                return self.answer(409, {"error_summary": "access_error/invalid_id/"})
            answer = dict(pages[page]) if page < len(pages) else {"entries": []}
            answer["cursor"] = str(page + 1) if page + 1 < len(pages) else ""
            return self.answer(200, answer)
        if path == "/2/sharing/share_folder":
            with lock:
                folders[arg["path"]] = "sf-%d" % len(seen["dropbox"])
            return self.answer(200, {".tag": "complete", "shared_folder_id": folders[arg["path"]]})
        if path in ("/2/sharing/add_folder_member", "/2/sharing/remove_folder_member", "/2/sharing/mount_folder"):
            if arg.get("shared_folder_id") not in list(folders.values()) + ["sf-other"]:
                return self.answer(409, {"error_summary": "access_error/invalid_id/"})
            return self.answer(200, {} if path != "/2/sharing/mount_folder" else {"name": "Team"})
        if path == "/2/files/move_v2":
            return self.answer(200, {"metadata": {"path_display": arg["to_path"]}})
        if path == "/2/files/get_metadata" and arg["path"] in folders:
            answer = {".tag": "folder", "name": arg["path"][1:]}
            if folders[arg["path"]]:
                answer["sharing_info"] = {"shared_folder_id": folders[arg["path"]], "read_only": False}
            return self.answer(200, answer)
        if path == "/2/files/get_metadata":
            if control.get("dropbox_metadata_status"):
                return self.answer(control["dropbox_metadata_status"], {"error_summary": "internal_error/"})
            if not os.path.exists(dropbox_file(arg["path"])):
                return self.answer(409, {"error_summary": "path/not_found/"})
            return self.answer(200, {".tag": "file", "name": arg["path"][1:]})
        if path == "/2/files/delete":
            os.remove(dropbox_file(arg["path"]))
            return self.answer(200, {"metadata": {}})
        if path == "/2/sharing/create_shared_link_with_settings":
            if not os.path.exists(dropbox_file(arg["path"])):
                return self.answer(409, {"error_summary": "path/not_found/"})
            return self.answer(200, {"url": "https://dropbox.example/s/x" + arg["path"] + "?dl=0"})
        if path == "/2/files/copy_v2":
            return self.answer(409, {"error_summary": "to/conflict/file/"})
        if path == "/2/files/create_folder_v2":
            return self.answer(200, {"error_summary": "path/conflict/folder/"})
        return self.answer(404, {"error_summary": "no such route"})

    def drive(self, method, url, query, data):
        if not self.headers.get("Authorization", "").startswith("Bearer ya29."):
            return self.answer(401, {"error": {"code": 401}})
        with lock:
            return self.drive_locked(method, url, query, data)

    def new_item(self, title, parent, mime, content=b""):
        drive_counter[0] += 1
        ident = "id%d" % drive_counter[0]
        drive[ident] = {"title": title, "parents": [parent], "mimeType": mime, "content": content, "trashed": False}
        seen["drive_created"].append({"title": title})
        return ident

    def resource(self, ident):
        item = drive[ident]
        return {"id": ident, "title": item["title"], "mimeType": item["mimeType"],
                "parents": [{"id": p, "isRoot": p == "root"} for p in item["parents"]],
                "fileSize": str(len(item["content"])), "headRevisionId": "rev-" + ident,
                "alternateLink": "https://drive.example/file/" + ident,
                **({"shortcutDetails": item["shortcutDetails"]} if "shortcutDetails" in item else {})}

    def drive_locked(self, method, url, query, data):
        parts = url.path.split("/")
        if url.path == "/drive/v2/files" and method == "GET":
            if control.get("drive_list_status"):
                return self.answer(control["drive_list_status"], {"error": {"code": control["drive_list_status"]}})
            matches = [ident for ident in sorted(drive, key=lambda i: int(i[2:]))
                       if not drive[ident]["trashed"] and search(query.get("q", ""), drive[ident])]
            start = int(query.get("pageToken", "0"))
            size = control["page_size"]
            reply = {"items": [self.resource(i) for i in matches[start:start + size]]}
            if start + size < len(matches):
                reply["nextPageToken"] = str(start + size)
            return self.answer(200, reply, chunked=True)
        if url.path == "/drive/v2/files" and method == "POST":
            meta = json.loads(data)
            ident = self.new_item(meta["title"], meta["parents"][0]["id"], meta.get("mimeType", ""))
            if "shortcutDetails" in meta:
                target = meta["shortcutDetails"]["targetId"]
                drive[ident]["shortcutDetails"] = {"targetId": target, "targetMimeType": drive[target]["mimeType"]}
                seen.setdefault("drive_shortcuts", []).append({"meta": json.dumps(meta, sort_keys=True)})
            return self.answer(200, self.resource(ident))
        if url.path.startswith("/upload/drive/v2/files") and query.get("uploadType") == "resumable":
            meta = json.loads(data)
            seen.setdefault("drive_sessions", []).append({"method": method, "type": self.headers.get("X-Upload-Content-Type"),
                                                          "length": self.headers.get("X-Upload-Content-Length")})
            location = self.start_session("drive", meta, parts[5] if len(parts) > 5 else None)
            return self.answer(200, b"", [("Location", location)])
        if url.path.startswith("/upload/drive/v2/files"):
            message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + self.headers["Content-Type"].encode() + b"\r\n\r\n" + data)
            meta_part, file_part = list(message.iter_parts())
            meta = json.loads(meta_part.get_content())
            content = file_part.get_payload(decode=True)
            if len(parts) > 5:
                ident = parts[5]
                drive[ident]["content"] = content
            else:
                ident = self.new_item(meta["title"], meta["parents"][0]["id"], file_part.get_content_type(), content)
            seen["drive_uploads"].append({"title": meta["title"], "method": method, "size": len(content),
                                          "type": file_part.get_content_type(),
                                          "sha256": hashlib.sha256(content).hexdigest()})
            return self.answer(200, self.resource(ident))
        if len(parts) == 5 and parts[3] == "permissionIds" and method == "GET":
            address = urllib.parse.unquote(parts[4])
            if not any(p.get("value") == address for item in drive.values() for p in item.get("permissions", [])):
                return self.answer(404, {"error": {"code": 404}})
            return self.answer(200, {"id": "perm-" + address})
        if len(parts) == 5 and method == "GET" and query.get("alt") == "media":
            return self.answer(200, drive[parts[4]]["content"])
        if len(parts) == 5 and method == "GET":
            return self.answer(200, self.resource(parts[4]))
        if len(parts) == 6 and parts[5] == "permissions" and method == "POST":
            permission = json.loads(data)
            drive[parts[4]]["shared"] = permission
            drive[parts[4]].setdefault("permissions", []).append(permission)
            seen["drive_shared"] = {"id": parts[4], "permission": json.dumps(permission, sort_keys=True),
                                    "query": json.dumps(query, sort_keys=True)}
            return self.answer(200, {"id": "anyoneWithLink"})
        if len(parts) == 6 and parts[5] == "permissions" and method == "GET":
            items = [{"emailAddress": "me@example.com", "role": "owner"}] + control.get("drive_members", [])
            items += [{"emailAddress": p["value"], "role": p["role"]}
                      for p in drive[parts[4]].get("permissions", []) if p["type"] == "user"]
            return self.answer(200, {"items": items})
        if len(parts) == 7 and parts[5] == "permissions" and method == "DELETE":
            permissions = drive[parts[4]].get("permissions", [])
            permissions[:] = [p for p in permissions if "perm-" + p.get("value", "") != urllib.parse.unquote(parts[6])]
            seen.setdefault("drive_unshared", []).append({"id": urllib.parse.unquote(parts[6])})
            return self.answer(204, b"")
        if len(parts) == 6 and parts[5] == "properties" and method == "POST":
            seen.setdefault("drive_properties", []).append({"id": parts[4], "title": drive[parts[4]]["title"],
                                                            "body": json.dumps(json.loads(data), sort_keys=True)})
            return self.answer(200, json.loads(data))
        if len(parts) == 6 and parts[5] == "trash":
            drive[parts[4]]["trashed"] = True
            return self.answer(200, self.resource(parts[4]))
        return self.answer(404, {"error": "no such route"})


def oauth1_ok(method, url, params, header, token_secret):
    """Checks an OAuth 1.0 HMAC-SHA1 signature with oauthlib: the oauth_
    fields of the header and the signed request parameters."""
    try:
        fields = signature.collect_parameters(headers={"Authorization": header or ""}, exclude_oauth_signature=True)
        given = utils.unescape(dict(utils.parse_authorization_header(header or "")).get("oauth_signature", ""))
    except ValueError:
        return False
    request = types.SimpleNamespace(http_method=method, uri=url, params=list(params) + fields, signature=given)
    return (dict(fields).get("oauth_consumer_key") == "flickr-key"
            and signature.verify_hmac_sha1(request, "flickr-secret", token_secret))


def dropbox_root():
    root = os.path.join(folder, "dropbox")
    os.makedirs(root, exist_ok=True)
    return root


def dropbox_file(path):
    return os.path.join(dropbox_root(), path.strip("/").replace("/", "_"))


def literals(q):
    """The quoted literals of a search text, unescaped, and its skeleton."""
    values, skeleton, i = [], "", 0
    while i < len(q):
        if q[i] == "'":
            i += 1
            value = ""
            while q[i] != "'":
                if q[i] == "\\":
                    i += 1
                value += q[i]
                i += 1
            values.append(value)
            skeleton += "?"
        else:
            skeleton += q[i]
        i += 1
    return values, skeleton


def search(q, item):
    values, skeleton = literals(q)
    if skeleton == "(mimeType=? or mimeType=?) and trashed=false":
        return item["mimeType"] in values
    if skeleton == "? in parents and title=? and mimeType!=? and trashed=false":
        return values[0] in item["parents"] and item["title"] == values[1] and item["mimeType"] != values[2]
    if skeleton == "? in parents and trashed=false":
        return values[0] in item["parents"]
    raise ValueError("unknown search " + q)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("port %d" % server.server_address[1], flush=True)
server.serve_forever()
