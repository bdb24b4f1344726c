#!/usr/bin/env python3
"""Loopback stand-in for the update credential endpoint and the update bucket.

Serves HTTPS on 127.0.0.1 behind a test certificate authority made with openssl at start,
checks the Signature Version 4 of every bucket request against the test keys, and logs each
request as one JSON line. It stops by itself: after --max-requests requests, after
--max-seconds seconds, or when its standard input closes.

Layout of --root:
  keys.json                      {"access_key", "secret_key", "session_token", "region"}
  cred/<case>.json               {"status": <http status>, "body": <reply text>} for
                                 POST /<case>/getupdatecredentials
  s3/<bucket>/<key>              object bodies
  s3/<bucket>/<key>.cut          byte count after which the reply is cut off
  s3/<bucket>/<key>.hostile      {"status", "body"}: this reply instead of the object;
                                 {"head_length": n}: HEAD announces n bytes;
                                 {"chunked": n}: GET sends n bytes of "x" chunked, no length;
                                 {"trickle": true}: the body goes out at 2 bytes a second;
                                 {"bursts": [n, s]}: the body goes out n bytes at a time,
                                 the first at once, then one every s seconds;
                                 {"trickle_head": true}: so does the reply head of a HEAD
A credential case may hold "trickle": true as well.
  requests.log                   written: one JSON object per request
First line on standard output: "<port> <path of the CA certificate>".
"""
import argparse
import hashlib
import hmac
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse


def make_certificates(folder):
    os.makedirs(folder, exist_ok=True)
    ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, pem = os.path.join(folder, "server.key"), os.path.join(folder, "server.pem")
    run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)
    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-days", "1", "-subj", "/CN=Orvalis Test CA", "-keyout", ca_key, "-out", ca_pem)
    run("req", "-x509", "-CA", ca_pem, "-CAkey", ca_key, "-newkey", "ec", "-pkeyopt",
        "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
        "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", pem)
    return ca_pem, key, pem


def signature_problem(handler, keys):
    """None when the request carries a valid signature of the test keys, else why not."""
    auth = handler.headers.get("Authorization", "")
    if not auth.startswith("AWS4-HMAC-SHA256 "):
        return "no signature"
    fields = dict(part.strip().split("=", 1) for part in auth[len("AWS4-HMAC-SHA256 "):].split(","))
    access_key, date, region, service, terminator = fields["Credential"].split("/")
    signed = fields["SignedHeaders"].split(";")
    if access_key != keys["access_key"] or region != keys["region"] or service != "s3":
        return "wrong credential scope"
    for required in ("host", "x-amz-date", "x-amz-content-sha256", "x-amz-security-token"):
        if required not in signed:
            return "unsigned " + required
    if handler.headers.get("x-amz-security-token") != keys["session_token"]:
        return "wrong session token"
    amz_date = handler.headers["x-amz-date"]
    canonical = "\n".join([
        handler.command,
        urllib.parse.urlsplit(handler.path).path,
        "",
        "".join(f"{h}:{' '.join(handler.headers.get(h, '').split())}\n" for h in signed),
        ";".join(signed),
        handler.headers["x-amz-content-sha256"],
    ])
    scope = f"{date}/{region}/{service}/{terminator}"
    to_sign = "\n".join(["AWS4-HMAC-SHA256", amz_date, scope,
                         hashlib.sha256(canonical.encode()).hexdigest()])
    key = ("AWS4" + keys["secret_key"]).encode()
    for part in (date, region, service, terminator):
        key = hmac.new(key, part.encode(), hashlib.sha256).digest()
    expected = hmac.new(key, to_sign.encode(), hashlib.sha256).hexdigest()
    return None if hmac.compare_digest(expected, fields["Signature"]) else "signature mismatch"


class Handler(http.server.BaseHTTPRequestHandler):
    root = ""
    served = 0

    def handle(self):
        Handler.served += 1
        super().handle()

    def log_message(self, *args):
        pass

    def record(self, **entry):
        entry.update(method=self.command, path=self.path, injected=self.headers.get("X-Injected"),
                     content_length=self.headers.get("Content-Length"),
                     content_type=self.headers.get("Content-Type"))
        with open(os.path.join(self.root, "requests.log"), "a") as log:
            log.write(json.dumps(entry) + "\n")

    def reply(self, status, body=b"", length=None, send=None, trickle=False, bursts=None):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        if self.command == "HEAD":
            return
        body = body if send is None else body[:send]
        if bursts:
            return self.bursts(body, *bursts)
        if not trickle:
            return self.wfile.write(body)
        self.trickle(body)

    def bursts(self, data, size, every):
        self.close_connection = True
        try:
            for i in range(0, len(data), size):
                if i:
                    time.sleep(every)
                self.wfile.write(data[i:i + size])
                self.wfile.flush()
        except OSError:
            pass  # the client gave up

    def trickle(self, data):
        self.close_connection = True
        for i in range(0, len(data), 2):
            self.wfile.write(data[i:i + 2])
            self.wfile.flush()
            time.sleep(1.0)

    def chunked(self, total):
        self.protocol_version = "HTTP/1.1"
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.close_connection = True
        piece = b"x" * 65536
        while total > 0:
            n = min(total, len(piece))
            self.wfile.write(b"%x\r\n" % n + piece[:n] + b"\r\n")
            total -= n
        self.wfile.write(b"0\r\n\r\n")

    def do_POST(self):
        parts = urllib.parse.urlsplit(self.path).path.strip("/").split("/")
        self.record()
        path = os.path.join(self.root, "cred", parts[0] + ".json")
        if len(parts) != 2 or parts[1] != "getupdatecredentials" or not os.path.exists(path):
            return self.reply(404, b"not found")
        with open(path) as f:
            case = json.load(f)
        self.reply(case["status"], case["body"].encode(), trickle=case.get("trickle", False))

    def bucket_request(self):
        with open(os.path.join(self.root, "keys.json")) as f:
            keys = json.load(f)
        problem = signature_problem(self, keys)
        self.record(signature=problem or "ok")
        if problem:
            return self.reply(403, b"<Error><Code>SignatureDoesNotMatch</Code><Message>"
                              + problem.encode() + b"</Message></Error>")
        bucket, _, key = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)[1:].partition("/")
        path = os.path.join(self.root, "s3", bucket, key)
        if "/" in key or key.startswith(".") or not os.path.isfile(path):
            return self.reply(404, b"<Error><Code>NoSuchKey</Code><Message>The specified key "
                              b"does not exist.</Message></Error>")
        hostile = {}
        if os.path.exists(path + ".hostile"):
            with open(path + ".hostile") as f:
                hostile = json.load(f)
        if "status" in hostile:
            return self.reply(hostile["status"], hostile["body"].encode())
        if self.command == "HEAD" and "head_length" in hostile:
            return self.reply(200, length=hostile["head_length"])
        if self.command == "HEAD" and hostile.get("trickle_head"):
            return self.trickle(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n"
                                % os.path.getsize(path))
        if self.command == "GET" and "chunked" in hostile:
            return self.chunked(hostile["chunked"])
        with open(path, "rb") as f:
            body = f.read()
        cut = None
        if os.path.exists(path + ".cut"):
            with open(path + ".cut") as f:
                cut = int(f.read())
        self.reply(200, body, send=cut, trickle=hostile.get("trickle", False),
                   bursts=hostile.get("bursts"))
        if cut is not None:
            self.close_connection = True

    do_GET = bucket_request
    do_HEAD = bucket_request


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--max-requests", type=int, default=300)
    parser.add_argument("--max-seconds", type=float, default=240)
    args = parser.parse_args()
    ca_pem, key, pem = make_certificates(os.path.join(args.root, "tls"))
    Handler.root = args.root
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pem, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.timeout = 0.5
    print(server.server_address[1], ca_pem, flush=True)
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    deadline = time.monotonic() + args.max_seconds
    while Handler.served < args.max_requests and time.monotonic() < deadline:
        server.handle_request()


if __name__ == "__main__":
    main()
